#!/usr/bin/env bash
# The tracked C++ sources are as the repo's .clang-format writes them, with
# the clang-format of Debian 12 (14): another version formats differently.
#   format.sh <source root> <clang-format>
# Fix what it lists with: clang-format -i <files>
set -euo pipefail
root="${1:?source root}"
tool="${2:-}"
if [[ -z "$tool" || "$tool" == *NOTFOUND ]] || ! command -v "$tool" > /dev/null; then
  echo "format check: no clang-format found; install it (scripts/install-deps.sh test)" >&2
  exit 1
fi
version=$("$tool" --version)
if [[ ! "$version" =~ version\ 14\. ]]; then
  echo "format check: needs clang-format 14, found: $version" >&2
  exit 1
fi
if ! files=$(git -C "$root" ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc' '*.c') || [[ -z "$files" ]]; then
  echo "format check: cannot list the tracked sources of $root (not a git checkout?)" >&2
  exit 1
fi
cd "$root"
differ=$(xargs -d '\n' "$tool" --dry-run --Werror <<< "$files" 2>&1 |
  sed -nE 's/^([^:]+):[0-9]+:[0-9]+: error: .*/\1/p' | sort -u || true)
if [[ -n "$differ" ]]; then
  echo "not formatted as .clang-format says (clang-format -i <file>):" >&2
  echo "$differ" >&2
  exit 1
fi
echo "$(wc -l <<< "$files") files formatted"
