#pragma once
// The process's X error handler, and traps for the errors a request may well meet that are no
// error of the program's (a window of another client gone, a bad atom that a client set,
// gestures that another client holds).
//
// One handler serves every thread and every connection; it is installed, never swapped, so
// that traps on several threads can't restore each other's handlers in the wrong order and
// leave errors ignored for good. An error that no trap catches is logged (the first 20) and
// the program goes on, where Xlib's default handler (and SDL's, which calls it) would end the
// process.

struct _XDisplay;

/// Installs the process's X error handler. Again after a library put its own in (SDL's video
/// does at its start); traps install it on first use. Any thread.
void KyrXError_installHandler(void);

/// While it stands, catches the errors of its display that reach its thread: they are
/// counted, not logged. It waits for the answers to the requests made before it (their errors
/// are not its) and, at its end, for those made meanwhile (theirs are). Traps nest. On the
/// stack of the thread that makes the requests.
class KyrXErrorTrap {
 public:
  explicit KyrXErrorTrap(struct _XDisplay *display);
  ~KyrXErrorTrap();
  KyrXErrorTrap(const KyrXErrorTrap &) = delete;
  KyrXErrorTrap &operator=(const KyrXErrorTrap &) = delete;

  /// The errors caught so far.
  int errorCount() const { return errors_; }

 private:
  friend struct KyrXErrorHandler;
  struct _XDisplay *display_;
  KyrXErrorTrap *outer_;  ///< the thread's trap that stood before this one, or NULL
  int errors_ = 0;
};
