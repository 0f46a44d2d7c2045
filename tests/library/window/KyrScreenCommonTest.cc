// Screens of the private two-monitor X server: both outputs are listed, the primary first;
// primary, secondary and descriptions resolve; the active screen follows the pointer when no
// window has the focus; an output's connector type names its transport; Get Screen Values
// outputs a present screen's fields.

#include "library/KyrScreenCommon.h"

#include "node/kyr.screen/kyr.screen.get.h"
#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/platform/window/KyrWindowTestSupport.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

// Expected place and size of a screen. The member types follow the fields they are compared with:
// floats for the top left, integers for the extent. An empty {} serves a case whose bounds are not
// looked at.
struct Bounds {
  float x, y;
  int64_t width, height;
};

// A realized screen has type MatchId whichever way it was asked for. The checks are non-fatal, so
// a mismatch still lets the caller go on to release the names it holds.
void expectBounds(const KyrScreen &screen, Bounds bounds) {
  EXPECT_TRUE(screen.isRealized);
  EXPECT_EQ(screen.type, KyrScreenType_MatchId);
  EXPECT_FLOAT_EQ(screen.topLeft.x, bounds.x);
  EXPECT_FLOAT_EQ(screen.topLeft.y, bounds.y);
  EXPECT_EQ(screen.width, bounds.width);
  EXPECT_EQ(screen.height, bounds.height);
  EXPECT_EQ(screen.dpiHorizontal, 72);
  EXPECT_EQ(screen.dpiVertical, 72);
}

const Bounds primary{0, 0, 1280, 800};
// Starts at x = 1280, where the primary's width ends, so the two lie side by side and this one
// covers x 1280 to 3199.
const Bounds secondary{1280, 0, 1920, 1080};

class KyrScreenCommonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so without a display nothing below
    // is called.
    ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
    KyrDispatch_setMainThread();
  }
};

TEST_F(KyrScreenCommonTest, ListsBothOutputsThePrimaryFirst) {
  KyrList_KyrScreen list = KyrScreen_getList();
  KyrList_KyrScreen_retain(list);
  // Fatal, because item 2 is read below. Items count from 1: 1 is the primary, 2 the secondary.
  ASSERT_EQ(KyrListGetCount_KyrScreen(list), 2u);
  expectBounds(KyrListGetValue_KyrScreen(list, 1), primary);
  expectBounds(KyrListGetValue_KyrScreen(list, 2), secondary);
  EXPECT_NE(KyrListGetValue_KyrScreen(list, 1).id, KyrListGetValue_KyrScreen(list, 2).id);
  // The dummy outputs have no EDID: they are named after the output.
  EXPECT_STREQ(KyrListGetValue_KyrScreen(list, 2).name, "DUMMY1");
  KyrList_KyrScreen_release(list);
}

TEST_F(KyrScreenCommonTest, DescriptionsResolveToTheirDisplays) {
  struct Case {
    const char *what;
    KyrScreenType type;
    // Part of a name is enough: "MMY1" finds "DUMMY1". Looked at for MatchName only.
    const char *name;
    bool found;
    Bounds bounds;
  } cases[] = {
      {"primary", KyrScreenType_Primary, "", true, primary},
      {"secondary", KyrScreenType_Secondary, "", true, secondary},
      {"by name", KyrScreenType_MatchName, "MMY1", true, secondary},
      {"an empty name: the first", KyrScreenType_MatchName, "", true, primary},
      {"a name no display has", KyrScreenType_MatchName, "Projector", false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KyrScreen description{};
    description.type = c.type;
    // Neither the type nor the name cases need a usable id; only the second lookup below goes by
    // id.
    description.id = -1;
    description.name = KyrText_make(c.name);
    // Held until the end of the round, since the description is used by the realize call; released
    // there whether or not a display was found.
    KyrText_retain(description.name);
    KyrScreen realized{};
    bool found = KyrScreen_realize(description, &realized);
    EXPECT_EQ(found, c.found);
    if (found) {
      expectBounds(realized, c.bounds);
      // By id, too, once realized.
      KyrScreen byId{};
      // Name and all else stay zero, so the id alone has to lead back to the same display.
      byId.type = KyrScreenType_MatchId;
      byId.id = realized.id;
      KyrScreen again{};
      EXPECT_TRUE(KyrScreen_realize(byId, &again));
      EXPECT_EQ(again.id, realized.id);
      // Retained first so that the release has a use of its own to give back.
      KyrText_retain(again.name);
      KyrText_release(again.name);
      KyrText_retain(realized.name);
      KyrText_release(realized.name);
    }
    KyrText_release(description.name);
  }
}

TEST_F(KyrScreenCommonTest, TheActiveScreenFollowsThePointer) {
  struct Case {
    // x = 2000 lies within the secondary's 1280 to 3199, x = 100 within the primary's 0 to 1279.
    // The answer must change between the rounds, so one kept from the first fails the second.
    int x, y;
    Bounds bounds;
  } cases[] = {{2000, 500, secondary}, {100, 100, primary}};
  for (const Case &c : cases) {
    std::string command = "xdotool mousemove " + std::to_string(c.x) + " " + std::to_string(c.y);
    // system() returns after xdotool has ended, so the move was requested before the active screen
    // is asked for. A missing xdotool gives a non-zero status and stops the test here.
    ASSERT_EQ(system(command.c_str()), 0);
    KyrScreen active = KyrScreen_getActive();
    expectBounds(active, c.bounds);
    KyrText_retain(active.name);
    KyrText_release(active.name);
  }
}

TEST_F(KyrScreenCommonTest, GetScreenValuesOutputsAPresentScreenOrTheInputsOwnFields) {
  KyrScreen description{};
  description.type = KyrScreenType_Secondary;
  description.id = -1;
  KyrText name = nullptr;
  KyrPoint2d topLeft{};
  KyrInteger width = 0, height = 0, dpiH = 0, dpiV = 0;
  kyr_screen_get__nodeEvent(description, &name, &topLeft, &width, &height, &dpiH, &dpiV);
  EXPECT_STREQ(name, "DUMMY1");
  EXPECT_FLOAT_EQ(topLeft.x, 1280);
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  EXPECT_EQ(dpiH, 72);
  KyrText_retain(name);
  KyrText_release(name);

  description.type = KyrScreenType_MatchName;
  description.name = KyrText_make("Projector");
  KyrText_retain(description.name);
  // The outputs still hold the first call's values, such as width 1920 and dpiV 72, so the zeros
  // expected below show that this call wrote them.
  kyr_screen_get__nodeEvent(description, &name, &topLeft, &width, &height, &dpiH, &dpiV);
  // Compares pointers, not characters: the input's own text is passed through, which is why it is
  // released just once, as description.name.
  EXPECT_EQ(name, description.name);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(dpiV, 0);
  KyrText_release(description.name);
}

// The connector type of an output, set as a driver would set it and taken away at the end.
class ConnectorType {
 public:
  // Finds the output by name over a connection of its own. With no display, no resources or no
  // match, output_ stays 0, which found() reports.
  explicit ConnectorType(const char *outputName) : x_(XOpenDisplay(nullptr)) {
    if (!x_)
      return;
    // False has the atom created if nobody has interned it yet, as may be when no driver sets the
    // property.
    property_ = XInternAtom(x_, RR_PROPERTY_CONNECTOR_TYPE, False);
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(x_, DefaultRootWindow(x_));
    for (int i = 0; resources && i < resources->noutput; ++i) {
      XRROutputInfo *info = XRRGetOutputInfo(x_, resources, resources->outputs[i]);
      if (info && std::string(info->name, info->nameLen) == outputName)
        output_ = resources->outputs[i];
      if (info)
        XRRFreeOutputInfo(info);
    }
    if (resources)
      XRRFreeScreenResources(resources);
  }
  // Deletes the property while the connection is still open, and only if set() put it there. Being
  // a destructor, it also runs when a failed ASSERT leaves the test early.
  ~ConnectorType() {
    if (wasSet_)
      XRRDeleteOutputProperty(x_, output_, property_);
    if (x_)
      XCloseDisplay(x_);
  }
  bool found() const { return output_ != 0; }
  // Needs an output that was found. With no properties the count is 0, the search range is empty
  // and the result is false.
  bool driverGivesOne() {
    int count = 0;
    Atom *properties = XRRListOutputProperties(x_, output_, &count);
    bool has = std::find(properties, properties + count, property_) != properties + count;
    XFree(properties);
    return has;
  }
  // Takes a long because Xlib reads format 32 data as an array of longs, even where a long has 64
  // bits.
  void set(long atom) {
    XRRChangeOutputProperty(x_, output_, property_, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&atom), 1);
    // Waits until the server has handled the change, so a read over another connection afterwards
    // sees it.
    XSync(x_, False);
    wasSet_ = true;
  }
  long atom(const char *name) { return long(XInternAtom(x_, name, False)); }

 private:
  Display *x_;
  Atom property_ = 0;
  RROutput output_ = 0;
  bool wasSet_ = false;
};

// Copies the name before the release, which may free it; a null name becomes "", as std::string
// can't be built from null.
std::string secondaryName() {
  KyrScreen screen = KyrScreen_getSecondary();
  std::string name = screen.name ? screen.name : "";
  KyrText_retain(screen.name);
  KyrText_release(screen.name);
  return name;
}

// The dummy driver gives its outputs no connector type; a driver that does has it read into
// the display's name as its transport. A bad atom in it names nothing.
TEST_F(KyrScreenCommonTest, AnOutputsConnectorTypeNamesItsTransport) {
  ConnectorType connector("DUMMY1");
  ASSERT_TRUE(connector.found());
  // Checked before set(), which would replace a driver's own value, and the destructor would then
  // delete it.
  ASSERT_FALSE(connector.driverGivesOne()) << "the dummy driver gives a connector type now";
  EXPECT_EQ(secondaryName(), "DUMMY1");

  connector.set(connector.atom("HDMI"));
  std::vector<KyrPlatformScreen> displays = KyrPlatformScreen_getList();
  // Fatal, as both are indexed below; this vector counts from 0, so the secondary is 1 here.
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].connectorType, "");
  EXPECT_EQ(displays[1].connectorType, "HDMI");
  EXPECT_EQ(secondaryName(), "DUMMY1 (HDMI)");

  // A valid atom, yet the name gets no "(unknown)" added.
  connector.set(connector.atom("unknown"));
  EXPECT_EQ(secondaryName(), "DUMMY1");

  // Asking the server for this number's name raises BadAtom, on which Xlib's default handler ends
  // the program.
  connector.set(0x1fffffff);  // no atom
  EXPECT_EQ(KyrPlatformScreen_getList().at(1).connectorType, "");
  EXPECT_EQ(secondaryName(), "DUMMY1");
}

std::atomic<int> changedCalls{0};
// Counts only calls that bring both screens, so one with an incomplete list shows up as missing.
void screensChanged(KyrList_KyrScreen screens) {
  if (KyrListGetCount_KyrScreen(screens) == 2)
    ++changedCalls;
}

TEST_F(KyrScreenCommonTest, ChangeTriggersFireOnceAtOnceAndOnceAfterABurst) {
  KyrScreen_addDevicesChangedTriggers(screensChanged);
  // Nothing has been pumped yet, so this first call came from within the adding itself.
  EXPECT_EQ(changedCalls, 1);
  for (int i = 0; i < 5; ++i)
    KyrScreen_reconfiguration(0, 0x8);
  KyrScreen_reconfiguration(0, 0x1);  // the beginning of a change alone arms nothing
  EXPECT_TRUE(kyrtest::pumpUntil([] { return changedCalls >= 2; }, 5));
  // The condition is never met, so this pumps for the full half second and gives a surplus call
  // time to arrive: five changes must add one call, from 1 to 2.
  kyrtest::pumpUntil([] { return false; }, 0.5);
  EXPECT_EQ(changedCalls, 2);
  KyrScreen_removeDevicesChangedTriggers(screensChanged);

  // Use counting: the second use registers nothing; an extra disuse is refused.
  KyrScreen_use();
  KyrScreen_use();
  EXPECT_EQ(KyrScreen_getUseCount(), 2);
  KyrScreen_disuse();
  KyrScreen_disuse();
  // One disuse more than uses: the count goes 2, 1, 0 and stays at 0 instead of reaching -1.
  KyrScreen_disuse();
  EXPECT_EQ(KyrScreen_getUseCount(), 0);
}

}  // namespace
