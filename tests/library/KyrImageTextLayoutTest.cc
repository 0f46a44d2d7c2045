// The text layout record and its queries (no GL: nothing is drawn).

#include "library/KyrImageText.h"

#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

KyrFont font(KyrHorizontalAlignment alignment = KyrHorizontalAlignment_Left, double size = 24,
             double lineSpacing = 1) {
  return KyrFont_make("Helvetica-Light", size, false, KyrColor{1, 1, 1, 1}, alignment, 1,
                      lineSpacing);
}

// A layout record held for the test's duration.
struct Layout {
  KyrImageTextData data;
  explicit Layout(KyrImageTextData d) : data(d) { KyrRetain(data); }
  ~Layout() { KyrRelease(data); }
  KyrImageTextData operator->() const { return data; }
};

Layout layOut(const char *text, KyrFont f = font(), double b = 1, double v = 1, double r = 0,
              bool trailing = false) {
  KyrImageTextData data = KyrImage_getTextImageData(text, f, b, v, r, trailing);
  EXPECT_TRUE(data) << text;
  return Layout(data);
}

TEST(KyrImageTextLayout, EmptyAndMalformedTextsHaveNoLayout) {
  EXPECT_EQ(KyrImage_getTextImageData(nullptr, font(), 1, 1, 0, false), nullptr);
  EXPECT_EQ(KyrImage_getTextImageData("", font(), 1, 1, 0, false), nullptr);
  EXPECT_EQ(KyrImage_getTextImageData("a\xC3(", font(), 1, 1, 0, false), nullptr);
}

TEST(KyrImageTextLayout, ASingleLine) {
  Layout l = layOut("Hello");
  EXPECT_EQ(l->lineCount, 1u);
  EXPECT_EQ(l->charCount, 5u);
  EXPECT_EQ(l->lineCounts[0], 5u);
  EXPECT_EQ(KyrHeap_getReferenceCount(l.data), 1);
  // The box is one line high and as wide as the ink; the image adds a 2-pixel margin.
  EXPECT_FLOAT_EQ(l->bounds.size.y, float(l->lineHeight));
  EXPECT_NEAR(l->lineHeight, 24 * 1.15, 24 * 0.1);  // about 1.15 em for the sans faces
  EXPECT_EQ(l->width, std::ceil(l->bounds.size.x) + 2);
  EXPECT_EQ(l->height, std::ceil(l->bounds.size.y) + 2);
  EXPECT_NEAR(l->lineXOriginsPixels[0] + l->lineWidthsPixels[0], l->bounds.size.x, 1e-3);
  double sum = 0;
  for (uint32_t i = 0; i < l->charCount; ++i) {
    EXPECT_GT(l->charAdvance[i], 3);
    sum += l->charAdvance[i];
  }
  EXPECT_NEAR(sum, l->lineWidthsPixels[0] + l->lineXOriginsPixels[0], 3)
      << l->lineWidthsPixels[0] << " " << l->lineXOriginsPixels[0];
  EXPECT_EQ(l->horizontalAlignment, KyrHorizontalAlignment_Left);
}

struct LineCountCase {
  const char *text;
  std::vector<uint32_t> lineCounts;
};

class KyrImageTextLineCounts : public testing::TestWithParam<LineCountCase> {};

TEST_P(KyrImageTextLineCounts, AFinalLineFeedCountsAnEmptyLine) {
  const LineCountCase &c = GetParam();
  Layout l = layOut(c.text);
  ASSERT_EQ(l->lineCount, c.lineCounts.size());
  for (size_t i = 0; i < c.lineCounts.size(); ++i)
    EXPECT_EQ(l->lineCounts[i], c.lineCounts[i]) << i;
  // Every line adds a line height to the box.
  EXPECT_NEAR(l->bounds.size.y, l->lineHeight * l->lineCount, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KyrImageTextLineCounts,
    testing::Values(LineCountCase{"ab", {2}}, LineCountCase{"ab\n", {3, 0}},
                    LineCountCase{"ab\ncd", {3, 2}}, LineCountCase{"ab\ncd\n", {3, 3, 0}},
                    LineCountCase{"\n", {1, 0}}, LineCountCase{"\n\n", {1, 1, 0}},
                    // U+1F600 counts two code units.
                    LineCountCase{"\xF0\x9F\x98\x80\nx", {3, 1}}));

TEST(KyrImageTextLayout, OnlyLineFeedsStillMakeAnImageSize) {
  Layout l = layOut("\n\n");
  for (uint32_t i = 0; i < l->lineCount; ++i)
    EXPECT_EQ(l->lineWidthsPixels[i], 0);
  EXPECT_EQ(l->width, 2);
  EXPECT_GE(l->height, 2);
}

TEST(KyrImageTextLayout, LineSpacingSpreadsLaterLines) {
  Layout single = layOut("a\nb\nc"), spaced = layOut("a\nb\nc", font(KyrHorizontalAlignment_Left, 24, 1.5));
  EXPECT_NEAR(spaced->bounds.size.y, single->lineHeight * (1 + 1.5 + 1.5), 1e-3);
}

TEST(KyrImageTextLayout, TrailingWhitespaceCountsOnlyWhenAsked) {
  Layout without = layOut("ab   "), with = layOut("ab   ", font(), 1, 1, 0, true);
  EXPECT_GT(with->lineBounds[0].size.x, without->lineBounds[0].size.x + 10);
  EXPECT_GT(with->width, without->width + 10);
}

TEST(KyrImageTextLayout, RotationByARightAngleSwapsWidthAndHeight) {
  Layout flat = layOut("Turned text"), turned = layOut("Turned text", font(), 1, 1, M_PI / 2);
  EXPECT_NEAR(turned->width, flat->height, 1);
  EXPECT_NEAR(turned->height, flat->width, 1);
  // The unrotated box is kept; the corners turn with the text (clockwise, y up): the first
  // corner, the box's lower left, ends at the top left.
  EXPECT_FLOAT_EQ(turned->bounds.size.x, flat->bounds.size.x);
  EXPECT_NEAR(turned->transformedCorners[0].x, 0, 1e-3);
  EXPECT_NEAR(turned->transformedCorners[0].y, flat->bounds.size.x, 1e-2);
  EXPECT_NEAR(turned->transformedCorners[1].y, 0, 1e-2);
  EXPECT_NEAR(turned->transformedBounds.size.x, flat->bounds.size.y, 1e-3);
  // Unrotated corners are the box itself.
  EXPECT_NEAR(flat->transformedCorners[2].x, flat->bounds.size.x, 1e-3);
  EXPECT_NEAR(flat->transformedCorners[2].y, flat->bounds.size.y, 1e-3);
}

TEST(KyrImageTextLayout, VerticalScaleSqueezesTheHeight) {
  Layout full = layOut("Squeeze"), half = layOut("Squeeze", font(), 1, 0.5);
  EXPECT_EQ(half->width, full->width);
  EXPECT_NEAR(half->height - 2, (full->height - 2) * 0.5, 1);
}

TEST(KyrImageTextLayout, BackingScaleTwoDoublesThePixelsAndConvertsToTheSameUnits) {
  Layout one = layOut("Scene units\nline two"), two = layOut("Scene units\nline two", font(), 2);
  EXPECT_NEAR(two->lineHeight, 2 * one->lineHeight, 1e-3);
  EXPECT_NEAR(two->width - 2, 2 * (one->width - 2), 2);
  KyrImageTextData_convertToKyrCoordinates(one.data, 1024, 1);
  KyrImageTextData_convertToKyrCoordinates(two.data, 2048, 2);
  EXPECT_NEAR(one->width, two->width, 2.0 / 1024 * 2);
  EXPECT_NEAR(one->lineHeight, two->lineHeight, 1e-6);
  EXPECT_NEAR(one->bounds.size.x, two->bounds.size.x, 1e-3);
  for (uint32_t i = 0; i < one->charCount; ++i)
    EXPECT_NEAR(one->charAdvance[i], two->charAdvance[i], 1e-4) << i;
  // A line height of 24 points spans 24 × 1.15 ÷ 1024 × 2 units; the height keeps the aspect.
  EXPECT_NEAR(one->lineHeight, 24 * 1.15 / 1024 * 2, 0.01);
}

TEST(KyrImageTextLayout, LineHeightAndVerticalScaleInSceneUnits) {
  EXPECT_DOUBLE_EQ(KyrImageText_getVerticalScale(2048, 2), 2048.0 / 2 / KyrGraphicsWindowDefaultWidth);
  Layout l = layOut("x");
  double expected = l->lineHeight / KyrGraphicsWindowDefaultWidth * 2;
  EXPECT_NEAR(KyrImageText_getLineHeight(font(), 1024, 1), expected, 1e-9);
  EXPECT_NEAR(KyrImageText_getLineHeight(font(), 500, 2), expected, 1e-4);
}

// Queries, in pixels on a left-aligned three-line text.
class KyrImageTextQueries : public testing::Test {
 protected:
  Layout l = layOut("abc\nde\nfgh");
};

TEST_F(KyrImageTextQueries, LineStartsAndCharacterLines) {
  KyrPoint2d top = KyrImageTextData_getPositionForLineIndex(l.data, 0);
  KyrPoint2d bottom = KyrImageTextData_getPositionForLineIndex(l.data, 2);
  EXPECT_FLOAT_EQ(top.x, float(-0.5 * l->width));
  EXPECT_FLOAT_EQ(bottom.y, float(-0.5 * l->height));
  EXPECT_FLOAT_EQ(top.y - bottom.y, float(2 * l->lineHeight));

  struct {
    uint32_t index, line, first;
  } cases[] = {{0, 0, 0}, {3, 0, 0}, {4, 1, 4}, {6, 1, 4}, {7, 2, 7}, {9, 2, 7}, {10, 2, 7}, {99, 2, 7}};
  for (auto &c : cases) {
    uint32_t first = 123;
    EXPECT_EQ(KyrImageTextData_getLineWithCharIndex(l.data, c.index, &first), c.line) << c.index;
    EXPECT_EQ(first, c.first) << c.index;
  }
  EXPECT_EQ(KyrImageTextData_getCharIndexForLine(l.data, 0), 0u);
  EXPECT_EQ(KyrImageTextData_getCharIndexForLine(l.data, 2), 7u);
  EXPECT_EQ(KyrImageTextData_getCharIndexForLine(l.data, 9), 10u);
}

TEST_F(KyrImageTextQueries, CaretPositions) {
  uint32_t line = 9;
  KyrPoint2d start = KyrImageTextData_getPositionForCharIndex(l.data, 0, &line);
  EXPECT_EQ(line, 0u);
  // Index 0 of a left-aligned text: the lower-left corner of its first line.
  EXPECT_FLOAT_EQ(start.x, float(-0.5 * l->width));
  KyrPoint2d c = KyrImageTextData_getPositionForCharIndex(l.data, 2, nullptr);
  EXPECT_NEAR(c.x, start.x + l->charAdvance[0] + l->charAdvance[1], 1e-3);
  EXPECT_EQ(c.y, start.y);
  KyrPoint2d e = KyrImageTextData_getPositionForCharIndex(l.data, 5, &line);
  EXPECT_EQ(line, 1u);
  EXPECT_NEAR(e.x, start.x + l->charAdvance[4], 1e-3);
  EXPECT_FLOAT_EQ(start.y - e.y, float(l->lineHeight));
  // Past the end: after the last character of the last line.
  KyrPoint2d end = KyrImageTextData_getPositionForCharIndex(l.data, 10, nullptr);
  KyrPoint2d beyond = KyrImageTextData_getPositionForCharIndex(l.data, 500, &line);
  EXPECT_EQ(line, 2u);
  EXPECT_EQ(beyond.x, end.x);
  EXPECT_EQ(beyond.y, end.y);
  EXPECT_GT(end.x, KyrImageTextData_getPositionForCharIndex(l.data, 9, nullptr).x);
}

TEST_F(KyrImageTextQueries, SingleLineCaretStartsAtTheLowerLeftCorner) {
  Layout one = layOut("single");
  KyrPoint2d p = KyrImageTextData_getPositionForCharIndex(one.data, 0, nullptr);
  EXPECT_FLOAT_EQ(p.x, float(-0.5 * one->width));
  EXPECT_FLOAT_EQ(p.y, float(-0.5 * one->height));
}

TEST_F(KyrImageTextQueries, HighlightsOneRectanglePerLine) {
  uint32_t count = 0;
  // From "b" to "g": three lines.
  KyrRectangle *rects = KyrImageTextData_getRectsForHighlight(l.data, 1, 7, &count);
  ASSERT_EQ(count, 3u);
  KyrPoint2d b = KyrImageTextData_getPositionForCharIndex(l.data, 1, nullptr);
  KyrPoint2d lineTwo = KyrImageTextData_getPositionForLineIndex(l.data, 1);
  KyrPoint2d lineThree = KyrImageTextData_getPositionForLineIndex(l.data, 2);
  auto lowerLeft = [](const KyrRectangle &r) {
    return KyrPoint2d{r.center.x - r.size.x / 2, r.center.y - r.size.y / 2};
  };
  EXPECT_NEAR(lowerLeft(rects[0]).x, b.x, 1e-3);
  EXPECT_NEAR(lowerLeft(rects[0]).y, b.y, 1e-3);
  EXPECT_NEAR(lowerLeft(rects[1]).x, lineTwo.x, 1e-3);  // the middle one from its line's start
  EXPECT_NEAR(lowerLeft(rects[1]).y, lineTwo.y, 1e-3);
  EXPECT_NEAR(rects[1].size.x, l->charAdvance[4] + l->charAdvance[5] + l->charAdvance[6], 1e-3);
  EXPECT_NEAR(lowerLeft(rects[2]).y, lineThree.y, 1e-3);
  EXPECT_NEAR(rects[2].size.x, l->charAdvance[7], 1e-3);
  for (uint32_t i = 0; i < count; ++i)
    EXPECT_FLOAT_EQ(rects[i].size.y, float(l->lineHeight));
  free(rects);

  // A line feed alone has no width, yet its rectangle has 0.01.
  rects = KyrImageTextData_getRectsForHighlight(l.data, 3, 1, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_FLOAT_EQ(rects[0].size.x, 0.01f);
  free(rects);
  EXPECT_EQ(KyrImageTextData_getRectsForHighlight(l.data, 2, 0, &count), nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(KyrImageTextQueries, RowsAndCharactersLeft) {
  int64_t left = 0;
  KyrRectangle row = KyrImageTextData_layoutRowAtIndex(l.data, 5, &left);
  EXPECT_EQ(left, 2);  // "e" and the line feed
  KyrPoint2d p = KyrImageTextData_getPositionForCharIndex(l.data, 5, nullptr);
  EXPECT_NEAR(row.size.x, l->lineBounds[1].size.x - p.x, 1e-3);
  EXPECT_NEAR(row.center.x - row.size.x / 2, p.x, 1e-3);
  EXPECT_FLOAT_EQ(row.size.y, float(l->lineHeight));
}

TEST_F(KyrImageTextQueries, NearestCharacters) {
  l->anchor = KyrAnchor_make(KyrHorizontalAlignment_Center, KyrVerticalAlignment_Center);
  KyrPoint2d first = KyrImageTextData_getPositionForLineIndex(l.data, 0);
  KyrPoint2d last = KyrImageTextData_getPositionForLineIndex(l.data, 2);
  float y0 = first.y + float(l->lineHeight) / 2, y2 = last.y + float(l->lineHeight) / 2;
  auto nearest = [&](float x, float y) {
    return KyrImageTextData_getNearestCharToPoint(l.data, KyrPoint2d{x, y});
  };
  // Left of a line: its first character; right of it: its last, or after the last on the last line.
  EXPECT_EQ(nearest(first.x - 50, y0), 0u);
  EXPECT_EQ(nearest(first.x + 500, y0), 3u);
  EXPECT_EQ(nearest(last.x - 50, y2), 7u);
  EXPECT_EQ(nearest(last.x + 500, y2), 10u);
  // Inside a line: the character whose middle is past the point.
  float a = float(l->charAdvance[0]);
  EXPECT_EQ(nearest(first.x + a * 0.4f, y0), 0u);
  EXPECT_EQ(nearest(first.x + a * 0.6f, y0), 1u);
  // Below the text: the last line; above it: the first.
  EXPECT_EQ(nearest(last.x + a * 0.1f, -1000), 7u);
  EXPECT_EQ(nearest(first.x + a * 0.1f, 1000), 0u);

  // The anchor moves the frame the point is given in: left-top puts (0, 0) at the box's corner.
  l->anchor = KyrAnchor_make(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Top);
  EXPECT_EQ(nearest(0.5f, -0.5f), 0u);
  EXPECT_EQ(nearest(float(l->width) - 0.5f, -float(l->height) + 0.5f), 10u);
}

TEST(KyrImageTextQueriesAlignment, CentredAndRightAlignedLinesStartInside) {
  Layout centred = layOut("wide line\nab", font(KyrHorizontalAlignment_Center));
  KyrPoint2d p = KyrImageTextData_getPositionForLineIndex(centred.data, 1);
  EXPECT_FLOAT_EQ(p.x, -0.5f * centred->lineBounds[1].size.x);
  Layout right = layOut("wide line\nab", font(KyrHorizontalAlignment_Right));
  p = KyrImageTextData_getPositionForLineIndex(right.data, 1);
  EXPECT_FLOAT_EQ(p.x, float(0.5 * right->width) - right->lineBounds[1].size.x);
  EXPECT_GT(p.x, KyrImageTextData_getPositionForLineIndex(right.data, 0).x);
}

// Astral characters: two code units each, the advance on the first.
TEST(KyrImageTextQueriesAstral, TwoCodeUnitCharacters) {
  const char *text = "a\xF0\x9F\x98\x80" "b\n\xF0\x9F\x98\x80" "c";  // a😀b / 😀c
  Layout l = layOut(text);
  ASSERT_EQ(l->charCount, 8u);
  ASSERT_EQ(l->lineCount, 2u);
  EXPECT_EQ(l->lineCounts[0], 5u);
  EXPECT_EQ(l->lineCounts[1], 3u);
  EXPECT_GT(l->charAdvance[1], 5);  // the emoji's advance on its first unit
  EXPECT_EQ(l->charAdvance[2], 0);
  EXPECT_GT(l->charAdvance[3], 3);
  // Carets before and after the emoji; the middle of the pair stands after it.
  KyrPoint2d before = KyrImageTextData_getPositionForCharIndex(l.data, 1, nullptr);
  KyrPoint2d after = KyrImageTextData_getPositionForCharIndex(l.data, 3, nullptr);
  EXPECT_NEAR(after.x - before.x, l->charAdvance[1], 1e-3);
  uint32_t line = 0;
  KyrPoint2d c = KyrImageTextData_getPositionForCharIndex(l.data, 8, &line);
  EXPECT_EQ(line, 1u);
  EXPECT_NEAR(c.x, KyrImageTextData_getPositionForLineIndex(l.data, 1).x + l->charAdvance[5] +
                       l->charAdvance[6] + l->charAdvance[7], 1e-3);
  // Highlighting the emoji on line 2 covers its advance; the whole text gives two rectangles.
  uint32_t count = 0;
  KyrRectangle *rects = KyrImageTextData_getRectsForHighlight(l.data, 5, 2, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_NEAR(rects[0].size.x, l->charAdvance[5], 1e-3);
  free(rects);
  rects = KyrImageTextData_getRectsForHighlight(l.data, 0, 8, &count);
  EXPECT_EQ(count, 2u);
  free(rects);
  // The first half of the emoji is nearest the caret before it.
  l->anchor = KyrAnchor_make(KyrHorizontalAlignment_Center, KyrVerticalAlignment_Center);
  KyrPoint2d start = KyrImageTextData_getPositionForLineIndex(l.data, 0);
  float y = start.y + float(l->lineHeight) / 2;
  EXPECT_EQ(KyrImageTextData_getNearestCharToPoint(
                l.data, KyrPoint2d{before.x + float(l->charAdvance[1]) * 0.25f, y}), 1u);
  EXPECT_EQ(KyrImageTextData_getNearestCharToPoint(l.data, KyrPoint2d{start.x + 500, -500}), 8u);
}

}  // namespace
