// The program `halcyra` as a user runs it: usage, licence listing, command-line mistakes,
// and an orderly stop on SIGINT, SIGTERM or the end of its runner.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the built program as a child process and judges it by its exit status and by what it leaves
// on standard output and error. ProgramRun spawns the child with both streams sent to files in a
// temporary folder, polls it, and kills it on destruction if it is still running. A test that
// checks the complete output calls wait() first, because out() and err() return whatever the files
// hold at that moment. The stop tests first wait for the start message, then send a signal or
// close the runner's pipe.
extern char **environ;

namespace {

const std::string program = HALCYRA_PROGRAM;

// A file that can't be opened reads as an empty string, so polling simply goes on.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run of the program with its standard output and error in files.
class ProgramRun {
 public:
  // Both lists are taken by value because argv and envp point into their strings, which must stay
  // writable and alive until posix_spawn returns.
  ProgramRun(std::vector<std::string> arguments, std::vector<std::string> environment = {}, int inheritedFd = -1) {
    char folderTemplate[] = "/tmp/halcyra-run-XXXXXX";
    folder_ = mkdtemp(folderTemplate);
    std::vector<char *> argv;
    for (auto &argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The caller's HALCYRA_ variables are left out, so settings in the developer's shell can't
    // change a result. Those a test passes itself are already in the list and stay.
    for (char **variable = environ; *variable; ++variable)
      if (strncmp(*variable, "HALCYRA_", 8) != 0)
        environment.push_back(*variable);
    std::vector<char *> envp;
    for (auto &variable : environment)
      envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (folder_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    (void)inheritedFd;  // inherited as it is: not close-on-exec
    // The path is used as it is, without a PATH search, and argv[0] is independent of it, which
    // lets a test call the program "some-name". Errors come back as the return value, not in
    // errno.
    int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
      pid_ = -1;
  }
  ~ProgramRun() {
    // Once the child has been reaped its process id may be reused, so the signal is sent only
    // while exited_ is false. The waitpid after it keeps a zombie from staying behind.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    system(("rm -rf '" + folder_ + "'").c_str());
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  std::string out() const { return readFile(folder_ + "/stdout"); }
  std::string err() const { return readFile(folder_ + "/stderr"); }

  // Waits until standard error holds `text`; false when the watchdog ran out or it ended.
  bool waitForError(const std::string &text, double watchdogSeconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(watchdogSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (err().find(text) != std::string::npos)
        return true;
      // exited_ is tested first, so a child already reaped isn't waited for again. Its status is
      // kept for a later wait().
      if (exited_ || waitpid(pid_, &status_, WNOHANG) == pid_) {
        exited_ = true;
        // Reads the file once more, since the text may have been written between the check above
        // and the exit.
        return err().find(text) != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The exit status, or -1 when it didn't exit normally before the watchdog ran out.
  int wait(double watchdogSeconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(watchdogSeconds);
    // Skipped when waitForError has already reaped the child; the status stored there is then
    // used.
    while (!exited_) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        exited_ = true;
        break;
      }
      // On a timeout the child is left running, and the destructor kills it.
      if (std::chrono::steady_clock::now() > deadline)
        return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Death by a signal also gives -1, so a result of 0 after SIGTERM shows that the program
    // handled the signal and ended by itself.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

// The name is the argv[0] the program was started with, not the path of its file.
std::string usage(const std::string &name) {
  return "Usage: " + name +
         " [options]\n"
         "Options:\n"
         "  --help                                   Display this information.\n"
         "  --kyr-licenses                           Display license information.\n";
}

const std::string heading = "This composition may include software licensed under the following terms:\n\n";

// Mistakes on the command line don't stop the help: the usage is still printed and the status is
// still 0, with the complaint going to standard error. A null diagnostic means standard error
// isn't checked.
TEST(ProgramTest, HelpPrintsTheUsageAndWins) {
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    const char *diagnostic;
  } cases[] = {
      {"help", {program, "--help"}, nullptr},
      {"help before licences", {program, "--help", "--kyr-licenses"}, nullptr},
      {"help after licences", {program, "--kyr-licenses", "--help"}, nullptr},
      {"process serial number", {program, "-psn_0_12345", "--help"}, nullptr},
      {"unknown option", {program, "--bogus", "--help"}, "unrecognized option '--bogus'"},
      {"missing argument", {program, "--help", "--kyr-control"}, "option '--kyr-control' requires an argument"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run(c.arguments);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(run.out(), usage(program));
    if (c.diagnostic) {
      EXPECT_NE(run.err().find(c.diagnostic), std::string::npos) << run.err();
    }
  }
  ProgramRun named({"some-name", "--help"});  // the usage names the program as it was called
  EXPECT_EQ(named.wait(), 0);
  EXPECT_EQ(named.out(), usage("some-name"));
}

// Builds a framework folder of its own, which the tests hand to the program through
// HALCYRA_FRAMEWORK_PATH.
class ProgramLicenseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folderTemplate[] = "/tmp/halcyra-framework-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    framework_ = folderTemplate;
    licenses_ = framework_ + "/Versions/2/Documentation/Licenses";
    ASSERT_EQ(system(("mkdir -p '" + licenses_ + "'").c_str()), 0);
  }
  void TearDown() override { system(("rm -rf '" + framework_ + "'").c_str()); }
  std::string framework_;
  std::string licenses_;
};

TEST_F(ProgramLicenseTest, ListsTheTextsOfTheFrameworkFolder) {
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // program starts.
  std::ofstream(licenses_ + "/muparser") << "Copyright muparser\n";
  ProgramRun run({program, "--kyr-licenses"}, {"HALCYRA_FRAMEWORK_PATH=" + framework_});
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(run.out(),
            heading + "=== muparser =====================================================\n\nCopyright muparser\n\n\n\n");
}

TEST_F(ProgramLicenseTest, SaysSoWhenTheFolderHoldsOnlyHiddenFiles) {
  std::ofstream(licenses_ + "/.DS_Store") << "hidden";
  ProgramRun run({program, "--kyr-licenses"}, {"HALCYRA_FRAMEWORK_PATH=" + framework_});
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(run.out(), heading + "(No license information found.)\n");
}

TEST(ProgramTest, TheBuiltProgramListsTheLicencesOfItsLibraries) {
  // No framework path is passed, and ProgramRun drops an inherited one, so this lists what the
  // program finds by default.
  ProgramRun run({program, "--kyr-licenses"});
  EXPECT_EQ(run.wait(), 0);
  std::string out = run.out();
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // output begins with the heading.
  EXPECT_EQ(out.rfind(heading, 0), 0u);
  // json-c is a build dependency, so its Debian copyright file is always there.
  EXPECT_NE(out.find("=== json-c ====="), std::string::npos) << out.substr(0, 2000);
  EXPECT_EQ(out.find("(No license information found.)"), std::string::npos);
}

TEST(ProgramTest, StopsCleanlyOnSigintAndSigterm) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signalNumber));
    ProgramRun run({program, "--kyr-control", "tcp://127.0.0.1:1"}, {"HALCYRA_DEBUG=1"});
    ASSERT_TRUE(run.started());
    // The signal must wait for this message: one that arrived before a handler was installed would
    // end the process by default, and wait() would return -1.
    ASSERT_TRUE(run.waitForError("The composition has started.")) << run.err();
    EXPECT_NE(run.err().find("No controller is attached"), std::string::npos);
    kill(run.pid(), signalNumber);
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_NE(run.err().find("The composition has stopped."), std::string::npos) << run.err();
  }
}

TEST(ProgramTest, StopsCleanlyWhenItsRunnerGoesAway) {
  int runner[2];
  ASSERT_EQ(pipe(runner), 0);
  // If the child held a copy of the write end too, closing the one here would never give it an end
  // of file.
  fcntl(runner[1], F_SETFD, FD_CLOEXEC);  // the program inherits only the read end
  // A spawned child keeps the numbers of inherited descriptors, so the number passed here is valid
  // in it.
  ProgramRun run({program, "--kyr-runner-pipe", std::to_string(runner[0])}, {"HALCYRA_DEBUG=1"});
  ASSERT_TRUE(run.started());
  // Closed only after the spawn, when the child has its own copy.
  close(runner[0]);
  ASSERT_TRUE(run.waitForError("The composition has started.")) << run.err();
  // Closes the last write end, which is how the program learns that its runner is gone; no signal
  // is sent.
  close(runner[1]);
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_NE(run.err().find("The runner has ended"), std::string::npos) << run.err();
}

}  // namespace
