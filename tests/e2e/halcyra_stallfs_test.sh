#!/usr/bin/env bash
# Test of the stalling share the end-to-end cases use (halcyra_stallfs through
# halcyra_share.sh): each rule holds up what it names and nothing else, and removing it lets
# the waiting operation finish; a dead share holds up reads under way and reads of a file
# just read (no page cache), or everything; a delay slows every operation and holds up none
# for good; a trickle gives part of a file at a time; a paced share shares its rate among all
# its reads, and holds them when it dies; the access log notes each stat, listing, open and
# the bytes each read gave, each with its time, and share_calls counts them; the cap fails a
# wait; unmounting frees a waiting caller and leaves no mount; a writable share takes writes and plain renames but no rename flags and no links;
# a share that can't be mounted says why, and whether this machine lacks what it takes. Skips
# (77) where FUSE can't mount at all.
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
# A dead share. The file read just before does not come from the page cache; a file opened
# before the share died (descriptor 3) can't be read from either.
exec 3<"$mnt/big"
cat "$mnt/sub/c.txt" >/dev/null
stalls "dead reads"            "cat $mnt/sub/c.txt"          "stat $mnt/big" "ls $mnt" "exec 4<$mnt/a.txt"
stalls "dead reads"            "head -c 10 <&3"              "stat $mnt/b.txt"
stalls "dead all"              "stat $mnt/b.txt"
stalls "dead all"              "ls $mnt/sub"
stalls "dead all"              "cat $mnt/a.txt"
stalls "dead all"              "head -c 10 <&3"

# A read under way when the share dies (here in its delay) waits too, and answers in full
# once the share is back.
set_rules "$rules" "delay 3"
python3 -c 'import os, sys; sys.stdout.buffer.write(os.pread(3, 4096, 0))' >"$scratch/under-way.out" &
waiter=$!
! finishes_within 1 "$waiter" || wrong "a read did not wait for its delay"
set_rules "$rules" "dead reads"
! finishes_within 4 "$waiter" || wrong "a read under way when the share died answered"
set_rules "$rules"
if ! finishes_within 10 "$waiter"; then
  wrong "a read under way still waited after the share was back"
  kill "$waiter"
fi
cmp -s "$scratch/under-way.out" <(head -c 4096 "$src/big") || wrong "the read under way gave the wrong bytes"
exec 3<&-
echo "ok: a read under way"

# slows RULE COMMAND: with RULE in force, COMMAND is still going after 1 s, and finishes by
# itself within 10 s, rightly.
slows() {
  local waiter
  set_rules "$rules" "$1"
  bash -c "$2" >/dev/null 2>&1 &
  waiter=$!
  ! finishes_within 1 "$waiter" || wrong "$1: \"$2\" was not slowed"
  if ! finishes_within 10 "$waiter"; then
    wrong "$1: \"$2\" did not finish while the rule stood"
    kill "$waiter"
  elif [ "$status" -ne 0 ]; then
    wrong "$1: \"$2\" failed"
  fi
  set_rules "$rules"
  echo "ok: $1: $2"
}

#     rule        slowed
slows "delay 1.2" "stat $mnt/b.txt"
slows "delay 1.2" "ls $mnt/sub"
slows "delay 0.4" "cat $mnt/a.txt"
# Rules for other paths, other kinds, or broken lines hold up nothing.
set_rules "$rules" "stat b.txt" "read a" "rate big" "rate big 0" "list" "nonsense a.txt" "dead" \
  "dead stats" "delay" "delay 0" "delay -1" "delay soon"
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
# the trickle's short reads included; and a line for each stat and listing, which
# share_calls counts with the rest, by kind. Each line ends with the time it was written.
unmount_shares
logged_from=$EPOCHREALTIME
mount_share "$src" "$rules" "$mnt" 120 "$scratch/access.log" || wrong "no mount with an access log: $share_problem"
set_rules "$rules" "rate big 200000"
cat "$mnt/big" >/dev/null
set_rules "$rules"
cat "$mnt/a.txt" >/dev/null
cat "$mnt/a.txt" >/dev/null
from=$(($(wc -l <"$scratch/access.log") + 1))
stat "$mnt/b.txt" >/dev/null
ls "$mnt/sub" >/dev/null
stat "$mnt/missing" >/dev/null 2>&1 || true
# Per path: opens, reads and bytes given; any line but those and stats and listings as it is.
summary=$(awk '$1 == "open" { opens[$2]++; seen[$2] } $1 == "read" { reads[$2]++; bytes[$2] += $4; seen[$2] }
               $1 != "open" && $1 != "read" && $1 != "stat" && $1 != "list" { printf "odd line \"%s\"; ", $0 }
               END { for (path in seen) printf "%s %d %d %d; ", path, opens[path], reads[path], bytes[path] }' \
          "$scratch/access.log" | tr ';' '\n' | sed 's/^ //' | sort | xargs -d '\n' printf '%s; ')
# The trickle gives 20000 bytes a read at most: five reads for the 100000 bytes, and one
# that finds the end.
if [ "$summary" != "/a.txt 2 4 4; /big 1 6 100000; " ]; then
  wrong "the access log says (path opens reads bytes): $summary"
fi
# The stat, the listing and the stat of a missing file: each asks at least once, and the
# listing lists once; the missing file is a failed stat.
calls=$(share_calls "$scratch/access.log" "$from")
[[ $calls =~ ^stat\ ([0-9]+)\ open\ 0\ read\ 0\ list\ 1$ ]] && [ "${BASH_REMATCH[1]}" -ge 3 ] ||
  wrong "a stat, a listing and a missing file's stat made these calls: $calls"
[ "$(share_calls "$scratch/access.log" "$from" /b.txt)" != "stat 0 open 0 read 0 list 0" ] ||
  wrong "the stat of /b.txt is not in the access log"
grep -qE '^stat /missing -2 [0-9]+\.[0-9]{6}$' "$scratch/access.log" ||
  wrong "the missing file's failed stat (ENOENT) is not in the access log"
untimed=$(awk -v from="$logged_from" -v to="$EPOCHREALTIME" '!($NF ~ /^[0-9]+\.[0-9][0-9][0-9][0-9][0-9][0-9]$/ && $NF >= from && $NF <= to)' \
          "$scratch/access.log" | head -n 1)
[ -z "$untimed" ] || wrong "an access log line does not end with the time it was written: $untimed"
[[ $(share_calls "$scratch/access.log" 1 /big) == *" open 1 read 6 list 0" ]] ||
  wrong "share_calls for /big: $(share_calls "$scratch/access.log" 1 /big)"
echo "ok: access log"

# A paced share gives all its reads together their rate: two readers of 100000 bytes each at
# 200000 bytes a second take a second together, where each alone takes half. Each read is
# noted as it comes ("ask"), and again as it answers.
set_rules "$rules" "pace 200000"
from=$(($(wc -l <"$scratch/access.log") + 1))
start=${EPOCHREALTIME/./}
cat "$mnt/big" >/dev/null &
first=$!
cat "$mnt/big" >/dev/null
wait "$first"
took=$(((${EPOCHREALTIME/./} - start) / 1000))
set_rules "$rules"
[ "$took" -ge 900 ] || wrong "two readers of a share paced at 200000 bytes a second had 200000 bytes in $took ms"
asks=$(tail -n +"$from" "$scratch/access.log" | grep -c "^ask /big ")
reads=$(tail -n +"$from" "$scratch/access.log" | grep -c "^read /big ")
{ [ "$asks" -ge 2 ] && [ "$asks" -eq "$reads" ]; } || wrong "a paced share noted $asks reads asked and $reads answered"
# A paced share that dies holds the read under way (40000 bytes at 50000 bytes a second take
# 0.8 s), and gives it whole once it is back.
set_rules "$rules" "pace 50000"
python3 -c 'import os, sys; sys.stdout.buffer.write(os.pread(os.open(sys.argv[1], os.O_RDONLY), 40000, 0))' \
  "$mnt/big" >"$scratch/paced.out" &
waiter=$!
deadline=$((SECONDS + 10))
until tail -n +"$from" "$scratch/access.log" | grep -q "^ask /big 0 40000 " || [ "$SECONDS" -ge "$deadline" ]; do
  sleep 0.05
done
set_rules "$rules" "pace 50000" "dead reads"
# (SECONDS counts whole seconds: 2 of them are 1 to 2 s.)
! finishes_within 2 "$waiter" || wrong "a paced read answered while the share was dead"
set_rules "$rules"
finishes_within 10 "$waiter" || wrong "a paced read still waited after the share was back"
cmp -s "$scratch/paced.out" <(head -c 40000 "$src/big") || wrong "the paced read held by the dead share gave the wrong bytes"
echo "ok: pace"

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

# A writable share (share_writable): files are made, written, renamed plainly (over a file
# too) and removed in its source; a rename with flags (RENAME_NOREPLACE) fails with EINVAL and
# a hard link is refused, as on many network and cloud shares.
share_writable=1 mount_share "$src" "$rules" "$mnt" || wrong "no writable mount: $share_problem"
echo "written" >"$mnt/new.txt" && cmp -s "$mnt/new.txt" <(echo "written") || wrong "a write did not land"
echo "kept" >"$mnt/other.txt"
mv "$mnt/new.txt" "$mnt/other.txt" && [ "$(cat "$src/other.txt")" = "written" ] || wrong "a plain rename failed"
! ln "$mnt/other.txt" "$mnt/linked.txt" 2>/dev/null || wrong "a hard link was made"
said=$(python3 -c 'import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
failed = libc.renameat2(-100, sys.argv[1].encode(), -100, sys.argv[2].encode(), 1)
print(os.strerror(ctypes.get_errno()) if failed else "renamed")' "$mnt/other.txt" "$mnt/flagged.txt")
[ "$said" = "Invalid argument" ] || wrong "a rename with RENAME_NOREPLACE: $said"
rm "$mnt/other.txt" && [ ! -e "$src/other.txt" ] || wrong "a removal did not land"
unmount_shares
echo "ok: writable"

# Where nothing can be mounted, mount_share says why, and says first what this machine lacks
# (a skip for that is listed; under CI=true any other fails the run).
printf '#!/bin/sh\necho "fusermount3: mount failed: Operation not permitted" >&2\nexit 1\n' >"$scratch/refused"
chmod +x "$scratch/refused"
# mount_fails_saying SETTING PROBLEM: with the shell code SETTING run first, mount_share fails
# saying PROBLEM (a pattern).
mount_fails_saying() {
  local said
  said=$(eval "$1"; mount_share "$src" "$rules" "$mnt" && echo "mounted"; echo "$share_problem"; unmount_shares)
  # shellcheck disable=SC2053  # PROBLEM is a pattern
  [[ $said == $2 ]] || wrong "$1: mount_share said: $said"
}
#                  setting                                  problem
mount_fails_saying "share_device=$scratch/no-device"        "machine lacks: a FUSE device ($scratch/no-device)"
mount_fails_saying "HALCYRA_E2E_STALLFS=$scratch/refused"   "machine lacks: permission to mount a FUSE share; *fusermount3: mount failed*"
mount_fails_saying "PATH=/nonexistent"                      "no fusermount3 (Debian package fuse3)"
mount_fails_saying "HALCYRA_E2E_STALLFS=$scratch/not-built" "the stalling file system is not built ($scratch/not-built)"
mount_fails_saying "src=$scratch/missing"                   "the share could not be mounted at $mnt: *missing*"
echo "ok: no mount"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "passed"
