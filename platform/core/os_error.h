#pragma once
// The operating system's description of an error, as the host shows it to the user:
// "No such file or directory (os error 2)".

#include <string>

namespace nesk::platform {

std::string os_error_text(int error_number);

}  // namespace nesk::platform
