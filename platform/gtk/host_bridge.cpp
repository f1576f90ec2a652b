#include "platform/gtk/host_bridge.h"

#include <exception>
#include <memory>
#include <utility>

#include "platform/app/bridge_protocol.h"
#include "platform/core/callback_guard.h"
#include "platform/gtk/gobject_ptr.h"

namespace nesk::platform::gtk {
namespace {

// The reply when not even a refusal can be put together (memory is short): a constant.
constexpr const char* kNoAnswer = R"({"ok":false,"error":"The desktop program could not answer this call."})";

std::string what_of(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an unknown error";
  }
}

}  // namespace

void answer_bridge_message(const AppContext& context, const std::string& window_label, const std::string& page_url,
                           const std::string& message, const BridgeDispatch& dispatch,
                           std::function<void(std::string)> deliver) {
  Result<BridgeCall> call =
      admit_bridge_message(message, context.bridge.token, context.permissions, window_label, page_url);
  if (!call) return deliver(bridge_reply_error(call.message()));
  auto answered = std::make_shared<bool>(false);
  const auto once = [answered, deliver](std::string text) {
    if (!std::exchange(*answered, true)) deliver(std::move(text));
  };
  const std::string command = call->command;
  bool handled = false;
  try {
    handled = dispatch(CommandCall{command, std::move(call->args)}, [once](CommandAnswer answer) {
      once(answer ? bridge_reply_value(answer.value()) : bridge_reply_error(answer.message()));
    });
  } catch (...) {
    return once(bridge_reply_error("command `" + command + "` failed: " + what_of(std::current_exception())));
  }
  // The framework's own refusal for a name no host command bears.
  if (!handled) once(bridge_reply_error("command `" + command + "` not found"));
}

std::vector<std::string> bridge_page_patterns(const WindowPages& pages) {
  std::vector<std::string> patterns;
  for (const RemoteOrigin& origin : pages.origins) {
    patterns.push_back(std::string(origin.scheme) + "://" + std::string(origin.host) + "/*");
  }
  patterns.push_back(pages.local_scheme + "://*/*");
  return patterns;
}

HostBridge::HostBridge(WebKitUserContentManager* content_manager, const AppContext& context,
                       std::string window_label, const WindowPages& pages, const PageLocation& location,
                       BridgeDispatch dispatch)
    : content_manager_(content_manager),
      context_(context),
      window_label_(std::move(window_label)),
      location_(location),
      dispatch_(std::move(dispatch)),
      handler_(context.bridge.handler) {
  if (!context_.bridge.enabled) return;
  const std::vector<std::string> patterns = bridge_page_patterns(pages);
  std::vector<const char*> allowed;
  for (const std::string& pattern : patterns) allowed.push_back(pattern.c_str());
  allowed.push_back(nullptr);
  for (const std::string& source : context_.page_scripts) {
    // The top frame of the window's own pages only: a frame inside the page, or a page of another
    // origin, never sees the token.
    const UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed.data(),
                                                      nullptr));
    webkit_user_content_manager_add_script(content_manager_, script.get());
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, handler_.c_str(),
                                                                         nullptr);
  const std::string signal = "script-message-with-reply-received::" + handler_;
  g_signal_connect(content_manager_, signal.c_str(), G_CALLBACK(on_message), this);
}

HostBridge::~HostBridge() {
  if (!context_.bridge.enabled) return;
  g_signal_handlers_disconnect_by_data(content_manager_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_manager_, handler_.c_str());
}

HostBridge::Replies::~Replies() {
  for (WebKitScriptMessageReply* reply : unanswered) webkit_script_message_reply_unref(reply);
}

void HostBridge::Replies::keep_unanswered(WebKitScriptMessageReply* reply) {
  // The reference is taken before the list grows: it is given back if the list cannot.
  guarded([&] { unanswered.push_back(webkit_script_message_reply_ref(reply)); },
          [&] { webkit_script_message_reply_unref(reply); });
}

// One call's reply, which may come after the message handler has returned: it holds what it needs
// and answers once.
struct HostBridge::Pending {
  Pending(std::weak_ptr<Replies> replies, WebKitScriptMessageReply* reply, JSCContext* scripts)
      : replies(std::move(replies)), reply(webkit_script_message_reply_ref(reply)), scripts(retain(scripts)) {}
  ~Pending() { webkit_script_message_reply_unref(reply); }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  void answer(const std::string& text) {
    if (std::exchange(answered, true)) return;
    const std::shared_ptr<Replies> bridge = replies.lock();
    if (!bridge) return;  // the window is gone
    // The call began a restart, or one began while it ran: its answer must not reach the page.
    if (!bridge->answering) return bridge->keep_unanswered(reply);
    const GObjectPtr<JSCValue> value = adopt(jsc_value_new_string(scripts.get(), text.empty() ? kNoAnswer : text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }

  std::weak_ptr<Replies> replies;
  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> scripts;
  bool answered = false;
};

gboolean HostBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self) {
  auto* bridge = static_cast<HostBridge*>(self);
  if (!bridge->replies_->answering) {
    bridge->replies_->keep_unanswered(reply);
    return TRUE;
  }
  const std::shared_ptr<Pending> pending = guarded(
      [&] { return std::make_shared<Pending>(bridge->replies_, reply, jsc_value_get_context(message)); },
      [] { return std::shared_ptr<Pending>(); });
  if (!pending) return TRUE;  // not even the reply could be kept: the page's call stays pending
  guarded(
      [&] {
        // The page script posts one JSON text; anything else is not a call and is refused like one.
        std::string text;
        if (jsc_value_is_string(message)) {
          const GCharPtr raw(jsc_value_to_string(message));
          if (raw) text = raw.get();
        }
        answer_bridge_message(bridge->context_, bridge->window_label_, bridge->location_.current(), text,
                              bridge->dispatch_, [pending](const std::string& answer) { pending->answer(answer); });
      },
      [&] { pending->answer(std::string()); });
  return TRUE;
}

}  // namespace nesk::platform::gtk
