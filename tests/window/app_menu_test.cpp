/*
 * Checks the application menu and its event handling against fakes of the app and its window. The
 * layout from build_app_menu is checked menu by menu, through a one-letter shape string and the
 * kind or fields of the entry at each slot. install_app_menu must install the bar and register a
 * handler only when set_menu succeeds. handle_menu_event is driven with ids and judged by the
 * scripts, addresses and devtools changes it leaves on the fake window, whose public fields the
 * tests read directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/menu.h"

namespace nesk::host {
namespace {

using platform::CustomMenuItem;
using platform::MenuEntry;
using platform::MenuSeparator;
using platform::PredefinedItem;
using platform::PredefinedMenuItem;

// Records each eval script and navigate address in order, and counts devtools open and close
// calls, so a test can tell a toggle happened even when the final state matches the start.
class FakeWindow final : public platform::WebviewWindow {
 public:
  const std::string& label() const override { return label_; }
  void eval(std::string_view script) override { scripts.emplace_back(script); }
  void navigate(const std::string& url) override { addresses.push_back(url); }
  // Set by a test to stand for the window showing its error page after this address failed.
  std::optional<std::string> failed_address() const override { return failed; }
  bool is_devtools_open() const override { return devtools_open; }
  void open_devtools() override { devtools_open = true; ++devtools_changes; }
  void close_devtools() override { devtools_open = false; ++devtools_changes; }

  std::vector<std::string> scripts;
  std::vector<std::string> addresses;
  std::optional<std::string> failed;
  bool devtools_open = false;
  int devtools_changes = 0;

 private:
  std::string label_ = "main";
};

class FakeApp final : public platform::AppHandle {
 public:
  // Only the label "main" finds the window, and only while `window` is set; resetting it gives the
  // missing-window case.
  platform::WebviewWindow* get_window(std::string_view label) override {
    return label == "main" && window ? window.get() : nullptr;
  }
  Result<void> set_menu(const platform::MenuBar& menu) override {
    // With refuse_menu set, set_menu fails and leaves `installed` empty.
    if (refuse_menu) return make_error("menu refused");
    installed = menu;
    return {};
  }
  void on_menu_event(platform::MenuEventHandler h) override { handler = std::move(h); }
  std::optional<std::string> resource_dir() const override { return std::nullopt; }
  void prepare_restart(RestartContinuation) override {}

  std::unique_ptr<FakeWindow> window = std::make_unique<FakeWindow>();
  std::optional<platform::MenuBar> installed;
  platform::MenuEventHandler handler;
  bool refuse_menu = false;
};

// One letter per entry: s separator, p predefined, c own item, m submenu.
std::string shape(const std::vector<MenuEntry>& entries) {
  std::string out;
  // Indexes by the variant's alternative, in the order separator, predefined, own item, submenu;
  // index 1 gives 'p'.
  for (const MenuEntry& entry : entries) out += "spcm"[entry.index()];
  return out;
}

PredefinedItem kind_at(const std::vector<MenuEntry>& entries, std::size_t i) {
  // at() throws on a slot past the end and std::get throws when the slot holds another kind, so a
  // wrong layout fails the test.
  return std::get<PredefinedMenuItem>(entries.at(i)).kind;
}

TEST(AppMenu, HasTheFourMenusInOrder) {
  const Result<platform::MenuBar> menu = build_app_menu();
  ASSERT_TRUE(menu.ok()) << menu.message();
  ASSERT_EQ(menu->menus.size(), 4u);
  EXPECT_EQ(menu->menus[0].title, "Nesk Rovov");
  EXPECT_EQ(menu->menus[1].title, "Edit");
  EXPECT_EQ(menu->menus[2].title, "View");
  EXPECT_EQ(menu->menus[3].title, "Window");
}

TEST(AppMenu, ApplicationMenuKeepsEveryPredefinedKind) {
  const Result<platform::MenuBar> menu = build_app_menu();
  const auto& entries = menu->menus[0].entries;
  // About, separator, Hide, HideOthers, ShowAll, separator, Quit.
  ASSERT_EQ(shape(entries), "pspppsp");
  const auto& about = std::get<PredefinedMenuItem>(entries[0]);
  EXPECT_EQ(about.kind, PredefinedItem::About);
  EXPECT_EQ(about.label, "About Nesk Rovov");
  ASSERT_TRUE(about.about.has_value());
  EXPECT_EQ(about.about->name, "Nesk Rovov");
  EXPECT_EQ(kind_at(entries, 2), PredefinedItem::Hide);
  EXPECT_EQ(kind_at(entries, 3), PredefinedItem::HideOthers);
  EXPECT_EQ(kind_at(entries, 4), PredefinedItem::ShowAll);
  EXPECT_EQ(kind_at(entries, 6), PredefinedItem::Quit);
}

TEST(AppMenu, EditAndWindowMenusArePredefined) {
  const Result<platform::MenuBar> menu = build_app_menu();
  const auto& edit = menu->menus[1].entries;
  ASSERT_EQ(shape(edit), "ppspppp");
  const PredefinedItem edit_kinds[] = {PredefinedItem::Undo, PredefinedItem::Redo, PredefinedItem::Cut,
                                       PredefinedItem::Copy, PredefinedItem::Paste, PredefinedItem::SelectAll};
  // Slot 2 is the separator, so the six kinds sit in slots 0, 1 and 3 to 6.
  const std::size_t edit_slots[] = {0, 1, 3, 4, 5, 6};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(kind_at(edit, edit_slots[i]), edit_kinds[i]);
  // None of the predefined edit items has a label set.
  for (std::size_t i : edit_slots) EXPECT_FALSE(std::get<PredefinedMenuItem>(edit[i]).label.has_value());

  const auto& window = menu->menus[3].entries;
  ASSERT_EQ(shape(window), "pp");
  EXPECT_EQ(kind_at(window, 0), PredefinedItem::Minimize);
  EXPECT_EQ(kind_at(window, 1), PredefinedItem::CloseWindow);
}

TEST(AppMenu, ViewMenuHoldsTheOwnItems) {
  const Result<platform::MenuBar> menu = build_app_menu();
  const auto& view = menu->menus[2].entries;
  ASSERT_EQ(shape(view), "ccsc");
  const struct {
    std::size_t slot;
    const char* id;
    const char* label;
    platform::Accelerator accel;
  } expected[] = {
      {0, "reload", "Reload", {true, false, false, false, "R"}},
      {1, "force_reload", "Force Reload", {true, true, false, false, "R"}},
      {3, "devtools", "Toggle Developer Tools", {true, false, true, false, "I"}},
  };
  for (const auto& e : expected) {
    const auto& item = std::get<CustomMenuItem>(view[e.slot]);
    EXPECT_EQ(item.id, e.id);
    EXPECT_EQ(item.label, e.label);
    EXPECT_TRUE(item.enabled);
    // The three accelerators differ only in their second and third flags, so each item's flags are
    // compared whole.
    EXPECT_EQ(item.accelerator, e.accel) << e.id;
  }
}

TEST(AppMenu, InstallsTheMenuAndItsHandler) {
  FakeApp app;
  ASSERT_TRUE(install_app_menu(app).ok());
  ASSERT_TRUE(app.installed.has_value());
  EXPECT_EQ(app.installed->menus.size(), 4u);
  ASSERT_TRUE(app.handler);
  // Called directly as the platform would; the registered handler must run the plain reload script
  // on the main window.
  app.handler(app, "reload");
  EXPECT_EQ(app.window->scripts, std::vector<std::string>{"location.reload()"});
}

TEST(AppMenu, AnInstallFailureIsReturnedAndRegistersNoHandler) {
  FakeApp app;
  app.refuse_menu = true;
  const Result<void> installed = install_app_menu(app);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.message(), "menu refused");
  // The failure from set_menu comes back with its message unchanged.
  EXPECT_FALSE(app.handler);
}

TEST(MenuEvents, ReloadsRunTheirExactScripts) {
  FakeApp app;
  handle_menu_event(app, "reload");
  handle_menu_event(app, "force_reload");
  EXPECT_EQ(app.window->scripts,
            (std::vector<std::string>{"location.reload()",
                                      "location.replace(location.origin + location.pathname + '?_=' + Date.now())"}));
  EXPECT_TRUE(app.window->addresses.empty());
}

TEST(MenuEvents, OnTheErrorPageBothReloadsLoadTheAddressThatFailed) {
  FakeApp app;
  app.window->failed = "http://127.0.0.1:1420/?q=cats#detail";
  const auto now = [] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  };
  // With a failed address set, both reloads navigate instead of running a script.
  handle_menu_event(app, "reload");
  // before and after bracket the force_reload call, so its stamp, in milliseconds since the epoch
  // like Date.now(), must fall between them.
  const std::int64_t before = now();
  handle_menu_event(app, "force_reload");
  const std::int64_t after = now();

  EXPECT_TRUE(app.window->scripts.empty());
  ASSERT_EQ(app.window->addresses.size(), 2u);
  // Plain reload loads the failed address unchanged, query and fragment included.
  EXPECT_EQ(app.window->addresses[0], "http://127.0.0.1:1420/?q=cats#detail");
  const std::string prefix = "http://127.0.0.1:1420/?_=";
  ASSERT_TRUE(app.window->addresses[1].starts_with(prefix)) << app.window->addresses[1];
  const std::int64_t stamp = std::stoll(app.window->addresses[1].substr(prefix.size()));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

TEST(MenuEvents, FreshAddressKeepsOriginAndPathOnly) {
  const struct {
    const char* address;
    const char* fresh;
  } cases[] = {
      {"http://127.0.0.1:1420/", "http://127.0.0.1:1420/?_=42"},
      {"http://127.0.0.1:1420/?q=cats&tag=a", "http://127.0.0.1:1420/?_=42"},
      {"http://127.0.0.1:1420/help.html#top", "http://127.0.0.1:1420/help.html?_=42"},
      {"http://localhost:1420/a/b?x#y?z", "http://localhost:1420/a/b?_=42"},
  };
  for (const auto& c : cases) EXPECT_EQ(fresh_address(c.address, 42), c.fresh) << c.address;
}

TEST(MenuEvents, DevtoolsToggle) {
  FakeApp app;
  handle_menu_event(app, "devtools");
  EXPECT_TRUE(app.window->devtools_open);
  handle_menu_event(app, "devtools");
  EXPECT_FALSE(app.window->devtools_open);
  // Two calls toggle open then closed, one change each.
  EXPECT_EQ(app.window->devtools_changes, 2);
}

TEST(MenuEvents, OtherIdsAndAMissingWindowChangeNothing) {
  FakeApp app;
  // Ids match exactly: other letter case, a trailing space, a hyphen, and the ids of predefined
  // items all do nothing.
  for (const char* id : {"", "Reload", "RELOAD", "reload ", "about", "quit", "DevTools", "force-reload"}) {
    handle_menu_event(app, id);
  }
  EXPECT_TRUE(app.window->scripts.empty());
  EXPECT_TRUE(app.window->addresses.empty());
  EXPECT_EQ(app.window->devtools_changes, 0);

  // With no window, get_window returns null; both calls must simply return, which is all this part
  // checks.
  app.window.reset();
  handle_menu_event(app, "reload");
  handle_menu_event(app, "devtools");
}

}  // namespace
}  // namespace nesk::host
