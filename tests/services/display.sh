#!/usr/bin/env bash
# The private two-monitor X server of the display tests and of `make run`: Xorg with the
# dummy video driver (xorg.conf beside this script), with its own display number, config
# folder, authorisation cookie and log, all kept in one state folder. It never touches the
# user's display or console, and needs no terminal.
#
#   display.sh start STATE_DIR [NUMBER]   start on display :NUMBER, or on a free number the
#                                         server picks itself; STATE_DIR/env then holds the
#                                         DISPLAY and XAUTHORITY lines for clients
#   display.sh start-single STATE_DIR [NUMBER]
#                                         the same with the primary monitor alone, as on
#                                         a desktop without a second screen
#   display.sh stop STATE_DIR             stop it (also fine when it is not running)
#
# A start first stops a server that an interrupted run left behind in the same folder.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/common.sh
source "$here/common.sh"

# The two monitors: output, mode, position. The first is the primary.
primary=(DUMMY0 1280x800 0x0)
secondary=(DUMMY1 1920x1080 1280x0)
# `xrandr --listmonitors` once they are set, with the physical sizes left out.
expected_monitors="Monitors: 2
 0: +*DUMMY0 1280x800+0+0  DUMMY0
 1: +DUMMY1 1920x1080+1280+0  DUMMY1"
# Those of start-single, on a screen no larger than the primary monitor.
expected_single="Monitors: 1
 0: +*DUMMY0 1280x800+0+0  DUMMY0"

usage() {
  echo "usage: $0 start|start-single STATE_DIR [NUMBER] | stop STATE_DIR" >&2
  exit 2
}

# Prints the pid of the server started from $state while it still runs.
server_pid() {
  local pid
  [ -f "$state/xorg.pid" ] || return 1
  pid=$(<"$state/xorg.pid")
  [[ $pid =~ ^[0-9]+$ ]] && alive "$pid" || return 1
  # The pid may have been reused since: it must still be an X server.
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xorg ] || return 1
  echo "$pid"
}

stop_server() {
  local pid
  if pid=$(server_pid); then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      alive "$pid" || break
      sleep 0.1
    done
    if alive "$pid"; then
      echo "display.sh: the X server (pid $pid) ignored SIGTERM; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$state/xorg.pid" "$state/env"
}

# Stops what was started, shows why the start failed, and exits.
fail() {
  echo "display.sh: $*" >&2
  if [ -s "$state/Xorg.out" ]; then
    echo "--- end of the X server's output ($state/Xorg.out):" >&2
    tail -n 15 "$state/Xorg.out" >&2
  fi
  stop_server
  exit 1
}

start_server() {
  local number=$1 single=$2 xorg pid display cookie
  if pid=$(server_pid); then
    echo "stopping the X server an earlier run left behind (pid $pid)"
    stop_server
  fi
  mkdir -p "$state/xorg.conf.d"
  rm -f "$state/env" "$state/displayfd" "$state/Xauthority" "$state/Xorg.out"

  # One cookie, stored as a wildcard entry (any host, any display number), so the file
  # serves both the server and its clients whichever number the server ends up with.
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  (umask 077 && : >"$state/Xauthority")
  echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $cookie" |
    xauth -q -f "$state/Xauthority" nmerge - || fail "cannot write $state/Xauthority"

  # The server binary itself: the /usr/bin/Xorg wrapper may hand over to a set-uid helper
  # that refuses users without a console.
  xorg=/usr/lib/xorg/Xorg
  [ -x "$xorg" ] || xorg=$(command -v Xorg) || fail "Xorg is not installed (run tools/install-deps.sh)"

  local args=(
    -config "$here/xorg.conf" -configdir "$state/xorg.conf.d"
    -logfile "$state/Xorg.log" -auth "$state/Xauthority"
    -nolisten tcp -noreset -novtswitch -sharevts -dpi 96
    -displayfd 3
  )
  [ -z "$number" ] || args=(":$number" "${args[@]}")
  # Its own session, so a Ctrl-C meant for the program it serves does not reach it; no
  # inherited descriptors, so whoever waits for this script's output is not held up.
  setsid "$xorg" "${args[@]}" </dev/null >"$state/Xorg.out" 2>&1 3>"$state/displayfd" &
  pid=$!
  echo "$pid" >"$state/xorg.pid"

  # The server writes its display number to descriptor 3 once it takes connections.
  for _ in $(seq 300); do
    display=$(tr -d ' \n' <"$state/displayfd" 2>/dev/null || true)
    [ -z "$display" ] || break
    alive "$pid" || fail "the X server exited while starting"
    sleep 0.1
  done
  [[ $display =~ ^[0-9]+$ ]] || fail "the X server did not come up within 30 seconds"

  export DISPLAY=":$display" XAUTHORITY="$state/Xauthority"
  if [ "$single" = single ]; then
    xrandr --output "${primary[0]}" --mode "${primary[1]}" --pos "${primary[2]}" --primary \
      --fb "${primary[1]}" || fail "cannot set the monitor"
    expected_monitors=$expected_single
  else
    xrandr --addmode "${secondary[0]}" "${secondary[1]}" ||
      fail "cannot add mode ${secondary[1]} to ${secondary[0]}"
    xrandr --output "${primary[0]}" --mode "${primary[1]}" --pos "${primary[2]}" --primary \
      --output "${secondary[0]}" --mode "${secondary[1]}" --pos "${secondary[2]}" ||
      fail "cannot set the two monitors"
  fi
  # One full RandR query (it probes the outputs), so that even the first client sees both
  # monitors.
  xrandr --query >/dev/null || fail "the RandR query failed"

  local monitors
  monitors=$(xrandr --listmonitors | sed -E 's#/[0-9]+##g')
  [ "$monitors" = "$expected_monitors" ] ||
    fail "unexpected monitors on $DISPLAY:"$'\n'"$monitors"

  printf 'DISPLAY=%s\nXAUTHORITY=%s\n' "$DISPLAY" "$XAUTHORITY" >"$state/env"
  if [ "$single" = single ]; then
    echo "X server on $DISPLAY (pid $pid): ${primary[1]}+${primary[2]/x/+} alone; log $state/Xorg.log"
  else
    echo "X server on $DISPLAY (pid $pid): ${primary[1]}+${primary[2]/x/+} (primary)," \
      "${secondary[1]}+${secondary[2]/x/+}; log $state/Xorg.log"
  fi
}

take_command_line "$@"
case $command in
  start | start-single)
    [ $# -le 3 ] || usage
    number=${3:-}
    [ -z "$number" ] || [[ $number =~ ^[0-9]+$ ]] || usage
    start_server "$number" "${command#start-}"
    ;;
  stop)
    [ $# -eq 2 ] || usage
    stop_server
    echo "X server stopped; log $state/Xorg.log"
    ;;
  *) usage ;;
esac
