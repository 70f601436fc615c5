// Installers are signed with Ed25519 in its pre-hashed form, so a file of any size
// is signed and checked in pieces without holding it whole. Keys and signatures
// travel as standard base64.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zembra::host::update {

// Passes when `signature` is `public_key`'s signature of the file's bytes. The
// failure's text says why, in words fit for the user.
Result<void> check_signature(const std::filesystem::path& file, std::string_view signature,
                             std::string_view public_key);

// The release side: the base64 signature of the file by a 64-byte secret key.
Result<std::string> sign_file(const std::filesystem::path& file, std::string_view secret_key);

struct KeyPair {
  std::string public_key;
  std::string secret_key;
};
KeyPair new_key_pair();
// The same pair every time for the same 32-byte seed (tests).
KeyPair key_pair_from_seed(std::string_view seed);

}  // namespace zembra::host::update
