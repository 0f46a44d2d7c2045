#!/usr/bin/env bash
# Test of the end-to-end cases' screen reading (halcyra_e2e.sh), against a screen reader
# that refuses some reads as the X server does while a window is reconfigured: a refused read
# is tried again, and a part that could not be read never counts as a change.
#
#   halcyra_e2e_helpers_test.sh SCRATCH_FOLDER
#
# Needs no X server: the reader is a script.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=${1:?usage: $0 SCRATCH_FOLDER}
mkdir -p "$scratch"
reader=$scratch/grab
# The reader refuses as many reads as the file "refusals" says, then prints the file
# "picture".
cat >"$reader" <<'EOF'
#!/usr/bin/env bash
state=$(dirname "$0")
left=$(cat "$state/refusals")
if [ "$left" -gt 0 ]; then
  echo $((left - 1)) >"$state/refusals"
  echo "refused" >&2
  exit 1
fi
cat "$state/picture"
EOF
chmod +x "$reader"

export HALCYRA_PROGRAM=/bin/false HALCYRA_E2E_WORK=$scratch DISPLAY=:none HALCYRA_E2E_GRAB=$reader
# shellcheck source=/dev/null
e2e_dir=$here
source <(sed '/^## The cases\./,$d' "$here/halcyra_e2e.sh") helpers
set +e

failures=0
# check WHAT EXPECTED ACTUAL
check() {
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "WRONG: $1: expected $2, got $3"
    failures=$((failures + 1))
  fi
}

# outcome COMMAND...: "yes" when COMMAND succeeds, "no" when it fails.
outcome() {
  if "$@" >/dev/null 2>&1; then echo yes; else echo no; fi
}

printf 'ABC' >"$scratch/picture"
shown=$(printf 'ABC' | md5sum | cut -d' ' -f1)
other=$(printf 'XYZ' | md5sum | cut -d' ' -f1)

# refusals | what | command... | expected
while IFS='|' read -r refusals what command expected; do
  echo "$refusals" >"$scratch/refusals"
  # shellcheck disable=SC2086  # the command's words
  check "$what" "$expected" "$(outcome $command)"
done <<EOF
0|a part read at once|screen_checksum 1 1 0 0|yes
2|a part read at the third try|screen_checksum 1 1 0 0|yes
3|a part refused three times|screen_checksum 1 1 0 0|no
0|the same picture as before is no change|screen_differs 1 1 0 0 $shown|no
0|another picture than before is a change|screen_differs 1 1 0 0 $other|yes
2|another picture read at the third try is a change|screen_differs 1 1 0 0 $other|yes
3|a part refused three times is no change|screen_differs 1 1 0 0 $other|no
3|a pixel refused three times has no colour|pixel_is 0 0 black|no
EOF

echo 2 >"$scratch/refusals"
check "the checksum read at the third try" "$shown" "$(screen_checksum 1 1 0 0 2>/dev/null)"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
