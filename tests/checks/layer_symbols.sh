#!/usr/bin/env bash
# The layers call one way at link time too, checked on the archives:
#   - the portable code reaches a backend only through the seam's own
#     primitives (namespace shell::detail::backend and the backend's file
#     work, shell::detail::downloads): never a backend's own function;
#   - a backend calls nothing of the portable code above the seam layer (it
#     tells the core what happens through its delegate, an object it is given).
#   layer_symbols.sh <backend archives, comma-separated> <portable archives above the seam, comma-separated>
set -euo pipefail
IFS=, read -r -a backend <<<"${1:?backend archives}"
IFS=, read -r -a portable <<<"${2:?portable archives}"
defined() { nm -C --defined-only "$@" 2>/dev/null | sed -n 's/^[0-9a-f]* [TDBR] //p' | sort -u; }
undefined() { nm -C --undefined-only "$@" 2>/dev/null | sed -n 's/^ *U //p' | sort -u; }
status=0
reached=$(comm -12 <(undefined "${portable[@]}") <(defined "${backend[@]}") |
  grep -Ev '^shell::detail::(backend|downloads)::' || true)
if [[ -n "$reached" ]]; then
  echo "portable code calls a backend's own functions, outside the seam:" >&2
  echo "$reached" | sed 's/^/  /' >&2
  status=1
fi
up=$(comm -12 <(undefined "${backend[@]}") <(defined "${portable[@]}") || true)
if [[ -n "$up" ]]; then
  echo "a backend calls portable code above the seam layer:" >&2
  echo "$up" | sed 's/^/  /' >&2
  status=1
fi
exit $status
