#!/usr/bin/env bash
# Builds the app (release optimisation, pointed at the HTTPS stand-in) and the
# bare comparison window, then runs the light-path benchmark on this machine.
#   bench/light_bench.sh [RUNS]     (on a display, with the stand-in's ports free)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench-light"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON -DQV_BUILD_TESTS=OFF \
  -DQV_LIVE_HOST=127.0.0.1:47843 -DQV_BASE_HOST=127.0.0.2 \
  -DQV_TEST_CA="$root/tests/fixtures/tls/standin.pem" > /dev/null
cmake --build "$build" -j2 --target light_bench
exec "$build/bench/light_bench" "${1:-5}"
