// Console windows without a window system: the typing rules and their triggers, edits only
// at the end, appending and following the end, and the Edit menu.

#include "library/KyrWindowTextInternal.h"

#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrHeap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/KyrLog.h"
#include "tests/library/window/KyrTypedTextRecorder.h"

namespace {

using namespace kyrtest::typed;

using Strings = std::vector<std::string>;

// Exercises a console window created without a platform window by calling its editing, scrolling
// and menu methods directly, so each effect can be checked as soon as the call returns. Triggers
// add what they report to the shared lists characters, words and lines. These lists outlive a
// single test, so SetUp empties them and the table-driven tests clear what an earlier case may
// have left. Starting text goes in while triggers are off, then triggers are turned on and the
// edit under test is made. The last test needs no window and checks the functions that cut out the
// completed word and line.
class KyrWindowTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    characters.clear();
    words.clear();
    lines.clear();
    window_ = KyrWindowTextInternal::create(false);
  }
  void TearDown() override { window_->releasePlatform(); }
  // Text put in place without typing (as the program appends it).
  void place(const std::string &utf8) {
    // Widens each byte to one UTF-16 unit, so the argument must be ASCII: "abc\n" becomes four
    // units.
    std::u16string units(utf8.begin(), utf8.end());
    // Insertion reports to enabled triggers, so they are switched off for the starting text and
    // put back only if they were on.
    bool enabled = window_->triggersEnabled();
    window_->disableTriggers();
    window_->insertText(units);
    if (enabled)
      window_->enableTriggers(typedLine, typedWord, typedCharacter);
  }
  KyrWindowTextInternal *window_ = nullptr;
};

TEST_F(KyrWindowTextTest, IsAnEmptyTitledWindowInTheMonospacedFont) {
  // The caller owns the returned string, so it is freed once the title has been compared.
  char *name = KyrApp_getName();
  EXPECT_EQ(window_->title(), name);
  free(name);
  // 13 is 1 + 4 + 8, one bit for each feature the message names; the bit of value 2 stays clear.
  EXPECT_EQ(window_->currentStyleMask(), 13u) << "titled, miniaturizable, resizable; no close";
  EXPECT_TRUE(window_->text().empty());
  EXPECT_EQ(window_->textFont().getFamily(), "DejaVu Sans Mono");
  EXPECT_FALSE(window_->triggersEnabled());
}

// Typing at the end: every code unit is a character; white space completes the word before
// it and a line break the line before it, both taken from the text before the change.
struct TypingCase {
  const char *name;
  // Never reported itself, but the completed word and line are cut from it.
  const char *before;
  std::vector<std::u16string> typed;  // one change each
  // Expected reports in order, added up over all the changes in typed.
  Strings characters, words, lines;
};

// Typing h, i and a space as three changes reports "hi", because the text before the space is
// already "hi". Inserting "ab c\n" after "x" is a single change, so the space and the line break
// both look back at "x": the word "x" comes twice and the line "x" once. An empty word or line is
// not reported, which is why a second space gives only its character.
TEST_F(KyrWindowTextTest, TypingReportsCharactersWordsAndLines) {
  const TypingCase cases[] = {
      {"a word ends at a space", "", {u"h", u"i", u" "}, {"h", "i", " "}, {"hi"}, {}},
      {"Return ends the line since the last break",
       "hi ",
       {u"\n"},
       {"\n"},
       {},
       {"hi "}},
      {"Return on an empty line reports the character alone", "abc\n", {u"\n"}, {"\n"}, {}, {}},
      {"a space after a space reports no word", "x ", {u" "}, {" "}, {}, {}},
      {"a tab ends a word too", "one two", {u"\t"}, {"\t"}, {"two"}, {}},
      {"Return ends the word and the line", "ab\ncd", {u"\n"}, {"\n"}, {"cd"}, {"cd"}},
      {"a change of several units reads the text before it",
       "x",
       {u"ab c\n"},
       {"a", "b", " ", "c", "\n"},
       {"x", "x"},
       {"x"}},
      {"a character beyond the basic plane is one character", "", {u"\U0001F600"}, {"\xF0\x9F\x98\x80"}, {}, {}},
  };
  for (const TypingCase &c : cases) {
    SCOPED_TRACE(c.name);
    window_->clear();
    // Must follow the clear, so that the case starts from exactly this text.
    place(c.before);
    characters.clear();
    words.clear();
    lines.clear();
    window_->enableTriggers(typedLine, typedWord, typedCharacter);
    for (const std::u16string &typed : c.typed)
      window_->insertText(typed);
    EXPECT_EQ(characters, c.characters);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(lines, c.lines);
    // Keeps triggers off while the next case clears the window and places its text.
    window_->disableTriggers();
  }
}

TEST_F(KyrWindowTextTest, WithTriggersDisabledTypingChangesTheTextAndReportsNothing) {
  window_->enableTriggers(typedLine, typedWord, typedCharacter);
  window_->disableTriggers();
  // With triggers on, this change would report four characters. It would report no word or line,
  // since the text before it is empty.
  window_->insertText(u"hi \n");
  EXPECT_EQ(window_->textUtf8(), "hi \n");
  EXPECT_TRUE(characters.empty() && words.empty() && lines.empty());
}

// The user may only add at the very end: anything else is refused and fires nothing.
TEST_F(KyrWindowTextTest, EditsAnywhereButTheEndAreRefused) {
  struct Case {
    const char *name;
    std::function<void(KyrWindowTextInternal *)> edit;
  };
  const Case cases[] = {
      {"backspace at the end", [](KyrWindowTextInternal *w) { w->deleteBackward(); }},
      {"typing in earlier text",
       [](KyrWindowTextInternal *w) {
         // Position 1 lies between "a" and "b" of "abc\n".
         w->setInsertionPoint(1);
         w->insertText(u"x");
       }},
      {"replacing a selection",
       [](KyrWindowTextInternal *w) {
         // The selection reaches the end of the text but starts at 0, so replacing it would alter
         // earlier text.
         w->selectAllText();
         w->insertText(u"x");
       }},
      {"backspace over a selection",
       [](KyrWindowTextInternal *w) {
         w->selectAllText();
         w->deleteBackward();
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    window_->clear();
    window_->appendLine("abc");
    // "abc\n" is four units long, so 4 is the end. This also undoes the insertion point or
    // selection left by the previous case.
    window_->setInsertionPoint(4);
    window_->enableTriggers(typedLine, typedWord, typedCharacter);
    characters.clear();
    c.edit(window_);
    EXPECT_EQ(window_->textUtf8(), "abc\n");
    EXPECT_TRUE(characters.empty() && words.empty() && lines.empty());
    window_->disableTriggers();
  }
  // And after moving back to the end, typing works again.
  window_->setInsertionPoint(4);
  // The last case left all the text selected. Typing works once the insertion point is back at 4,
  // so a refusal depends on the position and does not last.
  window_->insertText(u"d");
  EXPECT_EQ(window_->textUtf8(), "abc\nd");
}

TEST_F(KyrWindowTextTest, AppendsLinesAndRefusesTextThatIsNotUtf8) {
  window_->appendLine("abc");
  EXPECT_EQ(window_->textUtf8(), "abc\n");
  // A null line counts as an empty one: only the line break is added.
  window_->appendLine(nullptr);
  EXPECT_EQ(window_->textUtf8(), "abc\n\n");
  std::vector<std::string> logged;
  KyrLog_setSink([&](const std::string &line) { logged.push_back(line); });
  // The byte C3 opens a two-byte sequence, but 28 is "(" and cannot continue it. The whole line is
  // dropped, including its valid start.
  window_->appendLine("bad \xC3\x28 bytes");
  // The sink refers to the local list, so it is removed before an assertion can leave the test.
  KyrLog_setSink(nullptr);
  EXPECT_EQ(window_->textUtf8(), "abc\n\n");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("-[KyrWindowTextInternal appendLine:]"), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("Warning: Attempting to write non-UTF-8 text to a console window.  Ignoring."),
            std::string::npos)
      << logged[0];
}

TEST_F(KyrWindowTextTest, FollowsTheEndUnlessTheUserScrolledAway) {
  EXPECT_TRUE(window_->isAtBottom());
  for (int i = 0; i < 200; ++i)
    window_->appendLine(("line " + std::to_string(i)).c_str());
  // Scrolling away is possible only when the text is taller than the view, so the rest of the test
  // depends on this.
  ASSERT_GT(window_->usedHeight(), window_->viewHeight());
  EXPECT_TRUE(window_->isAtBottom());
  // The largest offset is the text height less the view height, which puts the last line at the
  // bottom edge.
  EXPECT_DOUBLE_EQ(window_->scrollOffset(), window_->usedHeight() - window_->viewHeight());

  window_->scrollBy(-10 * window_->lineHeight());
  ASSERT_FALSE(window_->isAtBottom());
  // Lines added below must not move what the user is reading, so the offset has to stay exactly
  // the same.
  double kept = window_->scrollOffset();
  for (int i = 0; i < 20; ++i)
    window_->appendLine("more");
  EXPECT_DOUBLE_EQ(window_->scrollOffset(), kept);
  EXPECT_FALSE(window_->isAtBottom());

  // Back at the end, it follows again; scrolling stops at both ends of the text.
  window_->scrollBy(1e9);
  EXPECT_TRUE(window_->isAtBottom());
  window_->appendLine("last");
  EXPECT_TRUE(window_->isAtBottom());
  window_->scrollBy(-1e9);
  EXPECT_DOUBLE_EQ(window_->scrollOffset(), 0);
}

TEST_F(KyrWindowTextTest, EditMenuWhileMainCopiesSelectsAndClears) {
  std::shared_ptr<KyrMenu> before = KyrApp_getMainMenu();
  window_->appendLine("hello");
  window_->becomeMainWindow();
  // The window keeps the menu it replaces, so that it can put it back on resigning or closing.
  ASSERT_EQ(window_->oldMenu(), before);
  std::shared_ptr<KyrMenu> menu = KyrApp_getMainMenu();
  ASSERT_NE(menu, before);
  std::shared_ptr<KyrMenuItem> edit = menu->items.back();
  ASSERT_TRUE(edit->submenu);
  EXPECT_EQ(edit->submenu->title, "Edit");
  struct Item {
    std::shared_ptr<KyrMenuItem> item;
    const char *title, *key;
  };
  for (const Item &i : {Item{window_->editCopyMenuItem(), "Copy", "c"},
                        Item{window_->editSelectAllMenuItem(), "Select All", "a"},
                        Item{window_->editClearMenuItem(), "Clear", "k"}}) {
    ASSERT_TRUE(i.item);
    EXPECT_EQ(i.item->title, i.title);
    EXPECT_EQ(i.item->keyEquivalent, i.key);
    EXPECT_EQ(i.item->keyEquivalentModifierMask, KyrMenuModifierCommand);
  }
  EXPECT_FALSE(window_->validateMenuItem(*window_->editCopyMenuItem())) << "nothing selected";
  // Copy is invalid without a selection, and its shortcut is then left unhandled.
  EXPECT_FALSE(menu->performKeyEquivalent("c", KyrMenuModifierCommand));
  EXPECT_TRUE(menu->performKeyEquivalent("a", KyrMenuModifierCommand));
  EXPECT_EQ(window_->selectedRange().location, 0u);
  // "hello" and its line break make 5 + 1 = 6 units.
  EXPECT_EQ(window_->selectedRange().length, 6u);
  EXPECT_TRUE(window_->validateMenuItem(*window_->editCopyMenuItem()));
  EXPECT_TRUE(menu->performKeyEquivalent("k", KyrMenuModifierCommand));
  EXPECT_TRUE(window_->text().empty());
  // Clearing the text also removed the selection, so Copy is invalid again.
  EXPECT_FALSE(window_->validateMenuItem(*window_->editCopyMenuItem()));

  window_->resignMainWindow();
  EXPECT_EQ(KyrApp_getMainMenu(), before);
  EXPECT_EQ(window_->oldMenu(), nullptr);
  // Closing restores the menu too.
  window_->becomeMainWindow();
  window_->close();
  EXPECT_EQ(KyrApp_getMainMenu(), before);
  EXPECT_TRUE(window_->isClosed());
}

TEST(KyrWindowTextRules, WordAndLineAreTakenAfterTheLastBreak) {
  struct Case {
    std::u16string before, word, line;
  };
  const Case cases[] = {
      {u"", u"", u""},
      {u"one", u"one", u"one"},
      {u"one two", u"two", u"one two"},
      {u"a\nb c", u"c", u"b c"},
      {u"a b\n", u"", u""},
      {u"a\u2028b", u"b", u"b"},
      {u"x\u00A0y", u"y", u"x\u00A0y"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KyrWindowText_completedWord(c.before), c.word);
    EXPECT_EQ(KyrWindowText_completedLine(c.before), c.line);
  }
}

}  // namespace
