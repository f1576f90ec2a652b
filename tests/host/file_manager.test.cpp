// Revealing through a real D-Bus session: a private bus with a stand-in file manager that records
// what it is asked to show.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/desktop_launcher.h"
#include "platform/posix/file_manager.h"

namespace nesk::platform {
namespace {

// Introspection data for ShowItems alone: an array of URI strings and a startup id string, both
// inputs, with no reply values.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// Owns org.freedesktop.FileManager1 on the bus from a thread of its own.
class StandInFileManager {
 public:
  // Answers each call after `delay`, with an error when `refuse` is set.
  explicit StandInFileManager(std::string address, std::chrono::milliseconds delay = {}, bool refuse = false)
      : address_(std::move(address)), delay_(delay), refuse_(refuse) {
    // The promise is kept only after the bus name is owned. Because the constructor waits for it,
    // no test calls the bus before the file manager is there, and capturing ready by reference is
    // sound.
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    thread_ = std::thread([this, &ready] { serve(ready); });
    started.wait();
  }
  ~StandInFileManager() {
    // The loop runs on the server thread, so the quit is posted into its own context instead of
    // being called from here. The join then waits for serve's cleanup.
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }

  std::vector<std::vector<std::string>> calls() {
    // on_call appends from the server thread, so readers get a copy taken under the same lock.
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void serve(std::promise<void>& ready) {
    context_ = g_main_context_new();
    // Making the new context the thread default ties the connection and its method calls to this
    // thread's loop, not the main context the tests iterate.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    // The connection is made directly to the test bus address, authenticating as a client and
    // registering as a message-bus peer, with no cancellable and errors ignored.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {&StandInFileManager::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
    // The name request is synchronous, so the name is owned before ready is signalled. Its reply
    // is not inspected.
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    g_variant_unref(owned);
    ready.set_value();
    g_main_loop_run(loop_);
    // Cleanup runs only after the destructor's quit, in reverse order of setup.
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* manager = static_cast<StandInFileManager*>(self);
    std::vector<std::string> call = {method};
    GVariantIter* uris = nullptr;
    const gchar* startup_id = nullptr;
    // The "&s" formats borrow strings from the variant, so each one is copied into call before the
    // iterator is freed.
    g_variant_get(parameters, "(as&s)", &uris, &startup_id);
    for (const gchar* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);) call.emplace_back(uri);
    call.emplace_back(startup_id);
    g_variant_iter_free(uris);
    {
      const std::lock_guard lock(manager->mutex_);
      manager->calls_.push_back(std::move(call));
    }
    // The invocation and the refuse flag are passed to the timer on the heap. The timer callback
    // deletes them after replying exactly once.
    auto* pending = new std::pair<GDBusMethodInvocation*, bool>(invocation, manager->refuse_);
    // The reply waits delay_ on the server's own context, even for a zero delay. Until then the
    // caller's bus call stays pending.
    GSource* timer = g_timeout_source_new(static_cast<guint>(manager->delay_.count()));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          auto* answer = static_cast<std::pair<GDBusMethodInvocation*, bool>*>(data);
          if (answer->second) {
            g_dbus_method_invocation_return_dbus_error(answer->first, "org.freedesktop.DBus.Error.Failed",
                                                       "cannot show the items");
          } else {
            g_dbus_method_invocation_return_value(answer->first, nullptr);
          }
          delete answer;
          return G_SOURCE_REMOVE;
        },
        pending, nullptr);
    g_source_attach(timer, manager->context_);
    g_source_unref(timer);
  }

  std::string address_;
  std::chrono::milliseconds delay_;
  bool refuse_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::vector<std::vector<std::string>> calls_;
};

// The main thread's loop, as the window's event loop would run it, until `done` or a time limit.
template <class Done>
bool run_main_context_until(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  // g_main_context_iteration with FALSE never blocks, so the limit is checked every pass, with a 5
  // ms sleep between passes. The result is false only when the limit passes first.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The null context is the main one, where the tests expect the show-items outcome callbacks to
    // be delivered.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(FileManagerBus, ShowItemsReachesTheFileManagerOrFallsBack) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // g_test_dbus_up starts a private bus and points the session bus address at it, so the code
  // under test talks to this bus, not the desktop's.
  g_test_dbus_up(bus);

  // No file manager on the bus: the call fails and revealing opens the folder instead.
  std::optional<Result<void>> unanswered;
  show_items_in_file_manager({"file:///x"}, [&](Result<void> outcome) { unanswered = std::move(outcome); });
  ASSERT_TRUE(run_main_context_until([&] { return unanswered.has_value(); }));
  ASSERT_FALSE(*unanswered);
  // Nobody owns the file manager name yet, so the call fails with a ServiceUnknown error.
  EXPECT_NE(unanswered->message().find("ServiceUnknown"), std::string::npos) << unanswered->message();
  std::vector<std::string> started;
  host::DesktopLauncher launcher(
      [&](const std::vector<std::string>& argv) -> Result<void> {
        started = argv;
        return {};
      },
      show_items_in_file_manager);
  // reveal returns success at once. The fallback to xdg-open on the parent folder happens later,
  // from the main loop, once the bus call has failed.
  ASSERT_TRUE(launcher.reveal("/Volumes/Art/hero.psd"));
  ASSERT_TRUE(run_main_context_until([&] { return !started.empty(); }));
  EXPECT_EQ(started, (std::vector<std::string>{"xdg-open", "/Volumes/Art"}));

  {
    StandInFileManager manager(g_test_dbus_get_bus_address(bus));
    started.clear();
    // The file is sent as a file URI with the space and non-ASCII bytes percent-encoded, and the
    // startup id is sent empty.
    ASSERT_TRUE(launcher.reveal("/Volumes/Art/h\xC3\xA9ro 1.psd"));
    ASSERT_TRUE(run_main_context_until([&] { return !manager.calls().empty(); }));
    EXPECT_EQ(manager.calls(), (std::vector<std::vector<std::string>>{
                                   {"ShowItems", "file:///Volumes/Art/h%C3%A9ro%201.psd", ""}}));
    // The answer has come back by the time the next call is through.
    ASSERT_TRUE(launcher.reveal("/Volumes/Art/other.psd"));
    // The second call only shows that the first has been answered. The 200 ms idle run below then
    // gives any wrong fallback time to start.
    ASSERT_TRUE(run_main_context_until([&] { return manager.calls().size() == 2; }));
    // The done test never holds, so this only pumps the main loop for the full 200 ms and its
    // false result is ignored.
    run_main_context_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(started.empty());
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

TEST(FileManagerBus, RevealAnswersBeforeTheFileManagerDoes) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  std::vector<std::vector<std::string>> started;
  host::DesktopLauncher launcher(
      [&](const std::vector<std::string>& argv) -> Result<void> {
        started.push_back(argv);
        return {};
      },
      show_items_in_file_manager);
  {
    // A file manager that is slow to start: the window must not wait for it.
    StandInFileManager manager(g_test_dbus_get_bus_address(bus), std::chrono::milliseconds(3000));
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(launcher.reveal("/Volumes/Art/hero.psd"));
    // The answer is held for 3000 ms, so returning within 1000 ms shows that reveal does not wait
    // for the file manager.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    EXPECT_TRUE(run_main_context_until([&] { return manager.calls().size() == 1; }));
    // Its late answer is a success: nothing else is opened.
    run_main_context_until([] { return false; }, std::chrono::milliseconds(3500));
    EXPECT_TRUE(started.empty());
  }
  {
    // A file manager that answers with an error: the folder is opened instead, once it has answered.
    StandInFileManager manager(g_test_dbus_get_bus_address(bus), std::chrono::milliseconds(200), true);
    // This file manager records the call and then answers with an error after 200 ms. Only then
    // does the launcher open the parent folder.
    ASSERT_TRUE(launcher.reveal("/Volumes/Art/Characters/hero.psd"));
    EXPECT_TRUE(run_main_context_until([&] { return !started.empty(); }));
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", "/Volumes/Art/Characters"}}));
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
}  // namespace nesk::platform
