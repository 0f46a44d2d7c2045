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
# Then movies on a share that stalls (halcyra_stallfs of the build, mounted by the helpers of
# tests/e2e/halcyra_share.sh; skipped where FUSE can't mount), each case with a player of its
# own in a working folder of its own:
#   - a movie whose stat stalls, sorted first (a link 0-share.mp4 into a folder of its own on
#     the share), before a moving movie: launch to the control window drawn (its title and
#     buttons on screen); then, the moving movie playing, Right onto the stalled movie and Left
#     about 1 s later: Left to the moving movie's picture back on the output (moving again);
#   - a movie folder that is the share, its listing stalled: launch to the control window
#     drawn; after 3 s, the listing released: release to the movie's name shown;
#   - a share giving 50 kB/s, holding a moving movie of about twice that rate between a red and
#     a blue movie: Right (from the red movie playing) to its first picture, and after 3 s of
#     it, Right to the blue movie's first picture; the opens of its file, its reads and the
#     bytes they gave, by the share's own access log, from Right onto it to Right off it and
#     over the 2 s after;
#   - SIGTERM in each stall (the stalled movie or listing chosen 1 s before): how long until
#     the player's windows left the screen, and until it ended;
#   - a share that dies under its playing movie (a moving movie of about 200 kB/s, sorted
#     before a moving movie of the folder's own), once its reads hanging and once every
#     operation: Right on the stopped picture to the first changed picture and the pictures
#     of the 2 s after (the other movie moving); when those did not come, P likewise; when the
#     line naming the dead movie came after the death; SIGTERM then;
#   - a share whose every operation takes 1 s, holding a small movie after a red one: Right
#     (from the red movie playing) to the small movie's first picture, and the calls that
#     choice made of the share (stats and look-ups, opens, reads, listings, by its access
#     log) until then and over the 5 s after; SIGTERM then.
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
export HALCYRA_E2E_STALLFS=$build/tests/e2e/halcyra_stallfs
[ -x "$HALCYRA_E2E_STALLFS" ] || { echo "$HALCYRA_E2E_STALLFS is missing; build it first" >&2; exit 1; }
# shellcheck source=SCRIPTDIR/../tests/e2e/halcyra_share.sh
source "$repo/tests/e2e/halcyra_share.sh"
# Shares a run that was cut short left mounted: a folder on a dead mount can't be removed.
awk -v state="$state/" 'index($2, state) == 1 { print $2 }' /proc/mounts |
  while read -r mount; do fusermount3 -u -z "$mount" || true; done

work=$state/work
rm -rf "$work"
mkdir -p "$work/fisheyemovies"
# The demo rig: a 5 m dome, the mirror at its rim, the projector facing it.
echo '0.8 -0.2 0 1 0 2.2 2.5 0 0 1 2.2 -0.3 0.3 -10 10' >"$work/parameters.data"

# movie FILE SIZE PICTURE [OPTION...]: 60 s of PICTURE with a tone, made once: a still colour,
# or "moving" (a moving test card) or "moving-grey" (the same without colour); OPTIONs go to
# the encoder.
movie() {
  local file=$1 size=$2 picture
  case $3 in
    moving) picture=testsrc2=size=$size:rate=30:duration=60 ;;
    moving-grey) picture=testsrc2=size=$size:rate=30:duration=60,hue=s=0 ;;
    moving-noisy) picture=testsrc2=size=$size:rate=30:duration=60,noise=alls=20:allf=t ;;
    *) picture=color=$3:size=$size:rate=30:duration=60 ;;
  esac
  shift 3
  [ -s "$state/$file" ] ||
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "$picture" \
      -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -c:v libx264 \
      -preset ultrafast "$@" -c:a aac -pix_fmt yuv420p -shortest "$state/$file"
}
movie red.mp4 2048x2048 red
movie blue.mp4 2048x2048 blue
movie small.mp4 128x128 lime
movie moving.mp4 512x512 moving
# About 100 kB/s of picture: twice what the slow share gives.
movie grey-800k.mp4 512x512 moving-grey -b:v 800k -maxrate 800k -bufsize 800k
# About 200 kB/s: reading ahead runs dry within seconds of its share's death.
movie noisy.mp4 128x128 moving-noisy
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
# Shares first: a player stuck in one is not reaped before it is gone.
trap 'stop_writer; unmount_shares; cleanup' EXIT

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
stop_writer

# The middle of the output screen's lit dome area with the demo rig, where the middle of the
# movie lands (X Y WIDTH HEIGHT).
dome=($((1280 + 960 - 100)) 200 200 200)

# new_work NAME: a fresh working folder $state/NAME, with the demo rig's parameters, an empty
# movie folder and an empty folder for the share; work names it.
new_work() {
  work=$state/$1
  rm -rf "$work"
  mkdir -p "$work/fisheyemovies" "$work/share-source"
  cp "$state/work/parameters.data" "$work/"
}

# drawn_after_launch: waits until the control window shows its title and buttons and says how
# long after launch that came; the pointer is then over it, so that keys go to it.
drawn_after_launch() {
  wait_for_control_window
  local result
  result=$("$probe" wait 60 "$X" "$Y" "$WIDTH" $((HEIGHT / 2)) text)
  if [ "$result" = none ]; then
    echo "the control window drawn: not within 60 s"
  else
    echo "the control window drawn $(elapsed_ms "$launched") ms after launch"
  fi
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
}

# after WHAT RESULT: "WHAT N ms" from the probe's "after N", or that it did not come.
after() {
  case $2 in
    after\ *) echo "$1 ${2#after } ms" ;;
    *) echo "$1 not within the probe's while ($2)" ;;
  esac
}

# stop_during_stall WHAT: SIGTERM with the share stalling; says how long until the player's
# windows left the screen and until it ended (10 s at most), then unmounts the shares (a
# thread stuck in one keeps the ended process until then) and reaps it.
stop_during_stall() {
  local stopping=$EPOCHREALTIME gone='' ended='' letter
  kill -TERM "$pid"
  while { [ -z "$gone" ] || [ -z "$ended" ]; } && [ "$(elapsed_ms "$stopping")" -lt 10000 ]; do
    [ -n "$gone" ] || [ -n "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)" ] ||
      gone=$(elapsed_ms "$stopping")
    if [ -z "$ended" ]; then
      # A zombie has ended; only wait can reap it.
      letter=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null) || letter=
      [ -n "$letter" ] && [ "$letter" != Z ] || ended=$(elapsed_ms "$stopping")
    fi
    sleep 0.02
  done
  echo "SIGTERM $1: windows gone in ${gone:-(over 10 s)}${gone:+ ms}, ended in ${ended:-(over 10 s)}${ended:+ ms}"
  unmount_shares
  wait "$pid" 2>/dev/null || true
  pid=
}

echo "a movie whose stat stalls, sorted first, before a moving movie:"
new_work stat
mkdir -p "$work/share-source/slow"
ln "$state/blue.mp4" "$work/share-source/slow/a.mp4"
ln "$state/moving.mp4" "$work/fisheyemovies/a.mp4"
if ! mount_share "$work/share-source" "$work/share-rules" "$work/share"; then
  echo "the shares skipped: $share_problem"
  echo "load after: $(uptime)"
  exit 0
fi
set_rules "$work/share-rules" "stat slow/a.mp4"
ln -s "$work/share/slow/a.mp4" "$work/fisheyemovies/0-share.mp4"
start_player HALCYRA_DEBUG=1
drawn_after_launch
# Right from the stalled movie to the moving one, and Play.
xdotool key Right
sleep 0.5
after "the moving movie's first picture after P:" "$("$probe" wait 30 "${dome[@]}" change p)"
sleep 1
# Right round to the stalled movie: the output stands still on the last picture; Left once it
# has for 0.3 s (about 1 s after Right).
xdotool key Right
sleep 0.7
back=$("$probe" latency "${dome[@]}" Left) || back="Left (the output never stood still after Right)"
case ${back#Left } in
  none) back="not within 5 s" ;;
  [0-9]*) back="${back#Left } ms" ;;
esac
echo "Left back from the stalled movie to the moving movie's picture back: $back"
sleep 2
# Right round to the stalled movie again, stopped while it stalls.
xdotool key Right
sleep 1
stop_during_stall "with the stalled movie chosen"
grep -h "was given up" "$state/halcyra.log" | sed 's/^/  log: /' || true

echo "a movie folder that is the share, its listing stalled:"
new_work list
ln "$state/red.mp4" "$work/share-source/a.mp4"
set_rules "$work/share-rules" "list ."
mount_share "$work/share-source" "$work/share-rules" "$work/fisheyemovies"
start_player HALCYRA_DEBUG=1
drawn_after_launch
sleep 3
# The movie's name under the buttons, watched from before the listing is released.
name_part=($((X + WIDTH * 3 / 10)) $((Y + HEIGHT * 52 / 100)) $((WIDTH * 4 / 10)) $((HEIGHT / 20)))
"$probe" wait 60 "${name_part[@]}" change >"$work/probe.out" &
watcher=$!
until grep -q looking "$work/probe.out"; do sleep 0.01; done
releasing=$EPOCHREALTIME
set_rules "$work/share-rules"
wait "$watcher" || true
if [ "$(tail -n 1 "$work/probe.out")" = none ]; then
  echo "the listing released to the movie's name shown: not within 60 s"
else
  echo "the listing released to the movie's name shown: $(elapsed_ms "$releasing") ms"
fi
grep -h "did not answer" "$state/halcyra.log" | sed 's/^/  log: /' || true
stop_player
# Again, stopped while the listing stalls.
set_rules "$work/share-rules" "list ."
start_player HALCYRA_DEBUG=1
drawn_after_launch
sleep 1
stop_during_stall "with the listing stalled"

# play_red_before_share_movie MOVIE RULES: in the working folder of new_work, the red movie
# a.mp4 and, after it, MOVIE as b-share.mp4 on a share that answers by RULES (its access log in
# $access_log); the player started, the red movie playing.
play_red_before_share_movie() {
  ln "$1" "$work/share-source/b.mp4"
  ln "$state/red.mp4" "$work/fisheyemovies/a.mp4"
  set_rules "$work/share-rules" "$2"
  access_log=$work/share-access.log
  mount_share "$work/share-source" "$work/share-rules" "$work/share" 120 "$access_log"
  ln -s "$work/share/b.mp4" "$work/fisheyemovies/b-share.mp4"
  start_player HALCYRA_DEBUG=1
  drawn_after_launch
  wait_for_movie
  after "the red movie's first picture after P:" "$("$probe" wait 30 "${dome[@]}" red p)"
  sleep 1
}

echo "a share giving 50 kB/s, its movie of about 100 kB/s between a red and a blue movie:"
new_work rate
ln "$state/blue.mp4" "$work/fisheyemovies/c.mp4"
play_red_before_share_movie "$state/grey-800k.mp4" "rate b.mp4 50000"
# access FROM [TO]: the slow movie's opens, reads and the bytes they gave, by the share's
# access log from its line FROM on (to its line TO, not included).
access() {
  awk -v from="$1" -v to="${2:-0}" 'NR >= from && (to == 0 || NR < to) && $2 == "/b.mp4" {
      if ($1 == "open") opens++
      if ($1 == "read") { reads++; if ($4 >= 0) bytes += $4; else failed++ } }
    END { printf "%d opens, %d reads giving %d bytes%s", opens, reads, bytes, failed ? " (" failed " failed)" : "" }' \
    "$access_log"
}
# next_line: the number of the access log's next line.
next_line() { echo $(($(wc -l <"$access_log") + 1)); }
chosen_line=$(next_line)
chosen=$EPOCHREALTIME
after "Right to the 50 kB/s movie's first picture:" "$("$probe" wait 60 "${dome[@]}" change Right)"
sleep 3
left_line=$(next_line)
chosen_for=$(elapsed_ms "$chosen")
after "Right from it to the blue movie's first picture:" "$("$probe" wait 60 "${dome[@]}" blue Right)"
sleep 2
echo "the 50 kB/s movie's file ($(stat -c %s "$state/grey-800k.mp4") bytes), chosen for $chosen_for ms:" \
  "$(access "$chosen_line" "$left_line"); in the 2 s after: $(access "$left_line")"
grep -h "was given up\|slower" "$state/halcyra.log" | sed 's/^/  log: /' || true
# Left back onto it, stopped while it trickles.
xdotool key Left
sleep 1
stop_during_stall "with the 50 kB/s movie chosen"

# log_ms_after SINCE LINE: the milliseconds from SINCE (an $EPOCHREALTIME) to the time of
# day that the log line LINE begins with.
log_ms_after() {
  awk -v t="${2%% *}" -v s="$(date -d "@$1" +%H:%M:%S.%N)" 'BEGIN {
    split(t, a, ":"); split(s, b, ":")
    d = (a[1] - b[1]) * 3600 + (a[2] - b[2]) * 60 + a[3] - b[3]
    printf "%.0f", 1000 * (d < -43200 ? d + 86400 : d) }'
}

# moving_after WHAT KEY: KEY, then the first changed picture of the dome within 5 s (on the
# still picture) and the pictures of the 2 s after; fails (status 1) when nothing changed or
# the pictures did not move.
moving_after() {
  local result pictures
  result=$("$probe" latency "${dome[@]}" "$2") || result="$2 (the picture never stood still)"
  read -r _ pictures _ < <("$probe" count 2 "${dome[@]}")
  case ${result#"$2" } in
    none) echo "$1: no change within 5 s; $pictures pictures in the 2 s after" ;;
    [0-9]*) echo "$1: first changed picture after ${result#"$2" } ms, then $pictures pictures in 2 s" ;;
    *) echo "$1: $result" ;;
  esac
  [ "${pictures:-0}" -ge 10 ]
}

for how in reads all; do
  echo "a share that dies under its playing movie (dead $how), a moving movie of the folder's own after it:"
  new_work "dead-$how"
  ln "$state/noisy.mp4" "$work/share-source/a.mp4"
  ln "$state/moving.mp4" "$work/fisheyemovies/b.mp4"
  mount_share "$work/share-source" "$work/share-rules" "$work/share"
  ln -s "$work/share/a.mp4" "$work/fisheyemovies/a-share.mp4"
  start_player HALCYRA_DEBUG=1
  drawn_after_launch
  wait_for_movie
  after "the share's movie's first picture after P:" "$("$probe" wait 30 "${dome[@]}" change p)"
  sleep 3
  died=$EPOCHREALTIME
  set_rules "$work/share-rules" "dead $how"
  sleep 2
  moving_after "Right on the stopped picture" Right ||
    moving_after "P after it" p || true
  sleep 5
  line=$(grep -m 1 "stopped answering" "$state/halcyra.log" || true)
  if [ -n "$line" ]; then
    echo "the line naming the dead movie $(log_ms_after "$died" "$line") ms after the death:"
    echo "  log: $line"
  else
    echo "no line named the dead movie within $(elapsed_ms "$died") ms of the death"
  fi
  stop_during_stall "with the share dead ($how)"
  grep -h "orderly stop\|was given up" "$state/halcyra.log" | sed 's/^/  log: /' || true
done

echo "a share whose every operation takes 1 s, its small movie after a red one:"
new_work delay
play_red_before_share_movie "$state/small.mp4" "delay 1"
chosen_line=$(next_line)
after "Right to the 1 s share's movie's first picture:" "$("$probe" wait 60 "${dome[@]}" green Right)"
shown_line=$(next_line)
sleep 5
# share_calls counts to the end of the log: those until the first picture (or the probe's 60 s)
# are the difference.
read -r _ stats _ opens _ reads _ lists < <(share_calls "$access_log" "$chosen_line")
read -r _ later_stats _ later_opens _ later_reads _ later_lists < <(share_calls "$access_log" "$shown_line")
echo "the calls of that choice until its first picture: $((stats - later_stats)) stats and look-ups," \
  "$((opens - later_opens)) opens, $((reads - later_reads)) reads, $((lists - later_lists)) listings;" \
  "in the 5 s after: $later_stats, $later_opens, $later_reads, $later_lists"
grep -h "was given up\|did not answer\|stopped answering" "$state/halcyra.log" | sed 's/^/  log: /' || true
stop_during_stall "with the 1 s share's movie chosen"
echo "load after: $(uptime)"
