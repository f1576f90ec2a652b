#include "platform/core/os_error.h"

#include <string.h>

namespace nesk::platform {

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace nesk::platform
