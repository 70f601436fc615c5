#include "bridge/request.hpp"

namespace zembra::host {
namespace {

// The deepest nesting of arrays and objects in `text`, stopping as soon as it
// passes `limit`. Brackets inside strings do not count; malformed text is left to
// the parser.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Result<Request> decode_request(std::string_view text) {
  if (nesting_depth(text, max_request_nesting) > max_request_nesting) {
    return Failure{"nested deeper than " + std::to_string(max_request_nesting) + " levels"};
  }
  Json request = Json::parse(text, nullptr, false);
  if (!request.is_object()) return Failure{"expected {\"command\": text, \"args\": object}"};
  const auto command = request.find("command");
  const auto args = request.find("args");
  if (command == request.end() || !command->is_string() || args == request.end() || !args->is_object()) {
    return Failure{"expected {\"command\": text, \"args\": object}"};
  }
  return Request{std::move(command->get_ref<std::string&>()), std::move(*args)};
}

}  // namespace zembra::host
