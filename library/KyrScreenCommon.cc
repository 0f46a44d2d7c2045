// The screen library: displays as KyrScreen records, named from their EDID and connector; the
// active, primary and secondary screen; screen-list triggers after display changes.

#include "library/KyrScreenCommon.h"

#include "common/KyrLog.h"
#include "library/KyrTriggerSet.h"
#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrPnpId.h"
#include "type/KyrText.h"
#include "type/list/KyrList_KyrScreen.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Turns the displays the platform reports into KyrScreen records and tells registered triggers
// when the set of displays changes. Lookups read the platform's list anew on each call, so no
// record is cached here. While the use count is above zero, a watch passes display notices to
// KyrScreen_reconfiguration, which arms a one-shot timer; when that expires, the triggers get a
// fresh list. The use count is atomic, the timer pointer is guarded by its mutex, and the watch
// token is touched on the main thread.
KyrTriggerSet<KyrList_KyrScreen> *callbacks() {
  // Lives to the end of the process: triggers may still be removed during exit.
  static auto *set = new KyrTriggerSet<KyrList_KyrScreen>;
  return set;
}

// Creates the trigger set during static initialisation instead of at the first trigger call.
struct StaticInit {
  StaticInit() { callbacks(); }
} staticInit;

// KyrScreen_use calls not yet balanced by KyrScreen_disuse. The watch starts on the step from 0 to
// 1 and ends on the step from 1 to 0.
std::atomic<int> useCount{0};
KyrPlatformScreenWatchToken watchToken = 0;  // main thread

// The debounce timer, shared by the change callback and the timer's own handlers.
std::mutex timerMutex;
// The timer still waiting to fire, or null. Its event handler clears it before reading the
// screens, so a later change arms a new one.
dispatch_source_t timer = nullptr;

// The answer when there is no display: a record with id -1, no name and isRealized left unset.
KyrScreen noDisplay() {
  KyrScreen screen{};
  screen.type = KyrScreenType_MatchName;
  screen.id = -1;
  screen.displayMask = -1;
  screen.name = nullptr;
  return screen;
}

// Strips trailing spaces and line ends only; leading blanks stay.
std::string trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

// The text of a base block's display descriptor with that tag (0xFC the monitor name, 0xFF
// the serial number): up to 13 characters, ended by a line feed; empty when there is none.
std::string descriptorText(const std::vector<uint8_t> &e, uint8_t tag) {
  // The last descriptor starts at byte 108 and its text ends at byte 125, so a full 128-byte block
  // keeps every read below in range.
  if (e.size() < 128)
    return std::string();
  // The four 18-byte descriptors start at 54, 72, 90 and 108. Two leading zero bytes mark a
  // display descriptor; a detailed timing has its pixel clock there.
  for (int offset = 54; offset <= 108; offset += 18)
    if (e[offset] == 0 && e[offset + 1] == 0 && e[offset + 3] == tag) {
      std::string text(reinterpret_cast<const char *>(&e[offset + 5]), 13);
      size_t end = text.find('\n');
      if (end != std::string::npos)
        text.resize(end);
      return trim(text);
    }
  return std::string();
}

// Displays known by their vendor and model numbers alone, the first matching row counting.
// A product marked `numbered` is a format of the model's high and low byte, each plus 1.
constexpr uint32_t anyModel = UINT32_MAX;
// Rows with anyModel must follow the specific rows of the same vendor, or they would hide them.
const struct KnownDisplay {
  uint32_t vendor, model;
  const char *manufacturer, *product;
  bool numbered;
} knownDisplays[] = {
    {0x0610, 0xA050, "Apple", "Built-in Liquid Retina XDR Display", false},  // EDID code APP
    {0x0610, 0x61697270, "Apple", "AirPlay", false},                        // 'airp'
    {0x0610, anyModel, "Apple", "Display", false},
    {0x6161706C, 0xA050, "Apple", "Built-in Liquid Retina XDR Display", false},  // 'aapl'
    {0x6161706C, 0x61697270, "Apple", "AirPlay", false},
    {0x6161706C, anyModel, "Apple", "Display", false},
    {0x756E6B6E, 0x76697274, nullptr, "Virtual Display", false},  // 'unkn', 'virt'
    {0x046D, 0x0100, nullptr, "Yam Display", false},
    {0xF0F0, anyModel, nullptr, "BetterDummy %d:%d", true},
};

// The manufacturer and product of a known display; false (both left) when it is none of them.
bool findKnownDisplay(uint32_t vendor, uint32_t model, std::string *manufacturer,
                      std::string *product) {
  for (const KnownDisplay &known : knownDisplays) {
    // A row is skipped unless its vendor matches and its model is either equal or anyModel.
    if (known.vendor != vendor || (known.model != anyModel && known.model != model))
      continue;
    *manufacturer = known.manufacturer ? known.manufacturer : "";
    // Model 0x0102 has high byte 1 and low byte 2, which gives "BetterDummy 2:3".
    if (known.numbered) {
      char *text = KyrText_format(known.product, int(model >> 8) + 1, int(model & 0xFF) + 1);
      *product = text;
      free(text);
    } else {
      *product = known.product;
    }
    return true;
  }
  return false;
}

// Main-thread handler of RandR's notices.
void displaysChanged(uint32_t outputId, uint32_t flags) {
  KyrScreen_reconfiguration(outputId, flags);
}

}  // namespace

// Collects what KyrScreen_getName works from. An EDID of fewer than 18 bytes supplies no vendor or
// model, and one of fewer than 128 bytes no descriptor texts.
KyrScreenNameSources KyrScreen_getNameSources(const KyrPlatformScreen &display) {
  KyrScreenNameSources sources;
  sources.edid = display.edid;
  const std::vector<uint8_t> &e = display.edid;
  if (e.size() >= 18) {
    // The vendor is stored high byte first and the model low byte first: bytes 06 10 50 A0 give
    // vendor 0x0610 and model 0xA050.
    sources.vendor = uint32_t(e[8]) << 8 | e[9];
    sources.model = uint32_t(e[10]) | uint32_t(e[11]) << 8;
  }
  // The monitor's name names it; a monitor without one is named by its serial text.
  std::string name = descriptorText(e, 0xFC), serial = descriptorText(e, 0xFF);
  if (!name.empty()) {
    sources.product = name;
    sources.serialText = serial;
  } else {
    // serialText is not set here, so a serial text used as the product does not appear a second
    // time in the details.
    sources.product = serial;
  }
  // The output name stands in only without a usable EDID. With one, the product stays empty so
  // that KyrScreen_getName can fall back on the manufacturer or the known displays.
  if (sources.product.empty() && e.size() < 18)
    sources.product = display.outputName;
  sources.transport = KyrScreen_getTransport(display.connectorType);
  return sources;
}

std::string KyrScreen_getTransport(const std::string &connectorType) {
  // The driver's way of saying it doesn't know.
  if (connectorType == "unknown")
    return std::string();
  return connectorType;
}

// Builds "manufacturer: product (transport, serial, year-Wweek)", leaving out the parts that are
// empty. The result is allocated with strdup and the caller must free it.
char *KyrScreen_getName(const KyrScreenNameSources &sources) {
  std::string manufacturer;
  std::string product = sources.product;
  uint32_t serial = sources.serial;
  int week = 0, year = 0;
  // A base block's first 18 bytes hold the names and dates; anything shorter counts as none.
  if (sources.edid.size() >= 18) {
    const std::vector<uint8_t> &e = sources.edid;
    if (char *name = KyrPnpId_getString(static_cast<uint16_t>(e[8] << 8 | e[9]))) {
      manufacturer = name;
      free(name);
    }
    // Stored low byte first; this replaces the serial number given in the sources, even when the
    // EDID's is 0.
    serial = uint32_t(e[12]) | uint32_t(e[13]) << 8 | uint32_t(e[14]) << 16 | uint32_t(e[15]) << 24;
    week = e[16];
    // A year byte of 0 says nothing: no date is shown.
    year = e[17] ? e[17] + 1990 : 0;
  }
  // The table is a last resort: a manufacturer decoded from the EDID is enough to skip it, and the
  // name is then the manufacturer alone.
  if (manufacturer.empty() && product.empty())
    findKnownDisplay(sources.vendor, sources.model, &manufacturer, &product);
  std::string base;
  if (!product.empty())
    base = manufacturer.empty() ? product : manufacturer + ": " + product;
  if (base.empty()) {
    if (!manufacturer.empty()) {
      base = manufacturer;
    } else {
      char *text = KyrText_format("Unknown display (vendor 0x%04x, model 0x%04x)", sources.vendor,
                                  sources.model);
      base = text;
      free(text);
    }
  }
  std::string details;
  auto add = [&](const std::string &detail) {
    if (!details.empty())
      details += ", ";
    details += detail;
  };
  if (!sources.transport.empty())
    add(sources.transport);
  // The serial text wins over the number, and a number of 0 counts as no serial.
  if (!sources.serialText.empty())
    add(sources.serialText);
  else if (serial)
    add(std::to_string(serial));
  if (year) {
    // A year byte of 30 and a week byte of 12 give "2020-W12".
    char *text = KyrText_format("%d-W%02d", year, week);
    add(text);
    free(text);
  }
  if (!details.empty())
    base += " (" + details + ")";
  return strdup(base.c_str());
}

KyrScreen KyrScreen_makeFromPlatformScreen(const KyrPlatformScreen &display) {
  KyrScreen screen{};
  screen.type = KyrScreenType_MatchId;
  screen.id = display.id;
  // Ids that differ by a multiple of 32 share a mask: id 33 gives bit 1, the same as id 1.
  // Identify a display by its id, not by the mask.
  screen.displayMask = 1ll << (display.id % 32);
  char *name = KyrScreen_getName(KyrScreen_getNameSources(display));
  screen.name = KyrText_make(name);
  free(name);
  screen.isRealized = true;
  screen.topLeft = KyrPoint2d{float(display.bounds.x), float(display.bounds.y)};
  screen.width = display.bounds.width;
  screen.height = display.bounds.height;
  // Whole pixels per point; a display of no width (or a mode that can't be read) has 72.
  double ratio = display.bounds.width > 0 ? double(display.pixelWidth) / display.bounds.width : 1;
  // The ratio is cut to a whole number: 3840 pixels over a width of 1920 give 144, while 2880 over
  // 1920 (1.5) give 72. Ratios below 1 also give 72.
  int64_t dpi = 72 * (std::isfinite(ratio) && ratio >= 1 ? static_cast<int32_t>(ratio) : 1);
  screen.dpiHorizontal = screen.dpiVertical = dpi;
  if (KyrIsDebugEnabled())
    KYR_LOG("[%-55s]  %5dx%-5d (%4lux%-4lu mm) @ %5dx%-5d  id=%02x  output=%s  primary=%d",
            screen.name, display.pixelWidth, display.bounds.height, display.widthMillimetres,
            display.heightMillimetres, display.bounds.x, display.bounds.y, display.id,
            display.outputName.c_str(), display.isPrimary);
  return screen;
}

KyrScreen KyrScreen_makeFromCGDirectDisplay(uint32_t displayId) {
  for (const KyrPlatformScreen &display : KyrPlatformScreen_getList())
    if (display.id == displayId)
      return KyrScreen_makeFromPlatformScreen(display);
  // An id that is not connected still yields a record matched by that id, but not a realized one.
  KyrScreen none = noDisplay();
  none.type = KyrScreenType_MatchId;
  none.id = displayId;
  return none;
}

// The list is returned without a retain; callers in this code retain it before use and release it
// afterwards.
KyrList_KyrScreen KyrScreen_getList(void) {
  KyrList_KyrScreen list = KyrListCreate_KyrScreen();
  for (const KyrPlatformScreen &display : KyrPlatformScreen_getList())
    KyrListAppendValue_KyrScreen(list, KyrScreen_makeFromPlatformScreen(display));
  return list;
}

// Tries the focused window's screen, then the pointer's, then the first display in the list. A
// window whose frame lies on no screen also falls through to the pointer.
KyrScreen KyrScreen_getActive(void) {
  KyrApp_init(false);
  KyrPlatformScreen display;
  bool found = false;
  // The screen of the window with the keyboard focus; without one, the pointer's.
  KyrApp_executeOnMainThread([&] {
    if (KyrPlatformWindow window = KyrWindowSystem_getMainWindow())
      found = KyrPlatformScreen_getScreenOfRect(KyrPlatformWindow_getFrame(window), &display);
  });
  if (!found)
    found = KyrPlatformScreen_getPointerScreen(&display);
  if (!found) {
    std::vector<KyrPlatformScreen> displays = KyrPlatformScreen_getList();
    if (displays.empty())
      return noDisplay();
    display = displays.front();
  }
  return KyrScreen_makeFromPlatformScreen(display);
}

KyrScreen KyrScreen_getPrimary(void) {
  std::vector<KyrPlatformScreen> displays = KyrPlatformScreen_getList();
  // Relies on the platform's list starting with the primary display; KyrScreen_getSecondary
  // likewise takes the entry after it.
  return displays.empty() ? noDisplay() : KyrScreen_makeFromPlatformScreen(displays.front());
}

KyrScreen KyrScreen_getSecondary(void) {
  std::vector<KyrPlatformScreen> displays = KyrPlatformScreen_getList();
  return displays.size() < 2 ? noDisplay() : KyrScreen_makeFromPlatformScreen(displays[1]);
}

// Resolves a screen description to the platform's own record. It returns false, leaving `display`
// unwritten, when the screen can't be realized or its id is no longer listed.
bool KyrScreen_getPlatformScreen(KyrScreen screen, KyrPlatformScreen *display) {
  KyrScreen realized;
  if (!KyrScreen_realize(screen, &realized))
    return false;
  // The retain and the release below bracket the lookup, so a name made only for the realized
  // record is let go on every path after this.
  KyrText_retain(realized.name);
  bool found = false;
  if (realized.isRealized)
    for (const KyrPlatformScreen &d : KyrPlatformScreen_getList())
      if (int64_t(d.id) == realized.id) {
        *display = d;
        found = true;
        break;
      }
  KyrText_release(realized.name);
  return found;
}

// Joins the names of the set flags in table order: 0x12 gives "moved, added". Bits without a row
// are ignored, so the text can be empty. The caller frees it.
char *KyrScreen_getChangeText(uint32_t flags) {
  static const struct {
    uint32_t flag;
    const char *name;
  } names[] = {{0x2, "moved"},      {0x4, "set main"},   {0x8, "set mode"},
               {0x10, "added"},     {0x20, "removed"},   {0x100, "enabled"},
               {0x200, "disabled"}, {0x400, "mirrored"}, {0x800, "unmirrored"},
               {0x1000, "desktop shape changed"}};
  std::string text;
  for (const auto &entry : names)
    if (flags & entry.flag) {
      if (!text.empty())
        text += ", ";
      text += entry.name;
    }
  return strdup(text.c_str());
}

void KyrScreen_reconfiguration(uint32_t displayId, uint32_t flags) {
  // Flags of 0, or with only the lowest bit set, name none of the changes in the table, so they
  // neither log nor arm the timer.
  if (flags < 2)
    return;
  char *change = KyrScreen_getChangeText(flags);
  KyrList_KyrScreen list = KyrScreen_getList();
  KyrList_KyrScreen_retain(list);
  uint64_t count = KyrListGetCount_KyrScreen(list);
  // List positions count from 1. A display that has already left the list gets no log line, but
  // its change still arms the timer below.
  for (uint64_t i = 1; i <= count; ++i) {
    KyrScreen screen = KyrListGetValue_KyrScreen(list, i);
    if (screen.id == int64_t(displayId))
      KYR_LOG("Display \"%s\": %s", screen.name ? screen.name : "", change);
  }
  KyrList_KyrScreen_release(list);
  free(change);

  std::lock_guard<std::mutex> lock(timerMutex);
  // With no timer waiting, one is created; otherwise the waiting one is pushed back another 250
  // ms. A burst of notices 100 ms apart thus ends in a single call of the triggers, after the last
  // notice.
  if (!timer) {
    timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0,
                                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0));
    dispatch_source_t own = timer;
    dispatch_source_set_event_handler(own, [own] {
      {
        // A change that re-armed this timer after it fired keeps it; otherwise it ends here.
        std::lock_guard<std::mutex> lock(timerMutex);
        if (timer == own)
          timer = nullptr;
      }
      // Read after the pointer is cleared and with the mutex free: a change noted before the
      // clearing is covered by this list, a later one arms its own timer, and a trigger that
      // causes a change can take the mutex.
      KyrList_KyrScreen screens = KyrScreen_getList();
      KyrList_KyrScreen_retain(screens);
      // The triggers run on the global queue here, not on the main thread.
      callbacks()->fire(screens);
      KyrList_KyrScreen_release(screens);
      dispatch_source_cancel(own);
    });
    // Releasing in the cancel handler keeps the source alive until its event handler has finished.
    dispatch_source_set_cancel_handler(own, [own] { dispatch_release(own); });
    dispatch_source_set_timer(own, dispatch_time(DISPATCH_TIME_NOW, 250 * NSEC_PER_MSEC),
                              DISPATCH_TIME_FOREVER, 25 * NSEC_PER_MSEC);
    // A dispatch source is created suspended and would not fire without this.
    dispatch_resume(own);
  } else {
    dispatch_source_set_timer(timer, dispatch_time(DISPATCH_TIME_NOW, 250 * NSEC_PER_MSEC),
                              DISPATCH_TIME_FOREVER, 25 * NSEC_PER_MSEC);
  }
}

void KyrScreen_use(void) {
  // fetch_add returns the count before the increment, so just the caller that finds 0 starts the
  // watch.
  if (useCount.fetch_add(1) == 0) {
    KyrApp_init(false);
    KyrApp_executeOnMainThread([] { watchToken = KyrPlatformScreen_watch(displaysChanged); });
  }
}

// Lowers the count by compare-and-swap instead of a plain decrement, so that an unbalanced call
// can't take it below 0.
void KyrScreen_disuse(void) {
  int count = useCount.load();
  do {
    if (count == 0) {
      KYR_LOG("Error: Unbalanced KyrScreen_use() / _disuse() calls.");
      return;
    }
  } while (!useCount.compare_exchange_weak(count, count - 1));
  // `count` still holds the value before the decrement, so 1 means that this was the last use.
  if (count == 1)
    KyrApp_executeOnMainThread([] {
      KyrPlatformScreen_unwatch(watchToken);
      watchToken = 0;
    });
}

int KyrScreen_getUseCount(void) {
  return useCount.load();
}

// Registers the trigger, then calls it at once on the caller's thread with the current screens, so
// that it needs no separate first query. Registering starts no watch; later calls for display
// changes depend on KyrScreen_use.
void KyrScreen_addDevicesChangedTriggers(void (*trigger)(KyrList_KyrScreen screens)) {
  callbacks()->addTrigger(trigger);
  KyrList_KyrScreen screens = KyrScreen_getList();
  KyrList_KyrScreen_retain(screens);
  trigger(screens);
  KyrList_KyrScreen_release(screens);
}

void KyrScreen_removeDevicesChangedTriggers(void (*trigger)(KyrList_KyrScreen screens)) {
  callbacks()->removeTrigger(trigger);
}
