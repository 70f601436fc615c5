#pragma once

#include <string>
#include <string_view>

namespace zembra::service::crypto {

void initialise();  // once before any other call; throws std::runtime_error

std::string random_token();                 // 256 random bits, URL-safe base64 without padding
std::string random_account_id();            // 64 random bits as 16 lower-case hex characters
std::string digest(std::string_view text);  // BLAKE2b-256 as lower-case hex
// base64url (no padding) of the SHA-256 of a sign-in verifier: what the login address carries.
std::string verifier_challenge(std::string_view verifier);
bool same_secret(std::string_view a, std::string_view b);  // in time independent of where they differ

std::string hash_password(std::string_view password);  // Argon2id, encoded with its salt and limits
bool password_matches(std::string_view encoded_hash, std::string_view password);

}  // namespace zembra::service::crypto
