#include "http_util.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace zembra::service {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      decoded += ' ';
    } else if (c == '%') {
      const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
      if (high < 0 || low < 0) throw ApiError(http::status::bad_request, "Malformed percent escape");
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

// Query parameters and path prefixes that carry secrets or one-time ids.
constexpr std::array<std::string_view, 3> secret_parameters{"token", "sessionId", "access_token"};
constexpr std::string_view session_path = "/api/auth/session/";

// Tokens, verifiers and challenges are long runs of base64url, hex or base64 characters.
constexpr std::size_t min_secret_length = 16;

bool looks_like_secret(std::string_view value) {
  return value.size() >= min_secret_length && std::all_of(value.begin(), value.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '+' || c == '/' || c == '=';
         });
}

// Known names, and whatever value looks like a token under any name (a client may put one
// in a parameter of its own).
bool is_secret_parameter(std::string_view raw_name, std::string_view raw_value) {
  std::string name;
  std::string value;
  try {
    name = percent_decode(raw_name, true);
    value = percent_decode(raw_value, true);
  } catch (const ApiError&) {
    return true;  // cannot tell what it is: keep it out of the log
  }
  return looks_like_secret(value) ||
         std::find(secret_parameters.begin(), secret_parameters.end(), name) != secret_parameters.end();
}

}  // namespace

Fields parse_form(std::string_view text) {
  Fields fields;
  while (!text.empty()) {
    const auto end = text.find('&');
    const std::string_view pair = text.substr(0, end);
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      std::string name = percent_decode(pair.substr(0, equals), true);
      std::string value = equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1), true);
      fields.emplace(std::move(name), std::move(value));  // the first of repeated names wins
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return fields;
}

Target parse_target(std::string_view target) {
  const auto question = target.find('?');
  Target parsed;
  parsed.path = percent_decode(target.substr(0, question), false);
  if (question != std::string_view::npos) parsed.query = parse_form(target.substr(question + 1));
  return parsed;
}

std::string html_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

Response json_text_response(http::status status, std::string body) {
  Response response{status, 11};
  response.set(http::field::content_type, "application/json; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  return response;
}

Response json_response(http::status status, const nlohmann::json& body) {
  return json_text_response(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Response html_response(http::status status, std::string body) {
  Response response{status, 11};
  response.set(http::field::content_type, "text/html; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.set("Content-Security-Policy",
               "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'");
  response.set("X-Frame-Options", "DENY");
  response.body() = std::move(body);
  return response;
}

Response error_response(http::status status, std::string_view message) {
  return json_response(status, {{"error", message}});
}

std::string redacted_target(std::string_view target) {
  const auto question = target.find('?');
  std::string path(target.substr(0, question));
  if (path.starts_with(session_path) && path.size() > session_path.size()) {
    path = std::string(session_path) + "***";
  }
  if (question == std::string_view::npos) return path;

  std::string query;
  std::string_view rest = target.substr(question + 1);
  while (true) {
    const auto end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    const auto equals = pair.find('=');
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    if (!query.empty()) query += '&';
    const bool secret = is_secret_parameter(name, value);
    query += secret ? std::string(name) + "=***" : std::string(pair);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return path + "?" + query;
}

}  // namespace zembra::service
