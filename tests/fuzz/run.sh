#!/usr/bin/env bash
# Builds and runs the fuzzers (libFuzzer, ASan+UBSan), one after the other:
# url (the URL parser) and launch (the single-instance launch notification).
#   tests/fuzz/run.sh [SECONDS [TARGET...]]   SECONDS per target: default 60 (the
#                                             brief CI run); 600 for a long run
# Needs clang with libFuzzer: Debian packages clang-19 and libclang-rt-19-dev.
# Build and corpus go to build-fuzz/ (override with QV_FUZZ_BUILD); findings are
# written to build-fuzz/artifacts/ and make the script exit non-zero.
set -euo pipefail

seconds="${1:-60}"
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(url launch)
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${QV_FUZZ_BUILD:-$root/build-fuzz}"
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

generator=()
command -v ninja > /dev/null && generator=(-G Ninja)
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j2

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1"
mkdir -p "$build/artifacts"

fuzz_url() {
  # Seed the corpus once with the WPT inputs, in the target's input layout.
  local corpus="$build/corpus"
  mkdir -p "$corpus"
  if [[ -z "$(ls -A "$corpus")" && -f "$wpt/urltestdata.json" ]] && command -v python3 > /dev/null; then
    python3 - "$wpt/urltestdata.json" "$corpus" << 'PY'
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
  "$build/url_fuzz" "$corpus" -dict="$here/url.dict" -max_total_time="$seconds" -max_len=4096 \
    -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/url-"
}

fuzz_launch() {
  # Seeds: messages as a starting copy writes them (mode byte 0), and inputs
  # to encode (mode byte 1, parts split at 0xFF).
  local corpus="$build/corpus-launch"
  mkdir -p "$corpus"
  if [[ -z "$(ls -A "$corpus")" ]]; then
    printf '\0/home/user\0\0/usr/bin/quorvale-desktop\0--flag\0quorvale://open' > "$corpus/launch"
    printf '\0\0\0/usr/bin/quorvale-desktop\0\0' > "$corpus/empty-parts"
    printf '\0/d\xff\0\0prog\0\xed\xa0\x80' > "$corpus/ill-formed"
    printf '\1/home/\xc3\xbc\xffprog\xff\xfe\xffarg' > "$corpus/to-encode"
  fi
  "$build/launch_fuzz" "$corpus" -dict="$here/launch.dict" -max_total_time="$seconds" \
    -max_len=65536 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/launch-"
}

for target in "${targets[@]}"; do
  case "$target" in
    url) fuzz_url ;;
    launch) fuzz_launch ;;
    *) echo "run.sh: unknown target $target (url, launch)" >&2; exit 2 ;;
  esac
done
