#!/usr/bin/env bash
# End-to-end cases: the real halcyra in a fresh working folder (generated movies and a
# parameters file) on the private two-monitor X server with the dummy JACK server, driven
# from outside and stopped with SIGTERM like a desktop session ends it.
#
#   halcyra_e2e.sh CASE
#
# The environment names the program (HALCYRA_PROGRAM), a scratch folder (HALCYRA_E2E_WORK),
# the servers (DISPLAY, XAUTHORITY, JACK_DEFAULT_SERVER), the screen reader
# (HALCYRA_E2E_GRAB), and the helpers some cases need: the audio listener
# (HALCYRA_E2E_LISTEN), the drag source (HALCYRA_E2E_DRAG), the X server script for a
# one-screen desktop (HALCYRA_DISPLAY_SCRIPT) and the JACK server script for an audio server
# of the case's own (HALCYRA_AUDIO_SCRIPT). Every wait is for the condition itself and
# bounded (WATCHDOG seconds, 60 by default, room enough for two busy cores): a case fails
# instead of hanging, and says what it saw last.
set -euo pipefail

: "${HALCYRA_PROGRAM:?the program to test}"
: "${HALCYRA_E2E_WORK:?a scratch folder}"
: "${DISPLAY:?the private X server}"
: "${HALCYRA_E2E_GRAB:?the screen reader}"
watchdog=${WATCHDOG:-60}

case_name=${1:?usage: $0 CASE}
work=$HALCYRA_E2E_WORK/$case_name
rm -rf "$work"
mkdir -p "$work"
log=$work/halcyra.log
pid=
# The state folders of an X server and a JACK server of the case's own, when it starts them.
own_display=
own_audio=
# Set while the case has the secondary screen in another mode.
mode_changed=
# What the last check of a wait saw, when it says (until_true).
seen=
# Helpers a case runs in the background (a pipe's writer, a drag source), ended with it.
background=()
# The folder of these scripts: a script that takes the helpers below through a pipe names it
# in e2e_dir, since the pipe is no path.
e2e_dir=${e2e_dir:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)}
# Shares that stall on demand (mount_share, unmount_shares), unmounted when the case ends.
# shellcheck source=tests/e2e/halcyra_share.sh
. "$e2e_dir/halcyra_share.sh"

fail() {
  echo "FAILED ($case_name): $*" >&2
  # What both screens showed, for a look afterwards.
  if xwd -root -silent 2>/dev/null | convert xwd:- "$work/failure.png" 2>/dev/null; then
    echo "both screens at the failure: $work/failure.png" >&2
  fi
  if [ -s "$log" ]; then
    echo "--- end of halcyra's log ($log):" >&2
    tail -n 30 "$log" >&2
  fi
  exit 1
}

# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  # A case that failed half-way still leaves nothing running. Shares first: a process waiting
  # on one may not be killed before the share is gone.
  unmount_shares
  local helper
  for helper in "${background[@]}"; do
    kill -KILL "$helper" 2>/dev/null || true
    wait "$helper" 2>/dev/null || true
  done
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [ -n "$mode_changed" ]; then
    xrandr --output DUMMY1 --mode 1920x1080 --pos 1280x0 2>/dev/null || true
  fi
  if [ -n "$own_display" ]; then
    bash "$HALCYRA_DISPLAY_SCRIPT" stop "$own_display" >/dev/null 2>&1 || true
  fi
  if [ -n "$own_audio" ]; then
    bash "$HALCYRA_AUDIO_SCRIPT" stop "$own_audio" >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

## The working folder.

# make_movie FILE [SECONDS] [PICTURE] [SOUND]: a tiny fisheye-sized movie (square, H.264
# and AAC; VP8 and Opus for WebM). PICTURE is a colour name (a still picture of it) or a whole lavfi video source,
# a moving test card by default; SOUND a lavfi audio source, a 440 Hz tone by default.
make_movie() {
  local file=$1 seconds=${2:-2} picture=${3:-} sound=${4:-}
  case $picture in
    '') picture="testsrc2=size=128x128:rate=30:duration=$seconds" ;;
    *=*) ;;
    *) picture="color=$picture:size=128x128:rate=30:duration=$seconds" ;;
  esac
  [ -n "$sound" ] || sound="sine=frequency=440:sample_rate=48000:duration=$seconds"
  local codecs=(-c:v libx264 -preset ultrafast -c:a aac)
  # WebM takes only its own codecs.
  [[ $file != *.webm ]] || codecs=(-c:v libvpx -deadline realtime -c:a libopus)
  mkdir -p "$(dirname "$file")"
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "$picture" -f lavfi -i "$sound" \
    "${codecs[@]}" -pix_fmt yuv420p -shortest "$file" ||
    fail "ffmpeg could not make $file"
}

# make_corrupt_movie FILE: a file named like a movie that holds no movie.
make_corrupt_movie() {
  mkdir -p "$(dirname "$1")"
  # The same bytes every run: random bytes now and then probe as another format (LRC lyrics,
  # H.263), which opens as a file without pictures and is never named as a movie that does not open.
  python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(1).randbytes(65536))' >"$1"
}

# write_parameters TEXT: parameters.data holding exactly TEXT (printf escapes work).
write_parameters() {
  # shellcheck disable=SC2059  # the escapes are the point
  printf "$1" >"$work/parameters.data"
}

# A rig that shows a picture: a 5 m dome, the mirror at its rim, the projector facing it.
good_parameters='0.8 -0.2 0 1 0 2.2 2.5 0 0 1 2.2 -0.3 0.3 -10 10\n'

## The program.

# Starts halcyra in the working folder (or in program_folder, when set), in a session of its
# own, with debug log lines (on the cores listed in program_cores, when set; with the PATH
# program_path, when set).
start_program() {
  local on=() with=()
  [ -z "${program_cores:-}" ] || on=(taskset -c "$program_cores")
  [ -z "${program_path:-}" ] || with=(env "PATH=$program_path")
  (cd "${program_folder:-$work}" && HALCYRA_DEBUG=1 exec setsid "${on[@]}" "${with[@]}" "$HALCYRA_PROGRAM") </dev/null >"$log" 2>&1 &
  pid=$!
}

# two_cores: two of the cores this case may run on, picked by its process id so that cases
# run side by side spread over the machine. halcyra run on them has a dispatch pool two
# threads wide, as on a 2-core machine: there, a read that hangs on a pool thread keeps the
# drawing from the pool, which on a wider pool it would still find.
two_cores() {
  local allowed=() part core
  for part in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr , ' '); do
    for ((core = ${part%-*}; core <= ${part#*-}; ++core)); do
      allowed+=("$core")
    done
  done
  local count=${#allowed[@]} first=$(($$ % ${#allowed[@]}))
  echo "${allowed[first]},${allowed[(first + 1) % count]}"
}

# until_true WHAT COMMAND...: waits until COMMAND succeeds, trying again every 0.2 s; fails
# naming WHAT when halcyra exits first or the watchdog runs out, with what COMMAND saw last
# when it left that in `seen`. Waits of a second or more are noted on stderr, so that a failed
# case shows where its time went.
until_true() {
  local what=$1 start=$SECONDS deadline=$((SECONDS + watchdog))
  shift
  seen=
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || fail "halcyra exited before $what"
    [ "$SECONDS" -lt "$deadline" ] || fail "$what: not within $watchdog s${seen:+; last seen: $seen}"
    sleep 0.2
  done
  [ $((SECONDS - start)) -lt 1 ] || echo "waited $((SECONDS - start)) s for $what" >&2
}

# wait_for_log TEXT: waits until halcyra's log holds the line TEXT.
wait_for_log() {
  until_true "the log line \"$1\"" grep -qsF -- "$1" "$log"
}

# log_has_lines TEXT COUNT: whether halcyra's log holds at least COUNT lines with TEXT.
log_has_lines() {
  local count
  count=$(grep -cF -- "$1" "$log" 2>/dev/null) || true
  [ "${count:-0}" -ge "$2" ]
}

# wait_for_log_lines TEXT COUNT: waits until halcyra's log holds at least COUNT lines with TEXT.
wait_for_log_lines() {
  until_true "$2 log lines with \"$1\"" log_has_lines "$1" "$2"
}

# Waits until the composition runs.
wait_until_started() {
  wait_for_log "The composition has started."
}

# halcyra's mapped windows, one id a line (SDL marks its windows with the process id).
program_windows() {
  xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true
}

# window_geometry WINDOW: "X Y WIDTH HEIGHT" of a window's content on the root window, from
# the X server (xdotool counts a reparenting window manager's frame offset twice); fails when
# the window is gone.
window_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /^ +Width:/ { w = $2 } /^ +Height:/ { h = $2 }
    END { if (h == "") exit 1; print x, y, w, h }'
}

# window_at WIDTH HEIGHT X Y: prints the id of halcyra's mapped window of that size at that
# place on the root window; fails when it has none.
window_at() {
  local window x y width height
  seen="halcyra's mapped windows:"
  for window in $(program_windows); do
    read -r x y width height < <(window_geometry "$window") || continue
    if [ "$width $height $x $y" = "$*" ]; then
      echo "$window"
      return 0
    fi
    seen+=" ${width}x$height+$x+$y"
  done
  return 1
}

# wait_for_window WIDTH HEIGHT X Y: waits until halcyra has a mapped window of that size
# at that place on the root window; prints its id.
wait_for_window() {
  until_true "a mapped $1x$2 window at ($3,$4)" window_at "$@"
}

# The control window: halcyra's mapped window of the control window's 800:860 proportions on
# the primary screen (its size is what the screen's work area leaves room for); sets win_x,
# win_y, win_width, win_height and control_window, and as parts of the root window (WIDTH
# HEIGHT X Y) control_part, the whole window, and name_part, the chosen movie's name under
# the buttons.
find_control_window() {
  local window X Y WIDTH HEIGHT
  seen="halcyra's mapped windows:"
  for window in $(program_windows); do
    read -r X Y WIDTH HEIGHT < <(window_geometry "$window") || continue
    if [ "$WIDTH" -gt 0 ] && [ "$X" -lt 1280 ] && [ $(((WIDTH * 860 - HEIGHT * 800) ** 2)) -le $((860 ** 2)) ]; then
      win_x=$X win_y=$Y win_width=$WIDTH win_height=$HEIGHT control_window=$window
      control_part=("$WIDTH" "$HEIGHT" "$X" "$Y")
      name_part=($((WIDTH * 4 / 10)) $((HEIGHT / 20)) $((X + WIDTH * 3 / 10)) $((Y + HEIGHT * 52 / 100)))
      return 0
    fi
    seen+=" ${WIDTH}x$HEIGHT+$X+$Y"
  done
  return 1
}

# control_window_drawn: whether the control window (found) shows its title and buttons, grey
# on black, in its upper half.
control_window_drawn() {
  caption_shows "$win_width" $((win_height / 2)) "$win_x" "$win_y"
}

# screen_rgb WIDTH HEIGHT X Y: that part of the root window as raw RGB, a byte a channel;
# fails when the X server refused three reads. It may refuse one while a window is being
# reconfigured (BadMatch), so a refused read is tried again.
screen_rgb() {
  for _ in 1 2; do
    "$HALCYRA_E2E_GRAB" "$@" 2>/dev/null && return 0
    sleep 0.2
  done
  "$HALCYRA_E2E_GRAB" "$@"
}

# screen_checksum WIDTH HEIGHT X Y: a checksum of that part of the root window; fails when
# the X server refused to read it.
screen_checksum() {
  local sum
  sum=$(screen_rgb "$@" | md5sum) || return 1
  echo "${sum%% *}"
}

# screen_differs WIDTH HEIGHT X Y BEFORE: whether that part of the root window no longer
# has the checksum BEFORE. A part the X server refused to read has not changed.
screen_differs() {
  local now
  now=$(screen_checksum "$1" "$2" "$3" "$4") || {
    seen="no picture: the X server refused to read that part"
    return 1
  }
  seen="that part as before (both screens: failure.png)"
  [ "$now" != "$5" ]
}

# wait_for_screen_change WIDTH HEIGHT X Y BEFORE: waits until that part of the root
# window no longer has the checksum BEFORE.
wait_for_screen_change() {
  until_true "a change of the screen at $1x$2+$3+$4" screen_differs "$@"
}

# wait_for_screen WIDTH HEIGHT X Y CHECKSUM WHAT: waits until that part of the root window
# has the checksum CHECKSUM again.
wait_for_screen() {
  until_true "$6" screen_is "$1" "$2" "$3" "$4" "$5"
}

# screen_is WIDTH HEIGHT X Y CHECKSUM: whether that part of the root window has the checksum.
screen_is() {
  [ "$(screen_checksum "$1" "$2" "$3" "$4")" = "$5" ]
}

# wait_for_still_screen [WIDTH HEIGHT X Y]: waits until that part of the root window (the
# output screen by default) shows the same picture twice in a row, and prints its checksum.
wait_for_still_screen() {
  local deadline=$((SECONDS + watchdog)) last now part=("${@:-${output[@]}}")
  last=$(screen_checksum "${part[@]}")
  while :; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the output screen did not settle within $watchdog s"
    sleep 0.3
    # A read the X server refused is no reading.
    now=$(screen_checksum "${part[@]}") || continue
    [ "$now" != "$last" ] || break
    last=$now
  done
  echo "$now"
}

# microseconds SECONDS: SECONDS (fractions allowed) in whole microseconds.
microseconds() {
  awk -v s="$1" 'BEGIN { printf "%d", s * 1000000 }'
}

# within SECONDS WHAT COMMAND...: waits until COMMAND succeeds, trying again at once; fails
# naming WHAT when no try that began within SECONDS (fractions allowed) succeeded, or when
# halcyra exits first. For the deadlines of answers: "the screen changes within 0.5 s".
within() {
  local seconds=$1 what=$2 limit start
  limit=$(microseconds "$seconds")
  start=${EPOCHREALTIME/./}
  shift 2
  seen=
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || fail "halcyra exited before $what"
    [ $((${EPOCHREALTIME/./} - start)) -le "$limit" ] || fail "$what: not within $seconds s${seen:+; last seen: $seen}"
  done
}

# keeps_changing WHAT SPAN LIMIT WIDTH HEIGHT X Y: for SPAN seconds that part of the root
# window keeps changing, each change within LIMIT seconds of the last (a movie playing, a
# read-out moving); fails naming WHAT at the first still stretch.
keeps_changing() {
  local what=$1 end before changes=0
  end=$((${EPOCHREALTIME/./} + $(microseconds "$2")))
  before=$(screen_checksum "$4" "$5" "$6" "$7") || fail "the X server refused to read $what"
  while [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
    within "$3" "$what changing (change $((changes + 1)))" screen_differs "$4" "$5" "$6" "$7" "$before"
    before=$(screen_checksum "$4" "$5" "$6" "$7") || fail "the X server refused to read $what"
    changes=$((changes + 1))
  done
}

# pixel X Y: the colour of one pixel of the root window, as "R G B" (0 to 255).
pixel() {
  screen_rgb 1 1 "$1" "$2" | od -An -tu1 | xargs
}

# is_colour "R G B" NAME: whether the colour is plainly NAME (red, green, blue, yellow, black): the
# warp filters and the encoder blur edges and shift shades a little.
is_colour() {
  local r g b
  read -r r g b <<<"$1"
  case $2 in
    red) [ "$r" -gt 160 ] && [ "$g" -lt 80 ] && [ "$b" -lt 80 ] ;;
    green) [ "$g" -gt 160 ] && [ "$r" -lt 80 ] && [ "$b" -lt 80 ] ;;
    blue) [ "$b" -gt 160 ] && [ "$r" -lt 80 ] && [ "$g" -lt 80 ] ;;
    yellow) [ "$r" -gt 160 ] && [ "$g" -gt 160 ] && [ "$b" -lt 80 ] ;;
    black) [ "$r" -lt 24 ] && [ "$g" -lt 24 ] && [ "$b" -lt 24 ] ;;
    *) return 2 ;;
  esac
}

# pixel_is X Y NAME: whether the pixel at (X, Y) of the root window is NAME.
pixel_is() {
  local now
  now=$(pixel "$1" "$2") || return 1
  seen="the colour $now"
  is_colour "$now" "$3"
}

# wait_for_colour X Y NAME: waits until the pixel at (X, Y) of the root window is NAME.
wait_for_colour() {
  until_true "the pixel at ($1,$2) turning $3" pixel_is "$@"
}

# grey_pixels WIDTH HEIGHT X Y: how many pixels of that part of the root window are a light,
# even grey (the caption's colour).
grey_pixels() {
  screen_rgb "$@" | od -An -v -tu1 -w3 |
    awk '$1 > 110 && $1 < 220 && ($1 - $2) ^ 2 < 100 && ($1 - $3) ^ 2 < 100 { n++ } END { print n + 0 }'
}

# wait_for_caption [WIDTH HEIGHT X Y]: waits until the output screen shows the caption, grey
# text across that part of the root window, by default the lower middle of the secondary
# screen.
wait_for_caption() {
  local part=("${@:-1600 200 1440 820}")
  # shellcheck disable=SC2068  # one number a word
  until_true "the caption on the output screen" caption_shows ${part[@]}
}

# caption_shows WIDTH HEIGHT X Y: whether that part of the root window shows grey text.
caption_shows() {
  local grey
  grey=$(grey_pixels "$@")
  seen="$grey grey pixels"
  [ "$grey" -gt 500 ]
}

# use_single_screen: starts an X server of the case's own with the primary monitor alone
# (stopped when the case ends) and points DISPLAY and XAUTHORITY at it.
use_single_screen() {
  : "${HALCYRA_DISPLAY_SCRIPT:?the X server script}"
  own_display=$work/display
  bash "$HALCYRA_DISPLAY_SCRIPT" start-single "$own_display" >"$work/display.out" 2>&1 ||
    fail "no X server with one screen: $(cat "$work/display.out")"
  set -a
  # shellcheck source=/dev/null
  . "$own_display/env"
  set +a
}

# use_own_audio_server: points JACK_DEFAULT_SERVER, for halcyra and the listener, at a JACK
# server of the case's own, which start_own_audio_server starts and kill_own_audio_server
# kills (it is stopped when the case ends), so that the shared one stays up.
use_own_audio_server() {
  : "${HALCYRA_AUDIO_SCRIPT:?the JACK server script}"
  own_audio=$work/audio
  export JACK_DEFAULT_SERVER=${JACK_DEFAULT_SERVER:-halcyra}-$case_name
}

start_own_audio_server() {
  bash "$HALCYRA_AUDIO_SCRIPT" start "$own_audio" "$JACK_DEFAULT_SERVER" >"$work/audio.out" 2>&1 ||
    fail "no JACK server of the case's own: $(cat "$work/audio.out")"
}

kill_own_audio_server() {
  kill -KILL "$(cat "$own_audio/jackd.pid")" || fail "no JACK server of the case's own to kill"
}

# press KEY...: presses and releases the keys (xdotool names) with the pointer over the
# control window, where keys go without a window manager.
press() {
  xdotool mousemove 640 400 key "$@" || fail "xdotool could not press $*"
}

# start_listener [SECONDS]: starts the audio listener in the background, listening for up to
# SECONDS (the watchdog by default); listener_pid is its process.
start_listener() {
  : "${HALCYRA_E2E_LISTEN:?the audio listener}"
  "$HALCYRA_E2E_LISTEN" "${1:-$watchdog}" >"$work/listener.out" 2>&1 &
  listener_pid=$!
}

# Waits for the listener's verdict: sound reached halcyra's audio output.
expect_sound() {
  wait "$listener_pid" || fail "no sound from halcyra's audio output: $(cat "$work/listener.out")"
}

# Points of the output screen with the demo rig of good_parameters: the middle of the lit
# dome area, where the middle of the movie lands, and a corner the mirror never sends light.
dome_x=$((1280 + 960)) dome_y=300
dark_x=$((1280 + 20)) dark_y=20
# The output screen, and the middle of its lit dome area (WIDTH HEIGHT X Y).
output=(1920 1080 1280 0)
dome=(200 200 $((dome_x - 100)) $((dome_y - 100)))
# A band across the output screen through the dome's middle: a warp step moves the lit
# area's edges there, and it reads far faster than the whole screen.
band=(1920 60 1280 $((dome_y - 30)))

# Processes of halcyra's session (it started one with setsid), halcyra itself included.
session_processes() {
  ps -e -o pid=,sid= | awk -v sid="$1" '$2 == sid { print $1 }'
}

# terminate_program SECONDS: sends halcyra SIGTERM and checks that it ends within SECONDS
# with status 0.
terminate_program() {
  local deadline=$((SECONDS + $1)) status=0
  kill -0 "$pid" 2>/dev/null || fail "halcyra was no longer running when it was to be stopped"
  kill -TERM "$pid"
  while kill -0 "$pid" 2>/dev/null; do
    # A zombie has ended; only wait can reap it.
    [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ] || break
    [ "$SECONDS" -lt "$deadline" ] || fail "halcyra did not end within $1 s of SIGTERM"
    sleep 0.1
  done
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "halcyra exited with status $status after SIGTERM"
}

# check_orderly_stop: halcyra, ended, stopped its composition in order (not cut short by the
# stop's grace), and each line expected once was logged once.
check_orderly_stop() {
  grep -qF "The composition has stopped." "$log" || fail "halcyra ended without stopping its composition"
  ! grep -qF "ending without an orderly stop." "$log" || fail "halcyra's stop was cut short, not orderly"
  local text
  for text in "${logged_once[@]}"; do
    check_logged_once "$text"
  done
  logged_once=()
}

# stop_program [SECONDS]: stops halcyra with SIGTERM and checks that it ends cleanly: within
# SECONDS (the watchdog by default), with status 0, after an orderly stop of its composition,
# with no sanitizer report and nothing of its session left running.
stop_program() {
  local sid=$pid left
  terminate_program "${1:-$watchdog}"
  check_orderly_stop
  if grep -qE 'ERROR: (Address|Thread|Leak)Sanitizer|runtime error:' "$log"; then
    fail "a sanitizer reported a fault"
  fi
  left=$(session_processes "$sid")
  if [ -n "$left" ]; then
    # shellcheck disable=SC2086  # one pid a word
    kill -KILL $left 2>/dev/null || true
    fail "processes of halcyra's session still ran after it: ${left//$'\n'/ }"
  fi
}

# expect_logged_once TEXT: halcyra's log holds TEXT on exactly one line (waited for); checked
# again once the program has ended, as a second line may come later.
logged_once=()
expect_logged_once() {
  wait_for_log "$1"
  logged_once+=("$1")
  check_logged_once "$1"
}

# check_logged_once TEXT: halcyra's log holds TEXT on exactly one line.
check_logged_once() {
  local count
  count=$(grep -cF -- "$1" "$log")
  [ "$count" -eq 1 ] || fail "\"$1\" was logged $count times, not once"
}

# bad_parameters TEXT EXPECTED...: with parameters.data holding TEXT, halcyra starts, logs
# each EXPECTED line once, and stops cleanly.
bad_parameters() {
  local expected
  write_parameters "$1"
  shift
  start_program
  wait_until_started
  for expected in "$@"; do
    expect_logged_once "$expected"
  done
  stop_program
}

# play_dragged_movie: with the program started and no movie in its list, Play and then a red
# movie from elsewhere dragged onto the control window: the red movie plays.
play_dragged_movie() {
  : "${HALCYRA_E2E_DRAG:?the drag source}"
  make_movie "$work/elsewhere/dragged.mp4" 20 red
  wait_for_window 1920 1080 1280 0 >/dev/null
  until_true "the control window" find_control_window
  press p
  # The control window takes drags once it has drawn itself.
  until_true "the control window taking the drag" "$HALCYRA_E2E_DRAG" 640 400 "$work/elsewhere/dragged.mp4"
  wait_for_colour $dome_x $dome_y red
}

# start_showing [PARAMETERS]: with parameters.data holding PARAMETERS (the demo rig by
# default), starts the program and waits until it runs and its output window covers the
# secondary screen.
start_showing() {
  write_parameters "${1:-$good_parameters}"
  start_program
  wait_until_started
  wait_for_window 1920 1080 1280 0 >/dev/null
}

# play_red_movie: with a red a.mp4 added to the folder and the demo rig, starts the program
# and presses Play: the red movie reaches the dome.
play_red_movie() {
  make_movie "$work/fisheyemovies/a.mp4" 20 red
  start_showing
  press p
  wait_for_colour $dome_x $dome_y red
}

# feed_slowly FIFO FILE BYTES NOTE: makes the named pipe FIFO and writes FILE into it in the
# background at BYTES a second, from its start again each time a reader opens it, as a slow
# source does; each opening adds a line to the file NOTE.
feed_slowly() {
  mkdir -p "$(dirname "$1")"
  mkfifo "$1"
  python3 "$e2e_dir/halcyra_feed_slowly.py" "$1" "$2" "$3" "$4" &
  background+=($!)
}

# play_moving_movie: with a moving test card a.mp4 added to the folder and the demo rig,
# starts the program, finds the control window and presses Play: the movie moves on the dome.
play_moving_movie() {
  make_movie "$work/fisheyemovies/a.mp4" 120
  play_first_movie_moving
}

# play_first_movie_moving: with the demo rig, starts the program, finds the control window and
# presses Play: the folder's first movie, a moving one, moves on the dome.
play_first_movie_moving() {
  local before
  start_showing
  until_true "the control window" find_control_window
  until_true "the control window drawn" control_window_drawn
  before=$(screen_checksum "${dome[@]}")
  press p
  wait_for_screen_change "${dome[@]}" "$before"
  keeps_changing "the playing movie on the output" 1 2 "${dome[@]}"
}

# run_start_stop: the program starts in the prepared folder and stops cleanly.
run_start_stop() {
  start_program
  wait_until_started
  stop_program
}

# top_level WINDOW: the child of the root window that holds WINDOW (the frame a window
# manager put round it, or WINDOW itself), as xwininfo writes ids.
top_level() {
  local window root parent
  window=$(printf '0x%x' "$1")
  root=$(xwininfo -root | awk '/Window id:/ { print $4; exit }')
  while parent=$(xwininfo -tree -id "$window" 2>/dev/null | awk '/Parent window id:/ { print $4; exit }') &&
    [ -n "$parent" ] && [ "$parent" != "$root" ]; do
    window=$parent
  done
  echo "$window"
}

# stands_above UPPER LOWER: whether window UPPER stands above window LOWER in the X server's
# stacking order, each taken with its window manager's frame. (`xwininfo -children` lists a
# window's children topmost first.)
stands_above() {
  local upper lower
  upper=$(top_level "$1") lower=$(top_level "$2")
  seen="the root window's children, topmost first: $(xwininfo -root -children | awk '/^ +0x/ { printf "%s ", $1 }')"
  xwininfo -root -children | awk -v upper="$upper" -v lower="$lower" '
    $1 == upper && !below { above = 1 }
    $1 == lower { below = 1 }
    END { exit !(above && below) }'
}

# panel_on_secondary: prints the id of the panel's mapped window on the secondary screen.
panel_on_secondary() {
  local window x y width height
  for window in $(xdotool search --onlyvisible --class tint2 2>/dev/null); do
    read -r x y width height < <(window_geometry "$window") || continue
    if [ "$x" -ge 1280 ]; then
      echo "$window"
      return 0
    fi
  done
  seen="no mapped tint2 window at x 1280 or beyond"
  return 1
}

# control_within_work_area: whether the control window stands at x 200 and, with its window
# manager's frame, within the primary screen's part of the work area (the first desktop's
# rectangle of _NET_WORKAREA).
control_within_work_area() {
  local left right top bottom work_x work_y work_width work_height
  find_control_window || return 1
  read -r left right top bottom < <(xprop -id "$control_window" _NET_FRAME_EXTENTS | tr -d ',' | awk -F= '{ print $2 }')
  read -r work_x work_y work_width work_height < <(xprop -root _NET_WORKAREA | tr -d ',' | awk -F= '{ print $2 }' | cut -d' ' -f2-5)
  if [ -z "$bottom" ] || [ -z "$work_height" ]; then
    seen="no frame extents or work area"
    return 1
  fi
  local frame_x=$((win_x - left)) frame_y=$((win_y - top))
  local frame_right=$((win_x + win_width + right)) frame_bottom=$((win_y + win_height + bottom))
  seen="the control window at ($win_x,$win_y), its frame from ($frame_x,$frame_y) to ($frame_right,$frame_bottom); the work area ${work_width}x$work_height+$work_x+$work_y"
  [ "$win_x" -eq 200 ] && [ "$frame_x" -ge "$work_x" ] && [ "$frame_y" -ge "$work_y" ] &&
    [ "$frame_right" -le $((work_x + work_width < 1280 ? work_x + work_width : 1280)) ] &&
    [ "$frame_bottom" -le $((work_y + work_height < 800 ? work_y + work_height : 800)) ]
}

# no_window_at WIDTH HEIGHT X Y: whether halcyra has no mapped window of that size at that place.
no_window_at() {
  ! window_at "$@" >/dev/null
}

# skip WHY: ends the case as skipped (CTest's SKIP_RETURN_CODE).
skip() {
  echo "skipped ($case_name): $*"
  exit 77
}

# use_share [MOUNTPOINT]: mounts the folder share-source of the working folder through the
# stalling file system at MOUNTPOINT ($work/share by default), its rules in $work/share-rules
# (share_rules), each stat, open and read noted in the file share_log when the case sets it;
# skips the case where this machine can't mount it.
share_rules=$work/share-rules
share_log=
use_share() {
  mkdir -p "$work/share-source"
  # shellcheck disable=SC2154  # set by mount_share
  mount_share "$work/share-source" "$share_rules" "${1:-$work/share}" 120 "$share_log" || skip "$share_problem"
}

# control_window_shown: whether the control window is mapped and shows its title and buttons.
control_window_shown() {
  find_control_window && control_window_drawn
}

# stop_while_stalled [SECONDS]: SIGTERM while a share stalls ends halcyra within SECONDS (2 by
# default), in order, with status 0 and its windows gone. The share keeps stalling until
# halcyra has ended (or the time has passed), so that nothing it waits for answers meanwhile;
# then it is unmounted, as a thread still stuck in it would keep the process from being reaped.
stop_while_stalled() {
  local limit=${1:-2} start=${EPOCHREALTIME/./} status=0 late='' windows
  kill -0 "$pid" 2>/dev/null || fail "halcyra was no longer running when it was to be stopped"
  kill -TERM "$pid"
  while kill -0 "$pid" 2>/dev/null && [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
    if [ $((${EPOCHREALTIME/./} - start)) -gt $((limit * 1000000)) ]; then
      late=1
      break
    fi
    sleep 0.1
  done
  windows=$(program_windows)
  unmount_shares
  if [ -n "$late" ]; then
    # How it ends once the share is gone, for the failure's message.
    while kill -0 "$pid" 2>/dev/null && [ $((${EPOCHREALTIME/./} - start)) -lt $((watchdog * 1000000)) ]; do
      sleep 0.1
    done
    local how="it was still running $watchdog s after"
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || status=$?
      pid=
      how="it ended $(((${EPOCHREALTIME/./} - start) / 100000)) tenths of a second after, once the share was gone, with status $status"
      ! grep -qF "ending without an orderly stop." "$log" || how+=", its stop cut short"
    fi
    fail "halcyra did not end within $limit s of SIGTERM while the share stalled: $how"
  fi
  [ -z "$windows" ] || fail "halcyra's windows were still mapped when it had ended: $windows"
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "halcyra exited with status $status after SIGTERM"
  check_orderly_stop
}

# control_window_part WIDTH HEIGHT X Y: the part of an 800-wide control window (found; as
# the control window's own cases give its parts) as that part of the root window.
control_window_part() {
  echo "$(($1 * win_width / 800)) $(($2 * win_width / 800)) $((win_x + $3 * win_width / 800))" \
    "$((win_y + $4 * win_width / 800))"
}

# wait_for_frozen WHAT WIDTH HEIGHT X Y: waits until that part of the root window has shown
# one picture for a whole second (a movie whose pictures stopped coming, not a slow redraw);
# prints its checksum.
wait_for_frozen() {
  local what=$1 deadline=$((SECONDS + watchdog)) last now since
  shift
  last=$(screen_checksum "$@") || last=
  since=${EPOCHREALTIME/./}
  while [ $((${EPOCHREALTIME/./} - since)) -lt 1000000 ]; do
    kill -0 "$pid" 2>/dev/null || fail "halcyra exited before $what"
    [ "$SECONDS" -lt "$deadline" ] || fail "$what: not within $watchdog s"
    sleep 0.2
    now=$(screen_checksum "$@") || continue
    [ "$now" = "$last" ] || last=$now since=${EPOCHREALTIME/./}
  done
  echo "$since" >"$work/frozen-since"
  echo "$last"
}

# output_answers_warp_key: on the still output picture, x changes it and Shift+x brings it
# back, each within 3 s.
output_answers_warp_key() {
  local still
  still=$(wait_for_still_screen "${band[@]}")
  press x
  within 3 "the output answering x" screen_differs "${band[@]}" "$still"
  press shift+x
  within 3 "the output answering Shift+x" screen_is "${band[@]}" "$still"
}

# control_window_redraws: the control window (found) shows the pointer moved onto its Play
# button, and shows it gone once the pointer is back where the keys are pressed, each within
# 3 s.
control_window_redraws() {
  local button before
  read -ra button < <(control_window_part 20 10 230 125)
  xdotool mousemove 640 400 || fail "xdotool could not move the pointer"
  before=$(wait_for_still_screen "${button[@]}")
  xdotool mousemove $((button[2] + button[0] / 2)) $((button[3] + button[1] / 2)) ||
    fail "xdotool could not move the pointer"
  within 3 "the control window showing the pointer over Play" screen_differs "${button[@]}" "$before"
  xdotool mousemove 640 400 || fail "xdotool could not move the pointer"
  within 3 "the control window showing the pointer off Play" screen_is "${button[@]}" "$before"
}

# both_windows_draw: the output answers a warp key and the control window redraws.
both_windows_draw() {
  output_answers_warp_key
  control_window_redraws
}

# scrub_click: a click on the middle of the control window's scrub track (found), shown as
# the control shows it: the pointer over it, then the press.
scrub_click() {
  local track before
  read -ra track < <(control_window_part 20 20 390 320)
  before=$(screen_checksum "${track[@]}")
  xdotool mousemove $((track[2] + track[0] / 2)) $((track[3] + track[1] / 2)) ||
    fail "xdotool could not move the pointer"
  within 3 "the scrub track showing the pointer over it" screen_differs "${track[@]}" "$before"
  before=$(screen_checksum "${track[@]}")
  xdotool mousedown 1 || fail "xdotool could not press the button"
  within 3 "the scrub track showing the press" screen_differs "${track[@]}" "$before"
  xdotool mouseup 1 || fail "xdotool could not release the button"
}

# seconds_left SINCE SECONDS: how many of SECONDS (fractions allowed) are left after the time
# SINCE (microseconds, as ${EPOCHREALTIME/./}); 0 when none.
seconds_left() {
  awk -v since="$1" -v span="$2" -v now="${EPOCHREALTIME/./}" \
    'BEGIN { left = span - (now - since) / 1000000; printf "%.3f", (left > 0 ? left : 0) }'
}

# play_until_share_dies HOW: a moving grey movie on a share (a-share.mp4, a link into it, first
# in the list; noisy, over 100 kB/s, so that reading ahead runs dry within seconds) plays, a
# red movie of the folder's own after it (b.mp4); then the share dies: HOW is "reads" (its
# reads hang, those under way included) or "all" (every operation hangs); dead_movie is the
# movie as the list names it.
play_until_share_dies() {
  make_movie "$work/share-source/a.mp4" 60 "testsrc2=size=128x128:rate=30:duration=60,noise=alls=20:allf=t,hue=s=0"
  make_movie "$work/fisheyemovies/b.mp4" 20 red
  use_share
  dead_movie=$work/fisheyemovies/a-share.mp4
  ln -s "$work/share/a.mp4" "$dead_movie"
  play_first_movie_moving
  set_rules "$share_rules" "dead $1"
}

# keep_recording: the recording in the temporary folder kept under a second name while it
# records ($TMPDIR/kept/, on its file system): the file as the recorder finishes it, whatever
# the save then does with its first name.
keep_recording() {
  mkdir -p "$TMPDIR/kept"
  ln "$(compgen -G "$TMPDIR/*.mov")" "$TMPDIR/kept/recording.mov" || fail "could not keep the recording"
}

# check_whole SAVED: the saved movie is the whole recording that keep_recording kept: its size
# and its duration are the recording's.
check_whole() {
  local kept=$TMPDIR/kept/recording.mov duration
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$kept")
  [[ $duration =~ ^[0-9] ]] || fail "the recording does not play: $kept"
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$kept")" ] ||
    fail "not whole: $1 has $(stat -c %s "$1") bytes, the recording $(stat -c %s "$kept")"
  [ "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")" = "$duration" ] ||
    fail "not whole: $1 does not last the recording's $duration s"
}

# play_red_recordable: a red movie playing, with the temporary folder (where recordings are
# made) $work/tmp.
play_red_recordable() {
  export TMPDIR=$work/tmp
  mkdir -p "$TMPDIR"
  make_movie "$work/fisheyemovies/a.mp4" 20 red
  start_showing
  until_true "the control window" find_control_window
  press p
  wait_for_colour $dome_x $dome_y red
}

## A movie on a slow share: a share that gives all its reads together 50 kB/s, its log noting
## each open and read (share_log), and a movie there that needs far more bytes a second.

# use_slow_share [MOUNTPOINT]: the share (use_share) at 50 kB/s, its log in $work/share.log, with
# the slow movie, blue noise, at its /b.mp4.
use_slow_share() {
  make_movie "$work/share-source/b.mp4" 10 "color=blue:size=256x256:rate=30:duration=10,noise=alls=12:allf=t"
  share_log=$work/share.log
  use_share "$@"
  set_rules "$share_rules" "pace 50000"
}

# next_log_line: the number of the line halcyra's log writes next.
next_log_line() {
  echo $(($(wc -l <"$log") + 1))
}

# The choices of the slow movie, each as the list names it and the log's next line when it was
# made, in the order they were made (slow_movie_chosen).
slow_choices=()
slow_choice_lines=()

# slow_movie_chosen NAME KEY...: presses the KEYs, the first of which chooses the slow movie,
# named NAME in the list (a path), and notes the choice for check_slow_choices; sets chosen_at,
# the time of the first key (taken before it: the player may answer before xdotool returns).
slow_movie_chosen() {
  slow_choices+=("$1")
  slow_choice_lines+=("$(next_log_line)")
  shift
  chosen_at=$EPOCHREALTIME
  press "$1"
  [ $# -lt 2 ] || press "${@:2}"
}

# choose_slow_movie NAME KEY...: slow_movie_chosen, then waits until its blue picture shows.
choose_slow_movie() {
  slow_movie_chosen "$@"
  wait_for_colour $dome_x $dome_y blue
}

# lines_naming NAME FROM TO: halcyra's log lines FROM to TO that tell the operator about the
# movie NAME (as the list names it): "The movie 'NAME' ..." and those that give its URL.
lines_naming() {
  sed -n "$2,$3p" "$log" | grep -F -e "The movie '$1'" -e "movie file://$1" || true
}

# check_slow_choices [LAST_LINE]: for each choice of the slow movie, up to the next choice by the
# same name (or halcyra's log line LAST_LINE, its end by default), one line at most names it,
# and none says that it stopped answering or calls it broken: its share delivers, slowly.
check_slow_choices() {
  local i j until named last=${1:-$(wc -l <"$log")}
  for i in "${!slow_choices[@]}"; do
    until=$last
    for ((j = i + 1; j < ${#slow_choices[@]}; ++j)); do
      if [ "${slow_choices[j]}" = "${slow_choices[i]}" ]; then
        until=$((slow_choice_lines[j] - 1))
        break
      fi
    done
    named=$(lines_naming "${slow_choices[i]}" "${slow_choice_lines[i]}" "$until")
    ! grep -qE "stopped answering|was given up|is damaged|Couldn't open" <<<"$named" ||
      fail "choice $((i + 1)) of ${slow_choices[i]}: a line called it broken while its share delivered: $named"
    [ "$(grep -c . <<<"$named")" -le 1 ] ||
      fail "choice $((i + 1)) of ${slow_choices[i]}: more than one line named it: ${named//$'\n'/ | }"
  done
}

# leave_slow_movie KEY COLOUR: KEY leaves the slow movie for a movie shown in COLOUR, which is
# waited for. Sets left_key, the time of the key, left_seen, when the colour showed (the player
# had taken the leave by then), and left_line, halcyra's log's next line at the key.
leave_slow_movie() {
  left_line=$(next_log_line)
  left_key=$EPOCHREALTIME
  press "$1"
  wait_for_colour $dome_x $dome_y "$2"
  left_seen=$EPOCHREALTIME
}

# pass_over_slow_movie NAME KEY SECONDS COLOUR: KEY chooses the slow movie (named NAME in the
# list), and KEY again leaves it SECONDS later for a movie shown in COLOUR (leave_slow_movie).
# The operator's pace counts from the first KEY once the movie's opening has opened its file on
# the share: on a busy machine that can come later than the pace; with held_stat set, the
# share holds its stat until the leave, and the pace counts from the key.
pass_over_slow_movie() {
  slow_movie_chosen "$1" "$2"
  # shellcheck disable=SC2016  # awk's fields
  [ -n "${held_stat:-}" ] ||
    within 10 "the passed-over movie opened on the share" \
      awk -v since="$chosen_at" '$1 == "open" && $2 == "/b.mp4" && $NF > since + 0 { found = 1 } END { exit !found }' "$share_log"
  sleep "$(seconds_left "${chosen_at/./}" "$3")"
  leave_slow_movie "$2" "$4"
}

# check_nothing_asked_after_leave [UNTIL [UNTIL_LINE]]: the slow movie left (leave_slow_movie)
# asked its share nothing after the leave up to the time UNTIL (the log's end by default): no
# open, and no read but those under way at the leave, which may finish; and from the leave to
# halcyra's log line UNTIL_LINE (its end by default) no decoder line came, as the bytes of a
# read the leave cut short give (FFmpeg's complaints about cut-off data, a movie called
# damaged).
check_nothing_asked_after_leave() {
  local asked decoded
  asked=$(share_asked "$share_log" /b.mp4 "$left_seen" "${1:-}" |
          awk -v key="$left_key" '{ printf "\"%s\" %.2f s after the leave key; ", $0, $NF - key }')
  [ -z "$asked" ] || fail "the movie left asked its share more: ${asked:0:600}"
  decoded=$(sed -n "$left_line,${2:-\$}p" "$log" |
            grep -E -e 'KyrFFmpeg_log: (\[[^]]*\] )?(Error|Warning): ' \
                    -e 'Packet corrupt|Invalid NAL unit size|missing picture in access unit|is damaged' || true)
  [ -z "$decoded" ] || fail "a decoder line came after the leave: ${decoded:0:600}"
}

# leave_slow_movie_settled KEY COLOUR: leave_slow_movie, then waits until the reads of the
# slow movie under way at the leave have answered (leave_settled): a slow choice that follows
# has the share to itself, as the operator's first choice has.
leave_slow_movie_settled() {
  leave_slow_movie "$@"
  until_true "the reads under way at the leave answered" leave_settled
}

# leave_settled: check_nothing_asked_after_leave, and whether the reads of the slow movie under
# way at the leave have answered, the last of them at least a second ago.
leave_settled() {
  check_nothing_asked_after_leave
  local under_way
  under_way=$(share_reads_under_way "$share_log" /b.mp4 "$left_seen")
  seen="$under_way reads under way at the leave still unanswered"
  [ "$under_way" -eq 0 ] &&
    awk -v now="$EPOCHREALTIME" '$2 == "/b.mp4" && $NF > last { last = $NF } END { exit !(now - last >= 1) }' "$share_log"
}

## The cases.

case $case_name in
  start_stop_with_movies)
    make_movie "$work/fisheyemovies/a.mp4"
    make_movie "$work/fisheyemovies/sub/b.mov" 1 red
    write_parameters "$good_parameters"
    run_start_stop
    ;;
  start_stop_without_movie_folder)
    # The missing folder is named once; the player stays usable: a movie dragged in plays.
    write_parameters "$good_parameters"
    start_program
    wait_until_started
    expect_logged_once "Error: Couldn't list files in '$work/fisheyemovies' because it doesn't exist."
    play_dragged_movie
    stop_program
    ;;
  start_stop_with_empty_movie_folder)
    mkdir -p "$work/fisheyemovies"
    write_parameters "$good_parameters"
    start_program
    wait_until_started
    play_dragged_movie
    stop_program
    ;;
  start_stop_with_corrupt_movie)
    # The corrupt movie comes first: it is named once, and the next one still plays.
    make_corrupt_movie "$work/fisheyemovies/broken.mp4"
    make_movie "$work/fisheyemovies/good.mp4" 20 red
    start_showing
    expect_logged_once "Error: Couldn't open the movie file://$work/fisheyemovies/broken.mp4"
    press p
    press Right
    wait_for_colour $dome_x $dome_y red
    stop_program
    ;;
  start_stop_while_a_movie_blocks)
    # The only movie is a named pipe that nothing writes: SIGTERM right after the start still
    # ends halcyra in order, with status 0. The stop waits for the windows' start-up work,
    # which on a busy machine takes about 2 s whatever the movie, so the bound here is the
    # 5 s after which a stop used to be cut short; the 2 s bound of a running player is
    # pipe_sorted_first_costs_only_itself's.
    mkdir -p "$work/fisheyemovies"
    mkfifo "$work/fisheyemovies/a.mp4"
    write_parameters "$good_parameters"
    start_program
    wait_until_started
    stop_program 5
    ;;
  pipe_sorted_first_costs_only_itself)
    # A named pipe that nothing writes, sorted first: it is given up at once, with one line,
    # and costs nothing else: both windows draw, Right then Play plays the next movie, and
    # SIGTERM ends halcyra in order within 2 s.
    mkdir -p "$work/fisheyemovies"
    mkfifo "$work/fisheyemovies/a.mp4"
    make_movie "$work/fisheyemovies/b.mp4" 20 red
    start_showing
    until_true "the control window" find_control_window
    until_true "the control window drawn" control_window_drawn
    wait_for_caption
    expect_logged_once "The movie '$work/fisheyemovies/a.mp4' was given up: it is not a regular file (a named pipe)."
    press Right
    press p
    wait_for_colour $dome_x $dome_y red
    stop_program 2
    ;;
  pipe_dropped_costs_only_itself)
    # A named pipe dropped on the control window while a movie plays: it is refused with one
    # line, and the output and the control window's read-outs keep moving meanwhile.
    play_moving_movie
    mkdir -p "$work/elsewhere"
    mkfifo "$work/elsewhere/pipe.mp4"
    : "${HALCYRA_E2E_DRAG:?the drag source}"
    # Whether the window answers the drop is no matter here; the drag ends with the case.
    "$HALCYRA_E2E_DRAG" 640 400 "$work/elsewhere/pipe.mp4" >"$work/drag.out" 2>&1 &
    background+=($!)
    # Each change within 2 s: a frozen picture never changes, and a busy machine's readings of
    # the screen may take most of a second.
    keeps_changing "the output after the drop" 3 2 "${dome[@]}"
    keeps_changing "the control window after the drop" 3 2 "${control_part[@]}"
    expect_logged_once "The dropped file '$work/elsewhere/pipe.mp4' was refused: it is not a regular file (a named pipe)."
    keeps_changing "the output after the refusal" 2 2 "${dome[@]}"
    stop_program
    ;;
  slow_pipe_chosen_with_right)
    # A moving movie plays; Right chooses a named pipe fed slowly with a real movie: it is
    # given up, never opened, with one line naming it; the controls answer within 0.5 s
    # throughout: Right shows in the control window, and for longer than the 5 s a file is
    # given to answer the warp keys step the last picture, which stays; Left plays the
    # moving movie again.
    make_movie "$work/blue.mp4" 20 blue
    feed_slowly "$work/fisheyemovies/b.mp4" "$work/blue.mp4" 16384 "$work/pipe-opened"
    play_moving_movie
    before=$(screen_checksum "${name_part[@]}")
    press Right
    within 0.5 "the control window showing Right's choice" screen_differs "${name_part[@]}" "$before"
    still=$(wait_for_still_screen "${band[@]}")
    end=$((${EPOCHREALTIME/./} + 6000000))
    while [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
      press x
      within 0.5 "the output answering x" screen_differs "${band[@]}" "$still"
      press shift+x
      within 0.5 "the output answering Shift+x" screen_is "${band[@]}" "$still"
    done
    expect_logged_once "The movie '$work/fisheyemovies/b.mp4' was given up: it is not a regular file (a named pipe)."
    [ ! -s "$work/pipe-opened" ] || fail "the pipe was opened $(wc -l <"$work/pipe-opened") times"
    before=$(screen_checksum "${name_part[@]}")
    press Left
    within 0.5 "the control window showing Left's choice" screen_differs "${name_part[@]}" "$before"
    wait_for_screen_change "${band[@]}" "$still"
    keeps_changing "the first movie playing again" 2 2 "${dome[@]}"
    stop_program
    ;;
  start_stop_without_parameters)
    make_movie "$work/fisheyemovies/a.mp4" 1
    run_start_stop
    ;;
  start_stop_with_bad_parameters)
    # One folder, one run per bad file: each says what is wrong once and stops cleanly.
    make_movie "$work/fisheyemovies/a.mp4" 1
    bad_parameters 'not numbers at all\n' \
      'item 1 (projector x position), "not", is not a number; it reads as 0.' \
      'item 4 (projector x direction), "all", is not a number; it reads as 0.' \
      'holds 4 of the 15 numbers: item 5 (vertical lens shift) and those after it take the last one, "all".'
    bad_parameters 'nan nan nan nan nan nan nan nan nan nan nan nan nan nan nan\n' \
      'item 1 (projector x position), "nan", is not a number; it reads as 0.' \
      'item 15 (yz cutting plane), "nan", is not a number; it reads as 0.'
    bad_parameters '0.8 -0.2 0\n' \
      'holds 3 of the 15 numbers: item 4 (projector x direction) and those after it take the last one, "0".'
    bad_parameters '' 'parameters.data gave no numbers'
    bad_parameters '\xff\xfe\x00 1 2' 'parameters.data gave no numbers'
    bad_parameters '0.8 -0.2 0 1 0 2.2 2.5 0 0 1 2.2 -0.3 0.3 -10 10 99\n' 'parameters.data holds 16 items'
    # Numbers beyond their handler's range are kept at its bound, each named once.
    bad_parameters '0.8 -0.2 0 1 0 -3 1e308 0 0 1 2.2 -0.3 0.3 -10 10\n' \
      'item 6 (projector throw), -3, is outside 0.5 to 5; the projector throw is kept at 0.5.' \
      'item 7 (dome radius), 1e+308, is outside 1 to 20; the dome radius is kept at 20.'
    # A file far larger than fifteen numbers need is read only as far as 64 KiB.
    bad_parameters "0.8 -0.2 0 1 0 2.2 2.5 0 0 1 2.2 -0.3 0.3 -10 10 $(yes 1.5 | head -n 25000 | tr '\n' ' ')" \
      'parameters.data is larger than 64 KiB: only its first 64 KiB are read, the rest is ignored.'
    ;;
  drag_joins_play_list)
    movie_opened="setURL: codec="
    # A red movie in the folder, a blue one dragged in from elsewhere: the play list becomes
    # both; the counter still at 0 picks the folder's movie again, one step on the dragged
    # one, which plays.
    make_movie "$work/elsewhere/dragged.mp4" 20 blue
    play_red_movie
    : "${HALCYRA_E2E_DRAG:?the drag source}"
    # The drag makes the selection again, which opens the chosen movie anew: the step waits
    # for that, so that it counts in the longer list.
    opened=$(grep -cF "$movie_opened" "$log")
    "$HALCYRA_E2E_DRAG" 640 400 "$work/elsewhere/dragged.mp4" || fail "the control window did not take the drag"
    wait_for_log_lines "$movie_opened" $((opened + 1))
    wait_for_colour $dome_x $dome_y red
    press Right
    wait_for_colour $dome_x $dome_y blue
    stop_program
    ;;
  drag_without_drop_changes_nothing)
    # A blue movie dragged over the control window and away again, no drop: the play list
    # still holds the folder's red and green movies alone, so Left from the first goes round
    # to the green one, not to the blue.
    make_movie "$work/fisheyemovies/b.mp4" 20 lime
    make_movie "$work/elsewhere/dragged.mp4" 20 blue
    play_red_movie
    : "${HALCYRA_E2E_DRAG:?the drag source}"
    until_true "the control window taking the drag" "$HALCYRA_E2E_DRAG" --leave 640 400 "$work/elsewhere/dragged.mp4"
    press Left
    wait_for_colour $dome_x $dome_y green
    stop_program
    ;;
  drop_refuses_a_text_file)
    # A text file and a blue movie dropped together: the text file is refused with one log
    # line, the movie joins the play list after the folder's red one: Right plays it, and
    # Right again the red one.
    make_movie "$work/elsewhere/dragged.mp4" 20 blue
    echo "Not a movie." >"$work/elsewhere/notes.txt"
    play_red_movie
    : "${HALCYRA_E2E_DRAG:?the drag source}"
    "$HALCYRA_E2E_DRAG" 640 400 "$work/elsewhere/notes.txt" "$work/elsewhere/dragged.mp4" ||
      fail "the control window did not take the drop"
    expect_logged_once "The dropped file '$work/elsewhere/notes.txt' was refused"
    press Right
    wait_for_colour $dome_x $dome_y blue
    press Right
    wait_for_colour $dome_x $dome_y red
    stop_program
    ;;
  parameters_one_per_line)
    # Fifteen numbers one per line read like the same numbers on one line: the demo rig's
    # picture, and nothing logged about the file.
    make_movie "$work/fisheyemovies/a.mp4" 20 red
    start_showing "${good_parameters// /\\n}"
    press p
    wait_for_colour $dome_x $dome_y red
    is_colour "$(pixel $dark_x $dark_y)" black || fail "light where the mirror sends none: $(pixel $dark_x $dark_y)"
    ! grep -F "parameters.data" "$log" || fail "a good parameters file was reported"
    stop_program
    ;;
  parameters_with_byte_order_mark)
    # A byte-order mark before the numbers, as some editors write it, is no part of the first
    # number: the demo rig's picture, and nothing logged about the file.
    make_movie "$work/fisheyemovies/a.mp4" 20 red
    start_showing "\xef\xbb\xbf$good_parameters"
    press p
    wait_for_colour $dome_x $dome_y red
    ! grep -F "parameters.data" "$log" || fail "a good parameters file with a byte-order mark was reported"
    stop_program
    ;;
  play_shows_warped_movie)
    # At start nothing plays: the caption is over a black picture. P plays: the red movie
    # reaches the lit part of the dome, the rest stays black, the caption stays, sound flows.
    make_movie "$work/fisheyemovies/a.mp4" 20 red
    start_showing
    wait_for_caption
    is_colour "$(pixel $dome_x $dome_y)" black || fail "something plays before Play: $(pixel $dome_x $dome_y)"
    start_listener
    press p
    wait_for_colour $dome_x $dome_y red
    is_colour "$(pixel $dark_x $dark_y)" black || fail "light where the mirror sends none: $(pixel $dark_x $dark_y)"
    [ "$(grey_pixels 1600 200 1440 820)" -gt 500 ] || fail "the caption went when the movie played"
    expect_sound
    stop_program
    ;;
  recording_ended_by_stop)
    # A recording that Ctrl-Alt-E did not stop ends with the program: SIGTERM finishes it
    # and moves it out of the temporary folder into the working folder, named as without a
    # dialog, and one log line names it there.
    play_red_recordable
    press ctrl+alt+e
    until_true "a recording in the temporary folder" compgen -G "$TMPDIR/*.mov"
    keep_recording
    stop_program
    ! compgen -G "$TMPDIR/*.mov" >/dev/null || fail "the recording was left in the temporary folder"
    saved=("$work"/Halcyra\ *.mov)
    [ -f "${saved[0]}" ] && [ "${#saved[@]}" -eq 1 ] || fail "no one recording in the working folder: ${saved[*]}"
    check_logged_once "${saved[0]}"
    check_whole "${saved[0]}"
    ;;
  save_to_dead_share)
    # The save dialog (a stand-in) answers a folder on a share that then dies: the save's copy
    # never returns. SIGTERM still ends halcyra in order, its windows gone, within the save's
    # 5 s and the stop's grace, and one line says where the movie stays: where it was recorded.
    use_share
    mkdir -p "$work/bin"
    printf '#!/bin/sh\n: > "%s"\necho "%s"\n' "$work/bin/asked" "$work/share/saved.mov" >"$work/bin/zenity"
    chmod +x "$work/bin/zenity"
    export PATH=$work/bin:$PATH
    play_red_recordable
    press ctrl+alt+e
    until_true "a recording in the temporary folder" compgen -G "$TMPDIR/*.mov"
    recording=$(compgen -G "$TMPDIR/*.mov")
    set_rules "$share_rules" "dead all"
    press ctrl+alt+e
    until_true "the save dialog's answer" test -e "$work/bin/asked"
    stop_while_stalled 15
    check_logged_once "the recording stays at $recording."
    [ -s "$recording" ] || fail "the recording was lost: $recording"
    ;;
  save_dialog_nobody_answers_*)
    # save_dialog_nobody_answers_WHICH: Ctrl-Alt-E twice opens the save dialog (a stand-in),
    # and a dialog nobody answers stays open (WHICH: "save", the save dialog itself; "error",
    # the error dialog of a save into a folder that isn't there). SIGTERM ends halcyra in order
    # within the stop's grace and the save's bound, its windows and the dialog gone, and one
    # line names the recording, whole, in the working folder.
    which=${case_name#save_dialog_nobody_answers_}
    mkdir -p "$work/bin"
    {
      echo '#!/bin/sh'
      [ "$which" = save ] || echo "[ \"\$1\" = --error ] || { echo '$work/missing/saved.mov'; exit 0; }"
      echo "echo \$\$ >'$work/bin/open'"
      echo 'exec sleep 600'
    } >"$work/bin/zenity"
    chmod +x "$work/bin/zenity"
    export PATH=$work/bin:$PATH
    play_red_recordable
    press ctrl+alt+e
    until_true "a recording in the temporary folder" compgen -G "$TMPDIR/*.mov"
    keep_recording
    press ctrl+alt+e
    until_true "the $which dialog open" test -s "$work/bin/open"
    dialog=$(<"$work/bin/open")
    stop_program 10
    ! kill -0 "$dialog" 2>/dev/null || fail "the $which dialog was left open"
    saved=$(grep -oP '(?<=dialog was open: saved the recording to ).*\.mov$' "$log")
    [ -n "$saved" ] || fail "no line named where the recording is"
    [ "$(dirname "$saved")" = "$work" ] || fail "the recording was not placed in the working folder: $saved"
    check_whole "$saved"
    ! compgen -G "$TMPDIR/*.mov" >/dev/null || fail "the recording was left in the temporary folder"
    ;;
  save_to_plain_share)
    # The working folder on a writable share that takes no rename flags and no links, as many
    # network and cloud shares do (its source is the case's folder): Ctrl-Alt-E twice without
    # a save dialog (zenity hidden from halcyra) saves the recording there, whole, as the one
    # line says, with no hidden part beside it and nothing left in the temporary folder.
    program_path=/nonexistent
    program_folder=$work.share
    # shellcheck disable=SC2154  # set by mount_share
    share_writable=1 mount_share "$work" "$share_rules" "$program_folder" || skip "$share_problem"
    play_red_recordable
    press ctrl+alt+e
    until_true "a recording in the temporary folder" compgen -G "$TMPDIR/*.mov"
    keep_recording
    press ctrl+alt+e
    wait_for_log "Saved the recording to $program_folder/"
    saved=$(grep -oP '(?<=Saved the recording to ).*\.mov$' "$log")
    [ -f "$saved" ] || fail "the line names no movie that is there: $saved"
    check_whole "$saved"
    ! compgen -G "$TMPDIR/*.mov" >/dev/null || fail "the recording was left in the temporary folder"
    ! compgen -G "$program_folder/.*.mov.*" >/dev/null || fail "a hidden part was left: $(compgen -G "$program_folder/.*.mov.*")"
    stop_program
    ;;
  control_window_recording_ended_by_stop)
    # Ctrl-Alt-E on the control window, a windowed window that closes with a fade, while a
    # movie plays; SIGTERM about 2 s later: the stop finishes the recording without waiting
    # for the fade, and exactly one line names the movie, which plays for at least a second at
    # the control window's size.
    play_red_recordable
    xdotool windowfocus --sync "$control_window" key ctrl+alt+e || fail "xdotool could not press Ctrl-Alt-E"
    until_true "a recording in the temporary folder" compgen -G "$TMPDIR/*.mov"
    # About 2 s of the control window drawing (its read-outs move while the movie plays).
    keeps_changing "the control window while recording" 2 2 "${control_part[@]}"
    stop_program
    named=$(grep -F '.mov' "$log" || true)
    [ "$(grep -cF '.mov' "$log")" -eq 1 ] || fail "not exactly one line names a movie: ${named:-none}"
    movie=$(grep -oP '(?<= (to|at) )/.*?\.mov' <<<"$named" | head -n 1)
    [ -f "$movie" ] || fail "the line names no movie that is there: $named"
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie") ||
      fail "the recording does not play: $movie"
    awk -v d="$duration" 'BEGIN { exit !(d ~ /^[0-9.]+$/ && d + 0 >= 1) }' ||
      fail "the recording does not last 1 s or more (its duration: $duration): $movie"
    width=$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 "$movie")
    [ "$width" -eq $((win_width / 2 * 2)) ] || fail "the recording is $width pixels wide, not the control window's $win_width"
    ;;
  single_screen_fallback)
    # With one screen the output picture takes the primary screen's size, which the log
    # says once: the output window covers that screen, and after P the warped red movie
    # shows on both sides of the control window (which the screen's height fits), with the
    # caption, black where the mirror sends none.
    use_single_screen
    make_movie "$work/fisheyemovies/a.mp4" 20 red
    write_parameters "$good_parameters"
    start_program
    wait_until_started
    expect_logged_once "No second screen was found: the output picture takes the primary screen's size, 1280 x 800."
    wait_for_window 1280 800 0 0 >/dev/null
    wait_for_caption 200 120 0 600
    press p
    wait_for_colour 1100 360 red
    wait_for_colour 140 360 red
    is_colour "$(pixel 20 20)" black || fail "light where the mirror sends none: $(pixel 20 20)"
    stop_program
    ;;
  play_list_takes_every_movie)
    # A WebM, a Matroska movie and one whose name is Latin-1, not UTF-8, join the play list
    # with an MP4: Right steps through all four, in name order (the name that is not UTF-8
    # last). The text file beside them is left out, which one line says.
    make_movie "$work/fisheyemovies/a.mp4" 20 red
    make_movie "$work/fisheyemovies/b.webm" 20 blue
    make_movie "$work/fisheyemovies/c.mkv" 20 lime
    make_movie "$work/fisheyemovies/caf"$'\xe9'".mp4" 20 yellow
    echo "not a movie" >"$work/fisheyemovies/notes.txt"
    start_showing
    expect_logged_once "Left out of the files of '$work/fisheyemovies': notes.txt (not of type Movie)."
    press p
    wait_for_colour $dome_x $dome_y red
    for colour in blue green yellow red; do
      press Right
      wait_for_colour $dome_x $dome_y "$colour"
    done
    stop_program
    ;;
  secondary_mode_changes)
    # The projector's screen goes from 1920x1080 to 1280x720 and back while a movie plays:
    # the output window covers it in each mode, and the picture shows there.
    make_movie "$work/fisheyemovies/a.mp4" 40 red
    start_showing
    press p
    wait_for_colour $dome_x $dome_y red
    mode_changed=1
    xrandr --output DUMMY1 --mode 1280x720 --pos 1280x0 || fail "xrandr could not set 1280x720"
    wait_for_window 1280 720 1280 0 >/dev/null
    wait_for_colour $((1280 + (dome_x - 1280) * 2 / 3)) $((dome_y * 2 / 3)) red
    xrandr --output DUMMY1 --mode 1920x1080 --pos 1280x0 || fail "xrandr could not set 1920x1080"
    mode_changed=
    wait_for_window 1920 1080 1280 0 >/dev/null
    wait_for_colour $dome_x $dome_y red
    stop_program
    ;;
  desktop_full_screen)
    # On a desktop with a window manager and a panel on each screen: the output window covers
    # the whole secondary screen and stands above its panel; the control window stands at x 200
    # within the primary screen's work area, title bar included; Escape on the output window
    # leaves full screen, back to the frame it had before (1024x576 at the primary screen's
    # origin). The windows are found by their process and geometry.
    make_movie "$work/fisheyemovies/a.mp4" 20 red
    start_showing
    output_window=$(wait_for_window 1920 1080 1280 0) || exit 1
    panel=$(panel_on_secondary) || fail "no panel on the secondary screen: $seen"
    until_true "the output window above the secondary screen's panel" stands_above "$output_window" "$panel"
    until_true "the control window within the work area" control_within_work_area
    press p
    wait_for_colour $dome_x $dome_y red
    xdotool mousemove 1400 40 click 1 key Escape || fail "xdotool could not press Escape on the output window"
    until_true "the output window leaving full screen" no_window_at 1920 1080 1280 0
    windowed=$(wait_for_window 1024 576 0 0) || exit 1
    [ "$windowed" = "$output_window" ] || fail "another window stands at the output window's windowed frame"
    stop_program
    ;;
  arrows_step_movies_on_release)
    # Three movies, red, blue and green, so that a step forward and a step back land on
    # different ones: Right goes to the next, Left back, Left from the first wraps round to
    # the last and Right from the last to the first; the one chosen plays on, as Play was
    # pressed.
    make_movie "$work/fisheyemovies/a.mp4" 20 red
    make_movie "$work/fisheyemovies/b.mp4" 20 blue
    make_movie "$work/fisheyemovies/c.mp4" 20 lime
    start_showing
    press p
    wait_for_colour $dome_x $dome_y red
    for step in Right:blue Right:green Left:blue Left:red Left:green Right:red; do
      press "${step%%:*}"
      wait_for_colour $dome_x $dome_y "${step#*:}"
    done
    stop_program
    ;;
  damaged_movie_named_once)
    # A movie cut off half-way (its index at the front, so that it opens): played to where
    # its data ends, one line names it; the player plays on.
    mkdir -p "$work/fisheyemovies"
    ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i color=red:size=128x128:rate=30:duration=20 \
      -c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags +faststart "$work/whole.mp4" ||
      fail "ffmpeg could not make the movie to cut"
    head -c $(($(stat -c %s "$work/whole.mp4") / 2)) "$work/whole.mp4" >"$work/fisheyemovies/cut.mp4"
    start_showing
    press p
    wait_for_colour $dome_x $dome_y red
    expect_logged_once "$work/fisheyemovies/cut.mp4 is damaged: FFmpeg's lines around this one say where. What can be read of it plays."
    stop_program
    ;;
  cover_picture_sound_plays)
    # A sound file with a cover picture (an MP3 sound track under a still picture, as music
    # files have): played, its sound reaches the audio output.
    mkdir -p "$work/fisheyemovies"
    ffmpeg -hide_banner -loglevel error -nostdin -y \
      -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 \
      -f lavfi -i color=green:size=128x128:duration=1 -frames:v 1 -map 0:a -map 1:v \
      -c:a libmp3lame -c:v mjpeg -disposition:v:0 attached_pic "$work/fisheyemovies/cover.mp4" ||
      fail "ffmpeg could not make the cover picture file"
    start_showing
    start_listener
    press p
    expect_sound
    stop_program
    ;;
  audio_server_restarted_while_playing)
    # The audio server killed while a movie plays: the picture plays on, one line says there
    # is no sound and why; the server started again: the sound is back within 10 s.
    use_own_audio_server
    start_own_audio_server
    make_movie "$work/fisheyemovies/a.mp4" 120
    start_showing
    before=$(screen_checksum "${dome[@]}")
    start_listener
    press p
    wait_for_screen_change "${dome[@]}" "$before"
    expect_sound
    kill_own_audio_server
    expect_logged_once "The audio device (system) stopped playing: its audio server went away or dropped this program. No sound until the device is back."
    before=$(screen_checksum "${dome[@]}")
    wait_for_screen_change "${dome[@]}" "$before"
    start_own_audio_server
    start_listener 10
    expect_sound
    expect_logged_once "The audio device (system) is back: sound plays again."
    stop_program
    ;;
  audio_server_started_after_player)
    # Started before any audio server: one line says there will be no sound, the movie plays
    # silently, and once the server runs its sound plays.
    use_own_audio_server
    make_movie "$work/fisheyemovies/a.mp4" 120 red
    start_showing
    expect_logged_once "No matching device found: there will be no sound until one appears."
    press p
    wait_for_colour $dome_x $dome_y red
    start_own_audio_server
    start_listener
    expect_sound
    stop_program
    ;;
  stat_stalled_movie_sorted_first)
    # A movie on a share whose stat hangs, sorted first: it costs only itself: the control
    # window draws within 5 s of the start, Right then Play plays the next movie, one line
    # names the movie as the list shows it, and SIGTERM during the stall ends halcyra in order.
    make_movie "$work/share-source/slow/a.mp4" 20 blue
    make_movie "$work/fisheyemovies/b.mp4" 20 red
    use_share
    set_rules "$share_rules" "stat slow/a.mp4"
    ln -s "$work/share/slow/a.mp4" "$work/fisheyemovies/0-share.mp4"
    write_parameters "$good_parameters"
    start_program
    within 5 "the control window drawn" control_window_shown
    press Right
    press p
    wait_for_colour $dome_x $dome_y red
    expect_logged_once "The movie '$work/fisheyemovies/0-share.mp4' was given up: "
    stop_while_stalled
    ;;
  stat_stalled_movie_chosen_with_right)
    # A moving movie plays; Right chooses a movie whose stat hangs: the choice shows, and Left
    # brings the moving movie back within 1 s, without waiting for the other to be given up.
    make_movie "$work/share-source/slow/b.mp4" 20 blue
    use_share
    set_rules "$share_rules" "stat slow/b.mp4"
    mkdir -p "$work/fisheyemovies"
    ln -s "$work/share/slow/b.mp4" "$work/fisheyemovies/b-share.mp4"
    play_moving_movie
    press Right
    # The movie node takes Right's choice at once (the moving movie stops), long before the
    # stalled movie's 5 s: Left is pressed while the duration probe still waits for it.
    before=$(wait_for_still_screen "${dome[@]}")
    press Left
    within 1 "the first movie moving again after Left" screen_differs "${dome[@]}" "$before"
    keeps_changing "the first movie playing again" 2 2 "${dome[@]}"
    stop_while_stalled
    ;;
  stat_stalled_file_dropped)
    # A file whose stat hangs dropped on the control window while a movie plays: the output
    # and the control window keep moving, the drop is answered, and the file refused with one
    # line.
    play_moving_movie
    use_share
    make_movie "$work/share-source/slow/c.mp4" 20 blue
    set_rules "$share_rules" "stat slow/c.mp4"
    : "${HALCYRA_E2E_DRAG:?the drag source}"
    ("$HALCYRA_E2E_DRAG" 640 400 "$work/share/slow/c.mp4" >"$work/drag.out" 2>&1
     echo $? >"$work/drag.status") &
    background+=($!)
    keeps_changing "the output after the drop" 3 2 "${dome[@]}"
    keeps_changing "the control window after the drop" 3 2 "${control_part[@]}"
    expect_logged_once "The dropped file '$work/share/slow/c.mp4' was refused: "
    # The drop is answered at once (accepted: its files are looked into afterwards, off the
    # main thread), never left waiting for the share.
    until_true "the drag source's answer" test -s "$work/drag.status"
    case $(cat "$work/drag.status") in
      0 | 1) ;;
      *) fail "the drop was not answered: $(cat "$work/drag.out")" ;;
    esac
    keeps_changing "the output after the refusal" 2 2 "${dome[@]}"
    stop_while_stalled
    ;;
  drop_overtaken_by_a_later_choice)
    # A file whose stat hangs dropped on the control window while a red movie plays; Left
    # chooses the green one while the drop is still looked into; then the share answers. Left
    # is the operator's latest act: the drop does not replace its movie (with three movies the
    # drop's list would put the dropped blue one there), and the dropped file is named once.
    make_movie "$work/fisheyemovies/a.mp4" 30 red
    make_movie "$work/fisheyemovies/b.mp4" 30 lime
    use_share
    make_movie "$work/share-source/slow/c.mp4" 30 blue
    set_rules "$share_rules" "stat slow/c.mp4"
    start_showing
    until_true "the control window" find_control_window
    until_true "the control window drawn" control_window_drawn
    press p
    wait_for_colour $dome_x $dome_y red
    : "${HALCYRA_E2E_DRAG:?the drag source}"
    ("$HALCYRA_E2E_DRAG" 640 400 "$work/share/slow/c.mp4" >"$work/drag.out" 2>&1
     echo $? >"$work/drag.status") &
    background+=($!)
    # The drop is answered (accepted) at once; its file's stat still hangs.
    until_true "the drag source's answer" test -s "$work/drag.status"
    [ "$(cat "$work/drag.status")" = 0 ] || fail "the drop was not accepted: $(cat "$work/drag.out")"
    press Left
    wait_for_colour $dome_x $dome_y green
    set_rules "$share_rules"
    expect_logged_once "The dropped file '$work/share/slow/c.mp4' was refused: a movie was chosen after it was dropped."
    # Nothing replaces the green movie afterwards.
    end=$((${EPOCHREALTIME/./} + 2000000))
    while [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
      pixel_is $dome_x $dome_y green || fail "the movie Left chose was replaced after the drop answered: $seen"
    done
    stop_program
    ;;
  listing_stalled)
    # The movie folder is a share whose listing hangs: the control window draws within 5 s of
    # the start; once the listing answers, its movie joins the list and plays.
    make_movie "$work/share-source/a.mp4" 20 red
    use_share "$work/fisheyemovies"
    set_rules "$share_rules" "list ."
    write_parameters "$good_parameters"
    start_program
    within 5 "the control window drawn" control_window_shown
    before=$(screen_checksum "${name_part[@]}")
    set_rules "$share_rules"
    until_true "the control window naming the listed movie" screen_differs "${name_part[@]}" "$before"
    press p
    wait_for_colour $dome_x $dome_y red
    stop_program
    ;;
  step_on_the_empty_list_of_a_stalled_listing)
    # The movie folder is a share whose listing hangs, so the list comes up empty, and Right
    # chooses nothing. Once the listing answers, its files fill the list: P plays the first
    # movie within 3 s, and no line speaks of a movie chosen.
    make_movie "$work/share-source/a.mp4" 20 red
    use_share "$work/fisheyemovies"
    set_rules "$share_rules" "list ."
    write_parameters "$good_parameters"
    start_program
    within 5 "the control window drawn" control_window_shown
    before=$(screen_checksum "${name_part[@]}")
    press Right
    set_rules "$share_rules"
    until_true "the control window naming the listed movie" screen_differs "${name_part[@]}" "$before"
    press p
    within 3 "the first movie on the dome after P" pixel_is $dome_x $dome_y red
    if grep -F "movie was chosen" "$log"; then
      fail "a line speaks of a movie chosen, though none was"
    fi
    stop_program
    ;;
  late_entry_beside_a_playing_movie)
    # A share mounted as the movie folder's first entry, whose stat hangs, beside a local moving
    # movie: the local movie is listed at once and plays. When the share answers, its movie
    # joins the list before the one on show, which stays on show and keeps moving; Left then
    # plays the joined movie.
    # b: a moving picture that is never blue (cells of life, yellow on red).
    make_movie "$work/fisheyemovies/b.mp4" 120 "life=size=128x128:rate=30:ratio=0.5:life_color=yellow:death_color=red"
    make_movie "$work/share-source/s.mp4" 20 blue
    use_share "$work/fisheyemovies/a"
    set_rules "$share_rules" "stat ."
    play_first_movie_moving
    set_rules "$share_rules"
    wait_for_log "The folder '$work/fisheyemovies' answered late: its files"
    end=$((${EPOCHREALTIME/./} + 2000000))
    while [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
      ! pixel_is $dome_x $dome_y blue || fail "the joined movie replaced the one on show"
    done
    keeps_changing "the movie on show after the share answered" 2 2 "${dome[@]}"
    expect_logged_once "The folder '$work/fisheyemovies' answered late: its files joined the list."
    press Left
    wait_for_colour $dome_x $dome_y blue
    stop_program
    ;;
  stop_while_listing_stalls)
    # SIGTERM while the movie folder's listing hangs ends halcyra in order within 2 s.
    make_movie "$work/share-source/a.mp4" 20 red
    use_share "$work/fisheyemovies"
    set_rules "$share_rules" "list ."
    write_parameters "$good_parameters"
    start_program
    wait_until_started
    stop_while_stalled
    ;;
  share_in_movie_folder_stalls | late_listing_keeps_the_chosen_movie)
    # A share mounted inside the movie folder, whose stat hangs, costs only itself: the local
    # movies list and play within 3 s, and one line names the share. Once it answers, its movie
    # joins the list, and a line says so: the movie on show stays, be it the first one or the
    # one Right chose meanwhile, and the steps go on from it to the joined movie.
    make_movie "$work/fisheyemovies/a.mp4" 20 red
    make_movie "$work/fisheyemovies/b.mp4" 20 yellow
    make_movie "$work/share-source/s.mp4" 20 blue
    use_share "$work/fisheyemovies/share"
    set_rules "$share_rules" "stat ."
    write_parameters "$good_parameters"
    start_program
    within 5 "the control window drawn" control_window_shown
    press p
    within 3 "the first local movie on the dome" pixel_is $dome_x $dome_y red
    expect_logged_once "In the folder '$work/fisheyemovies', 'share' did not answer within 3 s; it joins the list when it answers."
    filled="answered late: its files fill the list."
    fills=$(grep -cF -- "$filled" "$log") || true
    joined="The folder '$work/fisheyemovies' answered late: its files joined the list."
    if [ "$case_name" = share_in_movie_folder_stalls ]; then
      set_rules "$share_rules"
      expect_logged_once "$joined"
      pixel_is $dome_x $dome_y red || fail "the late answer replaced the movie on show: $seen"
      press Right
      press Right
      wait_for_colour $dome_x $dome_y blue
    else
      press Right
      wait_for_colour $dome_x $dome_y yellow
      set_rules "$share_rules"
      expect_logged_once "$joined"
      pixel_is $dome_x $dome_y yellow || fail "the late answer replaced the movie chosen: $seen"
      press Right
      wait_for_colour $dome_x $dome_y blue
    fi
    ! log_has_lines "$filled" $((fills + 1)) || fail "the late answer filled the list over the movie on show"
    stop_program
    ;;
  read_stalled_movie_stepped_over)
    # A moving movie plays; two quick steps pass over a movie whose reads hang to a red one:
    # it shows within 1 s of the second step.
    make_movie "$work/share-source/b.mp4" 20 blue
    make_movie "$work/fisheyemovies/c.mp4" 20 red
    use_share
    set_rules "$share_rules" "read b.mp4"
    ln -s "$work/share/b.mp4" "$work/fisheyemovies/b-share.mp4"
    play_moving_movie
    press Right
    press Right
    within 1 "the red movie after the second step" pixel_is $dome_x $dome_y red
    stop_while_stalled
    ;;
  slow_share_movie_shown_three_ways)
    # The slow movie (use_slow_share, 50 kB/s) reached through the share mounted inside the
    # movie folder (share/b.mp4) and through a link into it (b-link.mp4), among local movies:
    # the list is a (green), b-link, c (red), share/b. Each way to it is taken three ways:
    # chosen directly; chosen and paused while it opens (S right after the step), when it shows
    # its own first picture, paused; and passed over (0.3 s) and chosen again 2.7 s after the
    # pass, when the share is asked nothing more of it between the two (a read under way at the
    # pass may finish) and no decoder line comes. Each time its picture shows, no line says it
    # stopped answering (its share delivers), and one line at most names it until it is chosen
    # again. Last, with its picture shown, the share's reads stop: one line says it stopped
    # answering within 6 s.
    make_movie "$work/fisheyemovies/a.mp4" 30 lime
    make_movie "$work/fisheyemovies/c.mp4" 30 red
    use_slow_share "$work/fisheyemovies/share"
    mounted=$work/fisheyemovies/share/b.mp4 linked=$work/fisheyemovies/b-link.mp4
    ln -s "$mounted" "$linked"
    start_showing
    press p
    wait_for_colour $dome_x $dome_y green
    choose_slow_movie "$linked" Right
    leave_slow_movie_settled Right red
    choose_slow_movie "$mounted" Right s
    leave_slow_movie_settled Right green
    press p
    choose_slow_movie "$mounted" Left
    leave_slow_movie_settled Left red
    choose_slow_movie "$linked" Left s
    leave_slow_movie_settled Left green
    press p
    # Passed over from a to c, each way, and chosen again from c.
    for step in "$linked Right Left" "$mounted Left Right"; do
      read -r name over back <<<"$step"
      pass_over_slow_movie "$name" "$over" 0.3 red
      sleep "$(seconds_left "${left_key/./}" 2.7)"  # the operator comes back 2.7 s after the pass
      choose_slow_movie "$name" "$back"
      check_nothing_asked_after_leave "$chosen_at" "$((slow_choice_lines[-1] - 1))"
      [ "$name" = "$mounted" ] || leave_slow_movie_settled Left green
    done
    dead_line=$(next_log_line)
    set_rules "$share_rules" "pace 50000" "dead reads"
    died=${EPOCHREALTIME/./}
    text="The movie '$mounted' stopped answering"
    within "$(seconds_left "$died" 6)" "the line \"$text\" within 6 s of the share's reads stopping" \
      grep -qF -- "$text" "$log"
    logged_once+=("$text")
    check_slow_choices $((dead_line - 1))
    stop_while_stalled
    ;;
  slow_share_movie_left_and_stopped)
    # The slow movie (use_slow_share, 50 kB/s) through a link into its share (b-share.mp4),
    # among local movies: the list is a (green), b-share, c (red), d-share, a link to another
    # movie of the share. The slow movie is passed over, to c or back to a: after 0.15 s,
    # after 1 s (while its openings read), and after 0.3 s while the share holds its stat
    # until the leave; then after 0.3 s, and chosen again 6 s after the pass, when its picture
    # shows within 30 s, and left again while it plays. After each leave, the share is asked
    # nothing more of it (no open, no read but one under way at the leave), and no decoder line
    # comes (FFmpeg's complaints about the bytes of a read the leave cut short). Last, d-share,
    # whose stat the share holds, is chosen, and SIGTERM comes 1.5 s later: no line calls it
    # broken, and the stop is orderly within 2 s.
    make_movie "$work/fisheyemovies/a.mp4" 30 lime
    make_movie "$work/fisheyemovies/c.mp4" 30 red
    make_movie "$work/share-source/slow/x.mp4" 2 yellow
    use_slow_share
    ln -s "$work/share/b.mp4" "$work/fisheyemovies/b-share.mp4"
    ln -s "$work/share/slow/x.mp4" "$work/fisheyemovies/d-share.mp4"
    start_showing
    press p
    wait_for_colour $dome_x $dome_y green
    slow=$work/fisheyemovies/b-share.mp4
    pass_over_slow_movie "$slow" Right 0.15 red
    until_true "the reads under way at the leave answered" leave_settled
    pass_over_slow_movie "$slow" Left 1 green
    until_true "the reads under way at the leave answered" leave_settled
    set_rules "$share_rules" "pace 50000" "stat b.mp4"
    held_stat=1 pass_over_slow_movie "$slow" Right 0.3 red
    set_rules "$share_rules" "pace 50000"
    until_true "the reads under way at the leave answered" leave_settled
    pass_over_slow_movie "$slow" Left 0.3 green
    sleep "$(seconds_left "${left_key/./}" 6)"  # the operator comes back 6 s after the pass
    slow_movie_chosen "$slow" Right
    check_nothing_asked_after_leave "$chosen_at" "$((slow_choice_lines[-1] - 1))"
    within 30 "the slow movie's first picture after Right" pixel_is $dome_x $dome_y blue
    leave_slow_movie Left green
    set_rules "$share_rules" "pace 50000" "stat slow/x.mp4"
    stop_line=$(next_log_line)
    stepped=${EPOCHREALTIME/./}
    press Left
    sleep "$(seconds_left "$stepped" 1.5)"  # the stop comes 1.5 s after the choice
    stopped_at=$EPOCHREALTIME
    stop_while_stalled
    check_nothing_asked_after_leave "$stopped_at" "$((stop_line - 1))"
    broken=$(tail -n +"$stop_line" "$log" | grep -E "Couldn't open|given up|Error" || true)
    [ -z "$broken" ] || fail "a line called the movie the stop interrupted broken: ${broken:0:600}"
    # The slow movie answers slowly all along: no line calls it broken.
    broken=$(lines_naming "$slow" 1 "$((stop_line - 1))" | grep -E "was given up|is damaged|Couldn't open" || true)
    [ -z "$broken" ] || fail "a line called the slow movie broken: ${broken:0:600}"
    ;;
  dead_share_reads_* | dead_share_all_*)
    # dead_share_HOW_CHECK: a movie plays from a share that dies under it (HOW: "reads", its
    # reads hang; "all", every operation hangs), and its picture stops; the rest of the player
    # goes on, as CHECK shows, and SIGTERM then ends it in order within 2 s, windows gone.
    # halcyra runs on two cores, its dispatch pool two threads wide as on a 2-core machine, so
    # that a read that hangs on a thread the drawing needs stops the drawing on any machine.
    how=${case_name#dead_share_}
    check=${how#*_} how=${how%%_*}
    program_cores=$(two_cores)
    play_until_share_dies "$how"
    case $check in
      warp_key)
        # A warp key still changes the dome, and the control window redraws.
        wait_for_frozen "the dead movie's picture stopping" "${dome[@]}" >/dev/null
        both_windows_draw
        ;;
      pause_speed_scrub)
        # S, a speed key and a scrub each leave both windows drawing.
        wait_for_frozen "the dead movie's picture stopping" "${dome[@]}" >/dev/null
        press s
        both_windows_draw
        press equal
        both_windows_draw
        scrub_click
        both_windows_draw
        ;;
      next_movie)
        # Right then P plays the folder's own red movie within 1 s.
        wait_for_frozen "the dead movie's picture stopping" "${dome[@]}" >/dev/null
        press Right
        press p
        within 1 "the red movie after Right and P" pixel_is $dome_x $dome_y red
        ;;
      named)
        # One line names the movie, as the list does, within 6 s of its picture's stop: the
        # player reads ahead, so the read that hangs begins when what it read before the
        # share's death has been shown (up to a block of the file, about 2 s of this movie).
        wait_for_frozen "the dead movie's picture stopping" "${dome[@]}" >/dev/null
        text="The movie '$dead_movie' stopped answering"
        within "$(seconds_left "$(<"$work/frozen-since")" 6)" \
          "the line \"$text\" within 6 s of the dead movie's picture stopping" grep -qF -- "$text" "$log"
        logged_once+=("$text")
        ;;
      paused_then_left)
        # S as the picture is seen stopped, then Right and P: the folder's own red movie plays,
        # and one line names the dead movie, paused and then left before its read had hung 5 s,
        # within 6 s of its picture's stop.
        wait_for_frozen "the dead movie's picture stopping" "${dome[@]}" >/dev/null
        press s
        press Right
        press p
        within 3 "the red movie after S, Right and P" pixel_is $dome_x $dome_y red
        text="The movie '$dead_movie' stopped answering"
        within "$(seconds_left "$(<"$work/frozen-since")" 6)" \
          "the line \"$text\" within 6 s of the dead movie's picture stopping" grep -qF -- "$text" "$log"
        logged_once+=("$text")
        ;;
      stop)
        # The stop, right after the picture stopped.
        wait_for_frozen "the dead movie's picture stopping" "${dome[@]}" >/dev/null
        ;;
      *)
        echo "unknown case $case_name" >&2
        exit 2
        ;;
    esac
    stop_while_stalled
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "passed: $case_name"
