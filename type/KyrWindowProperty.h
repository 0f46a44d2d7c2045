#pragma once
// KyrWindowProperty: one window setting that a node class asks of a window: a title, full
// screen on a screen, a position, a size, an aspect-ratio lock or its release, resizability,
// a mouse cursor, a pointer interaction or a window level. A window description
// (type/KyrWindowDescription.h) is an ordered list of them, applied in list order.
//
// A structure passed by value: the kind, the unit of positions and sizes, then the values of
// the kind, which share one storage area (only the fields of the record's kind mean
// anything). A title property holds one reference to its title and a full-screen property one
// to its screen's name; retain and release act on that text and do nothing for other kinds.
//
// JSON: one object whose first key found, in the order "title", "fullScreen" (with
// "screen"), "left" (with "top"), "width" (with "height"), "aspectRatio", "aspectRatioReset",
// "resizable", "cursor", "interaction", "level", gives the kind; "unit" is read for every
// kind and written for positions and sizes. No such key gives the kind -1 (no setting).

#include "type/KyrBoolean.h"
#include "type/KyrCoordinateUnit.h"
#include "type/KyrCursor.h"
#include "type/KyrInteger.h"
#include "type/KyrInteraction.h"
#include "type/KyrList.h"
#include "type/KyrReal.h"
#include "type/KyrScreen.h"
#include "type/KyrText.h"

#include <cstdint>

struct json_object;

/// The kind of a window property; -1 when the record has none.
enum KyrWindowPropertyType : int32_t {
  KyrWindowProperty_Title = 0,
  KyrWindowProperty_FullScreen = 1,
  KyrWindowProperty_Position = 2,
  KyrWindowProperty_Size = 3,
  KyrWindowProperty_AspectRatio = 4,
  KyrWindowProperty_AspectRatioReset = 5,
  KyrWindowProperty_Resizable = 6,
  KyrWindowProperty_Cursor = 7,
  KyrWindowProperty_Interaction = 8,
  KyrWindowProperty_Level = 9,
};

/// Where a window stands among the others.
enum KyrWindowLevel : int32_t {
  KyrWindowLevel_Background = 0,
  KyrWindowLevel_Normal = 1,
  KyrWindowLevel_Floating = 2,
};

typedef struct KyrWindowProperty {
  KyrWindowPropertyType type;
  KyrCoordinateUnit unit;  ///< of left and top, width and height
  union {
    KyrText title;
    struct {
      KyrBoolean fullScreen;  ///< true: full screen; false: windowed
      KyrScreen screen;
    };
    struct {
      KyrInteger left;  ///< from the top left of the primary screen
      KyrInteger top;
    };
    struct {
      KyrInteger width;  ///< of the content
      KyrInteger height;
    };
    KyrReal aspectRatio;  ///< width / height
    KyrBoolean resizable;
    KyrCursor cursor;
    KyrInteraction interaction;
    KyrWindowLevel level;
  };
} KyrWindowProperty;

extern const char *KyrWindowProperty__moduleDetails;

/// The property of an object (Module comment); NULL gives kind -1 with every other field 0.
KyrWindowProperty KyrWindowProperty_makeFromJson(struct json_object *js);
/// The keys of the kind, in order; the empty object for kind -1 and other unknown kinds.
struct json_object *KyrWindowProperty_getJson(KyrWindowProperty property);
char *KyrWindowProperty_getString(KyrWindowProperty property);
/// One line saying what the property changes, such as "Change Window Size: 640x480 Pixels".
char *KyrWindowProperty_getSummary(KyrWindowProperty property);
/// A new list (not retained) of the properties of that kind, in list order; empty for a NULL
/// or empty list.
KyrList_KyrWindowProperty KyrWindowProperty_getPropertiesWithType(
    KyrList_KyrWindowProperty properties, KyrWindowPropertyType type);
void KyrWindowProperty_retain(KyrWindowProperty property);
void KyrWindowProperty_release(KyrWindowProperty property);

/// "Background", "Normal", "Floating" or "Unknown"; a constant, not to be freed.
const char *KyrWindowLevel_getLabel(KyrWindowLevel level);
