#pragma once
// The one address the local server listens on. The window's start URL and the origins allowed to
// call host commands use the same port; no setting changes it.

#include <cstdint>
#include <string_view>

namespace nesk::proxy {

inline constexpr std::string_view LOCAL_ADDRESS = "127.0.0.1:1420";
inline constexpr std::uint16_t LOCAL_PORT = 1420;

static_assert(LOCAL_ADDRESS.ends_with(":1420") && LOCAL_PORT == 1420);

}  // namespace nesk::proxy
