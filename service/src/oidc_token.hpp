#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::service::oidc {

// A compact JSON Web Token split into its parts; its signature not yet checked.
struct SignedToken {
  nlohmann::json header;
  nlohmann::json claims;
  std::string signed_part;  // "header.payload" as received: what the signature covers
  std::string signature;    // raw bytes
};

// Throws ProviderError when the text is not a JWS with JSON objects in it.
SignedToken parse_token(std::string_view compact);

// The public keys an issuer signs with (its JWK Set). Keys of kinds or curves not understood are
// left out; RS256 (RSA of 2048 bits or more) and ES256 (P-256) are.
class KeySet {
 public:
  static KeySet parse(std::string_view jwks_text);  // throws ProviderError

  enum class Check { valid, invalid, unknown_key };
  // Whether the token is signed by the key its header names (by `kid`, or the only fitting key
  // when it names none), with an algorithm that key is for.
  Check check(const SignedToken& token) const;

 private:
  struct Key;
  std::vector<std::shared_ptr<const Key>> keys_;
};

std::string base64url_decode(std::string_view text);  // throws ProviderError

}  // namespace zembra::service::oidc
