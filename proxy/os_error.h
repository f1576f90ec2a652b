#pragma once
// Operating-system errors as one line of text: the system's message followed by its numeric code,
// for example "Address already in use (os error 98)".

#include <string>

namespace nesk::proxy {

std::string os_error_text(int code);

}  // namespace nesk::proxy
