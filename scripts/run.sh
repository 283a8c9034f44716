#!/usr/bin/env bash
# Installs what is missing, builds the app (release settings) and starts it.
# Without a display it starts the app on a virtual display, waits for the
# window, saves a screenshot, prints its path and stops the app.
#
#   scripts/run.sh --demo
# does the same with the app built against a local HTTPS stand-in for the live
# web application (loopback only, a certificate made for it here) that serves
# the demo pages of demo/pages. On a display it then reads commands from the
# terminal: stop and start the stand-in, launch the app again, quit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

demo=false
case "${1:-}" in
  "") ;;
  --demo) demo=true ;;
  *)
    echo "usage: scripts/run.sh [--demo]" >&2
    exit 2
    ;;
esac

if ! $demo; then
  "$root/scripts/install-deps.sh" run
  build="$root/build/release"
  cmake --preset release -S "$root" > /dev/null
  cmake --build --preset release -j "$(nproc)"
else
  "$root/scripts/install-deps.sh" demo
  port="${QV_DEMO_PORT:-47900}"
  build="$root/build/demo"
  tls="$build/demo-tls"
  # A certificate for the stand-in, made here and kept in the build tree only;
  # the demo build trusts it for the live and base hosts, as the test build does.
  mkdir -p "$tls"
  if ! openssl x509 -in "$tls/cert.pem" -noout -checkend 86400 > /dev/null 2>&1; then
    (umask 077 && openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=127.0.0.1" \
      -addext "subjectAltName=IP:127.0.0.1,IP:127.0.0.2" -addext "basicConstraints=critical,CA:FALSE" \
      -keyout "$tls/key.pem" -out "$tls/cert.pem" 2> /dev/null)
  fi
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF \
    -DQV_LIVE_HOST="127.0.0.1:$port" -DQV_BASE_HOST=127.0.0.2 -DQV_TEST_CA="$tls/cert.pem" > /dev/null
  cmake --build "$build" -j "$(nproc)" --target quorvale-desktop qv-demo-server
  # The demo keeps its cookies and site data apart from the installed app's.
  export XDG_DATA_HOME="$build/demo-home/data" XDG_CACHE_HOME="$build/demo-home/cache"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

  standin_pid=""
  standin_log="$build/demo-server.log"
  start_standin() {
    [[ -n "$standin_pid" ]] && return 0
    "$build/tools/qv-demo-server" --pages "$root/demo/pages" --cert "$tls/cert.pem" \
      --key "$tls/key.pem" --listen "127.0.0.1:$port" > "$standin_log" 2>&1 &
    standin_pid=$!
    for _ in $(seq 50); do
      grep -q '^Serving' "$standin_log" && { echo "Stand-in: $(cat "$standin_log")"; return 0; }
      kill -0 "$standin_pid" 2> /dev/null || break
      sleep 0.1
    done
    echo "The stand-in did not start: $(cat "$standin_log")" >&2
    standin_pid=""
    return 1
  }
  stop_standin() {
    [[ -z "$standin_pid" ]] && return 0
    kill "$standin_pid" 2> /dev/null || true
    wait "$standin_pid" 2> /dev/null || true
    standin_pid=""
    echo "Stand-in stopped: the live web application is offline."
  }
  start_standin
fi
app="$build/app/quorvale-desktop"

if [[ -n "${WAYLAND_DISPLAY:-}" ]] || { [[ -n "${DISPLAY:-}" ]] && xdpyinfo > /dev/null 2>&1; }; then
  $demo || exec "$app"
  "$app" &
  app_pid=$!
  launched=()
  trap 'kill "$app_pid" "${launched[@]}" 2> /dev/null || true; stop_standin > /dev/null' EXIT
  # From another terminal: kill -USR1 <pid> stops the stand-in, kill -USR2 <pid> starts it.
  trap 'stop_standin' USR1
  trap 'start_standin || true' USR2
  cat << EOF

The demo runs (this script's pid: $$). Type a command and Enter:
  stop            stop the stand-in: choose Reload (Ctrl+R) in the app to see the offline card
  start           start it again, then Try now on the card (or Reload) to come back
  launch [ARGS]   launch the app again, e.g.  launch quorvale://demo/inbox
                  (the running copy gets it: see the Events panel)
  quit            end the demo
From another terminal: kill -USR1 $$ stops the stand-in, kill -USR2 $$ starts it.
EOF
  while kill -0 "$app_pid" 2> /dev/null; do
    line=""
    # A timeout or a signal (status above 128) ends read; at the end of the
    # input there is nothing more to read, so only wait for the app.
    if read -r -t 1 line; then
      :
    elif (($? <= 128)); then
      sleep 1
      continue
    fi
    read -r command args <<< "$line" || true
    case "${command:-}" in
      "") ;;
      stop) stop_standin ;;
      start) start_standin || true ;;
      launch)
        # In the background: a launch handed over ends at once, a copy that
        # starts on its own keeps running and ends with the demo.
        # shellcheck disable=SC2086  # the arguments are split as typed
        "$app" $args &
        launched+=($!)
        ;;
      quit) break ;;
      *) echo "Commands: stop, start, launch [ARGS], quit" ;;
    esac
  done
  exit 0
fi

source "$root/scripts/virtual-display.sh"
if $demo; then
  trap 'stop_standin > /dev/null; stop_virtual_display' EXIT
else
  trap stop_virtual_display EXIT
fi
shot="$build/screenshot.png"
app_log="$build/app.log"
services_log="$build/desktop-services.log"
# A session bus of its own, as the app would have on a desktop; the app and
# whatever the bus starts for it end with it. What the bus and the services
# it starts say goes to a log of its own, shown only when something fails.
if QV_APP="$app" QV_SHOT="$shot" QV_APP_LOG="$app_log" dbus-run-session -- bash -c '
  "$QV_APP" 2> "$QV_APP_LOG" &
  app_pid=$!
  trap "kill $app_pid 2> /dev/null || true" EXIT
  window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$app_pid" --name "^Quorvale\$" |
    grep -E "^[0-9]+$" | head -n 1) || exit 1
  [[ -n "$window" ]] || exit 1
  sleep 3  # let the page paint
  import -window root "$QV_SHOT"' > "$services_log" 2>&1; then
  echo "Screenshot of the running app: $shot"
else
  echo "The app's window did not appear. The app's log ($app_log):" >&2
  cat "$app_log" >&2 || true
  echo "What the session bus and desktop services said: $services_log" >&2
  exit 1
fi
