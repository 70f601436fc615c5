#include "json_input.hpp"

#include "http_types.hpp"

namespace zembra::service {
namespace {

constexpr int max_nesting = 64;

bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') {
      if (++depth > max_nesting) return false;
    } else if (c == '}' || c == ']') --depth;
  }
  return true;
}

}  // namespace

void require_nesting_within_limit(std::string_view body) {
  if (!nesting_within_limit(body)) throw ApiError(http::status::bad_request, "JSON nested too deeply");
}

nlohmann::json parse_json_object(std::string_view body) {
  require_nesting_within_limit(body);
  nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) throw ApiError(http::status::bad_request, "Malformed JSON");
  if (!value.is_object()) throw ApiError(http::status::bad_request, "The body must be a JSON object");
  return value;
}

}  // namespace zembra::service
