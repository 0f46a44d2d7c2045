#pragma once
// KyrMediaFile: a movie's file opened once for an asset and every reader of it. On a network
// share each call to the file system may take long, so the FFmpeg contexts that read the movie
// (the header, the pictures' reader, the sound's) share one open file and its last blocks
// read: each context reads at a position of its own, and a block one of them has read serves
// the others, and the other openings of the file meanwhile (the duration read-out's and the
// movie's, whichever decoder reads it). Reads stop, failing, once the file is stopped (its
// movie let go or given up): a reader blocked in a read of a share that does not answer ends
// at its next one.
//
// Any thread; the contexts it opens are each used by one thread at a time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

struct AVFormatContext;

class KyrMediaFile : public std::enable_shared_from_this<KyrMediaFile> {
 public:
  /// The unit that the last blocks read are kept in (read in calls of callBytes at most): the
  /// header of a movie of an hour or less, and its first pictures, come in a few reads.
  static constexpr int blockBytes = 256 * 1024;
  /// Blocks kept: enough for the pictures' and the sound's readers, which read the same part
  /// of an interleaved file at about the same time, to share them.
  static constexpr size_t blocksKept = 16;
  /// Bytes asked of the file system in one call, at most: what a share serves as one request
  /// (FUSE's, and most network file systems'), so that a file stopped meanwhile asks for no
  /// more than the request under way.
  static constexpr int callBytes = 128 * 1024;

  /// The file at `path` opened for reading; NULL with the system's error (errno) in `error`.
  static std::shared_ptr<KyrMediaFile> open(const std::string &path, int *error);
  ~KyrMediaFile();
  KyrMediaFile(const KyrMediaFile &) = delete;
  KyrMediaFile &operator=(const KyrMediaFile &) = delete;

  /// Up to `bytes` bytes at `offset` into `into`: how many were given, 0 at the end of the
  /// file, or a negative FFmpeg error: AVERROR_EXIT once stopped, else the system's error of a
  /// read that failed (told to `tellFailedReads`'s function first), wherever in a block it came.
  int read(int64_t offset, uint8_t *into, int bytes);
  /// The file's size, asked once; a negative FFmpeg error when it can't be had.
  int64_t size();

  /// Every read from now on fails. Any thread.
  void stop() { stopped = true; }
  /// Reads also fail while `when` answers true (asked before each read; set before any).
  void stopWhen(std::function<bool()> when) { stopCondition = std::move(when); }
  bool isStopped() const;
  /// `told` is given the system's error (errno) of each read that fails while the file is not
  /// stopped: a share's time-out (EIO) under a movie is worth a line naming it. Set before any
  /// read; called on the reading thread.
  void tellFailedReads(std::function<void(int error)> told) { readFailed = std::move(told); }
  /// Whether a read through a context it opened has failed (stopped, or the system's error):
  /// what FFmpeg says of the file after that is no damage of its bytes. Any thread.
  bool hasFailedRead() const { return failedRead; }
  /// How long the oldest read of the file system under way has waited; zero when none is.
  /// Any thread.
  std::chrono::steady_clock::duration busyFor() const;
  /// Whether a read of the file at `path`, by any reader in the process, gave bytes within the
  /// last `span`: a share still delivering, behind whose reads another may wait. Every reader
  /// of one file counts, however its path names it (relative or absolute, with "." parts or
  /// repeated slashes).
  static bool deliveredWithin(const std::string &path, std::chrono::steady_clock::duration span);
  /// A read of the file at `path` that does not go through a KyrMediaFile gave bytes now.
  static void noteDelivered(const std::string &path);

  /// An FFmpeg format context over the file with its header read (avformat_open_input), at a
  /// position of its own; `name` (the file's path) guides the guess of its format. `format`: a
  /// context the caller made (its interrupt callback set, say), or NULL for a new one. NULL
  /// with FFmpeg's error in `error` (the caller's context freed). Closed with closeFormat only.
  AVFormatContext *openFormat(const std::string &name, int *error, AVFormatContext *format = nullptr);
  static void closeFormat(AVFormatContext **format);
  /// Whether `format` reads through a context openFormat made, of a file that was stopped.
  /// The reading thread, or FFmpeg's log while it reads.
  static bool isStoppedUnder(const AVFormatContext *format);

 private:
  struct Block {
    int64_t offset;
    std::vector<uint8_t> bytes;
  };
  /// The blocks last read of one file, shared by every KyrMediaFile open on it (by its path as
  /// its deliveries go): the players of one choice (the duration read-out's and the movie's),
  /// which read the same header at the same time, ask a share for each block once.
  struct Blocks;
  /// The right to ask the file system for a block: another reader of the file asking for it
  /// now is waited for first (a wait that counts as a call under way), unless the file is
  /// stopped meanwhile (`held` false then).
  struct BlockClaim {
    BlockClaim(KyrMediaFile &file, int64_t blockOffset);
    ~BlockClaim();
    BlockClaim(const BlockClaim &) = delete;
    BlockClaim &operator=(const BlockClaim &) = delete;
    KyrMediaFile &file;
    const int64_t blockOffset;
    bool held = false;
  };
  using Call = std::multiset<std::chrono::steady_clock::time_point>::iterator;
  KyrMediaFile(int fd, std::string path);
  static std::shared_ptr<Blocks> blocksOf(const std::string &path);
  /// A call of the file system under way from now on, for busyFor, until ended.
  Call startCall();
  void endCall(Call call);
  /// One call of the file system: notes it under way and, when it gave bytes, the delivery.
  ssize_t readAt(uint8_t *into, size_t bytes, int64_t offset);
  /// A context's read callback: reads at the context's position (opaque), noting a failure.
  /// A read the file's stop cut short ends its context's packet there, and the context drops
  /// that packet (FFmpeg marks it corrupt): its bytes reach no decoder.
  static int readPacket(void *opaque, uint8_t *into, int bytes);
  /// The kept block holding `offset` copied from into `into`: bytes copied, or -1 when none holds it.
  int copyKept(int64_t offset, uint8_t *into, int bytes);
  /// What is kept of the block at `blockOffset` (a part, when a read gave less than asked):
  /// a copy, its bytes sized to a whole block, and how many of them are read in `got`.
  Block keptPart(int64_t blockOffset, size_t *got);
  /// Keeps `block` (in place of a part of it kept before).
  void keep(Block block);
  /// The system's error of a failed read, told (unless stopped), as FFmpeg's error.
  int failed(int error);

  const int fd;
  const std::string path;
  std::atomic<bool> stopped{false};
  std::atomic<bool> failedRead{false};
  std::function<bool()> stopCondition;
  std::function<void(int)> readFailed;
  std::mutex mutex;  ///< guards the size
  const std::shared_ptr<Blocks> blocks;
  int64_t knownSize = -1;
  mutable std::mutex callsMutex;  ///< guards callsUnderWay
  std::multiset<std::chrono::steady_clock::time_point> callsUnderWay;
};
