#pragma once
// What an image shows when sampled outside its bounds.
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrImageWrapMode_struct;
typedef struct KyrList_KyrImageWrapMode_struct *KyrList_KyrImageWrapMode;

enum KyrImageWrapMode : int32_t {
  KyrImageWrapMode_None = 0,                ///< "none": transparent outside (GL_CLAMP_TO_BORDER)
  KyrImageWrapMode_ClampEdge = 1,           ///< "clamp": the edge pixels continue
  KyrImageWrapMode_Repeat = 2,              ///< "repeat"
  KyrImageWrapMode_MirroredRepeat = 3,      ///< "mirror"
};

extern const char *KyrImageWrapMode__moduleDetails;

/// Any JSON but the four keys gives none.
KyrImageWrapMode KyrImageWrapMode_makeFromJson(struct json_object *js);
/// The key; a value out of range gives the empty string (its summary too).
struct json_object *KyrImageWrapMode_getJson(KyrImageWrapMode value);
char *KyrImageWrapMode_getSummary(KyrImageWrapMode value);
char *KyrImageWrapMode_getString(KyrImageWrapMode value);
/// A new list of the values in menu order (none, clamp, repeat, mirror).
KyrList_KyrImageWrapMode KyrImageWrapMode_getAllowedValues(void);
void KyrImageWrapMode_retain(KyrImageWrapMode value);
void KyrImageWrapMode_release(KyrImageWrapMode value);
