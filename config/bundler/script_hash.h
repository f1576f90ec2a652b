#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nesk::config {

// The content-security-policy source form of a file's digest: "'sha256-<Base64>'", 53 characters.
std::string sha256_source(std::span<const std::uint8_t> bytes);

}  // namespace nesk::config
