#include "auth.hpp"

#include <algorithm>
#include <cctype>

#include "crypto.hpp"
#include "json_input.hpp"

namespace zembra::service::auth {
namespace {

constexpr std::string_view sign_in_prefix = "d_";
constexpr std::size_t sign_in_random_length = 8;
constexpr std::size_t max_sign_in_time_length = 12;  // base-36 digits that still fit in 64 bits
constexpr std::size_t max_email_length = 254;
constexpr std::size_t min_password_length = 8;
constexpr std::size_t max_password_length = 1024;
constexpr std::size_t max_name_length = 100;
constexpr std::size_t max_token_length = 256;
constexpr std::size_t challenge_length = 43;  // base64url of 32 bytes without padding

bool is_base36_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

bool is_challenge(std::string_view text) {
  return text.size() == challenge_length && std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '-' || c == '_';
         });
}

bool verifier_matches(std::string_view verifier, const std::string& challenge) {
  return !challenge.empty() && verifier.size() <= max_token_length &&
         crypto::same_secret(crypto::verifier_challenge(verifier), challenge);
}

std::int64_t base36_value(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) value = value * 36 + (c <= '9' ? c - '0' : c - 'a' + 10);
  return value;
}

std::string_view sign_in_time_part(std::string_view id) {
  return id.substr(sign_in_prefix.size() + sign_in_random_length);
}

// Ids carry their start time; a day-old id is refused even when the service never saw it.
bool started_too_long_ago(std::string_view id, std::int64_t now_ms) {
  return now_ms - base36_value(sign_in_time_part(id)) > sign_in_memory_ms;
}

nlohmann::json failed(std::string_view error) { return {{"status", "failed"}, {"error", error}}; }

struct IssuedTokens {
  std::string access_token;
  std::string refresh_token;
};

std::string issue_access_token(Context& context, const std::string& account_id) {
  std::string token = crypto::random_token();
  const auto lifetime_ms = std::chrono::duration_cast<std::chrono::milliseconds>(context.options.access_token_lifetime);
  context.store.add_token({.digest = crypto::digest(token),
                           .account_id = account_id,
                           .kind = TokenKind::access,
                           .expires_at_ms = context.now_ms() + lifetime_ms.count()});
  return token;
}

IssuedTokens issue_tokens(Context& context, const std::string& account_id) {
  IssuedTokens tokens{.access_token = issue_access_token(context, account_id), .refresh_token = crypto::random_token()};
  context.store.add_token({.digest = crypto::digest(tokens.refresh_token),
                           .account_id = account_id,
                           .kind = TokenKind::refresh,
                           .expires_at_ms = std::nullopt});
  return tokens;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::string normalised_email(std::string_view text) {
  std::string email = trimmed(text);
  std::transform(email.begin(), email.end(), email.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return email;
}

bool plausible_email(std::string_view email) {
  const auto at = email.find('@');
  const bool has_space = std::any_of(email.begin(), email.end(),
                                     [](unsigned char c) { return std::isspace(c) || std::iscntrl(c); });
  return !has_space && email.size() <= max_email_length && at != std::string_view::npos && at > 0 &&
         at == email.rfind('@') && at + 1 < email.size();
}

std::string field(const Fields& form, std::string_view name) {
  const auto found = form.find(name);
  return found == form.end() ? std::string() : found->second;
}

// Opens the session on first sight; answers why it cannot take a form, or nothing when it can.
std::optional<std::string> sign_in_unusable(Context& context, std::string_view id) {
  if (!is_sign_in_id(id)) return "This sign-in link is not valid.";
  const std::int64_t now = context.now_ms();
  if (started_too_long_ago(id, now)) return "This sign-in has expired.";
  context.store.open_sign_in(id, now + sign_in_window_ms);
  const auto session = context.store.find_sign_in(id);
  if (!session || session->expires_at_ms <= now) return "This sign-in has expired.";
  if (session->state != SignInState::pending) return "This sign-in has already ended.";
  return std::nullopt;
}

FormOutcome bind_account(Context& context, std::string_view id, const std::string& account_id) {
  if (!context.store.advance_sign_in(id, SignInState::pending, SignInState::signed_in, account_id)) {
    return {FormResult::invalid_session, "This sign-in has already ended."};
  }
  return {FormResult::signed_in, {}};
}

FormOutcome sign_in(Context& context, std::string_view id, const Fields& form) {
  const std::string email = normalised_email(field(form, "email"));
  const std::int64_t now = context.now_ms();
  if (const auto locked_ms = context.login_throttle.locked_for_ms(email, now); locked_ms > 0) {
    const auto seconds = (locked_ms + 999) / 1000;
    return {FormResult::locked, "Too many failed attempts. Try again in " + std::to_string(seconds) + " s."};
  }
  const auto credentials = context.store.find_credentials(email);
  if (!credentials || !crypto::password_matches(credentials->password_hash, field(form, "password"))) {
    context.login_throttle.record_failure(email, now);
    return {FormResult::wrong_credentials, "Wrong e-mail or password."};
  }
  context.login_throttle.record_success(email);
  return bind_account(context, id, credentials->account.id);
}

FormOutcome register_account(Context& context, std::string_view id, const Fields& form) {
  const std::string email = normalised_email(field(form, "email"));
  const std::string password = field(form, "password");
  std::string name = trimmed(field(form, "name"));
  if (!plausible_email(email)) return {FormResult::invalid_input, "Enter a valid e-mail address."};
  if (password.size() < min_password_length || password.size() > max_password_length) {
    return {FormResult::invalid_input, "The password needs at least 8 characters."};
  }
  if (name.size() > max_name_length) return {FormResult::invalid_input, "The name is too long."};
  if (name.empty()) name = email.substr(0, email.find('@'));

  const Credentials credentials{.account = {.id = crypto::random_account_id(), .email = email, .name = name},
                                .password_hash = crypto::hash_password(password)};
  if (!context.store.add_account(credentials)) {
    return {FormResult::email_taken, "An account with this e-mail already exists. Sign in instead."};
  }
  return bind_account(context, id, credentials.account.id);
}

std::string bearer_token(std::string_view header) {
  constexpr std::string_view scheme = "Bearer ";
  if (header.size() <= scheme.size() || !std::equal(scheme.begin(), scheme.end(), header.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      })) {
    throw ApiError(http::status::unauthorized, "Missing access token");
  }
  return trimmed(header.substr(scheme.size()));
}

}  // namespace

bool is_sign_in_id(std::string_view id) {
  const std::size_t fixed = sign_in_prefix.size() + sign_in_random_length;
  if (!id.starts_with(sign_in_prefix) || id.size() <= fixed || id.size() > fixed + max_sign_in_time_length) {
    return false;
  }
  return std::all_of(id.begin() + static_cast<std::ptrdiff_t>(sign_in_prefix.size()), id.end(), is_base36_digit);
}

nlohmann::json user_json(const Account& account) {
  return {{"id", account.id}, {"email", account.email}, {"name", account.name}};
}

std::optional<std::string> open_sign_in_page(Context& context, std::string_view id, std::string_view challenge) {
  if (!is_sign_in_id(id) || !is_challenge(challenge)) return "This sign-in link is not valid.";
  if (auto problem = sign_in_unusable(context, id)) return problem;
  // A second address for one id with another challenge is someone else's attempt to take it over.
  if (!context.store.bind_sign_in_challenge(id, challenge)) return "This sign-in link is not valid.";
  return std::nullopt;
}

nlohmann::json poll_sign_in(Context& context, std::string_view id, std::string_view verifier) {
  if (!is_sign_in_id(id)) return failed("Invalid sign-in session");
  const std::int64_t now = context.now_ms();
  if (started_too_long_ago(id, now)) return failed("Sign-in session expired");
  context.store.remove_expired_sign_ins(now - sign_in_memory_ms);

  const auto session = context.store.find_sign_in(id);
  if (!session) {
    // The app polls before the browser may have opened the page: the first sight opens it.
    context.store.open_sign_in(id, now + sign_in_window_ms);
    return {{"status", "pending"}};
  }
  switch (session->state) {
    case SignInState::pending:
      if (session->expires_at_ms <= now) return failed("Sign-in session expired");
      return {{"status", "pending"}};
    case SignInState::cancelled:
      return failed("Sign-in was cancelled");
    case SignInState::consumed:
      return failed("Sign-in session already used");
    case SignInState::signed_in:
      break;
  }
  if (session->expires_at_ms <= now) return failed("Sign-in session expired");
  // Whoever else learnt the id (it travels in the browser's address) cannot tell or take it.
  if (!verifier_matches(verifier, session->challenge)) return {{"status", "pending"}};
  // Only one poll may take the tokens.
  if (!context.store.advance_sign_in(id, SignInState::signed_in, SignInState::consumed, {})) {
    return failed("Sign-in session already used");
  }
  const auto account = context.store.find_account(session->account_id);
  if (!account) return failed("The account no longer exists");
  const IssuedTokens tokens = issue_tokens(context, account->id);
  return {{"status", "success"},
          {"user", user_json(*account)},
          {"accessToken", tokens.access_token},
          {"refreshToken", tokens.refresh_token}};
}

FormOutcome submit_sign_in_form(Context& context, const Fields& form) {
  const std::string id = field(form, "sessionId");
  if (const auto problem = sign_in_unusable(context, id)) return {FormResult::invalid_session, *problem};
  // Only a session whose login page was opened with a challenge can be completed; the form
  // of that page carries it back.
  const auto session = context.store.find_sign_in(id);
  const std::string challenge = field(form, "challenge");
  if (!session || session->challenge.empty() || (!challenge.empty() && challenge != session->challenge)) {
    return {FormResult::invalid_session, "This sign-in link is not valid."};
  }

  const std::string action = field(form, "action");
  if (action == "cancel") {
    if (!context.store.advance_sign_in(id, SignInState::pending, SignInState::cancelled, {})) {
      return {FormResult::invalid_session, "This sign-in has already ended."};
    }
    return {FormResult::cancelled, {}};
  }
  if (action == "signin") return sign_in(context, id, form);
  if (action == "register") return register_account(context, id, form);
  return {FormResult::invalid_input, "Choose Sign in, Create account or Cancel."};
}

std::string authenticate_token(Context& context, std::string_view token) {
  if (token.empty()) throw ApiError(http::status::unauthorized, "Missing access token");
  if (token.size() > max_token_length) throw ApiError(http::status::unauthorized, "Invalid access token");
  const auto record = context.store.find_token(crypto::digest(token));
  if (!record || record->kind != TokenKind::access) throw ApiError(http::status::unauthorized, "Invalid access token");
  if (record->expires_at_ms && *record->expires_at_ms <= context.now_ms()) {
    throw ApiError(http::status::unauthorized, "Access token expired");
  }
  return record->account_id;
}

std::string authenticate(Context& context, std::string_view authorization_header) {
  return authenticate_token(context, bearer_token(authorization_header));
}

nlohmann::json refresh(Context& context, std::string_view request_body) {
  const nlohmann::json body = parse_json_object(request_body);
  const auto found = body.find("refreshToken");
  if (found == body.end() || !found->is_string()) {
    throw ApiError(http::status::bad_request, "refreshToken must be a string");
  }
  const std::string token = found->get<std::string>();
  const auto record = token.empty() || token.size() > max_token_length
                          ? std::nullopt
                          : context.store.find_token(crypto::digest(token));
  if (!record || record->kind != TokenKind::refresh) {
    throw ApiError(http::status::unauthorized, "Invalid refresh token");
  }
  const auto account = context.store.find_account(record->account_id);
  if (!account) throw ApiError(http::status::unauthorized, "Invalid refresh token");
  context.store.remove_expired_tokens(context.now_ms());
  return {{"accessToken", issue_access_token(context, account->id)}, {"user", user_json(*account)}};
}

}  // namespace zembra::service::auth
