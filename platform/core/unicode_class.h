#pragma once
// The two character classes the host tests for: Unicode White_Space and the control characters
// (the C0 and C1 ranges and DEL).

namespace nesk::platform {

bool is_white_space(char32_t c);
bool is_control(char32_t c);

}  // namespace nesk::platform
