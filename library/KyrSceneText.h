#pragma once
// Scene texts: text scene objects whose mesh is a unit quad shifted so that the text's anchor
// point sits at the object's origin. The image is not stored: the scene renderer draws the
// text when it draws the object.

#include "type/KyrAnchor.h"
#include "type/KyrBoolean.h"
#include "type/KyrFont.h"
#include "type/KyrPoint2d.h"
#include "type/KyrReal.h"
#include "type/KyrSceneObject.h"
#include "type/KyrText.h"

#include <cstdint>

extern const char *KyrSceneText__moduleDetails;

/// A new text object (count 0); `wrapWidth` +infinity for no wrapping.
KyrSceneObject KyrSceneText_make(KyrText text, KyrFont font, KyrBoolean scaleWithScene,
                                 KyrReal wrapWidth, KyrAnchor anchor);
/// The anchor, read from the quad's first vertex; center-center without a mesh, right-bottom
/// for a mesh that is no anchored quad.
KyrAnchor KyrSceneText_getAnchor(KyrSceneObject object);
/// What the scene renderer adds to the object's translation so that rotated text turns about
/// its anchor point: (0, 0) for a centred anchor and for unrotated text. Measured on the
/// text's unwrapped layout (`wrapWidth` is not used), in units in which the viewport spans 2
/// across its width.
KyrPoint2d KyrSceneText_getAnchorOffset(KyrSceneObject object, float verticalScale,
                                        float rotation, float wrapWidth, int32_t viewportWidth,
                                        int32_t backingScaleFactor);
