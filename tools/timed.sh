#!/usr/bin/env bash
# Runs a command and then prints how long it took, passed or not, so that a slow step of a
# long run shows itself.
#
#   tools/timed.sh WHAT COMMAND...
#
# Exits with the command's status.
what=${1:?usage: $0 WHAT COMMAND...}
shift
start=$SECONDS
status=0
"$@" || status=$?
took=$((SECONDS - start))
verdict=passed
[ "$status" -eq 0 ] || verdict="failed (status $status)"
printf '== %s: %d min %02d s, %s\n' "$what" $((took / 60)) $((took % 60)) "$verdict"
exit "$status"
