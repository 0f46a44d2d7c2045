#pragma once
// The C library's rename, renameat2, link, unlink, fsync and the making of files (open with
// O_CREAT, mkstemp) as a share that takes no rename flags and no links answers them, calls
// held until the test lets them go, slow removals, and the syncs and removals noted in their
// order. A test executable linked with KyrPlacingCalls.cc takes these calls from the C library
// itself, whoever makes them; until told otherwise they pass through as they are.

#include <string>
#include <vector>

/// From now on a renameat2 with RENAME_NOREPLACE fails with EINVAL (`refuseFlags`), and link
/// fails with `linkError` (0: link as it is). KyrPlacingCalls_setShare(false, 0) ends it.
void KyrPlacingCalls_setShare(bool refuseFlags, int linkError);

/// The calls a test can hold, as on a share that stalls: renames (rename, renameat2), and
/// removals (unlink) of a file that is there, of a path that begins with the prefix wait before
/// they are made; the
/// making of a file whose path begins with it (open with O_CREAT, mkstemp), and a rename
/// answered late (renameAnswer), are made, then wait to return, as a share's late answer; a
/// sync (fsync) of the file or folder at exactly that path waits before it is made.
enum class KyrPlacingCall { rename, renameAnswer, removal, making, sync };
/// Calls of this kind on `path` (and on those given before) wait until
/// KyrPlacingCalls_release (or 120 s).
void KyrPlacingCalls_hold(KyrPlacingCall call, const std::string &path);
/// How many held calls of this kind wait now.
int KyrPlacingCalls_held(KyrPlacingCall call);
/// Lets held calls of this kind go, and holds none of them from now on.
void KyrPlacingCalls_release(KyrPlacingCall call);
/// Lets every held call go, and holds none from now on.
void KyrPlacingCalls_releaseAll();

/// Removals (unlink) of a file whose path begins with `prefix` take half a second, as on a slow
/// share; empty: none.
void KyrPlacingCalls_slowRemovalsOf(const std::string &prefix);
/// Notes from now on each fsync (as "sync PATH", the file or folder synced) and each unlink
/// ("remove PATH"), in their order; false: no more, and forgets them.
void KyrPlacingCalls_noteSyncsAndRemovals(bool noting);
/// The syncs and removals noted so far.
std::vector<std::string> KyrPlacingCalls_syncsAndRemovals();
