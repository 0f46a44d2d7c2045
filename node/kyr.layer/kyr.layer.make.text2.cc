// Node class kyr.layer.make.text2: a text layer.

#include "node/kyr.layer/kyr.layer.make.text2.h"

#include "library/KyrSceneText.h"
#include "type/KyrPoint3d.h"
#include "type/KyrSceneObject.h"
#include "type/KyrTransform.h"

// Builds a text layer by fading the font, making the text from it with its anchor and wrap width,
// and then placing it with a 3D transform. The order matters: the fade has to be in the font
// before the text is made, and the transform and id are set on the finished object. Only the id
// lasts from event to event.
const char *kyr_layer_make_text2__moduleDetails = R"json({
  "title": "Make Text Layer",
  "description": "Makes a layer that shows a text in a font, placed at a point of the window by its anchor, turned and faded.",
  "keywords": ["caption", "font", "label", "string", "title", "type", "typography", "words", "write"],
  "version": "2.0.0",
  "dependencies": ["KyrSceneText", "KyrLayer"],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "text", "type": "KyrText"},
      {"name": "font", "type": "KyrFont"},
      {"name": "anchor", "type": "KyrAnchor", "default": "center-center"},
      {"name": "center", "type": "KyrPoint2d", "default": {"x": 0, "y": 0}},
      {"name": "rotation", "type": "KyrReal", "default": 0},
      {"name": "wrapWidth", "type": "KyrReal", "default": "inf"},
      {"name": "opacity", "type": "KyrReal", "default": 1}
    ],
    "outputs": [{"name": "layer", "type": "KyrLayer"}]
  }
})json";

uint64_t kyr_layer_make_text2__nodeInstanceInit(void) { return KyrSceneObject_getNextId(); }

void kyr_layer_make_text2__nodeInstanceEvent(uint64_t *instanceData, KyrText text, KyrFont font,
                                             KyrAnchor anchor, KyrPoint2d center,
                                             KyrReal rotation, KyrReal wrapWidth,
                                             KyrReal opacity, KyrLayer *layer) {
  // The font is the caller's copy; fading it changes no one else's colour.
  font.color.a = float(double(font.color.a) * opacity);
  // The font goes in already faded: alpha 0.8 at opacity 0.5 arrives here as 0.4.
  KyrLayer made = KyrSceneText_make(text, font, true, wrapWidth, anchor);
  // A 2D placement in 3D terms: z stays 0, scale stays 1 and the turn is about the z axis only.
  // The angle is converted from degrees to radians, so 90 becomes about 1.5708.
  KyrSceneObject_setTransform(
      made, KyrTransform_makeEuler(KyrPoint3d_make(center.x, center.y, 0),
                                   KyrPoint3d_make(0, 0, float(rotation * 3.141592653589793 / 180)),
                                   KyrPoint3d_make(1, 1, 1)));
  KyrLayer_setId(made, *instanceData);
  *layer = made;
}
