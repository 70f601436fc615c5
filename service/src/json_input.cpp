/*
 * Turns a request body into a JSON object, or throws a 400 ApiError naming what was wrong. The
 * brackets are counted on the raw text first, so a body nested past the cap is refused before the
 * parser builds anything from it.
 */
#include "json_input.hpp"

#include "http_types.hpp"

namespace zembra::service {
namespace {

constexpr int max_nesting = 64;

bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool within = true;
  scan_outside_strings(text, [&](char c) {
    // The 64th bracket left open still passes; the 65th turns this false and ends the scan.
    if (c == '{' || c == '[')
      within = ++depth <= max_nesting;
    else if (c == '}' || c == ']')
      --depth;
    return within;
  });
  return within;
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
