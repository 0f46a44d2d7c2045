# shellcheck shell=bash disable=SC2034  # command and state are the sourcing script's
# Sourced by the service scripts, which each take COMMAND STATE_DIR [ARGUMENT...] and define
# usage.

# Whether process $1 lives (a zombie does not).
alive() {
  local status
  status=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$status" ] && [ "$status" != Z ]
}

# take_command_line COMMAND STATE_DIR [ARGUMENT...]: sets command, and state to STATE_DIR
# (made when missing) as an absolute path; usage when either is missing.
take_command_line() {
  [ $# -ge 2 ] || usage
  command=$1
  mkdir -p "$2"
  state=$(cd "$2" && pwd)
}
