#!/usr/bin/env bash
# CI's package job: builds the Debian package, inspects it, runs lintian,
# installs it on this machine, checks that the desktop takes it as the
# handler of quorvale: links and that the installed program shows its window,
# then removes it again. Changes the system: meant for CI machines (root).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb="$("$root/scripts/package.sh" | tail -n 1)"
echo "== $deb"

echo "== contents"
contents="$(dpkg-deb -c "$deb")"
echo "$contents"
for path in ./usr/bin/quorvale-desktop ./usr/libexec/quorvale-desktop/quorvale-desktop \
  ./usr/libexec/quorvale-desktop/qv-gl-probe ./usr/lib/quorvale-desktop/web-process/libqv-web-process.so \
  ./usr/share/applications/com.quorvale.desktop.desktop \
  ./usr/share/metainfo/com.quorvale.desktop.metainfo.xml \
  ./usr/share/icons/hicolor/128x128/apps/com.quorvale.desktop.png \
  ./usr/share/icons/hicolor/scalable/apps/com.quorvale.desktop.svg \
  ./usr/share/doc/quorvale-desktop/copyright; do
  grep -q " $path\$" <<< "$contents" || { echo "missing from the package: $path" >&2; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q libwebkitgtk-6.0 || { echo "dependencies not computed" >&2; exit 1; }
# The program users start hands a later launch over without the toolkit: it
# must not link it (nor GLib), whatever the full program beside it does.
unpacked="$(mktemp -d)"
dpkg-deb -x "$deb" "$unpacked"
needed="$(readelf -d "$unpacked/usr/bin/quorvale-desktop" | grep NEEDED)"
if grep -E 'gtk|webkit|javascriptcore|gio|glib|gobject|soup' <<< "$needed"; then
  echo "the entry links the toolkit" >&2
  exit 1
fi
rm -rf "$unpacked"

echo "== validators"
desktop-file-validate "$root/app/packaging/com.quorvale.desktop.desktop"
appstreamcli validate --no-net "$root/app/packaging/com.quorvale.desktop.metainfo.xml"
echo "== lintian"
lintian --fail-on error,warning "$deb"

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q "$deb" > /dev/null
trap 'apt-get remove -y -q quorvale-desktop > /dev/null' EXIT

echo "== default handler"
home="$(mktemp -d)"
# The whole answer first: cut short by `head`, gio would die of SIGPIPE.
handlers="$(HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  gio mime x-scheme-handler/quorvale)"
handler="${handlers%%$'\n'*}"
echo "$handler"
grep -q "com.quorvale.desktop.desktop" <<< "$handler"

echo "== the installed program shows its window"
source "$root/scripts/virtual-display.sh"
mkdir -m 700 "$home/runtime"
# The app and whatever the session bus starts for it (portals) live and end
# inside this one session.
shown=$(HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" dbus-run-session -- bash -c '
    /usr/bin/quorvale-desktop 2> "$HOME/stderr" &
    app=$!
    timeout 60 xdotool search --sync --onlyvisible --pid "$app" --name "^Quorvale\$" | grep -E "^[0-9]+$" | head -n 1
    kill "$app"; wait "$app" || true' || true)
stop_virtual_display
fusermount3 -u "$home/runtime/doc" 2> /dev/null || true
[[ -n "$shown" ]] || { echo "no window; stderr:" >&2; cat "$home/stderr" >&2; exit 1; }
echo "window $shown"
rm -rf "$home"

trap - EXIT
apt-get remove -y -q quorvale-desktop > /dev/null
[[ ! -e /usr/bin/quorvale-desktop ]] || { echo "not removed" >&2; exit 1; }
echo "== package job passed"
