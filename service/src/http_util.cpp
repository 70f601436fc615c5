/*
 * Turns raw HTTP text into values and values into responses, and masks request targets for the
 * log. Targets and forms are split on their separators first and percent-decoded afterwards, so an
 * escaped separator stays part of its name or value. A malformed escape throws ApiError with
 * status 400, except while masking, where it counts as a reason to hide the value. The JSON and
 * HTML builders forbid caching of what they answer.
 */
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

// Decodes once, from left to right: "%2541" becomes "%41", not "A". A plus sign means a space in
// forms and queries but stands for itself in a path.
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      decoded += ' ';
    } else if (c == '%') {
      // Both digits must lie inside the text, so "%4" at the end is refused, while "%41" gives 4 *
      // 16 + 1 = 65, the letter A.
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

// Query parameters and path prefixes that carry secrets or one-time ids (`code` and `state`: an
// identity provider's return, however short its code).
constexpr std::array<std::string_view, 5> secret_parameters{"token", "sessionId", "access_token", "code", "state"};
constexpr std::string_view session_path = "/api/auth/session/";

// Tokens, verifiers and challenges are long runs of base64url, base64 or hex characters (in a raw
// target possibly percent-escaped); a run this long is taken for one wherever it stands.
constexpr std::size_t min_secret_length = 16;

// A slash belongs to the base64 alphabet, so it joins runs in query text. In a path it separates
// segments; joining there would turn an ordinary path such as "/api/auth/oidc/callback" into one
// long run and mask it.
bool is_token_character(unsigned char c, bool slash_joins) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '+' || c == '=' || c == '%' ||
         (slash_joins && c == '/');
}

// Every long run of token characters becomes "***", so a token inside a longer text
// ("Bearer+TOKEN", "x-TOKEN") is caught as well as one standing alone.
std::string without_secret_runs(std::string_view text, bool slash_joins) {
  std::string kept;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && is_token_character(static_cast<unsigned char>(text[end]), slash_joins)) ++end;
    if (end == i) {
      // A character outside any run is copied and stepped over, which also keeps the loop moving.
      kept += text[i++];
      continue;
    }
    const std::string_view run = text.substr(i, end - i);
    // A run of 15 characters is kept and one of 16 is masked, so long harmless words disappear
    // from the log too.
    kept += run.size() >= min_secret_length ? std::string_view("***") : run;
    i = end;
  }
  return kept;
}

bool is_secret_name(std::string_view raw_name) {
  try {
    // Decoded before comparing, so that "%74oken" is recognised as "token".
    const std::string name = percent_decode(raw_name, true);
    return std::find(secret_parameters.begin(), secret_parameters.end(), name) != secret_parameters.end();
  } catch (const ApiError&) {
    return true;  // cannot tell what it is: keep its value out of the log
  }
}

}  // namespace

// Empty pairs are skipped and a name without "=" gets an empty value: "a=1&&b" gives a as "1" and
// b as "".
Fields parse_form(std::string_view text) {
  Fields fields;
  while (!text.empty()) {
    const auto end = text.find('&');
    const std::string_view pair = text.substr(0, end);
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      std::string name = percent_decode(pair.substr(0, equals), true);
      std::string value =
          equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1), true);
      fields.emplace(std::move(name), std::move(value));  // the first of repeated names wins
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return fields;
}

// Only the first question mark separates path from query. "/a+b?c=d+e" gives the path "/a+b" and c
// as "d e".
Target parse_target(std::string_view target) {
  const auto question = target.find('?');
  Target parsed;
  parsed.path = percent_decode(target.substr(0, question), false);
  if (question != std::string_view::npos) parsed.query = parse_form(target.substr(question + 1));
  return parsed;
}

// Both kinds of quote are escaped as well, so the result also fits inside a quoted attribute. Text
// already escaped is escaped again: "&lt;" becomes "&amp;lt;", so apply this once.
std::string html_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

Response json_text_response(http::status status, std::string body) {
  // 11 is Beast's notation for HTTP/1.1. No Content-Length is set here; that takes a
  // prepare_payload call on the finished response.
  Response response{status, 11};
  response.set(http::field::content_type, "application/json; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  return response;
}

Response json_response(http::status status, const nlohmann::json& body) {
  // Invalid UTF-8 in a string is written as the replacement character; with the default handler
  // dump would throw instead.
  return json_text_response(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Response html_response(http::status status, std::string body) {
  Response response{status, 11};
  response.set(http::field::content_type, "text/html; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  // Allows inline styles and forms posted to this origin, and nothing else: a script, image or
  // outside stylesheet added to a page will not load until this policy is changed.
  response.set("Content-Security-Policy",
               "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'");
  response.set("X-Frame-Options", "DENY");
  response.body() = std::move(body);
  return response;
}

Response error_response(http::status status, std::string_view message) {
  return json_response(status, {{"error", message}});
}

// Works on the raw target and does not throw, so malformed requests can be logged too.
// "/a?token=x&page=2" becomes "/a?token=***&page=2".
std::string redacted_target(std::string_view target) {
  const auto question = target.find('?');
  const std::string_view raw_path = target.substr(0, question);
  // A sign-in id is shorter than a token, but as secret.
  std::string path = raw_path.starts_with(session_path) && raw_path.size() > session_path.size()
                         ? std::string(session_path) + "***"
                         : without_secret_runs(raw_path, false);
  if (question == std::string_view::npos) return path;

  std::string query;
  std::string_view rest = target.substr(question + 1);
  while (true) {
    const auto end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    const auto equals = pair.find('=');
    const std::string_view name = pair.substr(0, equals);
    if (!query.empty()) query += '&';
    // Names are masked by the run rule as well, because a token may have been sent in place of a
    // name.
    query += without_secret_runs(name, true);
    if (equals != std::string_view::npos) {
      query += '=';
      // A listed name hides even a one-character value; other values lose only their long runs.
      query += is_secret_name(name) ? std::string("***") : without_secret_runs(pair.substr(equals + 1), true);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return path + "?" + query;
}

// Returns the first match as sent, without decoding. The result is empty both when the cookie is
// absent and when its value is empty.
std::string cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto end = header.find(';');
    std::string_view pair = header.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The "=" must follow the name directly, so looking for "id" does not match "id2=x"; the size
    // check keeps that index inside the pair.
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace zembra::service
