/*
 * Parses a provider's key set and its compact tokens, and tells whether a key of the set signed a
 * token. KeySet::parse builds an OpenSSL public key from each usable entry through rsa_key or
 * p256_key, parse_token splits a token while keeping the exact text that was signed, and
 * KeySet::check picks the fitting keys and verifies. parse_token verifies nothing and check judges
 * the signature alone, so issuer, audience, times and nonce remain the caller's to compare. Text
 * that cannot be decoded or parsed throws ProviderError, whereas a single unusable key is left out
 * of the set.
 */
#include "oidc_token.hpp"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <sodium.h>

#include <algorithm>

#include "oidc_http.hpp"

namespace zembra::service::oidc {
namespace {

constexpr int min_rsa_bits = 2048;
constexpr std::size_t p256_coordinate_bytes = 32;

// The free function is part of the type, so the deleter holds no state and an alias below cannot
// be paired with the wrong release call at run time.
template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* pointer) const { Free(pointer); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM, OSSL_PARAM_free>>;
using Bignum = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using EcdsaSignature = std::unique_ptr<ECDSA_SIG, Freer<ECDSA_SIG, ECDSA_SIG_free>>;

nlohmann::json json_object(std::string_view text, const char* what) {
  // With exceptions turned off, broken JSON yields a discarded value, which is not an object
  // either. One test therefore covers both bad syntax and valid JSON of another kind, such as an
  // array.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object())
    throw ProviderError(std::string("The identity provider sent ") + what + " that is not JSON.");
  return parsed;
}

// An absent member and one that is not a string both read as empty, so callers that must tell them
// apart ask contains() as well.
std::string string_member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The builder only refers to the numbers and strings pushed into it until OSSL_PARAM_BLD_to_param
// copies them, so the caller's values must stay alive until this returns. Null means OpenSSL
// refused some step.
Pkey key_from(const char* type, const ParamBuilder& builder) {
  Params params(builder ? OSSL_PARAM_BLD_to_param(builder.get()) : nullptr);
  PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    return nullptr;
  }
  return Pkey(key);
}

// The bytes are read as a big-endian number: "AQAB" decodes to 01 00 01, which is 65537. A missing
// member becomes the number 0 rather than null, so the null tests in rsa_key do not catch it; a
// zero modulus cannot meet the size limit there.
Bignum bignum(std::string_view base64url) {
  const std::string bytes = base64url_decode(base64url);
  return Bignum(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
}

Pkey rsa_key(const nlohmann::json& jwk) {
  const Bignum modulus = bignum(string_member(jwk, "n"));
  const Bignum exponent = bignum(string_member(jwk, "e"));
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!modulus || !exponent || !builder ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get())) {
    return nullptr;
  }
  Pkey key = key_from("RSA", builder);
  // The size is that of the modulus: a 1024-bit key gives null here, and KeySet::parse then drops
  // it.
  return key && EVP_PKEY_get_bits(key.get()) >= min_rsa_bits ? std::move(key) : nullptr;
}

Pkey p256_key(const nlohmann::json& jwk) {
  if (string_member(jwk, "crv") != "P-256") return nullptr;
  const std::string x = base64url_decode(string_member(jwk, "x"));
  const std::string y = base64url_decode(string_member(jwk, "y"));
  // Both coordinates need their full width because the point is plain concatenation: 1 + 32 + 32 =
  // 65 bytes. A shorter x would shift y out of its place.
  if (x.size() != p256_coordinate_bytes || y.size() != p256_coordinate_bytes) return nullptr;
  const std::string point = '\x04' + x + y;  // uncompressed
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder || !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size())) {
    return nullptr;
  }
  return key_from("EC", builder);  // a point off the curve is refused here
}

// JWS carries an ES256 signature as r and s side by side; OpenSSL verifies the DER form.
std::string der_from_raw_ecdsa(std::string_view raw) {
  // An empty result stands for a signature that cannot be converted; KeySet::check counts it as
  // invalid.
  if (raw.size() != 2 * p256_coordinate_bytes) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  EcdsaSignature signature(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(bytes, p256_coordinate_bytes, nullptr);
  BIGNUM* s = BN_bin2bn(bytes + p256_coordinate_bytes, p256_coordinate_bytes, nullptr);
  // ECDSA_SIG_set0 takes over r and s only when it succeeds, and it is tested last, so on this
  // path both still belong to this function. BN_free accepts null.
  if (!signature || !r || !s || !ECDSA_SIG_set0(signature.get(), r, s)) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  unsigned char* der = nullptr;
  // Given a null pointer, OpenSSL allocates the output itself, hence the OPENSSL_free below. The
  // length varies: an integer whose top bit is set gains a zero byte, so 64 raw bytes can become
  // as many as 2 + 2 * (2 + 33) = 72.
  const int length = i2d_ECDSA_SIG(signature.get(), &der);
  if (length <= 0) return {};
  std::string result(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return result;
}

bool signature_matches(EVP_PKEY* key, std::string_view data, std::string_view signature) {
  DigestContext context(EVP_MD_CTX_new());
  // Both calls are compared with 1 because OpenSSL may report errors as negative numbers, which
  // would count as true. For an RSA key the default padding is PKCS #1 v1.5, the one RS256 uses.
  return context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

}  // namespace

// Defined here so that the header needs no OpenSSL types; the shared_ptr remembers how to destroy
// a Key from the place where it was made. The id is empty when the entry has no usable "kid".
struct KeySet::Key {
  std::string id;
  std::string algorithm;  // the JWS algorithm this key signs with
  Pkey key;
};

std::string base64url_decode(std::string_view text) {
  while (text.ends_with('=')) text.remove_suffix(1);
  // Four characters carry three bytes, and the extra byte covers rounding and empty text. For 43
  // characters this reserves 43 * 3 / 4 + 1 = 33 bytes, of which 32 are filled and kept by the
  // resize.
  std::string bytes(text.size() * 3 / 4 + 1, '\0');
  std::size_t length = 0;
  // As no end pointer is passed, libsodium fails unless the whole text was decoded, so trailing
  // foreign characters are an error and not silently cut off.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    throw ProviderError("The identity provider sent a token that is not well formed.");
  }
  bytes.resize(length);
  return bytes;
}

SignedToken parse_token(std::string_view compact) {
  const auto first = compact.find('.');
  // The test for npos matters: npos + 1 wraps to 0 and would restart the search at the beginning.
  // Exactly two dots are accepted; for "a.b.c" they are at 1 and 3, the claims are "b" and the
  // signed part is "a.b".
  const auto second = first == std::string_view::npos ? first : compact.find('.', first + 1);
  if (second == std::string_view::npos || compact.find('.', second + 1) != std::string_view::npos) {
    throw ProviderError("The identity provider sent a token that is not well formed.");
  }
  return {.header = json_object(base64url_decode(compact.substr(0, first)), "a token header"),
          .claims = json_object(base64url_decode(compact.substr(first + 1, second - first - 1)), "token claims"),
          .signed_part = std::string(compact.substr(0, second)),
          .signature = base64url_decode(compact.substr(second + 1))};
}

KeySet KeySet::parse(std::string_view jwks_text) {
  const nlohmann::json set = json_object(jwks_text, "a key set");
  const auto listed = set.find("keys");
  if (listed == set.end() || !listed->is_array()) throw ProviderError("The identity provider's key set lists no keys.");
  KeySet keys;
  for (const nlohmann::json& jwk : *listed) {
    // An entry without "use" is accepted, but one whose "use" is not a string reads as empty and
    // is skipped like an encryption key.
    if (!jwk.is_object() || (jwk.contains("use") && string_member(jwk, "use") != "sig")) continue;
    const std::string type = string_member(jwk, "kty");
    auto key = std::make_shared<Key>();
    key->id = string_member(jwk, "kid");
    try {
      if (type == "RSA") {
        key->algorithm = "RS256";
        key->key = rsa_key(jwk);
      } else if (type == "EC") {
        key->algorithm = "ES256";
        key->key = p256_key(jwk);
      }
    } catch (const ProviderError&) {
      continue;  // a key with malformed numbers is one this service cannot use
    }
    const std::string declared = string_member(jwk, "alg");
    // The key is still null for other key types and for those the builders refused. An RSA entry
    // declared as "RS512" is dropped too, since check would use it only with RS256.
    if (key->key && (declared.empty() || declared == key->algorithm)) keys.keys_.push_back(std::move(key));
  }
  return keys;
}

KeySet::Check KeySet::check(const SignedToken& token) const {
  const std::string algorithm = string_member(token.header, "alg");
  // The header is unverified input at this point, so it may choose only between these two
  // algorithms; "none" or "HS256" ends here.
  if (algorithm != "RS256" && algorithm != "ES256") return Check::invalid;
  const bool named = token.header.contains("kid");
  const std::string id = string_member(token.header, "kid");
  std::vector<const Key*> fitting;
  for (const auto& key : keys_) {
    // Matching the algorithm as well as the id keeps an RSA key from being tried on an ES256
    // token. A "kid" that is present but not a string reads as empty and fits only keys without an
    // id.
    if (key->algorithm == algorithm && (!named || key->id == id)) fitting.push_back(key.get());
  }
  // Kept apart from invalid so that the caller can fetch the key set again after a rotation, which
  // would not help against a wrong signature.
  if (fitting.empty()) return Check::unknown_key;
  const std::string signature = algorithm == "ES256" ? der_from_raw_ecdsa(token.signature) : token.signature;
  // Every key of the set is the issuer's: without a `kid`, any of them may be the one.
  const bool signed_by_one = !signature.empty() && std::any_of(fitting.begin(), fitting.end(), [&](const Key* key) {
    return signature_matches(key->key.get(), token.signed_part, signature);
  });
  return signed_by_one ? Check::valid : Check::invalid;
}

}  // namespace zembra::service::oidc
