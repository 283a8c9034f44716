#!/usr/bin/env bash
# Runs ctest for one build inside namespaces of its own, so that several runs
# of the window tests can go side by side: a network namespace (the stand-in's
# fixed loopback ports), a mount namespace with a private single-instance
# folder (a launch never reaches another run's copy) and a private /tmp (the
# virtual display's lock and socket files), and a virtual display and session
# bus of its own. Needs root, or unprivileged user namespaces.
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
mount -t tmpfs -o mode=0700 tmpfs "$dir/instance"
mount -t tmpfs -o mode=1777 tmpfs /tmp
# As root the engine's sandbox cannot start; the test tiers turn it off the same way.
[[ $(id -u) -eq 0 ]] && export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
# A display of this run's own, even when the caller has one.
unset DISPLAY WAYLAND_DISPLAY
source "$root/scripts/virtual-display.sh"
trap stop_virtual_display EXIT
XDG_DATA_HOME="$xdg/data" XDG_CACHE_HOME="$xdg/cache" XDG_CONFIG_HOME="$xdg/config" \
  dbus-run-session -- ctest --test-dir "$dir" --output-on-failure "$@"
INNER
