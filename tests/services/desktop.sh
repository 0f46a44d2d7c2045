#!/usr/bin/env bash
# A private desktop for the window-manager tests: the two-monitor X server of display.sh
# with a real window manager (openbox) and a panel on each monitor (tint2), as an operator's
# desktop has them. Their settings are the packages' own; their state and logs stay in the
# state folder.
#
#   desktop.sh start STATE_DIR [NUMBER]   start on display :NUMBER (or a free one); STATE_DIR/env
#                                         then holds the DISPLAY and XAUTHORITY lines
#   desktop.sh stop STATE_DIR             stop the panel, the window manager and the server
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/common.sh
source "$here/common.sh"

usage() {
  echo "usage: $0 start STATE_DIR [NUMBER] | stop STATE_DIR" >&2
  exit 2
}

# stop_client NAME: stops the client started as NAME from this state folder.
stop_client() {
  local pid
  [ -f "$state/$1.pid" ] || return 0
  pid=$(<"$state/$1.pid")
  if [[ $pid =~ ^[0-9]+$ ]] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$1" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$state/$1.pid"
}

stop_desktop() {
  stop_client tint2
  stop_client openbox
  bash "$here/display.sh" stop "$state" >/dev/null
}

fail() {
  echo "desktop.sh: $*" >&2
  for name in openbox tint2; do
    if [ -s "$state/$name.log" ]; then
      echo "--- end of $name's output ($state/$name.log):" >&2
      tail -n 10 "$state/$name.log" >&2
    fi
  done
  stop_desktop
  exit 1
}

# start_client NAME COMMAND...: starts a client of the desktop in a session of its own.
start_client() {
  local name=$1
  shift
  setsid "$@" </dev/null >"$state/$name.log" 2>&1 &
  echo $! >"$state/$name.pid"
}

# until_true WHAT COMMAND...: waits up to 30 s for COMMAND to succeed.
until_true() {
  local what=$1
  shift
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what: not within 30 seconds"
}

wm_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# The panels' struts are honoured once the work area no longer reaches the screen's bottom.
panels_reserved() {
  local area
  area=$(xprop -root _NET_WORKAREA 2>/dev/null) || return 1
  [[ $area == *=* ]] && [ "$(echo "${area#*=}" | cut -d, -f4 | tr -d ' ')" -lt 1080 ]
}

start_desktop() {
  stop_client tint2
  stop_client openbox
  bash "$here/display.sh" start "$state" "$@" || exit 1
  set -a
  # shellcheck source=/dev/null
  . "$state/env"
  set +a
  # The packages' own settings; anything the clients write goes to the state folder.
  export XDG_CONFIG_HOME=$state/config XDG_CACHE_HOME=$state/cache HOME=$state/home
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$HOME"
  command -v openbox >/dev/null && command -v tint2 >/dev/null ||
    fail "openbox and tint2 are not installed (run tools/install-deps.sh)"
  start_client openbox openbox
  until_true "openbox taking the display" wm_runs
  start_client tint2 tint2
  until_true "tint2's panels reserving their room" panels_reserved
  echo "desktop on $DISPLAY: openbox (pid $(<"$state/openbox.pid")), tint2 (pid $(<"$state/tint2.pid"))"
}

take_command_line "$@"
case $command in
  start)
    [ $# -le 3 ] || usage
    start_desktop "${@:3}"
    ;;
  stop)
    [ $# -eq 2 ] || usage
    stop_desktop
    echo "desktop stopped"
    ;;
  *) usage ;;
esac
