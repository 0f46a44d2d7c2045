// The player's control window as the graph runs it: the window description made at start,
// the play gate behind the scrub slider, the speed buttons and their read-out, the loop
// toggle, the volume slider, the movie steps, the keyboard shortcuts, file drags, the movie
// folder at start and the time and duration read-outs. The controls, counters, text and
// shape layers and the loudness run their real classes; the movie, the windows, the audio
// output and every other class with instance data are recording fakes, so that nothing opens
// a window, a movie or a sound device (but for the one test that reads movies' durations).

#include "composition/KyrCompositionAdapters.h"
#include "composition/KyrCompositions.h"
#include "library/KyrMovieFile.h"
#include "library/KyrMovieShow.h"
#include "node/kyr.ui/KyrGraphicsWindowDrag.h"
#include "node/kyr.file/kyr.file.list.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrRuntimeContext.h"
#include "platform/runtime/KyrRuntimeEvents.h"
#include "platform/runtime/KyrRuntimeScheduling.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/KyrTestWait.h"
#include "tests/composition/KyrTopLevelEntries.h"
#include "tests/composition/KyrTopLevelFixture.h"
#include "type/KyrDragEvent.h"
#include "type/KyrRenderedLayers.h"
#include "type/KyrVideoFrame.h"

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
void kyrInstanceInit(void);
void kyrInstanceFini(void);
void kyrSetInputPortValue(const char *portIdentifier, const char *valueAsJson);
}

namespace {

const KyrCompositionDescription &top = kyr_composition_HalcyraFPvUPex86_64::description;

int nodeIndex(const char *identifier) {
  for (uint32_t n = 0; n < top.nodeCount; ++n)
    if (strcmp(top.nodes[n].identifier, identifier) == 0)
      return int(n);
  return -1;
}

/// One call of a faked class: the node and the inputs that had an event.
struct Call {
  std::string node;
  std::vector<std::string> events;
  bool has(const char *input) const {
    for (const std::string &e : events)
      if (e == input)
        return true;
    return false;
  }
};

std::mutex callsMutex;
std::vector<Call> *calls = nullptr;

void recordEvent(KyrCompositionCall &call) {
  if (strcmp(kyrGetCompositionStateCompositionIdentifier(call.state), "Top") != 0)
    return;
  for (uint32_t n = 0; n < top.nodeCount; ++n) {
    if (kyrGetNodeContext(call.state, n) != call.node)
      continue;
    Call c{top.nodes[n].identifier, {}};
    for (uint32_t p = 1; p < top.nodes[n].portCount; ++p) {
      const KyrCompositionPort &port = top.ports[top.nodes[n].portBegin + p];
      if (!(port.flags & KyrCompositionPort_output) && call.kyrInputEvent(p))
        c.events.push_back(port.name);
    }
    std::lock_guard<std::mutex> lock(callsMutex);
    calls->push_back(c);
    return;
  }
}

void nothing(KyrCompositionCall &call) { call.result = nullptr; }

// A movie file that takes as long to open as the test wants: the node that opens it stays in
// its call until the test lets it go.
struct SlowFile {
  std::mutex mutex;
  std::condition_variable changed;
  bool opening = false, released = false;
} slowFile;
void openSlowFile(KyrCompositionCall &call) {
  recordEvent(call);
  std::unique_lock<std::mutex> lock(slowFile.mutex);
  slowFile.opening = true;
  slowFile.changed.notify_all();
  slowFile.changed.wait(lock, [] { return slowFile.released; });
}
/// Waits until a call has begun to open the slow file; false when none did.
bool slowFileOpening() {
  std::unique_lock<std::mutex> lock(slowFile.mutex);
  return slowFile.changed.wait_for(lock, std::chrono::seconds(20), [] { return slowFile.opening; });
}
/// Lets the calls opening the slow file go on.
void releaseSlowFile() {
  {
    std::lock_guard<std::mutex> lock(slowFile.mutex);
    slowFile.released = true;
  }
  slowFile.changed.notify_all();
}
// The movie information node reading the slow file: a movie of 4 seconds.
void probeSlowFile(KyrCompositionCall &call) {
  openSlowFile(call);
  *call.kyrOutputData<KyrReal>(2) = 4;  // duration
}

// The scrub slider runs for real, and its calls are recorded too.
const char *const scrubSliderEvent = "kyr_ui_make_slider__nodeInstanceEventUserChanges";
KyrCompositionAdapter scrubSlider = nullptr;
void recordScrubSlider(KyrCompositionCall &call) {
  recordEvent(call);
  scrubSlider(call);
}

// The classes that run for real: all of them keep their state in memory only.
const char *const realClasses[] = {"kyr_math_count_KyrReal__",      "kyr_math_countWithinRange_KyrReal__",
                                   "kyr_ui_make_slider__",          "kyr_ui_make_button__",
                                   "kyr_ui_make_toggle__",          "kyr_layer_make_text2__",
                                   "kyr_layer_make_roundedRectangle__", "kyr_audio_loudness__"};

bool runsForReal(const char *entryName) {
  for (const char *prefix : realClasses)
    if (strncmp(entryName, prefix, strlen(prefix)) == 0)
      return true;
  return false;
}

class KyrTopLevelControls : public KyrTopLevelFixture<> {
 protected:
  // The fakes go in before set-up, and the nodes are initialised after it, as the host does.
  void SetUp() override {
    calls = &calls_;
    KyrTopLevel_forEachEntry(top, [&](const KyrCompositionClass &c, int e, const char *name) {
      if (runsForReal(name) || originals_.count(name))
        return;
      bool stateful = c.flags & KyrCompositionClass_stateful;
      bool movieInfo = strcmp(c.name, "kyr.video.info") == 0;  // it would open the movie
      if (e == KyrCompositionEntry_event && !stateful && !movieInfo)
        return;
      originals_[name] = KyrCompositionAdapters_replace(name, e == KyrCompositionEntry_event ? recordEvent : nothing);
    });
    scrubSlider = originals_[scrubSliderEvent] = KyrCompositionAdapters_replace(scrubSliderEvent, recordScrubSlider);
    KyrTopLevelFixture::SetUp();
    kyrInstanceInit();
  }
  void TearDown() override {
    settle();
    if (lookBefore_) {
      KyrGraphicsWindowDrag_isMovie = lookBefore_;
      KyrGraphicsWindowDrag_lookSeconds = lookSecondsBefore_;
    }
    kyrInstanceFini();
    KyrTopLevelFixture::TearDown();
    for (auto &[name, adapter] : originals_)
      KyrCompositionAdapters_replace(name.c_str(), adapter);
    calls = nullptr;
  }

  void *trigger(const char *node, uint32_t port) {
    int n = nodeIndex(node);
    EXPECT_GE(n, 0) << node;
    return kyrGetPortContextTriggerFunction(kyrGetNodeContextPortContext(kyrGetNodeContext(top_, n), port));
  }
  /// The queue whose worker runs the events of the trigger port.
  dispatch_queue_t triggerQueue(const char *node, uint32_t port) {
    int n = nodeIndex(node);
    EXPECT_GE(n, 0) << node;
    return kyrGetPortContextTriggerQueue(kyrGetNodeContextPortContext(kyrGetNodeContext(top_, n), port));
  }
  /// The index of the node's port of that name.
  uint32_t portIndex(const char *node, const char *name) {
    int n = nodeIndex(node);
    for (uint32_t p = 0; n >= 0 && p < top.nodes[n].portCount; ++p)
      if (strcmp(top.ports[top.nodes[n].portBegin + p].name, name) == 0)
        return p;
    ADD_FAILURE() << node << " has no port " << name;
    return 0;
  }
  /// Fires an event-only trigger port and waits until the event and all it set off are done.
  void fire(const char *node, uint32_t port) {
    reinterpret_cast<void (*)()>(trigger(node, port))();
    settle();
  }
  template <typename T>
  void fire(const char *node, uint32_t port, T value) {
    reinterpret_cast<void (*)(T)>(trigger(node, port))(value);
    settle();
  }
  void settle() { KyrRuntimeScheduling_waitForWorkers(runtime_.get()); }

  std::string value(const char *portIdentifier) {
    char *text = kyrGetInputPortString(top_, portIdentifier, 1);
    std::string result = text ? text : "(NULL)";
    free(text);
    return result;
  }
  /// The texts of a list-of-text input port.
  std::vector<std::string> texts(const char *portIdentifier) {
    std::vector<std::string> result;
    json_object *js = json_tokener_parse(value(portIdentifier).c_str());
    for (size_t i = 0; js && json_object_is_type(js, json_type_array) && i < json_object_array_length(js); ++i)
      result.push_back(json_object_get_string(json_object_array_get_idx(js, i)));
    json_object_put(js);
    return result;
  }
  /// The text of a text input port, without JSON quotes and escapes.
  std::string text(const char *portIdentifier) {
    json_object *js = json_tokener_parse(value(portIdentifier).c_str());
    std::string result = js && json_object_is_type(js, json_type_string) ? json_object_get_string(js) : "(no text)";
    json_object_put(js);
    return result;
  }
  /// The calls of one faked node, taken out of the record.
  std::vector<Call> callsOf(const char *node) {
    std::lock_guard<std::mutex> lock(callsMutex);
    std::vector<Call> taken, kept;
    for (Call &c : calls_)
      (c.node == node ? taken : kept).push_back(c);
    calls_ = kept;
    return taken;
  }

  /// Drops from now on are looked into by heldLook (their looks end when the test lets their
  /// files go), on a list of a.mp4 and b.mp4 (or of none) that the movie node was brought as
  /// the start's listing brings it. The movie node is the stand-in that takes a movie when let
  /// go (takeWhenLetGo).
  void holdDropLooks(bool listHasMovies = true);
  /// Drops the file at `path`, as the control window does; dropsFired_ counts the drops'
  /// events fired.
  bool drop(const std::string &path);

  std::vector<Call> calls_;
  std::map<std::string, KyrCompositionAdapter> originals_;
  int dropsFired_ = 0;
  bool (*lookBefore_)(const std::string &) = nullptr;
  double lookSecondsBefore_ = 0;
};

// The control window gets one description at start: floating, locked to 800:860, 800x860
// points, its top-left corner at (200, 100) pixels, windowed on the primary screen, in that
// order.
TEST_F(KyrTopLevelControls, WindowDescriptionAtStart) {
  fire("FireOnStart5", 1);
  std::vector<Call> renders = callsOf("RenderLayersToWindow");
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_TRUE(renders[0].has("setWindowDescription"));
  std::string description = value("RenderLayersToWindow:setWindowDescription");
  const char *expected[] = {"\"level\"", "\"aspectRatio\"", "\"width\":800", "\"height\":860", "\"top\":100",
                            "\"left\":200", "\"primary\""};
  for (const char *part : expected)
    EXPECT_NE(description.find(part), std::string::npos) << part << " in " << description;
  // The five properties come in the order they were added.
  size_t level = description.find("level"), aspect = description.find("aspectRatio"),
         size = description.find("\"width\""), position = description.find("\"left\""),
         screen = description.find("primary");
  EXPECT_LT(level, aspect);
  EXPECT_LT(aspect, size);
  EXPECT_LT(size, position);
  EXPECT_LT(position, screen);
}

// Every scrub change seeks and plays, from the first after the reset at start on.
TEST_F(KyrTopLevelControls, EveryScrubChangeSeeksAndPlays) {
  fire("FireOnStart4", 1);
  EXPECT_TRUE(callsOf("PlayMovie").empty()) << "the start-up reset never reaches the movie";
  const double times[] = {0.5, 1.0, 1.5, 2.0, 2.5};
  for (int i = 0; i < 5; ++i) {
    fire("MakeSlider2", 10, times[i]);
    std::vector<Call> movie = callsOf("PlayMovie");
    ASSERT_EQ(movie.size(), 1u) << "change " << i + 1;
    EXPECT_TRUE(movie[0].has("setTime")) << "change " << i + 1;
    EXPECT_TRUE(movie[0].has("play")) << "change " << i + 1;
    EXPECT_EQ(value("PlayMovie:setTime"), std::to_string(times[i]).substr(0, 3)) << "the slider's value";
  }
}

// The scrub slider tells the movie nothing of the values it takes by itself: neither those
// of its first events (before it could draw, the window's size not known yet, or after) nor
// the 0 a step sets it back to. The first change by the user still plays. The volume
// slider's first change still sets the loudness.
TEST_F(KyrTopLevelControls, TheScrubSlidersOwnChangesNeitherSeekNorPlay) {
  fire("FireOnStart4", 1);
  KyrRenderedLayers unsized = KyrRenderedLayers_makeEmpty();
  KyrRetain(unsized);
  for (int i = 0; i < 3; ++i)
    fire("RenderLayersToWindow", 4, unsized);
  KyrRelease(unsized);
  EXPECT_EQ(value("AdjustLoudness:loudness"), "0.75");
  for (const Call &movie : callsOf("PlayMovie"))  // the loop toggle's first change sets the loop
    EXPECT_FALSE(movie.has("setTime") || movie.has("play")) << "the slider's first events reached the movie";
  kyrSetInputPortValue("GetItemFromList3:list", "[\"file:///m/a.mp4\",\"file:///m/b.mp4\"]");
  kyrSetInputPortValue("MakeList12:1", "2");
  kyrSetInputPortValue("MakeSlider2:setValue", "0.5");  // so that the step moves the slider
  fire("MakeActionButton6", 7);  // Next
  std::vector<Call> movie = callsOf("PlayMovie");
  ASSERT_EQ(movie.size(), 1u) << "the step's own event, and nothing after it";
  EXPECT_EQ(movie[0].events, std::vector<std::string>{"url"});
  fire("MakeSlider2", 10, 0.25);
  movie = callsOf("PlayMovie");
  ASSERT_EQ(movie.size(), 1u);
  EXPECT_TRUE(movie[0].has("setTime"));
  EXPECT_TRUE(movie[0].has("play")) << "the user's first scrub";
}

// Speed: Fast forward saturates at 10, Slow down at 1, Play sets 1 and plays; each press
// sends the rate to the movie and redraws "Speed: n x".
TEST_F(KyrTopLevelControls, SpeedButtonsAndReadOut) {
  struct Step {
    const char *button;
    int presses;
    const char *speed;
    bool plays;
  };
  const Step steps[] = {
      {"MakeActionButton3", 9, "10", false},  // Fast forward from 1
      {"MakeActionButton3", 2, "10", false},  // at the top it stays
      {"MakeActionButton4", 3, "7", false},   // Slow down
      {"MakeActionButton", 1, "1", true},     // Play
      {"MakeActionButton4", 2, "1", false},   // at the bottom it stays
      {"MakeActionButton3", 4, "5", false},
  };
  for (const Step &step : steps) {
    for (int i = 0; i < step.presses; ++i)
      fire(step.button, 7);
    std::vector<Call> movie = callsOf("PlayMovie");
    ASSERT_EQ(movie.size(), size_t(step.presses)) << step.button;
    for (const Call &c : movie) {
      EXPECT_TRUE(c.has("playbackRate")) << step.button;
      EXPECT_EQ(c.has("play"), step.plays) << step.button;
    }
    EXPECT_EQ(value("PlayMovie:playbackRate"), std::string(step.speed) + ".0") << step.button;
    EXPECT_EQ(value("MakeTextLayer8:text"), "\"Speed: " + std::string(step.speed) + " x\"") << step.button;
  }
  // Pause reaches only the movie's pause.
  fire("MakeActionButton2", 7);
  std::vector<Call> movie = callsOf("PlayMovie");
  ASSERT_EQ(movie.size(), 1u);
  EXPECT_EQ(movie[0].events, std::vector<std::string>{"pause"});
  EXPECT_EQ(value("PlayMovie:playbackRate"), "5.0");
}

// The loop toggle sets the movie's loop mode: on "loop", off "none".
TEST_F(KyrTopLevelControls, LoopToggle) {
  const std::pair<bool, const char *> cases[] = {{true, "\"loop\""}, {false, "\"none\""}, {true, "\"loop\""}};
  for (auto [on, mode] : cases) {
    fire("MakeToggleButton", 8, on);
    std::vector<Call> movie = callsOf("PlayMovie");
    ASSERT_EQ(movie.size(), 1u);
    EXPECT_TRUE(movie[0].has("loop"));
    EXPECT_FALSE(movie[0].has("play"));
    EXPECT_EQ(value("PlayMovie:loop"), mode);
  }
}

// A volume change waits in the loudness node for the next audio buffer: nothing is sent to
// the audio output until then.
TEST_F(KyrTopLevelControls, VolumeWaitsForTheNextBuffer) {
  fire("MakeSlider", 10, 0.5);
  EXPECT_EQ(value("AdjustLoudness:loudness"), "0.5");
  EXPECT_TRUE(callsOf("SendLiveAudio2").empty());
}

// Previous and Next step through the list and wrap at either end; each step sends the
// movie's URL and returns the scrub slider to 0.
TEST_F(KyrTopLevelControls, MovieStepsWrap) {
  kyrSetInputPortValue("GetItemFromList3:list", "[\"file:///m/a.mp4\",\"file:///m/b.mp4\",\"file:///m/c.mp4\"]");
  kyrSetInputPortValue("MakeList12:1", "3");
  struct Step {
    const char *button;
    const char *url;
  };
  const Step steps[] = {{"MakeActionButton5", "c"}, {"MakeActionButton6", "a"}, {"MakeActionButton6", "b"},
                        {"MakeActionButton6", "c"}, {"MakeActionButton6", "a"}, {"MakeActionButton5", "c"}};
  for (const Step &step : steps) {
    fire(step.button, 7);
    std::vector<Call> movie = callsOf("PlayMovie");
    ASSERT_EQ(movie.size(), 1u) << step.button;
    EXPECT_TRUE(movie[0].has("url"));
    EXPECT_EQ(value("PlayMovie:url"), "\"file:\\/\\/\\/m\\/" + std::string(step.url) + ".mp4\"") << step.button;
    EXPECT_EQ(value("MakeTextLayer4:text"), "\"" + std::string(step.url) + ".mp4\"");
    std::vector<Call> slider = callsOf("MakeSlider2");
    ASSERT_EQ(slider.size(), 1u) << step.button;
    EXPECT_TRUE(slider[0].has("setValue") && slider[0].has("range")) << "the new movie's range, at 0";
    EXPECT_EQ(value("MakeSlider2:setValue"), "0.0");
  }
}

// The movie's name shows as the file system has it, not as its URL spells it.
TEST_F(KyrTopLevelControls, TheMovieNameShowsAsWritten) {
  kyrSetInputPortValue("GetItemFromList3:list",
                       "[\"file:///m/a.mp4\",\"file:///m/It's%20%22Our%22%20Caf%C3%A9.mov\"]");
  kyrSetInputPortValue("MakeList12:1", "2");
  fire("MakeActionButton6", 7);  // Next
  EXPECT_EQ(text("MakeTextLayer4:text"), "It's \"Our\" Caf\u00e9.mov");
}

// The shortcuts enter their buttons' chains: P, S, Equal and Minus when pressed, the arrows
// when released; the other half of each key does nothing. Three movies, so that Left and
// Right step in different directions.
TEST_F(KyrTopLevelControls, KeyboardShortcuts) {
  kyrSetInputPortValue("GetItemFromList3:list", "[\"file:///m/a.mp4\",\"file:///m/b.mp4\",\"file:///m/c.mp4\"]");
  kyrSetInputPortValue("MakeList12:1", "3");
  struct Step {
    const char *key, *node, *port;
    const char *movieEvent;  // what reaches the movie, nullptr for nothing
    const char *speed;       // the read-out after the step
    const char *movie;       // the movie chosen after the step
  };
  const Step steps[] = {
      {"Equal", "ReceiveKeyboardButtons", "pressed", "playbackRate", "2", nullptr},
      {"Equal", "ReceiveKeyboardButtons", "released", nullptr, "2", nullptr},
      {"Equal", "ReceiveKeyboardButtons", "pressed", "playbackRate", "3", nullptr},
      {"Minus", "ReceiveKeyboardButtons10", "pressed", "playbackRate", "2", nullptr},
      {"Minus", "ReceiveKeyboardButtons10", "released", nullptr, "2", nullptr},
      {"P", "ReceiveKeyboardButtons8", "pressed", "play", "1", nullptr},
      {"P", "ReceiveKeyboardButtons8", "released", nullptr, "1", nullptr},
      {"S", "ReceiveKeyboardButtons7", "pressed", "pause", "1", nullptr},
      {"S", "ReceiveKeyboardButtons7", "released", nullptr, "1", nullptr},
      {"Right", "ReceiveKeyboardButtons5", "pressed", nullptr, "1", nullptr},
      {"Right", "ReceiveKeyboardButtons5", "released", "url", "1", "b"},
      {"Right", "ReceiveKeyboardButtons5", "released", "url", "1", "c"},
      {"Left", "ReceiveKeyboardButtons4", "pressed", nullptr, "1", nullptr},
      {"Left", "ReceiveKeyboardButtons4", "released", "url", "1", "b"},
      {"Left", "ReceiveKeyboardButtons4", "released", "url", "1", "a"},
      {"Left", "ReceiveKeyboardButtons4", "released", "url", "1", "c"},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(std::string(step.key) + " " + step.port);
    fire(step.node, portIndex(step.node, step.port));
    std::vector<Call> movie = callsOf("PlayMovie");
    if (!step.movieEvent) {
      EXPECT_TRUE(movie.empty());
    } else {
      ASSERT_EQ(movie.size(), 1u);
      EXPECT_TRUE(movie[0].has(step.movieEvent));
      EXPECT_EQ(movie[0].has("play"), strcmp(step.key, "P") == 0);
      EXPECT_EQ(movie[0].has("pause"), strcmp(step.key, "S") == 0);
    }
    EXPECT_EQ(text("MakeTextLayer8:text"), "Speed: " + std::string(step.speed) + " x");
    if (step.movie) {
      EXPECT_EQ(text("PlayMovie:url"), "file:///m/" + std::string(step.movie) + ".mp4");
      EXPECT_EQ(text("MakeTextLayer4:text"), std::string(step.movie) + ".mp4");
    }
  }
}

/// A drag event over the control window carrying these URLs.
KyrDragEvent dragOf(const std::vector<std::string> &urls) {
  json_object *js = json_object_new_object();
  json_object *list = json_object_new_array();
  for (const std::string &url : urls)
    json_object_array_add(list, json_object_new_string(url.c_str()));
  json_object_object_add(js, "urls", list);
  KyrDragEvent drag = KyrDragEvent_makeFromJson(js);
  json_object_put(js);
  KyrDragEvent_retain(drag);
  return drag;
}

std::vector<std::string> urls(const char *folder, int count) {
  std::vector<std::string> list;
  for (int i = 1; i <= count; ++i)
    list.push_back("file:///" + std::string(folder) + "/" + std::to_string(i) + ".mp4");
  return list;
}

// Files dropped onto the window follow the folder's movies in the play list, and the
// selection is made again with the counter where it stands: the same position may then name
// another movie. A drag that enters, moves and leaves changes nothing; a later drop replaces
// the files of the one before.
TEST_F(KyrTopLevelControls, DraggedFilesJoinThePlayList) {
  struct Case {
    const char *what;
    int folderMovies, draggedFiles;
    const char *counter;
    std::string plays;
  };
  const Case cases[] = {
      {"the counter at its start", 5, 3, "0", "file:///folder/1.mp4"},
      {"the counter on the folder's last movie, one back", 5, 3, "-1", "file:///dragged/3.mp4"},
      {"the counter on the folder's second movie, one round on", 5, 3, "6", "file:///dragged/2.mp4"},
      {"an empty folder", 0, 2, "0", "file:///dragged/1.mp4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> folder = urls("folder", c.folderMovies), dragged = urls("dragged", c.draggedFiles);
    json_object *folderJson = json_object_new_array();
    for (const std::string &url : folder)
      json_object_array_add(folderJson, json_object_new_string(url.c_str()));
    kyrSetInputPortValue("AppendLists:list1", json_object_to_json_string(folderJson));
    json_object_put(folderJson);
    kyrSetInputPortValue("MakeList12:2", c.counter);
    settle();
    callsOf("PlayMovie");

    std::vector<std::string> before = texts("GetItemFromList3:list");
    KyrDragEvent drag = dragOf(dragged);
    for (const char *port : {"dragEntered", "dragMovedTo", "dragExited"})
      fire("ReceiveFileDrags", portIndex("ReceiveFileDrags", port), drag);
    EXPECT_TRUE(callsOf("PlayMovie").empty()) << "a drag that passed over the window chose a movie";
    EXPECT_EQ(texts("GetItemFromList3:list"), before) << "a drag that passed over the window changed the list";
    fire("ReceiveFileDrags", portIndex("ReceiveFileDrags", "dragCompleted"), drag);
    std::vector<std::string> expected = folder;
    expected.insert(expected.end(), dragged.begin(), dragged.end());
    EXPECT_EQ(texts("GetItemFromList3:list"), expected);
    std::vector<Call> movie = callsOf("PlayMovie");
    ASSERT_EQ(movie.size(), 1u);
    EXPECT_TRUE(movie[0].has("url"));
    EXPECT_EQ(text("PlayMovie:url"), c.plays);
    EXPECT_EQ(text("MakeTextLayer4:text"), c.plays.substr(c.plays.rfind('/') + 1));

    KyrDragEvent_release(drag);
  }

  KyrDragEvent second = dragOf({"file:///later/x.mov"});
  fire("ReceiveFileDrags", portIndex("ReceiveFileDrags", "dragCompleted"), second);
  KyrDragEvent_release(second);
  EXPECT_EQ(texts("GetItemFromList3:list"), std::vector<std::string>{"file:///later/x.mov"})
      << "a later drop kept the files of the one before";
}

// The operator's choices of a movie supersede every choice before them, so that they never
// wait behind the choices they leave: Right and Left on release, Next and Previous, a drop.
// The other keys and buttons, the arrows' presses and a drag passing over the window choose
// nothing and supersede nothing.
TEST_F(KyrTopLevelControls, TheChoicesOfAMovieSupersedeTheChoicesBeforeThem) {
  kyrSetInputPortValue("GetItemFromList3:list", "[\"file:///m/a.mp4\",\"file:///m/b.mp4\"]");
  kyrSetInputPortValue("MakeList12:1", "2");
  struct Case {
    const char *what, *node, *port;
    bool supersedes;
  } cases[] = {
      {"Right released", "ReceiveKeyboardButtons5", "released", true},
      {"Left released", "ReceiveKeyboardButtons4", "released", true},
      {"Next", "MakeActionButton6", "pressed", true},
      {"Previous", "MakeActionButton5", "pressed", true},
      {"a drop", "ReceiveFileDrags", "dragCompleted", true},
      {"Right pressed", "ReceiveKeyboardButtons5", "pressed", false},
      {"P", "ReceiveKeyboardButtons8", "pressed", false},
      {"S", "ReceiveKeyboardButtons7", "pressed", false},
      {"Equal", "ReceiveKeyboardButtons", "pressed", false},
      {"a drag passing over", "ReceiveFileDrags", "dragMovedTo", false},
  };
  KyrDragEvent drag = dragOf({"file:///dropped/x.mp4"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t before = KyrMovieShow_beginAct();
    if (strcmp(c.node, "ReceiveFileDrags") == 0)
      fire(c.node, portIndex(c.node, c.port), drag);
    else
      fire(c.node, portIndex(c.node, c.port));
    EXPECT_EQ(KyrMovieFile_isLeft(before), c.supersedes);
  }
  KyrDragEvent_release(drag);
}

// Each decoded frame's time shows as "Time: n s" in whole seconds, without a thousands
// separator.
TEST_F(KyrTopLevelControls, TimeReadOutFollowsTheFrames) {
  const std::pair<double, const char *> cases[] = {
      {0, "Time: 0 s"}, {12.4, "Time: 12 s"}, {59.6, "Time: 60 s"}, {1234.2, "Time: 1234 s"}, {3, "Time: 3 s"}};
  for (auto [timestamp, expected] : cases) {
    KyrVideoFrame frame{};
    frame.timestamp = timestamp;
    fire("PlayMovie", portIndex("PlayMovie", "decodedVideo"), frame);
    EXPECT_EQ(text("MakeTextLayer2:text"), expected) << timestamp;
  }
}

/// A folder of its own for one test, removed at its end, when the working folder is the one
/// before again.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    char name[] = "/tmp/KyrTopLevelControls.XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!before_.empty())
      std::filesystem::current_path(before_, ignored);
    if (!path_.empty())
      std::filesystem::remove_all(path_, ignored);
  }
  const std::string &path() const { return path_; }
  /// Makes it the working folder.
  bool enter() {
    before_ = std::filesystem::current_path();
    return chdir(path_.c_str()) == 0;
  }
  void make(const std::string &file, const std::string &contents = "") {
    std::filesystem::create_directories(std::filesystem::path(path_ + "/" + file).parent_path());
    std::ofstream(path_ + "/" + file) << contents;
  }

 private:
  std::string path_, before_;
};

// At start the play list is the working folder's fisheyemovies/ with its subfolders, movies
// only, sorted by name, and the first of them is chosen; with no such folder the list is
// empty and no movie is named.
TEST_F(KyrTopLevelControls, MovieFolderAtStart) {
  TemporaryFolder folder;
  ASSERT_FALSE(folder.path().empty());
  for (const char *file : {"fisheyemovies/b.mp4", "fisheyemovies/sub/a.mov", "fisheyemovies/notes.txt",
                           "fisheyemovies/.hidden.mp4", "elsewhere.mp4"})
    folder.make(file);
  ASSERT_TRUE(folder.enter());
  fire("FireOnStart2", 1);
  std::string movies = "file://" + folder.path() + "/fisheyemovies/";
  EXPECT_EQ(texts("GetItemFromList3:list"), (std::vector<std::string>{movies + "b.mp4", movies + "sub/a.mov"}));
  std::vector<Call> movie = callsOf("PlayMovie");
  ASSERT_EQ(movie.size(), 1u);
  EXPECT_EQ(text("PlayMovie:url"), movies + "b.mp4");
  EXPECT_EQ(text("MakeTextLayer4:text"), "b.mp4");
  fire("MakeActionButton6", 7);  // Next
  EXPECT_EQ(text("PlayMovie:url"), movies + "sub/a.mov");

  std::filesystem::remove_all(folder.path() + "/fisheyemovies");
  fire("FireOnStart2", 1);
  EXPECT_EQ(texts("GetItemFromList3:list"), std::vector<std::string>{});
}

/// An lstat of the folder listing that stalls for some paths until they are let go, all at
/// once (shares mounted inside the movie folder).
struct StalledEntry {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> paths;
} stalledEntry;

int stallingLstat(const char *path, struct stat *status) {
  std::unique_lock<std::mutex> lock(stalledEntry.mutex);
  stalledEntry.changed.wait(lock, [path] { return !stalledEntry.paths.count(path); });
  lock.unlock();
  return lstat(path, status);
}

void letStalledEntryGo() {
  std::lock_guard<std::mutex> lock(stalledEntry.mutex);
  stalledEntry.paths.clear();
  stalledEntry.changed.notify_all();
}

/// Lets the stalled entries go one after the other, `apart` between two, as the shares of one
/// server that comes back answer: at about the same moment, not at once.
void letStalledEntriesGo(std::chrono::milliseconds apart) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(stalledEntry.mutex);
      if (stalledEntry.paths.empty())
        return;
      stalledEntry.paths.erase(stalledEntry.paths.begin());
      stalledEntry.changed.notify_all();
    }
    std::this_thread::sleep_for(apart);
  }
}

/// A folder of its own, made the working folder, with fisheyemovies/a/s.mp4, b.mp4 and c.mp4
/// (and a1/s.mp4 and on, for `stalled` entries), whose entry `a` (and a1 and on) stalls the
/// folder listing until letStalledEntryGo(); the listing's lstat is the stalling one until
/// stallNoMore() or its end.
struct FolderWithAStalledEntry {
  TemporaryFolder folder;
  std::string movies;  // the URL of fisheyemovies/, ended by a slash
  int (*lstatBefore)(const char *, struct stat *) = nullptr;

  FolderWithAStalledEntry() = default;
  FolderWithAStalledEntry(const FolderWithAStalledEntry &) = delete;
  FolderWithAStalledEntry &operator=(const FolderWithAStalledEntry &) = delete;
  ~FolderWithAStalledEntry() {
    if (lstatBefore) {
      letStalledEntryGo();
      stallNoMore();
    }
  }

  void make(size_t stalled = 1) {
    ASSERT_FALSE(folder.path().empty());
    for (const char *file : {"fisheyemovies/b.mp4", "fisheyemovies/c.mp4"})
      folder.make(file);
    std::lock_guard<std::mutex> lock(stalledEntry.mutex);
    for (size_t i = 0; i < stalled; ++i) {
      std::string entry = "fisheyemovies/a" + (i ? std::to_string(i) : "");
      folder.make(entry + "/s.mp4");
      stalledEntry.paths.insert(folder.path() + "/" + entry);
    }
    ASSERT_TRUE(folder.enter());
    movies = "file://" + folder.path() + "/fisheyemovies/";
    lstatBefore = kyr_file_list_lstat;
    kyr_file_list_lstat = stallingLstat;
  }
  /// The listing's lstat is the one before again.
  void stallNoMore() {
    if (lstatBefore)
      kyr_file_list_lstat = lstatBefore;
    lstatBefore = nullptr;
  }
};

// A listing that answers late never replaces the movie on show: an entry of the movie folder
// that answers late joins the list in its place by name, before the movie on show, which stays
// chosen, and the steps go on from it. With nothing on show, the late files fill the list and
// its first movie is chosen, as at the start.
TEST_F(KyrTopLevelControls, ALateEntryJoinsTheListAroundTheMovieOnShow) {
  struct Case {
    const char *what;
    bool onShow;
    const char *chosen, *next;
  } cases[] = {
      {"a movie on show", true, "b.mp4", "c.mp4"},
      {"nothing on show", false, "a/s.mp4", "b.mp4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FolderWithAStalledEntry folder;
    ASSERT_NO_FATAL_FAILURE(folder.make());
    const std::string &movies = folder.movies;
    fire("FireOnStart2", 1);
    EXPECT_EQ(texts("GetItemFromList3:list"), (std::vector<std::string>{movies + "b.mp4", movies + "c.mp4"}));
    EXPECT_EQ(text("PlayMovie:url"), movies + "b.mp4");
    // What the movie node says when it takes the movie (it is a stand-in here).
    KyrMovieShow_forget();
    if (c.onShow)
      KyrMovieShow_take(kyrGetNextEventId(nullptr), (movies + "b.mp4").c_str());

    letStalledEntryGo();
    bool listed = kyrtest::serveUntil(
        [&] {
          settle();
          return texts("GetItemFromList3:list").size() == 3;
        },
        [] { KyrDispatch_drainMainQueue(0.02); }, 15);
    folder.stallNoMore();
    ASSERT_TRUE(listed) << "the late entry never joined the list";
    EXPECT_EQ(texts("GetItemFromList3:list"),
              (std::vector<std::string>{movies + "a/s.mp4", movies + "b.mp4", movies + "c.mp4"}));
    EXPECT_EQ(text("PlayMovie:url"), movies + c.chosen);
    fire("MakeActionButton6", 7);  // Next
    EXPECT_EQ(text("PlayMovie:url"), movies + c.next);
  }
}

/// The movie node as far as the choice goes, held up as the test says (by the events before
/// it): it takes the movie an event brings as its adapter does, once let go.
struct MovieNode {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  int waiting = 0;
  std::string brought;  ///< the URL the last event brought
} movieNode;

void takeWhenLetGo(KyrCompositionCall &call) {
  recordEvent(call);
  KyrText url = call.kyrInputData<KyrText>(4);
  {
    std::unique_lock<std::mutex> lock(movieNode.mutex);
    movieNode.brought = url ? url : "";
    ++movieNode.waiting;
    movieNode.changed.notify_all();
    movieNode.changed.wait(lock, [] { return !movieNode.held; });
    --movieNode.waiting;
  }
  if (call.kyrInputEvent(4))
    KyrMovieShow_take(KyrMovieFile_currentChoice(), url);
}

void holdMovieNode(bool held) {
  std::lock_guard<std::mutex> lock(movieNode.mutex);
  movieNode.held = held;
  movieNode.changed.notify_all();
}

/// Waits until an event waits at the held movie node; the URL it brought.
std::string movieNodeWaited() {
  std::unique_lock<std::mutex> lock(movieNode.mutex);
  bool waited = movieNode.changed.wait_for(lock, std::chrono::seconds(20), [] { return movieNode.waiting > 0; });
  return waited ? movieNode.brought : "(no event came)";
}

/// Holds a trigger's queue: an event fired into it meanwhile is fired (its choice counts from
/// then) but takes no node until the gate opens, at its end at the latest.
class QueueGate {
 public:
  explicit QueueGate(dispatch_queue_t queue) {
    dispatch_async(queue, [state = state_] {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->changed.wait(lock, [&] { return state->open; });
    });
  }
  QueueGate(const QueueGate &) = delete;
  QueueGate &operator=(const QueueGate &) = delete;
  ~QueueGate() { open(); }
  void open() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

/// A drop's look into its files that ends when the test lets its file go.
struct HeldLooks {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> letGo;
} heldLooks;

bool heldLook(const std::string &path) {
  std::unique_lock<std::mutex> lock(heldLooks.mutex);
  heldLooks.changed.wait(lock, [&] { return heldLooks.letGo.count(path) > 0; });
  return true;
}

void letLookGo(const std::string &path) {
  std::lock_guard<std::mutex> lock(heldLooks.mutex);
  heldLooks.letGo.insert(path);
  heldLooks.changed.notify_all();
}

KyrDragInfo dropOf(const std::vector<std::string> &paths) {
  KyrDragInfo info;
  info.hasFileNames = true;
  info.fileNames = paths;
  return info;
}

void KyrTopLevelControls::holdDropLooks(bool listHasMovies) {
  KyrCompositionAdapters_replace("kyr_video_play__nodeInstanceEvent", takeWhenLetGo);
  if (!lookBefore_) {
    lookBefore_ = KyrGraphicsWindowDrag_isMovie;
    lookSecondsBefore_ = KyrGraphicsWindowDrag_lookSeconds;
  }
  KyrGraphicsWindowDrag_isMovie = heldLook;
  KyrGraphicsWindowDrag_lookSeconds = 20;
  {
    std::lock_guard<std::mutex> lock(heldLooks.mutex);
    heldLooks.letGo.clear();  // every look before has ended
  }
  const char *movies = listHasMovies ? "[\"file:///m/a.mp4\",\"file:///m/b.mp4\"]" : "[]";
  kyrSetInputPortValue("AppendLists:list1", movies);
  kyrSetInputPortValue("AppendLists:list2", "[]");
  kyrSetInputPortValue("GetItemFromList3:list", movies);
  kyrSetInputPortValue("MakeList12:1", listHasMovies ? "2" : "0");
  settle();
  callsOf("PlayMovie");
  KyrMovieShow_forget();
  KyrMovieShow_take(0, listHasMovies ? "file:///m/a.mp4" : "");  // the start's event
}

bool KyrTopLevelControls::drop(const std::string &path) {
  return KyrGraphicsWindowDrag_lookIntoDrop(dropOf({path}), [this](const KyrDragInfo &movies) {
    ++dropsFired_;
    std::vector<std::string> urls;
    for (const std::string &file : movies.fileNames)
      urls.push_back("file://" + file);
    KyrDragEvent drag = dragOf(urls);
    reinterpret_cast<void (*)(KyrDragEvent)>(
        trigger("ReceiveFileDrags", portIndex("ReceiveFileDrags", "dragCompleted")))(drag);
    KyrDragEvent_release(drag);
  });
}

/// Serves the main queue (where a drop's event is fired) until `done`, 15 s at most.
bool serveMainUntil(const std::function<bool()> &done) {
  return kyrtest::serveUntil(done, [] { KyrDispatch_drainMainQueue(0.02); }, 15);
}

/// Counts the events the listing asks for (the start's, then one for each late answer).
std::atomic<int> listingsAsked{0};
void (*askListing)(void) = nullptr;
void countedAskListing() {
  ++listingsAsked;
  askListing();
}

// The operator's latest act wins however late the movie node takes it. An earlier drop's look
// ends while the event of a later step or drop waits for the movie node, which takes it before
// the look ends or after, or while a later step's event waits to take its first node (its
// trigger's queue held back), so that the drop's event passes every node first: either way the
// later act's movie is on show at the end, the earlier drop's file does not join the list, and
// it is named once.
TEST_F(KyrTopLevelControls, TheLaterActWinsHoweverLateTheMovieNodeTakesIt) {
  struct Case {
    const char *what;
    bool laterIsADrop, takenBeforeTheLookEnds, heldBackBeforeItsNodes;
  } cases[] = {
      {"a later step, taken before the earlier drop's look ends", false, true, false},
      {"a later step, taken after the earlier drop's look ends", false, false, false},
      {"a later drop, taken before the earlier drop's look ends", true, true, false},
      {"a later drop, taken after the earlier drop's look ends", true, false, false},
      {"a later step, held back before its nodes until the earlier drop's event passed", false, false, true},
  };
  int number = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KyrTestLogCapture log;
    holdDropLooks();
    dropsFired_ = 0;
    ++number;
    std::string earlier = "/m/earlier" + std::to_string(number) + ".mp4";
    std::string later = "/m/later" + std::to_string(number) + ".mp4";
    ASSERT_TRUE(drop(earlier));
    std::string refused = "The dropped file '" + earlier + "' was refused: a movie was chosen after it was dropped.";
    std::string laterMovie;

    holdMovieNode(true);
    if (c.heldBackBeforeItsNodes) {
      // The step is fired (the later act), but its event waits for its trigger's queue.
      QueueGate gate(triggerQueue("MakeActionButton6", 7));
      reinterpret_cast<void (*)()>(trigger("MakeActionButton6", 7))();  // Next
      letLookGo(earlier);
      ASSERT_TRUE(serveMainUntil([&] { return dropsFired_ == 1; })) << log.all();
      EXPECT_NE(movieNodeWaited(), "(no event came)") << "the drop's event never reached the movie node";
      holdMovieNode(false);
      gate.open();
      settle();
      laterMovie = text("PlayMovie:url");
      EXPECT_NE(laterMovie, "file://" + earlier);
    } else {
      if (c.laterIsADrop) {
        ASSERT_TRUE(drop(later));
        letLookGo(later);
        ASSERT_TRUE(serveMainUntil([&] { return dropsFired_ == 1; }));
      } else {
        reinterpret_cast<void (*)()>(trigger("MakeActionButton6", 7))();  // Next
      }
      laterMovie = movieNodeWaited();
      if (c.takenBeforeTheLookEnds) {
        holdMovieNode(false);
        settle();
        letLookGo(earlier);
        ASSERT_TRUE(serveMainUntil([&] { return log.count(refused) > 0; })) << log.all();
      } else {
        letLookGo(earlier);
        // The look ended before the movie node took the later act: the drop's event is fired.
        ASSERT_TRUE(serveMainUntil([&] { return dropsFired_ == (c.laterIsADrop ? 2 : 1); })) << log.all();
        holdMovieNode(false);
      }
    }
    settle();
    EXPECT_EQ(KyrMovieShow_movieOnShow(), laterMovie);
    for (const std::string &movie : texts("GetItemFromList3:list"))
      EXPECT_NE(movie, "file://" + earlier) << "the earlier drop's file joined the list";
    EXPECT_EQ(log.count(refused), 1u) << log.all();
  }
}

// A step on a list without movies chooses none, and overrules no drop, even when its event is
// held back until the drop's event has passed: the drop's file fills the list, and the step
// then chooses it.
TEST_F(KyrTopLevelControls, AStepOnAnEmptyListOverrulesNoDrop) {
  KyrTestLogCapture log;
  holdDropLooks(false);
  const std::string dropped = "/m/dropped.mp4";
  ASSERT_TRUE(drop(dropped));
  {
    QueueGate gate(triggerQueue("MakeActionButton6", 7));
    reinterpret_cast<void (*)()>(trigger("MakeActionButton6", 7))();  // Next
    letLookGo(dropped);
    ASSERT_TRUE(serveMainUntil([&] { return dropsFired_ == 1; })) << log.all();
  }
  settle();
  EXPECT_EQ(texts("GetItemFromList3:list"), std::vector<std::string>{"file://" + dropped});
  EXPECT_EQ(KyrMovieShow_movieOnShow(), "file://" + dropped);
  EXPECT_FALSE(log.contains("was refused")) << log.all();
}

// A listing that answers late while nothing is on show, applied after a step put a movie on
// show (the step's event waited at the movie node meanwhile), joins the list around that
// movie: it stays chosen, and the steps go on from it.
TEST_F(KyrTopLevelControls, ALateListingAppliedAfterAStepJoinsTheListAroundItsMovie) {
  KyrCompositionAdapters_replace("kyr_video_play__nodeInstanceEvent", takeWhenLetGo);
  FolderWithAStalledEntry folder;
  ASSERT_NO_FATAL_FAILURE(folder.make());
  const std::string &movies = folder.movies;
  KyrPortContext *started = kyrGetNodeContextPortContext(kyrGetNodeContext(top_, nodeIndex("FireOnStart2")), 1);
  askListing = reinterpret_cast<void (*)(void)>(kyrGetPortContextTriggerFunction(started));
  kyrSetPortContextTriggerFunction(started, reinterpret_cast<void *>(countedAskListing));
  listingsAsked = 0;
  KyrTestLogCapture log;

  fire("FireOnStart2", 1);
  EXPECT_EQ(texts("GetItemFromList3:list"), (std::vector<std::string>{movies + "b.mp4", movies + "c.mp4"}));
  KyrMovieShow_forget();  // nothing on show (the first movie was given up)
  holdMovieNode(true);
  reinterpret_cast<void (*)()>(trigger("MakeActionButton6", 7))();  // Next
  EXPECT_EQ(movieNodeWaited(), movies + "c.mp4");
  letStalledEntryGo();
  bool asked = kyrtest::serveUntil([] { return listingsAsked == 2; }, [] { KyrDispatch_drainMainQueue(0.02); }, 15);
  holdMovieNode(false);
  settle();
  folder.stallNoMore();
  kyrSetPortContextTriggerFunction(started, reinterpret_cast<void *>(askListing));
  ASSERT_TRUE(asked) << "the late entry's listing was never asked for";
  EXPECT_EQ(texts("GetItemFromList3:list"),
            (std::vector<std::string>{movies + "a/s.mp4", movies + "b.mp4", movies + "c.mp4"}));
  EXPECT_EQ(text("PlayMovie:url"), movies + "c.mp4");
  EXPECT_EQ(KyrMovieShow_movieOnShow(), movies + "c.mp4");
  EXPECT_EQ(text("MakeTextLayer4:text"), "c.mp4");
  EXPECT_EQ(log.count("answered late: its files joined the list."), 1u) << log.all();
  fire("MakeActionButton6", 7);  // Next
  EXPECT_EQ(text("PlayMovie:url"), movies + "a/s.mp4");
}

// Shares mounted inside the movie folder that answer late at about the same moment join the
// list around the movie on show in one line, however many they are.
TEST_F(KyrTopLevelControls, EntriesThatAnswerTogetherJoinTheListInOneLine) {
  for (size_t stalled : {3, 20}) {
    SCOPED_TRACE(std::to_string(stalled) + " entries");
    FolderWithAStalledEntry folder;
    ASSERT_NO_FATAL_FAILURE(folder.make(stalled));
    fire("FireOnStart2", 1);
    // The local movies, listed at the start (or just after it, on a machine slowed down).
    const std::vector<std::string> local{folder.movies + "b.mp4", folder.movies + "c.mp4"};
    ASSERT_TRUE(kyrtest::serveUntil(
        [&] {
          settle();
          return texts("GetItemFromList3:list") == local;
        },
        [] { KyrDispatch_drainMainQueue(0.02); }, 15));
    KyrMovieShow_forget();
    KyrMovieShow_take(kyrGetNextEventId(nullptr), (folder.movies + "b.mp4").c_str());
    KyrTestLogCapture log;

    letStalledEntriesGo(std::chrono::milliseconds(5));
    bool listed = kyrtest::serveUntil(
        [&] {
          settle();
          return texts("GetItemFromList3:list").size() == stalled + 2;
        },
        [] { KyrDispatch_drainMainQueue(0.02); }, 15);
    folder.stallNoMore();
    ASSERT_TRUE(listed) << "the late entries never joined the list";
    EXPECT_EQ(text("PlayMovie:url"), folder.movies + "b.mp4");
    EXPECT_EQ(log.count("answered late: its files joined the list."), 1u) << log.all();
  }
}

/// The movie node's player of the movie on show, still opening: it has not failed.
int playerStillOpening = 0;
bool hasNotFailed(void *) { return false; }

/// The movie node taking the movie as its adapter does, with its player still opening, while
/// the duration read-out's opening of the same file, which runs beside it in the same event,
/// gives up: its line comes from inside the event that put the movie on show.
void takeWhileTheReadOutGivesUp(KyrCompositionCall &call) {
  recordEvent(call);
  KyrText url = call.kyrInputData<KyrText>(4);
  if (!call.kyrInputEvent(4) || !KyrMovieShow_take(KyrMovieFile_currentChoice(), url))
    return;
  KyrMovieShow_showPlayer(&playerStillOpening, hasNotFailed);
  KyrMovieFile_logGivenUp(url, KyrMovieFile_silence());
}

// A movie is on show until the movie node's player of it fails: a line about its file from
// another of its openings (the duration read-out's), in the very event that put it on show,
// leaves it on show.
TEST_F(KyrTopLevelControls, AnotherOpeningsLineLeavesTheMovieOnShow) {
  KyrCompositionAdapters_replace("kyr_video_play__nodeInstanceEvent", takeWhileTheReadOutGivesUp);
  KyrTestLogCapture log;
  KyrMovieShow_forget();
  kyrSetInputPortValue("GetItemFromList3:list", "[\"file:///shown/a.mp4\",\"file:///shown/b.mp4\"]");
  kyrSetInputPortValue("MakeList12:1", "2");
  fire("MakeActionButton6", 7);  // Next
  const std::string chosen = text("PlayMovie:url");
  ASSERT_TRUE(KyrMovieFile_wasGivenUp(chosen.c_str())) << "no opening of the movie gave up\n" << log.all();
  EXPECT_EQ(KyrMovieShow_movieOnShow(), chosen);
  KyrMovieShow_forget();  // the stand-in player goes
}

/// The duration read-out as far as a choice goes: for each URL it is asked, whether the
/// choice its event serves was left (its opening would end at once: no duration, no line).
std::mutex readOutsMutex;
std::vector<std::pair<std::string, bool>> readOuts;
void readOutNotingLeft(KyrCompositionCall &call) {
  recordEvent(call);
  KyrText url = call.kyrInputData<KyrText>(1);
  bool left = KyrMovieFile_isLeft(KyrMovieFile_currentChoice());
  std::lock_guard<std::mutex> lock(readOutsMutex);
  readOuts.emplace_back(url ? url : "", left);
}

// A listing that answers late while nothing is on show fills the list and chooses its first
// movie. A step fired before it, whose event comes after it (held back before its nodes),
// steps from there: its movie is on show, and its duration read-out was not left.
TEST_F(KyrTopLevelControls, AStepWhoseEventFollowsALateFillIsNotLeft) {
  KyrCompositionAdapters_replace("kyr_video_play__nodeInstanceEvent", takeWhenLetGo);
  KyrCompositionAdapters_replace("kyr_video_info__nodeEvent", readOutNotingLeft);
  FolderWithAStalledEntry folder;
  ASSERT_NO_FATAL_FAILURE(folder.make());
  const std::string &movies = folder.movies;
  fire("FireOnStart2", 1);
  KyrMovieShow_forget();  // nothing on show (the first movie was given up)
  {
    std::lock_guard<std::mutex> lock(readOutsMutex);
    readOuts.clear();
  }
  {
    QueueGate gate(triggerQueue("MakeActionButton6", 7));
    reinterpret_cast<void (*)()>(trigger("MakeActionButton6", 7))();  // Next
    letStalledEntryGo();
    bool filled = kyrtest::serveUntil([&] { return texts("GetItemFromList3:list").size() == 3; },
                                      [] { KyrDispatch_drainMainQueue(0.02); }, 15);
    EXPECT_TRUE(filled) << "the late entry never joined the list";
  }
  settle();
  folder.stallNoMore();
  EXPECT_EQ(text("PlayMovie:url"), movies + "b.mp4");
  EXPECT_EQ(KyrMovieShow_movieOnShow(), movies + "b.mp4");
  std::lock_guard<std::mutex> lock(readOutsMutex);
  ASSERT_FALSE(readOuts.empty());
  EXPECT_EQ(readOuts.back().first, movies + "b.mp4");
  EXPECT_FALSE(readOuts.back().second) << "the step's duration read-out was left by the fill before it";
}

// The duration read-out and the scrub slider's range follow the chosen movie; a movie that
// does not open shows 0, not the duration of the movie before it, and is named once in the
// log.
TEST_F(KyrTopLevelControls, DurationReadOutFollowsTheMovie) {
  TemporaryFolder folder;
  ASSERT_FALSE(folder.path().empty());
  std::string good = folder.path() + "/good.mp4", broken = folder.path() + "/broken.mp4";
  std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i color=red:size=32x32:rate=10:duration=4 "
      "-c:v libx264 -pix_fmt yuv420p '" + good + "'";
  ASSERT_EQ(system(command.c_str()), 0) << command;
  folder.make("broken.mp4", std::string(4096, 'x'));
  // The movie information node runs for real here.
  KyrCompositionAdapters_replace("kyr_video_info__nodeEvent", originals_.at("kyr_video_info__nodeEvent"));

  KyrTestLogCapture log;
  std::string list = "[\"file://" + good + "\",\"file://" + broken + "\"]";
  kyrSetInputPortValue("GetItemFromList3:list", list.c_str());
  kyrSetInputPortValue("MakeList12:1", "2");
  const struct {
    const char *button;
    const char *duration;
    const char *range;
  } steps[] = {{"MakeActionButton6", "Duration: 0 s", "{\"minimum\":0.0,\"maximum\":0.0}"},
               {"MakeActionButton6", "Duration: 4 s", "{\"minimum\":0.0,\"maximum\":4.0}"},
               {"MakeActionButton5", "Duration: 0 s", "{\"minimum\":0.0,\"maximum\":0.0}"}};
  for (const auto &step : steps) {
    fire(step.button, 7);
    EXPECT_EQ(text("MakeTextLayer5:text"), step.duration) << text("PlayMovie:url");
    EXPECT_EQ(value("MakeSlider2:range"), step.range) << text("PlayMovie:url");
  }
  EXPECT_EQ(log.count("Couldn't open the movie file://" + broken), 2u) << log.all();
  // A stop as the good movie is chosen again: its read-out ends unread, and no line calls the
  // movie broken. The stop's own handler does nothing here: the test goes on.
  KyrEventLoop_setTerminationHandler([] {});
  KyrEventLoop_requestTermination();
  fire("MakeActionButton6", 7);
  KyrEventLoop_forgetTermination();
  EXPECT_EQ(text("PlayMovie:url"), "file://" + good);
  EXPECT_EQ(log.count("Couldn't open the movie file://" + good), 0u) << log.all();
}

// While the movie chosen by a step is being opened, by the duration read-out or by the movie
// node, the control window still redraws: neither holds a lock that drawing needs.
TEST_F(KyrTopLevelControls, WindowRedrawsWhileAChosenMovieOpens) {
  const char *const openers[] = {"kyr_video_info__nodeEvent", "kyr_video_play__nodeInstanceEvent"};
  kyrSetInputPortValue("GetItemFromList3:list", "[\"file:///movies/a.mov\",\"file:///movies/b.mov\"]");
  kyrSetInputPortValue("MakeList12:1", "2");
  for (const char *opener : openers) {
    SCOPED_TRACE(opener);
    slowFile.opening = slowFile.released = false;
    KyrCompositionAdapter before = KyrCompositionAdapters_replace(opener, openSlowFile);
    reinterpret_cast<void (*)()>(trigger("MakeActionButton6", 7))();  // Next
    ASSERT_TRUE(slowFileOpening()) << "the step never began to open the movie";
    callsOf("RenderLayersToWindow");
    reinterpret_cast<void (*)()>(trigger("FireOnStart3", 1))();  // the title and credit, drawn anew
    // Generous for a busy machine; without the redraw the wait ends only there.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Call> renders;
    while (renders.empty() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      renders = callsOf("RenderLayersToWindow");
    }
    EXPECT_FALSE(renders.empty()) << "the control window did not redraw while the movie opened";
    releaseSlowFile();
    settle();
    KyrCompositionAdapters_replace(opener, before);
  }
}

// At start the controls are made and the control window is placed and drawn while the first
// movie is still being probed for its duration: the start of the movie list holds none of
// their nodes meanwhile. The duration read-out and the scrub slider's range follow when the
// probe answers.
TEST_F(KyrTopLevelControls, ControlWindowStartsWhileTheFirstMovieIsProbed) {
  TemporaryFolder folder;
  ASSERT_FALSE(folder.path().empty());
  folder.make("fisheyemovies/a.mp4");
  ASSERT_TRUE(folder.enter());
  slowFile.opening = slowFile.released = false;
  KyrCompositionAdapter before = KyrCompositionAdapters_replace("kyr_video_info__nodeEvent", probeSlowFile);
  reinterpret_cast<void (*)()>(trigger("FireOnStart2", 1))();
  ASSERT_TRUE(slowFileOpening()) << "the start never began to probe the movie";
  // The controls, the window's description, the title and credit, the preview's squares.
  for (const char *start : {"FireOnStart8", "FireOnStart5", "FireOnStart3", "FireOnStart6"})
    reinterpret_cast<void (*)()>(trigger(start, 1))();
  int placed = 0, drawn = 0, sliders = 0;
  auto arrived = [&] {
    for (const Call &c : callsOf("RenderLayersToWindow"))
      (c.has("setWindowDescription") ? placed : drawn) += 1;
    for (const Call &c : callsOf("MakeSlider2"))
      sliders += c.has("theme");
    return placed > 0 && drawn >= 2 && sliders > 0;
  };
  // Generous for a busy machine; were they to wait for the probe, the wait would end only here.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!arrived() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(placed, 1) << "the control window's description, while the movie was probed";
  EXPECT_GE(drawn, 2) << "the title and credit and the squares drawn, while the movie was probed";
  EXPECT_EQ(sliders, 1) << "the scrub slider made with its theme, while the movie was probed";

  releaseSlowFile();
  settle();
  EXPECT_EQ(text("MakeTextLayer5:text"), "Duration: 4 s");
  EXPECT_EQ(value("MakeSlider2:range"), "{\"minimum\":0.0,\"maximum\":4.0}");
  KyrCompositionAdapters_replace("kyr_video_info__nodeEvent", before);
}

}  // namespace
