// The anchor type: two alignments packed in one number.

#include "type/KyrAnchor.h"

#include "type/KyrJsonText.h"
#include "type/KyrText.h"
#include "type/list/KyrList_KyrAnchor.h"

#include <json-c/json.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Turns a bare key into an alignment by wrapping it in a temporary JSON string, so that the
// alignment types' own readers decide what each key means. The template serves both the horizontal
// and the vertical reader.
template <typename Alignment>
Alignment alignmentFromKey(Alignment (*makeFromJson)(json_object *), const char *key) {
  json_object *js = json_object_new_string(key);
  Alignment alignment = makeFromJson(js);
  json_object_put(js);
  return alignment;
}

// The reverse of alignmentFromKey: lets an alignment type write its JSON and takes the key out of
// it.
template <typename Alignment>
std::string keyOf(json_object *(*getJson)(Alignment), Alignment alignment) {
  json_object *js = getJson(alignment);
  // The characters belong to js, so they are copied into the string before the put below can free
  // them.
  std::string key = json_object_get_string(js);
  json_object_put(js);
  return key;
}

}  // namespace

const char *KyrAnchor__moduleDetails =
    "{\"title\":\"Anchor\",\"description\":\"Horizontal + Vertical alignment.\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrAnchor\","
    "\"KyrHorizontalAlignment\",\"KyrText\",\"KyrVerticalAlignment\"]}";

KyrAnchor KyrAnchor_make(KyrHorizontalAlignment horizontalAlignment,
                         KyrVerticalAlignment verticalAlignment) {
  // Each part must lie in 0 to 3, or the horizontal one would spill into the vertical bits. Right
  // (2) and bottom (2) give 2 + 4 × 2 = 10.
  return KyrAnchor(horizontalAlignment) + 4 * KyrAnchor(verticalAlignment);
}

KyrHorizontalAlignment KyrAnchor_getHorizontal(KyrAnchor anchor) {
  return KyrHorizontalAlignment(anchor & 3);
}

KyrVerticalAlignment KyrAnchor_getVertical(KyrAnchor anchor) {
  // The shift drops the horizontal bits and the mask drops whatever lies above bit 3. For 9, 9 >>
  // 2 is 2 (bottom), while 9 & 3 in KyrAnchor_getHorizontal is 1 (center).
  return KyrVerticalAlignment((anchor >> 2) & 3);
}

KyrPoint2d KyrAnchor_getOffset(KyrAnchor anchor) {
  KyrPoint2d offset = {0, 0};
  switch (KyrAnchor_getHorizontal(anchor)) {
    case KyrHorizontalAlignment_Left:
      offset.x = 0.5f;
      break;
    case KyrHorizontalAlignment_Right:
      offset.x = -0.5f;
      break;
    // Center, and the unused packed value 3, keep the offset at 0.
    default:
      break;
  }
  switch (KyrAnchor_getVertical(anchor)) {
    case KyrVerticalAlignment_Top:
      offset.y = -0.5f;
      break;
    case KyrVerticalAlignment_Bottom:
      offset.y = 0.5f;
      break;
    default:
      break;
  }
  return offset;
}

KyrAnchor KyrAnchor_makeFromJson(json_object *js) {
  if (json_object_get_type(js) == json_type_string) {
    // A part the scan doesn't reach stays empty, which reads as left or top.
    char horizontal[7] = "", vertical[7] = "";
    // Six letters are enough for the longest keys, "center" and "bottom", and with the terminator
    // they fill the seven bytes. A longer word stops the scan: "centered-top" yields "center",
    // then "e" fails to match the dash and the vertical part stays empty.
    sscanf(json_object_get_string(js), "%6[a-z]-%6[a-z]", horizontal, vertical);
    return KyrAnchor_make(alignmentFromKey(KyrHorizontalAlignment_makeFromJson, horizontal),
                          alignmentFromKey(KyrVerticalAlignment_makeFromJson, vertical));
  }
  // Input that is neither text nor an object, null included, has no members to find, so both parts
  // stay center and the result is 5.
  json_object *member;
  KyrHorizontalAlignment horizontal = KyrHorizontalAlignment_Center;
  KyrVerticalAlignment vertical = KyrVerticalAlignment_Center;
  if (json_object_object_get_ex(js, "horizontalAlignment", &member))
    horizontal = KyrHorizontalAlignment_makeFromJson(member);
  if (json_object_object_get_ex(js, "verticalAlignment", &member))
    vertical = KyrVerticalAlignment_makeFromJson(member);
  return KyrAnchor_make(horizontal, vertical);
}

json_object *KyrAnchor_getJson(KyrAnchor anchor) {
  // The horizontal key comes first, as the scan in KyrAnchor_makeFromJson expects, so the text
  // reads back to the same anchor.
  std::string text = keyOf(KyrHorizontalAlignment_getJson, KyrAnchor_getHorizontal(anchor)) + "-" +
                     keyOf(KyrVerticalAlignment_getJson, KyrAnchor_getVertical(anchor));
  return json_object_new_string(text.c_str());
}

char *KyrAnchor_getSummary(KyrAnchor anchor) {
  KyrHorizontalAlignment horizontal = KyrAnchor_getHorizontal(anchor);
  KyrVerticalAlignment vertical = KyrAnchor_getVertical(anchor);
  // Without this case the middle anchor would be labelled with both center labels.
  if (horizontal == KyrHorizontalAlignment_Center && vertical == KyrVerticalAlignment_Center)
    return KyrText_format("Center");
  char *verticalLabel = KyrVerticalAlignment_getSummary(vertical);
  char *horizontalLabel = KyrHorizontalAlignment_getSummary(horizontal);
  // The labels are copied into the summary, so both can be freed afterwards.
  char *summary = KyrText_format("%s %s", verticalLabel, horizontalLabel);
  free(verticalLabel);
  free(horizontalLabel);
  return summary;
}

char *KyrAnchor_getString(KyrAnchor anchor) { return KyrJsonText_take(KyrAnchor_getJson(anchor)); }

KyrList_KyrAnchor KyrAnchor_getAllowedValues(void) {
  KyrList_KyrAnchor list = KyrListCreate_KyrAnchor();
  // The vertical loop is the outer one, which gives the order 0, 1, 2, 4, 5, 6, 8, 9, 10. The
  // numbers 3 and 7 are skipped because no horizontal alignment has the value 3.
  for (KyrVerticalAlignment vertical :
       {KyrVerticalAlignment_Top, KyrVerticalAlignment_Center, KyrVerticalAlignment_Bottom})
    for (KyrHorizontalAlignment horizontal :
         {KyrHorizontalAlignment_Left, KyrHorizontalAlignment_Center, KyrHorizontalAlignment_Right})
      KyrListAppendValue_KyrAnchor(list, KyrAnchor_make(horizontal, vertical));
  return list;
}

bool KyrAnchor_areEqual(KyrAnchor a, KyrAnchor b) {
  // Comparing the parts rather than the numbers ignores bits above bit 3: 5 and 21 both unpack to
  // center-center and are equal.
  return KyrAnchor_getHorizontal(a) == KyrAnchor_getHorizontal(b) &&
         KyrAnchor_getVertical(a) == KyrAnchor_getVertical(b);
}

bool KyrAnchor_isLessThan(KyrAnchor a, KyrAnchor b) {
  KyrHorizontalAlignment ha = KyrAnchor_getHorizontal(a), hb = KyrAnchor_getHorizontal(b);
  if (KyrHorizontalAlignment_isLessThan(ha, hb))
    return true;
  // The reversed test leaves only equal horizontal parts for the vertical comparison. Without it,
  // a greater horizontal part with a smaller vertical part would count as less.
  if (KyrHorizontalAlignment_isLessThan(hb, ha))
    return false;
  return KyrVerticalAlignment_isLessThan(KyrAnchor_getVertical(a), KyrAnchor_getVertical(b));
}
