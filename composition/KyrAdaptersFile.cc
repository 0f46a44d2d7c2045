// Adapters of the kyr.file node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.file/kyr.file.list.h")
#include "node/kyr.file/kyr.file.list.h"
static void list(KyrCompositionCall &c) {
  kyr_file_list__nodeEvent(c.kyrInputData<KyrText>(1), c.kyrInputData<KyrBoolean>(2), c.kyrInputData<KyrFileType>(3),
                           c.kyrOutputData<KyrList_KyrText>(4));
}
#define KYR_LIST {"kyr_file_list__nodeEvent", list},
#else
#define KYR_LIST
#endif

KYR_ADAPTER_GROUP(KyrAdaptersFile, KYR_LIST{nullptr, nullptr});
