#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace zembra::service {

// Walks a JSON text without parsing it, handing `visit` every character outside strings (an
// opening quote included, so a string value is seen once); `visit` returns false to stop.
template <typename Visit>
void scan_outside_strings(std::string_view text, Visit visit) {
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    if (!visit(c)) return;
  }
}

// Parses a request body that must hold a JSON object; throws ApiError (400) otherwise.
// Nesting is capped so that writing the value back out cannot exhaust the stack.
nlohmann::json parse_json_object(std::string_view body);
// The same cap alone, for bodies read event by event; throws ApiError (400).
void require_nesting_within_limit(std::string_view body);

}  // namespace zembra::service
