#!/usr/bin/env bash
# `make run`: starts halcyra in a working directory until Ctrl-C.
#
#   tools/run.sh BUILD_DIR [DIR]
#
# Without DIR it runs in demo/ of the repository, prepared on first use: a generated
# 2048x2048 fisheye test movie with sound in demo/fisheyemovies/ and a parameters.data for
# a small mirror dome. Without a usable display ($DISPLAY unset or unreachable) it starts
# the private virtual two-monitor X server and the dummy JACK audio server of the tests,
# waits for halcyra's two windows, presses Play (the P key, through XTest), waits for the
# warped movie to show on the output screen, and writes a screenshot of both screens whose
# path it prints.
# Ctrl-C (or SIGTERM) stops halcyra, then the servers; the script exits with halcyra's
# status.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [DIR]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
program=$build/runtime/halcyra
if [ ! -x "$program" ]; then
  echo "run.sh: $program is missing; build it first (make build)" >&2
  exit 1
fi
state=$build/run
mkdir -p "$state"

# An ASan build (make CMAKE_FLAGS=-DHALCYRA_SANITIZE=address) reads the tests' suppressions
# of third-party leaks, so that its exit status tells of our own leaks only.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$repo/tests/services/lsan.supp:print_suppressions=0}

# The demo rig: a 5 m dome (radius 2.5) with a spherical mirror of radius 0.3 just inside
# its rim, 0.3 below the spring line; the projector stands 1.4 nearer the centre, a little
# above the mirror's centre, and looks straight out at it (direction +1, no tilt, no lens
# shift), with a throw ratio of 2.2 so that the mirror fills the picture's width. The
# light comes back off the mirror's upper half into the whole dome. No dome tilt, no back
# fading, no dome flip, and the cutting planes out of the way (z -10, x 10). In file
# order: projector x, projector z, projector tilt, projector direction, lens shift,
# throw, dome radius, dome tilt, backfade type, dome flip, mirror x, mirror z, mirror
# radius, xy cut, yz cut.
demo_parameters="0.8 -0.2 0 1 0 2.2 2.5 0 0 1 2.2 -0.3 0.3 -10 10"
# What earlier versions of this script wrote; such a file is replaced by the rig above.
old_demo_parameters="0 0 0 1 0 0.5 1 0 0 1 0 0 0.1 0 0"

# A 180-degree fisheye (dome master) test card, 2048x2048 at 30 fps, eight seconds, with a
# 440 Hz tone: the moving test card and a grid of 10-degree rings and 15-degree spokes,
# seen from the zenith, black outside the circle (a mask made once, laid over every
# frame).
make_demo_movie() {
  local movie=$1 seconds=8 size=2048
  local mask="color=black:size=${size}x${size}:rate=30:duration=0.04,format=rgba"
  mask+=",geq=r=0:g=0:b=0:a='255*gt(hypot(X-$size/2+0.5,Y-$size/2+0.5),$size/2)'"
  local picture="[0:v]vflip,drawgrid=w=iw/24:h=ih/18:t=2:c=white@0.8"
  picture+=",v360=input=e:output=fisheye:h_fov=180:v_fov=180:pitch=90:w=${size}:h=${size}[f]"
  picture+=";[f][2:v]overlay,format=yuv420p[v]"
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "testsrc2=size=${size}x$((size / 2)):rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -f lavfi -i "$mask" \
    -filter_complex "$picture" -map "[v]" -map 1:a \
    -c:v libx264 -preset veryfast -crf 23 -c:a aac -b:a 128k -movflags +faststart \
    -shortest "$movie"
}

prepare_demo() {
  local demo=$1 movie=$1/fisheyemovies/fisheye-test-card-2048.mp4
  mkdir -p "$demo/fisheyemovies"
  # The smaller movie of earlier versions would join the play list: it goes.
  rm -f "$demo/fisheyemovies/fisheye-test-pattern.mp4"
  if [ ! -s "$movie" ]; then
    echo "Generating the demo movie $movie (about half a minute)"
    make_demo_movie "$movie.part.mp4"
    mv "$movie.part.mp4" "$movie"
  fi
  if [ ! -e "$demo/parameters.data" ] ||
    [ "$(cat "$demo/parameters.data")" = "$old_demo_parameters" ]; then
    echo "$demo_parameters" >"$demo/parameters.data"
  fi
}

if [ $# -eq 2 ]; then
  [ -d "$2" ] || { echo "run.sh: $2 is not a folder" >&2; exit 1; }
  dir=$(cd "$2" && pwd)
else
  dir=$repo/demo
  prepare_demo "$dir"
fi

display_usable() {
  [ -n "${DISPLAY:-}" ] && timeout 10 xset q >/dev/null 2>&1
}

pid=
tail_pid=
private_display=
private_audio=
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  [ -z "$tail_pid" ] || wait "$tail_pid" 2>/dev/null || true
  if [ -n "$private_audio" ]; then
    bash "$repo/tests/services/audio.sh" stop "$state/audio" || true
  fi
  if [ -n "$private_display" ]; then
    bash "$repo/tests/services/display.sh" stop "$state/display" || true
  fi
}
trap cleanup EXIT

if ! display_usable; then
  echo "No usable display${DISPLAY:+ at $DISPLAY}: starting a private virtual two-monitor X server"
  private_display=1
  bash "$repo/tests/services/display.sh" start "$state/display"
  set -a
  # shellcheck source=/dev/null
  source "$state/display/env"
  set +a
  # Sound goes to a dummy JACK server of its own, named after this build tree so that
  # two trees can run at once.
  jack_name=halcyra-run-$(printf '%s' "$state" | md5sum | cut -c1-8)
  echo "Starting a private dummy JACK audio server '$jack_name'"
  private_audio=1
  bash "$repo/tests/services/audio.sh" start "$state/audio" "$jack_name"
  export JACK_DEFAULT_SERVER=$jack_name
fi

# halcyra runs in its own session: a Ctrl-C reaches this script, which passes it on once
# and then still stops the servers.
log=$state/halcyra.log
echo "Starting $program in $dir (display $DISPLAY); log $log"
(cd "$dir" && exec setsid "$program") </dev/null >"$log" 2>&1 &
pid=$!
tail -n +1 -f --pid="$pid" "$log" &
tail_pid=$!

stop_requested=
# shellcheck disable=SC2317  # run by the signal traps
forward() {
  stop_requested=1
  kill "-$1" "$pid" 2>/dev/null || true
}
trap 'forward INT' INT
trap 'forward TERM' TERM HUP

# Whether to go on waiting: halcyra runs and nobody asked to stop.
running() {
  kill -0 "$pid" 2>/dev/null && [ -z "$stop_requested" ]
}

# halcyra's mapped windows, one id a line (SDL marks its windows with the process id).
program_windows() {
  xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true
}

# Waits up to $1 seconds for halcyra's control window and output window to be mapped;
# prints how many it found.
wait_for_windows() {
  local deadline=$((SECONDS + $1)) count=0
  while running && [ "$SECONDS" -lt "$deadline" ]; do
    count=$(program_windows | wc -l)
    [ "$count" -lt 2 ] || break
    sleep 0.2
  done
  echo "$count"
}

# The mean brightness (0 to 1) of the upper middle of the secondary screen, where the
# demo rig's warp puts the movie (the caption sits below it).
warp_area_brightness() {
  xwd -root -silent 2>/dev/null | convert xwd:- -crop 600x300+1940+150 +repage -colorspace Gray \
    -format '%[fx:mean]' info: 2>/dev/null || echo 0
}

# Waits up to $1 seconds for the warped movie to show on the secondary screen; says whether
# it did. (The caption alone changes the screen before the first frame arrives.)
wait_for_warped_movie() {
  local deadline=$((SECONDS + $1))
  while running && [ "$SECONDS" -lt "$deadline" ]; do
    awk -v b="$(warp_area_brightness)" 'BEGIN { exit !(b > 0.05) }' && return 0
    sleep 0.5
  done
  return 1
}

# The centre of halcyra's window on the primary screen (the control window), as "X Y".
control_window_centre() {
  local window X Y WIDTH HEIGHT
  for window in $(program_windows); do
    X=1280 Y=0 WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$')"
    if [ "$X" -lt 1280 ]; then
      echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
      return
    fi
  done
  echo "600 530"
}

show_window_geometry() {
  local window
  for window in $(program_windows); do
    echo "  window $window: $(xdotool getwindowname "$window" 2>/dev/null)" \
      "$(xdotool getwindowgeometry "$window" 2>/dev/null | tail -n +2 | tr -s ' \n' ' ')"
  done
}

if [ -n "$private_display" ]; then
  # A busy machine takes long to open GL windows; a minute is plenty.
  windows=$(wait_for_windows 60) || windows=0
  if running; then
    if [ "$windows" -lt 2 ]; then
      echo "run.sh: halcyra mapped $windows of its 2 windows within a minute:" \
        "the player's graph does not open both yet; see the log $log" >&2
    fi
    if [ "$windows" -ge 1 ]; then
      echo "halcyra's windows:"
      show_window_geometry
      # The player starts paused: P plays. Keys reach the window under the pointer (there
      # is no window manager), so the pointer goes to the control window first.
      read -r centre_x centre_y < <(control_window_centre)
      if xdotool mousemove "$centre_x" "$centre_y" key p; then
        echo "Pressed Play (P)"
      else
        echo "run.sh: pressing P through XTest failed" >&2
      fi
      if wait_for_warped_movie 30; then
        echo "The output screen shows the warped movie"
      else
        echo "run.sh: the output screen showed no warped movie within 30 seconds of Play" >&2
      fi
    fi
  fi
  if running; then
    shot=$state/screenshot-$(date +%Y%m%d-%H%M%S).png
    if xwd -root -silent | convert xwd:- "png:$shot"; then
      echo "Screenshot of both screens (primary 1280x800 left, secondary 1920x1080 right): $shot"
    else
      echo "run.sh: the screenshot failed" >&2
    fi
    echo "halcyra runs on the virtual display $DISPLAY; log $log," \
      "X server log $state/display/Xorg.log, JACK log $state/audio/jackd.log; Ctrl-C stops it"
  fi
fi

# `wait` returns early when a signal is trapped; go on until halcyra has ended, then take
# its exit status (bash keeps it).
while kill -0 "$pid" 2>/dev/null; do
  wait "$pid" || true
done
status=0
wait "$pid" || status=$?
pid=
echo "halcyra exited with status $status"
exit "$status"
