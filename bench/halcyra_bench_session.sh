# shellcheck shell=bash disable=SC2154  # repo, build, state and work come from the benchmark
# Sourced by the benchmarks, with repo, build and state (the benchmark's folder in the build
# folder) set: names the program, makes sure that it and the demo movie are there, and
# defines start_session, start_player, stop_player, wait_for_control_window, wait_for_movie
# and wait_for_control_window_complete. The benchmark's working folder is work. CORES=LIST (a
# taskset list, such as 0-3) runs the player on those cores only. A benchmark that makes its
# own movies sets own_movies=1 first: it does not need the demo movie.

program=$build/runtime/halcyra
mkdir -p "$state"
[ -x "$program" ] || { echo "$program is missing; build it first" >&2; exit 1; }
[ -n "${own_movies:-}" ] || [ -s "$repo/demo/fisheyemovies/fisheye-test-card-2048.mp4" ] ||
  { echo "the demo movie is missing; make run prepares it" >&2; exit 1; }

pid=
# stop_player: ends the player (SIGTERM), when it runs, and waits for it to go.
stop_player() {
  [ -z "$pid" ] || { kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  pid=
}

# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  stop_player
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
# its log in $state/halcyra.log, waits until both its windows are mapped and says how long
# that took; pid is its process, launched the time it started.
start_player() {
  launched=$EPOCHREALTIME
  (cd "$work" && exec ${CORES:+taskset -c "$CORES"} env "$@" "$program") </dev/null \
    >"$state/halcyra.log" 2>&1 &
  pid=$!
  local i
  for ((i = 0; i < 600; ++i)); do
    [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -lt 2 ] || break
    kill -0 "$pid" || { echo "halcyra ended at start; see $state/halcyra.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "both windows mapped $(elapsed_ms "$launched") ms after launch${CORES:+ (on cores $CORES)}"
}

# elapsed_ms SINCE: the milliseconds from SINCE (an $EPOCHREALTIME) to now.
elapsed_ms() {
  awk -v s="$1" -v now="$EPOCHREALTIME" 'BEGIN { printf "%.0f", 1000 * (now - s) }'
}

# wait_for_control_window: waits until the control window is in its place on the primary
# screen with its 800:860 proportions; sets X, Y, WIDTH and HEIGHT to its geometry.
wait_for_control_window() {
  local i window
  for ((i = 0; ; ++i)); do
    for window in $(xdotool search --onlyvisible --pid "$pid"); do
      eval "$(xdotool getwindowgeometry --shell "$window")"
      [ "$X" -ge 1280 ] || [ $(((WIDTH * 860 - HEIGHT * 800) ** 2)) -gt $((860 ** 2)) ] || return 0
    done
    [ "$i" -lt 600 ] || { echo "the control window never took its place" >&2; exit 1; }
    sleep 0.1
  done
}

# wait_for_control_window_complete: waits until the control window has been handed its whole
# start-up content (its debug line "The window shows 15 layers.": the nine controls, the title
# and credit, the movie's name, the preview's two squares and the duration read-out, which
# comes with the scrub slider's range) and says how long after launch that came, by the line's
# own time.
wait_for_control_window_complete() {
  local i line
  for ((i = 0; i < 1200; ++i)); do
    line=$(grep -m 1 "The window shows 15 layers" "$state/halcyra.log" || true)
    if [ -n "$line" ]; then
      echo "control window complete $(awk -v t="${line%% *}" -v s="$(date -d "@$launched" +%H:%M:%S.%N)" 'BEGIN {
        split(t, a, ":"); split(s, b, ":")
        d = (a[1] - b[1]) * 3600 + (a[2] - b[2]) * 60 + a[3] - b[3]
        printf "%.0f", 1000 * (d < 0 ? d + 86400 : d) }') ms after launch"
      return 0
    fi
    sleep 0.1
  done
  echo "the control window was not complete within 2 minutes; see $state/halcyra.log" >&2
  exit 1
}

# wait_for_movie: waits until the player has opened the movie it starts with (a Play before
# that plays nothing) and says how long after launch that came.
wait_for_movie() {
  local i
  for ((i = 0; i < 1200; ++i)); do
    if grep -q "video decoder" "$state/halcyra.log"; then
      echo "the first movie opened $(elapsed_ms "$launched") ms after launch"
      return 0
    fi
    sleep 0.1
  done
  echo "the player opened no movie within 2 minutes; see $state/halcyra.log" >&2
  exit 1
}
