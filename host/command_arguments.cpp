/*
 * Validates one named string argument of a host command and turns each failure into a refusal
 * whose message names the command, the key and the problem, with found() wording the JSON type
 * that is actually present.
 */
#include "host/command_arguments.h"

namespace nesk::host {
namespace {

Error argument_error(std::string_view command, std::string_view key, std::string_view problem) {
  return make_error("invalid argument `" + std::string(key) + "` for command `" + std::string(command) +
                    "`: " + std::string(problem));
}

// "found a number", "found null": the JSON type as a reader would say it.
std::string found(const nlohmann::json& value) {
  // These cases are spelled out where "a " plus type_name would read badly, as in "found a
  // object". The default gives "found a number" for every number kind, and "found a string" or
  // "found a boolean".
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "found null";
    case nlohmann::json::value_t::object:
      return "found an object";
    case nlohmann::json::value_t::array:
      return "found an array";
    default:
      return std::string("found a ") + value.type_name();
  }
}

}  // namespace

Result<std::string> string_argument(std::string_view command, const nlohmann::json& arguments,
                                    std::string_view key) {
  // This is checked first, so a non-object argument value gets its own message rather than "the
  // key is missing".
  if (!arguments.is_object()) return argument_error(command, key, "the arguments are not a JSON object");
  const auto value = arguments.find(key);
  if (value == arguments.end()) return argument_error(command, key, "the key is missing");
  if (!value->is_string()) return argument_error(command, key, "expected a string, " + found(*value));
  return value->get<std::string>();
}

}  // namespace nesk::host
