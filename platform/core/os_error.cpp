#include "platform/core/os_error.h"

#include <string.h>

#include "platform/core/utf8.h"

namespace nesk::platform {

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not live in `buffer`. The text follows the
  // locale's character set; the page gets it as UTF-8 whatever that set is.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return to_lossy_utf8(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace nesk::platform
