#pragma once
// The Content-Type of a static file, chosen by its extension.

#include <string_view>

namespace nesk::proxy {

// Text types carry "; charset=utf-8"; an unknown extension gives "application/octet-stream".
std::string_view content_type_for(std::string_view file_name);

}  // namespace nesk::proxy
