#!/usr/bin/env bash
# End-to-end case of the warp keys: with a movie playing, each of the fifteen parameter keys
# changes the output screen, and the same key with Shift brings the picture back (B the other
# way round, D and Y flipping back). It runs the real halcyra like halcyra_e2e.sh, whose
# helpers it takes as they stand.
#
#   halcyra_keys_e2e.sh keys_step_the_warp | back_fade_key | key_storm_settles
#
# The environment is that of halcyra_e2e.sh. Every wait is bounded by its watchdog.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The helpers: everything of halcyra_e2e.sh before its cases.
# shellcheck source=/dev/null
e2e_dir=$here
source <(sed '/^## The cases\./,$d' "$here/halcyra_e2e.sh")

# now: the seconds since the epoch, with fractions.
now() {
  date +%s.%N
}

# elapsed SINCE: the seconds from the time SINCE (as `now` prints it) to now.
elapsed() {
  echo "$(now) - $1" | bc -l
}

# longer_than A B: whether the number of seconds A exceeds B.
longer_than() {
  [ "$(echo "$1 > $2" | bc -l)" = 1 ]
}

# read_output: reads the output screen once; `reading` is its checksum and `read_at` (in
# microseconds) the time the read began. The picture read was on the screen then or a little
# later, so times taken from read_at leave out the read itself: a whole screen takes up to a
# second to read on two busy cores, which is the test's time, not the program's.
# (${EPOCHREALTIME/./}: the time in microseconds, read without starting a process.)
read_output() {
  read_at=${EPOCHREALTIME/./}
  reading=$(screen_checksum "${output[@]}")
}

# us SECONDS: the seconds (with fractions, as `now` or bc print them) in whole microseconds,
# counted in the shell: awk's integers end at 2^31.
us() {
  local whole=${1%%.*} fraction=000000
  [[ $1 != *.* ]] || fraction=${1#*.}000000
  echo $((${whole:-0} * 1000000 + 10#${fraction:0:6}))
}

# seconds MICROSECONDS: the microseconds as seconds.
seconds() {
  awk -v us="$1" 'BEGIN { printf "%.3f", us / 1000000 }'
}

# step_latency KEY: presses KEY on a still picture and prints the seconds until a read of the
# output screen has shown it changed: how fast this machine, as loaded as it is now, shows one
# warp step (by the end of the read: the screen surely showed it by then).
step_latency() {
  local before started deadline=$((SECONDS + watchdog))
  before=$(wait_for_still_screen)
  started=${EPOCHREALTIME/./}
  press "$1"
  until read_output && [ "$reading" != "$before" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the output screen did not change within $watchdog s after $1"
  done
  seconds $((${EPOCHREALTIME/./} - started))
}

# last_change_after SINCE QUIET: watches the output screen until it has not changed for QUIET
# seconds and prints how many seconds after the time SINCE (as `now` prints it) it last
# changed, by the first read that showed the last picture (the first read, when it stays).
last_change_after() {
  local deadline=$((SECONDS + watchdog * 4)) quiet last changed
  quiet=$(us "$2")
  until read_output; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the output screen could not be read after the keys"
  done
  last=$reading changed=$read_at
  while [ $((${EPOCHREALTIME/./} - changed)) -le "$quiet" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the output screen still changed $((watchdog * 4)) s after the keys"
    read_output || continue
    if [ "$reading" != "$last" ]; then
      last=$reading changed=$read_at
    fi
  done
  seconds $((changed - $(us "$1")))
}

# step_and_back KEY FIRST SECOND: FIRST (the key alone or with Shift) changes the output
# screen, and SECOND brings back the picture before FIRST.
step_and_back() {
  local before
  before=$(wait_for_still_screen)
  press "$2"
  wait_for_screen_change "${output[@]}" "$before"
  press "$3"
  wait_for_screen "${output[@]}" "$before" "the picture before $2 (after $3)"
  echo "key $1: $2 changed the output, $3 brought it back"
}

# start_playing PARAMETERS: starts halcyra with a still red movie and PARAMETERS, and plays.
start_playing() {
  local before
  make_movie "$work/fisheyemovies/a.mp4" 300 red
  write_parameters "$1"
  start_program
  wait_until_started
  wait_for_window 1920 1080 1280 0 >/dev/null
  before=$(wait_for_still_screen)
  press p
  wait_for_screen_change "${output[@]}" "$before"
}

case $case_name in
  keys_step_the_warp)
    # A rig where no parameter sits at a bound and the cutting planes cross the lit dome, so
    # that one step of any parameter moves an edge. Twelve keys step their parameter down
    # alone and up with Shift; D and Y flip with or without Shift.
    start_playing '0.8 -0.2 5 1 0.1 2.2 2.5 10 2 1 2.2 -0.3 0.3 0.5 1.5\n'
    for key in x z a v f r t w e m 1 2; do
      step_and_back "$key" "$key" "shift+$key"
    done
    step_and_back d d shift+d
    step_and_back y shift+y y
    stop_program
    ;;
  key_storm_settles)
    # 300 warp keys in about 3 s, x and X in turn, so that every step moves the picture: the
    # picture follows the last of them at once instead of working through a queue, and
    # SIGTERM right after ends the program at once. "At once" is measured against how long
    # this machine takes to show one step (a busy machine is slower at both).
    start_playing '0.8 -0.2 5 1 0.1 2.2 2.5 10 2 1 2.2 -0.3 0.3 0.5 1.5\n'
    step=$(step_latency x)
    press shift+x
    # As many steps one way as the other: every step counted brings back this picture.
    before=$(wait_for_still_screen)
    keys=()
    for _ in $(seq 150); do keys+=(x shift+x); done
    xdotool mousemove 640 400 key --delay 10 "${keys[@]}" || fail "xdotool could not press the keys"
    last_key=$(now)
    # The keys' handler steps still run one per key, so a busy machine takes longer to work
    # through them than to show one step: the limit leaves it three steps' time.
    settled=$(last_change_after "$last_key" $(echo "2 + 3 * $step" | bc -l))
    limit=$(echo "0.5 + 3 * $step" | bc -l)
    echo "load $(cut -d" " -f1 /proc/loadavg): one step shows in $step s; the picture last changed $settled s after the last key (limit $limit s)"
    ! longer_than "$settled" "$limit" || fail "the picture changed $settled s after the last key (limit $limit s)"
    screen_is "${output[@]}" "$before" || fail "after the storm the picture is not the one before it: a step was lost"
    # The same storm again, and SIGTERM right after it.
    xdotool mousemove 640 400 key --delay 10 "${keys[@]}" || fail "xdotool could not press the keys"
    stop_limit=$(echo "2 + 3 * $step" | bc -l)
    stopping=$(now)
    stop_program
    stopped=$(elapsed "$stopping")
    echo "SIGTERM after the storm: ended in $stopped s (limit $stop_limit s)"
    ! longer_than "$stopped" "$stop_limit" || fail "halcyra took $stopped s to end after SIGTERM (limit $stop_limit s)"
    ;;
  back_fade_key)
    # The back fade darkens the dome's far side (+x), which this rig lights by flipping the
    # dome; B alone steps the fade up (its band moves in), B with Shift back down.
    start_playing '0.8 -0.2 5 1 0.1 2.2 2.5 10 2 -1 2.2 -0.3 0.3 -10 10\n'
    step_and_back b b shift+b
    stop_program
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "passed: $case_name"
