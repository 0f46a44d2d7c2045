// A recording's save: where a finished recording goes (a dialog through zenity, or the working
// folder), placing it there without replacing a file on any share, copying and syncing it
// across file systems off the main thread, the stop's holds while a save or its dialog runs,
// and the recordings that are not yet where they end up when the process ends.

#include "library/KyrRecordingSave.h"

#include "common/KyrLog.h"
#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrHeap.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <uuid/uuid.h>
#include <vector>

namespace {

std::string newUniqueName() {
  uuid_t uuid;
  uuid_generate(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

std::string temporaryFolder() {
  const char *folder = getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

// The recordings that are not yet where they end up, by their temporary path: what each waits
// for, and the hidden part-copy a save is making of it. A process that ends with one here (a
// forced end) names it, and removes the part-copy.
struct PendingRecording {
  std::string waitsFor;
  std::string partCopy;
};
std::mutex pendingMutex;
std::map<std::string, PendingRecording> *pendingRecordings;  // never freed: read during exit

void namePendingRecordingsAtExit() {
  std::map<std::string, PendingRecording> left;
  {
    std::lock_guard<std::mutex> lock(pendingMutex);
    left.swap(*pendingRecordings);
  }
  for (const auto &[temporary, pending] : left) {
    if (!pending.partCopy.empty())
      unlink(pending.partCopy.c_str());
    KYR_LOG("The program ended while the recording at %s %s; it stays there.", temporary.c_str(),
            pending.waitsFor.c_str());
  }
}

void notePending(const std::string &temporary, const std::string &waitsFor, const std::string &partCopy = "") {
  std::lock_guard<std::mutex> lock(pendingMutex);
  if (!pendingRecordings) {
    pendingRecordings = new std::map<std::string, PendingRecording>;
    // Before the display connections are shut: a thread that meets its shut connection ends
    // the process there.
    KyrEventLoop_addExitAction(namePendingRecordingsAtExit, true);
  }
  (*pendingRecordings)[temporary] = {waitsFor, partCopy};
}

void notePlaced(const std::string &temporary) {
  std::lock_guard<std::mutex> lock(pendingMutex);
  if (pendingRecordings)
    pendingRecordings->erase(temporary);
}

// Whether dialogs can be shown through zenity: there is a display and zenity is installed.
bool canAskThroughZenity() {
  return getenv("DISPLAY") && system("command -v zenity >/dev/null 2>&1") == 0;
}

// A dialog shown through zenity: its process while it runs, so that a stop that can't wait
// for its answer closes it.
struct Dialog {
  std::mutex mutex;
  pid_t process = 0;    // the leader of its process group, until it has ended
  bool closed = false;  // closed before or while it ran
};

// Closes the dialog: ends its process group (a helper it started goes with it).
void closeDialog(Dialog &dialog) {
  std::lock_guard<std::mutex> lock(dialog.mutex);
  dialog.closed = true;
  if (dialog.process > 0)
    kill(-dialog.process, SIGTERM);
}

// Runs zenity with these arguments (no shell: each reaches it as it is), in a process group of
// its own, waits until it ends and gives what it wrote on its standard output; empty when it
// could not be started or the dialog was closed before.
std::string runZenity(const std::vector<std::string> &arguments, Dialog &dialog) {
  std::vector<char *> argv{const_cast<char *>("zenity")};
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0)
    return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, answer[1], STDOUT_FILENO);
  // Its toolkit's warnings are no concern of the program's log.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  int spawned = -1;
  {
    std::lock_guard<std::mutex> lock(dialog.mutex);
    if (!dialog.closed)
      spawned = posix_spawnp(&child, "zenity", &actions, &attributes, argv.data(), environ);
    if (spawned == 0)
      dialog.process = child;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(answer[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(answer[0], buffer, sizeof buffer)) != 0) {
      if (got > 0)
        output.append(buffer, static_cast<size_t>(got));
      else if (errno != EINTR)
        break;
    }
    // Its end is waited for without reaping it first, so that its id is taken by no other
    // process while a close may still signal it.
    siginfo_t ended;
    while (waitid(P_PID, child, &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(dialog.mutex);
      dialog.process = 0;
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(answer[0]);
  return output;
}

// Runs zenity on a thread of its own, so that the windows go on drawing and taking input
// while its dialog is open; `answered` gets what it wrote, on the main thread.
void askThroughZenity(std::shared_ptr<Dialog> dialog, std::vector<std::string> arguments,
                      std::function<void(const std::string &)> answered) {
  // Detached: a dialog left open keeps this thread, and nothing else.
  std::thread([dialog, arguments = std::move(arguments), answered = std::move(answered)] {
    std::string output = runZenity(arguments, *dialog);
    dispatch_async(dispatch_get_main_queue(), [answered, output] { answered(output); });
  }).detach();
}

// The file dialog's arguments: where to save a movie, `proposedName` offered.
std::vector<std::string> saveDialogArguments(const std::string &proposedName) {
  return {"--file-selection", "--save", "--confirm-overwrite", "--title=Save Movie",
          "--file-filter=*.mov", "--filename=" + proposedName + ".mov"};
}

// The error dialog's arguments: `text` shown as it is (zenity reads it as markup).
std::vector<std::string> errorDialogArguments(const std::string &text) {
  std::string argument = "--text=";
  for (char c : text)
    argument += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return {"--error", "--title=Save Movie", argument};
}

// The program's name, which names its movies.
std::string programName() {
  char *name = KyrApp_getName();
  std::string text = name ? name : "Movie";
  free(name);
  return text;
}

// A movie's place in the working directory when no dialog chooses one: "<name> <date> <time>.mov".
std::string workingFolderMoviePath() {
  char stamp[32];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
  return std::string(KyrGetWorkingDirectory()) + "/" + programName() + " " + stamp + ".mov";
}

// How long a stop waits for a save, or for a dialog about one, once it is asked: a copy to a
// share that died, of gigabytes to a slow disk, or a dialog nobody answers must not hold it
// for ever. The recording stays where it was recorded until the save has placed it, so a
// save given up loses nothing.
constexpr double saveBoundSeconds = 5;
// How long a stop waits for the removal of a part-copy that a save given up leaves.
constexpr double partRemovalBoundSeconds = 2;

// `path` with " <n>" before its extension ("a.mov", 2: "a 2.mov"); `path` itself for 1.
std::string numberedName(const std::string &path, int n) {
  if (n <= 1)
    return path;
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    dot = path.size();
  return path.substr(0, dot) + " " + std::to_string(n) + path.substr(dot);
}

// The folder of a path ("." for a bare name).
std::string folderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a file system refuses this way of placing a file without replacing one, as network
// and FUSE shares refuse rename flags and links: the next way is tried.
bool refusedHere(int error) {
  return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

// Told of each name a rename goes to before it is tried (`reserved` false), and of the empty
// file of the program's own that takes that name for the rename while it stands (true).
using Trying = std::function<void(const std::string &name, bool reserved)>;

// Takes the name `to` with an empty file of its own and renames `from` over it. 0, or why not
// (EEXIST: the name is taken). A reservation whose rename failed is removed, unless another
// file has taken its place meanwhile.
int renameOverReservation(const std::string &from, const std::string &to, const Trying &trying) {
  int reservation = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (reservation < 0)
    return errno;
  struct stat made {};
  bool known = fstat(reservation, &made) == 0;
  close(reservation);
  if (trying)
    trying(to, true);
  int failure = known && rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  struct stat there {};
  if (failure && (!known || (lstat(to.c_str(), &there) == 0 && there.st_dev == made.st_dev &&
                             there.st_ino == made.st_ino)))
    unlink(to.c_str());
  if (trying)
    trying(to, false);
  return failure;
}

// Renames `from` to `to` (replacing a file there only when `replaces`): 0, or why not (an
// errno). Where the file system refuses a rename that never replaces, a link takes the name
// and the first name goes; where it refuses links too, an empty file of the program's own
// takes the name and the plain rename goes over it.
int renameInto(const std::string &from, const std::string &to, bool replaces, const Trying &trying = nullptr) {
  if (trying)
    trying(to, false);
  if (replaces)
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (!refusedHere(errno))
    return errno;
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (!refusedHere(errno))
    return errno;
  return renameOverReservation(from, to, trying);
}

// Renames `from` to `to` never replacing a file: when `to` is taken, to "<name> 2.mov" and so
// on; `to` becomes the name it got. 0, or why not (an errno).
int renameBeside(const std::string &from, std::string &to, const Trying &trying = nullptr) {
  for (int n = 1; n < 100; ++n) {
    std::string candidate = numberedName(to, n);
    int failure = renameInto(from, candidate, false, trying);
    if (failure != EEXIST) {
      to = candidate;
      return failure;
    }
  }
  return EEXIST;
}

// Syncs a folder's entries to the disk: 0, or why not (an errno).
int syncFolder(const std::string &folder) {
  int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0)
    return errno;
  int failure = fsync(descriptor) == 0 ? 0 : errno;
  close(descriptor);
  return failure;
}

// Copies the file `from` into the open, empty file `to`, with its permissions where it can,
// and syncs it to the disk, stopping early once `givenUp` says so: 0, or why not (an errno; ECANCELED when
// given up).
int copyInto(const std::string &from, int to, const std::function<bool()> &givenUp) {
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0)
    return errno;
  struct stat status {};
  if (fstat(source, &status) == 0 && fchmod(to, status.st_mode & 07777) != 0) {
    // A share that keeps no permissions still gets the copy.
  }
  std::vector<char> buffer(1 << 20);
  int failure = 0;
  while (!failure) {
    if (givenUp()) {
      failure = ECANCELED;
      break;
    }
    ssize_t got = read(source, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      failure = got < 0 ? errno : 0;
      break;
    }
    for (ssize_t written = 0; written < got && !failure;) {
      ssize_t put = write(to, buffer.data() + written, size_t(got - written));
      if (put > 0)
        written += put;
      else if (put < 0 && errno != EINTR)
        failure = errno;
    }
  }
  close(source);
  if (!failure && fsync(to) != 0)
    failure = errno;
  return failure;
}

// A save under way, shared by its thread and the stop that may stop waiting for it.
struct Save {
  std::string temporary;
  std::string chosen;  // where the movie goes: the name it got, once placed
  bool replaces;       // the dialog's answer: a file there is replaced (the dialog asked first)
  std::mutex mutex;
  // placed: the copy is at `chosen`, its folder still to be synced.
  enum class Phase { moving, making, copying, renaming, placed, ended } phase = Phase::moving;
  std::string part;     // the hidden part-copy, named before it is made
  std::string trying;   // the name the part's rename goes to, while one runs
  bool reserved = false;  // an empty file of the program's own takes that name meanwhile
  std::string unsynced;   // why the copy's folder could not be synced, when it could not
  bool givenUp = false;
  bool afterTheRequest = false;  // it began once a stop was asked for: its bound counts from its start
  // Whether the save's thread is in a call that can leave a file at the destination (the
  // part's making or its rename); its end, and what was made meanwhile removed once the save
  // was given up, are told through `stepEnded`.
  bool inStep = false;
  std::condition_variable stepEnded;
};

// The save's thread leaves a call that could leave a file at the destination: one that
// returned after the save was given up removes what it made first (`tidy`), so that a stop
// that waits for the step's end waits for that too.
void endStep(Save &save, const std::function<void()> &tidy) {
  bool givenUp;
  {
    std::lock_guard<std::mutex> lock(save.mutex);
    givenUp = save.givenUp;
  }
  if (givenUp && tidy)
    tidy();
  std::lock_guard<std::mutex> lock(save.mutex);
  save.inStep = false;
  save.stepEnded.notify_all();
}

// A hidden name beside `to` for its part-copy: "<folder>/.<name>.<six letters>".
std::string partName(const std::string &to) {
  size_t slash = to.rfind('/');
  std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
  return folderOf(to) + "/." + name + "." + newUniqueName().substr(0, 6);
}

// Makes the part-copy of a save under a name of its own beside `save.chosen`, noted before the
// file is made, so that a stop that gives the save up while a stalled share makes it knows its
// name. Its descriptor, or -1 (errno set).
int makePart(Save &save) {
  for (int tries = 0; tries < 16; ++tries) {
    std::string part = partName(save.chosen);
    {
      std::lock_guard<std::mutex> lock(save.mutex);
      if (save.givenUp) {
        errno = ECANCELED;
        return -1;
      }
      save.part = part;
      save.phase = Save::Phase::making;
      save.inStep = true;
      notePending(save.temporary, "was being copied to " + save.chosen, part);
    }
    int descriptor = open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    int failure = descriptor < 0 ? errno : 0;
    endStep(save, [&] {
      if (descriptor >= 0) {
        close(descriptor);
        unlink(part.c_str());
      }
      descriptor = -1;
      failure = ECANCELED;
    });
    if (failure != EEXIST) {
      errno = failure;
      return descriptor;
    }
  }
  errno = EEXIST;
  return -1;
}

// Copies the recording to `save.chosen` on another file system: into a hidden file beside it,
// synced and renamed to it once whole, so that a copy that fails (a full disk), is cut short
// or is given up leaves nothing there. Empty when it got there, else why not.
std::string copyAcross(Save &save) {
  int descriptor = makePart(save);
  if (descriptor < 0)
    return strerror(errno);
  std::string part;
  {
    std::lock_guard<std::mutex> lock(save.mutex);
    part = save.part;
    save.phase = Save::Phase::copying;
  }
  // Into the file made here, never by its name again: a part the stop removed is not made anew.
  int failure = copyInto(save.temporary, descriptor, [&save] {
    std::lock_guard<std::mutex> lock(save.mutex);
    return save.givenUp;
  });
  if (close(descriptor) != 0 && !failure)
    failure = errno;
  {
    std::lock_guard<std::mutex> lock(save.mutex);
    if (save.givenUp)
      failure = ECANCELED;
    else if (!failure) {
      save.phase = Save::Phase::renaming;
      save.inStep = true;
    }
  }
  if (!failure) {
    std::string placed = save.chosen;
    Trying trying = [&save](const std::string &name, bool reserved) {
      std::lock_guard<std::mutex> lock(save.mutex);
      save.trying = name;
      save.reserved = reserved;
    };
    failure = save.replaces ? renameInto(part, placed, true, trying) : renameBeside(part, placed, trying);
    {
      std::lock_guard<std::mutex> lock(save.mutex);
      if (failure == 0) {
        save.chosen = placed;
        save.phase = Save::Phase::placed;
        // Said before the step ends: a stop that gave the save up waits for this line.
        if (save.givenUp)
          KYR_LOG("The copy of the recording that the stop gave up has ended after all: the recording is at %s, and "
                  "still at %s", placed.c_str(), save.temporary.c_str());
      }
    }
    endStep(save, nullptr);
    if (failure == 0) {
      int unsynced = syncFolder(folderOf(placed));
      std::lock_guard<std::mutex> lock(save.mutex);
      if (unsynced)
        save.unsynced = strerror(unsynced);
      return std::string();
    }
  }
  unlink(part.c_str());
  return strerror(failure);
}

// Moves the finished recording to `save.chosen`, across file systems too, and logs where it
// is once it got there; once placed, and its copy on the disk, the recording is removed,
// unless the stop gave the save up meanwhile (it said the movie stays there). Empty when it
// got there, else why not: the recording is never dropped, it stays where it was. Off the main
// thread: a copy takes as long as the movie's size asks.
std::string saveMovie(Save &save, bool whole) {
  std::string placed = save.chosen;
  int failure = save.replaces ? renameInto(save.temporary, placed, true) : renameBeside(save.temporary, placed);
  std::string reason;
  if (failure == 0) {
    std::lock_guard<std::mutex> lock(save.mutex);
    save.chosen = placed;
  } else if (failure == EXDEV) {
    {
      std::lock_guard<std::mutex> lock(save.mutex);
      save.phase = Save::Phase::copying;
    }
    reason = copyAcross(save);
  } else {
    reason = strerror(failure);
  }
  std::lock_guard<std::mutex> lock(save.mutex);
  if (save.givenUp) {
    // Its line said that the movie stays where it was recorded; a move that ended after all
    // says where it is now (a copy said so as its rename returned).
    if (failure == 0)
      KYR_LOG("The move of the recording that the stop gave up has ended after all: the recording is at %s, no "
              "longer at %s", save.chosen.c_str(), save.temporary.c_str());
    return std::string();
  }
  save.phase = Save::Phase::ended;
  if (!reason.empty()) {
    notePending(save.temporary, "was being saved to " + save.chosen);  // named by the failure's line
    return reason;
  }
  bool copied = failure == EXDEV;
  if (copied && save.unsynced.empty())
    unlink(save.temporary.c_str());
  notePlaced(save.temporary);  // named here
  if (!save.unsynced.empty())
    KYR_LOG("Saved the recording to %s; its folder could not be synced to the disk (%s), so it is also kept at %s",
            save.chosen.c_str(), save.unsynced.c_str(), save.temporary.c_str());
  else if (whole)
    KYR_LOG("Saved the recording to %s", save.chosen.c_str());
  else
    KYR_LOG("The recording could not be written whole (see above); what was written is at %s", save.chosen.c_str());
  return std::string();
}

// What a save given up may leave at its destination while its folder does not answer, for the
// line that says so: the part-copy, and the name its rename goes to.
std::string leftBehind(Save &save) {
  std::lock_guard<std::mutex> lock(save.mutex);
  std::string left = "the part-copy at " + save.part;
  if (save.phase == Save::Phase::making && save.inStep)
    left += " (empty, its making had not returned)";
  if (save.phase == Save::Phase::renaming && save.inStep && !save.trying.empty())
    left += ", or the copy at " + save.trying + " (its rename had not returned" +
            (save.reserved ? "; else that name holds an empty file of the program's own)" : ")");
  return left;
}

// Removes the part-copy of a save given up, on a thread of its own (its folder may not answer
// either), and the empty file that took the name it was being renamed to: no rename can place
// the part there once it is gone. Then it waits for the save's thread to leave a call that
// could still leave a file there (the part's making, or its rename: that thread removes what
// it made, and says where a rename that won put the movie). The stop waits for it all, at most
// partRemovalBoundSeconds, so that the process does not end before; then one line names what
// may be left.
void removePartBeforeTheEnd(std::shared_ptr<Save> save) {
  std::string part, reservation;
  {
    std::lock_guard<std::mutex> lock(save->mutex);
    part = save->part;
    reservation = save->reserved ? save->trying : std::string();
  }
  uint64_t hold = KyrEventLoop_holdTermination("the removal of the part-copy at " + part, partRemovalBoundSeconds,
                                               [save] {
                                                 KYR_LOG("What the save given up left could not be removed: its "
                                                         "folder did not answer within %g s; %s may be left.",
                                                         partRemovalBoundSeconds, leftBehind(*save).c_str());
                                               });
  std::thread([save, part, reservation, hold] {
    struct stat reserved {};
    bool removed = unlink(part.c_str()) == 0;
    if (removed && !reservation.empty() && lstat(reservation.c_str(), &reserved) == 0 && S_ISREG(reserved.st_mode) &&
        reserved.st_size == 0)
      unlink(reservation.c_str());
    {
      // A part removed was made: its making, still to return, can't make it again.
      std::unique_lock<std::mutex> lock(save->mutex);
      save->stepEnded.wait(lock, [&] { return !save->inStep || (removed && save->phase == Save::Phase::making); });
    }
    KyrEventLoop_endHold(hold);
  }).detach();
}

// The stop waited for the save as long as it may: it goes on, the part-copy is removed and one
// line says where the movie is. The save's thread, still caught in the file system, finds it
// given up when it returns and only tidies up. On the event loop's thread.
void giveUpSave(const std::shared_ptr<Save> &save) {
  std::string chosen;
  bool moving, placed, copying;
  {
    std::lock_guard<std::mutex> lock(save->mutex);
    if (save->phase == Save::Phase::ended)
      return;  // its own line says where the movie is
    save->givenUp = true;
    moving = save->phase == Save::Phase::moving;
    placed = save->phase == Save::Phase::placed;
    copying = !moving && !placed && !save->part.empty();
    chosen = save->chosen;
  }
  notePlaced(save->temporary);  // named here
  const std::string copy = placed ? "; its copy is at " + chosen + ", its folder not yet synced to the disk" : "";
  KYR_LOG("The save of the recording to %s did not end within %g s of %s; the stop goes on without it, and the "
          "recording stays at %s%s%s.",
          chosen.c_str(), saveBoundSeconds, save->afterTheRequest ? "its start" : "the stop's request",
          save->temporary.c_str(), moving ? " (unless the move it waits for still ends)" : "", copy.c_str());
  if (copying)
    removePartBeforeTheEnd(save);
}

// Saves the movie on a thread of its own, so that the windows go on drawing during a copy; a
// stop waits for it, at most saveBoundSeconds from its request. `failed` gets why a save failed
// (the recording stays where it was), on the main thread, before the stop is let go; not when
// the stop gave the save up.
void saveInBackground(std::string temporary, std::string chosen, bool replaces, bool whole,
                      std::function<void(const std::string &temporary, const std::string &chosen, const std::string &reason)> failed) {
  auto save = std::make_shared<Save>();
  save->temporary = std::move(temporary);
  save->chosen = std::move(chosen);
  save->replaces = replaces;
  save->afterTheRequest = KyrEventLoop_isTerminationRequested();
  notePending(save->temporary, "was being saved to " + save->chosen);
  uint64_t hold = KyrEventLoop_holdTermination("the save of the recording at " + save->temporary + " to " + save->chosen,
                                               saveBoundSeconds, [save] { giveUpSave(save); });
  // Detached: a save caught in a file system that does not answer keeps this thread, and nothing else.
  std::thread([save, whole, failed = std::move(failed), hold] {
    std::string reason = saveMovie(*save, whole);
    dispatch_async(dispatch_get_main_queue(), [save, failed, reason, hold] {
      bool givenUp;
      {
        std::lock_guard<std::mutex> lock(save->mutex);
        givenUp = save->givenUp;
      }
      if (!reason.empty() && !givenUp)
        failed(save->temporary, save->chosen, reason);
      KyrEventLoop_endHold(hold);
    });
  }).detach();
}

// The line of a save that failed, when the recording stays where it was recorded.
void logSaveFailure(const std::string &temporary, const std::string &chosen, const std::string &reason) {
  notePlaced(temporary);  // named here
  KYR_LOG("Error: Couldn't move the recording to %s (%s); it stays at %s", chosen.c_str(), reason.c_str(),
          temporary.c_str());
}

// Places a finished recording as the program's stop does: renamed only into the working
// folder, never replacing a file; one line, that begins with `why`, names where it is. A copy
// to another file system could be cut short by the end of the program, so the movie then
// stays where it was recorded. A forced end while the rename waits names it.
void placeAsTheStopDoes(const std::string &temporary, bool whole, const std::string &why) {
  std::string saved = workingFolderMoviePath();
  const char *written = whole ? "" : " (written only in part: see above)";
  notePending(temporary, "was being moved to " + saved);
  int failure = renameBeside(temporary, saved);
  notePlaced(temporary);
  if (failure == 0) {
    if (whole)
      KYR_LOG("%s: saved the recording to %s", why.c_str(), saved.c_str());
    else
      KYR_LOG("%s: the recording%s is at %s", why.c_str(), written, saved.c_str());
    return;
  }
  std::string reason = failure == EXDEV ? "the working directory is on another file system" : strerror(failure);
  KYR_LOG("%s: the recording%s is at %s (not moved to %s: %s)", why.c_str(), written, temporary.c_str(), saved.c_str(),
          reason.c_str());
}

// A dialog that holds the stop while it is open, at most saveBoundSeconds from the request.
// Its answer goes to `answered` on the main thread, which ends the hold it is handed; once the
// bound passes unanswered, the dialog is closed and `givenUp` runs on the main thread, before
// the stop goes on.
void askHoldingTheStop(const std::string &what, std::vector<std::string> arguments,
                       std::function<void(const std::string &answer, uint64_t hold)> answered,
                       std::function<void()> givenUp) {
  struct Asked {
    std::mutex mutex;
    bool answered = false, givenUp = false;
    uint64_t hold = 0;
  };
  auto asked = std::make_shared<Asked>();
  auto dialog = std::make_shared<Dialog>();
  uint64_t hold = KyrEventLoop_holdTermination(what, saveBoundSeconds, [asked, dialog, givenUp] {
    {
      std::lock_guard<std::mutex> lock(asked->mutex);
      if (asked->answered)
        return;  // the answer is being carried out
      asked->givenUp = true;
    }
    closeDialog(*dialog);
    // Queued before the stop that this hold's end lets go.
    dispatch_async(dispatch_get_main_queue(), [givenUp] { givenUp(); });
  });
  {
    std::lock_guard<std::mutex> lock(asked->mutex);
    asked->hold = hold;
  }
  askThroughZenity(dialog, std::move(arguments), [asked, answered](const std::string &answer) {
    uint64_t hold;
    {
      std::lock_guard<std::mutex> lock(asked->mutex);
      if (asked->givenUp)
        return;  // closed by the stop, which placed the recording
      asked->answered = true;
      hold = asked->hold;
    }
    answered(answer, hold);
  });
}

// What the file dialog answered for the recording at `temporary`: the movie moved there, an
// error shown when it couldn't be. The stop, held by the dialog (`dialogHold`), is held by the
// save from here on, and by an error dialog while one is open; no error dialog opens once a
// stop stands: the recording is placed as the stop places recordings.
void saveMovieWhereAnswered(const std::string &temporary, bool whole, std::string path, uint64_t dialogHold) {
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
    path.pop_back();
  if (path.empty()) {
    notePlaced(temporary);
    KYR_LOG("The recording was not saved; it stays at %s", temporary.c_str());
    KyrEventLoop_endHold(dialogHold);
    return;
  }
  // The dialog asked before a file there is replaced.
  saveInBackground(temporary, path, true, whole, [whole](const std::string &temporary, const std::string &chosen,
                                                         const std::string &reason) {
    if (KyrEventLoop_isTerminationRequested()) {
      // One line says where the recording is once the stop has placed it.
      const std::string why = "Error: Couldn't move the recording to " + chosen + " (" + reason + ")";
      placeAsTheStopDoes(temporary, whole, why + " while the program stops");
      return;
    }
    logSaveFailure(temporary, chosen, reason);
    const std::string text =
        "The movie couldn't be saved to " + chosen + " (" + reason + "). It is kept at " + temporary + ".";
    askHoldingTheStop(
        "the save error's dialog to be closed", errorDialogArguments(text),
        [](const std::string &, uint64_t errorHold) { KyrEventLoop_endHold(errorHold); },
        [temporary, whole] {
          placeAsTheStopDoes(temporary, whole, "The program stopped while the save's error dialog was open");
        });
  });
  KyrEventLoop_endHold(dialogHold);
}

}  // namespace

std::string KyrRecordingSave_newRecordingPath() {
  return temporaryFolder() + "/" + newUniqueName() + ".mov";
}

void KyrRecordingSave_recordingBegan(const std::string &temporary) {
  notePending(temporary, "was still being recorded (it plays up to its last whole 10-second fragment)");
}

void KyrRecordingSave_save(const std::string &temporary, bool whole) {
  if (KyrEventLoop_isTerminationRequested()) {
    // No question once the program stops: nothing would wait for its answer.
    placeAsTheStopDoes(temporary, whole, "The recording was stopped while the program stops");
    return;
  }
  if (!canAskThroughZenity()) {
    // No dialog: into the working directory under a time-stamped name, beside any file there.
    saveInBackground(temporary, workingFolderMoviePath(), false, whole, logSaveFailure);
    return;
  }
  // A stop waits while the dialog is open, for its bound at most: the movie is moved where it
  // says first; a dialog still open then is closed and the movie placed as the stop does.
  notePending(temporary, "waited for the save dialog's answer");
  askHoldingTheStop(
      "the save dialog's answer", saveDialogArguments(programName()),
      [temporary, whole](const std::string &answer, uint64_t dialogHold) {
        saveMovieWhereAnswered(temporary, whole, answer, dialogHold);
      },
      [temporary, whole] {
        placeAsTheStopDoes(temporary, whole, "The program stopped while the save dialog was open");
      });
}

void KyrRecordingSave_placeAsTheStopDoes(const std::string &temporary, bool whole, const std::string &why) {
  placeAsTheStopDoes(temporary, whole, why);
}
