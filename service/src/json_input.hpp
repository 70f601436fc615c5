#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace zembra::service {

// Parses a request body that must hold a JSON object; throws ApiError (400) otherwise.
// Nesting is capped so that writing the value back out cannot exhaust the stack.
nlohmann::json parse_json_object(std::string_view body);
// The same cap alone, for bodies read event by event; throws ApiError (400).
void require_nesting_within_limit(std::string_view body);

}  // namespace zembra::service
