#pragma once
// Trimming of Unicode White_Space, code point by code point. Ill-formed bytes count as text, so they
// are never trimmed away.

#include <string_view>

namespace nesk::platform {

std::string_view trim_white_space(std::string_view text);

// True when the text is empty or white space only.
bool is_blank(std::string_view text);

}  // namespace nesk::platform
