#!/usr/bin/env bash
# Fails when an executable exports a function: the engine's libraries would
# call that copy instead of their own (see the top CMakeLists.txt).
#   no_exported_code.sh <executable>...
set -euo pipefail
status=0
for program in "$@"; do
  exported="$(nm -D --defined-only "$program" | awk '$2 ~ /^[TtWiu]$/ {print $3}' | c++filt)"
  if [[ -n "$exported" ]]; then
    echo "$program exports code:" >&2
    echo "$exported" >&2
    status=1
  fi
done
exit $status
