#!/usr/bin/env bash
# The player playing the 2048x2048 30 fps demo movie to the 1920x1080 secondary screen of the
# private two-monitor X server (with the dummy JACK server), looped, for a while: the CPU it
# takes per second of playback and per movie frame, and its resident memory along the way.
# A benchmark, run by hand, never by the test suite:
#
#   bench/halcyra_player_bench.sh BUILD_DIR [SECONDS]     (60 by default)
#
# It prepares the demo folder as make run does (tools/run.sh), starts halcyra there, presses
# P, turns Loop on, and samples /proc every ten seconds.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
program=$build/runtime/halcyra
state=$build/bench-player
mkdir -p "$state"
[ -x "$program" ] || { echo "$program is missing; build it first" >&2; exit 1; }
[ -s "$repo/demo/fisheyemovies/fisheye-test-card-2048.mp4" ] ||
  { echo "the demo movie is missing; make run prepares it" >&2; exit 1; }

pid=
cleanup() {
  [ -z "$pid" ] || { kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  bash "$repo/tests/services/audio.sh" stop "$state/audio" >/dev/null 2>&1 || true
  bash "$repo/tests/services/display.sh" stop "$state/display" >/dev/null 2>&1 || true
}
trap cleanup EXIT

bash "$repo/tests/services/display.sh" start "$state/display" >/dev/null
set -a
# shellcheck source=/dev/null
source "$state/display/env"
set +a
jack_name=halcyra-bench-$$
bash "$repo/tests/services/audio.sh" start "$state/audio" "$jack_name" >/dev/null
export JACK_DEFAULT_SERVER=$jack_name

(cd "$repo/demo" && exec "$program") </dev/null >"$state/halcyra.log" 2>&1 &
pid=$!
# Both windows mapped, then a moment for them to take their places.
for ((i = 0; i < 600; ++i)); do
  [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -lt 2 ] || break
  kill -0 "$pid" || { echo "halcyra ended at start; see $state/halcyra.log" >&2; exit 1; }
  sleep 0.1
done
sleep 3
# Play (P), then the Loop toggle of the control window, so that the 8 s movie goes on.
xdotool mousemove 640 400 key p
xdotool mousemove 573 267 click 1

ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
start=$(cpu)
echo "seconds cpu-seconds-since-play rss-MB"
for ((t = 10; t <= seconds; t += 10)); do
  sleep 10
  now=$(cpu)
  echo "$t $(awk -v c=$((now - start)) -v k="$ticks" 'BEGIN { printf "%.1f", c / k }') $(( $(rss) / 1024 ))"
done
total=$(awk -v c=$(($(cpu) - start)) -v k="$ticks" 'BEGIN { print c / k }')
awk -v c="$total" -v s="$seconds" 'BEGIN {
  printf "CPU: %.2f cores while playing, %.1f ms of CPU per movie frame (30 fps)\n", c / s, 1000 * c / (s * 30) }'
