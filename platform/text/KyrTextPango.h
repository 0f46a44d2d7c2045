#pragma once
// The layer's shared Pango state (internal to platform/text). Pango's font map and context
// are not thread-safe, so every use of them, layout and drawing alike, holds the lock.

#include <pango/pangocairo.h>

#include <mutex>

/// The lock that guards every Pango call of the layer.
std::unique_lock<std::recursive_mutex> KyrTextPango_lock(void);
/// The one Pango context, on a fontconfig font map with unhinted metrics and unrounded glyph
/// positions, so that sizes scale linearly with the pixel size. Call with the lock held.
PangoContext *KyrTextPango_context(void);

/// Pango units from pixels and back.
inline int KyrTextPango_units(double pixels) { return int(pixels * PANGO_SCALE + (pixels < 0 ? -0.5 : 0.5)); }
inline double KyrTextPango_pixels(int units) { return double(units) / PANGO_SCALE; }
