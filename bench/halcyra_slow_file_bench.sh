#!/usr/bin/env bash
# What a movie file that answers slowly, or never, costs the output: the player on the private
# two-monitor X server (with the dummy JACK server) steps with Right through a working folder
# of its own holding, in name order, a red and a blue movie (2048x2048, 30 fps, each a still
# colour), a named pipe fed with a small movie at 16 kB/s and a named pipe nothing writes,
# and back round to the red movie. A benchmark, run by hand, never by the test suite:
#
#   [CORES=LIST] bench/halcyra_slow_file_bench.sh BUILD_DIR [SECONDS]
#
# It reports
#   - the step itself: Right from the red movie playing to the first changed picture of the
#     output screen (the blue movie), on a still picture, three times;
#   - for each step with Right (to the blue movie, to the fed pipe, to the silent pipe, back
#     to the red movie): the longest stretch without a new picture on the output screen over
#     SECONDS (8 by default, more than the 5 s a file is given to answer) after Right, while
#     the picture is kept busy (a warp step each way every 0.1 s, so that an output that draws
#     changes at least ten times a second), and when in the while it began. A healthy step
#     shows no stretch longer than the step itself; a slow file's shows how long the output
#     stood still for it;
#   - how long SIGTERM takes to end the player with the silent pipe chosen last.
# With `uptime` before and after: the figures depend on the machine's load.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-8}
state=$build/bench-slow-file
# shellcheck disable=SC2034  # read by the session script
own_movies=1
# shellcheck source=SCRIPTDIR/halcyra_bench_session.sh
source "$repo/bench/halcyra_bench_session.sh"

work=$state/work
rm -rf "$work"
mkdir -p "$work/fisheyemovies"
# The demo rig: a 5 m dome, the mirror at its rim, the projector facing it.
echo '0.8 -0.2 0 1 0 2.2 2.5 0 0 1 2.2 -0.3 0.3 -10 10' >"$work/parameters.data"

# movie FILE SIZE COLOUR: a still colour with a tone, 60 s, made once.
movie() {
  [ -s "$state/$1" ] ||
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "color=$3:size=$2:rate=30:duration=60" \
      -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -c:v libx264 \
      -preset ultrafast -c:a aac -pix_fmt yuv420p -shortest "$state/$1"
}
movie red.mp4 2048x2048 red
movie blue.mp4 2048x2048 blue
movie small.mp4 128x128 lime
ln "$state/red.mp4" "$work/fisheyemovies/a.mp4"
ln "$state/blue.mp4" "$work/fisheyemovies/b.mp4"
mkfifo "$work/fisheyemovies/c-fed-slowly.mp4" "$work/fisheyemovies/d-silent.mp4"

# The screen probe, built here when missing or older than its source.
probe=$state/halcyra_screen_probe
if [ ! -x "$probe" ] || [ "$repo/bench/halcyra_screen_probe.c" -nt "$probe" ]; then
  cc -O2 -Wall -o "$probe" "$repo/bench/halcyra_screen_probe.c" -lX11 -lXext -lXtst
fi
output=(1280 0 1920 1080)  # x y width height of the secondary screen

start_session
rm -f "$state/pipe-opened"
# The fed pipe's writer: the small movie at 16 kB/s, from its start each time a reader opens
# the pipe; it notes each opening.
python3 "$repo/tests/e2e/halcyra_feed_slowly.py" "$work/fisheyemovies/c-fed-slowly.mp4" "$state/small.mp4" \
  16384 "$state/pipe-opened" &
writer=$!
stop_writer() {
  kill "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
}
trap 'stop_writer; cleanup' EXIT

start_player HALCYRA_DEBUG=1
wait_for_control_window
wait_for_movie
wait_for_control_window_complete
# Keys go to the window under the pointer (there is no window manager): the control window.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
read -r _ first_picture < <("$probe" latency "${output[@]}" p)
echo "first picture $first_picture ms after P"

# The step itself: red to blue and back, three times, each on a still picture.
mapfile -t steps < <("$probe" latency "${output[@]}" Right Left Right Left Right Left)
echo "the step itself (Right or Left to the first changed picture), ms:" \
  "$(printf '%s\n' "${steps[@]}" | awk '{ printf "%s ", $2 }')"

# gap WHAT: Right, and the longest stretch without a new picture over the while after it.
gap() {
  local longest from changes polls
  read -r _ longest _ from _ changes _ polls < <("$probe" gaps "$seconds" "${output[@]}" Right)
  printf '%-42s longest gap %6s ms, from %5s ms after Right (%s changes, %s looks)\n' \
    "Right to $1:" "$longest" "$from" "$changes" "$polls"
}
echo "over $seconds s after each Right, the picture kept busy by a warp step every 0.1 s:"
gap "the blue movie (healthy)"
gap "the pipe fed at 16 kB/s"
gap "the pipe nothing writes"
gap "the red movie (healthy), from the pipe"
# Left back to the silent pipe, then SIGTERM.
"$probe" latency "${output[@]}" Left >/dev/null
stopping=$EPOCHREALTIME
stop_player
echo "SIGTERM with the silent pipe chosen: ended in $(elapsed_ms "$stopping") ms"
echo "the fed pipe was opened $({ wc -l <"$state/pipe-opened"; } 2>/dev/null || echo 0) times"
grep -h "was given up\|orderly stop" "$state/halcyra.log" | sed 's/^/  log: /' || true
echo "load after: $(uptime)"
