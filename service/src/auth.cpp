/*
 * Carries a sign-in from a browser page to tokens for the app, and checks, renews and revokes
 * those tokens. A session starts pending; a password form or a provider's return moves it to
 * signed_in, and the app's poll moves it to consumed and receives the tokens. Cancelling it or
 * opening its page in a second browser ends it instead. Sessions, attempts and tokens live in
 * context.store, where a state change names the state it expects, so a caller that comes too late
 * gets false and stops. Tokens and browser secrets reach the store as digests.
 */
#include "auth.hpp"

#include <algorithm>
#include <cctype>
#include <variant>

#include "accounts.hpp"
#include "crypto.hpp"
#include "json_input.hpp"

namespace zembra::service::auth {
namespace {

// An id is this prefix, 8 random characters and 1 to 12 base-36 digits of start time in
// milliseconds, so 11 to 22 characters in all.
constexpr std::string_view sign_in_prefix = "d_";
constexpr std::size_t sign_in_random_length = 8;
// 36^12 is about 4.7e18 and fits below the 9.2e18 limit of int64; a thirteenth digit could
// overflow base36_value.
constexpr std::size_t max_sign_in_time_length = 12;  // base-36 digits that still fit in 64 bits
constexpr std::size_t max_name_length = 100;
// Longer tokens, browser secrets and verifiers are turned away before they are hashed, which
// bounds the work one request can cause.
constexpr std::size_t max_token_length = 256;
// 32 bytes are 256 bits; at 6 bits a character that is 42.7, rounded up to 43.
constexpr std::size_t challenge_length = 43;  // base64url of 32 bytes without padding

bool is_base36_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// The lambda takes unsigned char because std::isalnum is undefined for negative values, which a
// plain char may hold.
bool is_challenge(std::string_view text) {
  return text.size() == challenge_length &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

// The app shows its verifier only when polling; the challenge is computed from it again and
// compared with the one the page was opened with. An empty challenge matches nothing, so a session
// whose page was never opened cannot be claimed.
bool verifier_matches(std::string_view verifier, const std::string& challenge) {
  return !challenge.empty() && verifier.size() <= max_token_length &&
         crypto::same_secret(crypto::verifier_challenge(verifier), challenge);
}

// Works from the left: "1z" gives 1, then 1 * 36 + 35 = 71. It checks nothing itself, so the
// digits must have passed is_sign_in_id, which admits only 0-9 and a-z and limits their number.
std::int64_t base36_value(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) value = value * 36 + (c <= '9' ? c - '0' : c - 'a' + 10);
  return value;
}

// substr throws when the id is shorter than 10 characters, so is_sign_in_id has to come first.
std::string_view sign_in_time_part(std::string_view id) {
  return id.substr(sign_in_prefix.size() + sign_in_random_length);
}

// Ids carry their start time; a day-old id is refused even when the service never saw it, and so is
// one stamped ahead of the clock by more than a device's clock may be off (it would outlive the memory).
constexpr std::int64_t allowed_clock_lead_ms = sign_in_window_ms;

bool started_too_long_ago(std::string_view id, std::int64_t now_ms) {
  return now_ms - base36_value(sign_in_time_part(id)) > sign_in_memory_ms;
}

// With the lead limited to one window, a session's expiry is never earlier than its id's stamp: it
// opens at the earliest one window before the stamp and lasts one window. Once that expiry lies
// more than sign_in_memory_ms back, started_too_long_ago refuses the id as well, so a forgotten
// session cannot be opened again. Raising the lead alone would break this.
bool stamped_in_future(std::string_view id, std::int64_t now_ms) {
  return base36_value(sign_in_time_part(id)) - now_ms > allowed_clock_lead_ms;
}

constexpr std::string_view invalid_link = "This sign-in link is not valid.";
constexpr std::string_view second_browser =
    "This sign-in page was already opened in another browser, so the sign-in was stopped to keep your "
    "account safe.";
constexpr std::string_view foreign_form = "This form does not belong to this browser or was already sent.";

// A failed poll is answered with an object that has the same "status" key as pending and success;
// it is not thrown as an ApiError.
nlohmann::json failed(std::string_view error) { return {{"status", "failed"}, {"error", error}}; }

// Holds the plain tokens just long enough to put them into the answer; the store is given their
// digests, so they cannot be read back later.
struct IssuedTokens {
  std::string access_token;
  std::string refresh_token;
};

// A device's first tokens start a family; renewals join it, so one revocation ends them all.
IssuedTokens issue_tokens(Context& context, const std::string& account_id, const std::string& family) {
  IssuedTokens tokens{.access_token = crypto::random_token(), .refresh_token = crypto::random_token()};
  const auto lifetime_ms = std::chrono::duration_cast<std::chrono::milliseconds>(context.options.access_token_lifetime);
  context.store.add_token({.digest = crypto::digest(tokens.access_token),
                           .account_id = account_id,
                           .kind = TokenKind::access,
                           .expires_at_ms = context.now_ms() + lifetime_ms.count(),
                           .family = family,
                           .spent = false});
  // No expiry: a refresh token ends by being spent in refresh or by its family being revoked, not
  // by time.
  context.store.add_token({.digest = crypto::digest(tokens.refresh_token),
                           .account_id = account_id,
                           .kind = TokenKind::refresh,
                           .expires_at_ms = std::nullopt,
                           .family = family,
                           .spent = false});
  return tokens;
}

// Looks up by digest, as the store does not get the plain token. Empty input finds nothing, which
// sign_out relies on for a token it was not given.
std::optional<TokenRecord> find_token(Context& context, std::string_view token) {
  if (token.empty() || token.size() > max_token_length) return std::nullopt;
  return context.store.find_token(crypto::digest(token));
}

// For "  Ann " first is 2 and last is 4, so 3 characters are kept. Text of blanks alone gives an
// empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// A missing field and an empty one look the same to the callers, which therefore test for empty
// text only.
std::string field(const Fields& form, std::string_view name) {
  const auto found = form.find(name);
  return found == form.end() ? std::string() : found->second;
}

// Opens the session on first sight; answers why it cannot take a form, or nothing when it can.
std::optional<std::string> sign_in_unusable(Context& context, std::string_view id) {
  // The form of the id is checked first because both time checks cut the id at a fixed position
  // and read what follows as digits.
  if (!is_sign_in_id(id)) return std::string(invalid_link);
  const std::int64_t now = context.now_ms();
  if (stamped_in_future(id, now)) return std::string(invalid_link);
  if (started_too_long_ago(id, now)) return "This sign-in has expired.";
  // Reading the session back matters: the id may already have one, with an earlier expiry or in a
  // state that takes no form.
  context.store.open_sign_in(id, now + sign_in_window_ms);
  const auto session = context.store.find_sign_in(id);
  if (!session || session->expires_at_ms <= now) return "This sign-in has expired.";
  if (session->state != SignInState::pending) return "This sign-in has already ended.";
  return std::nullopt;
}

// The one step from pending to signed_in, shared by password, registration and provider sign-ins.
// The account id is written together with the state, so a poll that sees signed_in also finds its
// account. The browser gets no tokens here; they wait for the app's poll.
FormOutcome bind_account(Context& context, std::string_view id, const std::string& account_id) {
  if (!context.store.advance_sign_in(id, SignInState::pending, SignInState::signed_in, account_id)) {
    return {FormResult::invalid_session, "This sign-in has already ended.", {}, {}, {}, {}};
  }
  // An account deleted in between leaves the e-mail empty, and poll_sign_in then reports that the
  // account is gone.
  const auto account = context.store.find_account(account_id);
  return {FormResult::signed_in, {}, {}, account ? account->email : std::string(), {}, {}};
}

// The account of the form's e-mail and password, or why not; failures slow further attempts.
std::variant<Credentials, FormOutcome> check_credentials(Context& context, const Fields& form) {
  // One answer for an impossible address, an unknown one and a wrong password, so the text does
  // not tell which it was.
  const FormOutcome wrong{FormResult::wrong_credentials, "Wrong e-mail or password.", {}, {}, {}, {}};
  const auto normal = accounts::normalised_email(field(form, "email"));
  if (!normal) return wrong;
  const std::string& email = *normal;
  const std::int64_t now = context.now_ms();
  // Asked before the store and the password hash, so attempts on a locked address cost little and
  // are not counted again. The key is the normalised address, so other spellings of it share one
  // count.
  if (const auto locked_ms = context.login_throttle.locked_for_ms(email, now); locked_ms > 0) {
    // Rounds up, so 1 ms is shown as 1 s and 1001 ms as 2 s, and a locked person is not told to
    // wait 0 s.
    const auto seconds = (locked_ms + 999) / 1000;
    return FormOutcome{FormResult::locked,
                       "Too many failed attempts. Try again in " + std::to_string(seconds) + " s.",
                       {},
                       {},
                       {},
                       {}};
  }
  auto credentials = context.store.find_credentials(email);
  if (!credentials || !crypto::password_matches(credentials->password_hash, field(form, "password"))) {
    context.login_throttle.record_failure(email, now);
    return wrong;
  }
  context.login_throttle.record_success(email);
  return std::move(*credentials);
}

// The password is checked before the session is touched, so a wrong one leaves it pending and the
// person can try again.
FormOutcome sign_in(Context& context, std::string_view id, const Fields& form) {
  auto checked = check_credentials(context, form);
  if (auto* refusal = std::get_if<FormOutcome>(&checked)) return std::move(*refusal);
  return bind_account(context, id, std::get<Credentials>(checked).account.id);
}

FormOutcome done(std::string message) { return {FormResult::done, std::move(message), {}, {}, {}, {}}; }

// Every field is checked before the costly password hash and before the store is changed. The name
// is trimmed, the password is taken exactly as sent. The account is added before the session is
// bound, so it remains even when the session has ended meanwhile.
FormOutcome register_account(Context& context, std::string_view id, const Fields& form) {
  const auto normal = accounts::normalised_email(field(form, "email"));
  const std::string password = field(form, "password");
  std::string name = trimmed(field(form, "name"));
  if (!normal) return {FormResult::invalid_input, "Enter a valid e-mail address.", {}, {}, {}, {}};
  const std::string& email = *normal;
  if (auto problem = accounts::password_problem(password)) return {FormResult::invalid_input, *problem, {}, {}, {}, {}};
  if (name.size() > max_name_length) return {FormResult::invalid_input, "The name is too long.", {}, {}, {}, {}};
  if (name.empty()) name = email.substr(0, email.find('@'));

  const Credentials credentials{.account = {.id = crypto::random_account_id(), .email = email, .name = name},
                                .password_hash = crypto::hash_password(password)};
  // No lookup comes before this: the store's refusal is what detects a taken address, so two
  // registrations at once need no further check here.
  if (!context.store.add_account(credentials)) {
    return {FormResult::email_taken, "An account with this e-mail already exists. Sign in instead.", {}, {}, {}, {}};
  }
  return bind_account(context, id, credentials.account.id);
}

std::string bearer_token(std::string_view header) {
  constexpr std::string_view scheme = "Bearer ";
  // The size test has to come first, because std::equal reads as many characters of the header as
  // the scheme has. The scheme matches in either case, and "Bearer " with nothing after it counts
  // as missing.
  if (header.size() <= scheme.size() || !std::equal(scheme.begin(), scheme.end(), header.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      })) {
    throw ApiError(http::status::unauthorized, "Missing access token");
  }
  return trimmed(header.substr(scheme.size()));
}

// An empty digest means no browser has been given the page yet, and then no secret matches.
bool from_browser(std::string_view browser_secret, const std::string& browser_digest) {
  return !browser_secret.empty() && browser_secret.size() <= max_token_length && !browser_digest.empty() &&
         crypto::same_secret(crypto::digest(browser_secret), browser_digest);
}

SignInPage page_refused(std::string_view problem) { return {std::string(problem), {}, {}}; }

// Whoever opens a sign-in page second learnt its address without being asked: neither browser may
// finish it, and the app's poll says why.
void refuse_sign_in(Context& context, std::string_view id) {
  // Each call succeeds only from the state it names. Pending is tried first because a session
  // moves from pending to signed_in: a form that finishes between the two calls is still caught by
  // the second, while the reverse order would miss it.
  if (!context.store.advance_sign_in(id, SignInState::pending, SignInState::refused, {})) {
    context.store.advance_sign_in(id, SignInState::signed_in, SignInState::refused, {});
  }
}

constexpr std::string_view provider_return_unknown =
    "This return from the sign-in service is not valid or was already used. Start the sign-in again.";
constexpr std::string_view provider_return_foreign =
    "This sign-in with the sign-in service did not start in this browser.";

FormOutcome send_to_provider(Context& context, std::string_view id, std::string_view issuer,
                             std::string_view service_url) {
  const IdentityProvider* provider = context.identity_providers.find(issuer);
  if (!provider) return {FormResult::invalid_input, "Choose one of the sign-in services shown.", {}, {}, {}, {}};
  // The address the provider sends the browser back to is built from service_url, so nothing can
  // start without it.
  if (service_url.empty()) {
    return {FormResult::invalid_input, "This request does not say which address it was sent to.", {}, {}, {}, {}};
  }
  // The state names its sign-in, so the return finds it; its random part is what proves it.
  const std::string state = std::string(id) + "." + crypto::random_token();
  // Only the challenge made from this goes into the request; the verifier itself stays with the
  // attempt until redeem_at_provider needs it.
  const std::string code_verifier = crypto::random_token();
  const oidc::AuthorizationRequest request{
      .state = state,
      .nonce = crypto::random_token(),
      .code_challenge = crypto::verifier_challenge(code_verifier),
      .redirect_uri = std::string(service_url) + std::string(provider_return_path)};
  FormOutcome outcome{FormResult::sent_to_provider, {}, {}, {}, {}, {}};
  try {
    // The URL is made before the attempt is stored, so a provider that cannot be used leaves no
    // attempt behind and the session stays as it was.
    outcome.location = context.identity_providers.authorization_url(*provider, request, context.now_ms());
  } catch (const oidc::ProviderError& failure) {
    return {FormResult::provider_unavailable, failure.what(), {}, {}, {}, {}};
  }
  // A secret of its own, apart from the page's browser secret: finish_provider_sign_in wants it
  // back to know that the same browser returns.
  outcome.provider_browser_secret = crypto::random_token();
  // Everything the return needs is kept here, including the exact redirect_uri, since OAuth
  // expects the same value again when the code is redeemed.
  if (!context.store.start_provider_attempt(id, {.state_digest = crypto::digest(state),
                                                 .browser_digest = crypto::digest(outcome.provider_browser_secret),
                                                 .issuer = provider->issuer,
                                                 .nonce = request.nonce,
                                                 .code_verifier = code_verifier,
                                                 .redirect_uri = request.redirect_uri})) {
    return {FormResult::invalid_session, "This sign-in has already ended.", {}, {}, {}, {}};
  }
  return outcome;
}

FormOutcome provider_refused(std::string message) {
  return {FormResult::provider_refused, std::move(message), {}, {}, {}, {}};
}

// The provider's error code, when it is one (a short word), for the person to quote.
std::string provider_error_code(std::string_view error) {
  // The text comes from the query of the return address, so only short lower-case words are
  // repeated: "access_denied" becomes " (access_denied)", while anything with blanks, digits or
  // capitals, or longer than 40 characters, is left out.
  const bool word =
      !error.empty() && error.size() <= 40 &&
      std::all_of(error.begin(), error.end(), [](unsigned char c) { return std::islower(c) || c == '_'; });
  return word ? " (" + std::string(error) + ")" : std::string();
}

// The account the provider vouched for: the one with that e-mail, or a new one without a password.
std::string account_for(Context& context, const std::string& email, const std::string& provider_name) {
  // The caller passes a normalised address, so an account made with a password is found here and
  // no second one arises for the same person.
  if (auto existing = context.store.find_credentials(email)) return existing->account.id;
  std::string name = trimmed(provider_name);
  // A name that is too long is replaced, not refused as in register_account: it came from the
  // provider, and no form here lets the person shorten it.
  if (name.empty() || name.size() > max_name_length) name = email.substr(0, email.find('@'));
  const Credentials credentials{.account = {.id = crypto::random_account_id(), .email = email, .name = name},
                                .password_hash = {}};
  // Adding can fail when another request made the account after the lookup above; the second
  // lookup then takes that one.
  if (context.store.add_account(credentials)) return credentials.account.id;
  const auto made_meanwhile = context.store.find_credentials(email);
  if (!made_meanwhile) throw std::runtime_error("An account could neither be made nor found");
  return made_meanwhile->account.id;
}

FormOutcome redeem_at_provider(Context& context, const std::string& id, const ProviderAttempt& attempt,
                               const Fields& query) {
  // Looked up again because the attempt keeps only the issuer, and the provider may have left the
  // configuration since the browser was sent there.
  const IdentityProvider* provider = context.identity_providers.find(attempt.issuer);
  if (!provider) return provider_refused("This sign-in service is no longer offered.");
  const std::string code = field(query, "code");
  // An error wins even when a code came with it, and a return with neither is treated as a refusal
  // too.
  if (query.contains("error") || code.empty()) {
    return provider_refused(provider->name + " did not sign you in" + provider_error_code(field(query, "error")) + ".");
  }
  oidc::Identity identity;
  try {
    identity = context.identity_providers.redeem(*provider,
                                                 {.code = code,
                                                  .code_verifier = attempt.code_verifier,
                                                  .nonce = attempt.nonce,
                                                  .redirect_uri = attempt.redirect_uri},
                                                 context.now_ms());
  } catch (const oidc::ProviderError& failure) {
    return provider_refused(failure.what());
  }
  // Has to be the same normalisation as in the forms; otherwise one address could lead to
  // different accounts depending on the way of signing in.
  const auto email = accounts::normalised_email(identity.email);
  if (!email) return provider_refused("The e-mail address " + provider->name + " gave cannot be used here.");
  return bind_account(context, id, account_for(context, *email, identity.name));
}

}  // namespace

// The gate for every function that reads the time out of an id: at least one time digit, at most
// 12, and nothing but lower-case base-36 after the prefix. As no dot can occur, send_to_provider
// can join the id and a random token with one.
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

SignInPage open_sign_in_page(Context& context, std::string_view id, std::string_view challenge,
                             std::string_view browser_secret) {
  // Comes before any change, so a malformed link cannot stop a sign-in that is under way.
  if (!is_sign_in_id(id) || !is_challenge(challenge)) return page_refused(invalid_link);
  // Runs before sign_in_unusable on purpose. That function would merely call a signed_in session
  // ended and leave it for the app to collect, whereas here it is refused. Sessions already
  // cancelled, consumed or refused fall through and get the message for an ended sign-in.
  if (const auto session = context.store.find_sign_in(id);
      session && !session->browser_digest.empty() && !from_browser(browser_secret, session->browser_digest) &&
      (session->state == SignInState::pending || session->state == SignInState::signed_in)) {
    refuse_sign_in(context, id);
    return page_refused(second_browser);
  }
  if (auto problem = sign_in_unusable(context, id)) return page_refused(*problem);
  // A second address for one id with another challenge is someone else's attempt to take it over.
  if (!context.store.bind_sign_in_challenge(id, challenge)) return page_refused(invalid_link);

  const std::string form_token = crypto::random_token();
  // A reload does not bring the earlier form token along, so none is named and the browser's
  // digest alone has to match. The new token replaces the old one, so a form still open from the
  // earlier load stops counting.
  if (!browser_secret.empty() && browser_secret.size() <= max_token_length &&
      context.store.replace_sign_in_form(id, crypto::digest(browser_secret), std::nullopt,
                                         crypto::digest(form_token))) {
    return {std::nullopt, form_token, {}};  // the same browser again (a reload)
  }
  // The first browser gets a fresh secret even if it sent one of its own. Binding it is the
  // deciding step when two browsers open the page at the same moment.
  std::string new_browser_secret = crypto::random_token();
  if (context.store.bind_sign_in_browser(id, crypto::digest(new_browser_secret), crypto::digest(form_token))) {
    return {std::nullopt, form_token, std::move(new_browser_secret)};
  }
  refuse_sign_in(context, id);  // another browser was bound in between
  return page_refused(second_browser);
}

nlohmann::json poll_sign_in(Context& context, std::string_view id, std::string_view verifier) {
  if (!is_sign_in_id(id)) return failed("Invalid sign-in session");
  const std::int64_t now = context.now_ms();
  if (stamped_in_future(id, now)) return failed("Invalid sign-in session");
  if (started_too_long_ago(id, now)) return failed("Sign-in session expired");
  // Sessions stay known for sign_in_memory_ms after their expiry, so a late poll still learns how
  // its sign-in ended and the id cannot start anew.
  context.store.remove_expired_sign_ins(now - sign_in_memory_ms);

  const auto session = context.store.find_sign_in(id);
  if (!session) {
    // The app polls before the browser may have opened the page: the first sight opens it.
    context.store.open_sign_in(id, now + sign_in_window_ms);
    return {{"status", "pending"}};
  }
  // States that have ended are reported before the expiry is looked at: a cancelled session whose
  // window has passed still says it was cancelled.
  switch (session->state) {
    case SignInState::pending:
      if (session->expires_at_ms <= now) return failed("Sign-in session expired");
      return {{"status", "pending"}};
    case SignInState::cancelled:
      return failed("Sign-in was cancelled");
    case SignInState::consumed:
      return failed("Sign-in session already used");
    case SignInState::refused:
      return failed("The sign-in page was opened in two browsers, so the sign-in was stopped");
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
  // The session is already consumed here, so an account that has vanished ends the sign-in and a
  // further poll gets no second chance.
  const auto account = context.store.find_account(session->account_id);
  if (!account) return failed("The account no longer exists");
  // A new random family stands for this one device, so revoking it leaves the account's other
  // devices signed in.
  const IssuedTokens tokens = issue_tokens(context, account->id, crypto::random_token());
  return {{"status", "success"},
          {"user", user_json(*account)},
          {"accessToken", tokens.access_token},
          {"refreshToken", tokens.refresh_token}};
}

FormOutcome submit_sign_in_form(Context& context, const Fields& form, std::string_view browser_secret,
                                std::string_view service_url) {
  const std::string id = field(form, "sessionId");
  if (const auto problem = sign_in_unusable(context, id))
    return {FormResult::invalid_session, *problem, {}, {}, {}, {}};
  // Only a session whose login page was opened with a challenge can be completed; the form
  // of that page carries it back.
  const auto session = context.store.find_sign_in(id);
  const std::string challenge = field(form, "challenge");
  // A form may leave the challenge out, but one that it does carry must equal the session's.
  if (!session || session->challenge.empty() || (!challenge.empty() && challenge != session->challenge)) {
    return {FormResult::invalid_session, std::string(invalid_link), {}, {}, {}, {}};
  }
  // The form counts only from the browser its page was given to, and each form shown counts once:
  // knowing the page's address is not enough to finish someone else's sign-in.
  std::string next_form_token = crypto::random_token();
  // The browser is checked first, so another browser cannot use up the form. The store then swaps
  // the token sent for the next one in a single call: on a double click the second request still
  // carries the old token and is refused.
  if (!from_browser(browser_secret, session->browser_digest) ||
      !context.store.replace_sign_in_form(id, session->browser_digest, crypto::digest(field(form, "formToken")),
                                          crypto::digest(next_form_token))) {
    return {FormResult::invalid_session, std::string(foreign_form), {}, {}, {}, {}};
  }

  const std::string action = field(form, "action");
  // Stays as it is when the action is none of the four below.
  FormOutcome outcome{FormResult::invalid_input, "Choose Sign in, Create account or Cancel.", {}, {}, {}, {}};
  if (action == "cancel") {
    // Only a pending session can be cancelled; one that was signed in or stopped meanwhile keeps
    // its state.
    outcome = context.store.advance_sign_in(id, SignInState::pending, SignInState::cancelled, {})
                  ? FormOutcome{FormResult::cancelled, {}, {}, {}, {}, {}}
                  : FormOutcome{FormResult::invalid_session, "This sign-in has already ended.", {}, {}, {}, {}};
  } else if (action == "signin") {
    outcome = sign_in(context, id, form);
  } else if (action == "register") {
    outcome = register_account(context, id, form);
  } else if (action == "provider") {
    outcome = send_to_provider(context, id, field(form, "provider"), service_url);
  }
  // The token sent is spent by now whatever the action did, so a page shown again, for example
  // after a wrong password, must carry this one.
  outcome.form_token = std::move(next_form_token);
  return outcome;
}

ProviderReturn finish_provider_sign_in(Context& context, const Fields& query,
                                       std::string_view provider_browser_secret) {
  const auto refused = [](std::string_view message) {
    return ProviderReturn{.outcome = {FormResult::invalid_session, std::string(message), {}, {}, {}, {}},
                          .session_id = {},
                          .challenge = {}};
  };
  const std::string state = field(query, "state");
  // Without a dot find gives npos and substr returns the whole state, so equal sizes mean that the
  // random part is missing.
  const std::string id = state.substr(0, state.find('.'));
  if (id.size() == state.size() || !is_sign_in_id(id)) return refused(provider_return_unknown);
  const std::string state_digest = crypto::digest(state);
  const auto attempt = context.store.find_provider_attempt(id, state_digest);
  if (!attempt) return refused(provider_return_unknown);
  // Someone else's browser that learnt the address cannot spend the attempt either.
  if (!from_browser(provider_browser_secret, attempt->browser_digest)) return refused(provider_return_foreign);
  // Two copies of one return can both find the attempt, but only the one that takes it goes on.
  // This happens before the provider is asked, so one code is not redeemed twice.
  if (!context.store.take_provider_attempt(id, state_digest)) return refused(provider_return_unknown);
  // Read afresh because the person may have cancelled, or the window may have closed, while the
  // browser was at the provider.
  const auto session = context.store.find_sign_in(id);
  if (!session || session->expires_at_ms <= context.now_ms()) return refused("This sign-in has expired.");
  if (session->state != SignInState::pending) return refused("This sign-in has already ended.");

  ProviderReturn result{
      .outcome = redeem_at_provider(context, id, *attempt, query), .session_id = id, .challenge = session->challenge};
  // A refusal by the provider leaves the session pending, so password or another provider can
  // still finish it. Other failures get no new form.
  if (result.outcome.result == FormResult::provider_refused) {
    // The browser sent there is the one that opened the page: it gets the form again to try once more.
    std::string form_token = crypto::random_token();
    if (context.store.replace_sign_in_form(id, session->browser_digest, std::nullopt, crypto::digest(form_token))) {
      result.outcome.form_token = std::move(form_token);
    }
  }
  return result;
}

FormOutcome submit_account_form(Context& context, const Fields& form) {
  const std::string action = field(form, "action");
  // Needs no sign-in session, as e-mail and password authorise the action. The action and its
  // fields are checked before the credentials, so a forgotten confirmation or a weak new password
  // is not counted as a failed login.
  if (action != "change-password" && action != "sign-out-everywhere" && action != "delete-account") {
    return {FormResult::invalid_input, "Choose what to do with the account.", {}, {}, {}, {}};
  }
  const std::string new_password = field(form, "newPassword");
  if (action == "change-password") {
    if (auto problem = accounts::password_problem(new_password))
      return {FormResult::invalid_input, *problem, {}, {}, {}, {}};
  }
  // Blanks around the word are forgiven, its case is not: " DELETE " passes and "delete" does not.
  if (action == "delete-account" && trimmed(field(form, "confirm")) != "DELETE") {
    return {FormResult::invalid_input, "Type DELETE to confirm that the account and its records go.", {}, {}, {}, {}};
  }
  auto checked = check_credentials(context, form);
  if (auto* refusal = std::get_if<FormOutcome>(&checked)) return std::move(*refusal);
  // Refers into `checked`, which therefore has to live until the function ends.
  const Account& account = std::get<Credentials>(checked).account;

  FormOutcome outcome = done("Every device was signed out of " + account.email + ".");
  if (action == "change-password") {
    // False here means the change was not made although the password had just matched, as when the
    // account goes in between; the answer is then that of an unknown account.
    if (!context.store.replace_password(account.id, crypto::hash_password(new_password))) {
      return {FormResult::wrong_credentials, "Wrong e-mail or password.", {}, {}, {}, {}};
    }
    outcome = done("The password was changed. Every device was signed out; sign in again with the new password.");
  } else if (action == "sign-out-everywhere") {
    // Store changes come before account_changed, so a device that asks at once already meets the
    // new state.
    context.store.revoke_account_tokens(account.id);
  } else {
    if (!context.store.delete_account(account.id))
      return {FormResult::wrong_credentials, "Wrong e-mail or password.", {}, {}, {}, {}};
    // `account` is a copy held here, so its e-mail and id can still be used after the deletion.
    outcome = done("The account " + account.email + " and all its records were deleted.");
  }
  // Devices listening on the live channel ask at once, and learn that their session has ended.
  context.account_changed(account.id);
  return outcome;
}

std::string authenticate_token(Context& context, std::string_view token) {
  if (token.empty()) throw ApiError(http::status::unauthorized, "Missing access token");
  // Found only while its account exists and its device session was not revoked.
  const auto record = find_token(context, token);
  // A refresh token sent in place of an access token gets the same answer as an unknown one, so
  // the long-lived token opens nothing but refresh.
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
  const auto record = find_token(context, found->get<std::string>());
  if (!record || record->kind != TokenKind::refresh) {
    throw ApiError(http::status::unauthorized, "Invalid refresh token");
  }
  const std::int64_t now = context.now_ms();
  // `spent` catches a token that comes back later; the call catches two renewals at once, where
  // both read it as unspent and only one succeeds in spending it. Either way the whole family
  // goes, including the tokens the first renewal received.
  if (record->spent || !context.store.spend_refresh_token(record->digest, now + spent_token_memory_ms)) {
    // Only one holder renews a token; a second use means a copy is in other hands.
    context.store.revoke_token_family(record->family);
    throw ApiError(http::status::unauthorized, "Refresh token already used");
  }
  const auto account = context.store.find_account(record->account_id);
  if (!account) throw ApiError(http::status::unauthorized, "Invalid refresh token");
  context.store.remove_expired_tokens(now);
  // Keeps the family of the old token, so a later reuse or a sign-out also ends the tokens issued
  // here.
  const IssuedTokens tokens = issue_tokens(context, account->id, record->family);
  return {{"accessToken", tokens.access_token}, {"refreshToken", tokens.refresh_token}, {"user", user_json(*account)}};
}

void sign_out(Context& context, std::string_view authorization_header, std::string_view request_body) {
  std::string refresh_token;
  // The body is optional, but one that is not blank must be a JSON object. Body and header are
  // both read before anything is revoked, so a malformed request changes nothing.
  if (!trimmed(request_body).empty()) {
    const nlohmann::json body = parse_json_object(request_body);
    const auto found = body.find("refreshToken");
    if (found != body.end() && !found->is_string())
      throw ApiError(http::status::bad_request, "refreshToken must be a string");
    if (found != body.end()) refresh_token = found->get<std::string>();
  }
  std::string access_token;
  if (!authorization_header.empty()) access_token = bearer_token(authorization_header);
  // An expired access token still names its device session.
  for (const std::string& token : {access_token, refresh_token}) {
    // Either token is enough, as both name the same family. Empty and unknown ones are passed
    // over, so signing out a second time is no error.
    if (const auto record = find_token(context, token)) context.store.revoke_token_family(record->family);
  }
}

nlohmann::json sign_in_methods(const Context& context) {
  // Made as an array explicitly, so that with no provider configured the app gets [] and not null.
  nlohmann::json providers = nlohmann::json::array();
  for (const IdentityProvider& provider : context.identity_providers.configured()) {
    // The id is the issuer, which the form sends back in its "provider" field for send_to_provider
    // to look up.
    providers.push_back({{"id", provider.issuer}, {"name", provider.name}});
  }
  return {{"ownAccounts", true}, {"providers", std::move(providers)}};
}

}  // namespace zembra::service::auth
