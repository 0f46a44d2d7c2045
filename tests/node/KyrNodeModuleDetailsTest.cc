// Every general node class: its module details parse as a JSON object with the class's
// ports, and its entry points carry the names the generated code looks for (the class
// name with "." turned to "_", two underscores and the role), unmangled.

#include "node/kyr.data/kyr.data.fetch.h"
#include "node/kyr.data/kyr.data.isGreaterThan.KyrReal.h"
#include "node/kyr.data/kyr.data.share.KyrPoint2d.h"
#include "node/kyr.data/kyr.data.share.KyrReal.h"
#include "node/kyr.data/kyr.data.summarize.KyrReal.h"
#include "node/kyr.dictionary/kyr.dictionary.make.KyrText.KyrReal.h"
#include "node/kyr.file/kyr.file.list.h"
#include "node/kyr.layer/kyr.layer.combine.h"
#include "node/kyr.layer/kyr.layer.make.text2.h"
#include "node/kyr.list/KyrListMakers.h"
#include "node/kyr.list/kyr.list.append.KyrText.h"
#include "node/kyr.list/kyr.list.count.KyrText.h"
#include "node/kyr.list/kyr.list.get.KyrText.h"
#include "node/kyr.list/kyr.list.get.last.KyrText.h"
#include "node/kyr.logic/kyr.logic.areAnyTrue.h"
#include "node/kyr.math/kyr.math.calculate.h"
#include "node/kyr.math/kyr.math.count.KyrReal.h"
#include "node/kyr.math/kyr.math.countWithinRange.KyrInteger.h"
#include "node/kyr.math/kyr.math.countWithinRange.KyrReal.h"
#include "node/kyr.math/kyr.math.make.range.KyrReal.h"
#include "node/kyr.math/kyr.math.round.h"
#include "node/kyr.math/kyr.math.roundDown.h"
#include "node/kyr.select/kyr.select.in.boolean.KyrLoopType.h"
#include "node/kyr.select/kyr.select.out.boolean.event.h"
#include "node/kyr.text/kyr.text.append.h"
#include "node/kyr.text/kyr.text.format.number.h"
#include "node/kyr.text/kyr.text.split.KyrText.h"
#include "node/kyr.type/kyr.type.data.text.h"
#include "node/kyr.type/kyr.type.integer.real.h"
#include "node/kyr.type/kyr.type.text.real.h"

#include <dlfcn.h>
#include <json-c/json.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks a table of node classes against the symbols exported by the running program and against
// the JSON text of their module details. Each row pairs a class name with the address of its
// details variable, its family and its port counts. The first test builds symbol names from the
// class name and looks them up at run time; the family decides which entry points must exist and
// which must not. The second parses each details text and checks its members and ports, and the
// third looks closely at one list maker. The JSON helpers return an empty string or null for a
// missing member, so a gap shows up as a failed expectation.
enum Family { Stateless, Stateful };

struct NodeClass {
  const char *name;
  // Points to the variable, not to its text, because a symbol lookup yields the variable's
  // address. The JSON itself is *details.
  const char *const *details;  // the class's own module-details variable
  Family family;
  int inputs, outputs;         // data and event ports after refresh
  bool generated;              // a list maker: details hold only the ports
};

// Name and symbol are given separately, so the naming test can compare two independent spellings.
// A symbol that no included header declares does not compile.
#define KYR_CLASS(name, symbol, family, inputs, outputs) \
  {name, &symbol##__moduleDetails, family, inputs, outputs, false}
// KYR_LIST_MAKER(3, KyrText) yields the name "kyr.list.make.3.KyrText", the variable
// kyr_list_make_3_KyrText__moduleDetails, three inputs and one output. The arguments are pasted
// into names, so the count must be a plain number and not an expression.
#define KYR_LIST_MAKER(count, type)                                                   \
  {"kyr.list.make." #count "." #type, &kyr_list_make_##count##_##type##__moduleDetails, \
   Stateless, count, 1, true}

// A new row needs the header that declares its details variable. Its counts must leave out the
// refresh port, which the details may not list.
const NodeClass classes[] = {
    KYR_CLASS("kyr.math.countWithinRange.KyrReal", kyr_math_countWithinRange_KyrReal, Stateful, 6, 1),
    KYR_CLASS("kyr.math.countWithinRange.KyrInteger", kyr_math_countWithinRange_KyrInteger, Stateful, 6, 1),
    KYR_CLASS("kyr.math.count.KyrReal", kyr_math_count_KyrReal, Stateful, 3, 1),
    KYR_CLASS("kyr.math.calculate", kyr_math_calculate, Stateless, 2, 1),
    KYR_CLASS("kyr.math.round", kyr_math_round, Stateless, 1, 1),
    KYR_CLASS("kyr.math.roundDown", kyr_math_roundDown, Stateless, 1, 1),
    KYR_CLASS("kyr.math.make.range.KyrReal", kyr_math_make_range_KyrReal, Stateless, 4, 1),
    KYR_CLASS("kyr.data.share.KyrReal", kyr_data_share_KyrReal, Stateless, 1, 1),
    KYR_CLASS("kyr.data.share.KyrPoint2d", kyr_data_share_KyrPoint2d, Stateless, 1, 1),
    KYR_CLASS("kyr.data.summarize.KyrReal", kyr_data_summarize_KyrReal, Stateless, 1, 1),
    KYR_CLASS("kyr.data.isGreaterThan.KyrReal", kyr_data_isGreaterThan_KyrReal, Stateless, 2, 1),
    KYR_CLASS("kyr.data.fetch", kyr_data_fetch, Stateless, 1, 1),
    KYR_CLASS("kyr.text.format.number", kyr_text_format_number, Stateless, 6, 1),
    KYR_CLASS("kyr.text.append", kyr_text_append, Stateless, 3, 1),
    KYR_CLASS("kyr.text.split.KyrText", kyr_text_split_KyrText, Stateless, 3, 1),
    KYR_CLASS("kyr.type.text.real", kyr_type_text_real, Stateless, 1, 1),
    KYR_CLASS("kyr.type.integer.real", kyr_type_integer_real, Stateless, 1, 1),
    KYR_CLASS("kyr.type.data.text", kyr_type_data_text, Stateless, 1, 1),
    KYR_LIST_MAKER(1, KyrReal),
    KYR_LIST_MAKER(2, KyrReal),
    KYR_LIST_MAKER(1, KyrText),
    KYR_LIST_MAKER(2, KyrText),
    KYR_LIST_MAKER(3, KyrText),
    KYR_LIST_MAKER(7, KyrText),
    KYR_LIST_MAKER(13, KyrText),
    KYR_LIST_MAKER(2, KyrBoolean),
    KYR_LIST_MAKER(2, KyrLayer),
    KYR_LIST_MAKER(22, KyrLayer),
    KYR_CLASS("kyr.list.append.KyrText", kyr_list_append_KyrText, Stateless, 2, 1),
    KYR_CLASS("kyr.list.count.KyrText", kyr_list_count_KyrText, Stateless, 1, 1),
    KYR_CLASS("kyr.list.get.KyrText", kyr_list_get_KyrText, Stateless, 2, 1),
    KYR_CLASS("kyr.list.get.last.KyrText", kyr_list_get_last_KyrText, Stateless, 1, 1),
    KYR_CLASS("kyr.dictionary.make.KyrText.KyrReal", kyr_dictionary_make_KyrText_KyrReal, Stateless, 2, 1),
    KYR_CLASS("kyr.logic.areAnyTrue", kyr_logic_areAnyTrue, Stateless, 1, 1),
    KYR_CLASS("kyr.select.in.boolean.KyrLoopType", kyr_select_in_boolean_KyrLoopType, Stateless, 3, 1),
    KYR_CLASS("kyr.select.out.boolean.event", kyr_select_out_boolean_event, Stateless, 2, 2),
    KYR_CLASS("kyr.layer.make.text2", kyr_layer_make_text2, Stateful, 7, 1),
    KYR_CLASS("kyr.layer.combine", kyr_layer_combine, Stateful, 2, 1),
    KYR_CLASS("kyr.file.list", kyr_file_list, Stateless, 3, 1),
};

// Turns "kyr.math.round" into "kyr_math_round__", to which the caller adds the role.
std::string prefix(const char *className) {
  std::string p = className;
  for (char &c : p)
    if (c == '.')
      c = '_';
  return p + "__";
}

// Finds only names in the dynamic symbol tables of the program and its loaded libraries, so the
// entry points must be exported there. A mangled C++ name would not match.
bool exported(const std::string &symbol) { return dlsym(RTLD_DEFAULT, symbol.c_str()) != nullptr; }

TEST(KyrNodeModuleDetails, EntryPointsFollowTheNamingRule) {
  for (const NodeClass &c : classes) {
    std::string p = prefix(c.name);
    // Comparing addresses shows more than that the name exists: it must lead to the very variable
    // the header declares.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, (p + "moduleDetails").c_str()), c.details) << c.name;
    bool stateful = c.family == Stateful;
    // A stateless class has the single entry point nodeEvent. A stateful one has the instance pair
    // below instead, and neither may export the other's.
    EXPECT_EQ(exported(p + "nodeEvent"), !stateful) << c.name;
    EXPECT_EQ(exported(p + "nodeInstanceInit"), stateful) << c.name;
    EXPECT_EQ(exported(p + "nodeInstanceEvent"), stateful) << c.name;
    // None of these classes has triggers or anything to release.
    for (const char *role : {"nodeInstanceFini", "nodeInstanceTriggerStart",
                             "nodeInstanceTriggerUpdate", "nodeInstanceTriggerStop"})
      EXPECT_FALSE(exported(p + role)) << c.name << " " << role;
  }
}

// The member as a string, or "" when it is missing or of another type.
std::string text(json_object *object, const char *key) {
  json_object *member = nullptr;
  // The type check matters because json-c would also turn a number or an object into text, which
  // would hide a member of the wrong type.
  if (!json_object_object_get_ex(object, key, &member) || !json_object_is_type(member, json_type_string))
    return "";
  // The characters belong to the JSON object; the returned string is a copy that can outlive it.
  return json_object_get_string(member);
}

// Returns a borrowed pointer that takes no reference, so it is valid only until the parsed root is
// released. A null object gives null, which lets calls be nested without a check at each level.
json_object *member(json_object *object, const char *key, json_type type) {
  json_object *m = nullptr;
  if (!json_object_object_get_ex(object, key, &m) || !json_object_is_type(m, type))
    return nullptr;
  return m;
}

// A failed ASSERT here leaves only this helper, and the calling test goes on with its next
// statement.
void checkPorts(json_object *ports, const char *direction, int expected, const char *className) {
  json_object *list = member(ports, direction, json_type_array);
  ASSERT_NE(list, nullptr) << className << " " << direction;
  // Checked before the loop, so a wrong count is reported once and not as a series of port
  // failures.
  ASSERT_EQ(int(json_object_array_length(list)), expected) << className << " " << direction;
  for (size_t i = 0; i < json_object_array_length(list); ++i) {
    json_object *port = json_object_array_get_idx(list, i);
    // A missing name, one that is not a string and an empty one all read as "" and fail alike.
    EXPECT_NE(text(port, "name"), "") << className << " " << direction << " " << i;
    EXPECT_NE(text(port, "type"), "") << className << " " << direction << " " << i;
    EXPECT_NE(text(port, "name"), "refresh") << className;
  }
}

TEST(KyrNodeModuleDetails, DetailsParseWithTheirPorts) {
  for (const NodeClass &c : classes) {
    ASSERT_NE(*c.details, nullptr) << c.name;
    json_object *details = json_tokener_parse(*c.details);
    // Malformed text parses to null, so this catches broken JSON as well as a root that is not an
    // object.
    ASSERT_TRUE(details && json_object_is_type(details, json_type_object)) << c.name;
    // List makers carry only their ports, so the descriptive members are required of the other
    // classes alone.
    if (!c.generated) {
      EXPECT_NE(text(details, "title"), "") << c.name;
      std::string version = text(details, "version");
      // Two dots mean three parts, as in "1.0.0". A missing version reads as "" with no dots and
      // fails too.
      EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << c.name << " " << version;
      EXPECT_NE(member(details, "keywords", json_type_array), nullptr) << c.name;
      EXPECT_NE(member(details, "dependencies", json_type_array), nullptr) << c.name;
      json_object *node = member(details, "node", json_type_object);
      ASSERT_NE(node, nullptr) << c.name;
      EXPECT_NE(member(node, "exampleCompositions", json_type_array), nullptr) << c.name;
      // Only the presence and type of the flag are checked; either value passes.
      EXPECT_NE(member(node, "isDeprecated", json_type_boolean), nullptr) << c.name;
    }
    json_object *ports = member(details, "ports", json_type_object);
    ASSERT_NE(ports, nullptr) << c.name;
    checkPorts(ports, "inputs", c.inputs, c.name);
    checkPorts(ports, "outputs", c.outputs, c.name);
    // Frees the whole tree, including the node and ports borrowed from it, so it comes after the
    // last check.
    json_object_put(details);
  }
}

TEST(KyrNodeModuleDetails, ListMakersNameTheirItemsByNumber) {
  json_object *details = json_tokener_parse(kyr_list_make_3_KyrText__moduleDetails);
  // If the ports object is missing, the outer lookup receives null and returns null, which the
  // assertion below reports.
  json_object *inputs = member(member(details, "ports", json_type_object), "inputs", json_type_array);
  ASSERT_NE(inputs, nullptr);
  for (size_t i = 0; i < 3; ++i) {
    json_object *port = json_object_array_get_idx(inputs, i);
    // Port names count from 1 while the index counts from 0, so the three ports are "1", "2" and
    // "3".
    EXPECT_EQ(text(port, "name"), std::to_string(i + 1));
    EXPECT_EQ(text(port, "type"), "KyrText");
    // A missing event flag gives null, which json-c reads as false, so it fails just like a flag
    // set to false.
    EXPECT_TRUE(json_object_get_boolean(member(port, "event", json_type_boolean)));
  }
  json_object_put(details);
}

}  // namespace
