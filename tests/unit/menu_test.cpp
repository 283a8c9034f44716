/*
 * Tests the menu model without showing a menu: accelerator notation, custom items, and the fitting
 * of an item list to a platform. Notation goes through parse_accelerator, with one table for
 * accepted text and one for exact error messages, and custom_item is shown to pass those errors on
 * under its own id. For lists, platform_items drops unsupported standard items and tidies the
 * separators, and picture turns the result into a short string to compare.
 */
#include "shell/menu.hpp"

#include <gtest/gtest.h>

#include "menu/platform_menu.hpp"

namespace {

using shell::Accelerator;
using shell::StandardKind;

struct AcceleratorCase {
  const char* name;
  const char* notation;
  // A bit set of Accelerator flags, 0 for a key on its own. The primary flag is separate from
  // control and super, so CmdOrCtrl and Ctrl give different values.
  unsigned modifiers;
  // The key as the parser returns it, not as typed: z becomes "Z" and Return becomes "Enter".
  const char* key;
};

class AcceleratorParses : public ::testing::TestWithParam<AcceleratorCase> {};

TEST_P(AcceleratorParses, IntoModifiersAndKey) {
  const auto& c = GetParam();
  const auto parsed = shell::parse_accelerator(c.notation);
  // Prints the parser's own message on failure, and stops before the dereference below.
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(*parsed, (Accelerator{c.modifiers, c.key}));
}

// CmdOrCtrl is the primary modifier, whatever key the backend makes of it.
INSTANTIATE_TEST_SUITE_P(
    Notation, AcceleratorParses,
    ::testing::Values(
        AcceleratorCase{"reload", "CmdOrCtrl+R", Accelerator::primary, "R"},
        AcceleratorCase{"devtools", "CmdOrCtrl+Shift+I", Accelerator::primary | Accelerator::shift,
                        "I"},
        AcceleratorCase{"long_form", "CommandOrControl+N", Accelerator::primary, "N"},
        AcceleratorCase{"names_any_case", "ctrl+SHIFT+z", Accelerator::control | Accelerator::shift,
                        "Z"},
        AcceleratorCase{"function_key_alone", "F11", 0, "F11"},
        AcceleratorCase{"highest_function_key", "Alt+F24", Accelerator::alt, "F24"},
        AcceleratorCase{"return_is_enter", "Ctrl+Return", Accelerator::control, "Enter"},
        AcceleratorCase{"named_key", "Shift+PageDown", Accelerator::shift, "PageDown"},
        AcceleratorCase{"plus_by_name", "CmdOrCtrl+Plus", Accelerator::primary, "Plus"},
        AcceleratorCase{"punctuation", "Ctrl+,", Accelerator::control, ","},
        AcceleratorCase{"digit", "Super+1", Accelerator::super, "1"},
        AcceleratorCase{"command_is_the_logo_key", "Cmd+Option+Q",
                        Accelerator::super | Accelerator::alt, "Q"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadNotation {
  const char* name;
  const char* notation;
  // Only the end of the message; the test puts the fixed opening and the quoted notation in front
  // of it.
  const char* reason;
};

class AcceleratorRefuses : public ::testing::TestWithParam<BadNotation> {};

TEST_P(AcceleratorRefuses, WithAClearError) {
  const auto& c = GetParam();
  const auto parsed = shell::parse_accelerator(c.notation);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().message,
            std::string("invalid accelerator \"") + c.notation + "\": " + c.reason);
}

// The text is cut at every plus, so "Ctrl++" leaves empty parts and the plus key has to be written
// as Plus. Modifiers come before the single key: in "R+Ctrl" the R is already the key, so Ctrl
// counts as a second one. Parts are not trimmed, which makes " R" unknown, and function keys run
// from F1 to F24. A repeated modifier is quoted as spelled the second time, here Control after
// Ctrl.
INSTANTIATE_TEST_SUITE_P(
    Notation, AcceleratorRefuses,
    ::testing::Values(BadNotation{"empty", "", "empty part"},
                      BadNotation{"trailing_plus", "CmdOrCtrl+", "empty part"},
                      BadNotation{"leading_plus", "+R", "empty part"},
                      BadNotation{"plus_as_key", "Ctrl++", "empty part"},
                      BadNotation{"no_key", "Ctrl+Shift", "no key"},
                      BadNotation{"two_keys", "Ctrl+R+T", "more than one key"},
                      BadNotation{"key_before_modifier", "R+Ctrl", "more than one key"},
                      BadNotation{"modifier_twice", "Ctrl+Control+R",
                                  "modifier \"Control\" given twice"},
                      BadNotation{"unknown_modifier", "Hyper+R", "unknown key \"Hyper\""},
                      BadNotation{"unknown_key", "Ctrl+Bogus", "unknown key \"Bogus\""},
                      BadNotation{"no_f0", "F0", "unknown key \"F0\""},
                      BadNotation{"no_f25", "F25", "unknown key \"F25\""},
                      BadNotation{"padded", "Ctrl+ R", "unknown key \" R\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CustomItem, NamesItselfWhenItsAcceleratorFails) {
  const auto item = shell::custom_item("reload", "Reload", true, "CmdOrCtrl+Shift");
  ASSERT_FALSE(item.has_value());
  EXPECT_EQ(item.error().message,
            "menu item \"reload\": invalid accelerator \"CmdOrCtrl+Shift\": no key");
  // Empty text means no accelerator here, although parse_accelerator refuses an empty string, so
  // custom_item must not pass it on.
  const auto none = shell::custom_item("x", "X", false, "");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(std::get<shell::CustomItem>(none->value).accelerator.has_value());
}

// A compact picture of an item list: "S" separator, "k<n>" standard kind,
// the id of a custom item, "[...]" a submenu.
std::string picture(const std::vector<shell::MenuItem>& items) {
  std::string out;
  for (const auto& item : items) {
    // Separates entries within one list only. Each submenu is drawn by a fresh call with its own
    // empty string, so its first entry follows the bracket directly.
    if (!out.empty()) out += ' ';
    if (std::holds_alternative<shell::Separator>(item.value)) out += "S";
    // The inner += returns out itself, so the number is appended after the k in the same string.
    // The submenu line below chains in the same way.
    if (const auto* s = std::get_if<shell::StandardItem>(&item.value))
      (out += 'k') += std::to_string(static_cast<int>(s->kind));
    if (const auto* c = std::get_if<shell::CustomItem>(&item.value)) out += c->id;
    if (const auto* sub = std::get_if<shell::Submenu>(&item.value))
      ((out += '[') += picture(sub->items)) += ']';
  }
  return out;
}

struct CollapseCase {
  const char* name;
  std::vector<shell::MenuItem> items;
  // The expected list in the notation of picture; an empty string means nothing is left.
  const char* shown;
};

// The dereference relies on custom_item succeeding, which it does with an empty accelerator.
shell::MenuItem item(const char* id) { return *shell::custom_item(id, id, true, ""); }
const auto S = shell::separator();
const auto hide = shell::standard_item(StandardKind::hide);
// The number is the enumerator's value, so reordering StandardKind changes the expected text.
const auto quit = shell::standard_item(StandardKind::quit);  // k5

class SeparatorsCollapse : public ::testing::TestWithParam<CollapseCase> {};

// Here the platform lacks only Hide.
TEST_P(SeparatorsCollapse, AroundItemsThePlatformLeavesOut) {
  // The predicate answers whether the platform has a given standard item. Separators have to be
  // settled after the removal: a, S, hide, S, quit first becomes a, S, S, quit, and only then do
  // the two separators meet and merge into "a S k5".
  const auto shown = shell::detail::platform_items(
      GetParam().items, [](StandardKind k) { return k != StandardKind::hide; });
  EXPECT_EQ(picture(shown), GetParam().shown);
}

// Separators at either end go as well, and a submenu is tidied by the same rules as the top level:
// S, b, S, hide inside one leaves "[b]".
INSTANTIATE_TEST_SUITE_P(
    Platform, SeparatorsCollapse,
    ::testing::Values(CollapseCase{"kept_between_items", {item("a"), S, item("b")}, "a S b"},
                      CollapseCase{"unsupported_item_dropped", {item("a"), hide, item("b")}, "a b"},
                      CollapseCase{
                          "adjacent_after_removal", {item("a"), S, hide, S, quit}, "a S k5"},
                      CollapseCase{"adjacent_as_written", {item("a"), S, S, item("b")}, "a S b"},
                      CollapseCase{"leading", {S, hide, item("a")}, "a"},
                      CollapseCase{"trailing", {item("a"), S, hide}, "a"},
                      CollapseCase{"nothing_left", {S, hide, S}, ""},
                      CollapseCase{"inside_a_submenu",
                                   {item("a"), shell::submenu("sub", {S, item("b"), S, hide}), S},
                                   "a [b]"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
