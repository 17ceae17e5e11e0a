# shellcheck shell=bash
# Sourced by the bench scripts that run a real window on an X server of their own. It
# makes the folder $work (removed at exit) and, at exit, however the script ends, stops
# every process whose pid is held in a variable named to stop_at_exit, then the Xvfb,
# so that an interrupted bench leaves nothing running on a shared machine.
work=$(mktemp -d)
xvfb_pid=
xvfb_wrap=()  # a command Xvfb is run under (valgrind, say)
stopped_at_exit=()

# PID (may be empty): ends it, also when it was stopped with SIGSTOP, and waits for it.
stop_pid() {
  [ -n "${1:-}" ] || return 0
  kill -CONT "$1" 2>/dev/null || true
  if kill "$1" 2>/dev/null; then wait "$1" 2>/dev/null || true; fi
}
stop_at_exit() { stopped_at_exit+=("$@"); }

# WIDTHxHEIGHT [XVFB FLAG...]: an Xvfb of that screen on a free display (Xvfb picks the
# number and writes it to a pipe); exports DISPLAY, or ends the script if no server came
# within 20 s (a server under valgrind takes seconds).
xvfb_start() {
  local size=$1
  shift
  rm -f "$work/display"
  exec 3> >(cat > "$work/display")
  "${xvfb_wrap[@]}" Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp "$@" >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 800); do [ -s "$work/display" ] && break; sleep 0.025; done
  [ -s "$work/display" ] || { echo "$(basename "$0"): Xvfb did not start" >&2; exit 1; }
  DISPLAY=":$(head -1 "$work/display")"
  export DISPLAY
}
xvfb_stop() { stop_pid "$xvfb_pid"; xvfb_pid=; }

cleanup_bench() {
  local name
  for name in "${stopped_at_exit[@]}"; do stop_pid "${!name:-}"; done
  xvfb_stop
  rm -rf "$work"
}
trap cleanup_bench EXIT
