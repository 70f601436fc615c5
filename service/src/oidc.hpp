#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oidc_http.hpp"
#include "oidc_token.hpp"
#include "zembra/service/service.hpp"

namespace zembra::service::oidc {

// The browser's trip to a provider: sent with these, and its return checked against the same.
struct AuthorizationRequest {
  std::string state;
  std::string nonce;
  std::string code_challenge;  // S256 of the code verifier
  std::string redirect_uri;
};

struct CodeRedemption {
  std::string code;
  std::string code_verifier;
  std::string nonce;
  std::string redirect_uri;
};

// Whom the provider vouches for.
struct Identity {
  std::string email;  // as the provider spells it; verified by the provider
  std::string name;   // may be empty
};

// The OpenID Connect providers the operator configured, with what the service learnt of each
// (its discovery document and signing keys), shared by every request.
class Providers {
 public:
  // Throws std::runtime_error naming what is wrong with the configuration.
  explicit Providers(std::vector<IdentityProvider> configured);

  const std::vector<IdentityProvider>& configured() const { return configured_; }
  const IdentityProvider* find(std::string_view issuer) const;

  // Where to send the browser; reads the provider's discovery document when not known yet.
  std::string authorization_url(const IdentityProvider& provider, const AuthorizationRequest& request,
                                std::int64_t now_ms);
  // Exchanges the code for the provider's tokens and checks the ID token (signature, issuer,
  // audience, times, nonce, verified e-mail). Throws ProviderError saying what failed.
  Identity redeem(const IdentityProvider& provider, const CodeRedemption& redemption, std::int64_t now_ms);

 private:
  struct Discovery {
    std::string authorization_endpoint;
    std::string token_endpoint;
    std::string jwks_uri;
    bool secret_in_form = false;  // the provider takes no HTTP Basic client authentication
  };
  struct Learnt {
    std::optional<Discovery> discovery;
    std::int64_t discovered_at_ms = 0;
    std::shared_ptr<const KeySet> keys;
  };

  Discovery discovery(const IdentityProvider& provider, std::int64_t now_ms);
  // The issuer's keys; read again when a token names a key not among them (the issuer rotated).
  std::shared_ptr<const KeySet> keys(const IdentityProvider& provider, const Discovery& discovery, bool read_again);
  std::string id_token(const IdentityProvider& provider, const Discovery& discovery, const CodeRedemption& redemption);

  std::vector<IdentityProvider> configured_;
  std::mutex mutex_;
  std::map<std::string, Learnt, std::less<>> learnt_;  // by issuer
};

}  // namespace zembra::service::oidc
