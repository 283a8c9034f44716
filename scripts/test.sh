#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests of a
# release-configured build, a brief run of every fuzzer (ASan + UBSan), and
# the unit and real-window tests of the test build (pointed at the HTTPS
# stand-in).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" test
jobs="$(nproc)"

# The release settings: their unit tests check, among other things, that the
# build trusts no certificate beyond the system's.
release="$root/build/release-tests"
cmake -S "$root" -B "$release" -DQV_WERROR=ON > /dev/null
cmake --build "$release" -j "$jobs"

test="$root/build/test"
cmake -S "$root" -B "$test" -DQV_WERROR=ON -DQV_LIVE_HOST=127.0.0.1:47843 \
  -DQV_BASE_HOST=127.0.0.2 -DQV_TEST_CA="$root/tests/fixtures/tls/standin.pem" > /dev/null
cmake --build "$test" -j "$jobs"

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

