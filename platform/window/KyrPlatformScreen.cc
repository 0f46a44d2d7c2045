// The displays of the X desktop through RandR: outputs, CRTCs, the primary output, EDID and
// connector type.

#include "platform/window/KyrPlatformScreen.h"

#include "common/KyrLog.h"
#include "platform/window/KyrPlatformWindowInternal.h"
#include "platform/window/KyrXError.h"

#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

// Reads the connected displays from RandR, picks one by point or rectangle, trims off the room
// that panels reserve, and passes configuration changes on to watchers. KyrPlatformScreen_getList
// runs listScreens on the layer's X connection, and the lookups by pointer or rectangle work on a
// fresh list from it. The work area comes from readStruts, which needs a live window manager, and
// from KyrPlatformScreen_trimStruts, which is pure arithmetic. Watching goes another way: one
// event hook on SDL's connection, shared by all watches, calls the functions in the watchers map
// on the main thread.
std::vector<uint8_t> readEdid(Display *display, RROutput output) {
  std::vector<uint8_t> edid;
  Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
  // True makes XInternAtom look the name up without creating it: 0 means that nobody has used the
  // name on this server, so no output can have the property.
  if (edidAtom == 0)
    return edid;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  // The length counts 32-bit units, so 256 reads up to 1024 bytes: the 128-byte base block and
  // seven extension blocks.
  if (XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success && data) {
    if (format == 8)
      edid.assign(data, data + count);
    XFree(data);
  }
  return edid;
}

// The name of the output's connector-type atom; empty when the output has none.
std::string readConnectorType(Display *display, RROutput output) {
  std::string name;
  Atom typeAtom = XInternAtom(display, RR_PROPERTY_CONNECTOR_TYPE, True);
  if (typeAtom == 0)
    return name;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XRRGetOutputProperty(display, output, typeAtom, 0, 1, False, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success && data) {
    // 32-bit items arrive as longs.
    if (type == XA_ATOM && format == 32 && count == 1) {
      Atom value = static_cast<Atom>(*reinterpret_cast<const long *>(data));
      if (value != None) {
        // Any client may set the property where the driver doesn't: a bad atom names nothing.
        KyrXErrorTrap trap(display);
        // A bad atom raises an X error, which Xlib's default handler would answer by ending the
        // program. With the trap in place the text is null and the name stays empty.
        if (char *text = XGetAtomName(display, value)) {
          name = text;
          XFree(text);
        }
      }
    }
    XFree(data);
  }
  return name;
}

// Divides the pixel clock by the pixels of a whole frame, blanking included: 148500000 / (2200 *
// 1125) gives 60 Hz. Gives 0 for a mode that isn't in the list or has a zero total, which couldn't
// be divided by.
double modeRate(const XRRScreenResources *resources, RRMode mode) {
  for (int i = 0; i < resources->nmode; ++i) {
    const XRRModeInfo &info = resources->modes[i];
    if (info.id == mode && info.hTotal && info.vTotal)
      return static_cast<double>(info.dotClock) / (static_cast<double>(info.hTotal) * info.vTotal);
  }
  return 0;
}

// Keeps the outputs that are connected and drive a CRTC with a size; the others are skipped
// without a log. The RandR structures are freed as the loop goes, so each screen copies what it
// needs from them.
std::vector<KyrPlatformScreen> listScreens(Display *display) {
  std::vector<KyrPlatformScreen> screens;
  Window root = DefaultRootWindow(display);
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase)) {
    KYR_LOG("Error: Couldn't get display info: the X server has no RandR.");
    return screens;
  }
  XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) {
    KYR_LOG("Error: Couldn't get display info: RandR gave no screen resources.");
    return screens;
  }
  RROutput primary = XRRGetOutputPrimary(display, root);
  for (int i = 0; i < resources->noutput; ++i) {
    XRROutputInfo *output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
    if (!output)
      continue;
    if (output->connection == RR_Connected && output->crtc) {
      XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, output->crtc);
      if (crtc && crtc->width && crtc->height) {
        KyrPlatformScreen screen;
        screen.id = static_cast<uint32_t>(resources->outputs[i]);
        screen.outputName.assign(output->name, output->nameLen);
        screen.bounds = {crtc->x, crtc->y, static_cast<int>(crtc->width),
                         static_cast<int>(crtc->height)};
        // RandR gives the CRTC's size after rotation, while pixelWidth is the mode's own. A 1920
        // by 1080 mode turned by 90 degrees has bounds 1080 wide and 1920 high, so pixelWidth
        // takes the height, 1920.
        bool rotated = crtc->rotation & (RR_Rotate_90 | RR_Rotate_270);
        screen.pixelWidth = static_cast<int>(rotated ? crtc->height : crtc->width);
        screen.refreshRate = modeRate(resources, crtc->mode);
        screen.widthMillimetres = output->mm_width;
        screen.heightMillimetres = output->mm_height;
        screen.isPrimary = resources->outputs[i] == primary;
        screen.edid = readEdid(display, resources->outputs[i]);
        screen.connectorType = readConnectorType(display, resources->outputs[i]);
        screens.push_back(std::move(screen));
      }
      if (crtc)
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);
  // The primary first; without one, the display at the desktop's origin.
  auto first = std::find_if(screens.begin(), screens.end(),
                            [](const KyrPlatformScreen &s) { return s.isPrimary; });
  if (first == screens.end())
    first = std::find_if(screens.begin(), screens.end(), [](const KyrPlatformScreen &s) {
      return s.bounds.x == 0 && s.bounds.y == 0;
    });
  // Moves the chosen display to the front and keeps the others in order: A, B, C with C primary
  // becomes C, A, B.
  if (first != screens.end())
    std::rotate(screens.begin(), first, first + 1);
  return screens;
}

// The right and bottom edges are outside, so displays side by side share no point: with widths of
// 1920, x 1919 is on the left one and x 1920 on the right one.
bool contains(const KyrPlatformRect &r, int x, int y) {
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// Main thread.
std::map<KyrPlatformScreenWatchToken, std::function<void(uint32_t, uint32_t)>> watchers;
// Starts at 1 because 0 is what a failed KyrPlatformScreen_watch gives.
KyrPlatformScreenWatchToken nextWatchToken = 1;
KyrWindowEventHookToken watchHook = 0;
int randrEventBase = -1;

void tellWatchers(uint32_t outputId, uint32_t flags) {
  // A watcher may add or remove watchers.
  auto current = watchers;
  // Walks the copy but looks each token up in the live map: a watcher removed by an earlier one in
  // this round isn't called any more, and one added in it waits for the next change.
  for (auto &entry : current)
    if (watchers.count(entry.first))
      entry.second(outputId, flags);
}

// An EWMH window manager runs while the window that the root names as its check window
// exists and names itself (one that was killed leaves the root's property behind).
bool windowManagerRuns(Display *display) {
  std::vector<long> check = KyrPlatformWindow_readXProperty(display, DefaultRootWindow(display),
                                                            "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
  if (check.empty())
    return false;
  KyrXErrorTrap trap(display);  // another client's window may go meanwhile
  std::vector<long> self =
      KyrPlatformWindow_readXProperty(display, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
  return !self.empty() && self[0] == check[0];
}

// The struts that the window manager's clients reserve, as twelve values each.
std::vector<std::vector<long>> readStruts(Display *display) {
  std::vector<std::vector<long>> struts;
  if (!windowManagerRuns(display))
    return struts;  // nobody keeps windows off them
  Window root = DefaultRootWindow(display);
  std::vector<long> clients =
      KyrPlatformWindow_readXProperty(display, root, "_NET_CLIENT_LIST", XA_WINDOW, 4096);
  KyrXErrorTrap trap(display);  // another client's window may go meanwhile
  for (long client : clients) {
    std::vector<long> strut =
        KyrPlatformWindow_readXProperty(display, client, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL, 12);
    if (strut.size() != 12) {
      // The older form: whole edges.
      std::vector<long> edges =
          KyrPlatformWindow_readXProperty(display, client, "_NET_WM_STRUT", XA_CARDINAL, 4);
      if (edges.size() != 4)
        continue;
      // The old form has no spans, so each width gets one from 0 to LONG_MAX.
      // KyrPlatformScreen_trimStruts then has a single form to handle.
      strut = {edges[0], edges[1], edges[2], edges[3], 0, LONG_MAX, 0, LONG_MAX, 0, LONG_MAX, 0, LONG_MAX};
    }
    struts.push_back(strut);
  }
  return struts;
}

}  // namespace

std::vector<KyrPlatformScreen> KyrPlatformScreen_getList(void) {
  std::vector<KyrPlatformScreen> screens;
  if (!KyrWindowSystem_withXDisplay([&](Display *display) { screens = listScreens(display); }))
    KYR_LOG("Error: Couldn't get display info: no X display.");
  return screens;
}

bool KyrPlatformScreen_find(const std::vector<KyrPlatformScreen> &screens, int x, int y,
                            KyrPlatformScreen *screen) {
  for (const KyrPlatformScreen &s : screens)
    if (contains(s.bounds, x, y)) {
      *screen = s;
      return true;
    }
  return false;
}

// Takes the pointer in root coordinates, which the displays' bounds use too. `known` stays false
// when the pointer is on another X screen, and then the list isn't read.
bool KyrPlatformScreen_getPointerScreen(KyrPlatformScreen *screen) {
  int x = 0, y = 0;
  bool known = false;
  KyrWindowSystem_withXDisplay([&](Display *display) {
    Window root, child;
    int wx, wy;
    unsigned int mask;
    known = XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
  });
  return known && KyrPlatformScreen_find(KyrPlatformScreen_getList(), x, y, screen);
}

bool KyrPlatformScreen_getScreenOfRect(KyrPlatformRect rect, KyrPlatformScreen *screen) {
  std::vector<KyrPlatformScreen> screens = KyrPlatformScreen_getList();
  if (screens.empty())
    return false;
  int cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
  if (KyrPlatformScreen_find(screens, cx, cy, screen))
    return true;
  // Measures from the centre to the nearest pixel of each display, squared since only the order
  // counts. For a display from x 0 to 1919 and a centre at x 2000, dx is 2000 - 1919 = 81; inside
  // the span it is 0. On a tie the earlier display wins, as the comparison is strict.
  long best = LONG_MAX;
  for (const KyrPlatformScreen &s : screens) {
    long dx = std::max({s.bounds.x - cx, 0, cx - (s.bounds.x + s.bounds.width - 1)});
    long dy = std::max({s.bounds.y - cy, 0, cy - (s.bounds.y + s.bounds.height - 1)});
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      *screen = s;
    }
  }
  return true;
}

// On a 3840 by 1080 desktop of two 1920-wide displays, a bottom strut of 40 with the span 1920 to
// 3839 moves the right display's bottom to 1080 - 40 = 1040. The left one keeps 1080, because the
// span starts at its exclusive end, 1920. Struts on the same edge don't add up: the deepest
// counts.
KyrPlatformRect KyrPlatformScreen_trimStruts(KyrPlatformRect bounds, int rootWidth, int rootHeight,
                                            const std::vector<std::vector<long>> &struts) {
  long left = bounds.x, top = bounds.y, right = long(bounds.x) + bounds.width,
       bottom = long(bounds.y) + bounds.height;
  // Whether a strut's span [from, to] along an edge meets the display's span [low, high).
  auto meets = [](long from, long to, long low, long high) { return from < high && to >= low; };
  for (const std::vector<long> &s : struts) {
    // Widths count from the desktop's edge, not the display's: a left strut of 60 doesn't reach a
    // display that starts at x 1920, and the last test leaves it alone.
    if (s[0] > 0 && meets(s[4], s[5], bounds.y, long(bounds.y) + bounds.height) && s[0] > bounds.x)
      left = std::max(left, s[0]);
    if (s[1] > 0 && meets(s[6], s[7], bounds.y, long(bounds.y) + bounds.height) &&
        rootWidth - s[1] < long(bounds.x) + bounds.width)
      right = std::min(right, rootWidth - s[1]);
    if (s[2] > 0 && meets(s[8], s[9], bounds.x, long(bounds.x) + bounds.width) && s[2] > bounds.y)
      top = std::max(top, s[2]);
    if (s[3] > 0 && meets(s[10], s[11], bounds.x, long(bounds.x) + bounds.width) &&
        rootHeight - s[3] < long(bounds.y) + bounds.height)
      bottom = std::min(bottom, rootHeight - s[3]);
  }
  // A strut that would leave nothing is not honoured.
  if (right <= left || bottom <= top)
    return bounds;
  return {int(left), int(top), int(right - left), int(bottom - top)};
}

// The bounds are the answer when no X display can be had. Struts are measured from the edges of
// the whole X screen, hence the root's size and not this display's.
KyrPlatformRect KyrPlatformScreen_getWorkArea(const KyrPlatformScreen &screen) {
  KyrPlatformRect area = screen.bounds;
  KyrWindowSystem_withXDisplay([&](Display *display) {
    Screen *root = DefaultScreenOfDisplay(display);
    area = KyrPlatformScreen_trimStruts(screen.bounds, WidthOfScreen(root), HeightOfScreen(root),
                                        readStruts(display));
  });
  return area;
}

KyrPlatformScreenWatchToken KyrPlatformScreen_watch(std::function<void(uint32_t outputId, uint32_t flags)> changed) {
  if (!changed || !KyrWindowSystem_init())
    return 0;
  KyrPlatformScreenWatchToken token = nextWatchToken++;
  watchers[token] = std::move(changed);
  if (watchHook)
    return token;
  Display *display = KyrWindowSystem_getSdlXDisplay();
  int errorBase = 0;
  if (!display || !XRRQueryExtension(display, &randrEventBase, &errorBase))
    return token;
  // On a window of the layer's own: SDL selects the root window's RandR events for itself,
  // which would replace the selection.
  Window listener = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent,
                                  InputOnly, CopyFromParent, 0, nullptr);
  XRRSelectInput(display, listener,
                 RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask);
  XFlush(display);
  // The server assigns RandR's event numbers, so types are compared relative to randrEventBase.
  // The hook stays when the last watcher goes; the empty map then ends it early.
  watchHook = KyrWindowSystem_addEventHook([](const SDL_Event &event) {
    if (event.type != SDL_SYSWMEVENT || watchers.empty())
      return false;
    const XEvent &x = event.syswm.msg->msg.x11.event;
    if (x.type == randrEventBase + RRScreenChangeNotify) {
      // Output id 0 names no particular output: a watcher has to read the list again to learn what
      // changed.
      tellWatchers(0, 0x2 | 0x8);
    } else if (x.type == randrEventBase + RRNotify) {
      auto notify = reinterpret_cast<const XRRNotifyEvent *>(&x);
      if (notify->subtype == RRNotify_OutputChange) {
        auto output = reinterpret_cast<const XRROutputChangeNotifyEvent *>(&x);
        tellWatchers(static_cast<uint32_t>(output->output),
                output->connection == RR_Connected ? 0x10 : 0x20);
      } else if (notify->subtype == RRNotify_CrtcChange) {
        tellWatchers(0, 0x2 | 0x8);
      }
    }
    return false;  // others may want it too
  });
  return token;
}

// May be called from inside a watcher, since tellWatchers walks a copy of the map.
void KyrPlatformScreen_unwatch(KyrPlatformScreenWatchToken token) {
  watchers.erase(token);
}

// Asks for more than windowManagerRuns: the manager must also list full screen among what it
// supports. On false, KyrPlatformWindow_setFullScreen and KyrPlatformWindow_setMaximized do the
// work themselves. The answer isn't cached, so a manager that starts or ends meanwhile is noticed.
bool KyrPlatformWindow_hasWindowManager(void) {
  bool runs = false;
  KyrWindowSystem_withXDisplay([&](Display *display) {
    if (!windowManagerRuns(display))
      return;
    std::vector<long> supported =
        KyrPlatformWindow_readXProperty(display, DefaultRootWindow(display), "_NET_SUPPORTED", XA_ATOM, 1024);
    long fullScreen = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    runs = std::find(supported.begin(), supported.end(), fullScreen) != supported.end();
  });
  return runs;
}
