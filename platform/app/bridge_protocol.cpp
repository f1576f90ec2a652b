#include "platform/app/bridge_protocol.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace nesk::platform {
namespace {

using nlohmann::json;

bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;  // no early exit: the time taken says nothing about where they differ
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string dump(const json& value) {
  // Text from the system may hold invalid UTF-8; it is replaced rather than failing the reply.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string new_bridge_token() {
  std::array<unsigned char, 32> bytes;
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Without randomness the bridge cannot be secured; the program cannot run safely.
      std::cerr << "no random source for the host bridge\n";
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

Result<BridgeCall> admit_bridge_message(std::string_view message, std::string_view token,
                                        const PermissionTable& table,
                                        std::string_view window_label, std::string_view page_url) {
  const json parsed = json::parse(message, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    return make_error("invalid host bridge message");
  }
  BridgeCall call{parsed["cmd"].get<std::string>(), json::object()};
  const auto sent_token = parsed.find("token");
  if (sent_token == parsed.end() || !sent_token->is_string() ||
      !same_token(sent_token->get_ref<const std::string&>(), token)) {
    return make_error(acl_refusal(call.command));
  }
  if (auto admitted = check_command(table, window_label, page_url, call.command); !admitted) {
    return admitted.error();
  }
  // Arguments of any other JSON type go to the command as they are: one that takes none ignores them,
  // one that reads a key refuses them with its own argument error.
  if (const auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) call.args = *args;
  return call;
}

std::string bridge_reply_value(const json& value) { return dump({{"ok", true}, {"value", value}}); }

std::string bridge_reply_error(std::string_view error) {
  return dump({{"ok", false}, {"error", std::string(error)}});
}

}  // namespace nesk::platform
