// The process's X error handler and the traps it consults.

#include "platform/window/KyrXError.h"

#include "common/KyrLog.h"

#include <atomic>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

// The innermost trap that stands on this thread.
thread_local KyrXErrorTrap *innermostTrap = nullptr;
std::atomic<bool> installed{false};

// A request that fails outside a trap (on a window another client or the window manager has
// destroyed meanwhile, a drag source gone in the middle of a drag) must not end the show: the
// first of them are logged and the program goes on. No Xlib call here makes a request.
int logError(Display *display, XErrorEvent *error) {
  constexpr int logged = 20;
  static std::atomic<int> count{0};
  int n = ++count;
  if (n > logged)
    return 0;
  char text[160] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  KYR_LOG("Warning: An X request failed and was left undone: %s (request %d.%d on resource 0x%lx)%s.", text,
          int(error->request_code), int(error->minor_code), static_cast<unsigned long>(error->resourceid),
          n == logged ? "; further X errors are not logged" : "");
  return 0;
}

}  // namespace

struct KyrXErrorHandler {
  // Xlib calls it on the thread that read the error.
  static int handle(Display *display, XErrorEvent *error) {
    for (KyrXErrorTrap *trap = innermostTrap; trap; trap = trap->outer_)
      if (trap->display_ == display) {
        ++trap->errors_;
        return 0;
      }
    return logError(display, error);
  }
};

void KyrXError_installHandler(void) {
  XSetErrorHandler(KyrXErrorHandler::handle);
  installed = true;
}

KyrXErrorTrap::KyrXErrorTrap(Display *display) : display_(display), outer_(innermostTrap) {
  if (!installed)
    KyrXError_installHandler();
  XSync(display, False);
  innermostTrap = this;
}

KyrXErrorTrap::~KyrXErrorTrap() {
  XSync(display_, False);
  innermostTrap = outer_;
}
