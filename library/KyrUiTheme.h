#pragma once
// KyrUiTheme: a visual style for the on-screen controls. A value is a counted pointer to a
// theme object (NULL: no theme); theme objects are serializable (library/KyrSerializable.h),
// immutable, and read by any thread.
//
// Class tree: KyrSerializable > KyrUiThemeBase > the group (library/KyrUiThemeGroup.h) and the
// abstract kinds below, each with one concrete rounded class (node/kyr.ui/). A control asks
// KyrUiTheme_getSpecificTheme for the theme of its own kind in whatever theme it is given.
//
// JSON: the object's JSON, {"type": class name, members...}; a NULL theme is JSON null.

#include "library/KyrImageText.h"
#include "library/KyrLayer.h"
#include "library/KyrSerializable.h"
#include "type/KyrAnchor.h"
#include "type/KyrOrientation.h"
#include "type/KyrPoint2d.h"
#include "type/KyrRenderedLayers.h"
#include "type/KyrText.h"

#include <cstdint>

struct json_object;

typedef struct KyrUiTheme_struct *KyrUiTheme;

extern const char *KyrUiTheme__moduleDetails;

/// The base of every widget theme; adds nothing.
class KyrUiThemeBase : public KyrSerializable {};

/// A push button's look. Abstract.
class KyrUiThemeButton : public KyrUiThemeBase {
 public:
  /// A new, unowned layer of the button, or NULL when it has no size.
  virtual KyrLayer render(KyrRenderedLayers renderedLayers, KyrText label, KyrPoint2d position,
                          KyrAnchor anchor, bool isHovered, bool isPressed) const = 0;
};

/// An on/off control's look. Abstract.
class KyrUiThemeToggle : public KyrUiThemeBase {
 public:
  /// A new, unowned layer of the control, or NULL while it can't be drawn.
  virtual KyrLayer render(KyrRenderedLayers renderedLayers, KyrText label, KyrPoint2d position,
                          KyrAnchor anchor, bool isHovered, bool isPressed,
                          bool isToggled) const = 0;
};

/// A slider's look and handle geometry. Abstract.
class KyrUiThemeSlider : public KyrUiThemeBase {
 public:
  /// The shortest track the slider is drawn with.
  virtual double minimumTrackLength() const = 0;
  /// A new, unowned layer of the slider centred on the position (before the anchor), or NULL
  /// while the window's size is unknown. `progress` runs from 0 (lower end) to 1.
  virtual KyrLayer render(KyrRenderedLayers renderedLayers, KyrText label, double trackLength,
                          double progress, KyrPoint2d position, KyrAnchor anchor,
                          KyrOrientation orientation, bool isHovered, bool isPressed) const = 0;
  /// How far the handle's centre travels from one end of the range to the other.
  virtual double handleMovementLength(double trackLength) const = 0;
  /// Whether the point (in the frame the slider's layer is placed in) lies on the handle.
  virtual bool isPointInsideSliderHandle(KyrRenderedLayers renderedLayers, double trackLength,
                                         double progress, KyrPoint2d position, KyrAnchor anchor,
                                         KyrOrientation orientation, KyrPoint2d point) const = 0;
};

/// A text field's look. Abstract.
class KyrUiThemeTextField : public KyrUiThemeBase {
 public:
  /// A new, unowned layer of the field (never NULL); `*outTextData` receives the layout of
  /// the drawn text (NULL without one), which the caller frees.
  virtual KyrLayer render(KyrPoint2d renderingSize, double backingScaleFactor, KyrText text,
                          KyrText placeholder, int32_t lineCount, int32_t cursorIndex,
                          int32_t selectionStart, int32_t selectionEnd, KyrPoint2d position,
                          double width, KyrAnchor anchor, bool isHovered, bool isActive,
                          KyrImageTextData *outTextData) const = 0;
};

/// The theme object of a value (NULL for NULL), and the value of an object.
inline KyrUiThemeBase *KyrUiTheme_getObject(KyrUiTheme theme) {
  return reinterpret_cast<KyrUiThemeBase *>(theme);
}
inline KyrUiTheme KyrUiTheme_make(KyrUiThemeBase *object) {
  return reinterpret_cast<KyrUiTheme>(object);
}

/// The theme of kind `base` ("KyrUiThemeButton", "KyrUiThemeSlider", "KyrUiThemeToggle",
/// "KyrUiThemeTextField"): the theme itself when its class name begins with `base`, else the
/// first such element of a group (nested groups aren't searched), else a new default
/// `base`Rounded theme. Not retained for the caller, who retains it while using it.
KyrUiTheme KyrUiTheme_getSpecificTheme(KyrUiTheme theme, const char *base);

// Data type.
KyrUiTheme KyrUiTheme_makeFromJson(struct json_object *js);
struct json_object *KyrUiTheme_getJson(KyrUiTheme theme);
/// The object's summary; "No theme" for NULL.
char *KyrUiTheme_getSummary(KyrUiTheme theme);
/// The compact JSON text; "null" for NULL.
char *KyrUiTheme_getString(KyrUiTheme theme);
/// Two NULLs are equal; NULL equals nothing else.
bool KyrUiTheme_areEqual(KyrUiTheme a, KyrUiTheme b);
/// NULL sorts after every theme.
bool KyrUiTheme_isLessThan(KyrUiTheme a, KyrUiTheme b);
void KyrUiTheme_retain(KyrUiTheme theme);
void KyrUiTheme_release(KyrUiTheme theme);
