#pragma once
// The displays of the X desktop: the connected RandR outputs that drive a CRTC, with their
// place on the desktop, their mode, EDID and connector type. Any thread (the layer's own locked X
// connection).

#include "platform/window/KyrPlatformWindow.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct KyrPlatformScreen {
  uint32_t id = 0;            ///< the RandR output's id (stable while the output exists)
  std::string outputName;     ///< "DUMMY1", "HDMI-1"
  KyrPlatformRect bounds;     ///< desktop pixels, y down
  int pixelWidth = 0;         ///< of the current mode
  double refreshRate = 0;     ///< Hz of the current mode, 0 when unknown
  unsigned long widthMillimetres = 0, heightMillimetres = 0;
  bool isPrimary = false;
  std::vector<uint8_t> edid;  ///< empty when the output has none
  /// The output's RandR "ConnectorType" as the driver names it ("HDMI", "DisplayPort", "VGA",
  /// "Panel", "unknown"); empty when the driver doesn't give one.
  std::string connectorType;
};

/// The displays, the primary first, then the others in RandR's order. Empty (logged) when
/// there is no X display or RandR can't be read.
std::vector<KyrPlatformScreen> KyrPlatformScreen_getList(void);
/// The display whose bounds hold the point; false when none does.
bool KyrPlatformScreen_find(const std::vector<KyrPlatformScreen> &screens, int x, int y,
                            KyrPlatformScreen *screen);
/// The display holding the pointer; false when unknown.
bool KyrPlatformScreen_getPointerScreen(KyrPlatformScreen *screen);
/// The display holding the centre of a window's frame (the nearest one when none holds it);
/// false when there are no displays.
bool KyrPlatformScreen_getScreenOfRect(KyrPlatformRect rect, KyrPlatformScreen *screen);

/// The part of a display that windows may use: its bounds less the room that panels and
/// docks reserve along its edges (their _NET_WM_STRUT_PARTIAL or _NET_WM_STRUT, as a window
/// manager honours them). The whole bounds when no window manager runs.
KyrPlatformRect KyrPlatformScreen_getWorkArea(const KyrPlatformScreen &screen);
/// The work area of a display of those bounds on a desktop of that size: each strut (the
/// twelve values of _NET_WM_STRUT_PARTIAL: the widths reserved along the desktop's left,
/// right, top and bottom edges, then the span of each along its edge) that reaches into the
/// display moves that edge of it in.
KyrPlatformRect KyrPlatformScreen_trimStruts(KyrPlatformRect bounds, int rootWidth, int rootHeight,
                                            const std::vector<std::vector<long>> &struts);

/// Watches the display configuration: `changed` is called on the main thread whenever
/// RandR reports a change of screens, outputs or CRTCs (flags as the window system gives
/// them: 0x2 moved, 0x8 mode, 0x10 added, 0x20 removed). Main thread; gives a token for
/// KyrPlatformScreen_unwatch (0 when the window system is not available).
typedef uint64_t KyrPlatformScreenWatchToken;
KyrPlatformScreenWatchToken KyrPlatformScreen_watch(std::function<void(uint32_t outputId, uint32_t flags)> changed);
/// Main thread; an unknown token is ignored.
void KyrPlatformScreen_unwatch(KyrPlatformScreenWatchToken token);
