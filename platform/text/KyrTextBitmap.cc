// Text drawn with Cairo into a bitmap we own.

#include "platform/text/KyrTextBitmap.h"

#include "platform/text/KyrTextPango.h"

#include <cstdlib>
#include <cstring>

std::unique_ptr<KyrTextBitmap> KyrTextBitmap::make(int width, int height) {
  if (width < 1 || height < 1 || width > 32767 || height > 32767)
    return nullptr;
  std::unique_ptr<KyrTextBitmap> bitmap(new KyrTextBitmap);
  bitmap->width = width;
  bitmap->height = height;
  bitmap->pixels = static_cast<unsigned char *>(calloc(size_t(width) * size_t(height), 4));
  if (!bitmap->pixels)
    return nullptr;
  // Cairo's ARGB32 is premultiplied, one 32-bit word a pixel; 4 × width bytes is a valid stride.
  bitmap->surface = cairo_image_surface_create_for_data(bitmap->pixels, CAIRO_FORMAT_ARGB32,
                                                        width, height, width * 4);
  bitmap->cr = cairo_create(bitmap->surface);
  if (cairo_status(bitmap->cr) != CAIRO_STATUS_SUCCESS)
    return nullptr;
  // Y up, origin at the bottom-left; Cairo's first row is the top one.
  cairo_translate(bitmap->cr, 0, height);
  cairo_scale(bitmap->cr, 1, -1);
  return bitmap;
}

KyrTextBitmap::~KyrTextBitmap() {
  if (cr)
    cairo_destroy(cr);
  if (surface)
    cairo_surface_destroy(surface);
  free(pixels);
}

void KyrTextBitmap::translate(double x, double y) {
  if (cr && !finished)
    cairo_translate(cr, x, y);
}

void KyrTextBitmap::concat(const KyrTextAffineTransform &t) {
  if (!cr || finished)
    return;
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
  // A singular matrix would put Cairo into an error state for good; it draws nothing anyway.
  if (std::abs(t.a * t.d - t.b * t.c) < 1e-12)
    return;
  cairo_transform(cr, &matrix);
}

void KyrTextBitmap::drawLine(const KyrTextFrame &frame, size_t line, double x, double y) {
  if (!cr || finished || line >= frame.lines.size())
    return;
  const KyrTextAffineTransform &m = textMatrix;
  if (std::abs(m.a * m.d - m.b * m.c) < 1e-12)
    return;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_matrix_t text;
  cairo_matrix_init(&text, m.a, m.b, m.c, m.d, 0, 0);
  cairo_transform(cr, &text);
  // Pango draws glyphs in a y-down space; the text space is y up.
  cairo_scale(cr, 1, -1);
  const KyrTextAttributes &a = frame.getAttributes();
  cairo_set_source_rgba(cr, a.red, a.green, a.blue, a.alpha);
  cairo_move_to(cr, 0, 0);
  {
    auto lock = KyrTextPango_lock();
    pango_cairo_show_layout_line(cr, frame.lines[line].layoutLine);
  }
  cairo_restore(cr);
}

void KyrTextBitmap::finish() {
  if (finished || !pixels)
    return;
  finished = true;
  cairo_surface_flush(surface);
  cairo_destroy(cr);
  cr = nullptr;
  cairo_surface_destroy(surface);
  surface = nullptr;
  // Cairo's native-endian ARGB words to RGBA bytes.
  uint32_t *words = reinterpret_cast<uint32_t *>(pixels);
  size_t count = size_t(width) * size_t(height);
  for (size_t i = 0; i < count; ++i) {
    uint32_t w = words[i];
    unsigned char *p = pixels + 4 * i;
    p[0] = (unsigned char)(w >> 16);
    p[1] = (unsigned char)(w >> 8);
    p[2] = (unsigned char)w;
    p[3] = (unsigned char)(w >> 24);
  }
}

const unsigned char *KyrTextBitmap::getPixels() {
  finish();
  return pixels;
}

unsigned char *KyrTextBitmap::takePixels() {
  finish();
  unsigned char *taken = pixels;
  pixels = nullptr;
  return taken;
}
