#pragma once
// The host bridge of one window: the page scripts injected into the top frame of every page, and the
// script-message handler that answers host-command calls. Each call is admitted only with the
// launch token and when the permission table admits the command for this window and the address of
// the document that sent it; then it runs on the main thread and its answer goes back as the reply.

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/app_context.h"
#include "platform/app/app.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/page_location.h"

namespace nesk::platform::gtk {

// Runs an admitted call; nothing when no host command bears its name.
using BridgeDispatch = std::function<std::optional<CommandAnswer>(const CommandCall&)>;

// The answer to one message, as the reply text the page script reads. A command that throws fails
// that call with a refusal that says so.
std::string answer_bridge_message(const AppContext& context, const std::string& window_label,
                                  const std::string& page_url, const std::string& message,
                                  const BridgeDispatch& dispatch);

// The pages WebKit injects the bridge's scripts into: "<scheme>://<host>/*" for each of the window's
// origins and every page of the app's own scheme. WebKit's patterns cannot name a port, so the
// script itself also checks its page's whole origin.
std::vector<std::string> bridge_page_patterns(const WindowPages& pages);

class HostBridge {
 public:
  // `context`, `location` and the content manager must outlive the bridge.
  HostBridge(WebKitUserContentManager* content_manager, const AppContext& context, std::string window_label,
             const WindowPages& pages, const PageLocation& location, BridgeDispatch dispatch);
  ~HostBridge();
  HostBridge(const HostBridge&) = delete;
  HostBridge& operator=(const HostBridge&) = delete;

  // From now on no call is run or answered: the process is about to become a new run, and a page
  // must not act on an answer it would never have had. The pending calls stay pending.
  void stop_answering() { answering_ = false; }

 private:
  void keep_unanswered(WebKitScriptMessageReply* reply);

  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);

  WebKitUserContentManager* content_manager_;
  const AppContext& context_;
  std::string window_label_;
  const PageLocation& location_;
  BridgeDispatch dispatch_;
  std::string handler_;
  bool answering_ = true;
  std::vector<WebKitScriptMessageReply*> unanswered_;
};

}  // namespace nesk::platform::gtk
