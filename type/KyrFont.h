#pragma once
// KyrFont: how text is drawn: font name, point size, underline, colour, paragraph alignment,
// and character and line spacing (factors, 1 = normal). A structure with one counted member,
// the name, which retain and release act on; KyrFont_make stores the name without retaining it.
//
// JSON: {"fontName": "Helvetica", "pointSize": 24, "underline": false, "color": {...},
// "alignment": "left", "characterSpacing": 1, "lineSpacing": 1}; absent keys take their
// defaults (no name, 0 points, white, left, spacings 1).

#include "type/KyrBoolean.h"
#include "type/KyrColor.h"
#include "type/KyrHorizontalAlignment.h"
#include "type/KyrText.h"

struct json_object;

typedef struct KyrFont {
  KyrText fontName;  ///< NULL: no font chosen
  double pointSize;
  KyrBoolean underline;
  KyrColor color;
  KyrHorizontalAlignment alignment;
  double characterSpacing;
  double lineSpacing;
} KyrFont;

extern const char *KyrFont__moduleDetails;

KyrFont KyrFont_make(KyrText fontName, double pointSize, KyrBoolean underline, KyrColor color,
                     KyrHorizontalAlignment alignment, double characterSpacing, double lineSpacing);
/// No name, 18 points, not underlined, white, centered, spacings 1.
KyrFont KyrFont_makeDefault(void);

KyrFont KyrFont_makeFromJson(struct json_object *js);
struct json_object *KyrFont_getJson(KyrFont font);
char *KyrFont_getString(KyrFont font);
/// "Name 18pt" and a list of colour, underline, alignment and spacings (HTML).
char *KyrFont_getSummary(KyrFont font);
bool KyrFont_areEqual(KyrFont a, KyrFont b);
/// Lexicographic over the seven fields in order.
bool KyrFont_isLessThan(KyrFont a, KyrFont b);
void KyrFont_retain(KyrFont font);
void KyrFont_release(KyrFont font);
