#pragma once
// The screen library: the displays of the desktop as KyrScreen records (realized, kind
// match-id, named from their EDID, connector and the PnP manufacturer registry), the active,
// primary and secondary screen, the display of a screen description, and the screen-list
// triggers, fired 250 ms after the last of a burst of display changes.
//
// A display's id is its RandR output id. Positions and sizes are in points (pixels here);
// the DPI is 72 per whole pixel per point. Queries may come from any thread.

#include "platform/window/KyrPlatformScreen.h"
#include "type/KyrList.h"
#include "type/KyrScreen.h"

#include <cstdint>
#include <string>
#include <vector>

/// The realized screen of a display.
KyrScreen KyrScreen_makeFromPlatformScreen(const KyrPlatformScreen &display);
/// The realized screen of the display with that id; an unrealized match-id record (no name)
/// when no such display is present.
KyrScreen KyrScreen_makeFromCGDirectDisplay(uint32_t displayId);
/// The display a description realizes to; false when it realizes to none.
bool KyrScreen_getPlatformScreen(KyrScreen screen, KyrPlatformScreen *display);

/// What names a display, taken apart from where it comes from.
struct KyrScreenNameSources {
  std::vector<uint8_t> edid;  ///< may be empty or short
  std::string product;        ///< the EDID's monitor name, else its serial text, or empty
  std::string serialText;     ///< the EDID's serial text when the monitor name is the product
  std::string transport;      ///< the connector ("HDMI", "DisplayPort"), or empty
  uint32_t vendor = 0, model = 0, serial = 0;
};
/// "Manufacturer: Product (transport, serial, year-week)" as a heap text the caller frees.
/// Shorter EDIDs than a base block's first 18 bytes count as none. A display that has neither
/// a manufacturer nor a product is named from a table of known vendor and model numbers
/// (virtual displays, mostly), else "Unknown display (vendor 0x…, model 0x…)".
char *KyrScreen_getName(const KyrScreenNameSources &sources);
/// The sources of a display: its EDID, with the vendor, product code, serial, monitor name
/// and serial text (display descriptors 0xFC and 0xFF) read from it, and its connector.
KyrScreenNameSources KyrScreen_getNameSources(const KyrPlatformScreen &display);
/// The transport that a RandR connector type names: the type as the driver gives it; empty
/// for "unknown" or no type.
std::string KyrScreen_getTransport(const std::string &connectorType);

/// The names of a change's flags, joined by ", " (0x2 "moved", 0x4 "set main", 0x8 "set
/// mode", 0x10 "added", 0x20 "removed", 0x100 "enabled", 0x200 "disabled", 0x400 "mirrored",
/// 0x800 "unmirrored", 0x1000 "desktop shape changed"). Heap text.
char *KyrScreen_getChangeText(uint32_t flags);

/// Counts a user of change notices; the first starts watching the displays.
void KyrScreen_use(void);
/// Uncounts one; the last stops watching. Without a matching use it logs and changes nothing.
void KyrScreen_disuse(void);
/// Number of users (tests).
int KyrScreen_getUseCount(void);
/// Adds the trigger, then calls it at once on this thread with a new list.
void KyrScreen_addDevicesChangedTriggers(void (*trigger)(KyrList_KyrScreen screens));
void KyrScreen_removeDevicesChangedTriggers(void (*trigger)(KyrList_KyrScreen screens));
/// The display-change callback: logs the change for the displays it names and (re-)arms the
/// 250 ms debounce timer whose end fires the triggers with the list as it then is. Any thread.
void KyrScreen_reconfiguration(uint32_t displayId, uint32_t flags);
