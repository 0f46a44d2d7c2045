// The layer's shared Pango font map and context.

#include "platform/text/KyrTextPango.h"

namespace {

// The mutex is recursive, so a thread that already holds the lock may call a function that takes
// it again.
std::recursive_mutex &pangoMutex() {
  static auto *mutex = new std::recursive_mutex;  // never destroyed: text may be drawn at exit
  return *mutex;
}

}  // namespace

std::unique_lock<std::recursive_mutex> KyrTextPango_lock(void) {
  return std::unique_lock<std::recursive_mutex>(pangoMutex());
}

PangoContext *KyrTextPango_context(void) {
  // Built once, on the first call, and kept for the life of the process.
  static PangoContext *context = [] {
    PangoFontMap *fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    // The FreeType font map is NULL when cairo was built without that backend; the platform's
    // default map then takes its place.
    if (!fontMap)
      fontMap = pango_cairo_font_map_new();
    PangoContext *made = pango_font_map_create_context(fontMap);
    g_object_unref(fontMap);  // the context holds it
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(made, options);
    cairo_font_options_destroy(options);
    // At 72 dots per inch one point equals one pixel, so font sizes given in points come out as
    // pixels.
    pango_cairo_context_set_resolution(made, 72);
    pango_context_set_round_glyph_positions(made, FALSE);
    pango_context_set_base_dir(made, PANGO_DIRECTION_LTR);
    return made;
  }();
  return context;
}
