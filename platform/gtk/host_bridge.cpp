#include "platform/gtk/host_bridge.h"

#include <utility>

#include "config/host_bridge.h"
#include "platform/gtk/gobject_ptr.h"

namespace nesk::platform::gtk {

std::string answer_bridge_message(const config::AppContext& context, const std::string& window_label,
                                  const std::string& page_url, const std::string& message,
                                  const BridgeDispatch& dispatch) {
  Result<config::BridgeCall> call =
      config::admit_bridge_message(message, context.bridge.token, context.permissions, window_label, page_url);
  if (!call) return config::bridge_reply_error(call.message());
  const std::optional<CommandAnswer> answer = dispatch(CommandCall{call->command, std::move(call->args)});
  // The framework's own refusal for a name no host command bears.
  if (!answer) return config::bridge_reply_error("command `" + call->command + "` not found");
  if (!*answer) return config::bridge_reply_error(answer->message());
  return config::bridge_reply_value(answer->value());
}

HostBridge::HostBridge(WebKitUserContentManager* content_manager, const config::AppContext& context,
                       std::string window_label, const PageLocation& location, BridgeDispatch dispatch)
    : content_manager_(content_manager),
      context_(context),
      window_label_(std::move(window_label)),
      location_(location),
      dispatch_(std::move(dispatch)),
      handler_(context.bridge.handler) {
  if (!context_.bridge.enabled) return;
  for (const std::string& source : context_.page_scripts) {
    // The top frame only: a frame of another origin inside the page never sees the token.
    const UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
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

gboolean HostBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self) {
  auto* bridge = static_cast<HostBridge*>(self);
  // The page script posts one JSON text; anything else is not a call and is refused like one.
  std::string text;
  if (jsc_value_is_string(message)) {
    const GCharPtr raw(jsc_value_to_string(message));
    if (raw) text = raw.get();
  }
  const std::string answer =
      answer_bridge_message(bridge->context_, bridge->window_label_, bridge->location_.current(), text,
                            bridge->dispatch_);
  const GObjectPtr<JSCValue> value = adopt(jsc_value_new_string(jsc_value_get_context(message), answer.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

}  // namespace nesk::platform::gtk
