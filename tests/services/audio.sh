#!/usr/bin/env bash
# A private audio server of the audio tests: JACK (jackd1) with its dummy driver, at 48000 Hz
# and 512-frame periods unless told otherwise, under its own server name, without realtime
# scheduling, and with no terminal needed. Clients reach it with JACK_DEFAULT_SERVER=NAME.
#
#   audio.sh start STATE_DIR NAME [RATE PERIOD]   start the server NAME; its output goes to
#                                                 STATE_DIR
#   audio.sh stop STATE_DIR                       stop it (also fine when it is not running)
#
# A start first stops a server that an interrupted run left behind in the same folder.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/common.sh
source "$here/common.sh"

rate=48000
period=512

usage() {
  echo "usage: $0 start STATE_DIR NAME [RATE PERIOD] | stop STATE_DIR" >&2
  exit 2
}

# Prints the pid of the server started from $state while it still runs.
server_pid() {
  local pid
  [ -f "$state/jackd.pid" ] || return 1
  pid=$(<"$state/jackd.pid")
  [[ $pid =~ ^[0-9]+$ ]] && alive "$pid" || return 1
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = jackd ] || return 1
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
      echo "audio.sh: the JACK server (pid $pid) ignored SIGTERM; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$state/jackd.pid"
}

fail() {
  echo "audio.sh: $*" >&2
  if [ -s "$state/jackd.log" ]; then
    echo "--- end of the JACK server's output ($state/jackd.log):" >&2
    tail -n 15 "$state/jackd.log" >&2
  fi
  stop_server
  exit 1
}

start_server() {
  local name=$1 pid
  if pid=$(server_pid); then
    echo "stopping the JACK server an earlier run left behind (pid $pid)"
    stop_server
  fi
  command -v jackd >/dev/null || fail "jackd is not installed (run tools/install-deps.sh)"
  # An earlier server's log goes first: the shell that starts the new server empties the file
  # when it gets to it, which on a busy machine can be after the loop below has read the old
  # server's ready line and taken it for this one's.
  rm -f "$state/jackd.log"

  # JACK_DEFAULT_SERVER as well as --name: jackd1 keeps its metadata store in the folder
  # of the server that variable names, and with --name alone it crashes on the first
  # client that closes. -Z: a client slowed down by a busy machine (sanitizers, parallel
  # tests) is never thrown out of the graph. -v: the log tells when the server is ready.
  JACK_DEFAULT_SERVER=$name setsid jackd --name "$name" --no-realtime -Z -v \
    -d dummy -r "$rate" -p "$period" </dev/null >"$state/jackd.log" 2>&1 &
  pid=$!
  echo "$pid" >"$state/jackd.pid"

  # Ready once the engine has its driver ports and waits for signals.
  for _ in $(seq 300); do
    grep -q "waiting for signals" "$state/jackd.log" 2>/dev/null && break
    alive "$pid" || fail "the JACK server exited while starting"
    sleep 0.1
  done
  grep -q "waiting for signals" "$state/jackd.log" ||
    fail "the JACK server did not come up within 30 seconds"
  # The driver reports its settings as "dummy_pcm|rate|period|...".
  grep -q "dummy_pcm|$rate|$period|" "$state/jackd.log" ||
    fail "the JACK server did not start its dummy driver at $rate Hz and $period frames"
  echo "JACK server '$name' (pid $pid): dummy driver, $rate Hz, $period frames; log $state/jackd.log"
}

take_command_line "$@"
case $command in
  start)
    if { [ $# -ne 3 ] && [ $# -ne 5 ]; } || [ -z "$3" ]; then usage; fi
    if [ $# -eq 5 ]; then
      [[ $4 =~ ^[1-9][0-9]*$ && $5 =~ ^[1-9][0-9]*$ ]] || usage
      rate=$4
      period=$5
    fi
    start_server "$3"
    ;;
  stop)
    [ $# -eq 2 ] || usage
    stop_server
    echo "JACK server stopped; log $state/jackd.log"
    ;;
  *) usage ;;
esac
