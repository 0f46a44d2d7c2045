#pragma once
// KyrWindowTextInternal: a console window. A resizable window filled by a scrolling,
// monospaced text view to which the program appends lines; the user may type at the very end
// of the text, and what is typed is reported character by character, word by word and line
// by line. While it is the main window it installs its Edit menu (Copy, Select All, Clear;
// Ctrl stands for Command).
//
// The text view is our own: the text is laid out by the text layer (platform/text) in the
// window's width and drawn, with its selection, caret and vertical scroller, into the
// window's EGL surface. Without a window system the object is the text view alone
// (headless): the text, typing, menu and scrolling rules work the same, nothing is shown.
//
// Lengths and ranges count UTF-16 code units, as the typing rules do. Everything runs on the
// main thread. Node classes use the plain functions of library/KyrWindow.h.

#include "platform/app/KyrAppMenu.h"
#include "platform/text/KyrTextFont.h"
#include "platform/text/KyrTextFrame.h"
#include "platform/text/KyrTextGeometry.h"
#include "platform/window/KyrPlatformWindow.h"
#include "type/KyrText.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern const char *KyrWindowTextInternal__moduleDetails;

typedef void (*KyrWindowTextTypedFunction)(KyrText text);

class KyrWindowTextView;

class KyrWindowTextInternal {
 public:
  /// The window's frame (points) and style: titled, miniaturizable and resizable, no close
  /// button.
  static constexpr int initialWidth = 400, initialHeight = 600;
  static constexpr uint64_t styleMask = 13;
  /// The full-screen bit of a style mask (a text window never sets it here).
  static constexpr uint64_t fullScreenStyleMask = 1 << 14;

  /// Builds the window (hidden), its text view and font; with `onScreen` false, or when the
  /// window system refuses, the text view alone. Holds one platform reference.
  static KyrWindowTextInternal *create(bool onScreen = true);

  /// The platform reference: blocks that wait on the main queue hold one; the last release
  /// frees the window. Retain on any thread; release on the main thread.
  void retainPlatform();
  void releasePlatform();

  /// The text view's question before it applies a change the user makes: replacing `range`
  /// of the text with `replacement`. Allows only changes at the very end, and fires the
  /// typing triggers for an allowed one.
  bool shouldChangeText(KyrTextRange range, std::u16string_view replacement);

  // Menus.
  void becomeMainWindow();
  void resignMainWindow();
  void windowWillClose();
  /// Whether the menu item may be chosen now ("Copy" only with a selection).
  bool validateMenuItem(const KyrMenuItem &item) const;

  // Triggers.
  void enableTriggers(KyrWindowTextTypedFunction typedLine, KyrWindowTextTypedFunction typedWord,
                      KyrWindowTextTypedFunction typedCharacter);
  void disableTriggers();
  bool triggersEnabled() const { return triggersEnabled_; }

  // Text and the menu actions.
  /// Appends one line of UTF-8 text and a line break; follows the end when the view was
  /// scrolled to the bottom. Text that is not UTF-8 is refused with a warning.
  void appendLine(const char *utf8);
  void clear();
  /// Copies the selection to the clipboard; nothing without a selection.
  void copyText();
  void selectAllText();

  // What the user does in the text view (the key handling and tests call these).
  /// Typing: replaces the selection (at the insertion point when empty) when allowed.
  void insertText(std::u16string_view text);
  /// Backspace: the selection, else the character before the insertion point.
  void deleteBackward();
  /// Puts the insertion point at `index` (clamped to the text), without a selection.
  void setInsertionPoint(size_t index);
  /// Scrolls by `points` (positive: towards the end of the text), within the text.
  void scrollBy(double points);
  /// Handles a key of the window; true when handled.
  bool keyDown(const SDL_KeyboardEvent &event);

  /// Closes the window: the menu is restored and the window leaves the screen; the object
  /// lives on while references remain.
  void close();
  bool isClosed() const { return closed_; }

  // State (main thread).
  const std::u16string &text() const { return text_; }
  std::string textUtf8() const;
  KyrTextRange selectedRange() const { return selection_; }
  std::string title() const { return title_; }
  uint64_t currentStyleMask() const { return styleMask; }
  const KyrTextFont &textFont() const { return *textFont_; }
  KyrPlatformWindow platformWindow() const { return platform_; }
  /// The menu that was in place before this window became main; NULL otherwise.
  std::shared_ptr<KyrMenu> oldMenu() const { return oldMenu_; }
  std::shared_ptr<KyrMenuItem> editCopyMenuItem() const { return editCopyMenuItem_; }
  std::shared_ptr<KyrMenuItem> editSelectAllMenuItem() const { return editSelectAllMenuItem_; }
  std::shared_ptr<KyrMenuItem> editClearMenuItem() const { return editClearMenuItem_; }

  // Geometry of the text view (points, y down from the top of the text).
  /// The view's size: the window's content (or the initial size when headless).
  double viewWidth() const;
  double viewHeight() const;
  /// The height the text uses (at least one line).
  double usedHeight() const;
  /// The top of the visible part of the text.
  double scrollOffset() const { return scrollOffset_; }
  double lineHeight() const { return lineHeight_; }
  /// Whether the visible part ends at the end of the text (within a point).
  bool isAtBottom() const;

  /// Asks for the view to be drawn again (coalesced, on the main queue).
  void setNeedsDisplay();
  /// Draws the view into the window now.
  void display();
  /// Frames drawn so far (tests).
  uint64_t framesDrawn() const { return framesDrawn_; }

 private:
  class Delegate;
  KyrWindowTextInternal() = default;
  ~KyrWindowTextInternal();
  void relayout();
  void textDidChange();
  void clampScroll();
  void scrollToEnd();
  void updateMenuItems();
  std::vector<uint32_t> render(int width, int height);

  std::atomic<int> platformReferences_{1};
  KyrPlatformWindow platform_ = nullptr;
  std::unique_ptr<Delegate> delegate_;
  std::string title_;
  bool closed_ = false;

  bool triggersEnabled_ = false;
  KyrWindowTextTypedFunction typedLine_ = nullptr;
  KyrWindowTextTypedFunction typedWord_ = nullptr;
  KyrWindowTextTypedFunction typedCharacter_ = nullptr;
  std::shared_ptr<KyrMenu> oldMenu_;

  std::unique_ptr<KyrTextFont> textFont_;
  std::shared_ptr<KyrMenuItem> editCopyMenuItem_;
  std::shared_ptr<KyrMenuItem> editSelectAllMenuItem_;
  std::shared_ptr<KyrMenuItem> editClearMenuItem_;

  std::u16string text_;
  KyrTextRange selection_;
  std::unique_ptr<KyrTextFrame> layout_;  ///< of text_ in the current width
  double layoutWidth_ = -1;
  double lineHeight_ = 0;
  double scrollOffset_ = 0;
  bool displayScheduled_ = false;
  uint64_t framesDrawn_ = 0;
};

/// The typing rules on a text before a change (pure): the word and the line that a white
/// space or line break typed at its end completes (empty when none). A word is everything
/// after the text's last white space or line break, a line everything after its last line
/// break.
std::u16string KyrWindowText_completedWord(std::u16string_view textBefore);
std::u16string KyrWindowText_completedLine(std::u16string_view textBefore);
/// The code unit classes of the typing rules: white space and line breaks, and line breaks.
bool KyrWindowText_isWhitespaceOrNewline(char16_t c);
bool KyrWindowText_isNewline(char16_t c);
