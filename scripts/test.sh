#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests, tier by tier, and says
# how long each step took. See --help, and docs/testing.md.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
  cat << 'EOF'
usage: scripts/test.sh [--full]

  (no argument)  the quick tier, what a contributor runs before pushing:
                 the dev build (CMake preset "dev"), pointed at the HTTPS stand-in;
                 its unit tests (with the release settings' trust check),
                 network tests and real-window tests.
  --full         the quick tier, then what CI adds:
                   asan   the same tests built with AddressSanitizer and UBSan
                   tsan   the runtime's threads under ThreadSanitizer
                   fuzz   every fuzzer for QV_FUZZ_SECONDS (default 35) each
                 CI (.ci/run) runs --full, then the package job.

Environment: QV_JOBS (parallel jobs, default: the number of cores),
QV_FUZZ_SECONDS (per fuzzer, --full only).
EOF
}

full=false
case "${1:-}" in
  "") ;;
  --full) full=true ;;
  -h | --help)
    usage
    exit 0
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac

jobs="${QV_JOBS:-$(nproc)}"
timings=()
# step <what> <command...>: runs it, prints and keeps how long it took.
step() {
  local what="$1" start=$SECONDS
  shift
  echo "== $what"
  local status=0
  "$@" || status=$?
  local took=$((SECONDS - start)) outcome=""
  ((status == 0)) || outcome=" (failed)"
  timings+=("$(printf '%-40s %3d min %02d s%s' "$what" $((took / 60)) $((took % 60)) "$outcome")")
  echo "== $what: $((took / 60)) min $((took % 60)) s$outcome"
  return $status
}
summary() {
  echo
  echo "== where the time went"
  printf '%s\n' "${timings[@]}"
}
trap summary EXIT

step "install missing packages" "$root/scripts/install-deps.sh" test

configure() {  # configure <preset>
  cmake --preset "$1" -S "$root" > /dev/null
}
build() {  # build <preset>
  configure "$1" && cmake --build --preset "$1" -j "$jobs"
}

# Without --full only the dev build is needed; --full builds the others
# before any test runs, so a compile error shows up early.
step "build: dev" build dev
if $full; then
  # Build-time tools (the embedder) run instrumented too: their leaks at exit
  # are not the program's.
  ASAN_OPTIONS=detect_leaks=0 step "build: asan" build asan
  step "build: tsan" build tsan
fi

source "$root/scripts/virtual-display.sh"
trap 'stop_virtual_display; summary' EXIT
# WebKit's sandbox may refuse to start for root; tests (never the app) may turn it off.
[[ $(id -u) -eq 0 ]] && export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

# tests <build dir> <ctest arguments...>: a session bus and XDG folders of
# the build's own, as on a desktop; both end with the run.
tests() {
  local dir="$1"
  shift
  XDG_DATA_HOME="$dir/xdg/data" XDG_CACHE_HOME="$dir/xdg/cache" XDG_CONFIG_HOME="$dir/xdg/config" \
    dbus-run-session -- ctest --test-dir "$dir" --output-on-failure "$@"
}

# isolated <build dir> <ctest arguments...>: in namespaces of their own (see
# tests/run_isolated.sh), so that nothing else on the machine holds their
# fixed loopback ports; as plain tests where namespaces cannot be made.
isolated() {
  local dir="$1"
  shift
  if "$root/tests/run_isolated.sh" --check; then
    "$root/tests/run_isolated.sh" "$dir" "$@"
  else
    tests "$dir" "$@"
  fi
}

# window_tests <build dir> <ctest arguments...>: the window tests, split over
# QV_WINDOW_WORKERS runs side by side, each in namespaces of its own (see
# tests/run_isolated.sh); one after another where namespaces cannot be made.
window_tests() {
  local dir="$1" workers="${QV_WINDOW_WORKERS:-2}"
  shift
  if ((workers < 2)) || ! "$root/tests/run_isolated.sh" --check; then
    tests "$dir" -L window "$@"
    return
  fi
  local pids=() k failed=0 log
  for ((k = 1; k <= workers; k++)); do
    QV_XDG_DIR="$dir/xdg-worker-$k" "$root/tests/run_isolated.sh" "$dir" -L window \
      -I "$k,,$workers" "$@" > "$dir/window-worker-$k.log" 2>&1 &
    pids+=($!)
  done
  for ((k = 1; k <= workers; k++)); do
    log="$dir/window-worker-$k.log"
    # The whole log of a run that failed; the count of one that passed.
    if wait "${pids[k - 1]}"; then
      echo "worker $k: $(grep -E "tests passed" "$log")"
    else
      failed=1
      cat "$log"
    fi
  done
  return $failed
}

dev="$root/build/dev"
step "dev: unit" tests "$dev" -j "$jobs" -LE "network|window"
step "dev: network" isolated "$dev" -L network
step "dev: window" window_tests "$dev"

$full || exit 0

# The sanitizer tiers. Upstream leaks the sanitizers may not report are
# listed, each with its reason, in tests/sanitizers/lsan.supp.
# The probe's cases that time the program's own 2 s limit over several TLS
# connections (redirect chains, delayed heads, many probes at once) stay in
# the plain tier: instrumented, the handshakes alone can take that long.
timed='OnlineProbe\.ManyRunAtOnce|ProbeRows\.Answers/(FourRedirects|FifthRedirectFails|EachFollowedRedirectStatus|Head(Within|After)TheLimit|Hops(Within|Across)TheLimit|ServerThatNeverAnswers)'
source "$root/tests/sanitizers/options.sh"
asan="$root/build/asan"
step "asan: unit" tests "$asan" -j "$jobs" -LE "network|window"
step "asan: network" isolated "$asan" -E "$timed" -L network
# GTK's file chooser loads modules (libcloudproviders, GIO's) that keep
# allocations until exit. Their frames carry no frame pointers, so the leak
# reports stop at g_malloc and no suppression can name them without hiding
# every leak of ours too. These cases keep every other check of the tier.
leaky_upstream='Downloads\.FileInputsOpenAChooserOverTheWindow'
step "asan: window" window_tests "$asan" -E "$leaky_upstream"
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
  step "asan: window, file chooser without the leak check" tests "$asan" -R "$leaky_upstream"
step "tsan: threads" isolated "$root/build/tsan" -L thread -E "$timed"

step "fuzz: build and run each" "$root/tests/fuzz/run.sh" "${QV_FUZZ_SECONDS:-35}"
