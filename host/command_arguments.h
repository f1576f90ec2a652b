#pragma once
// Reading a host command's declared arguments from the JSON object the page sent. A missing key or a
// value of another type refuses the call before the command runs.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"

namespace nesk::host {

// "invalid argument `path` for command `open_file`: the key is missing" or
// "invalid argument `path` for command `open_file`: expected a string, found a number".
Result<std::string> string_argument(std::string_view command, const nlohmann::json& arguments,
                                    std::string_view key);

}  // namespace nesk::host
