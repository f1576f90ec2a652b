#pragma once
// Where the running program's executable lies.

#include <optional>
#include <string>

namespace nesk::platform {

std::optional<std::string> executable_path();

// The directory that holds the executable.
std::optional<std::string> executable_directory();

}  // namespace nesk::platform
