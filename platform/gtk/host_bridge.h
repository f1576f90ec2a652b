#pragma once
// The host bridge of one window: the page scripts injected into the top frame of every page, and the
// script-message handler that answers host-command calls. Each call is admitted only with the
// launch token and when the permission table admits the command for this window and the address of
// the document that sent it; then it runs on the main thread and its answer goes back as the reply,
// at once or later from the event loop.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/app_context.h"
#include "platform/app/app.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/page_location.h"

namespace nesk::platform::gtk {

// Runs an admitted call and answers it through the reply; false when no host command bears its name.
using BridgeDispatch = std::function<bool(const CommandCall&, CommandReply)>;

// Answers one message: `deliver` gets the reply text the page script reads, once, at once or when
// the command answers. A command that throws before it answered fails that call with a refusal that
// says so.
void answer_bridge_message(const AppContext& context, const std::string& window_label, const std::string& page_url,
                           const std::string& message, const BridgeDispatch& dispatch,
                           std::function<void(std::string)> deliver);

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
  void stop_answering() { replies_->answering = false; }

 private:
  // Outlives the bridge for answers that come after it is gone; they are then dropped.
  struct Replies {
    ~Replies();
    void keep_unanswered(WebKitScriptMessageReply* reply);
    bool answering = true;
    std::vector<WebKitScriptMessageReply*> unanswered;
  };
  struct Pending;

  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);

  WebKitUserContentManager* content_manager_;
  const AppContext& context_;
  std::string window_label_;
  const PageLocation& location_;
  BridgeDispatch dispatch_;
  std::string handler_;
  std::shared_ptr<Replies> replies_ = std::make_shared<Replies>();
};

}  // namespace nesk::platform::gtk
