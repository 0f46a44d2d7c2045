#pragma once
// A bitmap that text lines are drawn into: premultiplied RGBA, 8 bits a channel, 4 × width
// bytes a row, cleared to transparent. Its user space has y up with the origin at the
// bottom-left corner, and its first row in memory is its top row.
//
// Lines are drawn at a position with a text matrix: a glyph point p lands at
// CTM(position + textMatrix(p)), glyphs being designed y up. A text matrix of (1, -1) draws
// them upside down in user space, so that the memory, read bottom row first, shows them
// upright.
//
// Any thread; one thread at a time per bitmap.

#include "platform/text/KyrTextFrame.h"
#include "platform/text/KyrTextGeometry.h"

#include <memory>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

class KyrTextBitmap {
 public:
  /// NULL for a size below 1 × 1 or when memory runs out.
  static std::unique_ptr<KyrTextBitmap> make(int width, int height);
  ~KyrTextBitmap();
  KyrTextBitmap(const KyrTextBitmap &) = delete;
  KyrTextBitmap &operator=(const KyrTextBitmap &) = delete;

  int getWidth() const { return width; }
  int getHeight() const { return height; }

  /// Changes to the user space (the CTM): a translation, or any transform, applied to points
  /// before the current CTM.
  void translate(double x, double y);
  void concat(const KyrTextAffineTransform &transform);
  /// The text matrix; only its linear part counts (the position is given per line).
  void setTextMatrix(const KyrTextAffineTransform &matrix) { textMatrix = matrix; }
  /// Draws a line of the frame with its origin at (x, y) of the user space, in the frame's
  /// colour.
  void drawLine(const KyrTextFrame &frame, size_t line, double x, double y);

  /// The pixels as described above.
  const unsigned char *getPixels();
  /// Hands the pixel memory over to the caller, who frees it with free(); nothing can be
  /// drawn afterwards.
  unsigned char *takePixels();

 private:
  KyrTextBitmap() = default;
  void finish();

  int width = 0, height = 0;
  unsigned char *pixels = nullptr;
  cairo_surface_t *surface = nullptr;
  cairo_t *cr = nullptr;
  KyrTextAffineTransform textMatrix;
  bool finished = false;
};
