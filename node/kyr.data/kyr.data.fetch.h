#pragma once
// Node class kyr.data.fetch: the content behind a URL (a data URL, a file or a web address)
// as binary data.
//
// Ports, after refresh: url (text); output data. The data holds the fetched bytes, and its
// size is theirs; one NUL stands past the end, which the size does not count, so text content
// also reads as a NUL-terminated text. A fetch that fails gives the empty data (size 0, no
// bytes); the library's log says why.

#include "node/kyr.data/KyrData.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_data_fetch__moduleDetails;

void kyr_data_fetch__nodeEvent(KyrText url, KyrData *data);

}  // extern "C"

/// The node's work with a limit: only the first `maximum` bytes of the content are kept, cut
/// back to the last whole UTF-8 character, so that a text cut short is still a text. Returns
/// whether there was more.
bool kyr_data_fetch_atMost(KyrText url, uint32_t maximum, KyrData *data);
