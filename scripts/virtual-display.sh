# Sourced by the run and test scripts: gives this shell a working X display,
# starting a virtual one (with a window manager) when there is none.
# Defines stop_virtual_display, to call on exit.
QV_XVFB_PID=""
QV_WM_PID=""
stop_virtual_display() {
  [[ -n "$QV_WM_PID" ]] && kill "$QV_WM_PID" 2> /dev/null || true
  [[ -n "$QV_XVFB_PID" ]] && kill "$QV_XVFB_PID" 2> /dev/null || true
}
if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo > /dev/null 2>&1; then
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$displayfile" 2> /dev/null &
  QV_XVFB_PID=$!
  for _ in $(seq 100); do [[ -s "$displayfile" ]] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$displayfile")"
  rm -f "$displayfile"
  unset WAYLAND_DISPLAY
  openbox > /dev/null 2>&1 &
  QV_WM_PID=$!
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q window && break; sleep 0.1; done
fi
