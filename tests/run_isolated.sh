#!/usr/bin/env bash
# Runs ctest for one build inside namespaces of its own, so that several runs
# of the window tests can go side by side: a network namespace (the stand-in's
# fixed loopback ports), a mount namespace with a private single-instance
# folder (a launch never reaches another run's copy), a private /tmp (the
# virtual display's lock and socket files; a checkout under /tmp stays in
# view) and keymap folder, and a virtual display and session bus of its own.
# Needs root, or unprivileged user namespaces.
#   tests/run_isolated.sh --check               can namespaces be made here?
#   tests/run_isolated.sh <build dir> <ctest arguments...>
# QV_XDG_DIR: the XDG folders' parent (default <build dir>/xdg); give each
# run beside another its own, so that no two copies share a web data store.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(--map-root-user)
if [[ "${1:-}" == --check ]]; then
  exec unshare "${as_root[@]}" --mount --net true 2> /dev/null
fi

dir="$(realpath "$1")"
shift
xdg="${QV_XDG_DIR:-$dir/xdg}"
exec unshare "${as_root[@]}" --mount --net bash -s "$root" "$dir" "$xdg" "$@" << 'INNER'
set -euo pipefail
root="$1" dir="$2" xdg="$3"
shift 3
ip link set lo up
mkdir -p "$dir/instance"
# Like /tmp: each user's copies make a folder of their own in it.
mount -t tmpfs -o mode=1777 tmpfs "$dir/instance"
# The private /tmp hides whatever lived under the real one: the checkout, the
# build, ../shared or the XDG folders, when a clone sits there. Each top
# folder of /tmp that holds one of them is bound back in, through a handle on
# the real /tmp kept open across the mount.
keep=()
for path in "$root" "$dir" "$xdg" "$(realpath -m "$root/../shared")"; do
  [[ "$path" == /tmp/?* ]] || continue
  top="${path#/tmp/}"
  keep+=("${top%%/*}")
done
exec {real_tmp}< /tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
for top in $(printf '%s\n' "${keep[@]}" | sort -u); do
  [[ -n "$top" && -e "/proc/self/fd/$real_tmp/$top" ]] || continue
  mkdir -p "/tmp/$top"
  # As given: canonicalised, the handle would name the new /tmp.
  mount --no-canonicalize --rbind "/proc/self/fd/$real_tmp/$top" "/tmp/$top"
done
exec {real_tmp}<&-
# The X server compiles its keymap into a file named after its display, in a
# folder every namespace shares: two runs, each on display 0, would read or
# delete each other's half-written keymap and one server would not start.
[[ -d /var/lib/xkb ]] && mount -t tmpfs tmpfs /var/lib/xkb
# As root the engine's sandbox cannot start; the test tiers turn it off the same way.
[[ $(id -u) -eq 0 ]] && export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
# A display of this run's own, even when the caller has one.
unset DISPLAY WAYLAND_DISPLAY
source "$root/scripts/virtual-display.sh"
trap stop_virtual_display EXIT
XDG_DATA_HOME="$xdg/data" XDG_CACHE_HOME="$xdg/cache" XDG_CONFIG_HOME="$xdg/config" \
  dbus-run-session -- ctest --test-dir "$dir" --output-on-failure "$@"
INNER
