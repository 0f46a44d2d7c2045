// Adapters of the general node classes that only the player's top level uses: text joining
// and splitting, list reading, the plain counter, rounding, ranges, data and comparison, the
// parameters file's items and the output screen's values.

#include "composition/KyrCompositionAdapters.h"

#include "common/KyrLog.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#if __has_include("node/kyr.text/kyr.text.append.h")
#include "node/kyr.text/kyr.text.append.h"
static void textAppend(KyrCompositionCall &c) {
  kyr_text_append__nodeEvent(c.kyrInputData<KyrList_KyrText>(1), c.kyrInputData<KyrText>(2),
                             c.kyrInputData<KyrBoolean>(3), c.kyrOutputData<KyrText>(4));
}
#define KYR_TEXT_APPEND {"kyr_text_append__nodeEvent", textAppend},
#else
#define KYR_TEXT_APPEND
#endif

#if __has_include("node/kyr.text/kyr.text.split.KyrText.h")
#include "node/kyr.text/kyr.text.split.KyrText.h"
static void textSplit(KyrCompositionCall &c) {
  kyr_text_split_KyrText__nodeEvent(c.kyrInputData<KyrText>(1), c.kyrInputData<KyrText>(2),
                                    c.kyrInputData<KyrBoolean>(3), c.kyrOutputData<KyrList_KyrText>(4));
}
#define KYR_TEXT_SPLIT {"kyr_text_split_KyrText__nodeEvent", textSplit},
#else
#define KYR_TEXT_SPLIT
#endif

#if __has_include("node/kyr.list/kyr.list.append.KyrText.h")
#include "node/kyr.list/kyr.list.append.KyrText.h"
static void listAppend(KyrCompositionCall &c) {
  kyr_list_append_KyrText__nodeEvent(c.kyrInputData<KyrList_KyrText>(1), c.kyrInputData<KyrList_KyrText>(2),
                                     c.kyrOutputData<KyrList_KyrText>(3));
}
#define KYR_LIST_APPEND {"kyr_list_append_KyrText__nodeEvent", listAppend},
#else
#define KYR_LIST_APPEND
#endif

#if __has_include("node/kyr.list/kyr.list.count.KyrText.h")
#include "node/kyr.list/kyr.list.count.KyrText.h"
static void listCount(KyrCompositionCall &c) {
  kyr_list_count_KyrText__nodeEvent(c.kyrInputData<KyrList_KyrText>(1), c.kyrOutputData<KyrInteger>(2));
}
#define KYR_LIST_COUNT {"kyr_list_count_KyrText__nodeEvent", listCount},
#else
#define KYR_LIST_COUNT
#endif

#if __has_include("node/kyr.list/kyr.list.get.KyrText.h")
#include "node/kyr.list/kyr.list.get.KyrText.h"
static void listGet(KyrCompositionCall &c) {
  kyr_list_get_KyrText__nodeEvent(c.kyrInputData<KyrList_KyrText>(1), c.kyrInputData<KyrInteger>(2),
                                  c.kyrOutputData<KyrText>(3));
}
#define KYR_LIST_GET {"kyr_list_get_KyrText__nodeEvent", listGet},
#else
#define KYR_LIST_GET
#endif

#if __has_include("node/kyr.list/kyr.list.get.last.KyrText.h")
#include "node/kyr.list/kyr.list.get.last.KyrText.h"
#include "type/KyrUrl.h"
static void listGetLast(KyrCompositionCall &c) {
  kyr_list_get_last_KyrText__nodeEvent(c.kyrInputData<KyrList_KyrText>(1), c.kyrOutputData<KyrText>(2));
}
// The movie's name, the last part of its URL, shown as the file system has it rather than as
// the URL spells it.
static void listGetLastFileName(KyrCompositionCall &c) {
  KyrText escaped = nullptr;
  kyr_list_get_last_KyrText__nodeEvent(c.kyrInputData<KyrList_KyrText>(1), &escaped);
  *c.kyrOutputData<KyrText>(2) = escaped ? KyrUrl_decodeFileName(escaped) : nullptr;
}
#define KYR_LIST_GET_LAST                                                         \
  {"kyr_list_get_last_KyrText__nodeEvent", listGetLast},                          \
      {"halcyra_movie_name", listGetLastFileName},
#else
#define KYR_LIST_GET_LAST
#endif

#if __has_include("node/kyr.math/kyr.math.count.KyrReal.h")
#include "node/kyr.math/kyr.math.count.KyrReal.h"
static void countInit(KyrCompositionCall &c) {
  KyrReal count = kyr_math_count_KyrReal__nodeInstanceInit(c.kyrInputData<KyrReal>(3));
  memcpy(&c.result, &count, sizeof(count));
}
static void count(KyrCompositionCall &c) {
  kyr_math_count_KyrReal__nodeInstanceEvent(reinterpret_cast<KyrReal *>(c.instanceData), c.kyrInputData<KyrReal>(1),
                                            c.kyrInputEvent(1), c.kyrInputData<KyrReal>(2), c.kyrInputEvent(2),
                                            c.kyrInputData<KyrReal>(3), c.kyrInputEvent(3),
                                            c.kyrOutputData<KyrReal>(4));
}
#define KYR_COUNT                                            \
  {"kyr_math_count_KyrReal__nodeInstanceInit", countInit},   \
      {"kyr_math_count_KyrReal__nodeInstanceEvent", count},
#else
#define KYR_COUNT
#endif

#if __has_include("node/kyr.math/kyr.math.roundDown.h")
#include "node/kyr.math/kyr.math.roundDown.h"
static void roundDown(KyrCompositionCall &c) {
  kyr_math_roundDown__nodeEvent(c.kyrInputData<KyrReal>(1), c.kyrOutputData<KyrInteger>(2));
}
#define KYR_ROUND_DOWN {"kyr_math_roundDown__nodeEvent", roundDown},
#else
#define KYR_ROUND_DOWN
#endif

#if __has_include("node/kyr.math/kyr.math.make.range.KyrReal.h")
#include "node/kyr.math/kyr.math.make.range.KyrReal.h"
static void makeRange(KyrCompositionCall &c) {
  kyr_math_make_range_KyrReal__nodeEvent(c.kyrInputData<KyrBoolean>(1), c.kyrInputData<KyrReal>(2),
                                         c.kyrInputData<KyrBoolean>(3), c.kyrInputData<KyrReal>(4),
                                         c.kyrOutputData<KyrRange>(5));
}
#define KYR_MAKE_RANGE {"kyr_math_make_range_KyrReal__nodeEvent", makeRange},
#else
#define KYR_MAKE_RANGE
#endif

#if __has_include("node/kyr.type/kyr.type.data.text.h")
#include "node/kyr.type/kyr.type.data.text.h"
static void dataText(KyrCompositionCall &c) {
  kyr_type_data_text__nodeEvent(c.kyrInputData<KyrData>(1), c.kyrOutputData<KyrText>(2));
}
#define KYR_DATA_TEXT {"kyr_type_data_text__nodeEvent", dataText},
#else
#define KYR_DATA_TEXT
#endif

#if __has_include("node/kyr.data/kyr.data.fetch.h")
#include "node/kyr.data/kyr.data.fetch.h"
static void fetch(KyrCompositionCall &c) {
  kyr_data_fetch__nodeEvent(c.kyrInputData<KyrText>(1), c.kyrOutputData<KyrData>(2));
}
// The parameters file, read only as far as a size that holds its fifteen numbers many times
// over: a huge file would be read and split whole, which takes minutes and gigabytes before
// the warp shows anything.
static void fetchParameters(KyrCompositionCall &c) {
  constexpr uint32_t limit = 64 * 1024;
  if (kyr_data_fetch_atMost(c.kyrInputData<KyrText>(1), limit, c.kyrOutputData<KyrData>(2)))
    KYR_LOG("Error: parameters.data is larger than %u KiB: only its first %u KiB are read, the rest is ignored.",
            limit / 1024, limit / 1024);
}
#define KYR_FETCH {"kyr_data_fetch__nodeEvent", fetch}, {"halcyra_parameters_fetch", fetchParameters},
#else
#define KYR_FETCH
#endif

#if __has_include("node/kyr.data/kyr.data.isGreaterThan.KyrReal.h")
#include "node/kyr.data/kyr.data.isGreaterThan.KyrReal.h"
static void isGreaterThan(KyrCompositionCall &c) {
  kyr_data_isGreaterThan_KyrReal__nodeEvent(c.kyrInputData<KyrReal>(1), c.kyrInputData<KyrReal>(2),
                                            c.kyrOutputData<KyrBoolean>(3));
}
#define KYR_IS_GREATER_THAN {"kyr_data_isGreaterThan_KyrReal__nodeEvent", isGreaterThan},
#else
#define KYR_IS_GREATER_THAN
#endif

#if __has_include("node/kyr.text/kyr.text.split.KyrText.h") && __has_include("node/kyr.type/kyr.type.text.real.h")
#include "node/kyr.type/kyr.type.text.real.h"
#include "type/list/KyrList_KyrText.h"
// The parameters file's text cut into its items at every run of blanks (spaces, tabs, line
// breaks), so that a file with one value per line reads like one with the values on a line.
// What the warp then makes of a short, long or wordy file is said once, item by item.
// The parameters' names, by item.
static const char *const parameterNames[] = {
    "projector x position", "projector z position", "projector tilt angle", "projector x direction",
    "vertical lens shift",  "projector throw",      "dome radius",          "dome tilt angle",
    "backfade type",        "vertical dome flip",   "mirror x position",    "mirror z position",
    "mirror radius",        "xy cutting plane",     "yz cutting plane"};
constexpr size_t parameterCount = sizeof(parameterNames) / sizeof(parameterNames[0]);

// The range a key handler keeps its value in (the handlers of the two directions keep only
// the sign, and have none: NaN).
struct ParameterRange {
  double minimum = NAN, maximum = NAN;
};

static const KyrCompositionPort *portNamed(const KyrCompositionDescription &d, uint32_t node, const char *name) {
  for (uint32_t p = 0; p < d.nodes[node].portCount; ++p)
    if (!strcmp(d.ports[d.nodes[node].portBegin + p].name, name))
      return &d.ports[d.nodes[node].portBegin + p];
  return nullptr;
}

// The port's constant as a number (JSON, whatever the locale); NaN when it has none.
static double constantOf(const KyrCompositionDescription &d, uint32_t node, const char *name) {
  const KyrCompositionPort *port = portNamed(d, node, name);
  double value = NAN;
  if (port)
    std::from_chars(port->initialValue, port->initialValue + strlen(port->initialValue), value);
  return value;
}

// The nodes that an output's cables reach.
static std::vector<uint32_t> nodesFedBy(const KyrCompositionDescription &d, uint32_t node, const char *output) {
  std::vector<uint32_t> fed;
  if (const KyrCompositionPort *port = portNamed(d, node, output))
    for (uint32_t k = 0; k < port->cableCount; ++k)
      fed.push_back(d.cables[port->cableBegin + k].node);
  return fed;
}

// Each item's range, as the composition gives it: the item reader that the split feeds takes
// the item `which`, its converter's number is the starting value of a key handler, and that
// handler's constants are the range.
static std::vector<ParameterRange> parameterRanges(const KyrCompositionDescription &d, uint32_t split) {
  std::vector<ParameterRange> ranges(parameterCount);
  for (uint32_t reader : nodesFedBy(d, split, "splitTexts")) {
    double which = constantOf(d, reader, "which");
    if (!(which >= 1 && which <= double(parameterCount)))
      continue;
    for (uint32_t converter : nodesFedBy(d, reader, "item"))
      for (uint32_t handler : nodesFedBy(d, converter, "real"))
        ranges[size_t(which) - 1] = {constantOf(d, handler, "Minimum"), constantOf(d, handler, "Maximum")};
  }
  return ranges;
}

// The ranges around the node that the call runs, found once: the description does not change.
static const std::vector<ParameterRange> &parameterRangesOf(const KyrCompositionCall &c) {
  static const std::vector<ParameterRange> ranges = parameterRanges(*c.composition, uint32_t(c.nodeIndex));
  return ranges;
}

static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Whether the item is one number and nothing more (a decimal, with sign, fraction and
// exponent as the C locale writes them), finite.
static bool isWholeNumber(const std::string &item) {
  const char *begin = item.c_str();
  if (*begin == '+')
    ++begin;
  double value;
  auto [end, error] = std::from_chars(begin, item.c_str() + item.size(), value);
  return error == std::errc() && end == item.c_str() + item.size() && std::isfinite(value);
}

// The item read as the converter reads it.
static KyrReal readItem(const std::string &item) {
  KyrReal value = 0;
  KyrText itemText = KyrText_make(item.c_str());
  KyrText_retain(itemText);
  kyr_type_text_real__nodeEvent(itemText, &value);
  KyrText_release(itemText);
  return value;
}

static void splitParameters(KyrCompositionCall &c) {
  KyrText text = c.kyrInputData<KyrText>(1);
  const char *p = text ? text : "";
  if (!strncmp(p, "\xEF\xBB\xBF", 3))  // a byte-order mark, which some editors write
    p += 3;
  std::vector<std::string> items;
  while (*p) {
    while (*p && isBlank(*p))
      ++p;
    const char *start = p;
    while (*p && !isBlank(*p))
      ++p;
    if (p > start)
      items.emplace_back(start, p);
  }
  KyrList_KyrText list = KyrListCreate_KyrText();
  for (const std::string &item : items)
    KyrListAppendValue_KyrText(list, KyrText_make(item.c_str()));
  *c.kyrOutputData<KyrList_KyrText>(4) = list;

  if (items.empty()) {
    KYR_LOG("Error: parameters.data gave no numbers (it is missing, empty or no text): the %zu warp "
            "parameters keep their starting values.", parameterCount);
    return;
  }
  const std::vector<ParameterRange> &ranges = parameterRangesOf(c);
  for (size_t i = 0; i < items.size() && i < parameterCount; ++i) {
    const char *name = parameterNames[i];
    const ParameterRange &range = ranges[i];
    KyrReal value = readItem(items[i]);
    if (!isWholeNumber(items[i]))
      KYR_LOG("Error: parameters.data: item %zu (%s), \"%s\", is not a number; it reads as %g.", i + 1, name,
              items[i].c_str(), value);
    if (value < range.minimum || value > range.maximum)
      KYR_LOG("Error: parameters.data: item %zu (%s), %g, is outside %g to %g; the %s is kept at %g.", i + 1, name,
              value, range.minimum, range.maximum, name, value < range.minimum ? range.minimum : range.maximum);
  }
  if (items.size() < parameterCount)
    KYR_LOG("Error: parameters.data holds %zu of the %zu numbers: item %zu (%s) and those after it take "
            "the last one, \"%s\".", items.size(), parameterCount, items.size() + 1, parameterNames[items.size()],
            items.back().c_str());
  else if (items.size() > parameterCount)
    KYR_LOG("Error: parameters.data holds %zu items; those after the %zu numbers of the warp are ignored.",
            items.size(), parameterCount);
}
#define KYR_SPLIT_PARAMETERS {"halcyra_parameters_split", splitParameters},
#else
#define KYR_SPLIT_PARAMETERS
#endif

#if __has_include("node/kyr.screen/kyr.screen.get.h")
#include "node/kyr.screen/kyr.screen.get.h"
// The output screen's values: those of the screen its description names, or, when that
// screen is not there (one display only), those of the primary screen, so that the output
// picture still has a size; said once.
static void outputScreen(KyrCompositionCall &c) {
  kyr_screen_get__nodeEvent(c.kyrInputData<KyrScreen>(1), c.kyrOutputData<KyrText>(2), c.kyrOutputData<KyrPoint2d>(3),
                            c.kyrOutputData<KyrInteger>(4), c.kyrOutputData<KyrInteger>(5),
                            c.kyrOutputData<KyrInteger>(6), c.kyrOutputData<KyrInteger>(7));
  if (*c.kyrOutputData<KyrInteger>(4) > 0 && *c.kyrOutputData<KyrInteger>(5) > 0)
    return;
  KyrScreen primary = KyrScreen_getPrimary();
  KyrScreen_retain(primary);
  KyrText_retain(*c.kyrOutputData<KyrText>(2));  // the unused first name goes
  KyrText_release(*c.kyrOutputData<KyrText>(2));
  kyr_screen_get__nodeEvent(primary, c.kyrOutputData<KyrText>(2), c.kyrOutputData<KyrPoint2d>(3),
                            c.kyrOutputData<KyrInteger>(4), c.kyrOutputData<KyrInteger>(5),
                            c.kyrOutputData<KyrInteger>(6), c.kyrOutputData<KyrInteger>(7));
  KyrScreen_release(primary);
  KYR_LOG(
      "Error: No second screen was found: the output picture takes the primary screen's size, "
      "%lld x %lld.",
      static_cast<long long>(*c.kyrOutputData<KyrInteger>(4)), static_cast<long long>(*c.kyrOutputData<KyrInteger>(5)));
}
#define KYR_OUTPUT_SCREEN {"halcyra_output_screen", outputScreen},
#else
#define KYR_OUTPUT_SCREEN
#endif

KYR_ADAPTER_GROUP(KyrAdaptersPlayer, KYR_TEXT_APPEND KYR_TEXT_SPLIT KYR_LIST_APPEND KYR_LIST_COUNT KYR_LIST_GET
                                         KYR_LIST_GET_LAST KYR_COUNT KYR_ROUND_DOWN KYR_MAKE_RANGE KYR_DATA_TEXT
                                             KYR_FETCH KYR_IS_GREATER_THAN KYR_SPLIT_PARAMETERS
                                                                 KYR_OUTPUT_SCREEN{nullptr, nullptr});
