#pragma once
// Node class kyr.data.fetch: the content behind a URL (a data URL, a file or a web address)
// as binary data.
//
// Ports, after refresh: url (text); output data. The data holds the fetched bytes and one NUL
// after them, which its size counts, so text content reads as a NUL-terminated text. A fetch
// that fails gives the empty data (size 0, no bytes); the library's log says why.

#include "node/kyr.data/KyrData.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_data_fetch__moduleDetails;

void kyr_data_fetch__nodeEvent(KyrText url, KyrData *data);

}  // extern "C"
