/*
 * Signs a user in through an OpenID Connect issuer with the authorization code flow.
 * authorization_url builds the address to send the browser to; redeem later trades the returned
 * code for an ID token, checks its signature, then its claims, and hands back the e-mail and name.
 * Both start from discovery, which, like keys, caches what an issuer publishes in learnt_ under
 * mutex_. The nonce, redirect address and PKCE verifier given to redeem must belong to the same
 * sign-in as the request given to authorization_url.
 */
#include "oidc.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zembra::service::oidc {
namespace {

// A discovery document is read again after this long, so an issuer's moved endpoints are followed.
constexpr std::int64_t discovery_lifetime_ms = 60 * 60 * 1000;
// How far the provider's clock and ours may disagree about a token's times.
constexpr std::int64_t allowed_clock_skew_s = 60;

// The bytes are read as unsigned, or one above 127 could reach isalnum and the hex table as a
// negative number. A slash, 0x2F, takes hex[2] and hex[15] and becomes %2F.
std::string percent_encoded(std::string_view text) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return encoded;
}

// Names and values are encoded before they are joined, so the value x&y becomes x%26y and cannot
// start a new field.
std::string form_encoded(const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
  std::string form;
  for (const auto& [name, value] : fields) {
    if (!form.empty()) form += '&';
    form += percent_encoded(name) + '=' + percent_encoded(value);
  }
  return form;
}

std::string base64(std::string_view bytes) {
  // Each 3 bytes, or a remainder, become 4 characters, and one more is needed for the NUL that
  // EVP_EncodeBlock writes. For 4 bytes that is 4 * 2 + 1 = 9; the resize to the returned length
  // leaves 8.
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

// A missing member and one of another type both come back empty, so callers have a single case to
// test.
std::string string_member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool lists(const nlohmann::json& object, const char* name, std::string_view value) {
  const auto found = object.find(name);
  return found != object.end() && found->is_array() &&
         std::any_of(found->begin(), found->end(), [&](const nlohmann::json& item) { return item == value; });
}

nlohmann::json json_answer(const HttpAnswer& answer, const char* what) {
  nlohmann::json parsed = nlohmann::json::parse(answer.body, nullptr, false);
  if (answer.status != 200 || !parsed.is_object()) {
    throw ProviderError(std::string("The identity provider's ") + what + " could not be read (HTTP " +
                        std::to_string(answer.status) + ").");
  }
  return parsed;
}

// Counts on "://" being present, so the constructor calls it only after is_acceptable_url has
// passed the issuer. A port stays part of the result.
std::string issuer_host(std::string_view issuer) {
  std::string_view rest = issuer.substr(issuer.find("://") + 3);
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

// Addresses from the document are held to the same test as the configured issuer, because the code
// and the client secret are later sent to one of them.
std::string endpoint(const nlohmann::json& document, const char* name) {
  std::string url = string_member(document, name);
  if (url.empty() || !is_acceptable_url(url)) {
    throw ProviderError(std::string("The identity provider's discovery document has no usable ") + name + ".");
  }
  return url;
}

std::optional<std::int64_t> seconds_claim(const nlohmann::json& claims, const char* name) {
  const auto found = claims.find(name);
  if (found == claims.end() || !found->is_number()) return std::nullopt;
  return static_cast<std::int64_t>(found->get<double>());
}

// The checks of an ID token's claims, once its signature is known to be the issuer's.
Identity checked_identity(const nlohmann::json& claims, const IdentityProvider& provider, std::string_view nonce,
                          std::int64_t now_ms) {
  if (string_member(claims, "iss") != provider.issuer) {
    throw ProviderError("The sign-in was refused: the token was issued by someone else.");
  }
  const auto audience = claims.find("aud");
  const bool for_us =
      audience != claims.end() && (*audience == provider.client_id || lists(claims, "aud", provider.client_id));
  // With several audiences azp has to name this client, and an azp that is present must do so even
  // with one. A lone aud "us" passes without azp, but ["us", "them"] does not: party is then
  // empty, and the constructor allows no empty client id.
  const bool several = audience != claims.end() && audience->is_array() && audience->size() > 1;
  const std::string party = string_member(claims, "azp");
  if (!for_us || ((several || claims.contains("azp")) && party != provider.client_id)) {
    throw ProviderError("The sign-in was refused: the token was meant for another application.");
  }
  const std::int64_t now_s = now_ms / 1000;
  const auto expires = seconds_claim(claims, "exp");
  const auto issued = seconds_claim(claims, "iat");
  // With a skew of 60, a token whose exp is 1000 is accepted up to second 1059 and refused from
  // 1060. A missing exp or iat is refused here too, so issued can be dereferenced below.
  if (!expires || !issued || *expires + allowed_clock_skew_s <= now_s) {
    throw ProviderError("The sign-in was refused: the token has expired.");
  }
  if (*issued > now_s + allowed_clock_skew_s)
    throw ProviderError("The sign-in was refused: the token is not valid yet.");
  // An absent nonce claim reads as an empty string, which would equal an empty expected nonce;
  // hence the test for empty first.
  if (nonce.empty() || string_member(claims, "nonce") != nonce) {
    throw ProviderError("The sign-in was refused: the token does not belong to this sign-in.");
  }
  const auto verified = claims.find("email_verified");
  // Some issuers send this claim as the text "true" instead of a boolean, so both are accepted.
  const bool email_verified = verified != claims.end() && (*verified == true || *verified == "true");
  const std::string email = string_member(claims, "email");
  if (email.empty() || !email_verified) {
    throw ProviderError("The sign-in was refused: " + provider.name +
                        " has not verified this account's e-mail address.");
  }
  return {.email = email, .name = string_member(claims, "name")};
}

}  // namespace

Providers::Providers(std::vector<IdentityProvider> configured) : configured_(std::move(configured)) {
  for (IdentityProvider& provider : configured_) {
    if (!is_acceptable_url(provider.issuer)) {
      throw std::runtime_error("The issuer " + provider.issuer +
                               " is not an https address (plain http is only for a loopback issuer)");
    }
    if (provider.client_id.empty()) throw std::runtime_error("The issuer " + provider.issuer + " needs a client id");
    if (provider.name.empty()) provider.name = issuer_host(provider.issuer);
    // The count includes the provider itself, so one match is normal. Twins could not be told
    // apart: find returns the first, and learnt_ is keyed by issuer.
    if (std::count_if(configured_.begin(), configured_.end(),
                      [&](const IdentityProvider& other) { return other.issuer == provider.issuer; }) > 1) {
      throw std::runtime_error("The issuer " + provider.issuer + " is configured twice");
    }
  }
}

// Compares the issuer text exactly, so a final slash makes a difference; null means not
// configured. The pointer leads into configured_, not to a copy.
const IdentityProvider* Providers::find(std::string_view issuer) const {
  const auto found = std::find_if(configured_.begin(), configured_.end(),
                                  [&](const IdentityProvider& provider) { return provider.issuer == issuer; });
  return found == configured_.end() ? nullptr : &*found;
}

Providers::Discovery Providers::discovery(const IdentityProvider& provider, std::int64_t now_ms) {
  {
    std::lock_guard lock(mutex_);
    const Learnt& learnt = learnt_[provider.issuer];
    // The copy is made while the lock is held. A document read at 0 ms is used up to 3,599,999 ms
    // and fetched again from 3,600,000.
    if (learnt.discovery && now_ms - learnt.discovered_at_ms < discovery_lifetime_ms) return *learnt.discovery;
  }
  // Read without the lock: a slow provider holds up only the sign-ins that use it.
  // The issuer stays as configured (tokens must name it exactly); only the address drops a final "/".
  const std::string base =
      provider.issuer.ends_with('/') ? provider.issuer.substr(0, provider.issuer.size() - 1) : provider.issuer;
  const nlohmann::json document =
      json_answer(http_get(base + "/.well-known/openid-configuration"), "discovery document");
  // The document's issuer must be the one configured, or its tokens could name another.
  if (string_member(document, "issuer") != provider.issuer) {
    throw ProviderError("The identity provider's discovery document names another issuer than " + provider.issuer +
                        ".");
  }
  // A document that leaves this member out is let through; only one whose member does not list
  // S256 is refused.
  if (document.contains("code_challenge_methods_supported") &&
      !lists(document, "code_challenge_methods_supported", "S256")) {
    throw ProviderError("The identity provider does not offer PKCE with S256.");
  }
  // The standard makes client_secret_basic the default when the list is absent, so the secret
  // moves to the form only if the member is there and lacks it.
  const bool basic_offered = !document.contains("token_endpoint_auth_methods_supported") ||
                             lists(document, "token_endpoint_auth_methods_supported", "client_secret_basic");
  Discovery found{.authorization_endpoint = endpoint(document, "authorization_endpoint"),
                  .token_endpoint = endpoint(document, "token_endpoint"),
                  .jwks_uri = endpoint(document, "jwks_uri"),
                  .secret_in_form = !basic_offered};
  std::lock_guard lock(mutex_);
  Learnt& learnt = learnt_[provider.issuer];
  // Reached only when the checks above have passed: a failed read throws earlier, leaves the cache
  // as it was, and the next call tries again.
  learnt.discovery = found;
  learnt.discovered_at_ms = now_ms;
  return found;
}

// Cached keys have no age limit; they stay until redeem meets a key it does not know and passes
// read_again. A replaced set lives on through its shared pointer while another sign-in still
// checks against it.
std::shared_ptr<const KeySet> Providers::keys(const IdentityProvider& provider, const Discovery& discovery,
                                              bool read_again) {
  if (!read_again) {
    std::lock_guard lock(mutex_);
    if (auto known = learnt_[provider.issuer].keys) return known;
  }
  const HttpAnswer answer = http_get(discovery.jwks_uri);
  if (answer.status != 200) {
    throw ProviderError("The identity provider's keys could not be read (HTTP " + std::to_string(answer.status) + ").");
  }
  auto keys = std::make_shared<const KeySet>(KeySet::parse(answer.body));
  std::lock_guard lock(mutex_);
  learnt_[provider.issuer].keys = keys;
  return keys;
}

std::string Providers::authorization_url(const IdentityProvider& provider, const AuthorizationRequest& request,
                                         std::int64_t now_ms) {
  const Discovery found = discovery(provider, now_ms);
  // An endpoint may already carry a query, and the fields are then appended to it instead of
  // starting a second one.
  const char joiner = found.authorization_endpoint.find('?') == std::string::npos ? '?' : '&';
  return found.authorization_endpoint + joiner +
         form_encoded({{"response_type", "code"},
                       {"client_id", provider.client_id},
                       {"redirect_uri", request.redirect_uri},
                       {"scope", "openid email profile"},
                       {"state", request.state},
                       {"nonce", request.nonce},
                       {"code_challenge", request.code_challenge},
                       {"code_challenge_method", "S256"}});
}

std::string Providers::id_token(const IdentityProvider& provider, const Discovery& discovery,
                                const CodeRedemption& redemption) {
  std::vector<std::pair<std::string_view, std::string_view>> fields{{"grant_type", "authorization_code"},
                                                                    {"code", redemption.code},
                                                                    {"redirect_uri", redemption.redirect_uri},
                                                                    {"code_verifier", redemption.code_verifier}};
  std::string authorization;
  // A public client, one without a secret, only names itself in the form. A secret goes either
  // into the form or into the Basic header, not into both.
  if (provider.client_secret.empty() || discovery.secret_in_form) {
    fields.emplace_back("client_id", provider.client_id);
    if (!provider.client_secret.empty()) fields.emplace_back("client_secret", provider.client_secret);
  } else {
    // The Basic credentials are form-encoded first, as OAuth 2.0 asks.
    authorization =
        "Basic " + base64(percent_encoded(provider.client_id) + ':' + percent_encoded(provider.client_secret));
  }
  const HttpAnswer answer = http_post_form(discovery.token_endpoint, form_encoded(fields), authorization);
  // Parsed before the status is looked at, because a refusal can carry its reason as JSON too; a
  // body that is not JSON merely leaves the reason out of the message.
  const nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
  if (answer.status != 200) {
    const std::string error = body.is_object() ? string_member(body, "error") : std::string();
    throw ProviderError("The identity provider refused the sign-in" +
                        (error.empty() ? std::string() : " (" + error + ")") + ". Start it again.");
  }
  const std::string token = body.is_object() ? string_member(body, "id_token") : std::string();
  if (token.empty()) throw ProviderError("The identity provider sent no ID token.");
  return token;
}

Identity Providers::redeem(const IdentityProvider& provider, const CodeRedemption& redemption, std::int64_t now_ms) {
  const Discovery found = discovery(provider, now_ms);
  const SignedToken token = parse_token(id_token(provider, found, redemption));
  KeySet::Check check = keys(provider, found, false)->check(token);
  // An issuer may have changed its keys since they were cached, so an unknown key is worth one
  // fresh read. Other results get no second try, and a key still unknown after the read is refused
  // below.
  if (check == KeySet::Check::unknown_key) check = keys(provider, found, true)->check(token);
  if (check != KeySet::Check::valid) {
    throw ProviderError("The sign-in was refused: the token is not signed by " + provider.name + ".");
  }
  return checked_identity(token.claims, provider, redemption.nonce, now_ms);
}

}  // namespace zembra::service::oidc
