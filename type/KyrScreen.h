#pragma once
// KyrScreen: how the graph names a display screen. Either a description resolved when it is
// used (the screen with the active window, the primary screen, a secondary screen, the display
// with a given id, the first display whose name contains a text), or a realized record of one
// present display with its name, position, size and resolution. Every realized record has the
// kind match-id with its display's id, so a realized screen stored as JSON names its display
// by id.
//
// A structure with one counted member, the name, which retain and release act on; every
// other field is a plain value.
//
// JSON: {"type": "active" | "primary" | "secondary" | "match-id" | "match-name"}, with "id"
// for match-id and "name" for match-name. The realized fields are never written or read.

#include "type/KyrList.h"
#include "type/KyrPoint2d.h"
#include "type/KyrText.h"

#include <cstdint>

struct json_object;

enum KyrScreenType : int32_t {
  KyrScreenType_Active = 0,     ///< "active": the screen holding the window with keyboard focus
  KyrScreenType_Primary = 1,    ///< "primary": the main display (with the menu bar)
  KyrScreenType_Secondary = 2,  ///< "secondary": the second online display
  KyrScreenType_MatchId = 3,    ///< "match-id": the display whose id is `id`
  KyrScreenType_MatchName = 4,  ///< "match-name": the first display whose name contains `name`
};

typedef struct KyrScreen {
  KyrScreenType type;
  int64_t id;           ///< display id; -1: no display
  int64_t displayMask;  ///< the display's GL display mask; -1 when read from JSON
  KyrText name;         ///< a realized display's name, or for match-name the text to look for
  bool isRealized;      ///< the record describes a present display; the fields below are set
  KyrPoint2d topLeft;   ///< in points, global display coordinates, y growing downwards
  int64_t width;        ///< in points
  int64_t height;       ///< in points
  int64_t dpiHorizontal;
  int64_t dpiVertical;
} KyrScreen;

extern const char *KyrScreen__moduleDetails;

/// Kind active, id -1, display mask -1, not realized, position, size and DPI 0; "type" (an
/// unknown text gives active), "id" and "name" as present. A missing "name" gives a new empty
/// text, a "name" that is not a string none.
KyrScreen KyrScreen_makeFromJson(struct json_object *js);
struct json_object *KyrScreen_getJson(KyrScreen screen);
char *KyrScreen_getString(KyrScreen screen);
/// A realized screen: its name, size in points and DPI on three HTML lines; a description: a
/// sentence saying which screen it names.
char *KyrScreen_getSummary(KyrScreen screen);
/// Id, name (as texts), realization, top-left corner (within 1e-5), size and DPI equal; the
/// kind and the display mask take no part.
bool KyrScreen_areEqual(KyrScreen a, KyrScreen b);
/// By id alone.
bool KyrScreen_isLessThan(KyrScreen a, KyrScreen b);
void KyrScreen_retain(KyrScreen screen);
void KyrScreen_release(KyrScreen screen);

/// Resolves a description against the displays present. True, and the realized screen in
/// `realizedScreen` (with a new name text, not retained): for a realized record its copy; for
/// active, primary and secondary what the screen library gives (false, for secondary, when
/// fewer than two displays are online); for match-id and match-name
/// the first display of the list that matches (a byte substring, case-sensitive; an empty
/// name matches the first display). False, writing nothing, when no display matches, for a
/// match-name description without a name, and for a kind outside the table.
bool KyrScreen_realize(KyrScreen screen, KyrScreen *realizedScreen);

// The displays present, given by the screen library (library/KyrScreenCommon), which asks the
// window system; KyrScreen_realize resolves descriptions through them.

/// Realized screens of all online displays, in the window system's order (a new list).
KyrList_KyrScreen KyrScreen_getList(void);
/// The realized screen holding the window with keyboard focus.
KyrScreen KyrScreen_getActive(void);
/// The realized screen of the main display.
KyrScreen KyrScreen_getPrimary(void);
/// The realized screen of the second online display; with fewer than two an unrealized
/// match-name record with id -1, display mask -1 and no name.
KyrScreen KyrScreen_getSecondary(void);
