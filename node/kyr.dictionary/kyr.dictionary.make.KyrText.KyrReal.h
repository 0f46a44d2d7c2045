#pragma once
// Node class kyr.dictionary.make.KyrText.KyrReal: a dictionary of the given keys and
// values, paired by position.
//
// Ports, after refresh: keys, values; output dictionary, which holds the two lists
// themselves (neither copied). More keys than values is logged, unless there is no value
// yet: a calculation reads the extra keys as 0, a lookup as the last value (see
// type/KyrDictionary_KyrText_KyrReal.h).

#include "type/KyrDictionary_KyrText_KyrReal.h"
#include "type/KyrList.h"

extern "C" {

extern const char *kyr_dictionary_make_KyrText_KyrReal__moduleDetails;

void kyr_dictionary_make_KyrText_KyrReal__nodeEvent(KyrList_KyrText keys, KyrList_KyrReal values,
                                                    KyrDictionary_KyrText_KyrReal *dictionary);

}  // extern "C"
