// Console windows: the text view's model (appending, following the end, editing only at the
// end, the word and line rules), its Edit menu, and its drawing into the window.

#include "library/KyrWindowTextInternal.h"

#include "common/KyrLog.h"
#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/gl/KyrGlEgl.h"
#include "platform/locale/KyrUnicode.h"
#include "platform/text/KyrTextBitmap.h"
#include "platform/window/KyrWindowSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Keeps a console's text as UTF-16 units with a selection, a wrapped layout and a scroll offset,
// and paints them in software before OpenGL shows the pixels. Appended lines and typed input both
// change text_ and then go through textDidChange, which renews the layout first because heights
// and scroll limits are computed from it. Typed input must first pass shouldChangeText, which also
// calls the trigger functions. Redraw requests collapse into one block on the main queue, where
// display lays the text out again if the width changed, renders it and swaps the buffers. A
// non-null oldMenu_ doubles as the sign that this is the main window.
const char *KyrWindowTextInternal__moduleDetails =
    "{\"title\":\"KyrWindowTextInternal\",\"dependencies\":[\"KyrWindow\"]}";

namespace {

// The text view's look: a margin left and right of the text, a scroller along the right edge.
constexpr double textInset = 5;
constexpr int scrollerWidth = 15;
// The platform's default font size for a console, in points.
constexpr double defaultFontSize = 12;
// Lines scrolled by one wheel step.
constexpr double linesPerWheelStep = 3;

// Red goes into the lowest byte and an opaque alpha into the highest, so on a little-endian
// machine the bytes lie in memory as R, G, B, A, the order display names to glDrawPixels.
// rgba(179, 215, 255) gives 0xffffd7b3.
constexpr uint32_t rgba(unsigned r, unsigned g, unsigned b) {
  return r | g << 8 | b << 16 | 0xffu << 24;
}
constexpr uint32_t backgroundColour = rgba(255, 255, 255);
constexpr uint32_t selectionColour = rgba(179, 215, 255);
constexpr uint32_t scrollerTrackColour = rgba(242, 242, 242);
constexpr uint32_t scrollerKnobColour = rgba(160, 160, 160);
constexpr uint32_t caretColour = rgba(0, 0, 0);

// Fills the rectangle up to but not including x1 and y1. Clamping lets callers pass lines that are
// partly scrolled out: rows -4 to 12 paint rows 0 to 11.
void fillRect(std::vector<uint32_t> &pixels, int width, int height, int x0, int y0, int x1,
              int y1, uint32_t colour) {
  x0 = std::clamp(x0, 0, width);
  x1 = std::clamp(x1, 0, width);
  y0 = std::clamp(y0, 0, height);
  y1 = std::clamp(y1, 0, height);
  for (int y = y0; y < y1; ++y)
    std::fill(pixels.begin() + size_t(y) * width + x0, pixels.begin() + size_t(y) * width + x1,
              colour);
}

// A character beyond U+FFFF takes two UTF-16 units, a high surrogate followed by a low one. This
// test and the next tell whether two neighbouring units have to be treated as one character.
bool isHighSurrogate(char16_t c) {
  return c >= 0xD800 && c < 0xDC00;
}
bool isLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c < 0xE000;
}

KyrText makeText(std::u16string_view units) {
  return KyrText_makeFromCFString(units.data(), units.size());
}

}  // namespace

// Typing rules.

bool KyrWindowText_isNewline(char16_t c) {
  // Covers line feed, vertical tab, form feed and carriage return as one range, then next line,
  // line separator and paragraph separator. Drawing and height rules use the same test, so a
  // change here also moves the caret and the scroll limits.
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool KyrWindowText_isWhitespaceOrNewline(char16_t c) {
  if (KyrWindowText_isNewline(c) || c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 ||
      c == 0x202F || c == 0x205F || c == 0x3000)
    return true;
  return c >= 0x2000 && c <= 0x200A;
}

std::u16string KyrWindowText_completedWord(std::u16string_view textBefore) {
  // Walks back from the end to the nearest separator: "run fast" gives "fast", while "run " gives
  // an empty string because the last unit already is a separator.
  size_t i = textBefore.size();
  while (i > 0 && !KyrWindowText_isWhitespaceOrNewline(textBefore[i - 1]))
    --i;
  return std::u16string(textBefore.substr(i));
}

std::u16string KyrWindowText_completedLine(std::u16string_view textBefore) {
  // Same walk as for words, but spaces do not stop it: "a\nb c" gives "b c".
  size_t i = textBefore.size();
  while (i > 0 && !KyrWindowText_isNewline(textBefore[i - 1]))
    --i;
  return std::u16string(textBefore.substr(i));
}

// The platform window's delegate: keys, typed text, the wheel, focus and redisplays.
class KyrWindowTextInternal::Delegate : public KyrPlatformWindowDelegate {
 public:
  explicit Delegate(KyrWindowTextInternal *window) : window_(window) {}
  // A resize only asks for a redraw; display compares the new width with layoutWidth_ and wraps
  // the text again when they differ.
  void platformWindowDidResize(KyrPlatformWindow) override { window_->setNeedsDisplay(); }
  void platformWindowNeedsDisplay(KyrPlatformWindow) override { window_->setNeedsDisplay(); }
  void platformWindowDidBecomeKey(KyrPlatformWindow) override { window_->becomeMainWindow(); }
  void platformWindowDidResignKey(KyrPlatformWindow) override { window_->resignMainWindow(); }
  bool platformWindowKeyDown(KyrPlatformWindow, const SDL_KeyboardEvent &event) override {
    return window_->keyDown(event);
  }
  void platformWindowTextInput(KyrPlatformWindow, const char *utf8) override {
    std::u16string units;
    // Input that cannot be converted is dropped before it reaches the text or the triggers.
    if (KyrUnicode_utf16FromUtf8(utf8, units))
      window_->insertText(units);
  }
  void platformWindowScrollWheel(KyrPlatformWindow, double deltaY) override {
    window_->scrollBy(-deltaY * linesPerWheelStep * window_->lineHeight());
  }

 private:
  // Not owned: the window owns this delegate, so the pointer stays valid for the delegate's whole
  // life.
  KyrWindowTextInternal *window_;
};

// Building and freeing.

KyrWindowTextInternal *KyrWindowTextInternal::create(bool onScreen) {
  auto *window = new KyrWindowTextInternal;
  char *name = KyrApp_getName();
  window->title_ = name ? name : "";
  free(name);
  window->textFont_ = KyrTextFont::make("Monaco", defaultFontSize);
  // Rounded up to a whole number so that line tops, which are multiples of it, do not drift by
  // fractions of a pixel; a sum of 15.2 becomes 16.
  window->lineHeight_ = std::ceil(window->textFont_->getAscent() + window->textFont_->getDescent() +
                                  window->textFont_->getLeading());
  if (onScreen) {
    // The delegate has to exist before the platform window, which is given its raw pointer.
    window->delegate_ = std::make_unique<Delegate>(window);
    window->platform_ = KyrPlatformWindow_create({0, 0, initialWidth, initialHeight},
                                                 window->title_.c_str(), window->delegate_.get(),
                                                 window);
    if (window->platform_) {
      KyrPlatformWindow_setResizable(window->platform_, true);
      KyrPlatformWindow_setClosable(window->platform_, false);
      // Leaves room for twice the scroller's width and one line of text.
      KyrPlatformWindow_setMinimumSize(window->platform_, scrollerWidth * 2, int(window->lineHeight_));
      KyrPlatformWindow_setCursor(window->platform_, KyrPlatformCursor_IBeam);
    } else {
      KYR_LOG("No window system: the console's text is kept without a window.");
    }
  }
  // Needs the font, and takes its width from platform_ if there is one, so it comes last. It also
  // gives a headless console a layout to measure.
  window->relayout();
  return window;
}

KyrWindowTextInternal::~KyrWindowTextInternal() {
  // Closing first puts the previous menu back. The platform window is then destroyed in this body,
  // while delegate_, a member, still exists.
  close();
  if (platform_)
    KyrPlatformWindow_destroy(platform_);
}

void KyrWindowTextInternal::retainPlatform() {
  // The count starts at one for the creator; each scheduled redraw adds one until its block has
  // run.
  platformReferences_.fetch_add(1);
}

void KyrWindowTextInternal::releasePlatform() {
  // fetch_sub returns the count before the subtraction, so 1 means that this was the last
  // reference.
  if (platformReferences_.fetch_sub(1) == 1)
    delete this;
}

// Typing.

bool KyrWindowTextInternal::shouldChangeText(KyrTextRange range, std::u16string_view replacement) {
  const size_t length = text_.size();
  // No input method composes text here, so nothing is ever marked.
  const size_t markedLength = 0;
  // The change has to start exactly where the text ends: with 10 units only location 10 passes. A
  // selection of existing text starts earlier and is refused, before any trigger is called.
  if (range.location + markedLength != length)
    return false;
  // The position rule above holds with or without triggers; only the reporting is skipped here.
  if (!triggersEnabled_)
    return true;
  // Words and lines are looked up in the text as it stands before the change, since the caller
  // applies the replacement after this returns.
  std::u16string_view before(text_);
  for (size_t i = 0; i < replacement.size(); ++i) {
    char16_t c = replacement[i];
    // A character outside the basic plane is reported whole: half of it is no text.
    size_t units = isHighSurrogate(c) && i + 1 < replacement.size() &&
                           isLowSurrogate(replacement[i + 1])
                       ? 2
                       : 1;
    if (typedCharacter_)
      typedCharacter_(makeText(replacement.substr(i, units)));
    // The order of reports is character, word, line. A line break typed after "run now" reports
    // the break, then "now", then "run now". A second space in a row finds an empty word and
    // reports no word.
    if (KyrWindowText_isWhitespaceOrNewline(c)) {
      std::u16string word = KyrWindowText_completedWord(before);
      if (!word.empty() && typedWord_)
        typedWord_(makeText(word));
    }
    if (KyrWindowText_isNewline(c)) {
      std::u16string line = KyrWindowText_completedLine(before);
      if (!line.empty() && typedLine_)
        typedLine_(makeText(line));
    }
    // Skips the low half of a pair already reported; for a single unit this adds nothing.
    i += units - 1;
  }
  return true;
}

void KyrWindowTextInternal::insertText(std::u16string_view inserted) {
  if (closed_)
    return;
  // The range is kept in a local so that the check and the edit below use the same positions.
  KyrTextRange range = selection_;
  if (!shouldChangeText(range, inserted))
    return;
  text_.replace(range.location, range.length, inserted);
  // The caret lands behind the inserted units, which is again the end of the text, so the next
  // typed character passes the position check too.
  selection_ = {range.location + inserted.size(), 0};
  textDidChange();
  // Comes after textDidChange because the end is measured on the renewed layout.
  scrollToEnd();
}

void KyrWindowTextInternal::deleteBackward() {
  if (closed_)
    return;
  KyrTextRange range = selection_;
  if (range.length == 0) {
    if (range.location == 0)
      return;
    // Widens an empty selection to the character before it. A pair such as an emoji counts as two
    // units, so that no lone surrogate is left over; at location 1 there is no room for a pair,
    // and the first test also keeps the index from going below zero.
    range.length = range.location >= 2 && isLowSurrogate(text_[range.location - 1]) &&
                           isHighSurrogate(text_[range.location - 2])
                       ? 2
                       : 1;
    range.location -= range.length;
  }
  if (!shouldChangeText(range, u""))
    return;
  text_.erase(range.location, range.length);
  selection_ = {range.location, 0};
  textDidChange();
}

void KyrWindowTextInternal::setInsertionPoint(size_t index) {
  // Clamping here lets the arrow keys pass a position one past the end.
  selection_ = {std::min(index, text_.size()), 0};
  updateMenuItems();
  setNeedsDisplay();
}

bool KyrWindowTextInternal::keyDown(const SDL_KeyboardEvent &event) {
  const bool command = event.keysym.mod & KMOD_CTRL;
  if (command) {
    SDL_Keycode key = event.keysym.sym;
    // A key equivalent is matched as a one-character string, so only printable ASCII codes go on
    // to the menu; arrows and function keys lie outside the range.
    if (key < 32 || key >= 127)
      return false;
    unsigned long mask = KyrMenuModifierCommand;
    if (event.keysym.mod & KMOD_SHIFT)
      mask |= KyrMenuModifierShift;
    if (event.keysym.mod & KMOD_ALT)
      mask |= KyrMenuModifierOption;
    std::shared_ptr<KyrMenu> menu = KyrApp_getMainMenu();
    // False when there is no main menu or no item takes the key, which leaves the key unhandled.
    return menu && menu->performKeyEquivalent(std::string(1, char(key)), mask);
  }
  switch (event.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      insertText(u"\n");
      return true;
    case SDLK_TAB:
      insertText(u"\t");
      return true;
    case SDLK_BACKSPACE:
      deleteBackward();
      return true;
    case SDLK_LEFT:
      // With a selection, the left arrow collapses it to its start. Otherwise it steps back one
      // unit, and the comparison yields 0 at the start of the text, so the unsigned location
      // cannot wrap around.
      setInsertionPoint(selection_.length ? selection_.location
                                          : selection_.location - (selection_.location > 0));
      return true;
    case SDLK_RIGHT:
      // With a selection this lands on its end: location 4 and length 3 give 7. Without one the
      // maximum turns the zero length into a single step.
      setInsertionPoint(selection_.location + std::max<size_t>(selection_.length, 1));
      return true;
    case SDLK_HOME:
    case SDLK_UP:
      setInsertionPoint(0);
      return true;
    case SDLK_END:
    case SDLK_DOWN:
      setInsertionPoint(text_.size());
      return true;
    default:
      // Printable characters are left unhandled here and arrive through platformWindowTextInput
      // instead; handling them in both places would insert them twice.
      return false;
  }
}

// Menus.

void KyrWindowTextInternal::becomeMainWindow() {
  if (oldMenu_ || closed_)
    return;  // already main
  editCopyMenuItem_ = KyrMenuItem_make("Copy", [this] { copyText(); }, "c", KyrMenuModifierCommand);
  editSelectAllMenuItem_ =
      KyrMenuItem_make("Select All", [this] { selectAllText(); }, "a", KyrMenuModifierCommand);
  editClearMenuItem_ = KyrMenuItem_make("Clear", [this] { clear(); }, "k", KyrMenuModifierCommand);
  std::shared_ptr<KyrMenuItem> bar = KyrMenuItem_makeWithSubmenu(
      "Edit", {editCopyMenuItem_, editSelectAllMenuItem_, editClearMenuItem_});
  bar->submenu->title = "Edit";
  bar->title = "";
  // The returned menu is kept for resignMainWindow, and holding it marks the window as main.
  oldMenu_ = KyrApp_setMenuItems({bar});
  // The items have to exist first; this sets Copy to match the current selection.
  updateMenuItems();
  setNeedsDisplay();
}

void KyrWindowTextInternal::resignMainWindow() {
  if (!oldMenu_)
    return;
  // The menu goes back before the pointer is dropped. Clearing it also hides the caret in the next
  // frame and lets becomeMainWindow work again.
  KyrApp_setMenu(oldMenu_);
  oldMenu_ = nullptr;
  setNeedsDisplay();
}

void KyrWindowTextInternal::windowWillClose() {
  resignMainWindow();
}

bool KyrWindowTextInternal::validateMenuItem(const KyrMenuItem &item) const {
  if (editCopyMenuItem_ && &item == editCopyMenuItem_.get())
    return selection_.length > 0;
  return true;
}

void KyrWindowTextInternal::updateMenuItems() {
  for (const std::shared_ptr<KyrMenuItem> &item :
       {editCopyMenuItem_, editSelectAllMenuItem_, editClearMenuItem_})
    if (item)
      item->enabled = validateMenuItem(*item);
}

// Triggers.

void KyrWindowTextInternal::enableTriggers(KyrWindowTextTypedFunction typedLine,
                                           KyrWindowTextTypedFunction typedWord,
                                           KyrWindowTextTypedFunction typedCharacter) {
  // Each of the three may be null; shouldChangeText tests a function before calling it.
  typedLine_ = typedLine;
  typedWord_ = typedWord;
  typedCharacter_ = typedCharacter;
  triggersEnabled_ = true;
}

void KyrWindowTextInternal::disableTriggers() {
  triggersEnabled_ = false;
  typedLine_ = typedWord_ = typedCharacter_ = nullptr;
}

// Text and menu actions.

void KyrWindowTextInternal::appendLine(const char *utf8) {
  // Measured before the text grows, because the added line would make a view at the bottom look
  // scrolled up. A reader who has scrolled back is left where they are.
  const bool atBottom = isAtBottom();
  std::u16string units;
  // A null pointer counts as an empty string and so appends a blank line. Failed input returns
  // before the text is touched.
  if (!KyrUnicode_utf16FromUtf8(utf8 ? utf8 : "", units)) {
    KyrLog(KyrLog_moduleName, __FILE__, __LINE__, "-[KyrWindowTextInternal appendLine:]",
           "Warning: Attempting to write non-UTF-8 text to a console window.  Ignoring.");
    return;
  }
  units += u'\n';
  // An insertion point at the end stays at the end.
  const bool caretAtEnd = selection_.length == 0 && selection_.location == text_.size();
  text_ += units;
  // Without this the caret would sit before the new text, and shouldChangeText would refuse
  // further typing.
  if (caretAtEnd)
    selection_.location = text_.size();
  textDidChange();
  if (atBottom)
    scrollToEnd();
}

void KyrWindowTextInternal::clear() {
  text_.clear();
  // Zero is also the new end of the text, so typing can go on at once.
  selection_ = {0, 0};
  textDidChange();
}

void KyrWindowTextInternal::copyText() {
  if (selection_.length == 0)
    return;
  std::string utf8 =
      KyrUnicode_utf8FromUtf16(std::u16string_view(text_).substr(selection_.location, selection_.length));
  if (KyrWindowSystem_isAvailable())
    SDL_SetClipboardText(utf8.c_str());
}

void KyrWindowTextInternal::selectAllText() {
  // On an empty text this is an empty selection, so Copy stays disabled.
  selection_ = {0, text_.size()};
  updateMenuItems();
  setNeedsDisplay();
}

std::string KyrWindowTextInternal::textUtf8() const {
  return KyrUnicode_utf8FromUtf16(text_);
}

void KyrWindowTextInternal::close() {
  if (closed_)
    return;
  // Runs while closed_ is still false, since it hands the menu back. A redraw it queues finds
  // closed_ set and draws nothing.
  windowWillClose();
  closed_ = true;
  // Only hidden: the platform window itself is destroyed with the object.
  if (platform_)
    KyrPlatformWindow_hide(platform_);
}

// Layout and scrolling.

double KyrWindowTextInternal::viewWidth() const {
  return platform_ ? KyrPlatformWindow_getFrame(platform_).width : initialWidth;
}

double KyrWindowTextInternal::viewHeight() const {
  return platform_ ? KyrPlatformWindow_getFrame(platform_).height : initialHeight;
}

void KyrWindowTextInternal::relayout() {
  // Remembered so that display can tell when the window's width no longer fits the layout.
  layoutWidth_ = viewWidth();
  KyrTextAttributes attributes;
  attributes.red = attributes.green = attributes.blue = 0;
  // The scroller and both margins are taken off: 400 - 15 - 10 leaves 375 points. The floor of 1
  // keeps the wrap width positive in a very narrow window.
  double wrap = std::max(layoutWidth_ - scrollerWidth - 2 * textInset, 1.0);
  layout_ = KyrTextFrame::make(KyrUnicode_utf8FromUtf16(text_), *textFont_, attributes, wrap);
}

double KyrWindowTextInternal::usedHeight() const {
  size_t lines = layout_ ? layout_->getLineCount() : 0;
  // The line after a final line break (or of an empty text) is where typing goes.
  if (text_.empty() || KyrWindowText_isNewline(text_.back()))
    ++lines;
  return double(lines) * lineHeight_;
}

bool KyrWindowTextInternal::isAtBottom() const {
  // Taking the smaller value makes a text shorter than the view count as being at the bottom. With
  // 900 points used and a view of 600, offset 300 gives 900 and passes, while 298 gives 898 and
  // fails.
  double visibleMaxY = std::min(scrollOffset_ + viewHeight(), usedHeight());
  return std::abs(visibleMaxY - usedHeight()) < 1;
}

void KyrWindowTextInternal::clampScroll() {
  // The inner maximum keeps the upper bound from falling below 0 for a short text; std::clamp
  // needs its bounds in order.
  scrollOffset_ = std::clamp(scrollOffset_, 0.0, std::max(usedHeight() - viewHeight(), 0.0));
}

void KyrWindowTextInternal::scrollToEnd() {
  scrollOffset_ = std::max(usedHeight() - viewHeight(), 0.0);
  setNeedsDisplay();
}

void KyrWindowTextInternal::scrollBy(double points) {
  scrollOffset_ += points;
  clampScroll();
  setNeedsDisplay();
}

void KyrWindowTextInternal::textDidChange() {
  // Layout first: clampScroll reads usedHeight, which counts the lines of the new layout. After a
  // deletion or a clear, the old offset could lie beyond the end.
  relayout();
  clampScroll();
  updateMenuItems();
  setNeedsDisplay();
}

// Drawing.

void KyrWindowTextInternal::setNeedsDisplay() {
  // One queued block serves any number of requests, so appending a hundred lines in a row draws
  // once.
  if (!platform_ || displayScheduled_ || closed_)
    return;
  displayScheduled_ = true;
  // Keeps the object alive until the block has run, even if its creator lets go in the meantime.
  retainPlatform();
  dispatch_async(dispatch_get_main_queue(), [this] {
    // Cleared before drawing, so that a request made during display queues a new frame and is not
    // lost.
    displayScheduled_ = false;
    display();
    releasePlatform();
  });
}

std::vector<uint32_t> KyrWindowTextInternal::render(int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), backgroundColour);
  const int textRight = width - scrollerWidth;
  const double top = scrollOffset_;
  // The lines in view: their selection behind the text, then the text itself.
  std::unique_ptr<KyrTextBitmap> bitmap = KyrTextBitmap::make(std::max(textRight, 1), height);
  size_t lineCount = layout_ ? layout_->getLineCount() : 0;
  const double ascent = textFont_->getAscent();
  for (size_t line = 0; line < lineCount; ++line) {
    // The line's top relative to the view; it is negative for a line that begins above the visible
    // part.
    double lineTop = double(line) * lineHeight_ - top;
    if (lineTop + lineHeight_ < 0 || lineTop > height)
      continue;
    KyrTextRange range = layout_->getLineRange(line);
    // The overlap of the line with the selection. An empty selection gives start >= end and paints
    // nothing.
    size_t start = std::max(range.location, selection_.location);
    size_t end = std::min(range.location + range.length, selection_.location + selection_.length);
    if (start < end) {
      double x0 = textInset + layout_->getOffsetForIndex(line, start);
      // When the selection takes in the line's break, the colour runs on to the scroller, which
      // shows that the break is selected; otherwise it stops at the last selected character.
      double x1 = end >= range.location + range.length && range.length > 0 &&
                          KyrWindowText_isNewline(text_[range.location + range.length - 1])
                      ? textRight
                      : textInset + layout_->getOffsetForIndex(line, end);
      fillRect(pixels, width, height, int(x0), int(lineTop), int(std::ceil(x1)),
               int(lineTop + lineHeight_), selectionColour);
    }
    if (bitmap)
      bitmap->drawLine(*layout_, line, textInset, height - (lineTop + ascent));
  }
  if (bitmap) {
    const unsigned char *text = bitmap->getPixels();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < bitmap->getWidth(); ++x) {
        const unsigned char *t = text + 4 * (size_t(y) * bitmap->getWidth() + x);
        if (!t[3])
          continue;
        uint32_t &p = pixels[size_t(y) * width + x];
        // Lays the text over the selection and background. The text's colours already include
        // their alpha, so only the lower pixel is scaled: black at alpha 128 over white gives 0 +
        // 255 * 127 / 255 = 127.
        unsigned inverse = 255 - t[3];
        unsigned r = t[0] + (p & 0xff) * inverse / 255, g = t[1] + (p >> 8 & 0xff) * inverse / 255,
                 b = t[2] + (p >> 16 & 0xff) * inverse / 255;
        p = rgba(std::min(r, 255u), std::min(g, 255u), std::min(b, 255u));
      }
  }
  // The insertion point, while the window has the keyboard.
  if (selection_.length == 0 && oldMenu_) {
    double x = textInset, y = 0;
    size_t caretLine = 0;
    bool found = false;
    for (size_t line = 0; line < lineCount; ++line) {
      KyrTextRange range = layout_->getLineRange(line);
      bool endsWithBreak = range.length > 0 && KyrWindowText_isNewline(text_[range.location + range.length - 1]);
      // The position behind a line break belongs to the next line, so the break is left out. In
      // "ab\ncd" the first line accepts positions 0 to 2, and position 3 goes to the second.
      size_t last = range.location + range.length - (endsWithBreak ? 1 : 0);
      // Where a long line wraps, one position fits both the end of a row and the start of the
      // next; the search stops at the first match and shows the caret at the end of the upper row.
      if (selection_.location >= range.location && selection_.location <= last) {
        caretLine = line;
        x = textInset + layout_->getOffsetForIndex(line, selection_.location);
        found = true;
        break;
      }
    }
    if (!found)
      caretLine = lineCount;  // the line after a final line break
    y = double(caretLine) * lineHeight_ - top;
    fillRect(pixels, width, height, int(x), int(y), int(x) + 1, int(y + lineHeight_), caretColour);
  }
  // The vertical scroller, shown even when the text fits: the knob only when it does not.
  fillRect(pixels, width, height, textRight, 0, width, height, scrollerTrackColour);
  double used = usedHeight();
  if (used > height) {
    // The knob takes the visible share of the track, at least 20 pixels. A height of 600 with 1200
    // used gives 300; at offset 300 of at most 600 its top is 150, drawn from 152 to 448 with the
    // gaps. The test above keeps the divisor used - height positive.
    double knobHeight = std::max(height * height / used, 20.0);
    double knobTop = (height - knobHeight) * (top / (used - height));
    fillRect(pixels, width, height, textRight + 3, int(knobTop) + 2, width - 3,
             int(knobTop + knobHeight) - 2, scrollerKnobColour);
  }
  return pixels;
}

void KyrWindowTextInternal::display() {
  if (!platform_ || closed_)
    return;
  KyrPlatformRect frame = KyrPlatformWindow_getFrame(platform_);
  if (frame.width < 1 || frame.height < 1)
    return;
  // Only the width affects wrapping, so a change of height alone keeps the layout.
  if (frame.width != layoutWidth_) {
    relayout();
    clampScroll();
  }
  std::vector<uint32_t> pixels = render(frame.width, frame.height);
  EGLSurface surface = KyrPlatformWindow_getEglSurface(platform_);
  if (surface == EGL_NO_SURFACE)
    return;
  KyrPlatformWindow platform = platform_;
  KyrGlContext_performOnSurface(surface, [&](KyrGlContextObj) {
    glViewport(0, 0, frame.width, frame.height);
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    // Rows of four-byte pixels have no padding at this alignment. The previous value is put back
    // below, since other code may draw in the same context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The pixels are already composed and opaque, so they replace what the surface holds.
    glDisable(GL_BLEND);
    // The rows go top first: drawn downwards from the top edge.
    glWindowPos2i(0, frame.height);
    glPixelZoom(1, -1);
    glDrawPixels(frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelZoom(1, 1);
    glEnable(GL_BLEND);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glFlush();
    // Swapped inside the callback, while the surface is still current.
    KyrPlatformWindow_swapBuffers(platform);
  });
  ++framesDrawn_;
}
