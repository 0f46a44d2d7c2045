#pragma once
// Fonts named as the graph names them, in PostScript style ("Helvetica-Light",
// "Avenir-Medium"), resolved through fontconfig to an installed family by family and weight.
//
// The family part before the last "-" picks a family: well-known families of other systems
// stand for the installed ones that take their place (Helvetica and Arial: Liberation Sans;
// Times: Liberation Serif; Courier: Liberation Mono; Menlo and Monaco: DejaVu Sans Mono;
// Avenir, Futura, Verdana and their like: DejaVu Sans); any other family is asked for by its
// own name (a run-together name split into words), with fontconfig's sans-serif behind it.
// The style part gives the weight ("Thin" 100 ... "Light" 300, "Medium" 500, "Bold" 700,
// "Black" 900) and italics ("Italic", "Oblique"). No name means Helvetica.
//
// Any thread.

#include <memory>
#include <string>
#include <string_view>

struct _PangoFontDescription;

/// What fontconfig is asked for.
struct KyrTextFontRequest {
  std::string families;  ///< comma-separated, in order of preference
  int weight = 400;      ///< CSS weight, 100 to 900
  bool italic = false;
};

/// The request for a font name of the graph.
KyrTextFontRequest KyrTextFont_request(std::string_view name);

/// A font at a size in pixels.
class KyrTextFont {
 public:
  /// Never NULL: fontconfig always finds some font. A size below 1/1024 pixel is taken as
  /// that much.
  static std::unique_ptr<KyrTextFont> make(std::string_view name, double pixelSize);
  ~KyrTextFont();
  KyrTextFont(const KyrTextFont &) = delete;
  KyrTextFont &operator=(const KyrTextFont &) = delete;

  double getPixelSize() const { return pixelSize; }
  /// Above the baseline, below it, and the gap the font asks for between lines (pixels).
  double getAscent() const { return ascent; }
  double getDescent() const { return descent; }
  double getLeading() const { return leading; }
  /// The installed family and weight that fontconfig chose.
  const std::string &getFamily() const { return family; }
  int getWeight() const { return weight; }

  /// The Pango description of the chosen font (for the layer's own layouts).
  const _PangoFontDescription *getDescription() const { return description; }

 private:
  KyrTextFont() = default;
  _PangoFontDescription *description = nullptr;
  double pixelSize = 0, ascent = 0, descent = 0, leading = 0;
  std::string family;
  int weight = 400;
};
