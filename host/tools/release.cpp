// zembra-release: keys and signatures for the installers the update check offers.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "update/signature.hpp"

namespace {

constexpr std::string_view usage = R"(Usage:
  zembra-release keygen SECRET_KEY_FILE
      writes a new secret key (mode 0600, refuses to overwrite) and prints the public key
      to build with: cmake -DZEMBRA_UPDATE_PUBLIC_KEY=...
  zembra-release sign SECRET_KEY_FILE INSTALLER
      prints the installer's signature
  zembra-release manifest SECRET_KEY_FILE INSTALLER VERSION URL [--mandatory]
      prints the service's update manifest (version, url, size, fileName, signature)
Keep the secret key outside the repository.
)";

// Returns the exit status, so callers can report and leave in one statement.
int fail(const std::string& message) {
  std::cerr << "zembra-release: " << message << '\n';
  return 1;
}

// Takes the first line without its newline, matching what keygen writes. A missing file, an empty
// file and an empty first line all count as failure.
bool read_secret_key(const std::string& path, std::string& key) {
  std::ifstream file(path);
  return static_cast<bool>(std::getline(file, key)) && !key.empty();
}

// The public key is printed only after the secret one is written, so nobody builds with a key
// whose other half was lost.
int keygen(const std::string& path) {
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0) return fail(path + " exists; not overwriting a key");
  const auto pair = zembra::host::update::new_key_pair();
  // The mask must be in place when the stream creates the file: 0666 without 077 gives 0600. It is
  // process-wide, so it is restored right after.
  const mode_t previous = umask(077);
  std::ofstream file(path);
  file << pair.secret_key << '\n';
  file.close();
  umask(previous);
  // close() flushes and marks the stream on failure, so this one test covers opening, writing and
  // flushing.
  if (!file) return fail("cannot write " + path);
  std::cout << pair.public_key << '\n';
  return 0;
}

// Returns 0 on success and otherwise an exit status, with the error already printed. `signature`
// is set only on success.
int sign(const std::string& key_path, const std::string& installer, std::string& signature) {
  std::string key;
  if (!read_secret_key(key_path, key)) return fail("cannot read the secret key " + key_path);
  auto signed_file = zembra::host::update::sign_file(installer, key);
  if (!signed_file) return fail(signed_file.failure().text);
  signature = signed_file.value();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  std::string signature;
  if (command == "keygen" && argc == 3) return keygen(argv[2]);
  if (command == "sign" && argc == 4) {
    if (const int failed = sign(argv[2], argv[3], signature)) return failed;
    std::cout << signature << '\n';
    return 0;
  }
  // Seven arguments count only if the last is exactly this flag; any other falls through to the
  // usage text.
  const bool mandatory = argc == 7 && std::string_view(argv[6]) == "--mandatory";
  if (command == "manifest" && (argc == 6 || mandatory)) {
    if (const int failed = sign(argv[2], argv[3], signature)) return failed;
    const std::filesystem::path installer = argv[3];
    // The ordered type prints the fields in the order written here, where plain json would sort
    // them by name.
    const nlohmann::ordered_json manifest = {{"version", argv[4]},
                                             {"url", argv[5]},
                                             {"size", std::filesystem::file_size(installer)},
                                             {"fileName", installer.filename().string()},
                                             {"mandatory", mandatory},
                                             {"signature", signature}};
    std::cout << manifest.dump(2) << '\n';
    return 0;
  }
  // Help that was asked for goes to standard output with status 0; a wrong command gets it on
  // standard error with 2.
  const bool asked = command == "--help";
  (asked ? std::cout : std::cerr) << usage;
  return asked ? 0 : 2;
}
