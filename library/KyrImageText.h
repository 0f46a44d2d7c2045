#pragma once
// Text drawn into images, and the layout record that says where its lines and characters lie.
//
// A text is laid out in its font at the target's pixel size (points × backing scale factor),
// broken into lines at line feeds and at the wrap width, turned by a rotation and squeezed by
// a vertical scale, and drawn into a premultiplied RGBA bitmap that becomes a KyrImage, first
// line at the top. Images are kept in a process-wide cache keyed by the text and everything
// that changes its pixels; a sweep every second drops entries unused for more than a second.
// The cache is made at the first drawable text and emptied by a terminator at exit.
//
// Coordinates of the layout are pixels; the queries below work in whatever units the record
// holds, and KyrImageTextData_convertToKyrCoordinates turns a record into scene units (the
// default window's width, KyrGraphicsWindowDefaultWidth points, spans 2). Character indices
// count UTF-16 code units. Query positions are relative to the centre of the text's box, x to
// the right, y up; line 0 is the top line.
//
// Any thread.

#include "platform/text/KyrTextFrame.h"
#include "type/KyrAnchor.h"
#include "type/KyrFont.h"
#include "type/KyrHorizontalAlignment.h"
#include "type/KyrImage.h"
#include "type/KyrPoint2d.h"
#include "type/KyrRectangle.h"
#include "type/KyrText.h"

#include <cstdint>
#include <memory>

extern const char *KyrImageText__moduleDetails;

/// The layout of a text. A heap value (count 0 when made); the arrays belong to it.
typedef struct _KyrImageTextData {
  double width, height;  ///< the image's pixel size: the transformed box rounded up, plus 2
  double lineHeight;     ///< ascent + descent + leading
  KyrRectangle bounds;             ///< the layout box before rotation and vertical scale
  KyrRectangle transformedBounds;  ///< the box of `bounds` after them
  /// The corners of `bounds` (least x and y, greatest x least y, greatest x and y, least x
  /// greatest y) after rotation and vertical scale, less the least x and y of
  /// `transformedBounds`.
  KyrPoint2d transformedCorners[4];
  uint32_t lineCount;  ///< counting the empty line after a final line feed
  uint32_t *lineCounts;        ///< code units on each line
  KyrRectangle *lineBounds;    ///< each line's box after rotation and vertical scale
  double *lineWidthsPixels;    ///< width of each line's glyph image bounds
  double *lineXOriginsPixels;  ///< left edge of each line's glyph image bounds
  double *charAdvance;         ///< each code unit's horizontal advance
  uint32_t charCount;          ///< the text's length in code units
  KyrHorizontalAlignment horizontalAlignment;  ///< the font's
  KyrAnchor anchor;  ///< not set by the layout: where the caller's position refers to
} *KyrImageTextData;

/// A record with no lines (the arrays NULL), registered with the heap.
KyrImageTextData KyrImageTextData_make(void);
/// The heap's destructor of a record: frees the arrays and the record.
void KyrImageTextData_free(void *record);

// Images.

/// The text's image, or NULL for an empty or malformed text, a point size or vertical scale
/// below 1e-5, or a failed upload. The image comes with a reference of the caller's own,
/// which the caller releases when done with it; the cache keeps another of its own.
/// `rotation` is in radians (counter-clockwise); `wrapWidth` in units of half the default
/// window width (+infinity: no wrapping). `outCorners` (four points, or NULL) receives the
/// layout's `transformedCorners`.
KyrImage KyrImage_makeText(KyrText text, KyrFont font, float backingScaleFactor,
                           float verticalScale, float rotation, float wrapWidth,
                           KyrPoint2d *outCorners);
/// Centre (0, 0) and as size the extent of the corners KyrImage_makeText reports for the same
/// arguments (taken as 32-bit floats); the zero rectangle for a text that makes no image.
KyrRectangle KyrImage_getTextRectangle(KyrText text, KyrFont font, double backingScaleFactor,
                                       double verticalScale, double rotation, float wrapWidth);
/// The layout of the text without wrapping (only line feeds break lines), with
/// `includeTrailingWhitespace` counting each line's trailing white space in its width. NULL
/// for an empty or malformed text. A new record (count 0).
KyrImageTextData KyrImage_getTextImageData(KyrText text, KyrFont font, double backingScaleFactor,
                                           double verticalScale, double rotation,
                                           bool includeTrailingWhitespace);

/// The line-layout transform: rotation by -rotation after a scale of (1, verticalScale).
typedef KyrTextAffineTransform KyrImageTextTransform;

/// Lays the text out (see the module's source) and fills `data`. Gives the lines, or NULL
/// for a malformed text; the text font through `outFont` and the layout transform through
/// `outTransform` when given.
std::unique_ptr<KyrTextFrame> KyrImageText_createCTLines(KyrText text, KyrFont font,
                                                         double backingScaleFactor,
                                                         double verticalScale, double rotation,
                                                         double wrapWidth,
                                                         bool includeTrailingWhitespace,
                                                         std::unique_ptr<KyrTextFont> *outFont,
                                                         KyrImageTextData data,
                                                         KyrImageTextTransform *outTransform);

// The cache.

/// Static initialiser: no sweep timer yet.
void KyrImageTextCache_preinit(void);
/// Process terminator: stops the sweep and releases every cached image. Makes no GL call
/// (the textures only go back to the pool's free list), so it is safe after the GL layer is gone.
void KyrImageTextCache_fini(void);
/// The sweep: drops the entries unused for more than a second. The timer runs it every second.
void KyrImageTextCache_cleanup(void);
/// The number of cached images (tests, diagnostics).
size_t KyrImageTextCache_getEntryCount(void);
/// The clock of last use and of the sweep, in seconds; NULL restores KyrLogGetTime (tests).
void KyrImageTextCache_setClock(double (*clock)(void));

// Measuring in scene units (s: the screen width in pixels, b: the backing scale factor).

/// The text's size without wrapping; (0, 0) for a text that makes no image.
KyrPoint2d KyrImageText_getTextSize(KyrText text, KyrFont font, float screenWidth,
                                    double backingScaleFactor);
/// The font's ascent + descent + leading.
double KyrImageText_getLineHeight(KyrFont font, double screenWidth, double backingScaleFactor);
/// s ÷ b ÷ KyrGraphicsWindowDefaultWidth.
double KyrImageText_getVerticalScale(double screenWidth, double backingScaleFactor);
/// Converts the record's sizes, line boxes and advances from pixels into scene units, in
/// place; `transformedBounds`, `transformedCorners` and the two pixel arrays stay pixels.
void KyrImageTextData_convertToKyrCoordinates(KyrImageTextData data, double screenWidth,
                                              double backingScaleFactor);

// Queries on a record.

/// Where line `line` starts: its left end by the record's alignment, at its bottom.
KyrPoint2d KyrImageTextData_getPositionForLineIndex(KyrImageTextData data, uint32_t line);
/// The line that holds the character, and through `outLineFirstChar` (or NULL) its first
/// character; an index at or past the end gives the last line.
uint32_t KyrImageTextData_getLineWithCharIndex(KyrImageTextData data, uint32_t charIndex,
                                               uint32_t *outLineFirstChar);
/// The caret position before the character (the index clamped to the text), and its line.
KyrPoint2d KyrImageTextData_getPositionForCharIndex(KyrImageTextData data, uint32_t charIndex,
                                                    uint32_t *outLine);
/// Rectangles covering [first, first + count), one per line the range touches, as a heap
/// array the caller frees (NULL for none); their number through `outCount`.
KyrRectangle *KyrImageTextData_getRectsForHighlight(KyrImageTextData data, uint32_t firstChar,
                                                    uint32_t charCount, uint32_t *outCount);
/// The first character of the line (the line clamped to the record's lines).
uint32_t KyrImageTextData_getCharIndexForLine(KyrImageTextData data, uint32_t line);
/// The rest of the character's line from its caret position, and through `outCharsLeft` the
/// characters from it to the line's end.
KyrRectangle KyrImageTextData_layoutRowAtIndex(KyrImageTextData data, uint32_t charIndex,
                                               int64_t *outCharsLeft);
/// The character nearest to the point, given relative to the record's `anchor`.
uint32_t KyrImageTextData_getNearestCharToPoint(KyrImageTextData data, KyrPoint2d point);
