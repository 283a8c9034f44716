#!/usr/bin/env bash
# No call that can block (synchronous D-Bus, GIO file or stream, process
# waits, file reads) in the program's code unless it says why it is not on
# the main loop: a comment "not on the loop: <why>" on its line or on one of
# the three lines above (a worker, before the loop starts, memory only).
#   no_blocking_calls.sh <source root>
set -euo pipefail
root="${1:?source root}"
blocking='g_[a-z_]+_sync *\(|g_(input|output)_stream_(read|write)[a-z_]* *\(|g_file_(get_contents|set_contents|load_contents|query_info|query_exists|read|replace|make_directory[a-z_]*|delete|copy|move) *\(|g_app_info_get_default_for_[a-z_]+ *\(|g_spawn_(sync|command_line_sync)|g_subprocess_wait[a-z_]* *\(|waitpid *\(|std::[io]?fstream|fopen *\(|::read *\(|[^a-z_.>]read *\((fd|pipe)'
status=0
while IFS=: read -r file line text; do
  [[ "$text" =~ _(async|finish)\ *\( ]] && continue
  from=$((line > 3 ? line - 3 : 1))
  if ! sed -n "${from},${line}p" "$file" | grep -q "not on the loop:"; then
    echo "$file:$line: may block the main loop; say why it does not: $text" >&2
    status=1
  fi
done < <(grep -rnE "$blocking" "$root/shell/src" "$root/app/src" --include='*.cpp' --include='*.hpp')
exit $status
