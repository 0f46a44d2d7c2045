#pragma once
// The C library's rename, renameat2, link, unlink and fsync as a share that takes no rename flags and no
// links answers them, renames held until the test lets them go, slow removals, and the syncs
// and removals noted in their order. A test executable linked
// with KyrPlacingCalls.cc takes these calls from the C library itself, whoever makes them;
// until told otherwise they pass through as they are.

#include <string>
#include <vector>

/// From now on a renameat2 with RENAME_NOREPLACE fails with EINVAL (`refuseFlags`), and link
/// fails with `linkError` (0: link as it is). KyrPlacingCalls_setShare(false, 0) ends it.
void KyrPlacingCalls_setShare(bool refuseFlags, int linkError);
/// Renames (rename, renameat2) of a file whose path begins with `prefix` (and those of the
/// prefixes given before) wait until KyrPlacingCalls_release (or 120 s).
void KyrPlacingCalls_holdRenamesOf(const std::string &prefix);
/// How many held renames wait now.
int KyrPlacingCalls_renamesHeld();
/// Lets held renames go, and holds none from now on.
void KyrPlacingCalls_release();
/// Removals (unlink) of a file whose path begins with `prefix` take half a second, as on a slow
/// share; empty: none.
void KyrPlacingCalls_slowRemovalsOf(const std::string &prefix);
/// Notes from now on each fsync (as "sync PATH", the file or folder synced) and each unlink
/// ("remove PATH"), in their order; false: no more, and forgets them.
void KyrPlacingCalls_noteSyncsAndRemovals(bool noting);
/// The syncs and removals noted so far.
std::vector<std::string> KyrPlacingCalls_syncsAndRemovals();
