#pragma once
// A text laid out in lines, the way a typesetter frame does it: one font, one colour,
// optional underline and extra spacing after every character, lines broken at line feeds and,
// with a finite wrap width, between words (inside a word that is wider than the line).
//
// Lines are read as the layout gives them: each line's range of UTF-16 code units (including
// the line break that ends it; no line follows a final line break, and an empty text has no
// lines), the horizontal offset of every position from the line's origin, the line's glyph
// image bounds, and the width of its trailing white space. All lengths are pixels; the line's
// origin lies on its baseline at its left end, y up. Every line starts at x 0: lines are not
// aligned here.
//
// Any thread (the layer serialises its Pango calls).

#include "platform/text/KyrTextFont.h"
#include "platform/text/KyrTextGeometry.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _PangoLayout;
struct _PangoLayoutLine;

/// How the text looks.
struct KyrTextAttributes {
  double red = 1, green = 1, blue = 1, alpha = 1;  ///< not premultiplied
  bool underline = false;
  double kern = 0;  ///< extra pixels after every character (negative: tighter)
};

class KyrTextFrame {
 public:
  /// Lays the text out in lines no wider than `wrapWidth` pixels (infinity or anything past
  /// a million pixels: lines break only at line breaks). NULL when the bytes are not
  /// well-formed UTF-8.
  static std::unique_ptr<KyrTextFrame> make(std::string_view utf8, const KyrTextFont &font,
                                            const KyrTextAttributes &attributes, double wrapWidth);
  ~KyrTextFrame();
  KyrTextFrame(const KyrTextFrame &) = delete;
  KyrTextFrame &operator=(const KyrTextFrame &) = delete;

  /// The text's length in UTF-16 code units.
  size_t getLength() const { return byteAtUnit.size() - 1; }
  size_t getLineCount() const { return lines.size(); }
  /// The line's code units, its line break included.
  KyrTextRange getLineRange(size_t line) const;
  /// Where the caret before the code unit `index` (counted from the text's start) stands on
  /// the line, from the line's origin. Positions before the line give its start, positions
  /// at or after its end (its line break included) the end of its last character. The second
  /// unit of a surrogate pair stands after its character.
  double getOffsetForIndex(size_t line, size_t index) const;
  /// The bounds of the line's inked pixels from its origin (y up); zero for a line without ink.
  KyrTextRect getLineImageBounds(size_t line) const;
  /// The advance of the white space at the line's end (its line break excepted).
  double getLineTrailingWhitespaceWidth(size_t line) const;
  const KyrTextAttributes &getAttributes() const { return attributes; }

 private:
  friend class KyrTextBitmap;
  struct Line {
    _PangoLayoutLine *layoutLine;  ///< owned by the layout
    size_t startByte;              ///< first byte
    size_t contentEndByte;         ///< end of the characters drawn (before the line break)
    KyrTextRange range;
  };
  KyrTextFrame() = default;
  double offsetAtByte(const Line &line, size_t byte) const;

  _PangoLayout *layout = nullptr;
  std::string text;
  KyrTextAttributes attributes;
  std::vector<size_t> unitAtByte;  ///< per byte (and the end): the code unit its character starts at
  std::vector<size_t> byteAtUnit;  ///< per code unit (and the end): the byte where the caret before it stands
  std::vector<Line> lines;
};
