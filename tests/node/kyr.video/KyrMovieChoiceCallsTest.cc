// What one choice of a movie asks of the file system: the duration read-out's player and the
// movie node's player, made as the composition makes them, until the movie is ready to play.
// On a share that answers each call in a second, each call is a second of the wait: the
// counts stay within a budget. And the asset reader's loading, on a file whose reads hang:
// off the dispatch pool, and stopped at its next read once its movie is let go; both decoders
// abandoned while a read hangs read no more once it returns. A movie left asks nothing more
// and says nothing; a read that hangs in an opening, or fails under either decoder, names it.

#include "library/KyrMovieFile.h"
#include "library/KyrMovieShow.h"
#include "node/kyr.video/KyrAvDecoder.h"
#include "node/kyr.video/KyrAvPlayerInterface.h"
#include "node/kyr.video/KyrFfmpegDecoder.h"
#include "node/kyr.video/KyrVideo.h"
#include "node/kyr.video/KyrVideoPlayer.h"
#include "platform/media/KyrMediaFile.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrRuntimeEvents.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/node/kyr.video/KyrFileCallCounter.h"
#include "tests/node/kyr.video/KyrVideoTestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

namespace {

/// A temporary folder holding a copy of a test movie, removed with it.
struct MovieFolder {
  std::string folder, movie;
  explicit MovieFolder(const std::string &name) {
    // Not /tmp, which the URLs of movies treat apart.
    char pattern[] = "/var/tmp/kyr-choice-XXXXXX";
    folder = mkdtemp(pattern) ? pattern : "";
    movie = folder + "/" + name;
    std::string command = "cp '" + kyrtest::moviePath(name) + "' '" + movie + "'";
    if (folder.empty() || system(command.c_str()) != 0)
      movie.clear();
  }
  ~MovieFolder() {
    if (!folder.empty())
      system(("rm -rf '" + folder + "'").c_str());
  }
  /// The movie's size in bytes; 0 when it could not be made.
  off_t size() const {
    struct stat status;
    return stat(movie.c_str(), &status) == 0 ? status.st_size : 0;
  }
};

/// One choice of the movie at `url`: the duration read-out's player asked for the duration and
/// let go, and the movie node's player until it is ready. The duration; -1 when the movie did
/// not become ready.
double choose(KyrText url) {
  double duration = 0;
  if (KyrVideo readOut = KyrVideo_make(url, KyrVideoOptimization_Auto, false)) {
    KyrRetain(readOut);
    duration = KyrVideo_getDuration(readOut);
    KyrRelease(readOut);
  }
  KyrVideo movie = KyrVideo_make(url, KyrVideoOptimization_Auto, true, false);
  if (!movie)
    return -1;
  KyrRetain(movie);
  bool ready = false;
  for (int i = 0; i < 3000 && !(ready = KyrVideo_isReady(movie)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  KyrRelease(movie);
  return ready ? duration : -1;
}

struct Budget {
  const char *movie;
  double duration;
  int looks, opens, reads;
};

// Each player's asset opens the file once and reads it in blocks that its readers share: the
// first reader goes on from the asset's load, later ones (the sound's) take the streams the
// load found, and a duration the container states is taken as it stands. Before, one choice of
// the movie with sound asked 41 times for attributes, opened the file 7 times and read it 19
// times. The question whether the file answers: one look-up (a handle that opens nothing), a
// look at the kind it brought, an open through it and a read of the first bytes; each player:
// an open, the size the open brought and one block (an absolute path is opened as it stands,
// not resolved).
// A share that gives less than asked at each read (one that trickles, or splits a request)
// gives a whole movie all the same: a short read is not the end of the file.
TEST(KyrMovieChoice, ReadsThatGiveLessThanAskedAreNoEnd) {
  KyrTestWatchdog watchdog("short reads", 120);
  MovieFolder folder("ramp_audio.mp4");
  ASSERT_FALSE(folder.movie.empty());
  KyrTestLogCapture log;
  KyrFileCallCounter_watch(folder.folder);
  KyrFileCallCounter_shortenReads(1000);
  KyrText url = KyrText_make(folder.movie.c_str());
  KyrText_retain(url);
  double duration = choose(url);
  KyrText_release(url);
  KyrFileCallCounter_shortenReads(0);
  KyrFileCallCounter_stop();
  EXPECT_NEAR(duration, 3, 0.05);
  // Read whole by the asset reader, with no line of a damaged movie, and not by the other
  // decoder in its place.
  EXPECT_FALSE(log.contains("despite optimization preference")) << log.all();
  EXPECT_FALSE(log.contains("damaged")) << log.all();
}

TEST(KyrMovieChoice, AsksTheFileSystemWithinABudget) {
  KyrTestWatchdog watchdog("a movie's choice", 120);
  const Budget budgets[] = {
      // A movie with sound: its pictures and its sound each have a reader.
      {"ramp_audio.mp4", 3, 4, 3, 3},
      // Matroska states no duration for its streams, only its own.
      {"ramp.mkv", 3, 4, 3, 3},
  };
  printf("%-16s %6s %6s %6s %6s\n", "movie", "looks", "opens", "reads", "all");
  for (const Budget &budget : budgets) {
    SCOPED_TRACE(budget.movie);
    MovieFolder folder(budget.movie);
    ASSERT_FALSE(folder.movie.empty());
    KyrText url = KyrMovieFile_urlOfPath(folder.movie.c_str());
    KyrText_retain(url);
    KyrFileCallCounter_watch(folder.folder);
    double duration = choose(url);
    KyrFileCalls calls = KyrFileCallCounter_counts();
    KyrFileCallCounter_stop();
    KyrText_release(url);
    printf("%-16s %6d %6d %6d %6d\n", budget.movie, calls.looks, calls.opens, calls.reads, calls.all());
    EXPECT_NEAR(duration, budget.duration, 0.05);
    EXPECT_LE(calls.looks, budget.looks);
    EXPECT_LE(calls.opens, budget.opens);
    EXPECT_LE(calls.reads, budget.reads);
  }
}

// The duration read-out has its answer in the header: it reads none of the movie's pictures
// (here hanging, as on a share slower than the movie), so that on a slow share the control
// window names the movie chosen at once, and the movie's own player has the share to itself.
TEST(KyrMovieChoice, TheDurationReadOutReadsOnlyTheHeader) {
  KyrTestWatchdog watchdog("the duration read-out", 120);
  MovieFolder folder("noise.mp4");
  ASSERT_FALSE(folder.movie.empty());
  KyrText url = KyrMovieFile_urlOfPath(folder.movie.c_str());
  KyrText_retain(url);
  KyrFileCallCounter_watch(folder.folder);
  // The header comes in the first block; the pictures lie after it.
  KyrFileCallCounter_holdReads(KyrMediaFile::blockBytes, folder.size() - KyrMediaFile::blockBytes);
  double duration = 0;
  if (KyrVideo readOut = KyrVideo_make(url, KyrVideoOptimization_Auto, false)) {
    KyrRetain(readOut);
    duration = KyrVideo_getDuration(readOut);
    KyrRelease(readOut);
  }
  EXPECT_EQ(KyrFileCallCounter_readsHeld(), 0);
  KyrFileCallCounter_letReadsGo();
  KyrFileCallCounter_stop();
  KyrText_release(url);
  EXPECT_NEAR(duration, 0.5, 0.05);
}

/// Waits up to `seconds` for `done`.
bool waitUntil(const std::function<bool()> &done, double seconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

/// Whether every opening place of the file is free: each is taken, then given back.
bool allPlacesFree(const std::string &path) {
  int taken = 0;
  while (taken < KyrMovieFile_openingsAtMost && KyrMovieFile_takeOpeningPlace(path.c_str()))
    ++taken;
  for (int i = 0; i < taken; ++i)
    KyrMovieFile_giveOpeningPlace(path.c_str());
  return taken == KyrMovieFile_openingsAtMost;
}

// The loading after the header reads on a thread of its own, never the dispatch pool's (whose
// threads a hung read would keep from every queue); it holds one of the file's opening places,
// and once the movie is let go, it reads no more after the read it hangs in.
TEST(KyrMovieLoading, ReadsOffThePoolAndStopsAtItsNextReadOnceLetGo) {
  KyrTestWatchdog watchdog("a hung loading", 120);
  MovieFolder folder("noise.mp4");
  ASSERT_FALSE(folder.movie.empty());
  KyrFileCallCounter_watch(folder.folder);
  // The header comes in the first block (and a look at the file's last); the pictures lie
  // between them.
  KyrFileCallCounter_holdReads(KyrMediaFile::blockBytes, folder.size() - KyrMediaFile::blockBytes);
  // A player that wants pictures: one asked only about the movie has its answer in the header.
  void *player = KyrAvPlayer_make(folder.movie.c_str(), nullptr, true);
  ASSERT_TRUE(player);
  ASSERT_TRUE(waitUntil([] { return KyrFileCallCounter_readsHeld() == 1; }));
  KyrFileCalls hung = KyrFileCallCounter_counts();
  EXPECT_EQ(hung.poolReads, 0);
  EXPECT_FALSE(allPlacesFree(folder.movie)) << "the loading holds no opening place";

  KyrAvPlayer_release(player);
  KyrFileCallCounter_letReadsGo();
  EXPECT_TRUE(waitUntil([&] { return allPlacesFree(folder.movie); })) << "the loading went on";
  EXPECT_EQ(KyrFileCallCounter_counts().reads, hung.reads);
  KyrFileCallCounter_stop();
}

// A real decoder abandoned while a read of its file hangs (its movie let go on a share that
// died): once the read returns, it reads the file no more, and the reader that waited in it
// ends. Both decoders, the whole file held from once the decoder is ready.
TEST(KyrMovieReading, ADecoderAbandonedMidReadReadsNoMoreAndItsReaderEnds) {
  KyrTestWatchdog watchdog("abandoned readers", 120);
  struct Case {
    const char *decoder;
    KyrVideoDecoder *(*make)(KyrText url);
  } cases[] = {
      {"FFmpeg", [](KyrText url) -> KyrVideoDecoder * { return KyrFfmpegDecoder::Create(url); }},
      {"asset reader", [](KyrText url) -> KyrVideoDecoder * { return KyrAvDecoder::Create(url); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.decoder);
    MovieFolder folder("noise.mp4");
    ASSERT_FALSE(folder.movie.empty());
    KyrFileCallCounter_watch(folder.folder);
    KyrText url = KyrText_make(folder.movie.c_str());
    KyrText_retain(url);
    std::unique_ptr<KyrVideoDecoder> decoder(c.make(url));
    KyrText_release(url);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(waitUntil([&] { return decoder->IsReady(); }));
    KyrFileCallCounter_holdReads(0, folder.size());
    std::atomic<bool> ended{false};
    std::thread reader([&] {
      KyrVideoFrame frame{};
      while (decoder->NextVideoFrame(&frame))
        KyrImage_release(frame.image);
      ended = true;
    });
    bool hung = waitUntil([] { return KyrFileCallCounter_readsHeld() > 0; });
    KyrFileCalls before = KyrFileCallCounter_counts();
    decoder->Abandon();
    KyrFileCallCounter_letReadsGo();
    reader.join();
    KyrFileCalls after = KyrFileCallCounter_counts();
    KyrFileCallCounter_stop();
    EXPECT_TRUE(hung) << "no read waited";
    EXPECT_TRUE(ended);
    EXPECT_EQ(after.reads, before.reads) << "the decoder read on after it was abandoned";
  }
}

// A movie left while it opens (its header read hangs, as on a slow share): its opening reads
// no more after the read it waits in, so that the movie chosen again has the file to itself,
// and it is not named at all (not damaged, not failed to open, not tried with the other
// decoder).
TEST(KyrMovieLoading, AnOpeningLeftReadsNoMoreAndIsNotNamed) {
  KyrTestWatchdog watchdog("a movie left while it opens", 120);
  MovieFolder folder("ramp_audio.mp4");
  ASSERT_FALSE(folder.movie.empty());
  KyrText url = KyrMovieFile_urlOfPath(folder.movie.c_str());
  KyrText_retain(url);
  KyrTestLogCapture log;
  KyrFileCallCounter_watch(folder.folder);
  // The question reads its first 4 kB whole; the header, at the end of this movie, is read in
  // parts from the start of its block, and hangs past them.
  KyrFileCallCounter_shortenReads(512);
  KyrFileCallCounter_holdReads(4096, int64_t(1) << 40);
  KyrVideo movie = KyrVideo_make(url, KyrVideoOptimization_Auto, true, false);
  ASSERT_TRUE(movie);
  KyrRetain(movie);
  ASSERT_TRUE(waitUntil([] { return KyrFileCallCounter_readsHeld() == 1; }));
  KyrFileCalls hung = KyrFileCallCounter_counts();
  EXPECT_FALSE(allPlacesFree(folder.movie)) << "the opening holds no opening place";

  KyrRelease(movie);
  KyrFileCallCounter_letReadsGo();
  EXPECT_TRUE(waitUntil([&] { return allPlacesFree(folder.movie); })) << "the opening went on";
  EXPECT_EQ(KyrFileCallCounter_counts().reads, hung.reads);
  KyrFileCallCounter_shortenReads(0);
  KyrFileCallCounter_stop();
  KyrText_release(url);
  for (const char *line : {"damaged", "cannot play", "could not open", "failed", "given up"})
    EXPECT_FALSE(log.contains(line)) << line << "\n" << log.all();
}

/// The operator's choice of another movie, as the superseding hook tells it: the event fired
/// for it (standing for `act` when given, as a drop's event stands for the drop).
void chooseAnother(uint64_t act = 0) {
  auto fire = [] {
    uint64_t event = kyrGetNextEventId(nullptr);
    KyrMovieShow_choiceFired(event);
    KyrMovieFile_choiceFired(event);
  };
  if (act)
    KyrMovieShow_fireAct(act, fire);
  else
    fire();
}

/// Lines that name a movie left, or what FFmpeg said of the bytes its leave cut short.
const char *const linesOfALeftMovie[] = {"damaged", "could not", "Couldn't", "failed", "given up", "corrupt",
                                         "Invalid",  "missing",   "Error",    "Warning"};

// A movie left asks its file nothing more from the moment the choice of another is fired,
// though the movie node lets its player go only later (when it takes the next movie): it
// never opens its file once the file answers, a read under way ends its reading, and nothing
// the leave cut short is decoded or named. Each leave holds the movie's player for two seconds
// after it, as a movie node slow to take the next movie would: what it asks meanwhile is
// counted. A choice whose event comes only after a newer act (the first of two steps, whose
// event reaches the movie node after the second was fired) is left before it opens.
TEST(KyrMovieLoading, AMovieLeftAsksNothingMoreOfItsFile) {
  KyrTestWatchdog watchdog("movies left", 120);
  enum When { beforeItsFileAnswered, asItsFileAnswers, beforeItsOpeningBegan, whileAReadWaits };
  struct Case {
    const char *what;
    When when;
    KyrVideoOptimization optimization;
  } cases[] = {
      {"left before its file answered", beforeItsFileAnswered, KyrVideoOptimization_Auto},
      {"left as its file answers", asItsFileAnswers, KyrVideoOptimization_Auto},
      {"its choice's event coming after a newer act", beforeItsOpeningBegan, KyrVideoOptimization_Auto},
      {"left while a read waits, the asset reader", whileAReadWaits, KyrVideoOptimization_Auto},
      {"left while a read waits, FFmpeg", whileAReadWaits, KyrVideoOptimization_Random},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MovieFolder folder("noise.mp4");
    ASSERT_FALSE(folder.movie.empty());
    KyrText url = KyrMovieFile_urlOfPath(folder.movie.c_str());
    KyrText_retain(url);
    KyrTestLogCapture log;
    KyrFileCallCounter_watch(folder.folder);
    if (c.when == whileAReadWaits)  // the pictures, after the header's block
      KyrFileCallCounter_holdReads(KyrMediaFile::blockBytes, folder.size() - KyrMediaFile::blockBytes);
    else  // the question's first bytes
      KyrFileCallCounter_holdReads(0, 4096);
    if (c.when == beforeItsOpeningBegan) {
      const uint64_t first = KyrMovieShow_beginAct();
      chooseAnother();
      chooseAnother(first);  // the first step's event, served from here on
    }
    // A movie left before its opening began may come back at once, as one that does not open.
    KyrVideo movie = KyrVideo_make(url, c.optimization, true, false);
    ASSERT_TRUE(movie || c.when == beforeItsOpeningBegan);
    if (movie)
      KyrRetain(movie);
    if (c.when != beforeItsOpeningBegan) {
      EXPECT_TRUE(waitUntil([] { return KyrFileCallCounter_readsHeld() == 1; }));
      if (c.when == beforeItsFileAnswered) {
        chooseAnother();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
    }
    KyrFileCalls asked = KyrFileCallCounter_counts();
    if (c.when != beforeItsFileAnswered)
      chooseAnother();
    KyrFileCallCounter_letReadsGo();
    // An opening that went on would open or read the file at once; none does while the player
    // is held.
    EXPECT_FALSE(waitUntil([&] { return KyrFileCallCounter_counts().all() > asked.all(); }, 2));
    if (movie)
      KyrRelease(movie);
    EXPECT_TRUE(waitUntil([&] { return allPlacesFree(folder.movie); })) << "the opening went on";
    KyrFileCalls after = KyrFileCallCounter_counts();
    KyrFileCallCounter_stop();
    KyrMovieFile_answered(url);
    KyrText_release(url);
    EXPECT_EQ(after.opens, asked.opens);
    EXPECT_EQ(after.reads, asked.reads);
    if (c.when == beforeItsOpeningBegan) {
      EXPECT_EQ(after.all(), 0) << "its file was asked";
    }
    for (const char *line : linesOfALeftMovie)
      EXPECT_FALSE(log.contains(line)) << line << "\n" << log.all();
  }
}

// A stop while a movie's file has yet to answer (its share slow to give its first bytes) ends
// the movie's openings, the duration read-out's that waits for it and the movie node's, without
// calling the movie broken: no line names it.
TEST(KyrMovieLoading, AStopWhileAMoviesFileIsAskedNamesNoMovie) {
  KyrTestWatchdog watchdog("a stop while a movie opens", 120);
  MovieFolder folder("ramp_audio.mp4");
  ASSERT_FALSE(folder.movie.empty());
  KyrText url = KyrMovieFile_urlOfPath(folder.movie.c_str());
  KyrText_retain(url);
  KyrTestLogCapture log;
  KyrFileCallCounter_watch(folder.folder);
  KyrFileCallCounter_holdReads(0, 4096);  // the question's first bytes
  KyrVideo movie = KyrVideo_make(url, KyrVideoOptimization_Auto, true, false);
  ASSERT_TRUE(movie);
  KyrRetain(movie);
  std::atomic<bool> readOutEnded{false};
  std::thread readOut([&] {
    EXPECT_EQ(KyrVideo_make(url, KyrVideoOptimization_Auto, false), nullptr);
    readOutEnded = true;
  });
  EXPECT_TRUE(waitUntil([] { return KyrFileCallCounter_readsHeld() == 1; }));
  // A handler of the stop's own: the process goes on.
  KyrEventLoop_setTerminationHandler([] {});
  KyrEventLoop_requestTermination();
  EXPECT_TRUE(waitUntil([&] { return readOutEnded.load(); }, 2)) << "the read-out waited on";
  readOut.join();
  KyrFileCallCounter_letReadsGo();
  // The movie node's player finds its opening ended, and its share answering after the stop.
  EXPECT_TRUE(waitUntil([&] { return allPlacesFree(folder.movie) && KyrVideo_hasFailed(movie); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  KyrRelease(movie);
  KyrEventLoop_forgetTermination();
  KyrFileCallCounter_stop();
  KyrMovieFile_answered(url);
  KyrText_release(url);
  for (const char *line : {"given up", "Error", "failed", "could not", "Couldn't", "cannot"})
    EXPECT_FALSE(log.contains(line)) << line << "\n" << log.all();
}

// Earlier openings that hold every place of the file: a new one is refused at once, in a line.
TEST(KyrMovieLoading, IsRefusedWhileEarlierOpeningsHoldEveryPlace) {
  MovieFolder folder("ramp.mp4");
  ASSERT_FALSE(folder.movie.empty());
  for (int i = 0; i < KyrMovieFile_openingsAtMost; ++i)
    ASSERT_TRUE(KyrMovieFile_takeOpeningPlace(folder.movie.c_str()));
  KyrTestLogCapture log;
  bool refused = false;
  EXPECT_EQ(KyrAvPlayer_make(folder.movie.c_str(), &refused, true), nullptr);
  EXPECT_TRUE(refused);
  EXPECT_EQ(log.count("its earlier openings still wait for its file"), 1u) << log.all();
  for (int i = 0; i < KyrMovieFile_openingsAtMost; ++i)
    KyrMovieFile_giveOpeningPlace(folder.movie.c_str());
}

// A share that gives less than asked at each read: each read of the movie's file goes on from
// where the one before ended, never from the start of its block again (a block is 256 kB: on a
// share that trickles, reading it again for each part would cost the movie its pace). A read that
// fails after some bytes of a block (a share's time-out gives EIO) is that error, told to the
// file's owner, not the end of the file.
TEST(KyrMediaFile, SplitReadsGoOnAndAFailedReadIsItsError) {
  MovieFolder folder("noise.mp4");
  ASSERT_FALSE(folder.movie.empty());
  std::vector<uint8_t> bytes;
  {
    FILE *in = fopen(folder.movie.c_str(), "rb");
    ASSERT_TRUE(in);
    uint8_t part[65536];
    size_t got;
    while ((got = fread(part, 1, sizeof part, in)) > 0)
      bytes.insert(bytes.end(), part, part + got);
    fclose(in);
  }
  const int64_t size = int64_t(bytes.size());
  ASSERT_GT(size, KyrMediaFile::blockBytes + 20000);
  constexpr int partBytes = 1000;
  KyrFileCallCounter_watch(folder.folder);
  KyrFileCallCounter_shortenReads(partBytes);
  int error = 0;
  auto file = KyrMediaFile::open(folder.movie, &error);
  ASSERT_TRUE(file) << error;
  std::vector<int> told;
  file->tellFailedReads([&told](int error) { told.push_back(error); });
  std::vector<uint8_t> read;
  std::vector<uint8_t> part(KyrMediaFile::blockBytes);
  for (int count; (count = file->read(int64_t(read.size()), part.data(), int(part.size()))) > 0;)
    read.insert(read.end(), part.begin(), part.begin() + count);
  EXPECT_TRUE(read == bytes) << "read " << read.size() << " of " << size << " bytes";
  // One read of the share for each part, one more for each block's last part, and one at the
  // end of the file.
  EXPECT_LE(KyrFileCallCounter_counts().reads, int(size / partBytes + size / KyrMediaFile::blockBytes) + 3);
  EXPECT_TRUE(told.empty());

  // A file opened anew once no reader of it is left has no blocks kept.
  file.reset();
  file = KyrMediaFile::open(folder.movie, &error);
  ASSERT_TRUE(file) << error;
  file->tellFailedReads([&told](int error) { told.push_back(error); });
  const int64_t failsFrom = KyrMediaFile::blockBytes + 10000;
  KyrFileCallCounter_failReads(failsFrom, size, EIO);
  int64_t offset = KyrMediaFile::blockBytes;
  int count;
  while ((count = file->read(offset, part.data(), int(part.size()))) > 0)
    offset += count;
  EXPECT_EQ(count, AVERROR(EIO));
  EXPECT_EQ(offset, failsFrom);
  EXPECT_EQ(told, std::vector<int>{EIO});
  KyrFileCallCounter_shortenReads(0);
  KyrFileCallCounter_stop();
}

// Two openings of one file at once (the duration read-out's and the movie's, by the same path
// or another spelling of it) that read the same block ask the share for it once: the second
// waits for the first's call and takes its bytes, so that on a slow share the choice's header
// costs the share's time once. Each gives what the file holds.
TEST(KyrMediaFile, OpeningsOfOneFileAtOnceAskTheShareForABlockOnce) {
  MovieFolder folder("ramp_audio.mp4");
  ASSERT_FALSE(folder.movie.empty());
  KyrFileCallCounter_watch(folder.folder);
  KyrFileCallCounter_holdReads(0, KyrMediaFile::blockBytes);
  int error = 0;
  auto first = KyrMediaFile::open(folder.movie, &error);
  auto second = KyrMediaFile::open(folder.folder + "/./" + folder.movie.substr(folder.folder.size() + 1), &error);
  ASSERT_TRUE(first && second) << error;
  std::vector<uint8_t> firstBytes(4096), secondBytes(4096);
  int firstCount = 0, secondCount = 0;
  std::thread firstRead([&] { firstCount = first->read(0, firstBytes.data(), 4096); });
  EXPECT_TRUE(waitUntil([] { return KyrFileCallCounter_readsHeld() == 1; }));
  std::thread secondRead([&] { secondCount = second->read(1000, secondBytes.data(), 4096); });
  EXPECT_TRUE(waitUntil([&] { return second->busyFor() > std::chrono::milliseconds(100); }));
  KyrFileCallCounter_letReadsGo();
  firstRead.join();
  secondRead.join();
  EXPECT_EQ(KyrFileCallCounter_counts().reads, 1);
  KyrFileCallCounter_stop();
  ASSERT_EQ(firstCount, 4096);
  ASSERT_EQ(secondCount, 4096);
  EXPECT_TRUE(std::equal(firstBytes.begin() + 1000, firstBytes.end(), secondBytes.begin()));
}

// A read of the movie that fails after some bytes of a block names the movie in one line, with
// the error it is.
TEST(KyrMovieLoading, AReadThatFailsMidBlockNamesTheMovie) {
  KyrTestWatchdog watchdog("a read that fails", 120);
  MovieFolder folder("ramp_audio.mp4");
  ASSERT_FALSE(folder.movie.empty());
  KyrTestLogCapture log;
  KyrFileCallCounter_watch(folder.folder);
  KyrFileCallCounter_shortenReads(1000);
  KyrFileCallCounter_failReads(20000, folder.size(), EIO);
  const std::string line = "The movie '" + folder.movie + "' could not be read: a read failed (Input/output error).";
  // The header comes in the first bytes; the loading reads on, on a thread of its own.
  void *player = KyrAvPlayer_make(folder.movie.c_str(), nullptr, false);
  EXPECT_TRUE(waitUntil([&] { return log.count(line) > 0; })) << log.all();
  if (player)
    KyrAvPlayer_release(player);
  KyrFileCallCounter_shortenReads(0);
  KyrFileCallCounter_stop();
  EXPECT_EQ(log.count(line), 1u) << log.all();
}

// An opening left while it waits for a place of its file (earlier openings hold every place):
// it gives up its wait without a line. Both waits: the opening's own, before its decoders, and
// the asset reader's, before its loading.
TEST(KyrMovieLoading, AnOpeningLeftWhileItWaitsForAPlaceSaysNothing) {
  KyrTestWatchdog watchdog("openings left while they wait for a place", 120);
  struct Case {
    const char *wait;
    /// Starts an opening that waits for a place, leaves it after a moment, and ends it.
    void (*openAndLeave)(const std::string &movie);
  } cases[] = {
      {"the opening's",
       [](const std::string &movie) {
         KyrText url = KyrMovieFile_urlOfPath(movie.c_str());
         KyrText_retain(url);
         KyrVideo video = KyrVideo_make(url, KyrVideoOptimization_Auto, true, false);
         KyrText_release(url);
         ASSERT_TRUE(video);
         KyrRetain(video);
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         KyrRelease(video);
       }},
      {"the asset reader's",
       [](const std::string &movie) {
         std::atomic<bool> left{false};
         std::thread leave([&left] {
           std::this_thread::sleep_for(std::chrono::milliseconds(300));
           left = true;
         });
         void *player = KyrAvPlayer_make(movie.c_str(), nullptr, true, [&left] { return left.load(); });
         leave.join();
         EXPECT_EQ(player, nullptr);
         if (player)
           KyrAvPlayer_release(player);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wait);
    MovieFolder folder("ramp.mp4");
    ASSERT_FALSE(folder.movie.empty());
    for (int i = 0; i < KyrMovieFile_openingsAtMost; ++i)
      ASSERT_TRUE(KyrMovieFile_takeOpeningPlace(folder.movie.c_str()));
    KyrTestLogCapture log;
    c.openAndLeave(folder.movie);
    // Past the 2 s an opening waits for a place: one that did not honour its leave says so.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (int i = 0; i < KyrMovieFile_openingsAtMost; ++i)
      KyrMovieFile_giveOpeningPlace(folder.movie.c_str());
    for (const std::string &line : {std::string("given up"), std::string("failed"), folder.movie})
      EXPECT_FALSE(log.contains(line)) << line << "\n" << log.all();
  }
}

/// A chosen movie, in a folder of its own, whose opening's header read hangs: its file answers
/// the question's first 4 kB, in reads of 512 bytes, then holds every read past them (up to
/// `heldTo`). A
/// read counts as hung after 1 s while it lives, and the log is captured. Its end lets go of the
/// movie (unless it was left), lets the held reads go and waits until every opening place of
/// the file is free.
struct HungHeaderRead {
  using Clock = std::chrono::steady_clock;
  const double boundBefore = KyrVideoPlayer::readSeconds;
  MovieFolder folder;
  KyrText url = nullptr;
  KyrTestLogCapture log;
  bool watching = false;
  KyrVideo movie = nullptr;
  Clock::time_point heldAt;  ///< when the header read was seen held

  explicit HungHeaderRead(const char *movie = "ramp_audio.mp4") : folder(movie) { KyrVideoPlayer::readSeconds = 1; }
  HungHeaderRead(const HungHeaderRead &) = delete;
  HungHeaderRead &operator=(const HungHeaderRead &) = delete;
  ~HungHeaderRead() {
    leave();
    if (watching) {
      KyrFileCallCounter_letReadsGo();
      KyrFileCallCounter_shortenReads(0);
      KyrFileCallCounter_stop();
      EXPECT_TRUE(waitUntil([&] { return allPlacesFree(folder.movie); }));
    }
    if (url) {
      KyrMovieFile_answered(url);
      KyrText_release(url);
    }
    KyrVideoPlayer::readSeconds = boundBefore;
  }

  /// Makes the movie (`optimization`: Random opens it with the FFmpeg-based decoder first) and
  /// waits until its header read is held.
  void open(KyrVideoOptimization optimization = KyrVideoOptimization_Auto, int64_t heldTo = int64_t(1) << 40) {
    ASSERT_FALSE(folder.movie.empty());
    url = KyrMovieFile_urlOfPath(folder.movie.c_str());
    KyrText_retain(url);
    KyrFileCallCounter_watch(folder.folder);
    watching = true;
    KyrFileCallCounter_shortenReads(512);
    KyrFileCallCounter_holdReads(4096, heldTo);
    movie = KyrVideo_make(url, optimization, true, false);
    ASSERT_TRUE(movie);
    KyrRetain(movie);
    EXPECT_TRUE(waitUntil([] { return KyrFileCallCounter_readsHeld() == 1; }));
    heldAt = Clock::now();
  }
  /// Whether `line` is logged by the time a read whose bytes stopped at `since` has hung its
  /// while and a second more: a watch that let a read hang longer says it too late.
  bool logsInTime(const std::string &line, Clock::time_point since) {
    Clock::time_point deadline = since + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(KyrVideoPlayer::readSeconds + 1));
    return waitUntil([&] { return log.count(line) > 0; },
                     std::chrono::duration<double>(deadline - Clock::now()).count());
  }
  /// Lets go of the movie: it is no longer chosen.
  void leave() {
    if (movie)
      KyrRelease(movie);
    movie = nullptr;
  }
};

// An opening whose header read hangs (its file answered its question, then stopped): one line
// names the movie once the read has hung its while, whether the movie is still chosen or was
// left meanwhile, well before its opening's own bound, whichever decoder opens it.
TEST(KyrMovieLoading, AnOpeningWhoseHeaderReadHangsIsNamed) {
  KyrTestWatchdog watchdog("header reads that hang", 120);
  struct Case {
    const char *decoder;
    KyrVideoOptimization optimization;
    bool leave;
  } cases[] = {{"the asset reader", KyrVideoOptimization_Auto, false},
               {"the asset reader", KyrVideoOptimization_Auto, true},
               {"FFmpeg", KyrVideoOptimization_Random, false},
               {"FFmpeg", KyrVideoOptimization_Random, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.decoder) + (c.leave ? ", left" : ", chosen"));
    const bool leave = c.leave;
    HungHeaderRead opening;
    ASSERT_NO_FATAL_FAILURE(opening.open(c.optimization));
    KyrTestLogCapture &log = opening.log;
    if (leave)
      opening.leave();
    const std::string line =
        "The movie '" + opening.folder.movie + "' stopped answering: a read did not answer within 1 s.";
    EXPECT_TRUE(opening.logsInTime(line, opening.heldAt)) << log.all();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(log.count(line), 1u) << log.all();
  }
}

// An opening whose read waits behind other reads of its file on a share that still delivers is
// slow, not stopped: it is named only once no read of the file has given bytes for its while.
TEST(KyrMovieLoading, AReadWaitingWhileItsFileStillDeliversIsNotNamed) {
  KyrTestWatchdog watchdog("a read behind others of a share that delivers", 120);
  // Only the movie's first block is held: its second is read while the opening waits.
  HungHeaderRead opening("noise.mp4");
  ASSERT_NO_FATAL_FAILURE(opening.open(KyrVideoOptimization_Auto, KyrMediaFile::blockBytes));
  const MovieFolder &folder = opening.folder;
  KyrTestLogCapture &log = opening.log;
  // Another reader of the file, which names it another way, has bytes of its second block
  // every tenth of a second, for three of the bounds.
  const std::string line = "The movie '" + folder.movie + "' stopped answering";
  HungHeaderRead::Clock::time_point lastBytes;
  const std::string otherName = folder.folder + "//./" + folder.movie.substr(folder.folder.size() + 1);
  for (int i = 0; i < 30; ++i) {
    int error = 0;
    std::shared_ptr<KyrMediaFile> other = KyrMediaFile::open(otherName, &error);
    uint8_t bytes[512];
    ASSERT_TRUE(other && other->read(KyrMediaFile::blockBytes + 512 * i, bytes, sizeof bytes) > 0) << error;
    lastBytes = HungHeaderRead::Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(log.count(line), 0u) << log.all();
  // The share gives nothing more: the read that waits is named.
  EXPECT_TRUE(opening.logsInTime(line, lastBytes)) << log.all();
}

/// A choice of a movie on a share that gives all its reads together slowly: each read gives
/// 16 kB and takes 0.6 s, after the reads that came before it. A read counts as hung after 1 s
/// while it lives, so a read behind another waits longer than that while the file still
/// delivers. `first` opens, and `second` once `first` reads.
struct SlowShareChoice {
  const double bound = KyrVideoPlayer::readSeconds;
  MovieFolder folder{"ramp_audio.mp4"};
  KyrText url = nullptr;
  KyrTestLogCapture log;
  KyrVideo movie = nullptr;
  std::thread readOut;
  std::atomic<bool> readOutDone{false};
  double duration = 0;

  SlowShareChoice() { KyrVideoPlayer::readSeconds = 1; }
  SlowShareChoice(const SlowShareChoice &) = delete;
  SlowShareChoice &operator=(const SlowShareChoice &) = delete;
  ~SlowShareChoice() {
    KyrFileCallCounter_paceReads(0);
    KyrFileCallCounter_shortenReads(0);
    KyrFileCallCounter_stop();
    if (readOut.joinable())
      readOut.join();
    if (movie)
      KyrRelease(movie);
    EXPECT_TRUE(waitUntil([&] { return allPlacesFree(folder.movie); }));
    if (url) {
      KyrMovieFile_answered(url);
      KyrText_release(url);
    }
    KyrVideoPlayer::readSeconds = bound;
  }

  /// The duration read-out's player, on a thread of its own (it waits for its opening).
  void startReadOut() {
    readOut = std::thread([this] {
      if (KyrVideo video = KyrVideo_make(url, KyrVideoOptimization_Auto, false)) {
        KyrRetain(video);
        duration = KyrVideo_getDuration(video);
        KyrRelease(video);
      }
      readOutDone = true;
    });
  }
  /// The movie node's player (`optimization`: Random opens it with the FFmpeg-based decoder).
  void startMovie(KyrVideoOptimization optimization) {
    movie = KyrVideo_make(url, optimization, true, false);
    ASSERT_TRUE(movie);
    KyrRetain(movie);
  }
  /// Opens the two players of the choice, `readOutFirst` or the movie's first, the other once
  /// the first reads; returns once the second reads too.
  void open(bool readOutFirst, KyrVideoOptimization optimization) {
    ASSERT_FALSE(folder.movie.empty());
    url = KyrMovieFile_urlOfPath(folder.movie.c_str());
    KyrText_retain(url);
    KyrFileCallCounter_watch(folder.folder);
    KyrFileCallCounter_shortenReads(16384);
    KyrFileCallCounter_paceReads(16384 * 10 / 6);
    for (bool readOutNow : {readOutFirst, !readOutFirst}) {
      int readsBefore = KyrFileCallCounter_counts().reads;
      if (readOutNow)
        startReadOut();
      else
        ASSERT_NO_FATAL_FAILURE(startMovie(optimization));
      ASSERT_TRUE(waitUntil([&] { return KyrFileCallCounter_counts().reads > readsBefore + 1; }));
    }
  }
};

// A movie on a share that still delivers, however slowly, is slow and not stopped: while its
// choice opens, no line says it stopped answering, whichever of its readers waits its turn
// behind the others (the duration read-out's, the asset reader's opening, the FFmpeg-based
// decoder's), and nothing else names it. Once the share gives nothing more, the read that waits
// names the movie within its while and a second.
TEST(KyrMovieLoading, AMovieOnAShareThatStillDeliversIsNamedOnlyOnceItStops) {
  KyrTestWatchdog watchdog("a choice on a slow share", 300);
  struct Case {
    const char *waits;
    bool readOutFirst;
    KyrVideoOptimization movie;
  } cases[] = {{"the asset reader's opening, behind the duration read-out", true, KyrVideoOptimization_Auto},
               {"the FFmpeg-based decoder's opening, behind the duration read-out", true, KyrVideoOptimization_Random},
               {"the duration read-out, behind the movie's opening", false, KyrVideoOptimization_Auto}};
  for (const Case &c : cases) {
    for (bool stops : {false, true}) {
      SCOPED_TRACE(std::string(c.waits) + (stops ? ", then the share stops" : ", the share delivering"));
      SlowShareChoice choice;
      ASSERT_NO_FATAL_FAILURE(choice.open(c.readOutFirst, c.movie));
      const std::string line = "The movie '" + choice.folder.movie + "' stopped answering";
      if (!stops) {
        EXPECT_TRUE(waitUntil([&] { return choice.readOutDone && KyrVideo_isReady(choice.movie); }, 60));
        EXPECT_NEAR(choice.duration, 3, 0.05);
        EXPECT_EQ(choice.log.count(line), 0u) << choice.log.all();
        EXPECT_EQ(choice.log.count(choice.folder.movie), 0u) << choice.log.all();
        continue;
      }
      KyrFileCallCounter_holdReads(0, int64_t(1) << 40);
      EXPECT_TRUE(waitUntil([&] { return choice.log.count(line) > 0; }, KyrVideoPlayer::readSeconds + 1))
          << choice.log.all();
      KyrFileCallCounter_letReadsGo();
    }
  }
}

// A read of the movie that fails under the FFmpeg-based decoder (which plays backward, the
// mirror loop and the sound the asset reader can't) names the movie, as the asset reader does.
TEST(KyrMovieReading, AReadThatFailsUnderTheFfmpegDecoderNamesTheMovie) {
  KyrTestWatchdog watchdog("a read that fails under FFmpeg", 120);
  MovieFolder folder("noise.mp4");
  ASSERT_FALSE(folder.movie.empty());
  KyrText url = KyrText_make(folder.movie.c_str());
  KyrText_retain(url);
  KyrTestLogCapture log;
  KyrFileCallCounter_watch(folder.folder);
  std::unique_ptr<KyrVideoDecoder> decoder(KyrFfmpegDecoder::Create(url));
  KyrText_release(url);
  ASSERT_TRUE(decoder);
  KyrFileCallCounter_failReads(0, folder.size(), EIO);
  KyrVideoFrame frame{};
  while (decoder->NextVideoFrame(&frame))
    KyrImage_release(frame.image);
  KyrFileCallCounter_failReads(0, 0, 0);
  KyrFileCallCounter_stop();
  const std::string line = "The movie '" + folder.movie + "' could not be read: a read failed (Input/output error).";
  EXPECT_EQ(log.count(line), 1u) << log.all();
}

}  // namespace
