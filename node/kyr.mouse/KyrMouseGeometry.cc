// Mouse position arithmetic: viewport, window-base, full-screen and delta conversions.

#include "node/kyr.mouse/KyrMouseGeometry.h"

#include <cmath>

bool KyrMouseRect_contains(KyrMouseRect rect, double x, double y) {
  return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

KyrPoint2d KyrMouseGeometry_viewToKyr(KyrMouseRect viewport, double x, double y) {
  double w = viewport.width, h = viewport.height;
  if (!(w > 0) || !(h > 0))
    return KyrPoint2d{0, 0};
  double dx = x - viewport.x - (w - 1) / 2;
  double dy = y - viewport.y - (h - 1) / 2;
  if (w > 1 && h > 1) {
    float y1 = float(2 * dy / (w - 1));
    return KyrPoint2d{float(2 * dx / (w - 1)), float(y1 / ((w / (w - 1)) * ((h - 1) / h)))};
  }
  // One point wide or high: the span between first and last column or row is empty, so
  // the one column or row is the centre; distances keep the scale of a whole point.
  double unit = w > 1 ? w - 1 : 1;
  return KyrPoint2d{float(2 * dx / unit), float(2 * dy / unit)};
}

void KyrMouseGeometry_windowBaseToView(double x, double y, int32_t *viewX, int32_t *viewY) {
  *viewX = int32_t(std::lround(x));
  *viewY = int32_t(std::lround(y - 1));
}

bool KyrMouseGeometry_fullScreenToView(KyrMouseRect screen, double x, double y, double *viewX,
                                       double *viewY) {
  // Scaled from the screen's own origin: scaling global coordinates would shift every point
  // of a screen that does not start at 0 towards the origin, off its left or bottom edge.
  int32_t scaledX = int32_t(std::lround(screen.width * (x - screen.x) / (screen.width + 1)));
  int32_t scaledY = int32_t(std::lround(screen.height * (y - screen.y) / (screen.height + 1)));
  *viewX = scaledX;
  *viewY = scaledY;
  return KyrMouseRect_contains({0, 0, screen.width, screen.height}, scaledX, scaledY);
}

KyrPoint2d KyrMouseGeometry_deltaToKyr(double viewWidth, double dx, double dy) {
  if (!(viewWidth > 0))
    return KyrPoint2d{0, 0};
  return KyrPoint2d{float(2 * dx / viewWidth), float(-2 * dy / viewWidth)};
}
