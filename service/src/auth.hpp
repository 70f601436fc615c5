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

// How long a spent refresh token is remembered, so that its reuse can be recognised.
inline constexpr std::int64_t spent_token_memory_ms = 30LL * 24 * 60 * 60 * 1000;

// The cookie that ties a sign-in form to the browser its page was opened in.
inline constexpr std::string_view sign_in_cookie = "zembra_sign_in";

// Where identity providers send the browser back, and the cookie that must come back with it: given
// to the browser whose sign-in form chose the provider.
inline constexpr std::string_view provider_return_path = "/api/auth/oidc/callback";
inline constexpr std::string_view provider_cookie = "zembra_provider";

// "d_", 8 of [0-9a-z], then the start time in base 36.
bool is_sign_in_id(std::string_view id);

struct SignInPage {
  std::optional<std::string> problem;  // why the page cannot be shown; nothing when it can
  std::string form_token;              // one-time token for the form's hidden field
  std::string new_browser_secret;      // the cookie to set when this browser was just bound; else empty
};

// The login page of a sign-in: opens the session, binds it to the challenge of the login address
// (the first one seen stays) and to the first browser that opens it (`browser_secret`: its cookie,
// if any). A second browser stops the sign-in: someone else knows the address.
SignInPage open_sign_in_page(Context& context, std::string_view sign_in_id, std::string_view challenge,
                             std::string_view browser_secret);

nlohmann::json user_json(const Account& account);

// The status poll's answer: pending, failed with `error`, or success (once) with the tokens,
// given only to a poll whose verifier hashes to the session's challenge.
nlohmann::json poll_sign_in(Context& context, std::string_view sign_in_id, std::string_view verifier);

enum class FormResult {
  signed_in,
  cancelled,
  invalid_session,  // malformed, unknown to this flow, expired or already finished
  invalid_input,    // e-mail, password or name not acceptable for a new account
  wrong_credentials,
  locked,  // too many failed attempts for this e-mail
  email_taken,
  done,              // an account control took effect
  sent_to_provider,  // the browser goes on to an identity provider (`location`)
  provider_unavailable,
  provider_refused,  // the provider's answer did not sign anyone in
};

struct FormOutcome {
  FormResult result;
  std::string message;                  // shown to the person on the page
  std::string form_token;               // for the form shown again after a refusal
  std::string email;                    // of the account signed in to
  std::string location;                 // sent_to_provider: the provider's address
  std::string provider_browser_secret;  // sent_to_provider: the cookie its return must carry
};

// The sign-in page's form: binds the session to an account, cancels it, or sends the browser on to
// an identity provider, which sends it back to `service_url` + provider_return_path (empty when
// not known: providers are then refused). Taken only
// from the browser the page was opened in, once per form shown.
FormOutcome submit_sign_in_form(Context& context, const Fields& form, std::string_view browser_secret,
                                std::string_view service_url);

struct ProviderReturn {
  FormOutcome outcome;
  // The sign-in, for its form shown again after the provider's refusal; empty when unknown.
  std::string session_id;
  std::string challenge;
};

// The browser's return from an identity provider (`code` and `state`, or `error`): redeems the code
// and binds the session to the account with the provider's verified e-mail, made when there is
// none. Counts once, and only with the cookie given to the browser sent there.
ProviderReturn finish_provider_sign_in(Context& context, const Fields& query, std::string_view provider_browser_secret);

// The account page's forms: change the password, sign out everywhere or delete the account. Each
// needs the e-mail and current password, slowed after failures as sign-in is; every device then
// signs in again (or finds its account gone) at its next request.
FormOutcome submit_account_form(Context& context, const Fields& form);

// The account of a bearer access token; throws ApiError (401) when missing, unknown or expired.
std::string authenticate(Context& context, std::string_view authorization_header);
// The account of an access token given directly (the live channel's query parameter).
std::string authenticate_token(Context& context, std::string_view token);

// The refresh answer: new access and refresh tokens and the user; the given refresh token is spent.
// Throws ApiError; a spent token used again ends its device's session.
nlohmann::json refresh(Context& context, std::string_view request_body);

// Revokes the device session of the bearer access token and of the body's `refreshToken`, whichever
// are given; unknown tokens are ignored.
void sign_out(Context& context, std::string_view authorization_header, std::string_view request_body);

// How people sign in to this service, for the app's sign-in view.
nlohmann::json sign_in_methods(const Context& context);

}  // namespace zembra::service::auth
