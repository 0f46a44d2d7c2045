#!/usr/bin/env bash
# `make run`: starts halcyra in a working directory until Ctrl-C.
#
#   tools/run.sh BUILD_DIR [DIR]
#
# Without DIR it runs in demo/ of the repository, prepared on first use: a generated
# fisheye demo movie in demo/fisheyemovies/ and the default parameters.data. Without a
# usable display ($DISPLAY unset or unreachable) it starts the private virtual two-monitor
# X server of the tests first, takes a screenshot after a few seconds and names the file.
# Ctrl-C (or SIGTERM) stops halcyra, then the X server; the script exits with halcyra's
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

# The parameters every key handler starts from: 0, kept within the handler's range. So
# the projector throw, dome radius and mirror radius sit at their minimum and the
# projector direction and dome flip at 1. Order: projector x, projector z, projector
# tilt, projector direction, lens shift, throw, dome radius, dome tilt, backfade type,
# dome flip, mirror x, mirror z, mirror radius, xy cut, yz cut.
default_parameters="0 0 0 1 0 0.5 1 0 0 1 0 0 0.1 0 0"

# A 180-degree fisheye (dome master) test pattern, 1024x1024, six seconds, with a 440 Hz
# tone: the moving test card and a grid of 10-degree rings and 15-degree spokes, seen
# from the zenith, cut to the circle.
make_demo_movie() {
  local movie=$1 outside='gt(hypot(X-W/2+0.5,Y-H/2+0.5),W/2)'
  local picture="[0:v]vflip,drawgrid=w=iw/24:h=ih/18:t=2:c=white@0.8"
  picture+=",v360=input=e:output=fisheye:h_fov=180:v_fov=180:pitch=90:w=1024:h=1024"
  picture+=",format=yuv420p,geq=lum='if($outside,16,lum(X,Y))'"
  picture+=":cb='if($outside,128,cb(X,Y))':cr='if($outside,128,cr(X,Y))'[v]"
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "testsrc2=size=2048x1024:rate=30:duration=6" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=6" \
    -filter_complex "$picture" -map "[v]" -map 1:a \
    -c:v libx264 -preset veryfast -crf 23 -c:a aac -b:a 128k -movflags +faststart \
    -shortest "$movie"
}

prepare_demo() {
  local demo=$1 movie=$1/fisheyemovies/fisheye-test-pattern.mp4
  mkdir -p "$demo/fisheyemovies"
  if [ ! -s "$movie" ]; then
    echo "Generating the demo movie $movie"
    make_demo_movie "$movie.part.mp4"
    mv "$movie.part.mp4" "$movie"
  fi
  if [ ! -e "$demo/parameters.data" ]; then
    echo "$default_parameters" >"$demo/parameters.data"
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
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  [ -z "$tail_pid" ] || wait "$tail_pid" 2>/dev/null || true
  if [ -n "$private_display" ]; then
    bash "$repo/tests/services/display.sh" stop "$state/display" || true
  fi
}
trap cleanup EXIT

if ! display_usable; then
  echo "No usable display${DISPLAY:+ at $DISPLAY}: starting a private virtual two-monitor X server"
  bash "$repo/tests/services/display.sh" start "$state/display"
  private_display=1
  set -a
  # shellcheck source=/dev/null
  source "$state/display/env"
  set +a
fi

# halcyra runs in its own session: a Ctrl-C reaches this script, which passes it on once
# and then still stops the X server.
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

if [ -n "$private_display" ]; then
  for _ in $(seq 20); do
    if ! kill -0 "$pid" 2>/dev/null || [ -n "$stop_requested" ]; then break; fi
    sleep 0.2
  done
  if kill -0 "$pid" 2>/dev/null && [ -z "$stop_requested" ]; then
    shot=$state/screenshot-$(date +%Y%m%d-%H%M%S).png
    if xwd -root -silent | convert xwd:- "png:$shot"; then
      echo "Screenshot of the virtual display: $shot"
    else
      echo "run.sh: the screenshot failed" >&2
    fi
    echo "halcyra runs on the virtual display $DISPLAY; log $log," \
      "X server log $state/display/Xorg.log; Ctrl-C stops it"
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
