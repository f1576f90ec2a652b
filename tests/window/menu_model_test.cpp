/*
 * Checks that parse_accelerator turns "+"-joined shortcut text into an Accelerator made of four
 * modifier flags and one key name. It also checks that each kind of unreadable text is refused
 * with a message that quotes the whole input. Last, it checks that custom_item keeps an item's id,
 * label and enabled flag, parses an optional accelerator, and passes the parser's error on
 * unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/app/menu.h"

namespace nesk::platform {
namespace {

struct AcceleratorCase {
  const char* text;
  // Going by the cases, the flags come in the order Cmd-or-Ctrl, Shift, Alt, Super, followed by
  // the key name.
  Accelerator expected;
};

TEST(Accelerator, ReadsModifiersAndKey) {
  // The cases show that names are read without regard to case ("shift", "f5" gives "F5"). Ctrl,
  // Control and CommandOrControl all set the first flag, Option sets the Alt flag, and Esc comes
  // out as "Escape". A key with no modifier, such as F24, is accepted.
  const AcceleratorCase cases[] = {
      {"CmdOrCtrl+R", {true, false, false, false, "R"}},
      {"CmdOrCtrl+Shift+R", {true, true, false, false, "R"}},
      {"CmdOrCtrl+Alt+I", {true, false, true, false, "I"}},
      {"CommandOrControl+shift+f5", {true, true, false, false, "F5"}},
      {"Super+Delete", {false, false, false, true, "Delete"}},
      {"Ctrl+Plus", {true, false, false, false, "Plus"}},
      {"Shift+Esc", {false, true, false, false, "Escape"}},
      {"Alt+7", {false, false, true, false, "7"}},
      {"F24", {false, false, false, false, "F24"}},
      {"Control+Option+PageDown", {true, false, true, false, "PageDown"}},
  };
  for (const AcceleratorCase& c : cases) {
    const Result<Accelerator> parsed = parse_accelerator(c.text);
    // ASSERT ends the test at the first case that fails, so *parsed is never read from a failed
    // result.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.message();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

// Every message quotes the input and then gives one reason. Both empty input and an empty part
// between two "+" signs give "empty part". An unrecognised name such as Hyper is reported as an
// unknown key. Function keys outside F1 to F24 are refused.
TEST(Accelerator, RefusesWhatItCannotRead) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "invalid accelerator \"\": empty part"},
      {"Ctrl+", "invalid accelerator \"Ctrl+\": empty part"},
      {"Ctrl++R", "invalid accelerator \"Ctrl++R\": empty part"},
      {"Ctrl", "invalid accelerator \"Ctrl\": no key"},
      {"Ctrl+R+T", "invalid accelerator \"Ctrl+R+T\": more than one key"},
      {"R+Ctrl", "invalid accelerator \"R+Ctrl\": a modifier after the key"},
      {"Ctrl+F25", "invalid accelerator \"Ctrl+F25\": unknown key \"F25\""},
      {"Ctrl+F0", "invalid accelerator \"Ctrl+F0\": unknown key \"F0\""},
      {"Hyper+R", "invalid accelerator \"Hyper+R\": unknown key \"Hyper\""},
      {"Ctrl+Ä", "invalid accelerator \"Ctrl+Ä\": unknown key \"Ä\""},
  };
  for (const auto& c : cases) {
    const Result<Accelerator> parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.message(), c.message);
  }
}

TEST(MenuItems, OwnItemKeepsItsIdLabelAndAccelerator) {
  // The arguments are id, label, enabled flag and optional accelerator text.
  const Result<CustomMenuItem> item = custom_item("reload", "Reload", true, "CmdOrCtrl+R");
  ASSERT_TRUE(item.ok());
  EXPECT_EQ(item->id, "reload");
  EXPECT_EQ(item->label, "Reload");
  EXPECT_TRUE(item->enabled);
  EXPECT_EQ(item->accelerator, (Accelerator{true, false, false, false, "R"}));

  const Result<CustomMenuItem> plain = custom_item("x", "X", false, std::nullopt);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->accelerator.has_value());
  EXPECT_FALSE(plain->enabled);

  // A bad accelerator fails the whole item, with the parser's message.
  const Result<CustomMenuItem> bad = custom_item("x", "X", true, "CmdOrCtrl+");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "invalid accelerator \"CmdOrCtrl+\": empty part");
}

}  // namespace
}  // namespace nesk::platform
