// The process host's command line and licence listing, called in-process.

#include "runtime/KyrRuntime.h"
#include "platform/runtime/KyrCompositionState.h"
#include "platform/runtime/KyrRuntimeState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks three parts of the runtime by direct calls: how command-line arguments become settings,
// what the licence listing writes for a given folder, and who owns the string
// kyrGetWorkingDirectory returns. The parsing tests compare every field of Expected with the
// parsed settings, building a null-terminated argv from writable string copies. The licence tests
// fill a temporary folder tree, capture the printed text in memory and compare it with the
// expected layout. The last test needs a runtime state that outlives the composition state made
// from it.
KyrRuntimeSettings parse(std::initializer_list<const char *> arguments, pid_t parent = 4242) {
  std::vector<std::string> texts(arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (auto &text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  return KyrRuntime_parseCommandLine(int(texts.size()), argv.data(), parent);
}

// The defaults describe a bare launch, so a case names only what differs. Some cases fill the
// fields by position, for example {"a", std::nullopt, false, 12} sets runnerPid to 12, so the
// field order must stay as it is.
struct Expected {
  std::optional<std::string> controlUrl = std::nullopt;
  std::optional<std::string> telemetryUrl = std::nullopt;
  bool isPaused = false;
  pid_t runnerPid = 0;
  // -1 means no pipe was given. It differs from the 0 that an unreadable number such as "abc"
  // gives.
  int runnerPipe = -1;
  bool continueIfRunnerDies = false;
  bool showUsage = false;
  bool showLicenses = false;
  bool isStartedBySystem = false;
};

// Uses EXPECT rather than ASSERT, so one run reports every field that differs. A new setting goes
// untested until it is added both here and to Expected.
void expectSettings(const KyrRuntimeSettings &got, const Expected &want) {
  EXPECT_EQ(got.controlUrl, want.controlUrl);
  EXPECT_EQ(got.telemetryUrl, want.telemetryUrl);
  EXPECT_EQ(got.isPaused, want.isPaused);
  EXPECT_EQ(got.runnerPid, want.runnerPid);
  EXPECT_EQ(got.runnerPipe, want.runnerPipe);
  EXPECT_EQ(got.continueIfRunnerDies, want.continueIfRunnerDies);
  EXPECT_EQ(got.showUsage, want.showUsage);
  EXPECT_EQ(got.showLicenses, want.showLicenses);
  EXPECT_EQ(got.isStartedBySystem, want.isStartedBySystem);
}

TEST(CommandLineTest, OptionsGiveTheirSettings) {
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    pid_t parent;
    Expected expected;
  };
  // Parent process 1 counts as a system launch for the bare command but not once a control address
  // is given. A -psn_ argument counts whatever the parent is, and it is dropped before options
  // take their arguments: "--kyr-control -psn_0_1 b" gives the address "b".
  std::vector<Case> cases = {
      {"nothing", {"halcyra"}, 4242, {}},
      {"every option",
       {"halcyra", "--kyr-control", "ipc:///tmp/control", "--kyr-telemetry", "ipc:///tmp/telemetry", "--kyr-pause",
        "--kyr-loader", "whatever", "--kyr-runner-pipe", "7", "--kyr-continue-if-runner-dies", "--kyr-runner-pid",
        "321"},
       4242,
       {"ipc:///tmp/control", "ipc:///tmp/telemetry", true, 321, 7, true, false, false, false}},
      {"= form of arguments", {"halcyra", "--kyr-control=a", "--kyr-runner-pid=12"}, 4242,
       {"a", std::nullopt, false, 12}},
      {"the last control address wins", {"halcyra", "--kyr-control", "a", "--kyr-control", "b"}, 4242, {"b"}},
      {"the last telemetry address wins", {"halcyra", "--kyr-telemetry", "a", "--kyr-telemetry", "b"}, 4242,
       {std::nullopt, "b"}},
      {"garbage numbers read as 0", {"halcyra", "--kyr-runner-pipe", "abc", "--kyr-runner-pid", "x1"}, 4242,
       {std::nullopt, std::nullopt, false, 0, 0}},
      {"help", {"halcyra", "--help"}, 4242, {.showUsage = true}},
      {"help and licences", {"halcyra", "--kyr-licenses", "--help"}, 4242, {.showUsage = true, .showLicenses = true}},
      {"licences", {"halcyra", "--kyr-licenses"}, 4242, {.showLicenses = true}},
      {"process serial number removed", {"halcyra", "-psn_0_12345", "--kyr-pause"}, 4242,
       {.isPaused = true, .isStartedBySystem = true}},
      {"process serial number anywhere", {"halcyra", "--kyr-control", "a", "-psn_0_1"}, 4242,
       {.controlUrl = "a", .isStartedBySystem = true}},
      {"a process serial number is never an option argument", {"halcyra", "--kyr-control", "-psn_0_1", "b"}, 4242,
       {.controlUrl = "b", .isStartedBySystem = true}},
      {"launched by the system's launcher", {"halcyra"}, 1, {.isStartedBySystem = true}},
      {"launched by a runner", {"halcyra", "--kyr-control", "a"}, 1, {.controlUrl = "a"}},
      {"unknown options are skipped", {"halcyra", "--bogus", "-x", "--kyr-pause", "stray"}, 4242, {.isPaused = true}},
      {"an abbreviation is taken", {"halcyra", "--kyr-pa"}, 4242, {.isPaused = true}},
      {"missing argument at the end", {"halcyra", "--kyr-pause", "--kyr-runner-pid"}, 4242, {.isPaused = true}},
      {"an option as argument", {"halcyra", "--kyr-control", "--kyr-pause"}, 4242, {.controlUrl = "--kyr-pause"}},
      {"an argument to an option that takes none", {"halcyra", "--help=yes", "--kyr-pause"}, 4242,
       {.isPaused = true}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char *> argv;
    // The pointers refer to the case's own strings, which is why the loop takes each case by
    // non-const reference. The count passed below leaves out the closing null.
    for (auto &text : c.arguments)
      argv.push_back(text.data());
    argv.push_back(nullptr);
    KyrRuntimeSettings settings = KyrRuntime_parseCommandLine(int(c.arguments.size()), argv.data(), c.parent);
    expectSettings(settings, c.expected);
  }
}

TEST(CommandLineTest, TheCallersArgumentsAreLeftAsTheyWere) {
  std::vector<std::string> texts = {"halcyra", "stray", "-psn_0_9", "--kyr-pause", "--kyr-control", "a"};
  std::vector<char *> argv;
  for (auto &text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  // Copies the pointers, not the characters. The comparison therefore catches a parser that
  // reorders the array, as getopt_long may do with "stray", or that removes the -psn_ entry in
  // place.
  std::vector<char *> before = argv;
  KyrRuntime_parseCommandLine(int(texts.size()), argv.data(), 4242);
  EXPECT_EQ(argv, before);

  // Parsing again gives the same settings (a fresh scan each time).
  expectSettings(parse({"halcyra", "--kyr-pause"}), {.isPaused = true});
  expectSettings(parse({"halcyra", "--kyr-pause"}), {.isPaused = true});
  // The lowest bound: a count of 0 and an argv holding only the closing null must still give the
  // defaults.
  expectSettings(parse({}), {});
}

// Gives each test its own empty licence folder, so files written by one test never show up in
// another's listing.
class LicenseListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folderTemplate[] = "/tmp/halcyra-licenses-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // is read back only after the call.
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    framework_ = folderTemplate;
    licenses_ = framework_ + "/Versions/2/Documentation/Licenses";
    ASSERT_EQ(system(("mkdir -p '" + licenses_ + "'").c_str()), 0);
  }
  // googletest calls this even after a fatal failure in SetUp. If no folder was made the path is
  // empty, and rm -rf '' removes nothing.
  void TearDown() override { system(("rm -rf '" + framework_ + "'").c_str()); }
  void write(const std::string &name, const std::string &contents) {
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // listing reads it.
    std::ofstream(licenses_ + "/" + name, std::ios::binary) << contents;
  }
  std::string listing(const char *frameworkPath) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    KyrRuntime_printLicenses(frameworkPath, out);
    // open_memstream guarantees the buffer and size only after a flush or close, so the close must
    // come before the string is built. The buffer then belongs to the caller and is released with
    // free.
    fclose(out);
    std::string result(text, size);
    free(text);
    return result;
  }
  std::string framework_;
  std::string licenses_;
};

// Expected first in every listing, even when no licence follows.
const std::string heading = "This composition may include software licensed under the following terms:\n\n";
const std::string nothing = "(No license information found.)\n";

TEST_F(LicenseListingTest, PrintsEachVisibleFileWithItsHeader) {
  std::string big(5000, 'x');  // longer than one read
  big += "end";
  write("json-c", big);
  write(".DS_Store", "hidden");
  // An exact match over 5003 bytes: a lost or repeated piece between reads, or a missing "end",
  // would show.
  EXPECT_EQ(listing(framework_.c_str()),
            heading + "=== json-c =====================================================\n\n" + big + "\n\n\n");

  write("curl", "curl terms\n");
  // With two files the checks search for parts instead of comparing the whole text, so they don't
  // depend on the order in which the files are listed.
  std::string both = listing(framework_.c_str());
  // Four line ends follow the text: one is the file's own, and three are added after each file.
  // The json-c text above has no line end of its own, so only three follow it.
  EXPECT_NE(both.find("=== curl =====================================================\n\ncurl terms\n\n\n\n"),
            std::string::npos);
  EXPECT_NE(both.find("=== json-c ====="), std::string::npos);
  EXPECT_EQ(both.find("hidden"), std::string::npos);
  EXPECT_EQ(both.find(nothing), std::string::npos);
}

TEST_F(LicenseListingTest, SaysWhenThereIsNothingToList) {
  EXPECT_EQ(listing(framework_.c_str()), heading + nothing);  // empty folder
  write(".DS_Store", "hidden");
  EXPECT_EQ(listing(framework_.c_str()), heading + nothing);  // only hidden files
  EXPECT_EQ(listing(nullptr), heading + nothing);
  EXPECT_EQ(listing("/nonexistent/halcyra"), heading + nothing);
  std::string tooLong(2000, 'a');  // cut to its buffer: no such folder
  EXPECT_EQ(listing(("/" + tooLong).c_str()), heading + nothing);
}

// Every answer is the caller's own copy: freeing it, or changing the directory afterwards,
// never touches the runtime state's text or another answer.
TEST(WorkingDirectoryTest, EachAnswerIsAFreshCopy) {
  char *first = kyrGetWorkingDirectory(nullptr);  // no runtime state: the process's directory
  char *second = kyrGetWorkingDirectory(nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // With a null buffer and size 0, glibc allocates the result, so it has to be freed here.
  char *cwd = getcwd(nullptr, 0);
  EXPECT_STREQ(first, cwd);
  free(cwd);
  free(first);
  // Read after the first answer was freed, to show that the second doesn't share its memory.
  EXPECT_NE(std::string(second), "");
  free(second);

  KyrRuntimeState runtimeState;
  runtimeState.init(nullptr, nullptr, nullptr, false, 0, -1, false, "/tmp", nullptr);
  KyrCompositionState *compositionState = kyrCreateCompositionState(&runtimeState, "");
  char *a = kyrGetWorkingDirectory(compositionState);
  char *b = kyrGetWorkingDirectory(compositionState);
  ASSERT_NE(a, nullptr);
  // Compares addresses, not text: equal pointers would mean the caller was handed the state's own
  // string and would free it below.
  EXPECT_NE(a, runtimeState.getPersistentState()->getWorkingDirectory());
  EXPECT_NE(a, b);
  a[0] = 'x';  // the caller may change its copy
  EXPECT_STREQ(b, "/tmp");
  EXPECT_STREQ(runtimeState.getPersistentState()->getWorkingDirectory(), "/tmp");
  free(a);
  free(b);
  // Released while runtimeState, which it was created from, is still alive; that object ends with
  // the test's scope.
  kyrFreeCompositionState(compositionState);
}

}  // namespace
