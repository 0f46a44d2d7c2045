#pragma once
// The arithmetic of mouse positions, free of any window: from view, window-base and screen
// points to the graph's coordinates of a viewport, and movement deltas.
//
// Points here follow the listeners' convention: origin at the bottom left, y upwards. Graph
// coordinates have their origin at the viewport's centre, x from -1 at its first point
// column to 1 at its last, y upwards on the same scale (-h/w to h/w for a w × h viewport).

#include "type/KyrPoint2d.h"

#include <cstdint>

/// A rectangle in points: origin at its bottom-left corner.
struct KyrMouseRect {
  double x = 0, y = 0, width = 0, height = 0;
};

/// Whether the point lies in the rectangle: the minimum edges inside, the maximum edges
/// outside.
bool KyrMouseRect_contains(KyrMouseRect rect, double x, double y);

/// The graph coordinates of a view point in the viewport. A viewport one point wide or high
/// maps its one column or row to 0 (no division by zero); an empty one maps everything to 0.
KyrPoint2d KyrMouseGeometry_viewToKyr(KyrMouseRect viewport, double x, double y);

/// The view point that a window-base point falls on: x and y - 1, each rounded to the
/// nearest whole number, halves away from zero.
void KyrMouseGeometry_windowBaseToView(double x, double y, int32_t *viewX, int32_t *viewY);

/// The point, within the screen's frame, of a screen point over a full-screen window: the
/// point's distance from the screen's origin scaled by width / (width + 1) and height /
/// (height + 1) and rounded, so that the far edge falls on the last point column and row.
/// The result tells whether the point lies on the screen.
bool KyrMouseGeometry_fullScreenToView(KyrMouseRect screen, double x, double y, double *viewX,
                                       double *viewY);

/// A movement of (dx, dy) points (y downwards, as pointer deltas come) in graph units of a
/// view `viewWidth` points wide: (2·dx/w, -2·dy/w); (0, 0) for a view without width.
KyrPoint2d KyrMouseGeometry_deltaToKyr(double viewWidth, double dx, double dy);
