#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "http_types.hpp"

namespace zembra::service {

using Fields = std::map<std::string, std::string, std::less<>>;

struct Target {
  std::string path;
  Fields query;
};

// Splits a request target; malformed percent escapes throw ApiError (400).
Target parse_target(std::string_view target);
// Decodes application/x-www-form-urlencoded text (also used for query strings).
Fields parse_form(std::string_view text);
std::string html_escape(std::string_view text);

Response json_response(http::status status, const nlohmann::json& body);
Response json_text_response(http::status status, std::string body);
Response html_response(http::status status, std::string body);
Response error_response(http::status status, std::string_view message);

// The target as it may appear in a log: secrets in the query and path replaced.
std::string redacted_target(std::string_view target);

// The value of one cookie in a Cookie header; empty when absent.
std::string cookie_value(std::string_view header, std::string_view name);

}  // namespace zembra::service
