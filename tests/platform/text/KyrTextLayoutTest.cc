/*
 * Checks text layout from font name to pixels. A name is parsed into a request and resolved to a
 * font, a frame splits UTF-8 text into lines measured in UTF-16 code units, and a bitmap draws one
 * line at a time. Most frame and bitmap tests get their frame from one shared helper, then query
 * it or draw it and read the alpha bytes back. Drawing positions count upwards from the bottom,
 * while bitmap memory starts with the top row, so a baseline at y in a bitmap of height h meets
 * memory row h - y. The font cases need the Liberation and DejaVu families to be available.
 */
#include "platform/text/KyrTextBitmap.h"
#include "platform/text/KyrTextFont.h"
#include "platform/text/KyrTextFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// The result is null when the text is not valid UTF-8, so pass only well-formed text where the
// frame is used unchecked. The default infinite width leaves line breaks to the text itself.
std::unique_ptr<KyrTextFrame> layOut(const std::string &text, double wrapWidth = INFINITY,
                                     KyrTextAttributes attributes = {}, double size = 24) {
  auto font = KyrTextFont::make("Helvetica", size);
  return KyrTextFrame::make(text, *font, attributes, wrapWidth);
}

// `requestedWeight` is the weight parsed from the name, not that of the face found:
// "Helvetica-Light" asks for 300 although the font it resolves to reports 400.
struct FontCase {
  const char *name;
  const char *family;
  int requestedWeight;
  bool italic;
};

class KyrTextFontResolution : public testing::TestWithParam<FontCase> {};

// Parsing and resolving are checked separately, so a failure shows whether the name was misread or
// the family wrongly substituted. The metric bounds are loose on purpose, as they have to hold for
// each family in the table at size 24.
TEST_P(KyrTextFontResolution, GraphNamesResolveToInstalledFamilies) {
  const FontCase &c = GetParam();
  KyrTextFontRequest request = KyrTextFont_request(c.name);
  EXPECT_EQ(request.weight, c.requestedWeight);
  EXPECT_EQ(request.italic, c.italic);
  auto font = KyrTextFont::make(c.name, 24);
  EXPECT_EQ(font->getFamily(), c.family) << c.name;
  EXPECT_GT(font->getAscent(), 10);
  EXPECT_GT(font->getDescent(), 2);
  EXPECT_GE(font->getLeading(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, KyrTextFontResolution,
    testing::Values(FontCase{"Helvetica-Light", "Liberation Sans", 300, false},
                    FontCase{"Helvetica", "Liberation Sans", 400, false},
                    FontCase{"Helvetica-BoldOblique", "Liberation Sans", 700, true},
                    FontCase{"HelveticaNeue-Medium", "Liberation Sans", 500, false},
                    FontCase{"ArialMT", "Liberation Sans", 400, false},
                    FontCase{"", "Liberation Sans", 400, false},
                    FontCase{"Avenir-Medium", "DejaVu Sans", 500, false},
                    FontCase{"Avenir-Black", "DejaVu Sans", 900, false},
                    FontCase{"Times-Roman", "Liberation Serif", 400, false},
                    FontCase{"TimesNewRomanPS-ItalicMT", "Liberation Serif", 400, true},
                    FontCase{"Courier", "Liberation Mono", 400, false},
                    FontCase{"Menlo-Regular", "DejaVu Sans Mono", 400, false},
                    FontCase{"DejaVuSerif-Bold", "DejaVu Serif", 700, false}));

// `getWeight` reports the face that was found, which is why it can differ from the weight in the
// request.
TEST(KyrTextFont, WeightChoosesTheFaceAndUnknownFamiliesFallBack) {
  EXPECT_EQ(KyrTextFont::make("Helvetica-Bold", 24)->getWeight(), 700);
  EXPECT_EQ(KyrTextFont::make("Helvetica", 24)->getWeight(), 400);
  // Liberation has no light face: the nearest, regular, stands in.
  EXPECT_EQ(KyrTextFont::make("Helvetica-Light", 24)->getWeight(), 400);
  // Which family stands in depends on the fonts available, so only a non-empty name and a usable
  // ascent are required.
  auto unknown = KyrTextFont::make("NoSuchFamilyAnywhere-Bold", 24);
  EXPECT_FALSE(unknown->getFamily().empty());
  EXPECT_GT(unknown->getAscent(), 10);
}

// Doubling the size has to double ascent, descent and advances to within 0.05. Metrics rounded to
// whole pixels could miss that by far more. Index 7 is the end of the seven-letter word, so the
// offset there is the whole line's width.
TEST(KyrTextFont, MetricsScaleWithTheSize) {
  auto small = KyrTextFont::make("Avenir-Medium", 24);
  auto large = KyrTextFont::make("Avenir-Medium", 48);
  EXPECT_NEAR(large->getAscent(), 2 * small->getAscent(), 0.05);
  EXPECT_NEAR(large->getDescent(), 2 * small->getDescent(), 0.05);
  auto a = layOut("Halcyra", INFINITY, {}, 24), b = layOut("Halcyra", INFINITY, {}, 48);
  EXPECT_NEAR(b->getOffsetForIndex(0, 7), 2 * a->getOffsetForIndex(0, 7), 0.05);
}

// Each range is a location and a length in UTF-16 code units, and `length` is that of the whole
// text in the same units.
struct LineCase {
  const char *text;
  std::vector<std::pair<size_t, size_t>> ranges;
  size_t length;
};

class KyrTextFrameLines : public testing::TestWithParam<LineCase> {};

TEST_P(KyrTextFrameLines, RangesCountCodeUnitsAndIncludeTheLineBreak) {
  const LineCase &c = GetParam();
  auto frame = layOut(c.text);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->getLength(), c.length);
  // This has to stop the test on a mismatch, because the loop below asks the frame for as many
  // lines as the table lists.
  ASSERT_EQ(frame->getLineCount(), c.ranges.size());
  for (size_t i = 0; i < c.ranges.size(); ++i) {
    EXPECT_EQ(frame->getLineRange(i).location, c.ranges[i].first) << "line " << i;
    EXPECT_EQ(frame->getLineRange(i).length, c.ranges[i].second) << "line " << i;
  }
}

// A line's break counts towards its length, and CR LF is one break of two units: "a\r\nb" gives
// {0, 3} and {3, 1}. In the last case the first line is 1 + 2 + 1 = 4 units and the second 2. Its
// literal is split before "b" because "b" is a hex digit and would otherwise be read as part of
// the \xA9 escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, KyrTextFrameLines,
    testing::Values(LineCase{"", {}, 0}, LineCase{"ab", {{0, 2}}, 2},
                    LineCase{"ab\ncd", {{0, 3}, {3, 2}}, 5},
                    LineCase{"ab\n", {{0, 3}}, 3},  // no line after the final line feed
                    LineCase{"\n\n", {{0, 1}, {1, 1}}, 2},
                    LineCase{"a\n\nb", {{0, 2}, {2, 1}, {3, 1}}, 4},
                    LineCase{"a\r\nb", {{0, 3}, {3, 1}}, 4},
                    // U+1F600 is two code units, U+00E9 one (two bytes).
                    LineCase{"a\xF0\x9F\x98\x80\n\xC3\xA9" "b", {{0, 4}, {4, 2}}, 6}));

// 0xC3 opens a two-byte sequence, but "(" is no continuation byte; 0xFF never occurs in UTF-8. Bad
// input is refused whole, not repaired or cut short.
TEST(KyrTextFrame, MalformedUtf8GivesNoFrame) {
  auto font = KyrTextFont::make("Helvetica", 24);
  EXPECT_FALSE(KyrTextFrame::make("a\xC3(", *font, {}, INFINITY));
  EXPECT_FALSE(KyrTextFrame::make("\xFF", *font, {}, INFINITY));
}

TEST(KyrTextFrame, WrapWidthBreaksBetweenWordsAndInsideLongOnes) {
  const std::string text = "alpha beta gamma delta";
  auto unwrapped = layOut(text);
  ASSERT_EQ(unwrapped->getLineCount(), 1u);
  double full = unwrapped->getOffsetForIndex(0, text.size());
  double word = layOut("gamma ")->getOffsetForIndex(0, 6);

  auto wrapped = layOut(text, word * 1.1);
  ASSERT_EQ(wrapped->getLineCount(), 4u);
  size_t next = 0;
  for (size_t i = 0; i < wrapped->getLineCount(); ++i) {
    KyrTextRange range = wrapped->getLineRange(i);
    EXPECT_EQ(range.location, next);  // the lines cover the text without gaps
    next = range.location + range.length;
    // The bounds measure ink, which may reach slightly past the advance widths, hence the extra
    // pixel.
    EXPECT_LE(wrapped->getLineImageBounds(i).maxX(), word * 1.1 + 1);
  }
  EXPECT_EQ(next, text.size());
  EXPECT_EQ(wrapped->getLineRange(1).location, 6u);  // "beta " starts the second line

  // Wider than the text: one line; a huge width is no limit at all.
  EXPECT_EQ(layOut(text, full + 10)->getLineCount(), 1u);
  EXPECT_EQ(layOut(text, 1e9)->getLineCount(), 1u);
  // A word wider than the line is broken inside.
  EXPECT_GE(layOut("abcdefghijkl", word)->getLineCount(), 2u);
  // One pixel: every character on a line of its own.
  EXPECT_EQ(layOut("abc", 0.25)->getLineCount(), 3u);
}

// Indices count from the start of the whole text, not of the line: here the line feed is 4, "a" is
// 5 and "b" is 6. An index before the line gives 0 and one past it gives the line's end.
TEST(KyrTextFrame, OffsetsAdvanceAlongTheLine) {
  auto frame = layOut("Wave\nab");
  ASSERT_EQ(frame->getLineCount(), 2u);
  EXPECT_EQ(frame->getOffsetForIndex(0, 0), 0);
  double previous = 0;
  for (size_t i = 1; i <= 4; ++i) {
    double x = frame->getOffsetForIndex(0, i);
    EXPECT_GT(x, previous) << i;
    previous = x;
  }
  // The line feed has no width; positions past the line stand at its end.
  EXPECT_EQ(frame->getOffsetForIndex(0, 5), previous);
  EXPECT_EQ(frame->getOffsetForIndex(0, 99), previous);
  // The second line measures from its own origin.
  EXPECT_EQ(frame->getOffsetForIndex(1, 5), 0);
  EXPECT_GT(frame->getOffsetForIndex(1, 6), 0);
  EXPECT_EQ(frame->getOffsetForIndex(1, 0), 0);
}

// Index 2 falls between the two halves of the surrogate pair. It has to give the position after
// the character, never one inside the glyph.
TEST(KyrTextFrame, AnAstralCharacterAdvancesOnItsFirstCodeUnit) {
  auto frame = layOut("a\xF0\x9F\x98\x80" "b");  // a, U+1F600 (two units), b
  ASSERT_EQ(frame->getLength(), 4u);
  double before = frame->getOffsetForIndex(0, 1);
  double middle = frame->getOffsetForIndex(0, 2);
  double after = frame->getOffsetForIndex(0, 3);
  EXPECT_GT(middle, before);
  EXPECT_EQ(middle, after);
  EXPECT_GT(frame->getOffsetForIndex(0, 4), after);
}

TEST(KyrTextFrame, ImageBoundsFollowTheInk) {
  auto frame = layOut("x\ng\n \n");
  ASSERT_EQ(frame->getLineCount(), 3u);
  // Bounds are relative to each line's own baseline with y upwards, so `y` is the lower edge of
  // the ink and is negative for a descender.
  KyrTextRect x = frame->getLineImageBounds(0), g = frame->getLineImageBounds(1);
  EXPECT_GT(x.width, 5);
  EXPECT_NEAR(x.y, 0, 1.0);  // sits on the baseline
  EXPECT_LT(g.y, -3);        // descends below it
  KyrTextRect blank = frame->getLineImageBounds(2);
  EXPECT_EQ(blank.width, 0);
  EXPECT_EQ(blank.height, 0);
}

// The line feed adds nothing to the width, and a line of spaces alone counts in full as trailing
// whitespace.
TEST(KyrTextFrame, TrailingWhitespaceWidth) {
  auto frame = layOut("ab   \ncd");
  double space = layOut(" ")->getOffsetForIndex(0, 1);
  EXPECT_NEAR(frame->getLineTrailingWhitespaceWidth(0), 3 * space, 0.01);
  EXPECT_EQ(frame->getLineTrailingWhitespaceWidth(1), 0);
  EXPECT_EQ(layOut("   ")->getLineTrailingWhitespaceWidth(0), 3 * space);
}

// Four letters have three gaps, so a kern of 4 adds 12, or 16 if it is also applied after the last
// letter. The bounds accept both.
TEST(KyrTextFrame, KernAddsSpaceBetweenCharacters) {
  double plain = layOut("abcd")->getOffsetForIndex(0, 4);
  KyrTextAttributes spaced;
  spaced.kern = 4;
  double wide = layOut("abcd", INFINITY, spaced)->getOffsetForIndex(0, 4);
  EXPECT_GE(wide - plain, 3 * 4 - 0.01);
  EXPECT_LE(wide - plain, 4 * 4 + 0.01);
  spaced.kern = -1;
  EXPECT_LT(layOut("abcd", INFINITY, spaced)->getOffsetForIndex(0, 4), plain);
}

// Rows of the bitmap's memory (first row the top of user space) that have ink.
std::vector<int> inkedRows(KyrTextBitmap &bitmap) {
  // The fourth byte of a pixel is its alpha. The threshold of 64 skips faint antialiased edges but
  // still finds text drawn at half opacity, whose full coverage is about 128. Rows are gathered in
  // ascending order, so callers can take `front()` as the top of the ink and `back()` as its
  // bottom.
  const unsigned char *p = bitmap.getPixels();
  std::vector<int> rows;
  for (int row = 0; row < bitmap.getHeight(); ++row) {
    bool ink = false;
    for (int x = 0; x < bitmap.getWidth(); ++x)
      ink = ink || p[(row * bitmap.getWidth() + x) * 4 + 3] > 64;
    if (ink)
      rows.push_back(row);
  }
  return rows;
}

TEST(KyrTextBitmap, DrawsPremultipliedColourAtTheLinePosition) {
  KyrTextAttributes red;
  red.red = 1, red.green = 0, red.blue = 0, red.alpha = 0.5;
  auto frame = layOut("H", INFINITY, red, 40);
  auto bitmap = KyrTextBitmap::make(60, 100);
  ASSERT_TRUE(bitmap);
  bitmap->drawLine(*frame, 0, 10, 70);  // baseline 70 up from the bottom, glyphs upright
  const unsigned char *p = bitmap->getPixels();
  int maxAlpha = 0;
  for (int i = 0; i < 60 * 100; ++i) {
    EXPECT_LE(p[4 * i], p[4 * i + 3]);  // premultiplied: colour never exceeds alpha
    EXPECT_EQ(p[4 * i + 1], 0);
    EXPECT_EQ(p[4 * i + 2], 0);
    maxAlpha = std::max(maxAlpha, int(p[4 * i + 3]));
  }
  EXPECT_NEAR(maxAlpha, 128, 2);
  // The capital stands on the baseline: memory rows (top first) from about 100 - 70 - 29 up
  // to 100 - 70.
  std::vector<int> rows = inkedRows(*bitmap);
  ASSERT_FALSE(rows.empty());
  // The baseline at 70 is the border between memory rows 29 and 30, so the last row of an upright
  // capital is 29.
  EXPECT_NEAR(rows.back(), 29, 1);
  EXPECT_NEAR(rows.front(), 30 - 29, 2);
}

TEST(KyrTextBitmap, AFlippedTextMatrixTurnsGlyphsUpsideDown) {
  // "T": its bar at the top. Drawn upright, the bar is in the upper inked rows of memory;
  // flipped, in the lower ones.
  auto frame = layOut("T", INFINITY, {}, 40);
  auto widthOfRow = [](KyrTextBitmap &b, int row) {
    int n = 0;
    for (int x = 0; x < b.getWidth(); ++x)
      n += b.getPixels()[(row * b.getWidth() + x) * 4 + 3] > 128;
    return n;
  };
  auto upright = KyrTextBitmap::make(60, 100);
  upright->drawLine(*frame, 0, 10, 30);
  std::vector<int> rows = inkedRows(*upright);
  // Besides ruling out a blank bitmap, this keeps the rows one step inside each edge valid. Those
  // are the ones measured, since the outermost may be only partly covered.
  ASSERT_GT(rows.size(), 10u);
  EXPECT_GT(widthOfRow(*upright, rows.front() + 1), 3 * widthOfRow(*upright, rows.back() - 1));

  auto flipped = KyrTextBitmap::make(60, 100);
  // Negates y for the glyphs only: the line's position stays at (10, 30), so the baseline does not
  // move.
  flipped->setTextMatrix({1, 0, 0, -1, 0, 0});
  flipped->drawLine(*frame, 0, 10, 30);
  rows = inkedRows(*flipped);
  ASSERT_GT(rows.size(), 10u);
  EXPECT_GT(widthOfRow(*flipped, rows.back() - 1), 3 * widthOfRow(*flipped, rows.front() + 1));
  // Flipped about the baseline (memory row 70): the glyph now hangs below it.
  EXPECT_NEAR(rows.front(), 70, 1);
}

TEST(KyrTextBitmap, UnderlineInksBelowTheBaseline) {
  KyrTextAttributes underlined;
  underlined.underline = true;
  auto plain = KyrTextBitmap::make(80, 60), lined = KyrTextBitmap::make(80, 60);
  // The temporary frame lives until the end of the full statement, which covers the draw call.
  plain->drawLine(*layOut("ac", INFINITY, {}, 30), 0, 5, 30);
  lined->drawLine(*layOut("ac", INFINITY, underlined, 30), 0, 5, 30);
  // "ac" has no descender: only the underline reaches below the baseline (memory row 30).
  EXPECT_LE(inkedRows(*plain).back(), 30);
  EXPECT_GT(inkedRows(*lined).back(), 30);
}

// The rotation applies to the position first and the translation after it: (20, 0) becomes (0,
// 20), then (50, 20), which is memory row 80. In the opposite order it would land at (0, 70), row
// 30, outside the rows accepted below.
TEST(KyrTextBitmap, TransformsMoveTheDrawingAndPixelsCanBeTaken) {
  auto frame = layOut("I", INFINITY, {}, 30);
  auto bitmap = KyrTextBitmap::make(100, 100);
  bitmap->translate(50, 0);
  bitmap->concat(KyrTextAffineTransform::makeRotation(M_PI / 2));  // x now runs up
  bitmap->drawLine(*frame, 0, 20, 0);  // 20 up from the bottom, at x 50
  // Ownership passes to the caller, who releases the buffer with `free`; the bitmap then has no
  // pixels left to give.
  unsigned char *pixels = bitmap->takePixels();
  ASSERT_TRUE(pixels);
  // Rotated a quarter turn, the "I" lies on its side left of x 50 around memory row 100 - 20.
  int inked = 0, right = 0;
  for (int row = 0; row < 100; ++row)
    for (int x = 0; x < 100; ++x)
      if (pixels[(row * 100 + x) * 4 + 3] > 128) {
        ++inked;
        // Column 51 is still allowed, as antialiasing may spill over the edge at x 50.
        right += x > 51;
        EXPECT_LE(row, 81);
        EXPECT_GE(row, 60);
      }
  EXPECT_GT(inked, 20);
  EXPECT_EQ(right, 0);
  free(pixels);
  EXPECT_EQ(bitmap->getPixels(), nullptr);
  EXPECT_FALSE(KyrTextBitmap::make(0, 5));
}

TEST(KyrTextFrame, LayoutsOnSeveralThreadsAgree) {
  const std::string text = "Projector tilt angle : 12.5\nsecond line";
  auto reference = layOut(text);
  double expected = reference->getOffsetForIndex(0, 10);
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed. The counts are read after the joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        auto frame = layOut(text);
        auto bitmap = KyrTextBitmap::make(200, 40);
        bitmap->drawLine(*frame, 0, 0, 20);
        // The offsets are compared exactly: the same text and font must give the same double on
        // each thread.
        if (frame->getOffsetForIndex(0, 10) != expected || frame->getLineCount() != 2)
          ++mismatches[t];
      }
    });
  for (auto &thread : threads)
    thread.join();
  for (int m : mismatches)
    EXPECT_EQ(m, 0);
}

}  // namespace
