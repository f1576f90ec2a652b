#include "platform/app/menu.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace nesk::platform {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Named keys in their canonical spelling, keyed by their upper-case forms (aliases included).
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kNamedKeys{{
    {"SPACE", "Space"},       {"TAB", "Tab"},           {"BACKSPACE", "Backspace"},
    {"DELETE", "Delete"},     {"INSERT", "Insert"},     {"ENTER", "Enter"},
    {"RETURN", "Enter"},      {"ESCAPE", "Escape"},     {"ESC", "Escape"},
    {"UP", "Up"},             {"DOWN", "Down"},         {"LEFT", "Left"},
    {"RIGHT", "Right"},       {"HOME", "Home"},         {"END", "End"},
    {"PAGEUP", "PageUp"},     {"PAGEDOWN", "PageDown"}, {"PLUS", "Plus"},
    {"MINUS", "Minus"},       {"EQUAL", "Equal"},       {"COMMA", "Comma"},
    {"PERIOD", "Period"},     {"SLASH", "Slash"},       {"BACKQUOTE", "Backquote"},
}};

std::optional<std::string> canonical_key(std::string_view part) {
  const std::string name = upper(part);
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return name;
  if (name.size() >= 2 && name[0] == 'F' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int number = std::stoi(name.substr(1));
    if (name[1] != '0' && number >= 1 && number <= 24) return name;
    return std::nullopt;
  }
  for (const auto& [alias, canonical] : kNamedKeys) {
    if (alias == name) return std::string(canonical);
  }
  return std::nullopt;
}

// Sets the modifier that `name` stands for; false when it names none.
bool apply_modifier(std::string_view part, Accelerator& accel) {
  const std::string name = upper(part);
  if (name == "CMDORCTRL" || name == "COMMANDORCONTROL" || name == "CTRL" || name == "CONTROL") {
    accel.ctrl = true;
  } else if (name == "SHIFT") {
    accel.shift = true;
  } else if (name == "ALT" || name == "OPTION") {
    accel.alt = true;
  } else if (name == "SUPER" || name == "CMD" || name == "COMMAND" || name == "META") {
    accel.super = true;
  } else {
    return false;
  }
  return true;
}

Error accelerator_error(std::string_view text, std::string_view reason) {
  return make_error("invalid accelerator \"" + std::string(text) + "\": " + std::string(reason));
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accel;
  bool have_key = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t plus = text.find('+', start);
    const std::size_t end = plus == std::string_view::npos ? text.size() : plus;
    const std::string_view part = text.substr(start, end - start);
    if (part.empty()) return accelerator_error(text, "empty part");
    if (apply_modifier(part, accel)) {
      if (have_key) return accelerator_error(text, "a modifier after the key");
    } else if (const std::optional<std::string> key = canonical_key(part)) {
      if (have_key) return accelerator_error(text, "more than one key");
      accel.key = *key;
      have_key = true;
    } else {
      return accelerator_error(text, "unknown key \"" + std::string(part) + "\"");
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return accelerator_error(text, "no key");
  return accel;
}

PredefinedMenuItem predefined(PredefinedItem kind) { return PredefinedMenuItem{kind, std::nullopt, std::nullopt}; }

PredefinedMenuItem about_item(std::string label, AboutInfo about) {
  return PredefinedMenuItem{PredefinedItem::About, std::move(label), std::move(about)};
}

Result<CustomMenuItem> custom_item(std::string id, std::string label, bool enabled,
                                   std::optional<std::string_view> accelerator) {
  CustomMenuItem item{std::move(id), std::move(label), enabled, std::nullopt};
  if (accelerator) {
    Result<Accelerator> parsed = parse_accelerator(*accelerator);
    if (!parsed) return parsed.error();
    item.accelerator = std::move(parsed).value();
  }
  return item;
}

}  // namespace nesk::platform
