// The movie on show and the newest act: which event's movie the movie node takes, and what
// ends a movie's time on show (its own player failing).

#include "library/KyrMovieShow.h"

#include "platform/runtime/KyrRuntimeEvents.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class KyrMovieShowTest : public ::testing::Test {
 protected:
  void SetUp() override { KyrMovieShow_forget(); }
  void TearDown() override { KyrMovieShow_forget(); }

  /// An operator's choice fired now: its event, standing for `act` when given (a drop's).
  static uint64_t choice(uint64_t act = 0) {
    uint64_t event = 0;
    auto fire = [&] {
      event = kyrGetNextEventId(nullptr);
      KyrMovieShow_choiceFired(event);
    };
    if (act)
      KyrMovieShow_fireAct(act, fire);
    else
      fire();
    return event;
  }
};

// Events reach the movie node in an order of their own: the newest act's movie is on show at
// the end whichever comes first; an event that is no act of the operator's (the start, a
// listing) overrules nothing and is overruled by nothing; a choice of no movie changes nothing.
TEST_F(KyrMovieShowTest, TheNewestActsMovieStaysOnShowWhicheverEventComesFirst) {
  const uint64_t drop = KyrMovieShow_beginAct();
  const uint64_t step = choice();
  const uint64_t dropsEvent = choice(drop);  // fired once its look ended, after the step
  EXPECT_TRUE(KyrMovieShow_take(step, "file:///m/stepped.mp4"));
  EXPECT_TRUE(KyrMovieShow_isOverruled(drop));
  EXPECT_FALSE(KyrMovieShow_changesMovie(dropsEvent));
  EXPECT_FALSE(KyrMovieShow_take(dropsEvent, "file:///m/dropped.mp4"));
  EXPECT_EQ(KyrMovieShow_movieOnShow(), "file:///m/stepped.mp4");

  const uint64_t emptyStep = choice();
  EXPECT_FALSE(KyrMovieShow_take(emptyStep, ""));
  EXPECT_EQ(KyrMovieShow_movieOnShow(), "file:///m/stepped.mp4");
  EXPECT_FALSE(KyrMovieShow_isOverruled(step)) << "a step that chose nothing";

  const uint64_t listing = kyrGetNextEventId(nullptr);
  EXPECT_TRUE(KyrMovieShow_take(listing, "file:///m/first.mp4"));
  EXPECT_FALSE(KyrMovieShow_isOverruled(step)) << "a listing is no act";
  const uint64_t later = choice();
  EXPECT_TRUE(KyrMovieShow_take(later, "file:///m/later.mp4"));
  EXPECT_EQ(KyrMovieShow_movieOnShow(), "file:///m/later.mp4");
}

// A drop overruled by a newer act that the movie node took keeps the files of the drop before,
// and names its own once each; a drop that is not takes the place of the files before.
TEST_F(KyrMovieShowTest, AnOverruledDropKeepsTheFilesOfTheDropBefore) {
  KyrTestLogCapture log;
  const uint64_t first = choice();
  EXPECT_EQ(KyrMovieShow_takeDrop(first, {"file:///m/x.mp4"}), std::vector<std::string>{"file:///m/x.mp4"});
  const uint64_t drop = KyrMovieShow_beginAct();
  const uint64_t step = choice();
  ASSERT_TRUE(KyrMovieShow_take(step, "file:///m/a.mp4"));
  EXPECT_EQ(KyrMovieShow_takeDrop(choice(drop), {"file:///m/y.mp4", "file:///m/z.mp4"}),
            std::vector<std::string>{"file:///m/x.mp4"});
  for (const char *path : {"/m/y.mp4", "/m/z.mp4"})
    EXPECT_EQ(log.count(std::string("The dropped file '") + path +
                        "' was refused: a movie was chosen after it was dropped."),
              1u)
        << log.all();
  // Where a dropped movie on show stands after a late listing: after the folder's files.
  ASSERT_TRUE(KyrMovieShow_take(choice(), "file:///m/x.mp4"));
  EXPECT_EQ(KyrMovieShow_placeAfterListing("file:///m/x.mp4", {"file:///m/b.mp4"},
                                           {"file:///m/a.mp4", "file:///m/b.mp4"}),
            2);
}

bool failed = false;
bool hasFailed(void *) { return failed; }

// A movie is on show until the movie node's player of it fails: while that player opens, a
// listing that answers late joins the list around it; once it failed, a listing that answers
// keeps nothing. (A line of another player about the same file, in the event that put the
// movie on show, is KyrTopLevelControls.AnotherOpeningsLineLeavesTheMovieOnShow.)
TEST_F(KyrMovieShowTest, OnlyThePlayerOnShowGivenUpEndsItsShow) {
  const char *movie = "file:///m/b.mp4";
  int player = 0;
  failed = false;
  ASSERT_TRUE(KyrMovieShow_take(choice(), movie));
  KyrMovieShow_showPlayer(&player, hasFailed);
  EXPECT_EQ(KyrMovieShow_movieOnShow(), movie);
  const uint64_t joining = kyrGetNextEventId(nullptr);
  EXPECT_EQ(KyrMovieShow_keepOnShow(joining), movie);
  EXPECT_FALSE(KyrMovieShow_changesMovie(joining));
  EXPECT_FALSE(KyrMovieShow_take(joining, movie)) << "the listing's event opened the movie on show anew";

  failed = true;  // the player on show is given up
  EXPECT_EQ(KyrMovieShow_movieOnShow(), "");
  const uint64_t filling = kyrGetNextEventId(nullptr);
  EXPECT_EQ(KyrMovieShow_keepOnShow(filling), "");
  EXPECT_TRUE(KyrMovieShow_changesMovie(filling));
}

}  // namespace
