#!/usr/bin/env bash
# Fails when an executable exports a function: the engine's libraries would
# call that copy instead of their own (see the top CMakeLists.txt).
set -euo pipefail
exported="$(nm -D --defined-only "$1" | awk '$2 ~ /^[TtWiu]$/ {print $3}' | c++filt)"
if [[ -n "$exported" ]]; then
  echo "$1 exports code:" >&2
  echo "$exported" >&2
  exit 1
fi
