#!/usr/bin/env bash
# Installs what is missing, builds the app (release settings) and starts it.
# Without a display it starts the app on a virtual display, waits for the
# window, saves a screenshot, prints its path and stops the app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" run

build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target quorvale-desktop
app="$build/app/quorvale-desktop"

if [[ -n "${WAYLAND_DISPLAY:-}" ]] || { [[ -n "${DISPLAY:-}" ]] && xdpyinfo > /dev/null 2>&1; }; then
  exec "$app"
fi

source "$root/scripts/virtual-display.sh"
trap stop_virtual_display EXIT
shot="$build/screenshot.png"
# A session bus of its own, as the app would have on a desktop; the app and
# whatever the bus starts for it end with it.
QV_APP="$app" QV_SHOT="$shot" dbus-run-session -- bash -c '
  "$QV_APP" &
  app_pid=$!
  trap "kill $app_pid 2> /dev/null || true" EXIT
  if ! window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$app_pid" --name "^Quorvale\$" | grep -E "^[0-9]+$" | head -n 1); then
    echo "The window did not appear." >&2
    exit 1
  fi
  sleep 3  # let the page paint
  import -window root "$QV_SHOT"
  echo "Screenshot of the running app (window $window): $QV_SHOT"'
