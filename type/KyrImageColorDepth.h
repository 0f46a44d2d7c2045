#pragma once
// How many bits each colour channel of an image holds: 8 (integers), 16 or 32 (floats).
// A value of the enumeration family: the JSON form is the key ("8bpc", "16bpc", "32bpc"),
// the summary "%d bits per channel". A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrImageColorDepth_struct;
typedef struct KyrList_KyrImageColorDepth_struct *KyrList_KyrImageColorDepth;

enum KyrImageColorDepth : int32_t {
  KyrImageColorDepth_8 = 0,   ///< "8bpc"
  KyrImageColorDepth_16 = 1,  ///< "16bpc"
  KyrImageColorDepth_32 = 2,  ///< "32bpc"
};

extern const char *KyrImageColorDepth__moduleDetails;

/// "16bpc" and "32bpc" give their depths; anything else (another text, a non-string) 8 bits.
KyrImageColorDepth KyrImageColorDepth_makeFromJson(struct json_object *js);
/// The key; a value out of range gives the empty string.
struct json_object *KyrImageColorDepth_getJson(KyrImageColorDepth value);
/// "8 bits per channel"; a value out of range gives "0 bits per channel".
char *KyrImageColorDepth_getSummary(KyrImageColorDepth value);
char *KyrImageColorDepth_getString(KyrImageColorDepth value);
/// A new list of 8, 16 and 32 bits.
KyrList_KyrImageColorDepth KyrImageColorDepth_getAllowedValues(void);
void KyrImageColorDepth_retain(KyrImageColorDepth value);
void KyrImageColorDepth_release(KyrImageColorDepth value);

/// The GL internal format of a base format (GL_RGB, GL_BGR, GL_RGBA, GL_BGRA, GL_LUMINANCE,
/// GL_LUMINANCE_ALPHA and the 4:2:2 YCbCr format) at a depth: GL_RGBA, GL_RGBA16F_ARB,
/// GL_RGBA32F_ARB and so on. Any other base format is logged and gives GL_RGB.
uint32_t KyrImageColorDepth_getGlInternalFormat(uint32_t baseFormat, KyrImageColorDepth depth);
