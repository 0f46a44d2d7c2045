#pragma once
// Small pieces the rounded themes draw with.

#include "library/KyrLayer.h"
#include "type/KyrAnchor.h"
#include "type/KyrColor.h"
#include "type/KyrFont.h"
#include "type/KyrRenderedLayers.h"
#include "type/list/KyrList_KyrLayer.h"

/// Component by component, alpha included.
KyrColor KyrUiThemeLayers_multiply(KyrColor a, KyrColor b);
/// The font with its colour multiplied by the tint (the font's name is not retained).
KyrFont KyrUiThemeLayers_tint(KyrFont font, KyrColor tint);
/// KyrLayer_makeRoundedRectangle named by a C string, turned 0, sharpness 1.
KyrLayer KyrUiThemeLayers_makeRoundedRectangle(const char *name, KyrColor color, KyrPoint2d center,
                                               double width, double height, double roundness);
/// The roundness that makes a rectangle inset by `inset` on every side follow the corners of
/// an outer one `outerHeight` high with `roundness`.
double KyrUiThemeLayers_innerRoundness(double outerHeight, double inset, double roundness);
/// Frees an unowned layer nobody took (NULL is ignored).
void KyrUiThemeLayers_discard(KyrLayer layer);
/// A label's text layer with its anchor at `position`.
KyrLayer KyrUiThemeLayers_makeLabel(KyrText label, KyrFont font, KyrAnchor anchor,
                                    KyrPoint3d position);
/// The group moved so that its anchor's point lies where the rendered layers put it; NULL (and
/// the group freed) while they have no size yet.
KyrLayer KyrUiThemeLayers_anchor(KyrLayer group, KyrRenderedLayers renderedLayers,
                                 KyrAnchor anchor);

/// A new layer list held for one drawing call.
struct KyrUiThemeLayerList {
  KyrList_KyrLayer list;
  KyrUiThemeLayerList() : list(KyrListCreate_KyrLayer()) { KyrList_KyrLayer_retain(list); }
  KyrUiThemeLayerList(const KyrUiThemeLayerList &) = delete;
  KyrUiThemeLayerList &operator=(const KyrUiThemeLayerList &) = delete;
  ~KyrUiThemeLayerList() { KyrList_KyrLayer_release(list); }
  void append(KyrLayer layer) { KyrListAppendValue_KyrLayer(list, layer); }
};

/// Appends a bordered rounded rectangle: first the border, `borderThickness` wider on every
/// side than the fill and with `roundness`, then the fill of `width` x `height`, whose corners
/// follow the border's. Both are centred on `center`.
void KyrUiThemeLayers_appendBorderedRectangle(KyrUiThemeLayerList &layers, const char *borderName,
                                              KyrColor borderColor, const char *fillName,
                                              KyrColor fillColor, KyrPoint2d center, double width,
                                              double height, double borderThickness,
                                              double roundness);
