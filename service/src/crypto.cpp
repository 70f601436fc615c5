/*
 * Wraps libsodium so that callers pass and receive plain strings, with binary results turned into
 * base64url or hex. initialise must succeed before the rest is used. Digests and challenges are
 * unsalted, so equal input gives equal text and can be looked up or compared. Password hashes
 * carry a random salt, so two hashes of one password differ and only password_matches can check
 * them.
 */
#include "crypto.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace zembra::service::crypto {

void initialise() {
  // sodium_init answers 1 when it has already run, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

namespace {

std::string base64url(const unsigned char* bytes, std::size_t size) {
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length counts a terminating NUL: 32 bytes need 44 places for 43 characters, and
  // the resize below cuts the rest off.
  std::string text(sodium_base64_ENCODED_LEN(size, variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, variant);
  text.resize(text.find('\0'));
  return text;
}

}  // namespace

std::string random_token() {
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return base64url(bytes.data(), bytes.size());
}

std::string verifier_challenge(std::string_view verifier) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> hash{};
  crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64url(hash.data(), hash.size());
}

bool same_secret(std::string_view a, std::string_view b) {
  // sodium_memcmp needs equal lengths, so sizes are compared first; a difference in length does
  // return early.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string random_account_id() {
  std::array<unsigned char, 8> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // Two hex digits a byte plus the NUL that sodium_bin2hex writes: 17 places for 8 bytes, 16 after
  // pop_back.
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();
  return text;
}

std::string digest(std::string_view input) {
  std::array<unsigned char, crypto_generichash_BYTES> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                     nullptr, 0);
  std::string text(hash.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), hash.data(), hash.size());
  text.pop_back();
  return text;
}

std::string hash_password(std::string_view password) {
  std::array<char, crypto_pwhash_STRBYTES> encoded{};
  if (crypto_pwhash_str_alg(encoded.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("Out of memory while hashing a password");
  }
  // Converted as a C string, so the zero padding after the encoded hash is dropped.
  return encoded.data();
}

bool password_matches(std::string_view encoded_hash, std::string_view password) {
  // The verifier reads up to a NUL, which a string_view does not promise, hence the copy.
  const std::string terminated(encoded_hash);
  return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

}  // namespace zembra::service::crypto
