#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "context.hpp"
#include "http_util.hpp"

namespace zembra::service::auth {

// How long a sign-in started in the app may take, and how long a finished one is remembered
// (so that its id cannot be used again).
inline constexpr std::int64_t sign_in_window_ms = 10 * 60 * 1000;
inline constexpr std::int64_t sign_in_memory_ms = 24 * 60 * 60 * 1000;

// "d_", 8 of [0-9a-z], then the start time in base 36.
bool is_sign_in_id(std::string_view id);

// The login page of a sign-in: opens the session and binds it to the challenge of the login
// address (the first one seen stays). Answers why the page cannot be shown, or nothing.
std::optional<std::string> open_sign_in_page(Context& context, std::string_view sign_in_id, std::string_view challenge);

nlohmann::json user_json(const Account& account);

// The status poll's answer: pending, failed with `error`, or success (once) with the tokens,
// given only to a poll whose verifier hashes to the session's challenge.
nlohmann::json poll_sign_in(Context& context, std::string_view sign_in_id, std::string_view verifier);

enum class FormResult {
  signed_in,
  cancelled,
  invalid_session,   // malformed, unknown to this flow, expired or already finished
  invalid_input,     // e-mail, password or name not acceptable for a new account
  wrong_credentials,
  locked,            // too many failed attempts for this e-mail
  email_taken,
};

struct FormOutcome {
  FormResult result;
  std::string message;  // shown to the person on the page
};

// The sign-in page's form: binds the session to an account (or cancels it).
FormOutcome submit_sign_in_form(Context& context, const Fields& form);

// The account of a bearer access token; throws ApiError (401) when missing, unknown or expired.
std::string authenticate(Context& context, std::string_view authorization_header);
// The account of an access token given directly (the live channel's query parameter).
std::string authenticate_token(Context& context, std::string_view token);

// The refresh answer: a new access token and the user; throws ApiError.
nlohmann::json refresh(Context& context, std::string_view request_body);

}  // namespace zembra::service::auth
