// Image colour depths: keys, summaries, the menu and the internal formats they choose.

#include "type/KyrImageColorDepth.h"

#include "common/KyrLog.h"
#include "platform/gl/KyrGlPool.h"
#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrImageColorDepth.h"

#include <iterator>

// Describes the three channel depths in constant tables and picks the GL storage format for each.
// The JSON, summary, string and menu functions all forward to one shared `enumeration` object
// built from those tables, so a new depth needs a row in `members` and an entry in `menu`. The
// choice of GL format stands apart from the tables, in a switch over the base format.
const char *KyrImageColorDepth__moduleDetails =
    "{\"title\":\"Image Color Depth\","
    "\"description\":\"The number of bits in each channel of an image's pixels.\","
    "\"keywords\":[\"bits\",\"bpc\",\"channel\",\"float\",\"hdr\",\"precision\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrImageColorDepth\"]}";

namespace {

const KyrEnumerationMember members[] = {
    {KyrImageColorDepth_8, "8bpc", "8 bits per channel"},
    {KyrImageColorDepth_16, "16bpc", "16 bits per channel"},
    {KyrImageColorDepth_32, "32bpc", "32 bits per channel"},
};

const int32_t menu[] = {KyrImageColorDepth_8, KyrImageColorDepth_16, KyrImageColorDepth_32};

// Arguments go by position: the 8-bit value is the fallback for unreadable JSON, and the two texts
// after it answer for a value outside the table.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrImageColorDepth_8, "", "0 bits per channel",
    menu, std::size(menu)};

constexpr GLenum ycbcr422 = 0x85B9;  // the 4:2:2 YCbCr base format some decoders name

}  // namespace

KyrImageColorDepth KyrImageColorDepth_makeFromJson(json_object *js) {
  return static_cast<KyrImageColorDepth>(enumeration.makeFromJson(js));
}

json_object *KyrImageColorDepth_getJson(KyrImageColorDepth value) { return enumeration.getJson(value); }

char *KyrImageColorDepth_getSummary(KyrImageColorDepth value) { return enumeration.getSummary(value); }

char *KyrImageColorDepth_getString(KyrImageColorDepth value) { return enumeration.getString(value); }

KyrList_KyrImageColorDepth KyrImageColorDepth_getAllowedValues(void) {
  return enumeration.makeAllowedValues<KyrImageColorDepth>(KyrListCreate_KyrImageColorDepth,
                                                           KyrListAppendValue_KyrImageColorDepth);
}

void KyrImageColorDepth_retain(KyrImageColorDepth) {}

void KyrImageColorDepth_release(KyrImageColorDepth) {}

uint32_t KyrImageColorDepth_getGlInternalFormat(uint32_t baseFormat, KyrImageColorDepth depth) {
  // A depth other than 16 or 32 falls through to the 8-bit format, so even a value out of range
  // gives a usable format.
  auto pick = [depth](GLenum eight, GLenum sixteen, GLenum thirtyTwo) -> uint32_t {
    return depth == KyrImageColorDepth_32 ? thirtyTwo
           : depth == KyrImageColorDepth_16 ? sixteen
                                             : eight;
  };
  // Channel order affects uploads, not storage, so reversed orders share a case: GL_BGRA at 16
  // bits gives GL_RGBA16F_ARB, just as GL_RGBA does.
  switch (baseFormat) {
    case GL_RGB:
    case GL_BGR:
    case ycbcr422:
      return pick(GL_RGB, GL_RGB16F_ARB, GL_RGB32F_ARB);
    case GL_RGBA:
    case GL_BGRA:
      return pick(GL_RGBA, GL_RGBA16F_ARB, GL_RGBA32F_ARB);
    case GL_LUMINANCE:
      return pick(GL_LUMINANCE8, GL_LUMINANCE16F_ARB, GL_LUMINANCE32F_ARB);
    case GL_LUMINANCE_ALPHA:
      return pick(GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA16F_ARB, GL_LUMINANCE_ALPHA32F_ARB);
  }
  // The name is a heap string owned here, so it is freed only after the log has used it.
  char *name = KyrGl_stringForConstant(baseFormat);
  KYR_LOG("Error: Unknown baseFormat %x (%s)", baseFormat, name);
  free(name);
  return GL_RGB;
}
