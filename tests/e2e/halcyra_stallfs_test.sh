#!/usr/bin/env bash
# Test of the stalling share the end-to-end cases use (halcyra_stallfs through
# halcyra_share.sh): each rule holds up what it names and nothing else, and removing it lets
# the waiting operation finish; a trickle gives part of a file at a time; the access log
# notes each open and the bytes each read gave; the cap fails a wait; unmounting frees a waiting caller and leaves no mount; a machine that can't mount
# says why. Skips (77) where FUSE can't mount at all.
#
#   halcyra_stallfs_test.sh STALLFS SCRATCH_FOLDER

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export HALCYRA_E2E_STALLFS=${1:?usage: $0 STALLFS SCRATCH_FOLDER}
scratch=${2:?usage: $0 STALLFS SCRATCH_FOLDER}
# shellcheck source=tests/e2e/halcyra_share.sh
. "$here/halcyra_share.sh"
trap unmount_shares EXIT

rm -rf "$scratch"
src=$scratch/source mnt=$scratch/mount rules=$scratch/rules
# A file whose stat stalls sits in a folder of its own: look-ups in one folder wait for each
# other.
mkdir -p "$src/sub" "$src/slow"
echo "a" >"$src/slow/a.txt"
echo "a" >"$src/a.txt"
echo "b" >"$src/b.txt"
echo "c" >"$src/sub/c.txt"
head -c 100000 /dev/urandom >"$src/big"

if ! mount_share "$src" "$rules" "$mnt"; then
  # shellcheck disable=SC2154  # set by mount_share
  echo "skipped: $share_problem"
  exit 77
fi

failures=0
wrong() {
  echo "WRONG: $*"
  failures=$((failures + 1))
}

# finishes_within SECONDS PID: whether the process PID ends within SECONDS; its status is
# then in `status`.
finishes_within() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$2" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
  status=0
  wait "$2" || status=$?
}

# stalls RULES WAITING ANSWERING...: with the rules RULES (lines joined by ";") in force, the
# shell command WAITING is still waiting after 1 s, while each ANSWERING command succeeds
# meanwhile; once the rules are removed, WAITING finishes and succeeds. (WAITING runs once:
# a second look up of a name that waits would wait behind the first, beyond any signal.)
stalls() {
  local name=$1 waiting=$2 answering waiter
  shift 2
  local IFS=';'
  # shellcheck disable=SC2086  # one rule a field
  set_rules "$rules" $name
  unset IFS
  bash -c "$waiting" >/dev/null 2>&1 &
  waiter=$!
  for answering in "$@"; do
    timeout 5 bash -c "$answering" >"$scratch/answer.out" 2>&1 || wrong "$name: \"$answering\" did not answer at once: $(cat "$scratch/answer.out")"
  done
  ! finishes_within 1 "$waiter" || wrong "$name: \"$waiting\" did not wait"
  set_rules "$rules"
  if ! finishes_within 10 "$waiter"; then
    wrong "$name: \"$waiting\" still waited after the rule was removed"
    kill "$waiter"
  elif [ "$status" -ne 0 ]; then
    wrong "$name: \"$waiting\" failed after the rule was removed"
  fi
  echo "ok: $name"
}

#      rules                   waiting                       answering meanwhile
stalls "stat slow/a.txt"       "stat $mnt/slow/a.txt"        "stat $mnt/b.txt" "ls $mnt" "cat $mnt/sub/c.txt"
stalls "stat ./slow/a.txt"     "cat $mnt/slow/a.txt"         "stat $mnt/slow" "cat $mnt/a.txt"
stalls "list ."                "ls $mnt"                     "cat $mnt/a.txt" "ls $mnt/sub"
stalls "list sub/"             "ls $mnt/sub"                 "ls $mnt" "cat $mnt/sub/c.txt"
stalls "read big"              "cmp $mnt/big $src/big"       "stat $mnt/big" "exec 3<$mnt/big" "cat $mnt/a.txt"
stalls "rate big 20000"        "cmp $mnt/big $src/big"       "cat $mnt/a.txt"
stalls "list sub;stat slow/a.txt" "ls $mnt/sub; stat $mnt/slow/a.txt" "cat $mnt/a.txt"
# Rules for other paths, other kinds, or broken lines hold up nothing.
set_rules "$rules" "stat b.txt" "read a" "rate big" "rate big 0" "list" "nonsense a.txt"
timeout 5 cmp "$mnt/big" "$src/big" || wrong "rules for other files held up a read"
timeout 5 ls "$mnt/sub" >/dev/null || wrong "a listing of the root held up a subfolder"
echo "ok: other rules"

# A trickle gives part of the file in its first second, then the rest.
set_rules "$rules" "rate big 20000"
got=$(timeout 1 cat "$mnt/big" | wc -c)
{ [ "$got" -gt 0 ] && [ "$got" -lt 100000 ]; } || wrong "a trickle at 20000 bytes a second gave $got bytes in 1 s"
set_rules "$rules"
echo "ok: trickle"

# The access log: a line for each open of a file and for each read, with the bytes it gave,
# the trickle's short reads included; folders and stats add none.
unmount_shares
mount_share "$src" "$rules" "$mnt" 120 "$scratch/access.log" || wrong "no mount with an access log: $share_problem"
set_rules "$rules" "rate big 200000"
cat "$mnt/big" >/dev/null
set_rules "$rules"
cat "$mnt/a.txt" >/dev/null
cat "$mnt/a.txt" >/dev/null
stat "$mnt/b.txt" >/dev/null
ls "$mnt/sub" >/dev/null
# Per path: opens, reads and bytes given; any other line as it is.
summary=$(awk '$1 == "open" { opens[$2]++; seen[$2] } $1 == "read" { reads[$2]++; bytes[$2] += $4; seen[$2] }
               $1 != "open" && $1 != "read" { printf "odd line \"%s\"; ", $0 }
               END { for (path in seen) printf "%s %d %d %d; ", path, opens[path], reads[path], bytes[path] }' \
          "$scratch/access.log" | tr ';' '\n' | sed 's/^ //' | sort | xargs -d '\n' printf '%s; ')
# The trickle gives 20000 bytes a read at most: five reads for the 100000 bytes, and one
# that finds the end.
if [ "$summary" != "/a.txt 2 4 4; /big 1 6 100000; " ]; then
  wrong "the access log says (path opens reads bytes): $summary"
fi
echo "ok: access log"

# A wait ends with an error once the cap has run out.
unmount_shares
mount_share "$src" "$rules" "$mnt" 1 || wrong "no second mount: $share_problem"
set_rules "$rules" "stat slow/a.txt"
output=$(timeout 10 stat "$mnt/slow/a.txt" 2>&1)
status=$?
{ [ "$status" -ne 0 ] && [ "$status" -ne 124 ] && [[ $output == *"Input/output error"* ]]; } ||
  wrong "a stat past the cap: status $status, $output"
echo "ok: cap"

# Unmounting frees a caller that waits, and leaves no mount.
unmount_shares
mount_share "$src" "$rules" "$mnt" || wrong "no third mount: $share_problem"
set_rules "$rules" "stat slow/a.txt"
stat "$mnt/slow/a.txt" >/dev/null 2>&1 &
waiter=$!
! finishes_within 1 "$waiter" || wrong "a stat did not wait before the unmount"
unmount_shares
finishes_within 5 "$waiter" || wrong "a stat waiting on the share still waited after the unmount"
! grep -qF " $mnt " /proc/mounts || wrong "the share was still mounted after unmount_shares"
echo "ok: unmount"

# Where nothing can be mounted, mount_share says why.
(share_device=$scratch/no-device
 mount_share "$src" "$rules" "$mnt" && echo "mounted"
 echo "$share_problem") >"$scratch/no-device.out"
grep -qF "no FUSE device ($scratch/no-device)" "$scratch/no-device.out" ||
  wrong "no FUSE device: $(cat "$scratch/no-device.out")"
if mount_share "$scratch/missing" "$rules" "$mnt"; then
  wrong "a share of a missing folder was mounted"
else
  [[ $share_problem == *"could not be mounted"*"missing"* ]] || wrong "a failed mount said: $share_problem"
fi
unmount_shares
echo "ok: no mount"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "passed"
