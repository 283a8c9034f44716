#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests of a
# release-configured build, a brief run of every fuzzer (ASan + UBSan), the
# unit and real-window tests of the test build (pointed at the HTTPS
# stand-in), those tests again built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the runtime's threads under
# ThreadSanitizer (tests/sanitizers).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" test
jobs="$(nproc)"
# Every build goes through ccache when it is there; paths below the checkout
# are hashed relative to it, so a fresh clone elsewhere still hits.
launcher=()
if command -v ccache > /dev/null; then
  export CCACHE_BASEDIR="$root"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The release settings: their unit tests check, among other things, that the
# build trusts no certificate beyond the system's.
release="$root/build/release-tests"
cmake -S "$root" -B "$release" -DQV_WERROR=ON "${launcher[@]}" > /dev/null
cmake --build "$release" -j "$jobs"

test_hosts=(-DQV_LIVE_HOST=127.0.0.1:47843 -DQV_BASE_HOST=127.0.0.2
  -DQV_TEST_CA="$root/tests/fixtures/tls/standin.pem")
test="$root/build/test"
cmake -S "$root" -B "$test" -DQV_WERROR=ON "${test_hosts[@]}" "${launcher[@]}" > /dev/null
cmake --build "$test" -j "$jobs"

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
# and the runtime's focused test binary with ThreadSanitizer. Build-time
# tools (the embedder) run instrumented too: their leaks at exit are not the
# program's.
asan="$root/build/asan"
cmake -S "$root" -B "$asan" -DQV_WERROR=ON -DQV_SANITIZE=address,undefined "${test_hosts[@]}" \
  "${launcher[@]}" > /dev/null
ASAN_OPTIONS=detect_leaks=0 cmake --build "$asan" -j "$jobs"
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -DQV_WERROR=ON -DQV_SANITIZE=thread "${test_hosts[@]}" \
  "${launcher[@]}" > /dev/null
cmake --build "$tsan" -j "$jobs" --target qv_thread_tests

# Every fuzzer briefly (QV_FUZZ_SECONDS each).
"$root/tests/fuzz/run.sh" "${QV_FUZZ_SECONDS:-35}"

source "$root/scripts/virtual-display.sh"
trap stop_virtual_display EXIT
# WebKit's sandbox may refuse to start for root; tests (never the app) may turn it off.
[[ $(id -u) -eq 0 ]] && export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export XDG_DATA_HOME="$test/xdg/data" XDG_CACHE_HOME="$test/xdg/cache" XDG_CONFIG_HOME="$test/xdg/config"

# A session bus of the tests' own, as on a desktop; it ends with them.
dbus-run-session -- ctest --test-dir "$release" --output-on-failure -j "$jobs"
dbus-run-session -- ctest --test-dir "$test" --output-on-failure -j "$jobs"

# The sanitizer tiers, with their own XDG folders. Upstream leaks the
# sanitizers may not report are listed, each with its reason, in
# tests/sanitizers/lsan.supp.
# The probe's cases that time the program's own 2 s limit over several TLS
# connections (redirect chains, delayed heads, many probes at once) stay in
# the plain tier: instrumented, the handshakes alone can take that long.
timed='OnlineProbe\.ManyRunAtOnce|ProbeRows\.Answers/(FourRedirects|FifthRedirectFails|EachFollowedRedirectStatus|Head(Within|After)TheLimit|Hops(Within|Across)TheLimit|ServerThatNeverAnswers)'
(
  source "$root/tests/sanitizers/options.sh"
  export XDG_DATA_HOME="$asan/xdg/data" XDG_CACHE_HOME="$asan/xdg/cache" XDG_CONFIG_HOME="$asan/xdg/config"
  dbus-run-session -- ctest --test-dir "$asan" --output-on-failure -j "$jobs" -E "$timed" -LE window
  dbus-run-session -- ctest --test-dir "$asan" --output-on-failure -L window
  dbus-run-session -- ctest --test-dir "$tsan" --output-on-failure -L thread -E "$timed"
)
