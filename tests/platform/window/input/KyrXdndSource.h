#pragma once
// A file-manager stand-in for tests: the source side of an X drag and drop (XDND version 5)
// on its own X connection. It finds the drop target under a root position (following an
// XdndProxy), sends enter, position, leave and drop, and serves the dragged data from its
// selection while it waits for the answers. Every wait gives up after `timeoutSeconds`.
//
//   KyrXdndSource source;
//   source.offer({"text/uri-list"}, "file:///tmp/a%20b.mov\r\n");
//   ASSERT_TRUE(source.enter(400, 300));
//   EXPECT_TRUE(source.position(400, 300));   // the target accepted
//   EXPECT_TRUE(source.drop());               // the target took the drop

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

class KyrXdndSource {
 public:
  double timeoutSeconds = 10;

  KyrXdndSource() {
    display = XOpenDisplay(nullptr);
    if (!display)
      return;
    Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window = XCreateWindow(display, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                           CopyFromParent, CWOverrideRedirect, &attributes);
    for (auto &[atom, name] : std::initializer_list<std::pair<Atom *, const char *>>{
             {&XdndAware, "XdndAware"},         {&XdndProxy, "XdndProxy"},
             {&XdndEnter, "XdndEnter"},         {&XdndPosition, "XdndPosition"},
             {&XdndStatus, "XdndStatus"},       {&XdndLeave, "XdndLeave"},
             {&XdndDrop, "XdndDrop"},           {&XdndFinished, "XdndFinished"},
             {&XdndSelection, "XdndSelection"}, {&XdndTypeList, "XdndTypeList"},
             {&XdndActionCopy, "XdndActionCopy"}})
      *atom = XInternAtom(display, name, False);
  }

  ~KyrXdndSource() {
    if (display) {
      XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }

  KyrXdndSource(const KyrXdndSource &) = delete;
  KyrXdndSource &operator=(const KyrXdndSource &) = delete;

  bool isOpen() const { return display != nullptr; }

  /// The types the drag offers ("text/uri-list", "text/plain"), and the data served for any
  /// of them.
  void offer(const std::vector<std::string> &typeNames, const std::string &offeredData) {
    types.clear();
    for (const std::string &name : typeNames)
      types.push_back(XInternAtom(display, name.c_str(), False));
    data = offeredData;
    XChangeProperty(display, window, XdndTypeList, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(types.data()), int(types.size()));
  }

  /// Finds the target under the root position and sends it the enter message; false when no
  /// window there takes drops.
  bool enter(int rootX, int rootY) {
    target = proxy = None;
    if (!findTarget(rootX, rootY))
      return false;
    XSetSelectionOwner(display, XdndSelection, window, CurrentTime);
    long more = types.size() > 3 ? 1 : 0;
    long l[5] = {long(window), (5L << 24) | more, 0, 0, 0};
    for (size_t i = 0; i < types.size() && i < 3; ++i)
      l[2 + i] = long(types[i]);
    send(XdndEnter, l);
    return true;
  }

  /// Sends a position and waits for the status: true when the target accepts the drop.
  bool position(int rootX, int rootY) {
    long l[5] = {long(window), 0, (long(rootX) << 16) | (rootY & 0xFFFF), CurrentTime,
                 long(XdndActionCopy)};
    send(XdndPosition, l);
    XEvent reply;
    if (!waitForMessage(XdndStatus, &reply))
      return false;
    return reply.xclient.data.l[1] & 1;
  }

  void leave() {
    long l[5] = {long(window), 0, 0, 0, 0};
    send(XdndLeave, l);
    XFlush(display);
  }

  /// Sends the drop, serves the data, and waits for the target to finish: true when it
  /// reports success.
  bool drop() {
    long l[5] = {long(window), 0, CurrentTime, 0, 0};
    send(XdndDrop, l);
    XEvent reply;
    finished = waitForMessage(XdndFinished, &reply);
    return finished && (reply.xclient.data.l[1] & 1);
  }

  /// Whether the last drop was answered (the target sent XdndFinished), taken or not.
  bool finished = false;

  /// Serves selection requests for a while without waiting for any message (a target that
  /// fetches the data at enter asks for it before the first position).
  void serve(double seconds) {
    XEvent ignored;
    waitForMessage(None, &ignored, seconds);
  }

  /// The number of times the target asked for the data.
  int requests = 0;
  /// False: the target's requests for the data go unanswered (a source that hangs).
  bool serveData = true;

 private:
  Display *display = nullptr;
  Window window = None, target = None, proxy = None;
  Atom XdndAware, XdndProxy, XdndEnter, XdndPosition, XdndStatus, XdndLeave, XdndDrop,
      XdndFinished, XdndSelection, XdndTypeList, XdndActionCopy;
  std::vector<Atom> types;
  std::string data;

  Window windowProperty(Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *value = nullptr;
    Window result = None;
    if (XGetWindowProperty(display, w, property, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &value) == Success &&
        value && count == 1 && format == 32)
      result = Window(*reinterpret_cast<unsigned long *>(value));
    if (value)
      XFree(value);
    return result;
  }

  bool isAware(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *value = nullptr;
    bool aware = XGetWindowProperty(display, w, XdndAware, 0, 1, False, AnyPropertyType, &type,
                                    &format, &count, &after, &value) == Success &&
                 value && count == 1;
    if (value)
      XFree(value);
    return aware;
  }

  /// The top-most viewable child of `parent` that holds the root position, descended until
  /// one takes drops.
  bool findTarget(int rootX, int rootY) {
    Window parent = DefaultRootWindow(display);
    for (int depth = 0; depth < 8; ++depth) {
      Window rootReturn, parentReturn, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count))
        return false;
      Window found = None;
      for (unsigned int i = count; i-- > 0 && found == None;) {
        if (children[i] == window)
          continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable ||
            a.c_class == InputOnly)
          continue;
        int x, y;
        Window child;
        XTranslateCoordinates(display, children[i], DefaultRootWindow(display), 0, 0, &x, &y, &child);
        if (rootX >= x && rootX < x + a.width && rootY >= y && rootY < y + a.height)
          found = children[i];
      }
      if (children)
        XFree(children);
      if (found == None)
        return false;
      if (isAware(found)) {
        target = found;
        Window p = windowProperty(found, XdndProxy);
        proxy = p != None && windowProperty(p, XdndProxy) == p && isAware(p) ? p : None;
        if (p != None && proxy == None)
          proxy = p;  // a proxy without its own mark is still where the messages go
        return true;
      }
      parent = found;
    }
    return false;
  }

  void send(Atom type, const long l[5]) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
      event.xclient.data.l[i] = l[i];
    XSendEvent(display, proxy != None ? proxy : target, False, NoEventMask, &event);
    XFlush(display);
  }

  void answer(const XSelectionRequestEvent &request) {
    ++requests;
    if (!serveData)
      return;
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.display = display;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    notify.xselection.time = request.time;
    notify.xselection.property = None;
    bool offered = false;
    for (Atom type : types)
      offered |= type == request.target;
    if (offered && request.property != None) {
      XChangeProperty(display, request.requestor, request.property, request.target, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char *>(data.data()),
                      int(data.size()));
      notify.xselection.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &notify);
    XFlush(display);
  }

  /// Serves requests until a client message of the type arrives (None: only serve, for
  /// `seconds`); false when none came in time.
  bool waitForMessage(Atom type, XEvent *message, double seconds = -1) {
    if (seconds < 0)
      seconds = timeoutSeconds;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest)
          answer(event.xselectionrequest);
        else if (type != None && event.type == ClientMessage && event.xclient.message_type == type) {
          *message = event;
          return true;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return false;
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, int(left.count()));
    }
  }
};
