#!/usr/bin/env bash
# End-to-end cases of the control window: the real halcyra in a fresh working folder with
# two generated movies, on the private two-monitor X server with the dummy JACK server,
# driven through XTest and checked by reading the screen back.
#
#   halcyra_controls_e2e.sh CASE
#
# The environment names the program (HALCYRA_PROGRAM), a scratch folder (HALCYRA_E2E_WORK),
# the servers (DISPLAY, XAUTHORITY, JACK_DEFAULT_SERVER) and the audio listener
# (HALCYRA_E2E_LISTEN). Every wait is bounded (WATCHDOG seconds, as in halcyra_e2e.sh): a
# case fails instead of hanging. The pointer works the controls with the movie paused unless
# playing is what a case checks: the control window is drawn behind the playing movie's
# frames, which on a slow machine take all its time.
#
# The control window keeps 800:860 proportions at the size its screen's work area leaves
# room for (744x800 on the bare 800-row primary screen). Its parts below are given as on an
# 800x860 window, whose layer coordinates run from -1 to 1 across its width, y upwards, so a
# layer point (x, y) lies at (400 + 400 x, 430 - 400 y); `at` scales them to the real size.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The helpers: everything of halcyra_e2e.sh before its cases (the working folder, starting
# and stopping the program, failing with the screens and the log).
# shellcheck source=/dev/null
e2e_dir=$(cd "$here/.." && pwd)
source <(sed '/^## The cases\./,$d' "$here/../halcyra_e2e.sh")

# The control window's top-left corner on the root window.
win_x=0
win_y=0

## The working folder: a.mp4 (60 s) and b.mp4 (4 s), two different moving test cards, and
## c.mp4, as long as a.mp4, so that the duration read-out tells c from b.

prepare_folder() {
  make_movie "$work/fisheyemovies/a.mp4" 60
  make_movie "$work/fisheyemovies/b.mp4" 4 "testsrc=size=128x128:rate=30:duration=4"
  make_movie "$work/fisheyemovies/c.mp4" 60
  write_parameters "$good_parameters"
}

## The control window.

alive() {
  kill -0 "$pid" 2>/dev/null || fail "halcyra exited; it was to run on"
}

# at N: a length or place N of an 800-wide control window on the real one.
at() {
  echo $((($1 * win_width + 400) / 800))
}

# region_place W H X Y: the rectangle W H X Y of an 800-wide control window as that part of
# the root window, W H X Y.
region_place() {
  echo "$(at "$1") $(at "$2") $((win_x + $(at "$3"))) $((win_y + $(at "$4")))"
}
# The window's pixels of a rectangle W H X Y (800-wide window coordinates) in raw RGB.
# shellcheck disable=SC2046  # one number a word
region_pixels() { screen_rgb $(region_place "$@"); }
# shellcheck disable=SC2046
region_checksum() { screen_checksum $(region_place "$@"); }
# Whether anything but black is drawn in the rectangle.
region_drawn() {
  seen="black only (both screens: failure.png)"
  [ "$(region_pixels "$@" | tr -d '\000' | wc -c)" -gt 0 ]
}
# region_changed BEFORE PART...: whether the part no longer has the checksum BEFORE.
# shellcheck disable=SC2046
region_changed() { screen_differs $(region_place "${@:2}") "$1"; }
region_is() {
  local wanted=$1
  shift
  seen="another picture there (both screens: failure.png)"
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
time_readout=(200 36 600 632)
preview=(280 280 260 510)
preview_border=(6 100 245 600)

# click_on PART...: with the pointer off the controls until the part stands still, moves it
# onto the part's centre, waits until the control shows the hover, and clicks. The part is
# looked for where the window stands now: a window found while it was on its way to its place
# sends the pointer beside the control, whose hover then never comes.
click_on() {
  local w=$1 h=$2 x=$3 y=$4 before
  until_true "the control window" find_control_window
  move_away
  before=$(wait_still "$w" "$h" "$x" "$y")
  xdotool mousemove $((win_x + $(at $((x + w / 2))))) $((win_y + $(at $((y + h / 2)))))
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
  xdotool mousemove $((win_x + $(at 20))) $((win_y + $(at 600)))
}

# click_paused PART...: pauses the movie, clicks on the part, and plays on.
click_paused() {
  press s
  click_on "$@"
  move_away
  press p
}

# wait_still PART...: waits until the part stays the same across five readings in a row (a
# paused or stopped movie); prints its checksum.
wait_still() {
  local deadline=$((SECONDS + watchdog)) last now same=0 readings=1 changes=0
  last=$(region_checksum "$@")
  while [ "$same" -lt 5 ]; do
    alive
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "the part at ${*} never stood still within $watchdog s: it changed $changes times in $readings readings"
    sleep 0.2
    # A read the X server refused is no reading.
    now=$(region_checksum "$@") || continue
    readings=$((readings + 1))
    if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0 last=$now changes=$((changes + 1)); fi
  done
  echo "$last"
}

# Whether the part is drawn where the control window stands now: found early, the window may
# still be on its way to its place (sized, not yet moved).
placed_region_drawn() {
  find_control_window && region_drawn "$@"
}

# Starts halcyra in the prepared folder and waits for the control window with its controls
# drawn.
start_with_controls() {
  prepare_folder
  start_program
  until_true "the control window" find_control_window
  until_true "the title" placed_region_drawn "${title[@]}"
  until_true "the scrub slider" region_drawn "${scrub_track[@]}"
  until_true "the duration read-out" region_drawn "${duration[@]}"
}

# listen_level [BEFORE...]: the steady level of each audio output of halcyra, once at least
# one of them is away from its level BEFORE.
listen_level() {
  : "${HALCYRA_E2E_LISTEN:?the audio listener}"
  "$HALCYRA_E2E_LISTEN" "$watchdog" level "$@" 2>"$work/listener.err" ||
    fail "no steady sound from halcyra's outputs (before: ${*:-none}): $(cat "$work/listener.err")"
}

# ratios "A..." "B...": the ratios A/B of two lists of levels, item by item.
ratios() {
  awk -v a="$1" -v b="$2" 'BEGIN { n = split(a, x); split(b, y); for (i = 1; i <= n; i++) printf "%s%.4f", (i > 1 ? " " : ""), x[i] / y[i] }'
}

# expect_ratio WHAT "RATIO..." EXPECTED: each ratio lies within 12 % of EXPECTED.
expect_ratio() {
  awk -v r="$2" -v e="$3" 'BEGIN { n = split(r, x); for (i = 1; i <= n; i++) if (x[i] < e * 0.88 || x[i] > e * 1.12) exit 1 }' ||
    fail "the level of $1 is $2 (by output), not $3"
}

# preview_shows red|blue: whether that colour clearly outweighs the other in the preview.
preview_shows() {
  local red blue
  read -r red blue < <(region_pixels "${preview[@]}" |
    od -An -v -tu1 -w3 | awk '{ r += $1; b += $3 } END { print r + 0, b + 0 }')
  seen="red $red and blue $blue summed over the preview"
  case $1 in
    red) [ "$red" -gt $((2 * blue + 1000)) ] ;;
    blue) [ "$blue" -gt $((2 * red + 1000)) ] ;;
  esac
}

# stopped_on red|blue: the preview stands still showing that colour.
stopped_on() {
  wait_still "${preview[@]}" >/dev/null
  preview_shows "$1"
}

# scrub_plays X: with the movie paused by S, a click on the scrub track at X moves the handle
# there, and frames flow in the preview.
scrub_plays() {
  local x=$1 paused before playing
  press s
  move_away
  paused=$(wait_still "${preview[@]}")
  before=$(region_checksum 20 20 $((x - 10)) 320)
  click_on 20 20 $((x - 10)) 320
  move_away
  until_true "the scrub handle at $x" region_changed "$before" 20 20 $((x - 10)) 320
  until_true "frames after the scrub click at $x" region_changed "$paused" "${preview[@]}"
  playing=$(region_checksum "${preview[@]}")
  until_true "frames flowing after the scrub click at $x" region_changed "$playing" "${preview[@]}"
}

# text_width PART...: how many pixels wide the light drawing in the part is, from its
# leftmost lit column to its rightmost, in pixels of the real window.
text_width() {
  region_pixels "$@" | od -An -v -tu1 -w3 | awk -v w="$(at "$1")" '
    $1 + $2 + $3 > 300 { x = (NR - 1) % w; if (min == "" || x < min) min = x; if (x > max) max = x }
    END { print (min == "" ? 0 : max - min + 1) }'
}

## The cases.

case $case_name in
  at_start)
    # The window floats at x 200 on the primary screen, wholly on it, with every control
    # drawn, shows the first movie's name and duration, and nothing plays.
    start_with_controls
    [ "$win_x" -eq 200 ] && [ "$win_y" -ge 0 ] && [ $((win_y + win_height)) -le 800 ] ||
      fail "the control window stands at ($win_x,$win_y), ${win_width}x$win_height, not at x 200 within the screen"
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
    # The time read-out counts the seconds played: it changes again and again.
    for second in 1 2; do
      shown=$(region_checksum "${time_readout[@]}")
      until_true "the time read-out going on ($second)" region_changed "$shown" "${time_readout[@]}"
    done
    click_on "${pause[@]}"
    move_away
    paused=$(wait_still "${preview[@]}")
    wait_still "${time_readout[@]}" >/dev/null
    click_on "${play[@]}"
    until_true "frames again after Play" region_changed "$paused" "${preview[@]}"
    # The read-out shows 1 after Play, another speed after Fast forward, 1 again after Slow
    # down; the speed buttons are worked with the movie paused.
    until_true "the speed read-out after Play" region_drawn "${speed[@]}"
    speed_one=$(wait_still "${speed[@]}")
    press s
    click_on "${faster[@]}"
    until_true "the read-out after Fast forward" region_changed "$speed_one" "${speed[@]}"
    click_on "${slower[@]}"
    until_true "the read-out back at 1 after Slow down" region_is "$speed_one" "${speed[@]}"
    stop_program
    ;;
  keys_pause_speed)
    # The keys do what the buttons do: S pauses (and again stays paused), Equal and Minus
    # step the speed read-out up and down, never below 1, and P plays on at 1.
    start_with_controls
    still=$(wait_still "${preview[@]}")
    press p
    move_away
    until_true "frames in the preview after P" region_changed "$still" "${preview[@]}"
    until_true "the speed read-out after P" region_drawn "${speed[@]}"
    speed_1=$(wait_still "${speed[@]}")
    press s
    move_away
    paused=$(wait_still "${preview[@]}")
    press s
    move_away
    [ "$(wait_still "${preview[@]}")" = "$paused" ] || fail "the preview moved after S pressed a second time"
    press equal
    until_true "the read-out after Equal" region_changed "$speed_1" "${speed[@]}"
    speed_2=$(wait_still "${speed[@]}")
    press equal
    until_true "the read-out after Equal again" region_changed "$speed_2" "${speed[@]}"
    press minus
    until_true "the read-out back one step after Minus" region_is "$speed_2" "${speed[@]}"
    press minus
    until_true "the read-out back at 1 after Minus" region_is "$speed_1" "${speed[@]}"
    # Minus at 1 leaves the speed at 1; Equal then gives 2, not 1.
    press minus
    press equal
    until_true "the read-out at 2 after Minus at 1 and Equal" region_is "$speed_2" "${speed[@]}"
    [ "$(region_checksum "${preview[@]}")" = "$paused" ] || fail "the speed keys started the paused movie"
    press p
    move_away
    until_true "frames again after P" region_changed "$paused" "${preview[@]}"
    until_true "the read-out at 1 after P" region_is "$speed_1" "${speed[@]}"
    stop_program
    ;;
  volume_gain)
    # The sound reaches the audio outputs at the gain the volume slider sets, the loudness
    # to the fourth power, on both channels alike: measured at the start value 0.75, at 1 (a
    # click past the track's right end) and at 0.5 (a click on the track's middle). The movie
    # plays a tone on each channel, the right one half as loud as the left. The slider is set
    # with the movie paused.
    make_movie "$work/fisheyemovies/a.mp4" 120 red \
      "aevalsrc=0.2*sin(2*PI*440*t)|0.1*sin(2*PI*660*t):s=48000:c=stereo:d=120"
    write_parameters "$good_parameters"
    start_program
    until_true "the control window" find_control_window
    until_true "the volume slider" placed_region_drawn "${volume_track[@]}"
    press p
    at_start=$(listen_level)
    click_paused 10 20 600 260
    at_one=$(listen_level $at_start)
    click_paused 10 20 395 260
    at_half=$(listen_level $at_one)
    echo "levels (left right): $at_start at 0.75, $at_one at 1, $at_half at 0.5"
    expect_ratio "the right channel to the left at 1" "$(ratios "${at_one#* }" "${at_one%% *}")" 0.5
    expect_ratio "0.75 to 1" "$(ratios "$at_start" "$at_one")" 0.31640625
    expect_ratio "0.5 to 1" "$(ratios "$at_half" "$at_one")" 0.0625
    stop_program
    ;;
  step_movies)
    # Three movies: Previous from a wraps to c (as long as a), Next goes back to a, then to b
    # (shorter), to c and wraps round to a. The name and the duration follow; the durations
    # tell the two directions apart.
    start_with_controls
    name_a=$(wait_still "${file_name[@]}")
    duration_a=$(wait_still "${duration[@]}")
    click_on "${previous[@]}"
    until_true "another file name after Previous on the first" region_changed "$name_a" "${file_name[@]}"
    [ "$(wait_still "${duration[@]}")" = "$duration_a" ] ||
      fail "Previous on the first movie did not go to the last one, as long as the first"
    name_c=$(region_checksum "${file_name[@]}")
    click_on "${next[@]}"
    until_true "the first movie again after Next on the last" region_is "$name_a" "${file_name[@]}"
    click_on "${next[@]}"
    until_true "another duration after Next on the first" region_changed "$duration_a" "${duration[@]}"
    name_b=$(region_checksum "${file_name[@]}")
    [ "$name_b" != "$name_a" ] && [ "$name_b" != "$name_c" ] || fail "Next on the first did not show the second name"
    click_on "${next[@]}"
    until_true "the last movie after Next on the second" region_is "$name_c" "${file_name[@]}"
    until_true "the last movie's duration" region_is "$duration_a" "${duration[@]}"
    click_on "${next[@]}"
    until_true "the first movie again after Next on the last" region_is "$name_a" "${file_name[@]}"
    stop_program
    ;;
  loop)
    # b.mp4 runs 3 s: red for its first second, then blue with a white box moving across.
    # With the loop on, the preview goes from red to blue and back to red: the movie passed
    # its end and started again. Turned off, the movie stops at its next end: the preview
    # stands still only on the last blue frame.
    make_movie "$work/fisheyemovies/a.mp4" 60
    make_movie "$work/fisheyemovies/b.mp4" 3 "color=c=red:s=128x128:r=30:d=1[a];\
color=c=blue:s=128x128:r=30:d=2[bg];color=c=white:s=24x48:r=30:d=2[box];\
[bg][box]overlay=x=t*40:y=40[b];[a][b]concat=n=2:v=1:a=0"
    write_parameters "$good_parameters"
    start_program
    until_true "the control window" find_control_window
    until_true "the file name" placed_region_drawn "${file_name[@]}"
    name_a=$(region_checksum "${file_name[@]}")
    click_on "${next[@]}"
    until_true "the second movie after Next" region_changed "$name_a" "${file_name[@]}"
    click_on "${loop_box[@]}"
    click_on "${play[@]}"
    move_away
    until_true "the movie's red start in the preview" preview_shows red
    until_true "the movie's blue rest in the preview" preview_shows blue
    until_true "the red start again after the end" preview_shows red
    until_true "the blue rest again" preview_shows blue
    click_on "${loop_box[@]}"
    move_away
    until_true "the movie stopped on its blue end" stopped_on blue
    stop_program
    ;;
  scrub_and_volume)
    # Every click on the scrub track moves the handle there, seeks and plays: the first after
    # start as the fifth, each from a movie paused with S. A click on the volume track moves
    # its handle.
    start_with_controls
    scrub_plays 200
    for x in 300 400 500; do
      click_on 20 20 $((x - 10)) 320
    done
    scrub_plays 600
    press s
    move_away
    before=$(wait_still "${volume_track[@]}")
    click_on 20 20 250 260
    move_away
    until_true "the volume handle moved" region_changed "$before" "${volume_track[@]}"
    stop_program
    ;;
  step_keeps_pause)
    # S, a scrub away from 0 (which plays), S, then Next: the next movie opens and stays
    # paused; P plays it.
    start_with_controls
    press s
    still=$(wait_still "${preview[@]}")
    click_on 20 20 390 320
    move_away
    until_true "frames after the scrub" region_changed "$still" "${preview[@]}"
    press s
    move_away
    wait_still "${preview[@]}" >/dev/null
    name_a=$(wait_still "${file_name[@]}")
    click_on "${next[@]}"
    move_away
    until_true "the next movie's name after Next" region_changed "$name_a" "${file_name[@]}"
    paused=$(wait_still "${preview[@]}")
    [ "$(wait_still "${preview[@]}")" = "$paused" ] || fail "the next movie played after S and Next"
    press p
    move_away
    until_true "frames after P" region_changed "$paused" "${preview[@]}"
    stop_program
    ;;
  movie_name_as_written)
    # A movie named with blanks, quotes and letters beyond ASCII shows its name as written:
    # as wide as the name of the same length in plain letters of the movie after it, where
    # its URL's escapes ("%20", "%C3%A9") would make it more than twice as wide.
    written=$'It\'s "Our" Caf\u00e9 \u2013 \u00c6r\u00f8 \u00dcn\u00efc\u00f8d\u00e9.mp4'
    plain='Its_SOurS_Cafe_-_Aero_Unicode.mp4'
    make_movie "$work/fisheyemovies/$written" 20
    make_movie "$work/fisheyemovies/$plain" 20
    write_parameters "$good_parameters"
    start_program
    until_true "the control window" find_control_window
    name_row=(800 34 0 453)
    until_true "the first movie's name" placed_region_drawn "${name_row[@]}"
    first=$(wait_still "${name_row[@]}")
    width_written=$(text_width "${name_row[@]}")
    press Right
    until_true "the second movie's name after Right" region_changed "$first" "${name_row[@]}"
    wait_still "${name_row[@]}" >/dev/null
    width_plain=$(text_width "${name_row[@]}")
    echo "the names are $width_written and $width_plain pixels wide"
    [ "$width_written" -gt 0 ] && [ $((width_written * 4)) -lt $((width_plain * 5)) ] &&
      [ $((width_written * 5)) -gt $((width_plain * 4)) ] ||
      fail "the name \"$written\" is drawn $width_written pixels wide, the plain one $width_plain"
    stop_program
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "passed: controls $case_name"
