#!/usr/bin/env bash
# Builds the fuzzers (libFuzzer, ASan+UBSan) and runs each in turn.
#   tests/fuzz/run.sh [SECONDS [NAME...]]
# SECONDS per fuzzer, default 35 (the brief CI run); 600 for a long run.
# NAME: url, router, event, launch (default: all of them, one after another).
# Needs clang with libFuzzer: Debian packages clang-19 and libclang-rt-19-dev.
# Build and corpora go to build/fuzz/ (CMake preset "fuzz"; override with
# QV_FUZZ_BUILD); findings are written to build/fuzz/artifacts/<name>/ and make
# the script exit non-zero.
set -euo pipefail

seconds="${1:-35}"
shift || true
names=("$@")
((${#names[@]})) || names=(url router event launch)
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${QV_FUZZ_BUILD:-$root/build/fuzz}"
wpt="$root/../shared/testdata/wpt-url"

# libstdc++ 12's <expected> needs __cpp_concepts >= 202002L, which clang defines from 19 on.
cxx="${QV_FUZZ_CXX:-}"
if [[ -z "$cxx" ]]; then
  for candidate in clang++-21 clang++-20 clang++-19 clang++; do
    path="$(command -v "$candidate" || true)"
    [[ -n "$path" ]] || continue
    major="$("$path" -dumpversion | cut -d. -f1)"
    if ((major >= 19)); then
      cxx="$path"
      break
    fi
  done
fi
if [[ -z "$cxx" ]]; then
  echo "run.sh: needs clang++ 19 or later; install clang-19 and libclang-rt-19-dev" >&2
  exit 2
fi
cc="${cxx/clang++/clang}"

generator=()
command -v ninja > /dev/null && generator=(-G Ninja)
# The whole project with clang, the sanitizers and coverage; the tests and the
# release hosts are not needed. Build-time tools run instrumented too: their
# leaks at exit are not findings.
cmake --preset fuzz -S "$root" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_COMPILER="$cc" > /dev/null
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" -j2 --target "${names[@]/%/_fuzz}"

# Seeds: the WPT inputs for the URL parser, a few calls and events for the others.
seed() {  # seed <name> <file name> <bytes given to printf %b>
  printf '%b' "$3" > "$build/corpus/$1/$2"
}
for name in "${names[@]}"; do mkdir -p "$build/corpus/$name" "$build/artifacts/$name"; done
if [[ " ${names[*]} " == *" url "* && -z "$(ls -A "$build/corpus/url")" && -f "$wpt/urltestdata.json" ]] &&
  command -v python3 > /dev/null; then
  python3 - "$wpt/urltestdata.json" "$build/corpus/url" << 'PY'
import hashlib, json, os, sys
cases, out = json.load(open(sys.argv[1], encoding="utf-8")), sys.argv[2]
def utf8(s):  # lone surrogates in the data become ill-formed bytes: good seeds too
    return s.encode("utf-8", "surrogatepass")
for case in cases:
    if not isinstance(case, dict):
        continue
    text, base = utf8(case["input"]), case.get("base")
    if base is None:
        seed = b"\x00" + text
    else:
        base = utf8(base)[:255]
        seed = b"\x02" + bytes([len(base)]) + base + text
    with open(os.path.join(out, hashlib.sha1(seed).hexdigest()), "wb") as f:
        f.write(seed)
PY
fi
if [[ -d "$build/corpus/router" && -z "$(ls -A "$build/corpus/router")" ]]; then
  # Byte 0: origin (0 live, 1 asset, 4 another, 7 inline), byte 1: window.
  seed router set '\x00\x00{"command":"set_current_url","args":{"url":"https://x/a"}}'
  seed router name '\x01\x00{"command":"app.name"}'
  seed router emit '\x00\x01{"command":"event.emit","args":{"event":"a/b:c","payload":{"x":[1,2.5,null]}}}'
  seed router emit_to '\x00\x00{"command":"event.emit_to","args":{"target":"main","event":"e","payload":"s"}}'
  seed router channel '\x00\x00{"command":"event.channel"}'
  seed router listen '\x00\x00{"command":"event.listen","args":{"event":"logout-happened","channel":"c"}}'
  seed router unlisten '\x00\x00{"command":"event.unlisten","args":{"id":1}}'
  seed router title '\x00\x00{"command":"window.title","args":{}}'
  seed router set_title '\x00\x00{"command":"window.set_title","args":{"title":"t"}}'
  seed router zoom '\x00\x00{"command":"webview.set_zoom","args":{"zoom":1.5}}'
  seed router foreign '\x04\x00{"command":"set_current_url","args":{"url":"evil"}}'
  seed router inline '\x07\x00\x17https://127.0.0.1:47843{"command":"app.version"}'
fi
if [[ -d "$build/corpus/event" && -z "$(ls -A "$build/corpus/event")" ]]; then
  seed event object '\x0flogout-happened{"user":7,"at":"2024-01-01T00:00:00Z"}'
  seed event nested '\x03a/b[[1,2],{"k":[true,false,null]},"\\u00e9\\ud83d\\ude00"]'
  seed event bad '\x04a b:1'
fi
if [[ -d "$build/corpus/launch" && -z "$(ls -A "$build/corpus/launch")" ]]; then
  # Byte 0: 0 a message as a starting copy writes it, 1 parts to encode (split at 0xFF).
  seed launch launch '\x00/home/user\x00\x00/usr/bin/quorvale-desktop\x00--flag\x00quorvale://open'
  seed launch empty-parts '\x00\x00\x00/usr/bin/quorvale-desktop\x00\x00'
  seed launch ill-formed '\x00/d\xff\x00\x00prog\x00\xed\xa0\x80'
  seed launch to-encode '\x01/home/\xc3\xbc\xffprog\xff\xfe\xffarg'
fi

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1"
for name in "${names[@]}"; do
  extra=()
  [[ $name == url ]] && extra=(-dict="$here/url.dict" -max_len=4096)
  [[ $name == router ]] && extra=(-dict="$here/router.dict" -max_len=65536)
  [[ $name == event ]] && extra=(-dict="$here/router.dict" -max_len=65536)
  [[ $name == launch ]] && extra=(-dict="$here/launch.dict" -max_len=65536)
  echo "== $name: $seconds s"
  "$build/tests/fuzz/${name}_fuzz" "$build/corpus/$name" "${extra[@]}" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$name/"
done
