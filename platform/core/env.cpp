/*
 * Both environments follow one rule: a value that fails the UTF-8 check reads as unset. ProcessEnv
 * consults getenv on each call. MapEnv keeps its own sorted map, where set overwrites and
 * unsetting an absent name does nothing.
 */
#include "platform/core/env.h"

#include <cstdlib>

#include "platform/core/utf8.h"

namespace nesk::platform {
namespace {

std::optional<std::string> as_text(std::string_view value) {
  if (!is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> ProcessEnv::get(std::string_view name) const {
  // getenv needs a NUL-terminated name, hence the temporary string.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return as_text(value);
}

MapEnv::MapEnv(std::initializer_list<std::pair<const std::string, std::string>> values)
    : values_(values) {}

void MapEnv::set(std::string name, std::string value) {
  values_.insert_or_assign(std::move(name), std::move(value));
}

void MapEnv::unset(std::string_view name) {
  if (auto it = values_.find(name); it != values_.end()) values_.erase(it);
}

std::optional<std::string> MapEnv::get(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  // A stored value that is not UTF-8 stays in the map but reads as unset.
  return as_text(it->second);
}

}  // namespace nesk::platform
