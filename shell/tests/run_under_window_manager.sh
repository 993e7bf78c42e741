#!/usr/bin/env bash
# Runs a test program on a screen of its own: an Xvfb display of
# QUORELL_WM_SCREEN (width x height, 1024x768 when unset) with openbox as the
# window manager, both ended when the program ends. Without
# Xvfb, openbox, xprop or xdotool the program runs offscreen with
# QUORELL_WM_SKIP set to the reason, so that its window-manager tests skip and
# say why.
#   run_under_window_manager.sh PROGRAM [ARGS...]
set -u

missing=""
for tool in Xvfb openbox xprop xdotool; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  export QUORELL_WM_SKIP="not installed:$missing (scripts/install-deps.sh installs them)"
  export QT_QPA_PLATFORM=offscreen
  exec "$@"
fi

screen=${QUORELL_WM_SCREEN:-1024x768}
case "$screen" in
  [0-9]*x[0-9]*) ;;
  *) echo "run_under_window_manager.sh: QUORELL_WM_SCREEN must be WIDTHxHEIGHT, not $screen" >&2; exit 2 ;;
esac

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 30 s for a condition (polled every 50 ms): a server starts slowly
# on busy cores.
wait_for() {
  for _ in $(seq 600); do
    if eval "$1"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# The server picks a free display and writes its number (parallel runs each
# get their own); openbox then manages it. On a busy machine either may fail
# to come up once (a display number taken meanwhile): three tries.
start_screen() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  if ! wait_for '[ -s "$work/display" ]'; then
    echo "run_under_window_manager.sh: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
  HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  if ! wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'; then
    echo "run_under_window_manager.sh: openbox did not start:" >&2
    cat "$work/openbox.log" >&2
    return 1
  fi
}
started=""
for _ in 1 2 3; do
  if start_screen; then started=yes; break; fi
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  wm_pid=""
  xvfb_pid=""
  sleep 1
done
[ -n "$started" ] || exit 1

export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# The X and font libraries keep caches for the life of the process; their
# leaks are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$@"
