// The video-optimization type: keys, labels and the menu order.

#include "type/KyrVideoOptimization.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrVideoOptimization.h"

#include <iterator>

// Converts the decoder preference to and from JSON keys and labels through one constant
// KyrEnumeration. The functions only forward to it and cast the result, so behaviour is changed in
// the tables below, not in the functions.
const char *KyrVideoOptimization__moduleDetails =
    "{\"title\":\"Video Playback Optimization\",\"description\":\"KyrVideoOptimization Type "
    "Enum.\",\"keywords\":[\"access\",\"decode\",\"decoder\",\"ffmpeg\",\"avfoundation\","
    "\"seek\",\"scrub\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrVideoOptimization\"]}";

namespace {

const KyrEnumerationMember members[] = {
    {KyrVideoOptimization_Auto, "auto", "Auto"},
    {KyrVideoOptimization_Forward, "forward", "Forward"},
    {KyrVideoOptimization_Random, "random", "Random"},
};

// The order here is the order of the list from KyrVideoOptimization_getAllowedValues.
const int32_t menu[] = {KyrVideoOptimization_Auto, KyrVideoOptimization_Forward,
                        KyrVideoOptimization_Random};

// The fallbacks differ by direction: an unknown key is read as Forward, while an unknown number is
// written as "auto". So the text "fast" gives 1, but the number 7 is written as "auto" and reads
// back as 0.
const KyrEnumeration enumeration = {members, std::size(members), nullptr, 0,
                                    KyrVideoOptimization_Forward, "auto", "Auto", menu,
                                    std::size(menu)};

}  // namespace

KyrVideoOptimization KyrVideoOptimization_makeFromJson(json_object *js) {
  return static_cast<KyrVideoOptimization>(enumeration.makeFromJson(js));
}

json_object *KyrVideoOptimization_getJson(KyrVideoOptimization value) {
  return enumeration.getJson(value);
}

char *KyrVideoOptimization_getSummary(KyrVideoOptimization value) {
  return enumeration.getSummary(value);
}

char *KyrVideoOptimization_getString(KyrVideoOptimization value) {
  return enumeration.getString(value);
}

KyrList_KyrVideoOptimization KyrVideoOptimization_getAllowedValues(void) {
  // Passing the typed create and append functions lets the shared template fill this particular
  // list type.
  return enumeration.makeAllowedValues<KyrVideoOptimization>(
      KyrListCreate_KyrVideoOptimization, KyrListAppendValue_KyrVideoOptimization);
}

void KyrVideoOptimization_retain(KyrVideoOptimization) {}

void KyrVideoOptimization_release(KyrVideoOptimization) {}
