#pragma once
// Reads a front-end directory into (URL path, bytes) pairs for the asset store's build step.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace nesk::config {

struct SourceFile {
  std::string key;  // "/" + the path below the root with "/" separators, case kept
  std::vector<std::uint8_t> bytes;
};

// Every regular file below `root`, sorted by key. A root that does not exist holds no files, so the
// program builds before the front end has any; a root that is not a directory is an error.
Result<std::vector<SourceFile>> read_source_tree(const std::filesystem::path& root);

}  // namespace nesk::config
