// Line layout on Pango.

#include "platform/text/KyrTextFrame.h"

#include "platform/text/KyrTextPango.h"

#include <cmath>

namespace {

// Wider than this, a wrap width wraps nothing (and stays inside Pango's integer units).
constexpr double kUnlimitedWidth = 1e6;

// Stepping back from the end reads the last whole character, so the three-byte U+2029 is
// recognised as well as the one-byte breaks. Empty text must return first, as it has no character
// to step back to.
bool isParagraphEnd(const std::string &text) {
  if (text.empty())
    return true;
  gunichar last = g_utf8_get_char(g_utf8_prev_char(text.data() + text.size()));
  return last == '\n' || last == '\r' || last == 0x2029;
}

}  // namespace

std::unique_ptr<KyrTextFrame> KyrTextFrame::make(std::string_view utf8, const KyrTextFont &font,
                                                 const KyrTextAttributes &attributes,
                                                 double wrapWidth) {
  if (!g_utf8_validate(utf8.data(), gssize(utf8.size()), nullptr))
    return nullptr;
  std::unique_ptr<KyrTextFrame> frame(new KyrTextFrame);
  // The later queries walk these bytes, so the frame keeps a copy and the caller's view need not
  // outlive this call.
  frame->text = std::string(utf8);
  frame->attributes = attributes;

  // The code units of every byte, and the byte of every code unit.
  const std::string &text = frame->text;
  // Both tables hold one extra entry for the end of the text, so the position after the last
  // character can be looked up too. For "a" followed by a four-byte emoji, unitAtByte becomes 0 1
  // 1 1 1 3 and byteAtUnit 0 1 5 5, which makes getLength() 3.
  frame->unitAtByte.assign(text.size() + 1, 0);
  size_t unit = 0;
  for (const char *p = text.data(), *end = p + text.size(); p < end;) {
    const char *next = g_utf8_next_char(p);
    size_t byte = size_t(p - text.data()), byteEnd = size_t(next - text.data());
    for (size_t b = byte; b < byteEnd; ++b)
      frame->unitAtByte[b] = unit;
    frame->byteAtUnit.push_back(byte);
    if (g_utf8_get_char(p) > 0xFFFF)
      frame->byteAtUnit.push_back(byteEnd);  // the second half of a pair stands after it
    unit += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    p = next;
  }
  frame->unitAtByte[text.size()] = unit;
  frame->byteAtUnit.push_back(text.size());

  auto lock = KyrTextPango_lock();
  PangoLayout *layout = pango_layout_new(KyrTextPango_context());
  frame->layout = layout;
  pango_layout_set_font_description(layout, font.getDescription());
  pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
  if (std::isfinite(wrapWidth) && wrapWidth < kUnlimitedWidth) {
    // A width below one pixel is raised to one, since Pango reads a negative width as no wrapping
    // at all. Infinite and NaN widths skip this block and leave the layout unwrapped.
    pango_layout_set_width(layout, KyrTextPango_units(std::max(wrapWidth, 1.0)));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  PangoAttrList *list = pango_attr_list_new();
  if (attributes.underline)
    pango_attr_list_insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (attributes.kern != 0)
    pango_attr_list_insert(list, pango_attr_letter_spacing_new(KyrTextPango_units(attributes.kern)));
  pango_layout_set_attributes(layout, list);
  // The layout holds its own reference to the list, and the list owns the attributes inserted into
  // it.
  pango_attr_list_unref(list);
  pango_layout_set_text(layout, text.data(), int(text.size()));

  int count = pango_layout_get_line_count(layout);
  // The layout ends with an empty line after a final line break (or for no text at all);
  // a frame has no such line.
  if (count > 0 && isParagraphEnd(text)) {
    PangoLayoutLine *last = pango_layout_get_line_readonly(layout, count - 1);
    if (last->length == 0)
      --count;
  }
  // The line pointers stay valid only while the layout is unchanged, so the setters above must all
  // come before this loop.
  for (int i = 0; i < count; ++i) {
    PangoLayoutLine *line = pango_layout_get_line_readonly(layout, i);
    Line entry;
    entry.layoutLine = line;
    entry.startByte = size_t(line->start_index);
    entry.contentEndByte = size_t(line->start_index + line->length);
    frame->lines.push_back(entry);
  }
  // A range runs up to the next line's start, so all the starts must be known first. "ab\ncd"
  // gives {0, 3} and {3, 2}, although the first line's content ends at byte 2. The last line runs
  // to the end of the text and so takes in a final break.
  for (size_t i = 0; i < frame->lines.size(); ++i) {
    Line &line = frame->lines[i];
    size_t endByte = i + 1 < frame->lines.size() ? frame->lines[i + 1].startByte : text.size();
    line.range.location = frame->unitAtByte[line.startByte];
    line.range.length = frame->unitAtByte[endByte] - line.range.location;
  }
  return frame;
}

// Unreferencing the layout also frees the lines that the entries point to.
KyrTextFrame::~KyrTextFrame() {
  if (layout) {
    auto lock = KyrTextPango_lock();
    g_object_unref(layout);
  }
}

KyrTextRange KyrTextFrame::getLineRange(size_t line) const {
  return line < lines.size() ? lines[line].range : KyrTextRange{};
}

// Expects the Pango lock to be held, as both getOffsetForIndex and getLineTrailingWhitespaceWidth
// do. Bytes outside the line's content are clamped to its start or its end.
double KyrTextFrame::offsetAtByte(const Line &line, size_t byte) const {
  if (line.contentEndByte == line.startByte || byte <= line.startByte)
    return 0;
  int x = 0;
  if (byte >= line.contentEndByte) {
    // After the last character: its trailing edge.
    const char *last = g_utf8_prev_char(text.data() + line.contentEndByte);
    pango_layout_line_index_to_x(line.layoutLine, int(last - text.data()), 1, &x);
  } else {
    pango_layout_line_index_to_x(line.layoutLine, int(byte), 0, &x);
  }
  return KyrTextPango_pixels(x);
}

double KyrTextFrame::getOffsetForIndex(size_t line, size_t index) const {
  if (line >= lines.size())
    return 0;
  // An index past the text is clamped to the end entry, which make() adds even for an empty text.
  size_t byte = byteAtUnit[std::min(index, byteAtUnit.size() - 1)];
  auto lock = KyrTextPango_lock();
  return offsetAtByte(lines[line], byte);
}

KyrTextRect KyrTextFrame::getLineImageBounds(size_t line) const {
  if (line >= lines.size())
    return {};
  PangoRectangle ink;
  {
    auto lock = KyrTextPango_lock();
    // With ink.y at -10 pixels and a height of 12, the ink reaches 2 pixels below the baseline, so
    // the returned rectangle has y -2 and height 12.
    pango_layout_line_get_extents(lines[line].layoutLine, &ink, nullptr);
  }
  if (ink.width <= 0 || ink.height <= 0)
    return {};
  // Pango measures down from the baseline; the frame measures up.
  return {KyrTextPango_pixels(ink.x), -KyrTextPango_pixels(ink.y + ink.height),
          KyrTextPango_pixels(ink.width), KyrTextPango_pixels(ink.height)};
}

// Steps back from the content's end over white space, then takes the difference of two caret
// offsets. A line of nothing but spaces yields its full width.
double KyrTextFrame::getLineTrailingWhitespaceWidth(size_t line) const {
  if (line >= lines.size())
    return 0;
  const Line &l = lines[line];
  const char *start = text.data() + l.startByte;
  const char *p = text.data() + l.contentEndByte;
  while (p > start) {
    const char *previous = g_utf8_prev_char(p);
    if (!g_unichar_isspace(g_utf8_get_char(previous)))
      break;
    p = previous;
  }
  size_t whitespaceStart = size_t(p - text.data());
  if (whitespaceStart == l.contentEndByte)
    return 0;
  auto lock = KyrTextPango_lock();
  return offsetAtByte(l, l.contentEndByte) - offsetAtByte(l, whitespaceStart);
}
