// A movie's file shared by the FFmpeg contexts that read it.

#include "platform/media/KyrMediaFile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// One context's view of the file: the file, where the context reads next, and the context.
struct Position {
  std::shared_ptr<KyrMediaFile> file;
  int64_t offset = 0;
  AVFormatContext *format = nullptr;
};

int64_t seekTo(void *opaque, int64_t offset, int whence) {
  auto *position = static_cast<Position *>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE)
    return position->file->size();
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position->offset : -1;
  if (whence == SEEK_END) {
    base = position->file->size();
    if (base < 0)
      return base;
  }
  if (base < 0 || base + offset < 0)
    return AVERROR(EINVAL);
  position->offset = base + offset;
  return position->offset;
}

using Clock = std::chrono::steady_clock;

// When a read of each file last gave bytes, by deliveryKey: never destroyed, as a reader stuck
// on a share may still return while the process exits.
std::mutex &deliveriesMutex = *new std::mutex;
std::map<std::string, Clock::time_point> &deliveries = *new std::map<std::string, Clock::time_point>;

/// The name a file's deliveries go by: its path from the root, without "." parts or repeated
/// slashes. It asks nothing of the file system (a link keeps its own name: every reader of a
/// movie opens it by the name the list gives it).
std::string deliveryKey(const std::string &path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char folder[PATH_MAX];
    absolute = std::string(getcwd(folder, sizeof folder) ? folder : "") + "/" + absolute;
  }
  std::string key;
  size_t start = 0;
  while (start < absolute.size()) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos)
      end = absolute.size();
    std::string part = absolute.substr(start, end - start);
    if (!part.empty() && part != ".")
      key += "/" + part;
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

}  // namespace

struct KyrMediaFile::Blocks {
  std::mutex mutex;
  std::condition_variable released;  ///< a block's read under way ended
  std::list<Block> kept;              ///< the block read last first
  std::set<int64_t> reading;          ///< the blocks a reader asks the file system for now
};

int KyrMediaFile::readPacket(void *opaque, uint8_t *into, int bytes) {
  auto *position = static_cast<Position *>(opaque);
  int got = position->file->read(position->offset, into, bytes);
  if (got == 0)
    return AVERROR_EOF;
  if (got > 0)
    position->offset += got;
  else
    position->file->failedRead = true;
  if (got == AVERROR_EXIT && position->format)
    position->format->flags |= AVFMT_FLAG_DISCARD_CORRUPT;
  return got;
}

bool KyrMediaFile::isStoppedUnder(const AVFormatContext *format) {
  if (!format || !format->pb || format->pb->read_packet != readPacket)
    return false;
  return static_cast<const Position *>(format->pb->opaque)->file->isStopped();
}

std::shared_ptr<KyrMediaFile> KyrMediaFile::open(const std::string &path, int *error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error)
      *error = errno;
    return nullptr;
  }
  return std::shared_ptr<KyrMediaFile>(new KyrMediaFile(fd, path));
}

KyrMediaFile::KyrMediaFile(int fd, std::string path) : fd(fd), path(std::move(path)), blocks(blocksOf(this->path)) {}

std::shared_ptr<KyrMediaFile::Blocks> KyrMediaFile::blocksOf(const std::string &path) {
  // The blocks of each file open, by deliveryKey: never destroyed, as the deliveries.
  static std::mutex &blocksMutex = *new std::mutex;
  static auto &blocksByFile = *new std::map<std::string, std::weak_ptr<Blocks>>;
  std::string key = deliveryKey(path);
  std::lock_guard<std::mutex> lock(blocksMutex);
  std::shared_ptr<Blocks> found = blocksByFile[key].lock();
  if (found)
    return found;
  for (auto it = blocksByFile.begin(); it != blocksByFile.end();)
    it = it->second.expired() ? blocksByFile.erase(it) : std::next(it);
  found = std::make_shared<Blocks>();
  blocksByFile[key] = found;
  return found;
}

KyrMediaFile::BlockClaim::BlockClaim(KyrMediaFile &file, int64_t blockOffset) : file(file), blockOffset(blockOffset) {
  Blocks &blocks = *file.blocks;
  std::unique_lock<std::mutex> lock(blocks.mutex);
  if (blocks.reading.count(blockOffset)) {
    // The wait is this reader's call under way: it waits behind the other's.
    Call waiting = file.startCall();
    while (blocks.reading.count(blockOffset) && !file.isStopped())
      blocks.released.wait_for(lock, std::chrono::milliseconds(50));
    file.endCall(waiting);
    if (blocks.reading.count(blockOffset))
      return;  // stopped meanwhile
  }
  blocks.reading.insert(blockOffset);
  held = true;
}

KyrMediaFile::BlockClaim::~BlockClaim() {
  if (!held)
    return;
  Blocks &blocks = *file.blocks;
  std::lock_guard<std::mutex> lock(blocks.mutex);
  blocks.reading.erase(blockOffset);
  blocks.released.notify_all();
}

KyrMediaFile::~KyrMediaFile() { close(fd); }

bool KyrMediaFile::isStopped() const { return stopped || (stopCondition && stopCondition()); }

int KyrMediaFile::copyKept(int64_t offset, uint8_t *into, int bytes) {
  std::lock_guard<std::mutex> lock(blocks->mutex);
  std::list<Block> &kept = blocks->kept;
  for (auto block = kept.begin(); block != kept.end(); ++block) {
    int64_t within = offset - block->offset;
    if (within < 0 || within >= int64_t(block->bytes.size()))
      continue;
    int count = int(std::min<int64_t>(bytes, int64_t(block->bytes.size()) - within));
    memcpy(into, block->bytes.data() + within, size_t(count));
    kept.splice(kept.begin(), kept, block);
    return count;
  }
  return -1;
}

KyrMediaFile::Block KyrMediaFile::keptPart(int64_t blockOffset, size_t *got) {
  Block block{blockOffset, {}};
  {
    std::lock_guard<std::mutex> lock(blocks->mutex);
    for (const Block &kept : blocks->kept)
      if (kept.offset == blockOffset && kept.bytes.size() > block.bytes.size())
        block.bytes = kept.bytes;
  }
  *got = block.bytes.size();
  block.bytes.resize(blockBytes);
  return block;
}

void KyrMediaFile::keep(Block block) {
  std::lock_guard<std::mutex> lock(blocks->mutex);
  std::list<Block> &kept = blocks->kept;
  for (auto it = kept.begin(); it != kept.end();) {
    if (it->offset != block.offset) {
      ++it;
    } else if (it->bytes.size() >= block.bytes.size()) {
      return;  // another context read as far meanwhile
    } else {
      it = kept.erase(it);
    }
  }
  kept.push_front(std::move(block));
  if (kept.size() > blocksKept)
    kept.pop_back();
}

int KyrMediaFile::failed(int error) {
  if (isStopped())
    return AVERROR_EXIT;
  if (readFailed)
    readFailed(error);
  return AVERROR(error);
}

int KyrMediaFile::read(int64_t offset, uint8_t *into, int bytes) {
  if (bytes <= 0)
    return 0;
  if (isStopped())
    return AVERROR_EXIT;
  int copied = copyKept(offset, into, bytes);
  if (copied >= 0)
    return copied;
  // A block that another reader of the file asks the share for now is waited for: its bytes
  // serve this reader too.
  BlockClaim claim(*this, offset / blockBytes * blockBytes);
  if (!claim.held)
    return AVERROR_EXIT;
  copied = copyKept(offset, into, bytes);
  if (copied >= 0)
    return copied;
  // The block around the offset up to it, outside the lock: a read that hangs holds no other
  // context's reads of blocks already kept. It comes a call (callBytes) at a time, and a file
  // stopped meanwhile asks for no more. A read may give less than asked (a trickling
  // share, a signal, a share's own split of the request): what it gave is kept, and the block
  // goes on from there at the next read. Only a read that gives nothing is the end of the file;
  // one that fails is the error it is, wherever in the block it comes.
  size_t got = 0;
  Block block = keptPart(offset / blockBytes * blockBytes, &got);
  const size_t within = size_t(offset - block.offset);
  while (got <= within) {
    ssize_t part = readAt(block.bytes.data() + got, block.bytes.size() - got, block.offset + int64_t(got));
    if (part < 0 && errno == EINTR)
      continue;
    if (part < 0) {
      int error = errno;
      block.bytes.resize(got);
      if (got > 0)
        keep(std::move(block));
      return failed(error);
    }
    if (part == 0)
      break;
    got += size_t(part);
    if (isStopped())
      return AVERROR_EXIT;
  }
  if (isStopped())
    return AVERROR_EXIT;
  block.bytes.resize(got);
  if (within >= got) {
    if (got > 0)
      keep(std::move(block));  // the end of the file: a later read past it asks once more
    return 0;
  }
  int count = int(std::min<size_t>(size_t(bytes), got - within));
  memcpy(into, block.bytes.data() + within, size_t(count));
  keep(std::move(block));
  return count;
}

KyrMediaFile::Call KyrMediaFile::startCall() {
  std::lock_guard<std::mutex> lock(callsMutex);
  return callsUnderWay.insert(Clock::now());
}

void KyrMediaFile::endCall(Call call) {
  std::lock_guard<std::mutex> lock(callsMutex);
  callsUnderWay.erase(call);
}

ssize_t KyrMediaFile::readAt(uint8_t *into, size_t bytes, int64_t offset) {
  Call call = startCall();
  ssize_t got = pread(fd, into, std::min<size_t>(bytes, callBytes), offset);
  int error = errno;
  endCall(call);
  if (got > 0)
    noteDelivered(path);
  errno = error;
  return got;
}

Clock::duration KyrMediaFile::busyFor() const {
  std::lock_guard<std::mutex> lock(callsMutex);
  return callsUnderWay.empty() ? Clock::duration::zero() : Clock::now() - *callsUnderWay.begin();
}

void KyrMediaFile::noteDelivered(const std::string &path) {
  std::string key = deliveryKey(path);
  std::lock_guard<std::mutex> lock(deliveriesMutex);
  deliveries[key] = Clock::now();
}

bool KyrMediaFile::deliveredWithin(const std::string &path, Clock::duration span) {
  std::string key = deliveryKey(path);
  std::lock_guard<std::mutex> lock(deliveriesMutex);
  auto found = deliveries.find(key);
  return found != deliveries.end() && Clock::now() - found->second < span;
}

int64_t KyrMediaFile::size() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (knownSize >= 0)
      return knownSize;
  }
  // The size the open itself brought: asking the file system again costs a slow share a call.
  struct statx status;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_SIZE, &status) != 0)
    return AVERROR(errno);
  std::lock_guard<std::mutex> lock(mutex);
  knownSize = int64_t(status.stx_size);
  return knownSize;
}

AVFormatContext *KyrMediaFile::openFormat(const std::string &name, int *error, AVFormatContext *format) {
  if (!format)
    format = avformat_alloc_context();
  auto *buffer = static_cast<uint8_t *>(av_malloc(blockBytes));
  auto *position = new Position{shared_from_this(), 0, format};
  AVIOContext *io = format && buffer
                        ? avio_alloc_context(buffer, blockBytes, 0, position, readPacket, nullptr, seekTo)
                        : nullptr;
  if (!io) {
    av_free(buffer);
    delete position;
    avformat_free_context(format);
    if (error)
      *error = AVERROR(ENOMEM);
    return nullptr;
  }
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  int result = avformat_open_input(&format, name.c_str(), nullptr, nullptr);
  if (result < 0) {
    // A context that failed to open is freed, but its custom I/O is left to its maker.
    av_freep(&io->buffer);
    avio_context_free(&io);
    delete position;
    if (error)
      *error = result;
    return nullptr;
  }
  return format;
}

void KyrMediaFile::closeFormat(AVFormatContext **format) {
  if (!format || !*format)
    return;
  AVIOContext *io = (*format)->pb;
  avformat_close_input(format);
  if (io) {
    delete static_cast<Position *>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
}
