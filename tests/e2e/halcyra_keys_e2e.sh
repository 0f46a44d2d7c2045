#!/usr/bin/env bash
# End-to-end case of the warp keys: with a movie playing, each of the fifteen parameter keys
# changes the output screen, and the same key with Shift brings the picture back (B the other
# way round, D and Y flipping back). It runs the real halcyra like halcyra_e2e.sh, whose
# helpers it takes as they stand.
#
#   halcyra_keys_e2e.sh keys_step_the_warp | back_fade_key
#
# The environment is that of halcyra_e2e.sh. Every wait is bounded by its watchdog.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The helpers: everything of halcyra_e2e.sh before its cases.
# shellcheck source=/dev/null
source <(sed '/^## The cases\./,$d' "$here/halcyra_e2e.sh")

# The output screen.
output=(1920 1080 1280 0)

# wait_for_screen WIDTH HEIGHT X Y CHECKSUM WHAT: waits until that part of the root window
# has the checksum CHECKSUM again.
wait_for_screen() {
  until_true "$6" screen_is "$1" "$2" "$3" "$4" "$5"
}

# screen_is WIDTH HEIGHT X Y CHECKSUM: whether that part of the root window has the checksum.
screen_is() {
  [ "$(screen_checksum "$1" "$2" "$3" "$4")" = "$5" ]
}

# wait_for_still_screen: waits until the output screen shows the same picture twice in a
# row, and prints its checksum.
wait_for_still_screen() {
  local deadline=$((SECONDS + watchdog)) last now
  last=$(screen_checksum "${output[@]}")
  while :; do
    sleep 0.3
    now=$(screen_checksum "${output[@]}")
    [ "$now" != "$last" ] || break
    last=$now
    [ "$SECONDS" -lt "$deadline" ] || fail "the output screen did not settle within $watchdog s"
  done
  echo "$now"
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
