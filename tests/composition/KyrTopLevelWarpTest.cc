// The warp road of the top level, headless, with the real key handlers, text and list
// classes and the real Shadertoy node: key steps rebuild the shader source from the fifteen
// parameter lines and the two code pieces; only a whole source is compiled, once per change
// and never with a compile error, also where the locale writes a decimal comma; the
// parameters file's numbers become the fifteen parameters. The movie, audio, keyboard and
// control classes are replaced by fakes that do nothing.

#include "composition/KyrCompositionAdapters.h"
#include "composition/KyrCompositions.h"
#include "composition/KyrWarpShader.h"
#include "composition/KyrWarpSource.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "platform/runtime/KyrRuntimeScheduling.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "runtime/KyrRuntime.h"
#include "tests/KyrTestWatchdog.h"
#include "tests/composition/KyrTopLevelEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
void kyrSetup(void);
void kyrCleanup(void);
void kyrInstanceInit(void);
void kyrInstanceFini(void);
void kyrInstanceTriggerStart(void *);
void kyrInstanceTriggerStop(void *);
}

namespace {

const KyrCompositionDescription &top = kyr_composition_HalcyraFPvUPex86_64::description;

// What reached the warp image node: its fragment shader's text, whether it came with an
// event (a new source to compile), and whether the node put out an image.
struct ShaderCall {
  std::string text;
  bool event;
  bool rendered = false;
};
std::mutex callsMutex;
std::vector<ShaderCall> calls;
KyrCompositionAdapter shadertoy = nullptr;

void recordShadertoy(KyrCompositionCall &call) {
  KyrText text = call.kyrInputData<KyrText>(1);
  ShaderCall record{text ? text : "", call.kyrInputEvent(1)};
  shadertoy(call);
  record.rendered = *call.kyrOutputData<KyrImage>(12) != nullptr;
  std::lock_guard<std::mutex> lock(callsMutex);
  calls.push_back(record);
}

// Whether the call brought a whole warp source to compile.
bool isWholeSource(const ShaderCall &call) {
  double v[KyrWarpParameter_Count];
  return call.event && KyrWarpSource_read(call.text.c_str(), v);
}

void nothing(KyrCompositionCall &) {}

// One key of the warp: its shift-key instance, the parameter it steps and how, and the key
// it listens for.
struct Key {
  const char *instance;
  KyrWarpParameter parameter;
  double step, minimum, maximum;
  enum { Up, Reversed, Flips } kind;
  const char *key;
};
const Key keys[] = {
    {"KeyShiftNoshift4", KyrWarpParameter_ProjectorPosX, 0.02, -10, 10, Key::Up, "X"},
    {"KeyShiftNoshift3", KyrWarpParameter_ProjectorPosZ, 0.02, -10, 10, Key::Up, "Z"},
    {"KeyShiftNoshift2", KyrWarpParameter_ProjectorTilt, 0.2, -45, 45, Key::Up, "A"},
    {"KeyShiftNoshift14", KyrWarpParameter_ProjectorDir, 0, -1, 1, Key::Flips, "D"},
    {"KeyShiftNoshift", KyrWarpParameter_ProjectorVOffset, 0.01, -1, 1, Key::Up, "V"},
    {"KeyShiftNoshift9", KyrWarpParameter_ProjectorThrow, 0.05, 0.5, 5, Key::Up, "F"},
    {"KeyShiftNoshift6", KyrWarpParameter_DomeRadius, 0.1, 1, 20, Key::Up, "R"},
    {"KeyShiftNoshift7", KyrWarpParameter_DomeTilt, 1, 0, 90, Key::Up, "T"},
    {"KeyShiftNoshift5", KyrWarpParameter_BackFade, 1, 0, 3, Key::Reversed, "B"},
    {"KeyShiftNoshift16", KyrWarpParameter_DomeFlip, 0, -1, 1, Key::Flips, "Y"},
    {"KeyShiftNoshift8", KyrWarpParameter_MirrorPosX, 0.02, -10, 10, Key::Up, "W"},
    {"KeyShiftNoshift10", KyrWarpParameter_MirrorPosZ, 0.02, -10, 10, Key::Up, "E"},
    {"KeyShiftNoshift11", KyrWarpParameter_MirrorRadius, 0.01, 0.1, 0.4, Key::Up, "M"},
    {"KeyShiftNoshift12", KyrWarpParameter_XyCut, 0.02, -10, 10, Key::Up, "1"},
    {"KeyShiftNoshift13", KyrWarpParameter_YzCut, 0.02, -10, 10, Key::Up, "2"},
};

/// Replaces the adapters of the classes that would reach for a movie, a sound card, a
/// keyboard or a window with ones that do nothing, and records what reaches the warp image node.
void installFakes(std::map<std::string, KyrCompositionAdapter> &originals) {
  KyrTopLevel_replaceAdapters(top,
                              {"kyr_video_", "kyr_audio_", "kyr_keyboard_", "kyr_ui_", "kyr_file_",
                               "halcyra_parameters_fetch", "kyr_image_render_", "kyr_layer_render_window"},
                              nothing, originals);
  shadertoy = KyrCompositionAdapters_replace("kyr_image_make_shadertoy2__nodeInstanceEvent", recordShadertoy);
}

void restoreFakes(std::map<std::string, KyrCompositionAdapter> &originals) {
  KyrCompositionAdapters_replace("kyr_image_make_shadertoy2__nodeInstanceEvent", shadertoy);
  KyrTopLevel_restoreAdapters(originals);
}

class KyrTopLevelWarp : public ::testing::Test {
 protected:
  void SetUp() override {
    KyrLog_setSink([this](const std::string &line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      logLines_.push_back(line);
      // The shader compiler's messages: "fragment shader, line 74: error: ..."
      if (line.find(" shader, line ") != std::string::npos && line.find("error") != std::string::npos)
        compileErrors_.push_back(line);
    });
    installFakes(originals_);
    ASSERT_NE(shadertoy, nullptr) << "the Shadertoy node has no adapter";
    calls.clear();
    runtime_ = std::make_unique<KyrRuntimeState>();
    kyrRuntimeState = runtime_.get();
    kyrSetup();
    kyrInstanceInit();
    kyrInstanceTriggerStart(nullptr);
    top_ = kyrCreateCompositionState(runtime_.get(), "Top");
    settle();
  }
  void TearDown() override {
    kyrFreeCompositionState(top_);
    kyrInstanceTriggerStop(nullptr);
    kyrInstanceFini();
    kyrCleanup();
    kyrRuntimeState = nullptr;
    runtime_.reset();
    restoreFakes(originals_);
    KyrLog_setSink(nullptr);
  }

  /// Waits until every event under way has run.
  void settle() { KyrRuntimeScheduling_waitForWorkers(runtime_.get()); }

  void press(const Key &key, const char *port, int times = 1) {
    std::string identifier = std::string(key.instance) + ":" + port;
    for (int i = 0; i < times; ++i)
      HalcyraFPvUPex86_64__compositionFireTriggerPortEvent(top_, identifier.c_str());
    settle();
  }

  /// The values of the last source that reached the warp image node with an event.
  std::vector<double> values() {
    std::lock_guard<std::mutex> lock(callsMutex);
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
      double v[KyrWarpParameter_Count];
      if (call->event && KyrWarpSource_read(call->text.c_str(), v))
        return std::vector<double>(v, v + KyrWarpParameter_Count);
    }
    return {};
  }
  int compiledSources() {
    std::lock_guard<std::mutex> lock(callsMutex);
    return int(std::count_if(calls.begin(), calls.end(), isWholeSource));
  }
  /// The log lines that hold `text`.
  size_t logged(const std::string &text) {
    std::lock_guard<std::mutex> lock(logMutex_);
    return size_t(std::count_if(logLines_.begin(), logLines_.end(),
                                [&](const std::string &line) { return line.find(text) != std::string::npos; }));
  }
  std::vector<std::string> compileErrors() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return compileErrors_;
  }

  KyrTestWatchdog watchdog_{"the warp test", 120};
  std::unique_ptr<KyrRuntimeState> runtime_;
  KyrCompositionState *top_ = nullptr;
  std::map<std::string, KyrCompositionAdapter> originals_;
  std::mutex logMutex_;
  std::vector<std::string> compileErrors_;
  std::vector<std::string> logLines_;
};

// At start the code pieces and the parameter lines (the parameters-file values, here the
// registered 0 of every key handler) reach the shader in separate events; only the whole
// source is compiled, once, as block, helper and mainImage with nothing between. Each key
// step then compiles one new whole source.
TEST_F(KyrTopLevelWarp, OnlyTheWholeSourceIsCompiled) {
  EXPECT_EQ(compiledSources(), 1);
  std::vector<double> v = values();
  ASSERT_EQ(v.size(), size_t(KyrWarpParameter_Count));
  {
    std::lock_guard<std::mutex> lock(callsMutex);
    std::string source;
    for (const ShaderCall &call : calls)
      if (call.event)
        source = call.text;
    KyrText block = KyrWarpShader_makeParameterBlock(v.data());
    std::string expected = std::string(block) + KyrWarpShader_helperCode + KyrWarpShader_mainImageCode;
    KyrRetain(block);
    KyrRelease(block);
    KyrText compilable = KyrWarpSource_makeCompilable(source.c_str());
    ASSERT_NE(compilable, nullptr);
    EXPECT_EQ(std::string(compilable), expected);
    KyrRetain(compilable);
    KyrRelease(compilable);
  }
  for (size_t i = 0; i < std::size(keys); ++i) {
    press(keys[i], "Increment");
    EXPECT_EQ(compiledSources(), int(i) + 2) << "after key " << keys[i].instance;
  }
  EXPECT_TRUE(compileErrors().empty()) << compileErrors().front();
}

// Until the whole source has come the node renders nothing, so the output stays dark.
TEST_F(KyrTopLevelWarp, NothingIsRenderedBeforeTheWholeSource) {
  std::lock_guard<std::mutex> lock(callsMutex);
  auto whole = std::find_if(calls.begin(), calls.end(), isWholeSource);
  ASSERT_NE(whole, calls.end());
  ASSERT_NE(whole, calls.begin()) << "no event reached the node before the whole source";
  for (auto call = calls.begin(); call != whole; ++call)
    EXPECT_FALSE(call->rendered) << "event " << call - calls.begin() << " before the whole source";
}

// Each key, with and without Shift, changes its own parameter by one step and no other one;
// B goes the other way, D and Y flip; at a bound a step leaves the value there.
TEST_F(KyrTopLevelWarp, EachKeyStepsItsOwnLine) {
  for (const Key &key : keys)
    press(key, "Increment");
  for (const Key &key : keys) {
    for (const char *port : {"Increment", "Decrement"}) {
      std::vector<double> before = values();
      ASSERT_FALSE(before.empty());
      press(key, port);
      std::vector<double> after = values();
      ASSERT_FALSE(after.empty());
      double expected = before[key.parameter];
      double sign = strcmp(port, "Increment") == 0 ? 1 : -1;
      if (key.kind == Key::Reversed)
        sign = -sign;
      if (key.kind == Key::Flips)
        expected = -expected;
      else
        expected = std::clamp(expected + sign * key.step, key.minimum, key.maximum);
      for (int p = 0; p < KyrWarpParameter_Count; ++p) {
        if (p == key.parameter)
          EXPECT_NEAR(after[p], expected, 1e-9) << key.instance << " " << port;
        else
          EXPECT_EQ(after[p], before[p]) << key.instance << " " << port << " changed parameter " << p;
      }
    }
  }
  EXPECT_TRUE(compileErrors().empty()) << compileErrors().front();
}

// Each shift-key instance listens for its parameter's key, with and without Shift.
TEST_F(KyrTopLevelWarp, EachParameterHasItsKey) {
  for (const Key &key : keys) {
    std::string identifier = std::string("Top/") + key.instance;
    KyrCompositionState *instance = kyrCreateCompositionState(runtime_.get(), identifier.c_str());
    for (const char *port : {"ReceiveKeyboardButtons15:key", "ReceiveKeyboardButtons16:key"}) {
      char *value = kyrGetInputPortString(instance, port, 1);
      EXPECT_EQ(std::string(value ? value : "(none)"), std::string("\"") + key.key + "\"")
          << key.instance << " " << port;
      free(value);
    }
    kyrFreeCompositionState(instance);
  }
}

// A held key's repeats queue on its trigger's queue: none is lost, the value stops at the
// bound, and the warp image is made again at least for the newest repeat, with every step in
// it (repeats that a newer one overtook leave the image to it).
TEST_F(KyrTopLevelWarp, RepeatsQueueAndSaturate) {
  for (const Key &key : keys)
    press(key, "Increment");
  const Key &radius = keys[6];
  ASSERT_EQ(radius.parameter, KyrWarpParameter_DomeRadius);
  double start = values()[KyrWarpParameter_DomeRadius];
  ASSERT_LT(start + 2.5, radius.maximum);
  int sources = compiledSources();
  press(radius, "Increment", 25);  // each repeat one step of 0.1
  EXPECT_GT(compiledSources(), sources);
  EXPECT_LE(compiledSources(), sources + 25);
  EXPECT_NEAR(values()[KyrWarpParameter_DomeRadius], start + 2.5, 1e-9);
  press(radius, "Decrement", 100);
  EXPECT_NEAR(values()[KyrWarpParameter_DomeRadius], 1, 1e-9);
  const Key &backfade = keys[8];
  press(backfade, "Decrement", 10);  // B alone: up, to the bound 3
  EXPECT_EQ(values()[KyrWarpParameter_BackFade], 3);
  EXPECT_TRUE(compileErrors().empty()) << compileErrors().front();
}

/// The test's own working folder, holding the parameters file that start-up reads; the
/// folder before comes back, and this one goes, at the end of the test.
class ParametersFolder {
 public:
  ParametersFolder() {
    char name[] = "/tmp/KyrTopLevelWarp.XXXXXX";
    if (mkdtemp(name))
      std::filesystem::current_path(name);
  }
  ~ParametersFolder() {
    std::filesystem::path folder = std::filesystem::current_path();
    std::filesystem::current_path(before_);
    if (folder != before_)
      std::filesystem::remove_all(folder);
  }
  bool entered() const { return std::filesystem::current_path() != before_; }
  void write(const std::vector<double> &values, const char *blank = " ") const {
    std::ofstream file("parameters.data", std::ios::trunc);
    for (double value : values)
      file << value << blank;
  }

 private:
  std::filesystem::path before_ = std::filesystem::current_path();
};

// A rig whose every value lies inside its handler's range, in the file's order.
const std::vector<double> rig = {0.8, -0.2, 5, -1, 0.1, 2.3, 2.5, 10, 2, 1, 2.2, -0.3, 0.3, 0.5, 1.5};

// The parameters file in the working folder gives the fifteen parameters in its order,
// whatever blanks part its numbers: spaces, one number a line, tabs and CRLF line ends.
TEST_F(KyrTopLevelWarp, ParametersFileGivesTheParametersInOrder) {
  const std::pair<const char *, const char *> layouts[] = {
      {"one line", " "}, {"one number a line", "\n"}, {"tabs", "\t"}, {"CRLF lines", "\r\n"}};
  ParametersFolder folder;
  ASSERT_TRUE(folder.entered());
  KyrCompositionAdapters_replace("halcyra_parameters_fetch", originals_.at("halcyra_parameters_fetch"));
  for (auto [what, blank] : layouts) {
    folder.write(rig, blank);
    HalcyraFPvUPex86_64__compositionFireTriggerPortEvent(top_, "FireOnStart28:started");
    settle();
    EXPECT_EQ(values(), rig) << what;
  }
  EXPECT_TRUE(compileErrors().empty()) << compileErrors().front();
}

// A number beyond its key handler's range is said once, with that range and the bound the
// handler keeps it at; the warp gets that bound, the other parameters their numbers.
TEST_F(KyrTopLevelWarp, ANumberOutOfRangeIsSaidWithTheBoundTheWarpGets) {
  ParametersFolder folder;
  ASSERT_TRUE(folder.entered());
  KyrCompositionAdapters_replace("halcyra_parameters_fetch", originals_.at("halcyra_parameters_fetch"));
  auto g = [](double value) {
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return std::string(text);
  };
  for (size_t i = 0; i < std::size(keys); ++i) {
    const Key &key = keys[i];
    if (key.kind == Key::Flips)
      continue;  // only the sign counts: no range
    for (double bound : {key.minimum, key.maximum}) {
      std::vector<double> file = rig;
      file[i] = bound + (bound == key.minimum ? -1 : 1);
      folder.write(file);
      HalcyraFPvUPex86_64__compositionFireTriggerPortEvent(top_, "FireOnStart28:started");
      settle();
      std::string item = "item " + std::to_string(i + 1) + " (";
      std::string range = ", " + g(file[i]) + ", is outside " + g(key.minimum) + " to " + g(key.maximum) + "; the ";
      EXPECT_EQ(logged(item), 1u) << item << range;
      EXPECT_EQ(logged(range), 1u) << item << range;
      EXPECT_EQ(logged(" is kept at " + g(bound) + "."), 1u) << item << range;
      file[i] = bound;
      EXPECT_EQ(values(), file) << item << range;
      std::lock_guard<std::mutex> lock(logMutex_);
      logLines_.clear();
    }
  }
}

// A run of the player gives back every value it made: set-up, init, start, many key steps
// through the whole warp road, stop, fini and clean-up leave the heap as a run before left it.
TEST(KyrTopLevelWarpBalance, RunsGiveBackWhatTheyMake) {
  KyrTestWatchdog watchdog("the balance of a thousand events", 120);
  std::map<std::string, KyrCompositionAdapter> originals;
  installFakes(originals);
  auto run = [](int events) {
    auto runtime = std::make_unique<KyrRuntimeState>();
    kyrRuntimeState = runtime.get();
    kyrSetup();
    kyrInstanceInit();
    kyrInstanceTriggerStart(nullptr);
    KyrCompositionState *state = kyrCreateCompositionState(runtime.get(), "Top");
    for (int i = 0; i < events; ++i) {
      std::string port = std::string(keys[i % std::size(keys)].instance) + (i % 2 ? ":Decrement" : ":Increment");
      HalcyraFPvUPex86_64__compositionFireTriggerPortEvent(state, port.c_str());
      if (i % 50 == 49)
        KyrRuntimeScheduling_waitForWorkers(runtime.get());
    }
    KyrRuntimeScheduling_waitForWorkers(runtime.get());
    kyrFreeCompositionState(state);
    kyrInstanceTriggerStop(nullptr);
    kyrInstanceFini();
    kyrCleanup();
    kyrRuntimeState = nullptr;
  };
  run(30);  // the first run fills the caches that live for the process
  size_t baseline = KyrHeap_getLiveCount();
  run(1000);
  EXPECT_EQ(KyrHeap_getLiveCount(), baseline);
  {
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.clear();
  }
  restoreFakes(originals);
}

}  // namespace
