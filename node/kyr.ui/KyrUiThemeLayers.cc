// Small pieces the rounded themes draw with.

#include "node/kyr.ui/KyrUiThemeLayers.h"

#include "common/KyrLog.h"

KyrColor KyrUiThemeLayers_multiply(KyrColor a, KyrColor b) {
  return KyrColor{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

KyrFont KyrUiThemeLayers_tint(KyrFont font, KyrColor tint) {
  font.color = KyrUiThemeLayers_multiply(font.color, tint);
  return font;
}

KyrLayer KyrUiThemeLayers_makeRoundedRectangle(const char *name, KyrColor color, KyrPoint2d center,
                                               double width, double height, double roundness) {
  return KyrLayer_makeRoundedRectangle(KyrText_make(name), color, center, 0, width, height, 1,
                                       roundness);
}

double KyrUiThemeLayers_innerRoundness(double outerHeight, double inset, double roundness) {
  double innerHeight = outerHeight - 2 * inset;
  return (innerHeight - (1 - roundness) * outerHeight) / innerHeight;
}

void KyrUiThemeLayers_discard(KyrLayer layer) {
  KyrLayer_retain(layer);
  KyrLayer_release(layer);
}
