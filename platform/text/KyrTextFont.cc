// Font names of the graph resolved through fontconfig (Pango's fontconfig font map).

#include "platform/text/KyrTextFont.h"

#include "platform/text/KyrTextPango.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Lets spellings meet in one table key: "Helvetica Neue" and "HelveticaNeue" both become
// "helveticaneue". The casts matter because the ctype functions are undefined for negative char
// values.
std::string folded(std::string_view s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Families of other systems and the installed family that takes each one's place.
const char *installedStandIn(const std::string &family) {
  static const struct {
    const char *family;
    const char *standIn;
  } table[] = {
      {"", "Liberation Sans"},
      {"helvetica", "Liberation Sans"},
      {"helveticaneue", "Liberation Sans"},
      {"arial", "Liberation Sans"},
      {"arialmt", "Liberation Sans"},
      {"lucidagrande", "Liberation Sans"},
      {"sfns", "Liberation Sans"},
      {"sfnsdisplay", "Liberation Sans"},
      {"sfnstext", "Liberation Sans"},
      {"times", "Liberation Serif"},
      {"timesroman", "Liberation Serif"},
      {"timesnewroman", "Liberation Serif"},
      {"timesnewromanps", "Liberation Serif"},
      {"timesnewromanpsmt", "Liberation Serif"},
      {"georgia", "Liberation Serif"},
      {"courier", "Liberation Mono"},
      {"couriernew", "Liberation Mono"},
      {"couriernewps", "Liberation Mono"},
      {"couriernewpsmt", "Liberation Mono"},
      {"menlo", "DejaVu Sans Mono"},
      {"monaco", "DejaVu Sans Mono"},
      {"sfmono", "DejaVu Sans Mono"},
      {"andalemono", "DejaVu Sans Mono"},
      {"avenir", "DejaVu Sans"},
      {"avenirnext", "DejaVu Sans"},
      {"futura", "DejaVu Sans"},
      {"verdana", "DejaVu Sans"},
      {"gillsans", "DejaVu Sans"},
      {"optima", "DejaVu Sans"},
      {"tahoma", "DejaVu Sans"},
      {"geneva", "DejaVu Sans"},
  };
  // Compares whole folded names, so the keys must be lower case without blanks or punctuation. The
  // empty key serves a request without a name.
  for (const auto &entry : table)
    if (family == entry.family)
      return entry.standIn;
  return nullptr;
}

// "GillSans" -> "Gill Sans"; names with blanks stay as they are.
std::string spacedFamily(std::string_view family) {
  if (family.find(' ') != std::string_view::npos)
    return std::string(family);
  std::string out;
  for (size_t i = 0; i < family.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(family[i]);
    // Splits only where a capital follows a small letter, so runs of capitals stay whole: "DINPro"
    // is unchanged, while "OpenSansCondensed" becomes "Open Sans Condensed".
    if (i > 0 && std::isupper(c) && std::islower(static_cast<unsigned char>(family[i - 1])))
      out += ' ';
    out += char(c);
  }
  return out;
}

// The weight of a style word, or 0 when the word names none.
int weightOfStyle(const std::string &style) {
  static const struct {
    const char *word;
    int weight;
  } table[] = {
      {"thin", 100},      {"hairline", 100},  {"ultralight", 200}, {"extralight", 200},
      {"light", 300},     {"", 400},          {"regular", 400},    {"roman", 400},
      {"book", 400},      {"normal", 400},    {"plain", 400},      {"medium", 500},
      {"semibold", 600},  {"demibold", 600},  {"demi", 600},       {"bold", 700},
      {"extrabold", 800}, {"ultrabold", 800}, {"heavy", 800},      {"black", 900},
  };
  // Matches the whole word, so "ultralight" is not taken for "light" and the order of rows doesn't
  // matter. The empty word, left when a style was only "Italic", is 400.
  for (const auto &entry : table)
    if (style == entry.word)
      return entry.weight;
  return 0;
}

}  // namespace

// Example: "GillSans-SemiBoldItalic" splits at the dash. The style folds to "semibolditalic",
// loses "italic" and leaves "semibold", weight 600; the family folds to "gillsans", which gives
// DejaVu Sans.
KyrTextFontRequest KyrTextFont_request(std::string_view name) {
  KyrTextFontRequest request;
  std::string_view family = name;
  // The last dash counts, so a family may contain dashes itself. A dash at the very start would
  // leave no family, so such a name is kept whole.
  size_t dash = name.rfind('-');
  if (dash != std::string_view::npos && dash > 0) {
    std::string style = folded(name.substr(dash + 1));
    for (const char *slant : {"italic", "oblique"})
      if (size_t at = style.find(slant); at != std::string::npos) {
        request.italic = true;
        // The slant is cut out so that the rest can match a weight word exactly.
        style.erase(at, strlen(slant));
      }
    int weight = weightOfStyle(style);
    // A style word that names nothing we know still ends the family ("Futura-CondensedMedium").
    request.weight = weight ? weight : 400;
    family = name.substr(0, dash);
  }
  if (const char *standIn = installedStandIn(folded(family)))
    request.families = standIn;
  else
    request.families = spacedFamily(family) + ",sans-serif";
  return request;
}

std::unique_ptr<KyrTextFont> KyrTextFont::make(std::string_view name, double pixelSize) {
  KyrTextFontRequest request = KyrTextFont_request(name);
  std::unique_ptr<KyrTextFont> font(new KyrTextFont);
  // Pango counts 1024 units to a pixel, so the lower bound is one unit and the size never rounds
  // down to zero.
  font->pixelSize = std::max(pixelSize, 1.0 / 1024);
  PangoFontDescription *description = pango_font_description_new();
  pango_font_description_set_family(description, request.families.c_str());
  pango_font_description_set_weight(description, PangoWeight(request.weight));
  pango_font_description_set_style(description,
                                   request.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // An absolute size is in device units, not points, so the screen resolution doesn't scale it.
  pango_font_description_set_absolute_size(description, font->pixelSize * PANGO_SCALE);
  // From here the font owns the description and its destructor frees it.
  font->description = description;
  font->weight = request.weight;

  // Held until the function returns, so loading the font and reading its metrics both happen under
  // the lock.
  auto lock = KyrTextPango_lock();
  PangoContext *context = KyrTextPango_context();
  // If nothing loads, the font is still returned, with the requested weight, an empty family and
  // zero metrics.
  if (PangoFont *loaded = pango_context_load_font(context, description)) {
    PangoFontDescription *chosen = pango_font_describe(loaded);
    if (const char *chosenFamily = pango_font_description_get_family(chosen))
      font->family = chosenFamily;
    // Replaces the requested weight with the one found, which can differ when the family lacks it.
    font->weight = int(pango_font_description_get_weight(chosen));
    pango_font_description_free(chosen);
    PangoFontMetrics *metrics = pango_font_get_metrics(loaded, nullptr);
    font->ascent = KyrTextPango_pixels(pango_font_metrics_get_ascent(metrics));
    font->descent = KyrTextPango_pixels(pango_font_metrics_get_descent(metrics));
    double height = KyrTextPango_pixels(pango_font_metrics_get_height(metrics));
    // The gap is what the line height leaves over: height 20, ascent 15 and descent 4 give 1. A
    // height of 18 would give -1 and is held at 0.
    font->leading = std::max(0.0, height - font->ascent - font->descent);
    pango_font_metrics_unref(metrics);
    g_object_unref(loaded);
  }
  return font;
}

KyrTextFont::~KyrTextFont() {
  if (description)
    pango_font_description_free(description);
}
