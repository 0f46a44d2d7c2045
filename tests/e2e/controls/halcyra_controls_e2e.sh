#!/usr/bin/env bash
# End-to-end cases of the control window: the real halcyra in a fresh working folder with
# two generated movies, on the private two-monitor X server with the dummy JACK server,
# driven through XTest and checked by reading the screen back.
#
#   halcyra_controls_e2e.sh CASE
#
# The environment names the program (HALCYRA_PROGRAM), a scratch folder (HALCYRA_E2E_WORK),
# and the servers (DISPLAY, XAUTHORITY, JACK_DEFAULT_SERVER). Every wait is bounded
# (WATCHDOG seconds, 30 by default): a case fails instead of hanging.
#
# The control window is 800x860; its layer coordinates run from -1 to 1 across its width,
# y upwards, so a layer point (x, y) lies at (400 + 400 x, 430 - 400 y) in the window.
set -euo pipefail

: "${HALCYRA_PROGRAM:?the program to test}"
: "${HALCYRA_E2E_WORK:?a scratch folder}"
: "${DISPLAY:?the private X server}"
watchdog=${WATCHDOG:-30}

case_name=${1:?usage: $0 CASE}
work=$HALCYRA_E2E_WORK/controls_$case_name
rm -rf "$work"
mkdir -p "$work"
log=$work/halcyra.log
pid=
# The control window's top-left corner on the root window.
win_x=0
win_y=0

fail() {
  echo "FAILED ($case_name): $*" >&2
  xwd -root -silent 2>/dev/null | convert xwd:- "$work/failure.png" 2>/dev/null &&
    echo "--- the screens at the failure: $work/failure.png" >&2
  if [ -s "$log" ]; then
    echo "--- end of halcyra's log ($log):" >&2
    tail -n 30 "$log" >&2
  fi
  exit 1
}

# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

## The working folder: a.mp4 (60 s) and b.mp4 (4 s), two different moving test cards.

make_movie() {
  local file=$1 seconds=$2 picture=$3
  mkdir -p "$(dirname "$file")"
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "$picture" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$file" ||
    fail "ffmpeg could not make $file"
}

prepare_folder() {
  make_movie "$work/fisheyemovies/a.mp4" 60 "testsrc2=size=128x128:rate=30:duration=60"
  make_movie "$work/fisheyemovies/b.mp4" 4 "testsrc=size=128x128:rate=30:duration=4"
  printf '0.8 -0.2 0 1 0 2.2 2.5 0 0 1 2.2 -0.3 0.3 -10 10\n' >"$work/parameters.data"
}

## The program and its control window.

start_program() {
  (cd "$work" && HALCYRA_DEBUG=1 exec setsid "$HALCYRA_PROGRAM") </dev/null >"$log" 2>&1 &
  pid=$!
}

stop_program() {
  local deadline=$((SECONDS + watchdog)) status=0
  kill -TERM "$pid"
  while kill -0 "$pid" 2>/dev/null; do
    [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ] || break
    [ "$SECONDS" -lt "$deadline" ] || fail "halcyra did not end within $watchdog s of SIGTERM"
    sleep 0.1
  done
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "halcyra exited with status $status after SIGTERM"
}

alive() {
  kill -0 "$pid" 2>/dev/null || fail "halcyra exited; it was to run on"
}

# until_true WHAT COMMAND...: waits until COMMAND succeeds; fails naming WHAT after the
# watchdog.
until_true() {
  local what=$1 deadline=$((SECONDS + watchdog))
  shift
  until "$@"; do
    alive
    [ "$SECONDS" -lt "$deadline" ] || fail "$what: not within $watchdog s"
    sleep 0.2
  done
}

# The control window: halcyra's mapped 800x860 window; sets win_x and win_y.
find_control_window() {
  local window X Y WIDTH HEIGHT
  for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    X=0 Y=0 WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=-?[0-9]+$')"
    if [ "$WIDTH" -eq 800 ] && [ "$HEIGHT" -eq 860 ]; then
      win_x=$X win_y=$Y control_window=$window
      return 0
    fi
  done
  return 1
}

# The window's pixels of a rectangle W H X Y (window coordinates) in raw RGB.
region_pixels() {
  xwd -root -silent | convert xwd:- -crop "$1x$2+$((win_x + $3))+$((win_y + $4))" +repage rgb:-
}
region_checksum() { region_pixels "$@" | md5sum | cut -d' ' -f1; }
# Whether anything but black is drawn in the rectangle.
region_drawn() { [ "$(region_pixels "$@" | tr -d '\000' | wc -c)" -gt 0 ]; }
region_changed() {
  local before=$1
  shift
  [ "$(region_checksum "$@")" != "$before" ]
}
region_is() {
  local wanted=$1
  shift
  [ "$(region_checksum "$@")" = "$wanted" ]
}

# The named parts of the window, as W H X Y around them.
title=(200 40 300 30)
credit=(700 30 50 812)
play=(20 10 230 125)
pause=(20 10 550 125)
faster=(20 10 230 205)
slower=(20 10 550 205)
previous=(20 10 230 405)
next=(20 10 550 405)
loop_box=(16 16 366 162)
volume_track=(420 20 190 260)
scrub_track=(620 20 90 320)
file_name=(240 30 280 455)
duration=(200 40 600 668)
speed=(200 36 600 592)
preview=(280 280 260 510)
preview_border=(6 100 245 600)

# click_on PART...: with the pointer off the controls until the part stands still, moves it
# onto the part's centre, waits until the control shows the hover, and clicks.
click_on() {
  local w=$1 h=$2 x=$3 y=$4 before
  move_away
  before=$(wait_still "$w" "$h" "$x" "$y")
  xdotool mousemove $((win_x + x + w / 2)) $((win_y + y + h / 2))
  until_true "the control at ($x,$y) shows the pointer over it" region_changed "$before" "$w" "$h" "$x" "$y"
  # Held until the control shows the press: a press and release quicker than the window
  # reports them would reach the control as a release alone.
  before=$(region_checksum "$w" "$h" "$x" "$y")
  xdotool mousedown 1
  until_true "the control at ($x,$y) shows the press" region_changed "$before" "$w" "$h" "$x" "$y"
  xdotool mouseup 1
}

# Moves the pointer off every control.
move_away() {
  xdotool mousemove $((win_x + 20)) $((win_y + 600))
}

# wait_still PART...: waits until the part stays the same across five readings in a row (a
# paused or stopped movie); prints its checksum.
wait_still() {
  local deadline=$((SECONDS + watchdog)) last now same=0
  last=$(region_checksum "$@")
  while [ "$same" -lt 5 ]; do
    alive
    [ "$SECONDS" -lt "$deadline" ] || fail "the part at ${*} never stood still within $watchdog s"
    sleep 0.2
    now=$(region_checksum "$@")
    if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0 last=$now; fi
  done
  echo "$last"
}

# Starts halcyra in the prepared folder and waits for the control window with its controls
# drawn.
start_with_controls() {
  prepare_folder
  start_program
  until_true "the control window (800x860)" find_control_window
  until_true "the title" region_drawn "${title[@]}"
  until_true "the scrub slider" region_drawn "${scrub_track[@]}"
  until_true "the duration read-out" region_drawn "${duration[@]}"
}

## The cases.

case $case_name in
  at_start)
    # The window floats at (200, 100) on the primary screen with every control drawn, shows
    # the first movie's name and duration, and nothing plays.
    start_with_controls
    [ "$win_x" -eq 200 ] && [ "$win_y" -eq 100 ] ||
      fail "the control window stands at ($win_x,$win_y), not at (200,100)"
    xprop -id "$control_window" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE ||
      fail "the control window does not float: $(xprop -id "$control_window" _NET_WM_STATE)"
    for part in title credit play pause faster slower previous next loop_box volume_track scrub_track file_name \
      duration preview_border; do
      declare -n rectangle=$part
      region_drawn "${rectangle[@]}" || fail "the control window shows no $part"
    done
    region_drawn "${speed[@]}" && fail "a speed read-out shows before any speed was set"
    wait_still "${preview[@]}" >/dev/null
    stop_program
    ;;
  play_pause_speed)
    start_with_controls
    still=$(wait_still "${preview[@]}")
    click_on "${play[@]}"
    until_true "frames in the preview after Play" region_changed "$still" "${preview[@]}"
    click_on "${pause[@]}"
    move_away
    paused=$(wait_still "${preview[@]}")
    click_on "${play[@]}"
    until_true "frames again after Play" region_changed "$paused" "${preview[@]}"
    # The read-out shows 1 after Play, another speed after Fast forward, 1 again after Slow
    # down.
    until_true "the speed read-out after Play" region_drawn "${speed[@]}"
    speed_one=$(wait_still "${speed[@]}")
    click_on "${faster[@]}"
    until_true "the read-out after Fast forward" region_changed "$speed_one" "${speed[@]}"
    click_on "${slower[@]}"
    until_true "the read-out back at 1 after Slow down" region_is "$speed_one" "${speed[@]}"
    stop_program
    ;;
  step_movies)
    # Two movies: Next goes to b and wraps back to a; Previous from a wraps to b. The name
    # and the duration follow.
    start_with_controls
    name_a=$(region_checksum "${file_name[@]}")
    duration_a=$(region_checksum "${duration[@]}")
    click_on "${next[@]}"
    until_true "another file name after Next" region_changed "$name_a" "${file_name[@]}"
    until_true "another duration after Next" region_changed "$duration_a" "${duration[@]}"
    name_b=$(region_checksum "${file_name[@]}")
    click_on "${next[@]}"
    until_true "the first movie again after Next on the last" region_is "$name_a" "${file_name[@]}"
    until_true "the first duration again" region_is "$duration_a" "${duration[@]}"
    click_on "${previous[@]}"
    until_true "the last movie after Previous on the first" region_is "$name_b" "${file_name[@]}"
    stop_program
    ;;
  loop)
    # b.mp4 runs 4 s. With the loop on it still plays once more than its length has passed;
    # turned off, it stops at its next end.
    start_with_controls
    name_a=$(region_checksum "${file_name[@]}")
    click_on "${next[@]}"
    until_true "the second movie after Next" region_changed "$name_a" "${file_name[@]}"
    click_on "${loop_box[@]}"
    click_on "${play[@]}"
    move_away
    started=$SECONDS
    playing=$(region_checksum "${preview[@]}")
    until_true "frames after Play" region_changed "$playing" "${preview[@]}"
    while [ $((SECONDS - started)) -lt 6 ]; do
      alive
      sleep 0.2
    done
    playing=$(region_checksum "${preview[@]}")
    until_true "the looping movie still plays after its end" region_changed "$playing" "${preview[@]}"
    click_on "${loop_box[@]}"
    move_away
    wait_still "${preview[@]}" >/dev/null
    stop_program
    ;;
  scrub_and_volume)
    # Clicks on the scrub track move the handle there and seek; the first three changes only
    # seek, the fourth also plays. A click on the volume track moves its handle.
    start_with_controls
    for x in 200 300 400 500; do
      before=$(wait_still 20 20 $((x - 10)) 320)
      click_on 20 20 $((x - 10)) 320
      move_away
      until_true "the scrub handle at $x" region_changed "$before" 20 20 $((x - 10)) 320
      if [ "$x" -lt 500 ]; then
        wait_still "${preview[@]}" >/dev/null
      fi
    done
    playing=$(region_checksum "${preview[@]}")
    until_true "frames after the fourth scrub change" region_changed "$playing" "${preview[@]}"
    playing=$(region_checksum "${preview[@]}")
    until_true "frames flowing after the fourth scrub change" region_changed "$playing" "${preview[@]}"
    before=$(wait_still "${volume_track[@]}")
    click_on 20 20 250 260
    move_away
    until_true "the volume handle moved" region_changed "$before" "${volume_track[@]}"
    stop_program
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "passed: controls $case_name"
