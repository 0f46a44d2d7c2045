// Measuring texts in scene units, and the queries on a layout record.

#include "library/KyrImageText.h"

#include "platform/app/KyrApp.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Scene units per pixel, over 2: k = s ÷ b ÷ default width, and a length L is L × k ÷ s × 2.
double unitsPerPixelHalf(double screenWidth, double backingScaleFactor) {
  // The screen width cancels out once a length is multiplied by k and divided by s, leaving L × 2
  // ÷ (b × default width), apart from rounding. With b = 2, 100 pixels come to 100 ÷ default width
  // scene units.
  return screenWidth / backingScaleFactor / KyrGraphicsWindowDefaultWidth;
}

// An index past the last line has width 0, so callers can place such a line without reading beyond
// `lineBounds`.
double lineWidth(KyrImageTextData data, uint32_t line) {
  return line < data->lineCount ? data->lineBounds[line].size.x : 0;
}

}  // namespace

KyrPoint2d KyrImageText_getTextSize(KyrText text, KyrFont font, float screenWidth,
                                    double backingScaleFactor) {
  KyrRectangle r = KyrImage_getTextRectangle(text, font, backingScaleFactor, 1, 0, INFINITY);
  // A text that makes no image has a zero rectangle; leaving here also keeps the width from being
  // a zero divisor in the height below.
  if (r.size.x <= 0)
    return KyrPoint2d{0, 0};
  double s = screenWidth;
  double k = s / backingScaleFactor / KyrGraphicsWindowDefaultWidth;
  float width = float(k * r.size.x / s * 2);
  // The height follows from the pixel aspect ratio and the width already rounded to float, so the
  // two keep the image's proportions.
  float height = float((k * r.size.y) / (k * r.size.x) * width);
  return KyrPoint2d{width, height};
}

double KyrImageText_getLineHeight(KyrFont font, double screenWidth, double backingScaleFactor) {
  auto textFont = KyrTextFont::make(font.fontName ? font.fontName : "",
                                    font.pointSize * backingScaleFactor);
  double k = unitsPerPixelHalf(screenWidth, backingScaleFactor);
  return (textFont->getAscent() + textFont->getDescent() + textFont->getLeading()) * k /
         screenWidth * 2;
}

double KyrImageText_getVerticalScale(double screenWidth, double backingScaleFactor) {
  return screenWidth / backingScaleFactor / KyrGraphicsWindowDefaultWidth;
}

// Works in place and leaves no mark on the record, so it must run once per record: a second call
// would scale the values again.
void KyrImageTextData_convertToKyrCoordinates(KyrImageTextData data, double screenWidth,
                                              double backingScaleFactor) {
  if (!data)
    return;
  const double s = screenWidth;
  const double k = unitsPerPixelHalf(screenWidth, backingScaleFactor);
  auto units = [&](double pixels) { return pixels * k / s * 2; };
  auto convert = [&](KyrRectangle &r) {
    r.center = KyrPoint2d{float(units(r.center.x)), float(units(r.center.y))};
    r.size = KyrPoint2d{float(units(r.size.x)), float(units(r.size.y))};
  };
  // The height is scaled by its ratio to the pixel width, which the next assignment overwrites.
  double oldWidth = data->width;
  data->width = units(data->width);
  data->height = data->height * k / (oldWidth * k) * data->width;
  data->lineHeight = units(data->lineHeight);
  convert(data->bounds);
  for (uint32_t i = 0; i < data->lineCount; ++i)
    convert(data->lineBounds[i]);
  for (uint32_t i = 0; i < data->charCount; ++i)
    data->charAdvance[i] = double(float(k * data->charAdvance[i])) / s * 2;
}

KyrPoint2d KyrImageTextData_getPositionForLineIndex(KyrImageTextData data, uint32_t line) {
  if (!data || !data->lineCount)
    return KyrPoint2d{0, 0};
  double x;
  switch (data->horizontalAlignment) {
    case KyrHorizontalAlignment_Center:
      x = -0.5 * lineWidth(data, line);
      break;
    case KyrHorizontalAlignment_Right:
      x = 0.5 * data->width - lineWidth(data, line);
      break;
    default:
      x = -0.5 * data->width;
  }
  double y = data->lineHeight * (double(data->lineCount) - double(line)) - data->lineHeight -
             0.5 * data->height;
  return KyrPoint2d{float(x), float(y)};
}

uint32_t KyrImageTextData_getLineWithCharIndex(KyrImageTextData data, uint32_t charIndex,
                                               uint32_t *outLineFirstChar) {
  uint32_t start = 0;
  uint32_t lineCount = data ? data->lineCount : 0;
  for (uint32_t j = 0; j < lineCount; ++j) {
    if (uint64_t(start) + data->lineCounts[j] > charIndex) {
      if (outLineFirstChar)
        *outLineFirstChar = start;
      return j;
    }
    start += data->lineCounts[j];
  }
  // At or past the end: the last line.
  uint32_t last = lineCount ? lineCount - 1 : 0;
  // The loop has added up every line's count by now, so taking the last one off gives that line's
  // first character.
  if (outLineFirstChar)
    *outLineFirstChar = lineCount ? start - data->lineCounts[last] : 0;
  return last;
}

KyrPoint2d KyrImageTextData_getPositionForCharIndex(KyrImageTextData data, uint32_t charIndex,
                                                    uint32_t *outLine) {
  if (!data) {
    if (outLine)
      *outLine = 0;
    return KyrPoint2d{0, 0};
  }
  // An index equal to the length is kept, giving the caret after the last character; the clamp
  // also keeps the loop below inside `charAdvance`.
  uint32_t c = std::min(charIndex, data->charCount);
  uint32_t first = 0;
  uint32_t line = KyrImageTextData_getLineWithCharIndex(data, c, &first);
  KyrPoint2d p = KyrImageTextData_getPositionForLineIndex(data, line);
  double x = p.x;
  for (uint32_t i = first; i < c; ++i)
    x += data->charAdvance[i];
  if (outLine)
    *outLine = line;
  return KyrPoint2d{float(x), p.y};
}

// Walks the range one character at a time, adding up advances, and closes a rectangle at each
// line's end and at the range's end. With counts 5 and 4, the range of 4 characters from 3 gives
// one rectangle for characters 3 and 4 and another for 5 and 6. Only the first starts at a caret
// position; later ones start where their line does.
KyrRectangle *KyrImageTextData_getRectsForHighlight(KyrImageTextData data, uint32_t firstChar,
                                                    uint32_t charCount, uint32_t *outCount) {
  std::vector<KyrRectangle> rects;
  if (data && data->lineCount && charCount) {
    uint32_t lineFirst = 0;
    uint32_t line = KyrImageTextData_getLineWithCharIndex(data, firstChar, &lineFirst);
    KyrPoint2d origin = KyrImageTextData_getPositionForCharIndex(data, firstChar, nullptr);
    double w = 0;
    // A 64-bit end lets a caller pass a huge count to mean the rest of the text; the loop stops
    // when the lines run out.
    uint64_t end = uint64_t(firstChar) + charCount;
    for (uint64_t i = firstChar; i < end; ++i) {
      w += i < data->charCount ? data->charAdvance[i] : 0;
      bool last = i + 1 == end;
      if (last || i + 1 >= uint64_t(lineFirst) + data->lineCounts[line]) {
        // The minimum width, in the record's units, keeps a rectangle from vanishing when its
        // advances add up to 0.
        KyrPoint2d size{float(std::max(w, 0.01)), float(data->lineHeight)};
        // Positions are lower left corners while a rectangle stores its centre, hence the half
        // sizes.
        rects.push_back(KyrRectangle{
            KyrPoint2d{origin.x + size.x * 0.5f, origin.y + size.y * 0.5f}, size});
        lineFirst += data->lineCounts[line];
        // The line moves on only if the range continues, because `last` is tested first.
        if (last || ++line >= data->lineCount)
          break;
        origin = KyrImageTextData_getPositionForLineIndex(data, line);
        w = 0;
      }
    }
  }
  if (outCount)
    *outCount = uint32_t(rects.size());
  if (rects.empty())
    return nullptr;
  // The caller releases the array with free, so it has to come from malloc and not from the
  // vector.
  auto *array = static_cast<KyrRectangle *>(malloc(rects.size() * sizeof(KyrRectangle)));
  std::copy(rects.begin(), rects.end(), array);
  return array;
}

// Adds the counts of the lines before it; a line at or past the line count therefore gives the sum
// of all counts, the index after the last character.
uint32_t KyrImageTextData_getCharIndexForLine(KyrImageTextData data, uint32_t line) {
  if (!data)
    return 0;
  uint32_t index = 0;
  for (uint32_t i = 0; i < std::min(line, data->lineCount); ++i)
    index += data->lineCounts[i];
  return index;
}

KyrRectangle KyrImageTextData_layoutRowAtIndex(KyrImageTextData data, uint32_t charIndex,
                                               int64_t *outCharsLeft) {
  uint32_t line = 0;
  KyrPoint2d p = KyrImageTextData_getPositionForCharIndex(data, charIndex, &line);
  if (!data || !data->lineCount) {
    if (outCharsLeft)
      *outCharsLeft = 0;
    return KyrRectangle{KyrPoint2d{0, 0}, KyrPoint2d{0, 0}};
  }
  // Signed 64-bit arithmetic, since the index is not clamped here: one past the end gives a
  // negative number. With counts 5 and 4, index 6 leaves 5 + 4 - 6 = 3.
  if (outCharsLeft)
    *outCharsLeft = int64_t(KyrImageTextData_getCharIndexForLine(data, line)) +
                    data->lineCounts[line] - int64_t(charIndex);
  KyrPoint2d size{float(lineWidth(data, line) - p.x), float(data->lineHeight)};
  KyrPoint2d lowerLeft{p.x, float(data->lineHeight)};
  return KyrRectangle{KyrPoint2d{lowerLeft.x + size.x * 0.5f, lowerLeft.y + size.y * 0.5f}, size};
}

uint32_t KyrImageTextData_getNearestCharToPoint(KyrImageTextData data, KyrPoint2d point) {
  if (!data)
    return 0;
  // Moves the point from the anchor to the box's centre, the origin of the line positions. With a
  // left anchor and width 40, x = 10 becomes -10.
  double x = point.x, y = point.y;
  switch (KyrAnchor_getHorizontal(data->anchor)) {
    case KyrHorizontalAlignment_Left: x -= 0.5 * data->width; break;
    case KyrHorizontalAlignment_Right: x += 0.5 * data->width; break;
    default: break;
  }
  switch (KyrAnchor_getVertical(data->anchor)) {
    case KyrVerticalAlignment_Top: y += 0.5 * data->height; break;
    case KyrVerticalAlignment_Bottom: y -= 0.5 * data->height; break;
    default: break;
  }
  uint32_t result = 0;
  for (uint32_t i = 0; i < data->lineCount; ++i) {
    KyrPoint2d q = KyrImageTextData_getPositionForLineIndex(data, i);
    bool lastLine = i + 1 == data->lineCount;
    if (lastLine || y > q.y) {
      uint32_t count = data->lineCounts[i];
      if (x < q.x)
        return result;
      // Right of a line that is not the last, the answer is its last character, because the index
      // after that already belongs to the next line. An empty line subtracts nothing, so the
      // result does not slip back to the line before.
      if (x > q.x + lineWidth(data, i))
        return lastLine ? result + count : result + count - (count ? 1 : 0);
      double x0 = q.x;
      for (uint32_t j = 0; j < count; ++j) {
        double advance = result + j < data->charCount ? data->charAdvance[result + j] : 0;
        // The boundary is each character's middle: with two advances of 10 from x0 = 0, x = 4
        // gives the first character and x = 6 the second.
        if (x0 + 0.5 * advance > x)
          return result + j;
        x0 += advance;
      }
      // Past the last character's middle. Never past the end of the text.
      return std::min(result + count + (lastLine ? 1 : 0), data->charCount);
    }
    result += data->lineCounts[i];
  }
  // Reached only by a record with no lines, as the last line always returns from the loop.
  return data->charCount;
}
