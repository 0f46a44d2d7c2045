#pragma once
// A stand-in for zenity, first on PATH while it exists: each run keeps the arguments it was
// given (a NUL after each) and answers on its standard output with a text set beforehand, as
// the file dialog answers with the chosen path. A held one stays open, as a dialog the
// operator has not answered yet, until the test lets it answer (or `heldFor` seconds pass,
// so that a test that never does so still ends); all its processes are in the process group
// it was started in, so that the program can close it.

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kyrtest {

class StandInZenity {
 public:
  explicit StandInZenity(const std::string &answer, int heldFor = 0)
      : folder_(std::filesystem::temp_directory_path() /
                ("zenity-" + std::to_string(getpid()) + "-" + std::to_string(serial()++))) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "answer") << answer << "\n";
    // A held one waits for a writer to open and close the pipe "gate"; "answered" marks its end.
    if (heldFor > 0)
      mkfifo((folder_ / "gate").c_str(), 0600);
    std::ofstream(folder_ / "zenity") << "#!/bin/sh\n"
                                         "folder=$(dirname \"$0\")\n"
                                         "rm -f \"$folder/answered\"\n"
                                         ": > \"$folder/arguments\"\n"
                                         "for argument in \"$@\"; do printf '%s\\0' \"$argument\" >> \"$folder/arguments\"; done\n"
                                         "echo $$ > \"$folder/pid\"\n"
                                         // In its process group: the group's end ends the wait.
                                         "if [ -p \"$folder/gate\" ]; then timeout --foreground " +
                                             std::to_string(heldFor) + " cat \"$folder/gate\" > /dev/null; fi\n"
                                         ": > \"$folder/answered\"\n"
                                         "cat \"$folder/answer\"\n";
    std::filesystem::permissions(folder_ / "zenity", std::filesystem::perms::owner_all);
    const char *path = getenv("PATH");
    previousPath_ = path ? path : "/usr/bin:/bin";
    setenv("PATH", (folder_.string() + ":" + previousPath_).c_str(), 1);
  }
  ~StandInZenity() {
    release();
    setenv("PATH", previousPath_.c_str(), 1);
    std::filesystem::remove_all(folder_);
  }
  StandInZenity(const StandInZenity &) = delete;
  StandInZenity &operator=(const StandInZenity &) = delete;

  /// Whether a held one waits for the test now: it was started and has not answered.
  bool holding() const {
    return std::filesystem::exists(folder_ / "arguments") && !std::filesystem::exists(folder_ / "answered");
  }
  /// Its last run's process group (0 before it has run).
  long lastRun() const {
    std::ifstream file(folder_ / "pid");
    long group = 0;
    return file >> group ? group : 0;
  }
  /// Whether a process of a run's process group is still there (not yet ended): a dialog
  /// closed by the program has none.
  static bool running(long group) {
    if (group <= 0)
      return false;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        continue;
      // After the name: state, parent, process group.
      std::istringstream after(line.substr(line.rfind(')') + 1));
      char state = 0;
      long parent = 0, processGroup = 0;
      if (after >> state >> parent >> processGroup && processGroup == group && state != 'Z')
        return true;
    }
    return false;
  }
  /// Whether its last run has answered.
  bool answered() const { return std::filesystem::exists(folder_ / "answered"); }
  /// Lets a held one that waits answer; false when none waits.
  bool release() {
    int gate = open((folder_ / "gate").c_str(), O_WRONLY | O_NONBLOCK);
    if (gate < 0)
      return false;
    close(gate);
    return true;
  }

  /// The arguments of its last run (not the program's name); none when it has not run.
  std::vector<std::string> arguments() const {
    std::ifstream file(folder_ / "arguments", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (size_t at = 0, end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1)
      arguments.push_back(bytes.substr(at, end - at));
    return arguments;
  }

 private:
  static int &serial() {
    static int next = 0;
    return next;
  }
  std::filesystem::path folder_;
  std::string previousPath_;
};

}  // namespace kyrtest
