# shellcheck shell=bash disable=SC2154  # repo, build, state and work come from the benchmark
# Sourced by the benchmarks, with repo, build and state (the benchmark's folder in the build
# folder) set: names the program, makes sure that it and the demo movie are there, and
# defines start_session and start_player. The benchmark's working folder is work.

program=$build/runtime/halcyra
mkdir -p "$state"
[ -x "$program" ] || { echo "$program is missing; build it first" >&2; exit 1; }
[ -s "$repo/demo/fisheyemovies/fisheye-test-card-2048.mp4" ] ||
  { echo "the demo movie is missing; make run prepares it" >&2; exit 1; }

pid=
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  [ -z "$pid" ] || { kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  bash "$repo/tests/services/audio.sh" stop "$state/audio" >/dev/null 2>&1 || true
  bash "$repo/tests/services/display.sh" stop "$state/display" >/dev/null 2>&1 || true
}

# start_session: prints the machine's load (the figures depend on it) and starts the private
# two-monitor X server and a dummy JACK server of the benchmark's own, both stopped when it
# ends (with the player, when it still runs).
start_session() {
  trap cleanup EXIT
  echo "load before: $(uptime)"
  bash "$repo/tests/services/display.sh" start "$state/display" >/dev/null
  set -a
  # shellcheck source=/dev/null
  source "$state/display/env"
  set +a
  local jack_name
  jack_name=halcyra-$(basename "$state")-$$
  bash "$repo/tests/services/audio.sh" start "$state/audio" "$jack_name" >/dev/null
  export JACK_DEFAULT_SERVER=$jack_name
}

# start_player [NAME=VALUE...]: starts halcyra in the working folder with those variables set,
# its log in $state/halcyra.log, and waits until both its windows are mapped; pid is its process.
start_player() {
  (cd "$work" && exec env "$@" "$program") </dev/null >"$state/halcyra.log" 2>&1 &
  pid=$!
  local i
  for ((i = 0; i < 600; ++i)); do
    [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -lt 2 ] || break
    kill -0 "$pid" || { echo "halcyra ended at start; see $state/halcyra.log" >&2; exit 1; }
    sleep 0.1
  done
}
