#pragma once
// Semantic Versioning 2.0.0 version numbers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace nesk::platform {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, in order
  std::vector<std::string> build;

  bool operator==(const SemVer&) const = default;
};

// The full grammar: numeric parts without leading zeros, non-empty identifiers of [0-9A-Za-z-],
// numeric pre-release identifiers without leading zeros.
Result<SemVer> parse_semver(std::string_view text);

}  // namespace nesk::platform
