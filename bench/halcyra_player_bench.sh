#!/usr/bin/env bash
# The player playing a movie (the 2048x2048 30 fps demo movie by default) to the 1920x1080
# secondary screen of the private two-monitor X server (with the dummy JACK server), looped.
# A benchmark, run by hand, never by the test suite:
#
#   [MOVIE=FILE] [CORES=LIST] bench/halcyra_player_bench.sh BUILD_DIR [SECONDS [MINUTES]]
#
# SECONDS and MINUTES are 60 and 1 by default; CORES (a taskset list, such as 0-3) runs the
# player on those cores only. The demo movie comes from make run (tools/run.sh). The
# benchmark plays the movie copied end to end (the picture without re-encoding) into one movie
# as long as the run, in a working folder of its own with the demo's parameters.data: the
# picture is the demo's, and the measurement does not hang on the Loop toggle. The sound is
# encoded again as one stream: copied, every copy would keep its encoder's lead-in (21 ms of
# AAC priming in the demo's 8 s), sound beyond the movie's time that the output would have to
# skip. It starts halcyra there with
# its debug log on, waits for the control window in its place and the first movie opened,
# presses P, and reports:
#   - the start-up: the windows mapped, the first movie opened and the control window complete
#     (its whole start-up content handed to it), after launch; the first picture after P;
#   - over the first SECONDS of play: the pictures the output screen showed (looked at
#     through MIT-SHM, well above 30 times a second), in all and in each second, against the
#     movie's frames a second; the CPU per second and per movie frame, and the resident memory
#     every ten seconds;
#   - the resident memory at each further minute up to MINUTES of play;
#   - when the play ends, the player's own counts of frames decoded, handed on, late and skipped
#     (its debug line when the movie closes), over the whole play, and the sound buffers
#     dropped: in the graph behind newer ones, and at the audio output beyond its bound;
#     apart from those, the audio server's own xruns (as the player's stream was told of
#     them, and as the JACK server logged them, with the time they lost) and the buffers the
#     output skipped to stay in step with the time that passed (the time the server lost, or
#     sound that came faster than time); and the textures the GL pool had to make while the
#     movie played;
#   - last, the key-to-picture latency while playing (P pressed once the control window is
#     complete): a warp key pressed through XTest to the first changed pixel on the output
#     screen, twenty presses, each in order, median and maximum. The movie must not change the
#     picture meanwhile, so a second run of the player plays a movie of the source's first
#     picture held (lossless H.264, so that every frame decodes to the same picture; as long as
#     the run, with a tone), with every frame decoded, warped and shown as before; only its
#     decoding is cheaper than the source's.
# With `uptime` before and after: the figures depend on the machine's load.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS [MINUTES]]}" && pwd)
seconds=${2:-60}
minutes=${3:-1}
state=$build/bench-player
# shellcheck source=SCRIPTDIR/halcyra_bench_session.sh
source "$repo/bench/halcyra_bench_session.sh"

# The working folder and its movie, long enough for the run (made again for another movie).
source_movie=$(realpath "${MOVIE:-$repo/demo/fisheyemovies/fisheye-test-card-2048.mp4}")
probe_movie() {
  ffprobe -v error -select_streams v:0 -show_entries "$1" \
    -of default=nokey=1:noprint_wrappers=1 "$source_movie" | head -n 1
}
rate=$(awk -v r="$(probe_movie stream=avg_frame_rate)" \
  'BEGIN { split(r, f, "/"); printf "%.3f", f[1] / (f[2] ? f[2] : 1) }')
loops=$(awk -v l="$(probe_movie format=duration)" \
  -v s="$((seconds > 60 * minutes ? seconds : 60 * minutes))" 'BEGIN { print int(s / l) + 2 }')
work=$state/work
movie=$work/fisheyemovies/long.${source_movie##*.}
rm -rf "$work/fisheyemovies"
mkdir -p "$work/fisheyemovies"
cp "$repo/demo/parameters.data" "$work/"
if [ ! -s "$state/${movie##*/}" ] ||
  [ "$(cat "$state/movie-made-from" 2>/dev/null)" != "$source_movie $loops one sound" ]; then
  ffmpeg -nostdin -loglevel error -y -stream_loop "$((loops - 1))" \
    -i "$source_movie" -c copy -c:a aac "$state/${movie##*/}"
  echo "$source_movie $loops one sound" >"$state/movie-made-from"
fi
ln "$state/${movie##*/}" "$movie"

# The screen probe, built here when missing or older than its source.
probe=$state/halcyra_screen_probe
if [ ! -x "$probe" ] || [ "$repo/bench/halcyra_screen_probe.c" -nt "$probe" ]; then
  cc -O2 -Wall -o "$probe" "$repo/bench/halcyra_screen_probe.c" -lX11 -lXext -lXtst
fi
output=(1280 0 1920 1080)  # x y width height of the secondary screen

start_session
start_player HALCYRA_DEBUG=1
wait_for_control_window
wait_for_movie
wait_for_control_window_complete
# Keys go to the window under the pointer (there is no window manager): the control window.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
# Play (P): the time to the first picture comes with it.
read -r _ first_picture < <("$probe" latency "${output[@]}" p)

ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
rss() { awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$pid/status"; }
start=$(cpu)
started=$(date +%s.%N)
"$probe" count "$seconds" "${output[@]}" >"$state/pictures" &
counter=$!
echo "first picture $first_picture ms after P"
echo "seconds cpu-seconds-since-play rss-MB"
for ((t = 10; t <= seconds; t += 10)); do
  sleep 10
  now=$(cpu)
  echo "$t $(awk -v c=$((now - start)) -v k="$ticks" 'BEGIN { printf "%.1f", c / k }') $(rss)"
done
wait "$counter"
used=$(awk -v c=$(($(cpu) - start)) -v k="$ticks" 'BEGIN { print c / k }')
read -r _ pictures _ polls <"$state/pictures"
awk -v c="$used" -v s="$seconds" -v p="$pictures" -v l="$polls" -v r="$rate" 'BEGIN {
  f = int(r * s + 0.5)
  printf "over %d s: %d pictures shown of %d movie frames (%d not shown), %.0f looks a second\n",
    s, p, f, f - p, l / s
  printf "CPU: %.2f cores while playing, %.1f ms per movie frame, %.1f ms per picture shown\n",
    c / s, 1000 * c / f, (p > 0 ? 1000 * c / p : 0) }'
sed -n 2p "$state/pictures"
echo "resident memory at 1 min: $(rss) MB"
for ((m = 2; m <= minutes; ++m)); do
  sleep "$(awk -v m="$m" -v s="$started" -v now="$(date +%s.%N)" 'BEGIN { d = 60 * m - (now - s); print (d > 0 ? d : 0) }')"
  echo "resident memory at $m min: $(rss) MB"
done
played=$(awk -v s="$started" -v now="$(date +%s.%N)" 'BEGIN { printf "%.0f", now - s }')
stop_player
echo "over $played s of play, the player's own count:"
grep -h "video frames decoded\|GL pool made" "$state/halcyra.log" |
  sed 's/.*: \([0-9]* video frames\|the GL pool\)/  \1/' || echo "  (no count in $state/halcyra.log)"
# The program logs each count when it stops, and only when it is not 0.
dropped() { sed -n "s/.*: \([0-9]*\) $1.*/\1/p" "$state/halcyra.log" | awk '{ n += $1 } END { print n + 0 }'; }
echo "  sound buffers dropped: $(dropped "events of PlayMovie:decodedAudio were dropped") in the" \
  "graph, $(dropped "audio buffers were dropped on the device") at the audio output"
echo "  the audio server's xruns: $(dropped "audio server overflows or underflows") told to the" \
  "player's stream; $(grep -c "xrun of" "$state/audio/jackd.log" || true) in the JACK server's" \
  "log, $(sed -n 's/.*xrun of \([0-9]*\) usec.*/\1/p' "$state/audio/jackd.log" |
    awk '{ t += $1 } END { printf "%.0f", t / 1000 }') ms lost; sound buffers the output" \
  "skipped to stay in step with the time: $(dropped "audio buffers were skipped on the device")"

# The key-to-picture latency while playing the held first picture: each of three warp keys
# down and back up, three times, and one more pair: twenty presses.
still=$state/still.mp4
still_made_from="$source_movie lossless"
if [ ! -s "$still" ] || [ "$(cat "$state/still-made-from" 2>/dev/null)" != "$still_made_from" ]; then
  ffmpeg -nostdin -loglevel error -y -i "$source_movie" -frames:v 1 "$state/first-picture.png"
  ffmpeg -nostdin -loglevel error -y -loop 1 -framerate "$rate" -i "$state/first-picture.png" \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 40 -c:v libx264 -preset veryfast \
    -qp 0 -pix_fmt yuv420p -c:a aac "$still"
  echo "$still_made_from" >"$state/still-made-from"
fi
mv "$state/halcyra.log" "$state/halcyra-play.log"
rm -f "$work"/fisheyemovies/*
ln "$still" "$work/fisheyemovies/still.mp4"
start_player HALCYRA_DEBUG=1 >/dev/null
wait_for_control_window
wait_for_movie >/dev/null
# Played once the start-up is over, as in the first run: a key pressed before waits for the
# start-up's own work, which the start-up figures above already count.
wait_for_control_window_complete >/dev/null
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
# Play (P), waited for by the control window's first change after it (its time read-out
# moving, at the latest).
"$probe" latency "$X" "$Y" "$WIDTH" "$HEIGHT" p >/dev/null
mapfile -t presses < <("$probe" latency "${output[@]}" \
  x shift+x z shift+z a shift+a x shift+x z shift+z a shift+a x shift+x z shift+z a shift+a x shift+x)
echo "each press in order, ms: $(printf '%s\n' "${presses[@]}" | awk '{ printf "%s ", $2 }')"
printf '%s\n' "${presses[@]}" | sort -k2,2n | awk '
  $2 == "none" { missed++ ; next }
  { v[++n] = $2 }
  END {
    if (n == 0) { print "key to picture while playing: no key changed the picture"; exit }
    median = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    printf "key to picture while playing, over %d presses: median %.1f ms, max %.1f ms", n,
      median, v[n]
    if (missed) printf " (%d presses changed nothing)", missed
    printf "\n" }'
stop_player
echo "load after: $(uptime)"
