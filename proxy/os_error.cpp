#include "proxy/os_error.h"

#include <cstring>

namespace nesk::proxy {

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns a pointer that may or may not be `buffer`.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace nesk::proxy
