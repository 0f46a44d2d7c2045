// The displays of the X desktop through RandR: outputs, CRTCs, the primary output, EDID.

#include "platform/window/KyrPlatformScreen.h"

#include "common/KyrLog.h"

#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <climits>
#include <cstring>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

std::vector<uint8_t> readEdid(Display *display, RROutput output) {
  std::vector<uint8_t> edid;
  Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
  if (edidAtom == 0)
    return edid;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success && data) {
    if (format == 8)
      edid.assign(data, data + count);
    XFree(data);
  }
  return edid;
}

double modeRate(const XRRScreenResources *resources, RRMode mode) {
  for (int i = 0; i < resources->nmode; ++i) {
    const XRRModeInfo &info = resources->modes[i];
    if (info.id == mode && info.hTotal && info.vTotal)
      return static_cast<double>(info.dotClock) / (static_cast<double>(info.hTotal) * info.vTotal);
  }
  return 0;
}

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
        bool rotated = crtc->rotation & (RR_Rotate_90 | RR_Rotate_270);
        screen.pixelWidth = static_cast<int>(rotated ? crtc->height : crtc->width);
        screen.refreshRate = modeRate(resources, crtc->mode);
        screen.widthMillimetres = output->mm_width;
        screen.heightMillimetres = output->mm_height;
        screen.isPrimary = resources->outputs[i] == primary;
        screen.edid = readEdid(display, resources->outputs[i]);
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
  if (first != screens.end())
    std::rotate(screens.begin(), first, first + 1);
  return screens;
}

bool contains(const KyrPlatformRect &r, int x, int y) {
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

void (*watcher)(uint32_t, uint32_t) = nullptr;  // main thread
KyrWindowEventHookToken watchHook = 0;
int randrEventBase = -1;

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

void KyrPlatformScreen_watch(void (*changed)(uint32_t outputId, uint32_t flags)) {
  watcher = changed;
  if (!changed || watchHook || !KyrWindowSystem_init())
    return;
  Display *display = KyrWindowSystem_getSdlXDisplay();
  int errorBase = 0;
  if (!display || !XRRQueryExtension(display, &randrEventBase, &errorBase))
    return;
  XRRSelectInput(display, DefaultRootWindow(display),
                 RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask);
  XFlush(display);
  watchHook = KyrWindowSystem_addEventHook([](const SDL_Event &event) {
    if (event.type != SDL_SYSWMEVENT || !watcher)
      return false;
    const XEvent &x = event.syswm.msg->msg.x11.event;
    if (x.type == randrEventBase + RRScreenChangeNotify) {
      watcher(0, 0x2 | 0x8);
    } else if (x.type == randrEventBase + RRNotify) {
      auto notify = reinterpret_cast<const XRRNotifyEvent *>(&x);
      if (notify->subtype == RRNotify_OutputChange) {
        auto output = reinterpret_cast<const XRROutputChangeNotifyEvent *>(&x);
        watcher(static_cast<uint32_t>(output->output),
                output->connection == RR_Connected ? 0x10 : 0x20);
      } else if (notify->subtype == RRNotify_CrtcChange) {
        watcher(0, 0x2 | 0x8);
      }
    }
    return false;  // others may want it too
  });
}
