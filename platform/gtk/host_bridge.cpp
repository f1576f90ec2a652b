#include "platform/gtk/host_bridge.h"

#include <exception>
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

std::string answer_bridge_message(const AppContext& context, const std::string& window_label,
                                  const std::string& page_url, const std::string& message,
                                  const BridgeDispatch& dispatch) {
  Result<BridgeCall> call =
      admit_bridge_message(message, context.bridge.token, context.permissions, window_label, page_url);
  if (!call) return bridge_reply_error(call.message());
  std::optional<CommandAnswer> answer;
  try {
    answer = dispatch(CommandCall{call->command, std::move(call->args)});
  } catch (...) {
    return bridge_reply_error("command `" + call->command + "` failed: " + what_of(std::current_exception()));
  }
  // The framework's own refusal for a name no host command bears.
  if (!answer) return bridge_reply_error("command `" + call->command + "` not found");
  if (!*answer) return bridge_reply_error(answer->message());
  return bridge_reply_value(answer->value());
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
  for (WebKitScriptMessageReply* reply : unanswered_) webkit_script_message_reply_unref(reply);
  if (!context_.bridge.enabled) return;
  g_signal_handlers_disconnect_by_data(content_manager_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_manager_, handler_.c_str());
}

void HostBridge::keep_unanswered(WebKitScriptMessageReply* reply) {
  guarded([&] { unanswered_.push_back(webkit_script_message_reply_ref(reply)); },
          [&] { webkit_script_message_reply_unref(reply); });
}

gboolean HostBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self) {
  auto* bridge = static_cast<HostBridge*>(self);
  if (!bridge->answering_) {
    bridge->keep_unanswered(reply);
    return TRUE;
  }
  const std::string answer = guarded(
      [&] {
        // The page script posts one JSON text; anything else is not a call and is refused like one.
        std::string text;
        if (jsc_value_is_string(message)) {
          const GCharPtr raw(jsc_value_to_string(message));
          if (raw) text = raw.get();
        }
        return answer_bridge_message(bridge->context_, bridge->window_label_, bridge->location_.current(), text,
                                     bridge->dispatch_);
      },
      [] { return std::string(); });
  // The call began a restart: its answer must not reach the page.
  if (!bridge->answering_) {
    bridge->keep_unanswered(reply);
    return TRUE;
  }
  const GObjectPtr<JSCValue> value =
      adopt(jsc_value_new_string(jsc_value_get_context(message), answer.empty() ? kNoAnswer : answer.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

}  // namespace nesk::platform::gtk
