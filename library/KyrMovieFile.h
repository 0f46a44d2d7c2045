#pragma once
// KyrMovieFile: whether a movie's file answers, asked before anything opens it.
//
// A movie on a network share that stalls, or a named pipe, can keep whoever reads it waiting
// for ever, and a pipe gives each reader only a part of its stream. So before a movie is
// opened, its file is asked once: its kind (only regular files are movies: a player reads them
// several times, from several places), then its first bytes. The question runs on a thread of
// its own; callers that ask about the same file meanwhile share the one question (and its one
// open), and nobody waits for the answer beyond a deadline or past a termination request.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

/// Seconds a movie's file has to answer before the movie is given up.
constexpr double KyrMovieFile_answerSeconds = 5;

/// Seconds a movie whose file has answered has to open: its readers decode its first pictures,
/// which takes seconds for a large master on a slow machine.
constexpr double KyrMovieFile_openSeconds = 30;

enum KyrMovieFileAnswer {
  KyrMovieFile_readable,  ///< a regular file that gave its first bytes, or no local file at all
  KyrMovieFile_refused,   ///< not a regular file: a named pipe, a socket, a device, a folder
  KyrMovieFile_silent,    ///< gave no answer before the deadline
  KyrMovieFile_stopping,  ///< the process is stopping: nobody waits any more
};

/// Asks about the file of a movie URL (a "file:" URL or a path; other URLs answer readable,
/// as does a file that is missing or can't be read: whoever opens it says why). Waits at most
/// until `deadline`. `why`, when given, receives the reason of a refused or silent answer, to
/// follow "was given up: " or "was refused: " in a log line ("it is not a regular file (a named
/// pipe)", "it did not answer within 5 s"). `left`, when given, tells whether the asker has left
/// its movie: once every asker has left, the question opens the file no more (they still wait
/// for its answer, a silent file is named all the same). Any thread.
KyrMovieFileAnswer KyrMovieFile_ask(const char *url, std::chrono::steady_clock::time_point deadline,
                                    std::string *why = nullptr, const std::function<bool()> &left = {});

/// Runs `look` (a look into a file that may not answer) on a thread of its own and waits for it
/// until `deadline` or a termination request. False when it did not end in time: `look` then
/// goes on alone, and its answer is dropped.
bool KyrMovieFile_lookWithin(const std::function<bool()> &look,
                             std::chrono::steady_clock::time_point deadline, bool *answer);

/// The deadline of a question asked now: KyrMovieFile_answerSeconds from now.
std::chrono::steady_clock::time_point KyrMovieFile_deadlineFromNow();

/// The reason of a movie given up for silence: "it did not answer within 5 s".
std::string KyrMovieFile_silence();
/// The deadline of an opening that starts now: KyrMovieFile_openSeconds from now.
std::chrono::steady_clock::time_point KyrMovieFile_openDeadlineFromNow();
/// The reason of a movie that answered but did not open: "it answered but did not open within
/// 30 s" (`seconds`: the bound, when not KyrMovieFile_openSeconds).
std::string KyrMovieFile_notOpened(double seconds = KyrMovieFile_openSeconds);

/// The file URL of a path as it stands, escaped, asking nothing of the file system: an absolute
/// path keeps its links (the list names a movie so); a relative one is taken from the working
/// folder. A new text.
const char *KyrMovieFile_urlOfPath(const char *path);

/// How the log names a movie: its local path (a link by its own name), else the URL.
std::string KyrMovieFile_nameInLines(const char *url);

/// Logs "The movie '<path>' was given up: <why>." unless the movie was named so within the
/// last two seconds (the one choice of a movie asks about it from several places), or was
/// named so for the same reason since its file last answered.
void KyrMovieFile_logGivenUp(const char *url, const std::string &why);
/// Whether the movie was named as given up within the last two seconds: whoever else would
/// say that it does not open need not.
bool KyrMovieFile_wasGivenUp(const char *url);
/// Whether `what` (a line's text) is said about the movie for the first time within the last
/// two seconds, and notes it: the one choice of a movie opens it from several places (the
/// duration read-out and the movie node), and what one of them logs the others need not.
bool KyrMovieFile_isNewToSay(const char *url, const std::string &what);

/// Whether `what` is said about the movie for the first time since its file last answered,
/// and notes it: a movie that fails the same way each time it is passed over is named once.
bool KyrMovieFile_isNewToSayUntilAnswered(const char *url, const std::string &what);
/// The movie's file answered (its question, or a read): what was said of its failing may be
/// said again. Any thread.
void KyrMovieFile_answered(const char *url);
/// Logs "The movie '<path>' could not be read: a read failed (<error>)." for the system's
/// error `error` (errno) of a read, once until the file answers again, whichever decoder read.
void KyrMovieFile_logFailedRead(const char *url, int error);
/// Logs "The movie '<path>' could not be read: <why>.", once until the file answers again.
void KyrMovieFile_logUnread(const char *url, const std::string &why);
/// Logs "The movie '<path>' stopped answering: a read did not answer within <seconds>.", once
/// until the file answers again.
void KyrMovieFile_logStoppedAnswering(const char *url, double seconds);
/// Whether a read of the movie's file gave bytes to one of the process's readers within the
/// last `seconds`: a read that waits behind others of a share still delivering is slow, and
/// has not stopped answering.
bool KyrMovieFile_isDelivering(const char *url, double seconds);
/// "5 s": a bound as the lines give it.
std::string KyrMovieFile_seconds(double seconds);

/// Whether a movie URL's escapes can be decoded: a "file:" URL with a malformed or NUL percent
/// escape names no file. Asks nothing of the file system.
bool KyrMovieFile_hasValidEscapes(const char *url);

/// The operator's choices of a movie (a step, a drop, a new listing) are events: a wait that
/// serves an event fired before the newest choice ends at once, so that the choice never
/// queues behind it, whether it was fired before the wait began or after.
///
/// What the caller's wait serves: the event whose worker runs on the calling thread, or off
/// the workers the choice made last.
uint64_t KyrMovieFile_currentChoice(void);
/// The event `eventId` is a new choice: every wait that serves an earlier event ends, and the
/// openings of the movies that earlier acts chose are left at once (their marks, below, are
/// set), before the movie node takes the new movie: they open and read their files no more.
/// Any thread; after the act the event stands for is known (KyrMovieShow_choiceFired).
void KyrMovieFile_choiceFired(uint64_t eventId);
/// Whether the openings of one movie were left: set by the choice of another (as its event is
/// fired), by the player's release, or when the movie is given up. Everything that opens or
/// reads the movie's file for them asks it right before each open and each read.
using KyrMovieFileLeftMark = std::shared_ptr<std::atomic<bool>>;
/// The mark of the openings of a movie chosen now, by the act of the event served
/// (KyrMovieFile_currentChoice): set as a newer act is fired, and at once when one was fired
/// already (an event that comes after a newer act has left its movie before it opens). Until
/// a movie is chosen at all the list is empty and a choice chooses none: it leaves nothing (a
/// drop whose look ends after it still opens its movies). From then on every choice brings a
/// movie. Any thread.
KyrMovieFileLeftMark KyrMovieFile_leftMark(void);
/// A new choice begins off the events (a listing that answered late, before its event is fired
/// again): every wait under way ends. Any thread.
void KyrMovieFile_beginChoice(void);
/// A listing that answered late fills the list in its event `eventId`, a new choice
/// (KyrMovieFile_choiceFired follows): the choices in `following`, fired before it but whose
/// events come after its own, choose from the list it filled, and it does not leave them.
/// Any thread.
void KyrMovieFile_fillsTheList(uint64_t eventId, const std::set<uint64_t> &following);
/// Whether the operator has left `choice` (what KyrMovieFile_currentChoice gave): a newer
/// choice was made (KyrMovieFile_fillsTheList says which a listing's does not leave).
bool KyrMovieFile_isLeft(uint64_t choice);

/// A place among the readers of one movie's file: a file that answered its question but whose
/// later reads hang keeps each reader that opened it, so each file has a few places at most.
/// Holding one (true) is the right to open the file; the holder gives it back when its readers
/// are open (or failed). Any thread.
constexpr int KyrMovieFile_openingsAtMost = 4;
bool KyrMovieFile_takeOpeningPlace(const char *url);
void KyrMovieFile_giveOpeningPlace(const char *url);
/// Takes one of the file's places, waiting a little (2 s) for one: the openings of the movie
/// let go a moment ago end at their next read. False when none came, the process stops, or
/// `left` (when given) answers true meanwhile.
bool KyrMovieFile_awaitOpeningPlace(const char *url, const std::function<bool()> &left = {});
/// Takes one of the file's places whatever the number taken (a reader that hangs in the file's
/// reads keeps one until they return); whether one was taken, to give back.
bool KyrMovieFile_holdOpeningPlace(const char *url);

/// The local path of a movie URL ("file:" URLs decoded, plain paths as they stand), or empty
/// for a URL of another scheme or host, or one whose escapes the movie reader refuses.
std::string KyrMovieFile_localPath(const char *url);
