// Adapters of the kyr.list node classes: the list makers, one per row of
// node/kyr.list/list_makers.txt, each compiled once its generated header is there.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.list/kyr.list.make.1.KyrReal.h")
#include "node/kyr.list/kyr.list.make.1.KyrReal.h"
// The pattern for all the makers below: the element type, the list type, the node's function and
// the number of elements go to one shared template. The number stands both in the function's name
// and in the index sequence, and the two have to agree.
static void make1KyrReal(KyrCompositionCall &c) {
  KyrCompositionAdapters_callListMaker<KyrReal, KyrList_KyrReal>(c, kyr_list_make_1_KyrReal__nodeEvent, std::make_index_sequence<1>());
}
// A list maker keeps nothing between calls, so its one entry is a nodeEvent, with no init or fini.
#define KYR_MAKE_1_KYRREAL {"kyr_list_make_1_KyrReal__nodeEvent", make1KyrReal},
#else
#define KYR_MAKE_1_KYRREAL
#endif

#if __has_include("node/kyr.list/kyr.list.make.2.KyrReal.h")
#include "node/kyr.list/kyr.list.make.2.KyrReal.h"
// Same types as the maker above; only the function and the count change. make_index_sequence<2>
// stands for the indices 0 and 1.
static void make2KyrReal(KyrCompositionCall &c) {
  KyrCompositionAdapters_callListMaker<KyrReal, KyrList_KyrReal>(c, kyr_list_make_2_KyrReal__nodeEvent, std::make_index_sequence<2>());
}
#define KYR_MAKE_2_KYRREAL {"kyr_list_make_2_KyrReal__nodeEvent", make2KyrReal},
#else
#define KYR_MAKE_2_KYRREAL
#endif

#if __has_include("node/kyr.list/kyr.list.make.1.KyrText.h")
#include "node/kyr.list/kyr.list.make.1.KyrText.h"
// For texts both type arguments change together: KyrText for the elements, KyrList_KyrText for the
// list.
static void make1KyrText(KyrCompositionCall &c) {
  KyrCompositionAdapters_callListMaker<KyrText, KyrList_KyrText>(c, kyr_list_make_1_KyrText__nodeEvent, std::make_index_sequence<1>());
}
#define KYR_MAKE_1_KYRTEXT {"kyr_list_make_1_KyrText__nodeEvent", make1KyrText},
#else
#define KYR_MAKE_1_KYRTEXT
#endif

#if __has_include("node/kyr.list/kyr.list.make.2.KyrText.h")
#include "node/kyr.list/kyr.list.make.2.KyrText.h"
static void make2KyrText(KyrCompositionCall &c) {
  KyrCompositionAdapters_callListMaker<KyrText, KyrList_KyrText>(c, kyr_list_make_2_KyrText__nodeEvent, std::make_index_sequence<2>());
}
#define KYR_MAKE_2_KYRTEXT {"kyr_list_make_2_KyrText__nodeEvent", make2KyrText},
#else
#define KYR_MAKE_2_KYRTEXT
#endif

#if __has_include("node/kyr.list/kyr.list.make.3.KyrText.h")
#include "node/kyr.list/kyr.list.make.3.KyrText.h"
// A new length needs a block like this one, with both variants of its macro, and the macro's name
// in the group at the end. Without the latter the adapter compiles but is in no table.
static void make3KyrText(KyrCompositionCall &c) {
  KyrCompositionAdapters_callListMaker<KyrText, KyrList_KyrText>(c, kyr_list_make_3_KyrText__nodeEvent, std::make_index_sequence<3>());
}
#define KYR_MAKE_3_KYRTEXT {"kyr_list_make_3_KyrText__nodeEvent", make3KyrText},
#else
#define KYR_MAKE_3_KYRTEXT
#endif

#if __has_include("node/kyr.list/kyr.list.make.7.KyrText.h")
#include "node/kyr.list/kyr.list.make.7.KyrText.h"
static void make7KyrText(KyrCompositionCall &c) {
  KyrCompositionAdapters_callListMaker<KyrText, KyrList_KyrText>(c, kyr_list_make_7_KyrText__nodeEvent, std::make_index_sequence<7>());
}
#define KYR_MAKE_7_KYRTEXT {"kyr_list_make_7_KyrText__nodeEvent", make7KyrText},
#else
#define KYR_MAKE_7_KYRTEXT
#endif

#if __has_include("node/kyr.list/kyr.list.make.13.KyrText.h")
#include "node/kyr.list/kyr.list.make.13.KyrText.h"
// The indices start at 0, so thirteen elements are 0 to 12. A port number starts at 1, as in the
// other adapters, and is not the same as the index.
static void make13KyrText(KyrCompositionCall &c) {
  KyrCompositionAdapters_callListMaker<KyrText, KyrList_KyrText>(c, kyr_list_make_13_KyrText__nodeEvent, std::make_index_sequence<13>());
}
#define KYR_MAKE_13_KYRTEXT {"kyr_list_make_13_KyrText__nodeEvent", make13KyrText},
#else
#define KYR_MAKE_13_KYRTEXT
#endif

#if __has_include("node/kyr.list/kyr.list.make.2.KyrBoolean.h")
#include "node/kyr.list/kyr.list.make.2.KyrBoolean.h"
// Makes the kind of list that areAnyTrue in KyrAdaptersLogic.cc takes at its port 1.
static void make2KyrBoolean(KyrCompositionCall &c) {
  KyrCompositionAdapters_callListMaker<KyrBoolean, KyrList_KyrBoolean>(c, kyr_list_make_2_KyrBoolean__nodeEvent, std::make_index_sequence<2>());
}
#define KYR_MAKE_2_KYRBOOLEAN {"kyr_list_make_2_KyrBoolean__nodeEvent", make2KyrBoolean},
#else
#define KYR_MAKE_2_KYRBOOLEAN
#endif

#if __has_include("node/kyr.list/kyr.list.make.2.KyrLayer.h")
#include "node/kyr.list/kyr.list.make.2.KyrLayer.h"
// Makes the kind of list that the combine and render nodes in KyrAdaptersLayer.cc take.
static void make2KyrLayer(KyrCompositionCall &c) {
  KyrCompositionAdapters_callListMaker<KyrLayer, KyrList_KyrLayer>(c, kyr_list_make_2_KyrLayer__nodeEvent, std::make_index_sequence<2>());
}
#define KYR_MAKE_2_KYRLAYER {"kyr_list_make_2_KyrLayer__nodeEvent", make2KyrLayer},
#else
#define KYR_MAKE_2_KYRLAYER
#endif

#if __has_include("node/kyr.list/kyr.list.make.22.KyrLayer.h")
#include "node/kyr.list/kyr.list.make.22.KyrLayer.h"
// The longest of the makers. The elements are counted at compile time, so a list of 21 or 23
// layers would need a maker of its own.
static void make22KyrLayer(KyrCompositionCall &c) {
  KyrCompositionAdapters_callListMaker<KyrLayer, KyrList_KyrLayer>(c, kyr_list_make_22_KyrLayer__nodeEvent, std::make_index_sequence<22>());
}
#define KYR_MAKE_22_KYRLAYER {"kyr_list_make_22_KyrLayer__nodeEvent", make22KyrLayer},
#else
#define KYR_MAKE_22_KYRLAYER
#endif

// A maker whose header is absent drops out without a trace here, as its macro is then empty. With
// the two KyrReal headers alone, the group is two entries and the closing null pair.
KYR_ADAPTER_GROUP(KyrAdaptersList, KYR_MAKE_1_KYRREAL KYR_MAKE_2_KYRREAL KYR_MAKE_1_KYRTEXT KYR_MAKE_2_KYRTEXT KYR_MAKE_3_KYRTEXT KYR_MAKE_7_KYRTEXT KYR_MAKE_13_KYRTEXT KYR_MAKE_2_KYRBOOLEAN KYR_MAKE_2_KYRLAYER KYR_MAKE_22_KYRLAYER{nullptr, nullptr});
