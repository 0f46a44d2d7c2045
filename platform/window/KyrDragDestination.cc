// File drags onto the application's windows: XDND served on an X connection and a thread of
// the layer's own, through a proxy window, with the phases handed to the main thread.

#include "platform/window/KyrDragDestination.h"

#include "common/KyrLog.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/window/KyrWindowSystem.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A long because Xlib takes the data of format 32 properties as an array of longs, whatever their
// width; an int here would be read past its end where longs have 64 bits.
constexpr long xdndVersion = 5;
/// How long a source may take to hand over the file list.
constexpr double fetchTimeoutSeconds = 2;

struct Atoms {
  Atom aware, proxy, enter, position, status, leave, drop, finished, selection, typeList,
      actionCopy, uriList, property;
};

/// One drag over one window, as the drag thread follows it.
struct Drag {
  Window source = None;
  Window target = None;
  bool offersFiles = false;
  // Holds the file list from the enter message and the location of the last position message, for
  // the phases that carry neither.
  KyrDragInfo info;
  bool entered = false;   ///< the entered handler ran
  bool accepted = false;  ///< its last answer
};

struct Destination {
  std::mutex lock;  // guards `handlers`
  std::map<unsigned long, std::shared_ptr<KyrDragHandlers>> handlers;  // by X window
  Display *display = nullptr;
  Window proxyWindow = None;
  Atoms atoms{};
  Drag drag;  // the drag thread's
};

// Sets up the connection, proxy window and atoms on the first call. If the connection can't be
// opened, the result keeps a null display, and there is no second attempt: registering then fails
// each time.
Destination *destination() {
  static Destination *the = [] {
    auto *d = new Destination;  // lives for the process, as its thread does
    d->display = XOpenDisplay(nullptr);
    if (!d->display) {
      KYR_LOG("Error: Couldn't open an X connection for file drags.");
      return d;
    }
    KyrWindowSystem_rememberConnection(d->display);
    Display *x = d->display;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // One pixel, input-only and never mapped here: the window just has to exist to receive
    // messages. No event mask is selected, because X delivers events sent with an empty mask to
    // the client that created the window.
    d->proxyWindow = XCreateWindow(x, DefaultRootWindow(x), -100, -100, 1, 1, 0, CopyFromParent,
                                   InputOnly, CopyFromParent, CWOverrideRedirect, &attributes);
    Atoms &a = d->atoms;
    a.aware = XInternAtom(x, "XdndAware", False);
    a.proxy = XInternAtom(x, "XdndProxy", False);
    a.enter = XInternAtom(x, "XdndEnter", False);
    a.position = XInternAtom(x, "XdndPosition", False);
    a.status = XInternAtom(x, "XdndStatus", False);
    a.leave = XInternAtom(x, "XdndLeave", False);
    a.drop = XInternAtom(x, "XdndDrop", False);
    a.finished = XInternAtom(x, "XdndFinished", False);
    a.selection = XInternAtom(x, "XdndSelection", False);
    a.typeList = XInternAtom(x, "XdndTypeList", False);
    a.actionCopy = XInternAtom(x, "XdndActionCopy", False);
    a.uriList = XInternAtom(x, "text/uri-list", False);
    a.property = XInternAtom(x, "KYR_DROPPED_FILES", False);
    // The proxy names itself and takes drops, as XDND asks of a proxy.
    XChangeProperty(x, d->proxyWindow, a.aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&xdndVersion), 1);
    XChangeProperty(x, d->proxyWindow, a.proxy, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&d->proxyWindow), 1);
    XFlush(x);
    return d;
  }();
  return the;
}

// Returns a shared pointer so that the handlers outlive the lock, which is released before they
// are called on the main thread.
std::shared_ptr<KyrDragHandlers> handlersOf(Destination *d, Window window) {
  std::lock_guard<std::mutex> guard(d->lock);
  auto found = d->handlers.find(window);
  return found == d->handlers.end() ? nullptr : found->second;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

void sendToSource(Destination *d, Window source, Atom type, long l1, long l2, long l3, long l4,
                  Window target) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = d->display;
  event.xclient.window = source;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(target);
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  // The empty event mask sends the message to the client that created the source window, whatever
  // events that client selected.
  XSendEvent(d->display, source, False, NoEventMask, &event);
  XFlush(d->display);
}

/// Reads the file list from the source's selection; false when it offers none in time or
/// sends what cannot be read.
bool fetchFileNames(Destination *d, Time time, std::vector<std::string> *paths) {
  Display *x = d->display;
  // Clears what an earlier transfer may have left, so that old data can't pass for this answer.
  XDeleteProperty(x, d->proxyWindow, d->atoms.property);
  XConvertSelection(x, d->atoms.selection, d->atoms.uriList, d->atoms.property, d->proxyWindow, time);
  XFlush(x);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(fetchTimeoutSeconds);
  XEvent event;
  // Takes just the SelectionNotify from Xlib's queue; other messages that arrive meanwhile stay
  // there in order for serve().
  while (!XCheckTypedWindowEvent(x, d->proxyWindow, SelectionNotify, &event)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      KYR_LOG("The dragged files' source didn't hand over its file list in time.");
      return false;
    }
    pollfd fd{ConnectionNumber(x), POLLIN, 0};
    // Waits at most 50 ms at a time, so the queue and the deadline are looked at again even if the
    // socket stays quiet.
    poll(&fd, 1, int(std::min<long long>(left.count(), 50)));
  }
  // The source answers with no property when it refuses the conversion.
  if (event.xselection.property == None)
    return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  // The length counts 32-bit units, so up to 64 MiB are read, and a longer list shows as a nonzero
  // `after` and is refused. An incremental transfer is refused as well, since its INCR property
  // has format 32 and not 8.
  bool read = XGetWindowProperty(x, d->proxyWindow, d->atoms.property, 0, 1 << 24, True,
                                 AnyPropertyType, &type, &format, &count, &after, &data) == Success;
  bool ok = read && data && format == 8 && after == 0;
  std::string text = ok ? std::string(reinterpret_cast<char *>(data), count) : std::string();
  if (data)
    XFree(data);
  if (!ok) {
    KYR_LOG("The dragged file list couldn't be read.");
    return false;
  }
  return KyrDragDestination_parseUriList(text, paths);
}

/// The drag's position in window-base points of the target (main thread).
void locate(Window target, long packedRoot, KyrDragInfo *info) {
  // The root position is packed as x in the high 16 bits and y in the low 16, each signed, so
  // 0xFFFF means -1. For root (300, 150) and a frame at (100, 50) with height 400, the location
  // becomes (200, 300).
  int rootX = int(short((packedRoot >> 16) & 0xFFFF)), rootY = int(short(packedRoot & 0xFFFF));
  KyrPlatformWindow window = KyrPlatformWindow_fromXWindow(target);
  // An unknown window leaves the location as it was.
  if (!window)
    return;
  KyrPlatformRect frame = KyrPlatformWindow_getFrame(window);
  info->locationX = rootX - frame.x;
  info->locationY = frame.height - (rootY - frame.y);
}

// Follows one drag from enter through positions to leave or drop, keeping its state in `d->drag`.
// Handlers run through dispatch_sync, so this thread waits for each answer before it replies to
// the source or reads another message. That keeps the phases in order and lets the blocks capture
// locals by reference.
void handleMessage(Destination *d, const XClientMessageEvent &message) {
  const Atoms &a = d->atoms;
  Drag &drag = d->drag;
  // A message sent by way of the proxy still names the window under the pointer, which is how one
  // proxy serves all registered windows.
  Window target = message.window;
  if (message.message_type == a.enter) {
    // Whatever an unfinished earlier drag left behind is discarded.
    drag = Drag{};
    drag.source = Window(message.data.l[0]);
    drag.target = target;
    std::vector<Atom> types;
    // Bit 0 says that the source offers more than three types, and they are then listed in a
    // property on its window. Otherwise up to three types stand in the message itself, with zero
    // for an unused place.
    if (message.data.l[1] & 1) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char *data = nullptr;
      if (XGetWindowProperty(d->display, drag.source, a.typeList, 0, 1024, False, XA_ATOM, &type,
                             &format, &count, &after, &data) == Success && data && format == 32)
        for (unsigned long i = 0; i < count; ++i)
          types.push_back(Atom(reinterpret_cast<unsigned long *>(data)[i]));
      if (data)
        XFree(data);
    } else {
      for (int i = 2; i < 5; ++i)
        if (message.data.l[i])
          types.push_back(Atom(message.data.l[i]));
    }
    for (Atom type : types)
      drag.offersFiles |= type == a.uriList;
    // An enter message carries no timestamp, so CurrentTime is passed. Nothing is fetched for a
    // window without handlers.
    if (drag.offersFiles && handlersOf(d, target))
      drag.info.hasFileNames = fetchFileNames(d, CurrentTime, &drag.info.fileNames);
    return;
  }
  if (Window(message.data.l[0]) != drag.source || target != drag.target)
    return;  // a message of a drag we did not see enter
  std::shared_ptr<KyrDragHandlers> handlers = handlersOf(d, target);
  if (message.message_type == a.position) {
    bool accepted = false;
    // The first position counts as the entering even if no handler answers it; a missing handler
    // counts as a refusal.
    bool first = !drag.entered;
    drag.entered = true;
    KyrDragInfo info = drag.info;
    long packed = message.data.l[2];
    if (handlers)
      dispatch_sync(dispatch_get_main_queue(), [&] {
        locate(target, packed, &info);
        accepted = first ? (handlers->entered && handlers->entered(info))
                         : (handlers->updated && handlers->updated(info));
      });
    // Leave and drop messages carry no position, so the last one is kept for them.
    drag.info.locationX = info.locationX;
    drag.info.locationY = info.locationY;
    drag.accepted = accepted;
    // Accepted or not, ask for every position (bit 1): the answer may change as it moves.
    sendToSource(d, drag.source, a.status, (accepted ? 1 : 0) | 2, 0, 0,
                 accepted ? long(a.actionCopy) : None, target);
  } else if (message.message_type == a.leave) {
    // The exit is reported only if a position message came first, so a drag that entered and left
    // without one stays unseen by the handlers.
    if (handlers && drag.entered) {
      KyrDragInfo info = drag.info;
      dispatch_sync(dispatch_get_main_queue(), [&] {
        if (handlers->exited)
          handlers->exited(info);
      });
    }
    drag = Drag{};
  } else if (message.message_type == a.drop) {
    bool taken = false;
    if (handlers) {
      KyrDragInfo info = drag.info;
      dispatch_sync(dispatch_get_main_queue(), [&] { taken = handlers->dropped && handlers->dropped(info); });
    }
    // The source waits for this message to end the drag, so it goes out even when there are no
    // handlers or the drop is refused.
    sendToSource(d, drag.source, a.finished, taken ? 1 : 0, taken ? long(a.actionCopy) : None, 0, 0,
                 target);
    drag = Drag{};
  }
}

void serve(Destination *d) {
  Display *x = d->display;
  while (true) {
    // Xlib may already have read events into its own queue, and poll() wouldn't wake for those, so
    // the queue is drained before sleeping.
    while (XPending(x)) {
      XEvent event;
      XNextEvent(x, &event);
      if (event.type == ClientMessage)
        handleMessage(d, event.xclient);
    }
    pollfd fd{ConnectionNumber(x), POLLIN, 0};
    poll(&fd, 1, -1);
  }
}

// Later registrations share the one thread. It is detached because serve() never returns.
void startServing(Destination *d) {
  static std::once_flag started;
  std::call_once(started, [d] { std::thread([d] { serve(d); }).detach(); });
}

}  // namespace

bool KyrDragDestination_register(KyrPlatformWindow window, KyrDragHandlers handlers) {
  Destination *d = destination();
  if (!d->display || !window)
    return false;
  Window xWindow = Window(KyrPlatformWindow_getXWindow(window));
  {
    // The handlers are stored before the window is announced through its properties, so a drag
    // that starts at once finds them.
    std::lock_guard<std::mutex> guard(d->lock);
    d->handlers[xWindow] = std::make_shared<KyrDragHandlers>(std::move(handlers));
  }
  XChangeProperty(d->display, xWindow, d->atoms.aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(&xdndVersion), 1);
  XChangeProperty(d->display, xWindow, d->atoms.proxy, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(&d->proxyWindow), 1);
  XFlush(d->display);
  startServing(d);
  return true;
}

// Once the entry is gone, handlersOf() finds nothing for the window: positions of a drag still
// over it are answered with a refusal, and a drop as not taken.
void KyrDragDestination_unregister(KyrPlatformWindow window) {
  Destination *d = destination();
  if (!d->display || !window)
    return;
  Window xWindow = Window(KyrPlatformWindow_getXWindow(window));
  {
    std::lock_guard<std::mutex> guard(d->lock);
    d->handlers.erase(xWindow);
  }
  // Handlers run on the main thread, where this is called: none runs after this point.
  XDeleteProperty(d->display, xWindow, d->atoms.aware);
  XDeleteProperty(d->display, xWindow, d->atoms.proxy);
  XFlush(d->display);
}

bool KyrDragDestination_parseUriList(const std::string &uriList, std::vector<std::string> *paths) {
  paths->clear();
  size_t start = 0;
  while (start < uriList.size()) {
    size_t end = uriList.find('\n', start);
    if (end == std::string::npos)
      end = uriList.size();
    std::string line = uriList.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0'))
      line.pop_back();
    if (line.empty() || line[0] == '#' || line.compare(0, 5, "file:") != 0)
      continue;
    std::string rest = line.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
      // An authority: empty or "localhost" for files of this machine.
      size_t slash = rest.find('/', 2);
      std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
      if (slash == std::string::npos || (!host.empty() && host != "localhost"))
        continue;
      rest = rest.substr(slash);
    }
    // A path must be absolute; this also covers the form without an authority, such as
    // "file:/tmp/a".
    if (rest.empty() || rest[0] != '/')
      continue;
    std::string path;
    bool valid = true;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '%') {
        int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        int low = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
        // A cut-off or non-hex escape rejects the whole line, and so does %00, since a path can't
        // contain a zero byte.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
          valid = false;
          break;
        }
        // "%20" gives 2 * 16 + 0 = 32, a space. Escapes are decoded byte by byte, so a multi-byte
        // character is put together from several of them.
        path += char(high * 16 + low);
        i += 2;
      } else {
        path += rest[i];
      }
    }
    if (valid)
      paths->push_back(path);
  }
  return !paths->empty();
}
