#include "update/signature.hpp"

#include <sodium.h>

#include <array>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zembra::host::update {
namespace {

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not start");
}

std::string to_base64(const unsigned char* data, std::size_t size) {
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the encoder's terminating zero
  return text;
}

// Exactly `size` bytes from base64, or nothing.
std::optional<std::vector<unsigned char>> from_base64(std::string_view text, std::size_t size) {
  std::vector<unsigned char> bytes(size);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != size || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return bytes;
}

// Feeds the file's bytes into the signing state.
Result<void> hash_file(crypto_sign_state& state, const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  if (!input) return Failure{"cannot read " + file.string(), FailureCode::disk};
  std::array<char, 65536> buffer{};
  while (input) {
    input.read(buffer.data(), buffer.size());
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                       static_cast<unsigned long long>(input.gcount()));
  }
  if (input.bad()) return Failure{"cannot read " + file.string(), FailureCode::disk};
  return {};
}

}  // namespace

Result<void> check_signature(const std::filesystem::path& file, std::string_view signature,
                             std::string_view public_key) {
  ensure_sodium();
  const auto key = from_base64(public_key, crypto_sign_PUBLICKEYBYTES);
  if (!key) return Failure{"эта сборка не может проверять обновления: в ней нет ключа проверки", FailureCode::refused};
  if (signature.empty()) return Failure{"у установщика нет подписи", FailureCode::refused};
  auto bytes = from_base64(signature, crypto_sign_BYTES);
  if (!bytes) return Failure{"подпись установщика повреждена", FailureCode::refused};
  crypto_sign_state state;
  crypto_sign_init(&state);
  if (auto read = hash_file(state, file); !read) return read;
  if (crypto_sign_final_verify(&state, bytes->data(), key->data()) != 0) {
    return Failure{"подпись не подходит к файлу установщика", FailureCode::refused};
  }
  return {};
}

Result<std::string> sign_file(const std::filesystem::path& file, std::string_view secret_key) {
  ensure_sodium();
  const auto key = from_base64(secret_key, crypto_sign_SECRETKEYBYTES);
  if (!key) return Failure{"the secret key is not 64 bytes of base64", FailureCode::invalid_argument};
  crypto_sign_state state;
  crypto_sign_init(&state);
  if (auto read = hash_file(state, file); !read) return read.failure();
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_final_create(&state, signature.data(), nullptr, key->data());
  return to_base64(signature.data(), signature.size());
}

KeyPair new_key_pair() {
  ensure_sodium();
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  crypto_sign_keypair(public_key.data(), secret_key.data());
  KeyPair pair{to_base64(public_key.data(), public_key.size()), to_base64(secret_key.data(), secret_key.size())};
  sodium_memzero(secret_key.data(), secret_key.size());
  return pair;
}

KeyPair key_pair_from_seed(std::string_view seed) {
  ensure_sodium();
  if (seed.size() != crypto_sign_SEEDBYTES) throw std::invalid_argument("a key seed is 32 bytes");
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  crypto_sign_seed_keypair(public_key.data(), secret_key.data(), reinterpret_cast<const unsigned char*>(seed.data()));
  return {to_base64(public_key.data(), public_key.size()), to_base64(secret_key.data(), secret_key.size())};
}

}  // namespace zembra::host::update
