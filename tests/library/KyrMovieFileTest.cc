// Whether a movie's file answers: each kind of file and URL, the reasons of a refusal, a look
// that does not end before its deadline, and the one line of a movie given up.

#include "library/KyrMovieFile.h"
#include "platform/runtime/KyrRuntimeEvents.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class KyrMovieFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/KyrMovieFileTest.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
};

TEST_F(KyrMovieFileTest, EachKindOfFileHasItsAnswer) {
  std::ofstream(folder + "/movie.mp4") << "not much of a movie, but a file";
  ASSERT_EQ(mkfifo((folder + "/pipe.mp4").c_str(), 0600), 0);
  std::filesystem::create_directory(folder + "/folder.mp4");
  // A socket bound to a name in the folder.
  int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = folder + "/socket.mp4";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  std::filesystem::create_directory(folder + "/a b");
  std::ofstream(folder + "/a b/c.mov") << "x";
  ASSERT_EQ(mkfifo((folder + "/a b/pipe.mov").c_str(), 0600), 0);

  struct Case {
    std::string url;
    KyrMovieFileAnswer answer;
    std::string why;
  } cases[] = {
      {folder + "/movie.mp4", KyrMovieFile_readable, ""},
      {"file://" + folder + "/movie.mp4", KyrMovieFile_readable, ""},
      {folder + "/pipe.mp4", KyrMovieFile_refused, "it is not a regular file (a named pipe)"},
      {"file://localhost" + folder + "/pipe.mp4", KyrMovieFile_refused, "it is not a regular file (a named pipe)"},
      {"file://" + folder + "/a%20b/pipe.mov", KyrMovieFile_refused, "it is not a regular file (a named pipe)"},
      {"file://" + folder + "/a%20b/c.mov", KyrMovieFile_readable, ""},
      {folder + "/folder.mp4", KyrMovieFile_refused, "it is not a regular file (a folder)"},
      {socketPath, KyrMovieFile_refused, "it is not a regular file (a socket)"},
      {"/dev/null", KyrMovieFile_refused, "it is not a regular file (a device)"},
      // Whoever opens these says what is wrong with them.
      {folder + "/missing.mp4", KyrMovieFile_readable, ""},
      {"http://example.invalid/movie.mp4", KyrMovieFile_readable, ""},
      {"file://elsewhere/movie.mp4", KyrMovieFile_readable, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    std::string why;
    EXPECT_EQ(KyrMovieFile_ask(c.url.c_str(), Clock::now() + std::chrono::seconds(20), &why), c.answer);
    EXPECT_EQ(why, c.why);
  }
  close(listening);
}

TEST_F(KyrMovieFileTest, LocalPathsOfUrls) {
  struct Case {
    const char *url;
    std::string path;
  } cases[] = {
      {"/movies/a.mp4", "/movies/a.mp4"},
      {"movies/a.mp4", "movies/a.mp4"},
      {"file:///movies/a%20b.mp4", "/movies/a b.mp4"},
      {"file://localhost/movies/a.mp4", "/movies/a.mp4"},
      {"file:/movies/a.mp4", "/movies/a.mp4"},
      {"file:///movies/100%", ""},
      {"file:///movies/%zz", ""},
      {"file://host/movies/a.mp4", ""},
      {"https://example.invalid/a.mp4", ""},
      {"/movies/a:b.mp4", "/movies/a:b.mp4"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrMovieFile_localPath(c.url), c.path) << c.url;
}

// A look into a file that does not answer is given up at its deadline, and its late answer is
// dropped; one that answers in time gives its answer.
TEST(KyrMovieFile, ALookThatDoesNotEndInTimeIsGivenUp) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  bool answer = false;
  EXPECT_FALSE(KyrMovieFile_lookWithin(
      [gate] {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        return true;
      },
      Clock::now() + std::chrono::milliseconds(200), &answer));
  EXPECT_FALSE(answer);
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  EXPECT_TRUE(KyrMovieFile_lookWithin([] { return true; }, Clock::now() + std::chrono::seconds(20), &answer));
  EXPECT_TRUE(answer);
}

// The asks of one choice (the duration, the player) say it once; another movie has its line.
TEST(KyrMovieFile, AMovieGivenUpIsNamedOnce) {
  KyrTestLogCapture log;
  EXPECT_FALSE(KyrMovieFile_wasGivenUp("/movies/x.mp4"));
  KyrMovieFile_logGivenUp("file:///movies/x.mp4", "it is not a regular file (a named pipe)");
  EXPECT_TRUE(KyrMovieFile_wasGivenUp("/movies/x.mp4"));
  KyrMovieFile_logGivenUp("/movies/x.mp4", "it is not a regular file (a named pipe)");
  KyrMovieFile_logGivenUp("/movies/y.mp4", KyrMovieFile_silence());
  EXPECT_EQ(log.count("The movie '/movies/x.mp4' was given up: it is not a regular file (a named pipe)."), 1u)
      << log.all();
  EXPECT_EQ(log.count("The movie '/movies/y.mp4' was given up: it did not answer within 5 s."), 1u) << log.all();
}

// Passing over a failing movie again after the asks of one choice (2 s) says nothing more:
// its failing is named again only once its file has answered.
TEST(KyrMovieFile, AMovieGivenUpIsNamedOnceUntilItsFileAnswers) {
  const char *movie = "/movies/failing.mp4";
  const std::string line = "The movie '/movies/failing.mp4' was given up: it did not answer within 5 s.";
  KyrTestLogCapture log;
  KyrMovieFile_logGivenUp(movie, KyrMovieFile_silence());
  ASSERT_EQ(log.count(line), 1u) << log.all();
  // The choice's two seconds pass.
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (KyrMovieFile_wasGivenUp(movie) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(KyrMovieFile_wasGivenUp(movie));
  KyrMovieFile_logGivenUp(movie, KyrMovieFile_silence());
  EXPECT_EQ(log.count(line), 1u) << "a later pass over the same failing movie named it again\n" << log.all();
}

}  // namespace

// A file whose reads hang keeps each reader that opened it: a few may open it at once, the
// next is refused until one gives its place back; other files keep their own places, and a
// URL and its path are one file. Movies that are no files (a stream) take no place.
TEST(KyrMovieFile, AFileHasAFewOpeningPlacesAtMost) {
  const char *hanging = "file:///share/hanging%20movie.mov";
  for (int i = 0; i < KyrMovieFile_openingsAtMost; ++i)
    EXPECT_TRUE(KyrMovieFile_takeOpeningPlace(hanging)) << i;
  EXPECT_FALSE(KyrMovieFile_takeOpeningPlace(hanging));
  EXPECT_FALSE(KyrMovieFile_takeOpeningPlace("/share/hanging movie.mov")) << "the same file";
  EXPECT_TRUE(KyrMovieFile_takeOpeningPlace("/share/other.mov"));
  KyrMovieFile_giveOpeningPlace("/share/other.mov");
  // Movies that are no files share no places.
  for (int i = 0; i <= KyrMovieFile_openingsAtMost; ++i)
    EXPECT_TRUE(KyrMovieFile_takeOpeningPlace(("https://example.invalid/" + std::to_string(i) + ".mp4").c_str())) << i;
  KyrMovieFile_giveOpeningPlace(hanging);
  EXPECT_TRUE(KyrMovieFile_takeOpeningPlace(hanging));
  for (int i = 0; i < KyrMovieFile_openingsAtMost; ++i)
    KyrMovieFile_giveOpeningPlace(hanging);
  EXPECT_TRUE(KyrMovieFile_takeOpeningPlace(hanging)) << "all given back";
  KyrMovieFile_giveOpeningPlace(hanging);
}

// A wait is left once a choice is fired after the event it serves, whenever that happens:
// after the wait began, or before it, as when a second Right is fired and has taken its first
// nodes while the first Right's probe has yet to begin. Event ids grow in the order the events
// are fired.
TEST(KyrMovieFile, AWaitIsLeftByEveryChoiceFiredAfterItsEvent) {
  const uint64_t right = kyrGetNextEventId(nullptr);
  KyrMovieFile_choiceFired(right);
  const uint64_t frame = kyrGetNextEventId(nullptr);
  const uint64_t offTheWorkers = KyrMovieFile_currentChoice();
  EXPECT_FALSE(KyrMovieFile_isLeft(right)) << "the choice's own probe";
  EXPECT_FALSE(KyrMovieFile_isLeft(frame)) << "an event fired after the choice";
  EXPECT_FALSE(KyrMovieFile_isLeft(offTheWorkers));

  const uint64_t secondRight = kyrGetNextEventId(nullptr);
  KyrMovieFile_choiceFired(secondRight);
  KyrMovieFile_choiceFired(right);  // hooks called out of order never take a choice back
  struct Case {
    const char *what;
    uint64_t serves;
    bool left;
  } cases[] = {
      {"the first Right's probe, begun after the second was fired", right, true},
      {"an event fired between the two", frame, true},
      {"a wait off the workers begun before the second Right", offTheWorkers, true},
      {"the second Right's own probe", secondRight, false},
      {"a wait off the workers begun now", KyrMovieFile_currentChoice(), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrMovieFile_isLeft(c.serves), c.left) << c.what;

  KyrMovieFile_beginChoice();  // a listing that answered late
  EXPECT_TRUE(KyrMovieFile_isLeft(secondRight));
  EXPECT_FALSE(KyrMovieFile_isLeft(kyrGetNextEventId(nullptr))) << "the event fired again for the listing";
}

// A listing that fills the list in its event is a new choice: it leaves the choices whose
// events came before its own, not those fired before it whose events come after its own (they
// step from the filled list), unless a newer choice was fired before the listing or after it.
TEST(KyrMovieFile, AListingThatFillsTheListLeavesNoChoiceWhoseEventFollowsItsOwn) {
  auto fired = [] {
    uint64_t event = kyrGetNextEventId(nullptr);
    KyrMovieFile_choiceFired(event);
    return event;
  };
  // Each choice's opening, as the movie node's player takes its mark (off the events, the mark
  // is the newest choice's).
  const uint64_t passed = fired();
  KyrMovieFileLeftMark passedMark = KyrMovieFile_leftMark();
  const uint64_t following = fired();
  KyrMovieFileLeftMark followingMark = KyrMovieFile_leftMark();
  const uint64_t newerFollowing = fired();
  KyrMovieFileLeftMark newerFollowingMark = KyrMovieFile_leftMark();
  const uint64_t listing = kyrGetNextEventId(nullptr);
  KyrMovieFile_fillsTheList(listing, {following, newerFollowing});
  KyrMovieFile_choiceFired(listing);
  EXPECT_TRUE(KyrMovieFile_isLeft(passed));
  EXPECT_TRUE(KyrMovieFile_isLeft(following)) << "a newer choice was fired before the listing";
  EXPECT_FALSE(KyrMovieFile_isLeft(newerFollowing));
  EXPECT_TRUE(*passedMark && *followingMark);
  EXPECT_FALSE(*newerFollowingMark) << "the opening of the choice the listing leaves was marked left";
  fired();
  EXPECT_TRUE(KyrMovieFile_isLeft(newerFollowing)) << "a choice fired after the listing";
  EXPECT_TRUE(*newerFollowingMark);
}
