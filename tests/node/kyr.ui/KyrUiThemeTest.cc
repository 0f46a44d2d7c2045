// The theme type: the four rounded themes' JSON (defaults, member order, round trips),
// equality and ordering, theme groups, the choice of a control's theme, and the theme node
// classes.

#include "library/KyrUiTheme.h"

#include "library/KyrUiThemeGroup.h"
#include "node/kyr.ui/KyrUiThemeButtonRounded.h"
#include "node/kyr.ui/KyrUiThemeSliderRounded.h"
#include "node/kyr.ui/KyrUiThemeTextFieldRounded.h"
#include "node/kyr.ui/KyrUiThemeToggleRounded.h"
#include "node/kyr.ui/kyr.ui.make.theme.button.rounded2.h"
#include "node/kyr.ui/kyr.ui.make.theme.slider.rounded.h"
#include "node/kyr.ui/kyr.ui.make.theme.toggle.rounded.h"
#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrUiTheme.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A theme held for the test.
struct Held {
  KyrUiTheme theme;
  // Takes a reference of its own, so a theme that arrives with a count of 0 gets an owner here and
  // is freed by the matching release in the destructor.
  explicit Held(KyrUiTheme t) : theme(t) { KyrUiTheme_retain(theme); }
  // A copy would release the theme a second time for a single retain, so copying is ruled out.
  Held(const Held &) = delete;
  ~Held() { KyrUiTheme_release(theme); }
  // Lets a Held be passed straight to the KyrUiTheme functions and placed in lists. The pointer it
  // yields is borrowed and must not outlive the Held.
  operator KyrUiTheme() const { return theme; }
  // Gives the base object behind the handle. Tests that need a class's own members call this
  // operator by name and cast its result down.
  KyrUiThemeBase *operator->() const { return KyrUiTheme_getObject(theme); }
};

// Parses the text, makes the theme and drops the JSON before returning, so callers own no JSON.
// The text "null" parses to a NULL object, which is how the null case reaches
// KyrUiTheme_makeFromJson. The theme comes back without a retain; callers wrap it in a Held or
// hand it to a list.
KyrUiTheme fromJson(const char *text) {
  json_object *js = json_tokener_parse(text);
  KyrUiTheme theme = KyrUiTheme_makeFromJson(js);
  json_object_put(js);
  return theme;
}

// Builds JSON with a type and no other member, such as {"type":"KyrUiThemeSliderRounded"}, so each
// member has to come from the class's defaults.
KyrUiTheme defaultOf(const char *type) {
  return fromJson((std::string(R"({"type":")") + type + "\"}").c_str());
}

// Copies a C string that the caller owns and frees it, so the result of getString or getSummary
// can be compared inline without a leak. NULL becomes "(null)", since a std::string can't be built
// from a null pointer.
std::string take(char *text) {
  std::string s = text ? text : "(null)";
  free(text);
  return s;
}

// Collects the keys in the order json-c iterates them, which is the order they were added.
// Comparing the vectors therefore checks member order as well as presence.
std::vector<std::string> keysOf(json_object *js) {
  std::vector<std::string> keys;
  // The macro declares both key and value itself; the cast below keeps the unneeded value from
  // raising a warning.
  json_object_object_foreach(js, key, value) {
    (void)value;
    keys.push_back(key);
  }
  return keys;
}

// Varies the name, size and colour and fixes the rest. The name text isn't retained here: the
// theme made from the font takes the reference that keeps it alive.
KyrFont font(const char *name, double points, KyrColor color) {
  return KyrFont_make(KyrText_make(name), points, false, color, KyrHorizontalAlignment_Center, 1, 1);
}

// Makes a list in the given order, null themes included. It isn't retained here; the group made
// from it takes a reference.
KyrList_KyrUiTheme listOf(std::initializer_list<KyrUiTheme> themes) {
  KyrList_KyrUiTheme list = KyrListCreate_KyrUiTheme();
  for (KyrUiTheme theme : themes)
    KyrListAppendValue_KyrUiTheme(list, theme);
  return list;
}

// Each rounded class: its name, summary and member keys in order.
struct ThemeClass {
  const char *type;
  const char *summary;
  // Leaves out "type", which the test puts in front itself.
  std::vector<std::string> keys;
};

// The keys are compared as whole vectors, so a member added, renamed or moved in a class's JSON
// needs the same change at the same place here.
const ThemeClass themeClasses[] = {
    {"KyrUiThemeButtonRounded",
     "Action Button Theme (Rounded)",
     {"minimumWidth", "minimumHeight", "labelFont", "labelPosition", "labelPadding", "labelColor",
      "labelColorHovered", "labelColorPressed", "backgroundColor", "backgroundColorHovered",
      "backgroundColorPressed", "borderColor", "borderColorHovered", "borderColorPressed",
      "borderThickness", "cornerRoundness"}},
    {"KyrUiThemeToggleRounded",
     "Toggle Button Theme (Rounded)",
     {"labelFont", "labelColor", "labelColorHovered", "labelColorPressed", "labelColorToggled",
      "labelColorToggledAndHovered", "checkmarkColor", "checkmarkColorHovered",
      "checkmarkColorPressed", "checkmarkBorderColor", "checkmarkBorderColorHovered",
      "checkmarkBorderColorPressed", "checkboxBackgroundColor", "checkboxBackgroundColorHovered",
      "checkboxBackgroundColorPressed", "checkboxBackgroundColorToggled",
      "checkboxBackgroundColorToggledAndHovered", "checkboxBorderColor",
      "checkboxBorderColorHovered", "checkboxBorderColorPressed", "checkboxBorderColorToggled",
      "checkboxBorderColorToggledAndHovered", "checkboxBorderThickness",
      "checkboxCornerRoundness", "marginBetweenCheckboxAndLabel"}},
    {"KyrUiThemeSliderRounded",
     "Slider Theme (Rounded)",
     {"labelFont", "labelColor", "labelColorHovered", "handleWidth", "handleHeight",
      "handleBorderThickness", "handleCornerRoundness", "handleColor", "handleColorHovered",
      "handleColorPressed", "handleBorderColor", "handleBorderColorHovered",
      "handleBorderColorPressed", "trackDepth", "trackBorderThickness", "trackCornerRoundness",
      "activeTrackColor", "activeTrackColorHovered", "activeTrackBorderColor",
      "activeTrackBorderColorHovered", "inactiveTrackColor", "inactiveTrackColorHovered",
      "inactiveTrackBorderColor", "inactiveTrackBorderColorHovered",
      "marginBetweenTrackAndLabel"}},
    {"KyrUiThemeTextFieldRounded",
     "Text Field Theme (Rounded)",
     {"font", "textAnchor", "textPadding", "textColor", "textColorHovered", "textColorActive",
      "backgroundColor", "backgroundColorHovered", "backgroundColorActive", "borderColor",
      "borderColorHovered", "borderColorActive", "borderThickness", "cursorColor",
      "selectionColor", "cornerRoundness"}},
};

// Runs each class through the same path: defaults from a bare type, then JSON, then a second theme
// from that JSON.
TEST(KyrUiThemeTest, EveryRoundedClassReadsItsDefaultsAndWritesTypeThenItsMembers) {
  for (const ThemeClass &c : themeClasses) {
    Held theme(defaultOf(c.type));
    // Must stop the test on failure, as the next line dereferences the theme.
    ASSERT_NE(theme.theme, nullptr) << c.type;
    EXPECT_EQ(theme->getType(), c.type);
    EXPECT_EQ(take(KyrUiTheme_getSummary(theme)), c.summary);
    json_object *js = KyrUiTheme_getJson(theme);
    std::vector<std::string> expected = {"type"};
    expected.insert(expected.end(), c.keys.begin(), c.keys.end());
    EXPECT_EQ(keysOf(js), expected) << c.type;
    // Read back, the JSON makes an equal theme.
    Held again(KyrUiTheme_makeFromJson(js));
    EXPECT_TRUE(KyrUiTheme_areEqual(theme, again)) << c.type;
    // The second theme is made from this same object, so it's released only after that.
    json_object_put(js);
  }
}

// Spot-checks a few members of each class rather than the full set, so a changed default elsewhere
// can pass unnoticed here.
TEST(KyrUiThemeTest, DefaultValuesAreThoseOfTheTables) {
  Held button(defaultOf("KyrUiThemeButtonRounded"));
  // The cast reaches the class's own values, and b refers into the object, so button has to stay
  // in scope while b is used.
  const auto &b = dynamic_cast<KyrUiThemeButtonRounded *>(button.operator->())->values;
  EXPECT_DOUBLE_EQ(b.minimumWidth, 0.25);
  EXPECT_DOUBLE_EQ(b.minimumHeight, 0.08);
  EXPECT_STREQ(b.labelFont.fontName, "Avenir-Medium");
  EXPECT_DOUBLE_EQ(b.labelFont.pointSize, 24);
  EXPECT_EQ(b.labelFont.alignment, KyrHorizontalAlignment_Center);
  EXPECT_EQ(b.labelPosition, KyrAnchor_makeCentered());
  // Point and colour components are compared as floats, sizes and thicknesses as doubles; 0.03f
  // widened to a double isn't 0.03, so the macro has to match the member.
  EXPECT_FLOAT_EQ(b.labelPadding.x, 0.03f);
  EXPECT_FLOAT_EQ(b.labelColor.a, 0.7f);
  EXPECT_FLOAT_EQ(b.borderColorPressed.b, 0.64f);
  EXPECT_DOUBLE_EQ(b.cornerRoundness, 0.5);

  Held toggle(defaultOf("KyrUiThemeToggleRounded"));
  const auto &t = dynamic_cast<KyrUiThemeToggleRounded *>(toggle.operator->())->values;
  EXPECT_FLOAT_EQ(t.checkboxBackgroundColorToggledAndHovered.g, 0.62f);
  EXPECT_DOUBLE_EQ(t.marginBetweenCheckboxAndLabel, 0.025);

  Held slider(defaultOf("KyrUiThemeSliderRounded"));
  const auto &s = dynamic_cast<KyrUiThemeSliderRounded *>(slider.operator->())->values;
  EXPECT_DOUBLE_EQ(s.handleWidth, 0.06);
  EXPECT_FLOAT_EQ(s.inactiveTrackBorderColor.a, 0.9f);
  EXPECT_DOUBLE_EQ(s.marginBetweenTrackAndLabel, 0.01);

  Held field(defaultOf("KyrUiThemeTextFieldRounded"));
  const auto &f = dynamic_cast<KyrUiThemeTextFieldRounded *>(field.operator->())->values;
  EXPECT_EQ(f.font.alignment, KyrHorizontalAlignment_Left);
  EXPECT_EQ(f.textAnchor, 0);  // left-top
  EXPECT_FLOAT_EQ(f.textPadding.y, 0.01f);
  EXPECT_FLOAT_EQ(f.selectionColor.g, 0.84f);
}

// Mixes the accepted input forms: a number, a partial font object, an anchor by name, a point as
// an array, a colour as an object and a number written as a string.
TEST(KyrUiThemeTest, PresentMembersOverrideTheDefaults) {
  Held theme(fromJson(R"({"type":"KyrUiThemeButtonRounded","minimumWidth":0.5,
      "labelFont":{"fontName":"Helvetica","pointSize":12},"labelPosition":"left-top",
      "labelPadding":[0.1,0.2],"borderColor":{"r":1,"g":0,"b":0,"a":1},"cornerRoundness":"0.25"})"));
  const auto &b = dynamic_cast<KyrUiThemeButtonRounded *>(theme.operator->())->values;
  EXPECT_DOUBLE_EQ(b.minimumWidth, 0.5);
  // Absent from the JSON, so it keeps the default although its neighbour minimumWidth was
  // overridden.
  EXPECT_DOUBLE_EQ(b.minimumHeight, 0.08);
  EXPECT_STREQ(b.labelFont.fontName, "Helvetica");
  // The name "left-top" reads as anchor 0.
  EXPECT_EQ(b.labelPosition, 0);
  // In the array form [0.1,0.2] the second element is y. Themes write the same point as an object
  // with x and y, so reading has to take both forms.
  EXPECT_FLOAT_EQ(b.labelPadding.y, 0.2f);
  EXPECT_FLOAT_EQ(b.borderColor.g, 0);
  // Given as the string "0.25", which is converted to a number instead of falling back to the
  // default 0.5.
  EXPECT_DOUBLE_EQ(b.cornerRoundness, 0.25);
}

TEST(KyrUiThemeTest, MadeThemesRoundTripThroughJsonText) {
  // Adjacent members of the same type get different values, so reading one into its neighbour's
  // place would break the equality below.
  Held made(KyrUiTheme_makeSliderRounded(
      font("DejaVu Sans", 18, {1, 0, 0, 1}), {0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f},
      0.07, 0.05, 0.002, 0.3, {1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {0, 0, 0, 1},
      {0.1f, 0.1f, 0.1f, 1}, {0.2f, 0.2f, 0.2f, 1}, 0.02, 0.001, 0.5, {0, 0, 1, 1}, {0, 1, 0, 1},
      {1, 0, 0, 1}, {1, 1, 1, 1}, {0.3f, 0.3f, 0.3f, 1}, {0.4f, 0.4f, 0.4f, 1},
      {0.5f, 0.5f, 0.5f, 1}, {0.6f, 0.6f, 0.6f, 1}, 0.03));
  std::string text = take(KyrUiTheme_getString(made));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // type comes first, then labelFont, with no spaces between.
  EXPECT_EQ(text.rfind(R"({"type":"KyrUiThemeSliderRounded","labelFont":{)", 0), 0u) << text;
  Held read(fromJson(text.c_str()));
  EXPECT_TRUE(KyrUiTheme_areEqual(made, read));
  // Equal themes must be unordered both ways, or sorting would disagree with equality.
  EXPECT_FALSE(KyrUiTheme_isLessThan(made, read));
  EXPECT_FALSE(KyrUiTheme_isLessThan(read, made));
  Held defaults(defaultOf("KyrUiThemeSliderRounded"));
  // Shows that the equality above isn't just true for two sliders of the same class.
  EXPECT_FALSE(KyrUiTheme_areEqual(made, defaults));
}

TEST(KyrUiThemeTest, NullThemes) {
  EXPECT_EQ(take(KyrUiTheme_getSummary(nullptr)), "No theme");
  EXPECT_EQ(take(KyrUiTheme_getString(nullptr)), "null");
  EXPECT_EQ(KyrUiTheme_getJson(nullptr), nullptr);
  EXPECT_TRUE(KyrUiTheme_areEqual(nullptr, nullptr));
  Held button(defaultOf("KyrUiThemeButtonRounded"));
  EXPECT_FALSE(KyrUiTheme_areEqual(button, nullptr));
  EXPECT_FALSE(KyrUiTheme_areEqual(nullptr, button));
  // A null theme sorts after a real one, and the two lines below check that it's neither before a
  // theme nor before itself.
  EXPECT_TRUE(KyrUiTheme_isLessThan(button, nullptr));
  EXPECT_FALSE(KyrUiTheme_isLessThan(nullptr, button));
  EXPECT_FALSE(KyrUiTheme_isLessThan(nullptr, nullptr));
  // Covers JSON null, a missing type, a kind without its concrete class, the theme base class and
  // a type that isn't a theme. Each must give NULL rather than a default theme.
  const char *notThemes[] = {"null", "{}", R"({"type":"KyrUiThemeButton"})",
                             R"({"type":"KyrUiThemeBase"})", R"({"type":"KyrSerializable"})"};
  for (const char *text : notThemes)
    EXPECT_EQ(fromJson(text), nullptr) << text;
}

TEST(KyrUiThemeTest, OrderingWithinAClassIsByMembersInTableOrder) {
  // Fixes all members but the first two, so the order of any two results can depend on nothing
  // else.
  auto button = [](double minimumWidth, double minimumHeight) {
    return KyrUiTheme_makeButtonRounded(minimumWidth, minimumHeight, font("A", 12, {1, 1, 1, 1}),
                                        5, {0.03f, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
                                        {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
                                        {0, 0, 0, 1}, {0, 0, 0, 1}, 0.005, 0.5);
  };
  // a has the smaller width but the larger height (0.2, 0.9 against 0.25, 0.1), so a < b holds
  // only if width is compared first. c and d are separate objects with the same values.
  Held a(button(0.2, 0.9)), b(button(0.25, 0.1)), c(button(0.25, 0.2)), d(button(0.25, 0.2));
  EXPECT_TRUE(KyrUiTheme_isLessThan(a, b));  // the first member decides
  EXPECT_FALSE(KyrUiTheme_isLessThan(b, a));
  EXPECT_TRUE(KyrUiTheme_isLessThan(b, c));  // then the second
  EXPECT_FALSE(KyrUiTheme_isLessThan(c, d));
  EXPECT_TRUE(KyrUiTheme_areEqual(c, d));
  EXPECT_FALSE(KyrUiTheme_areEqual(b, c));
  // Within the reals' tolerance the members are equal.
  Held e(button(0.250001, 0.2));
  // The widths 0.25 and 0.250001 differ by 0.000001, which counts as equal, while b and c differ
  // by 0.1 in height and don't.
  EXPECT_TRUE(KyrUiTheme_areEqual(c, e));
}

TEST(KyrUiThemeTest, ThemesOfDifferentClassesAreUnequalAndSortByClassName) {
  Held button(defaultOf("KyrUiThemeButtonRounded"));
  Held slider(defaultOf("KyrUiThemeSliderRounded"));
  Held toggle(defaultOf("KyrUiThemeToggleRounded"));
  // Empty, since between classes the name alone should decide. After the shared prefix the names
  // run ButtonRounded, Group, SliderRounded, ToggleRounded.
  Held group(KyrUiTheme_makeGroup(listOf({})));
  EXPECT_FALSE(KyrUiTheme_areEqual(button, slider));
  EXPECT_TRUE(KyrUiTheme_isLessThan(button, slider));
  EXPECT_FALSE(KyrUiTheme_isLessThan(slider, button));
  EXPECT_FALSE(KyrUiTheme_areEqual(group, button));
  EXPECT_TRUE(KyrUiTheme_isLessThan(button, group));  // "...ButtonRounded" < "...Group"
  EXPECT_FALSE(KyrUiTheme_isLessThan(group, button));
  EXPECT_TRUE(KyrUiTheme_isLessThan(group, slider));
  EXPECT_TRUE(KyrUiTheme_isLessThan(slider, toggle));
}

TEST(KyrUiThemeTest, GroupsWriteAndReadTheirElements) {
  // The null in the middle checks that an empty slot keeps its place through writing and reading.
  Held group(KyrUiTheme_makeGroup(
      listOf({defaultOf("KyrUiThemeToggleRounded"), nullptr, defaultOf("KyrUiThemeButtonRounded")})));
  EXPECT_EQ(take(KyrUiTheme_getSummary(group)), "Widget Theme Group");
  json_object *js = KyrUiTheme_getJson(group);
  EXPECT_EQ(keysOf(js), (std::vector<std::string>{"type", "elements"}));
  // Borrowed from js, so it must not be used after js is released below.
  json_object *elements = json_object_object_get(js, "elements");
  // json-c gives NULL both for a JSON null and for an index past the end, so the length has to be
  // known before the null at index 1 means anything.
  ASSERT_EQ(json_object_array_length(elements), 3u);
  EXPECT_STREQ(json_object_get_string(
                   json_object_object_get(json_object_array_get_idx(elements, 0), "type")),
               "KyrUiThemeToggleRounded");
  EXPECT_EQ(json_object_array_get_idx(elements, 1), nullptr);
  Held read(KyrUiTheme_makeFromJson(js));
  json_object_put(js);
  EXPECT_TRUE(KyrUiTheme_areEqual(group, read));

  // A missing "elements" is accepted and leaves the group with a null list, which is written back
  // as null and is not the same as an empty list.
  Held withoutList(fromJson(R"({"type":"KyrUiThemeGroup"})"));
  ASSERT_NE(withoutList.theme, nullptr);
  EXPECT_EQ(take(KyrUiTheme_getString(withoutList)), R"({"type":"KyrUiThemeGroup","elements":null})");
  Held emptyGroup(KyrUiTheme_makeGroup(listOf({})));
  EXPECT_FALSE(KyrUiTheme_areEqual(withoutList, emptyGroup));
  EXPECT_TRUE(KyrUiTheme_isLessThan(withoutList, emptyGroup));  // a missing list sorts first
}

TEST(KyrUiThemeTest, AGroupHoldsItsListAndReleasesItWhenDestroyed) {
  KyrList_KyrUiTheme list = listOf({defaultOf("KyrUiThemeButtonRounded")});
  // The test's own reference keeps the list alive past the group, so its count can still be read
  // afterwards.
  KyrList_KyrUiTheme_retain(list);
  KyrUiTheme group = KyrUiTheme_makeGroup(list);
  KyrUiTheme_retain(group);
  // One reference is the test's and one is the group's.
  EXPECT_EQ(KyrHeap_getReferenceCount(list), 2);
  // Takes the group's count from 1 to 0, which destroys it and drops its reference to the list.
  KyrUiTheme_release(group);
  EXPECT_EQ(KyrHeap_getReferenceCount(group), -1);  // freed
  EXPECT_EQ(KyrHeap_getReferenceCount(list), 1);
  KyrList_KyrUiTheme_release(list);
}

// What KyrUiTheme_getSpecificTheme gives: the theme itself, an element, or a new default.
TEST(KyrUiThemeTest, AControlPicksTheThemeOfItsKind) {
  Held button1(defaultOf("KyrUiThemeButtonRounded"));
  Held button2(KyrUiTheme_makeButtonRounded(0.5, 0.5, font("A", 12, {1, 1, 1, 1}), 5, {0, 0},
                                            {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
                                            {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
                                            {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 0, 0));
  Held toggle(defaultOf("KyrUiThemeToggleRounded"));
  Held slider(defaultOf("KyrUiThemeSliderRounded"));
  // button2 stands before button1, so a search by list order must return button2 although button1
  // was made first.
  Held mixed(KyrUiTheme_makeGroup(listOf({toggle, button2, button1})));
  Held buttonsOnly(KyrUiTheme_makeGroup(listOf({button1, button2})));
  // The button sits one level down. The expected result is a new default, as the search doesn't
  // descend into inner groups.
  Held nested(KyrUiTheme_makeGroup(listOf({KyrUiTheme_makeGroup(listOf({button2}))})));
  Held noList(fromJson(R"({"type":"KyrUiThemeGroup"})"));

  // The themes are borrowed from the Held objects above, which outlive the table.
  struct Case {
    const char *what;
    KyrUiTheme given;
    // The kind's name without "Rounded"; adding that suffix gives the class expected for a new
    // default.
    const char *base;
    KyrUiTheme expected;  // NULL: a new default of the kind
  } cases[] = {
      {"a theme of the kind", button1, "KyrUiThemeButton", button1},
      {"the first of its kind in a group", mixed, "KyrUiThemeButton", button2},
      {"a toggle in a group", mixed, "KyrUiThemeToggle", toggle},
      {"a group without the kind", buttonsOnly, "KyrUiThemeToggle", nullptr},
      {"a theme of another kind", slider, "KyrUiThemeToggle", nullptr},
      {"no theme", nullptr, "KyrUiThemeToggle", nullptr},
      {"no theme for a slider", nullptr, "KyrUiThemeSlider", nullptr},
      {"no theme for a text field", nullptr, "KyrUiThemeTextField", nullptr},
      {"a nested group", nested, "KyrUiThemeButton", nullptr},
      {"a group without a list", noList, "KyrUiThemeButton", nullptr},
  };
  for (const Case &c : cases) {
    KyrUiTheme chosen = KyrUiTheme_getSpecificTheme(c.given, c.base);
    ASSERT_NE(chosen, nullptr) << c.what;
    if (c.expected) {
      // Compares pointers, not values: an existing theme must be handed back itself and not as a
      // copy.
      EXPECT_EQ(chosen, c.expected) << c.what;
      // The checks below expect a count of 0 and end by freeing the theme, which would be wrong
      // for one that a Held still owns.
      continue;
    }
    // A new, unowned default of the kind, freed by its holder's release.
    EXPECT_EQ(KyrHeap_getReferenceCount(chosen), 0) << c.what;
    EXPECT_EQ(KyrUiTheme_getObject(chosen)->getType(), std::string(c.base) + "Rounded") << c.what;
    // Reads the defaults through JSON, so the fallback and the JSON reader are held to the same
    // values.
    Held fallback(defaultOf((std::string(c.base) + "Rounded").c_str()));
    EXPECT_TRUE(KyrUiTheme_areEqual(chosen, fallback)) << c.what;
    KyrUiTheme_retain(chosen);
    // The count goes 0, 1, 0, and reaching 0 through a release is what frees the object.
    KyrUiTheme_release(chosen);
    EXPECT_EQ(KyrHeap_getReferenceCount(chosen), -1) << c.what;
  }
}

// Calls the node's event function directly; its last argument receives the new theme.
TEST(KyrUiThemeTest, TheButtonThemeNodeDoublesTheLabelPadding) {
  KyrUiTheme made[2];
  for (KyrUiTheme &theme : made)
    kyr_ui_make_theme_button_rounded2__nodeEvent(
        0.3, 0.1, font("DejaVu Sans", 20, {1, 1, 1, 1}), KyrAnchor_make(KyrHorizontalAlignment_Left,
                                                                       KyrVerticalAlignment_Bottom),
        {0.01f, 0.02f}, {1, 1, 1, 0.7f}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0.4f, 0.4f, 0.4f, 1},
        {0.4f, 0.42f, 0.44f, 1}, {0.4f, 0.5f, 0.6f, 1}, {0.46f, 0.46f, 0.46f, 1},
        {0.46f, 0.48f, 0.49f, 1}, {0.46f, 0.55f, 0.64f, 1}, 0.004, 0.6, &theme);
  Held first(made[0]), second(made[1]);
  // Two events give two objects that compare equal.
  EXPECT_NE(first.theme, second.theme);
  EXPECT_TRUE(KyrUiTheme_areEqual(first, second));
  json_object *js = KyrUiTheme_getJson(first);
  // The anchor is written as its horizontal name, a hyphen and its vertical name.
  EXPECT_STREQ(json_object_get_string(json_object_object_get(js, "labelPosition")), "left-bottom");
  json_object *padding = json_object_object_get(js, "labelPadding");
  // The input 0.01 comes out as 0.02, and below it 0.02 as 0.04. The components are floats, so as
  // doubles they miss the decimal value slightly, which the tolerance of 1e-7 allows for.
  EXPECT_NEAR(json_object_get_double(json_object_object_get(padding, "x")), 0.02, 1e-7);
  EXPECT_NEAR(json_object_get_double(json_object_object_get(padding, "y")), 0.04, 1e-7);
  EXPECT_DOUBLE_EQ(json_object_get_double(json_object_object_get(js, "borderThickness")), 0.004);
  json_object_put(js);
}

TEST(KyrUiThemeTest, TheToggleAndSliderThemeNodesPassTheirInputsOn) {
  // Enough colours for the toggle's 21 inputs, c[0] to c[20]; the slider uses c[0] to c[15].
  KyrColor c[22];
  // Red rises and blue falls by 1/22 per step, so no two colours match and an input passed to the
  // wrong member shows up.
  for (int i = 0; i < 22; ++i)
    c[i] = KyrColor{i / 22.f, 0.5f, 1 - i / 22.f, 1};
  KyrUiTheme toggle = nullptr;
  kyr_ui_make_theme_toggle_rounded__nodeEvent(
      font("DejaVu Sans", 30, {1, 1, 1, 1}), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
      c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15], c[16], c[17], c[18], c[19], c[20],
      0.007, 0.4, 0.05, &toggle);
  Held heldToggle(toggle);
  const auto &t = dynamic_cast<KyrUiThemeToggleRounded *>(heldToggle.operator->())->values;
  EXPECT_STREQ(t.labelFont.fontName, "DejaVu Sans");
  // Checks the last of a run of colours: labels take c[0] to c[4], so an input dropped or doubled
  // earlier would shift this one.
  EXPECT_TRUE(KyrColor_areEqual(t.labelColorToggledAndHovered, c[4]));
  // The toggle's final colour, which is right only if the 20 before it each took one place.
  EXPECT_TRUE(KyrColor_areEqual(t.checkboxBorderColorToggledAndHovered, c[20]));
  EXPECT_DOUBLE_EQ(t.checkboxBorderThickness, 0.007);
  EXPECT_DOUBLE_EQ(t.marginBetweenCheckboxAndLabel, 0.05);

  KyrUiTheme slider = nullptr;
  kyr_ui_make_theme_slider_rounded__nodeEvent(
      font("DejaVu Sans", 10, {1, 1, 1, 1}), c[0], c[1], 0.1, 0.2, 0.3, 0.4, c[2], c[3], c[4],
      c[5], c[6], c[7], 0.5, 0.6, 0.7, c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15], 0.8,
      &slider);
  Held heldSlider(slider);
  const auto &s = dynamic_cast<KyrUiThemeSliderRounded *>(heldSlider.operator->())->values;
  // The four handle sizes are 0.1 to 0.4 in the order width, height, border thickness, roundness.
  EXPECT_DOUBLE_EQ(s.handleHeight, 0.2);
  EXPECT_TRUE(KyrColor_areEqual(s.handleBorderColorPressed, c[7]));
  EXPECT_DOUBLE_EQ(s.trackCornerRoundness, 0.7);
  // The slider's last colour, after two for labels, six for the handle and six of the eight for
  // the tracks.
  EXPECT_TRUE(KyrColor_areEqual(s.inactiveTrackBorderColorHovered, c[15]));
  EXPECT_DOUBLE_EQ(s.marginBetweenTrackAndLabel, 0.8);
}

TEST(KyrUiThemeTest, AThemeHoldsItsFontNameForItsLife) {
  KyrText name = KyrText_make("DejaVu Serif");
  // Held by the test so that the count can be read after the theme is gone.
  KyrText_retain(name);
  KyrUiTheme theme = KyrUiTheme_makeTextFieldRounded(
      KyrFont_make(name, 14, false, {0, 0, 0, 1}, KyrHorizontalAlignment_Left, 1, 1), 0,
      {0.02f, 0.01f}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
      {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 0.005, {0, 0, 0, 1}, {0, 0, 1, 1},
      0.5);
  // The test's reference and the theme's; passing the font by value adds none.
  EXPECT_EQ(KyrHeap_getReferenceCount(name), 2);
  KyrUiTheme_retain(theme);
  // Destroys the theme, which must give up its reference to the name and bring the count back to
  // 1.
  KyrUiTheme_release(theme);
  EXPECT_EQ(KyrHeap_getReferenceCount(name), 1);
  KyrText_release(name);
}

}  // namespace
