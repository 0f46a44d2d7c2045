#pragma once
// What the on-screen controls (button, toggle, slider) share: their own copy of the window's
// rendered layers, a layer id that ties the layer they fire to where the window drew it, the
// look inputs they last drew with, and the pointer interactions they have walked.
//
// The interaction model: a control is hovered when the pointer's position lies in the layer
// with its id, as the window last drew it; a press or drag start over it presses it; a
// release, click or drag finish ends the press, and activates the control when it happens
// over it; a cancel ends the press without activating. Each interaction list is walked once:
// a list whose first interaction is the one that began the list walked before is taken as
// already walked, so an event that reaches the control through another input doesn't replay
// the last clicks.
//
// A control draws when it has never drawn, when a look input changed, or when its state
// differs from the state it last drew. The state itself is kept whether or not drawing
// succeeds, so that what the control reported and what it holds never disagree.

#include "library/KyrUiTheme.h"
#include "type/KyrAnchor.h"
#include "type/KyrInteraction.h"
#include "type/KyrPoint2d.h"
#include "type/KyrRenderedLayers.h"
#include "type/KyrText.h"
#include "type/list/KyrList_KyrInteraction.h"

#include <cstdint>
#include <functional>

struct KyrUiControl {
  bool isFirstEvent;                ///< no layer has been fired yet
  KyrRenderedLayers renderedLayers;  ///< held
  uint64_t layerId;                 ///< given to every layer fired
  KyrText label;                    ///< held
  KyrAnchor anchor;
  KyrPoint2d position;
  KyrUiTheme theme;  ///< held; the theme input, not the selected theme
  bool isHovered, isPressed;        ///< after the last walk
  bool drawnHovered, drawnPressed;  ///< in the last layer fired
  bool hasWalked;                   ///< lastInteraction is set
  KyrInteraction lastInteraction;   ///< the first of the last non-empty list walked
};

/// The first-event flag set, empty rendered layers held, a new layer id; all else zero.
void KyrUiControl_init(KyrUiControl *control);
/// Releases the rendered layers, the label and the theme.
void KyrUiControl_fini(KyrUiControl *control);

/// A heap block of `size` bytes (zero-filled) registered with the heap, freed by its last
/// release, whose head is a control made by KyrUiControl_init.
void *KyrUiControl_makeInstance(size_t size);

/// Takes the window's interactions (always), root layer and window (when it has them) over.
void KyrUiControl_takeWindow(KyrUiControl *control, KyrRenderedLayers window);
/// Stores the label if it changed (retaining it); whether it did.
bool KyrUiControl_takeLabel(KyrUiControl *control, KyrText label);
/// Stores the theme input if it changed (retaining it); whether it did.
bool KyrUiControl_takeTheme(KyrUiControl *control, KyrUiTheme theme);
/// Stores the anchor or the position if it changed; whether it did.
bool KyrUiControl_takeAnchor(KyrUiControl *control, KyrAnchor anchor);
bool KyrUiControl_takePosition(KyrUiControl *control, KyrPoint2d position);

/// The interaction list to walk: the rendered layers' list, or NULL when it is absent, empty
/// or was walked before. Remembers the list's first interaction.
KyrList_KyrInteraction KyrUiControl_takeNewInteractions(KyrUiControl *control);

/// Whether the point lies in the control's layer as the window last drew it.
bool KyrUiControl_isHovering(KyrUiControl *control, KyrPoint2d point);

/// Walks the list (NULL: nothing) with the press model, updating the hover and press flags
/// and calling `activate` for each activation, in list order.
void KyrUiControl_walk(KyrUiControl *control, KyrList_KyrInteraction interactions,
                       bool *isHovered, bool *isPressed, const std::function<void()> &activate);

/// Whether the control must draw with the hover and press flags given.
bool KyrUiControl_needsDrawing(const KyrUiControl *control, bool lookChanged, bool isHovered,
                               bool isPressed);
/// After a layer was drawn: clears the first-event flag, records what was drawn and gives the
/// layer the control's id.
void KyrUiControl_didDraw(KyrUiControl *control, KyrLayer layer, bool isHovered, bool isPressed);

/// The theme of a control's kind, held while it lives.
class KyrUiControlTheme {
 public:
  KyrUiControlTheme(KyrUiTheme theme, const char *base);
  KyrUiControlTheme(const KyrUiControlTheme &) = delete;
  KyrUiControlTheme &operator=(const KyrUiControlTheme &) = delete;
  ~KyrUiControlTheme();
  /// The selected theme as its kind's class, or NULL when it is of no such class.
  template <typename Kind>
  const Kind *as() const {
    return dynamic_cast<const Kind *>(KyrUiTheme_getObject(theme));
  }

 private:
  KyrUiTheme theme;
};
