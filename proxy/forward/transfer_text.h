#pragma once
// Texts shared by both roads of the upstream client.

#include <chrono>
#include <string>

namespace nesk::proxy::forward {

// "0.5 s", "60 s": a limit as the failure texts name it.
inline std::string seconds_text(std::chrono::milliseconds duration) {
  auto ms = duration.count();
  auto text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    auto fraction = std::to_string(ms % 1000 + 1000).substr(1);
    text += '.' + fraction.substr(0, fraction.find_last_not_of('0') + 1);
  }
  return text + " s";
}

}  // namespace nesk::proxy::forward
