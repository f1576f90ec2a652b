#pragma once
// The web-view framework as the host sees it: an application builder that takes the command
// dispatcher and the start-up hook, a handle to the running application, and its windows. A back end
// (platform/gtk) implements it; nothing here names a toolkit.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app/menu.h"
#include "platform/core/result.h"

namespace nesk::platform {

struct AppContext;

// A host-command call from a page, after the permission check: the name and the arguments object.
struct CommandCall {
  std::string name;
  nlohmann::json args;
};

// A handled call: its JSON result, or a refusal whose message goes to the page unchanged.
using CommandAnswer = Result<nlohmann::json>;

// A window with a web view, looked up by its label.
class WebviewWindow {
 public:
  virtual ~WebviewWindow() = default;

  virtual const std::string& label() const = 0;
  // Runs a script in the page; neither its result nor a failure comes back.
  virtual void eval(std::string_view script) = 0;
  // Loads an address in place of the page.
  virtual void navigate(const std::string& url) = 0;
  // While the web view shows its own error page in place of a page that could not be loaded: the
  // address that failed. None while a page is shown.
  virtual std::optional<std::string> failed_address() const = 0;
  virtual bool is_devtools_open() const = 0;
  virtual void open_devtools() = 0;
  virtual void close_devtools() = 0;
};

class AppHandle;

// Answers one call, once, on the main thread: at once, or later from the event loop (for a command
// whose work must not hold up the window).
using CommandReply = std::function<void(CommandAnswer)>;
// Runs a call on the main thread and answers it through the reply; false, with the reply unused,
// when no host command bears the name.
using CommandDispatcher = std::function<bool(AppHandle&, const CommandCall&, CommandReply)>;
using MenuEventHandler = std::function<void(AppHandle&, const std::string& id)>;

// The running application, as the start-up hook and the menu handler reach it (main thread only).
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual WebviewWindow* get_window(std::string_view label) = 0;
  // Installs the menu bar on the application (replacing any earlier one).
  virtual Result<void> set_menu(const MenuBar& menu) = 0;
  virtual void on_menu_event(MenuEventHandler handler) = 0;
  // Where the application's resources are installed; none when undeterminable.
  virtual std::optional<std::string> resource_dir() const = 0;
  // The framework's clean-up before the process is replaced by a new run of the program. From now on
  // no host-command call is answered. What the web view must hand to that run (its session) is
  // collected without holding up the event loop; then `then` runs on the main thread with the
  // variables ("NAME=value") that the new run must find in its environment.
  using RestartContinuation = std::function<void(std::vector<std::string> environment)>;
  virtual void prepare_restart(RestartContinuation then) = 0;
};

// Runs once on the main thread after the window exists and navigates; an error stops the program.
using SetupHook = std::function<Result<void>(AppHandle&)>;

class App {
 public:
  virtual ~App() = default;
  // Runs the event loop on the calling (main) thread until the program ends.
  [[noreturn]] virtual void run() = 0;
};

class AppBuilder {
 public:
  AppBuilder& invoke_handler(CommandDispatcher dispatcher);
  AppBuilder& setup(SetupHook hook);

  // Implemented by the back end: prepares the toolkit and keeps the context for the event loop.
  Result<std::unique_ptr<App>> build(AppContext context) &&;

 private:
  CommandDispatcher dispatcher_;
  SetupHook setup_;
};

}  // namespace nesk::platform
