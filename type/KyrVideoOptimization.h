#pragma once
// Which decoder a video player tries first: auto (the window system's decoder, unless the
// movie node plays backwards or mirrored), forward (the window system's decoder first) or
// random (FFmpeg first, for random access and reverse play).
// A value of the enumeration family: the JSON form is the key, the summary the label; a value
// outside the table writes "auto" and "Auto". A plain value: retain and release do nothing.

#include <stdint.h>

struct json_object;
struct KyrList_KyrVideoOptimization_struct;
typedef struct KyrList_KyrVideoOptimization_struct *KyrList_KyrVideoOptimization;

enum KyrVideoOptimization : int32_t {
  KyrVideoOptimization_Auto = 0,     ///< "auto"
  KyrVideoOptimization_Forward = 1,  ///< "forward"
  KyrVideoOptimization_Random = 2,   ///< "random"
};

extern const char *KyrVideoOptimization__moduleDetails;

/// "auto", "forward" or "random"; anything else (NULL included) gives forward.
KyrVideoOptimization KyrVideoOptimization_makeFromJson(struct json_object *js);
struct json_object *KyrVideoOptimization_getJson(KyrVideoOptimization value);
/// "Auto", "Forward" or "Random".
char *KyrVideoOptimization_getSummary(KyrVideoOptimization value);
char *KyrVideoOptimization_getString(KyrVideoOptimization value);
/// A new list of auto, forward, random.
KyrList_KyrVideoOptimization KyrVideoOptimization_getAllowedValues(void);
void KyrVideoOptimization_retain(KyrVideoOptimization value);
void KyrVideoOptimization_release(KyrVideoOptimization value);
