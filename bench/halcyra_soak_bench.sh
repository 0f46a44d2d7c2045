#!/usr/bin/env bash
# A soak: the player plays the demo movie looped to the secondary screen of the private
# two-monitor X server (with the dummy JACK server) for MINUTES, while a warp key is pressed
# every 2 s (x and X in turn, so the picture stays where it was). A benchmark, run by hand,
# never by the test suite:
#
#   bench/halcyra_soak_bench.sh BUILD_DIR [MINUTES]     (60 by default)
#
# The demo movie comes from make run (tools/run.sh); it plays in a working folder of its own
# with the demo's parameters.data. Every 10 s it samples the player's resident memory, its
# threads and its open descriptors, and at the end reports the fitted slope of the resident
# memory (least squares, in MB an hour) over the whole run and over its second half (after
# the start has settled), with the first, smallest and largest samples, and the range of
# threads and descriptors. The samples are kept in BUILD_DIR/bench-soak/samples. With
# `uptime` before and after: the figures depend on the machine's load.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [MINUTES]}" && pwd)
minutes=${2:-60}
state=$build/bench-soak
# shellcheck source=SCRIPTDIR/halcyra_bench_session.sh
source "$repo/bench/halcyra_bench_session.sh"

work=$state/work
mkdir -p "$work/fisheyemovies"
cp "$repo/demo/parameters.data" "$work/"
cp "$repo/demo/fisheyemovies/fisheye-test-card-2048.mp4" "$work/fisheyemovies/"

start_session
# shellcheck disable=SC2119  # no variables of its own
start_player

# The Loop toggle (off at start), so that the 8 s movie plays again and again; then Play (P).
# The controls are laid out on an 800-wide control window and scaled to its fitted width.
# The toggle is clicked once it is drawn and shows the pointer over it (the window takes
# clicks, which a loaded machine makes late), and held until it shows the press. Keys go to
# the window under the pointer (there is no window manager): the control window.
wait_for_control_window
at() { echo $((($1 * WIDTH + 400) / 800)); }
toggle=$(at 16)x$(at 16)+$((X + $(at 366)))+$((Y + $(at 162)))
loop_box() { xwd -root -silent | convert xwd:- -crop "$toggle" +repage rgb:- | md5sum; }
# wait_for_loop_box_change BEFORE WHAT: waits, up to 2 minutes, until the toggle no longer
# shows BEFORE.
wait_for_loop_box_change() {
  local deadline=$((SECONDS + 120))
  until [ "$(loop_box)" != "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "the Loop toggle never showed $2" >&2; exit 1; }
    sleep 0.2
  done
}
wait_for_loop_box_change "$(head -c $((3 * $(at 16) * $(at 16))) /dev/zero | md5sum)" "itself"
before=$(loop_box)
xdotool mousemove $((X + $(at 374))) $((Y + $(at 170)))
wait_for_loop_box_change "$before" "the pointer over it"
before=$(loop_box)
xdotool mousedown 1
wait_for_loop_box_change "$before" "the press"
xdotool mouseup 1 mousemove 640 400 key p

rss() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status"; }
threads() { awk '/^Threads/ { print $2 }' "/proc/$pid/status"; }
descriptors() { find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l; }

# The key presser: x and X in turn, every 2 s, until the player ends.
(
  key=x
  while kill -0 "$pid" 2>/dev/null; do
    xdotool key "$key" 2>/dev/null || true
    [ "$key" = x ] && key=shift+x || key=x
    sleep 2
  done
) &
presser=$!

echo "seconds rss-MB threads descriptors" | tee "$state/samples"
started=$SECONDS
for ((t = 0; t <= 60 * minutes; t += 10)); do
  sleep "$((started + t > SECONDS ? started + t - SECONDS : 0))"
  kill -0 "$pid" || { echo "halcyra ended after $t s; see $state/halcyra.log" >&2; exit 1; }
  echo "$t $(rss) $(threads) $(descriptors)" | tee -a "$state/samples"
done
stop_player
wait "$presser" 2>/dev/null || true

# The least-squares slope of the resident memory over time, in MB an hour.
awk 'NR > 1 { t[++n] = $1; m[n] = $2; th[n] = $3; fd[n] = $4 }
  function slope(from,   i, k, st, sm, stt, stm) {
    for (i = from; i <= n; ++i) { k++; st += t[i]; sm += m[i]; stt += t[i] * t[i]; stm += t[i] * m[i] }
    return (k * stt - st * st) ? 3600 * (k * stm - st * sm) / (k * stt - st * st) : 0
  }
  function range(a,   i, lo, hi) {
    lo = hi = a[1]
    for (i = 2; i <= n; ++i) { if (a[i] < lo) lo = a[i]; if (a[i] > hi) hi = a[i] }
    return lo " to " hi
  }
  END {
    printf "over %d s, %d samples: resident memory %.1f MB at the first sample, %s MB\n", t[n], n, m[1], range(m)
    printf "resident memory slope: %+.1f MB an hour over the whole run, %+.1f MB an hour over its second half\n",
      slope(1), slope(int(n / 2) + 1)
    printf "threads %s, descriptors %s\n", range(th), range(fd)
  }' "$state/samples"
echo "load after: $(uptime)"
