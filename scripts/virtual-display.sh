# Sourced by the run and test scripts: gives this shell a working X display,
# starting a virtual one (with a window manager) when there is none.
# Defines stop_virtual_display, to call on exit. Returns non-zero, having
# printed the server's own words, when no display could be started: tests
# run without one would all fail for a reason they cannot name.
QV_XVFB_PID=""
QV_WM_PID=""
stop_virtual_display() {
  [[ -n "$QV_WM_PID" ]] && kill "$QV_WM_PID" 2> /dev/null || true
  [[ -n "$QV_XVFB_PID" ]] && kill "$QV_XVFB_PID" 2> /dev/null || true
}
# start_xvfb <log>: starts the server; true once it answers.
start_xvfb() {
  local displayfile
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$displayfile" 2> "$1" &
  QV_XVFB_PID=$!
  for _ in $(seq 100); do [[ -s "$displayfile" ]] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$displayfile")"
  rm -f "$displayfile"
  [[ "$DISPLAY" != ":" ]] && xdpyinfo > /dev/null 2>&1 && return 0
  kill "$QV_XVFB_PID" 2> /dev/null || true
  wait "$QV_XVFB_PID" 2> /dev/null || true
  QV_XVFB_PID=""
  return 1
}
if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo > /dev/null 2>&1; then
  unset WAYLAND_DISPLAY
  qv_xvfb_log=$(mktemp)
  qv_started=false
  for _ in 1 2 3; do
    start_xvfb "$qv_xvfb_log" && qv_started=true && break
  done
  if ! $qv_started; then
    echo "no virtual display could be started; the X server said:" >&2
    cat "$qv_xvfb_log" >&2
    rm -f "$qv_xvfb_log"
    return 1
  fi
  rm -f "$qv_xvfb_log"
  openbox > /dev/null 2>&1 &
  QV_WM_PID=$!
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q window && break; sleep 0.1; done
fi
