# shellcheck shell=bash disable=SC2034  # share_problem is for the caller to read
# Shares that stall on demand, for the end-to-end cases and the file system's own test: a
# folder mirrored read-only through halcyra_stallfs (HALCYRA_E2E_STALLFS), whose rules file
# makes a stat, a folder listing or reads wait, or reads trickle, until the rule is removed,
# or the whole share die (its reads, or everything, wait) or answer slowly.
# Sourced; the caller removes its shares with unmount_shares, also when it fails half-way
# (from its EXIT trap).

# The device FUSE needs; a test points it elsewhere to see the cases skip.
share_device=${HALCYRA_FUSE_DEVICE:-/dev/fuse}
# The daemons and mount points of the shares mounted, in the same order.
share_daemons=()
share_mounts=()
# Why the last mount_share failed.
# shellcheck disable=SC2034  # read by the caller
share_problem=

# mount_share SOURCE RULES MOUNTPOINT [CAP] [ACCESS_LOG]: mounts the folder SOURCE at MOUNTPOINT
# (made when missing), its rules in the file RULES (made empty when missing; the daemon's
# messages go to RULES.log), a wait lasting at most CAP seconds (120 by default), each stat,
# listing, open and read noted in the file ACCESS_LOG when given, and waits until the mount
# answers. Fails, saying why in share_problem, when it can't mount it. What this machine
# lacks (a FUSE device, permission to mount one) starts with "machine lacks: "; the rest (no
# fusermount3, which tools/install-deps.sh installs, the stalling file system not built, a
# daemon that fails by itself) are the project's to mend. With share_writable set, the share
# also takes writes and plain renames, but no rename flags and no links (halcyra_stallfs
# --writable).
mount_share() {
  local source=$1 rules=$2 mount=$3 cap=${4:-120} access_log=${5:-} daemon deadline
  share_problem=
  if [ ! -c "$share_device" ]; then
    share_problem="machine lacks: a FUSE device ($share_device)"
    return 1
  fi
  if ! command -v fusermount3 >/dev/null; then
    share_problem="no fusermount3 (Debian package fuse3)"
    return 1
  fi
  if [ ! -x "${HALCYRA_E2E_STALLFS:?the stalling file system}" ]; then
    share_problem="the stalling file system is not built ($HALCYRA_E2E_STALLFS)"
    return 1
  fi
  mkdir -p "$mount"
  [ -e "$rules" ] || : >"$rules"
  "$HALCYRA_E2E_STALLFS" --cap "$cap" ${access_log:+--log "$access_log"} ${share_writable:+--writable} \
    "$source" "$rules" "$mount" >"$rules.log" 2>&1 &
  daemon=$!
  share_daemons+=("$daemon")
  share_mounts+=("$mount")
  deadline=$((SECONDS + 10))
  until mountpoint -q "$mount"; do
    if ! kill -0 "$daemon" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      share_problem="the share could not be mounted at $mount: $(tr '\n' ' ' <"$rules.log")"
      # FUSE's own refusal (libfuse says "fuse: ...", its mount helper "fusermount3: ...").
      if grep -qE '^(fuse|fusermount3): ' "$rules.log"; then
        share_problem="machine lacks: permission to mount a FUSE share; $share_problem"
      fi
      return 1
    fi
    sleep 0.05
  done
}

# unmount_shares: detaches every share mounted and ends its daemon, which fails the
# requests still waiting on it, so that nothing stays stuck in the share.
unmount_shares() {
  local i daemon deadline
  for i in "${!share_mounts[@]}"; do
    fusermount3 -u -z "${share_mounts[$i]}" 2>/dev/null || true
    daemon=${share_daemons[$i]}
    kill -TERM "$daemon" 2>/dev/null || true
    deadline=$((SECONDS + 3))
    while kill -0 "$daemon" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.05
    done
    kill -KILL "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  done
  share_daemons=()
  share_mounts=()
}

# share_calls ACCESS_LOG [FROM] [PATH]: the operations the share answered by its access log,
# from its line FROM on (the first by default), on PATH alone (as the log names it: "/a.mp4")
# when given: "stat N open N read N list N", look-ups and stats, opens of files, reads and
# listings of folders.
share_calls() {
  awk -v from="${2:-1}" -v path="${3:-}" 'NR >= from && (path == "" || $2 == path) { calls[$1]++ }
    END { printf "stat %d open %d read %d list %d\n", calls["stat"], calls["open"], calls["read"], calls["list"] }' "$1"
}

# set_rules RULES LINE...: the rules file RULES holds exactly the LINEs (none: no rule).
set_rules() {
  local rules=$1
  shift
  # Written beside and renamed, so that the daemon never reads half a file.
  if [ $# -gt 0 ]; then printf '%s\n' "$@" >"$rules.new"; else : >"$rules.new"; fi
  mv -f "$rules.new" "$rules"
}

# share_asked ACCESS_LOG PATH SINCE [UNTIL]: the lines of a paced share's access log that ask
# something of PATH (as the log names it: "/b.mp4") after the time SINCE and before UNTIL
# (seconds since the epoch, as $EPOCHREALTIME gives them; without UNTIL, to the log's end): its
# opens, and its reads as they are asked ("ask").
share_asked() {
  awk -v path="$2" -v since="$3" -v until="${4:-}" \
    '$2 == path && ($1 == "open" || $1 == "ask") && $NF > since + 0 && (until == "" || $NF < until + 0)' "$1"
}

# share_reads_under_way ACCESS_LOG PATH UNTIL: how many reads of PATH that a paced share was
# asked by the time UNTIL have not answered yet, by its access log.
share_reads_under_way() {
  awk -v path="$2" -v until="$3" '$2 == path && $1 == "ask" && $NF <= until + 0 { asked[$3]++ }
    $2 == path && $1 == "read" { answered[$3]++ }
    END { for (offset in asked) if (asked[offset] > answered[offset]) n += asked[offset] - answered[offset]; print n + 0 }' "$1"
}
