// Small pieces the rounded themes draw with.

#include "node/kyr.ui/KyrUiThemeLayers.h"

#include "common/KyrLog.h"
#include "library/KyrSceneText.h"
#include "type/KyrTransform.h"

#include <cmath>

// Supplies the colour, corner, label and anchoring steps from which themed controls are drawn. A
// bordered rectangle is built from two plain ones, with the fill's roundness derived from the
// border's so that the corners run parallel. Layers made here start out unowned, and one that ends
// up unused must be discarded. The functions keep no state between calls.
KyrColor KyrUiThemeLayers_multiply(KyrColor a, KyrColor b) {
  return KyrColor{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

KyrFont KyrUiThemeLayers_tint(KyrFont font, KyrColor tint) {
  // The font came by value, so the caller's own keeps its colour. A white, opaque font takes on
  // the tint exactly.
  font.color = KyrUiThemeLayers_multiply(font.color, tint);
  return font;
}

KyrLayer KyrUiThemeLayers_makeRoundedRectangle(const char *name, KyrColor color, KyrPoint2d center,
                                               double width, double height, double roundness) {
  return KyrLayer_makeRoundedRectangle(KyrText_make(name), color, center, 0, width, height, 1,
                                       roundness);
}

double KyrUiThemeLayers_innerRoundness(double outerHeight, double inset, double roundness) {
  // The straight part of the outer side, (1 - roundness) * outerHeight, is kept and the rest of
  // the inner height goes to the corners. For height 0.09, inset 0.005 and roundness 0.5 that is
  // (0.08 - 0.045) / 0.08 = 0.4375.
  double innerHeight = outerHeight - 2 * inset;
  return (innerHeight - (1 - roundness) * outerHeight) / innerHeight;
}

void KyrUiThemeLayers_discard(KyrLayer layer) {
  // An unowned layer has no reference to release, so one is taken first and its release frees the
  // layer.
  KyrLayer_retain(layer);
  KyrLayer_release(layer);
}

KyrLayer KyrUiThemeLayers_makeLabel(KyrText label, KyrFont font, KyrAnchor anchor,
                                    KyrPoint3d position) {
  KyrSceneObject text = KyrSceneText_make(label, font, true, INFINITY, anchor);
  KyrSceneObject_setTransform(
      text, KyrTransform_makeEuler(position, KyrPoint3d{0, 0, 0}, KyrPoint3d{1, 1, 1}));
  return text;
}

KyrLayer KyrUiThemeLayers_anchor(KyrLayer group, KyrRenderedLayers renderedLayers,
                                 KyrAnchor anchor) {
  uint64_t pixelsWide, pixelsHigh;
  float backingScaleFactor;
  // The group is consumed on this path too, so a caller that gets NULL must not use or free it.
  if (!KyrRenderedLayers_getRenderingDimensions(renderedLayers, &pixelsWide, &pixelsHigh,
                                                &backingScaleFactor)) {
    KyrUiThemeLayers_discard(group);
    return nullptr;
  }
  return KyrLayer_setAnchor(group, anchor, int64_t(pixelsWide), int64_t(pixelsHigh),
                            backingScaleFactor);
}

void KyrUiThemeLayers_appendBorderedRectangle(KyrUiThemeLayerList &layers, const char *borderName,
                                              KyrColor borderColor, const char *fillName,
                                              KyrColor fillColor, KyrPoint2d center, double width,
                                              double height, double borderThickness,
                                              double roundness) {
  // Here the size given is the fill's and the border grows outward from it.
  float outerWidth = float(width + 2 * borderThickness);
  float outerHeight = float(height + 2 * borderThickness);
  layers.append(KyrUiThemeLayers_makeRoundedRectangle(borderName, borderColor, center, outerWidth,
                                                      outerHeight, roundness));
  layers.append(KyrUiThemeLayers_makeRoundedRectangle(
      fillName, fillColor, center, width, height,
      KyrUiThemeLayers_innerRoundness(outerHeight, borderThickness, roundness)));
}
