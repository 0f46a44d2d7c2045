#pragma once
// The calls a process makes to the file system about the files of one folder, counted as a
// network share would see them: each look at a file's attributes (stat and its kin, statx,
// access, realpath, which looks at each part of its path, and a look-up by a handle that opens
// nothing, O_PATH), each open and each read (read, pread, readv and their kin). An open counts
// however it reaches the file (a link, a relative path, a handle's /proc/self/fd path), and the
// file's descriptors, copies included, are followed; a look by path counts when the path (from
// the working folder or a folder's descriptor, or a handle's /proc/self/fd path) lies in the
// folder. A test
// executable linked with KyrFileCallCounter.cc takes these calls from the C library itself,
// whoever makes them (our code, FFmpeg, any thread); calls about other files pass through
// uncounted.

#include <cstdint>
#include <string>

struct KyrFileCalls {
  int looks = 0;  ///< attributes asked for: stat and its kin, access, realpath, O_PATH look-ups
  int opens = 0;
  int reads = 0;
  int poolReads = 0;  ///< of the reads, those made on a thread of the dispatch pool
  int all() const { return looks + opens + reads; }
};

/// Counts from now on the calls about paths inside `folder` (an absolute path without a
/// trailing slash) and about the files opened there; the counts start at 0.
void KyrFileCallCounter_watch(const std::string &folder);
/// The calls counted since the watch began.
KyrFileCalls KyrFileCallCounter_counts();
/// Counts no more (and lets held reads go).
void KyrFileCallCounter_stop();

/// From now on a read of the folder's files at an offset in [from, to) waits (as on a share
/// that stopped answering) until the reads are let go.
void KyrFileCallCounter_holdReads(int64_t from, int64_t to);
void KyrFileCallCounter_letReadsGo();
/// The reads waiting in the hold now.
int KyrFileCallCounter_readsHeld();
/// From now on each read of the folder's files gives at most `bytes` (0: as asked),
/// as a share that trickles, or one that splits a request, gives less than asked.
void KyrFileCallCounter_shortenReads(size_t bytes);
/// From now on the reads of the folder's files are served one at a time, in the order they came,
/// each after its bytes' time at `bytesPerSecond` (0: as they come), as a slow share serves
/// all its reads together: a read waits its turn behind the others while the file delivers.
void KyrFileCallCounter_paceReads(int64_t bytesPerSecond);
/// From now on a read of the folder's files (positioned, or a plain read at the file's position)
/// at an offset in [from, to) fails with the
/// system's error `error`, as a share's time-out fails one (EIO); failReads(0, 0, 0): none fails.
void KyrFileCallCounter_failReads(int64_t from, int64_t to, int error);
