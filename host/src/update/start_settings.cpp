#include "update/start_settings.hpp"

#include <cstdlib>

#include "update/update_files.hpp"

namespace zembra::host::update {

UpdateSettings start_settings(std::string built_in_key, bool driven_by_automation) {
  UpdateSettings settings;
  settings.public_key = std::move(built_in_key);
  settings.folder = updates_folder();
  if (!driven_by_automation) return settings;
  if (const char* key = std::getenv(test_key_variable); key != nullptr && *key != '\0') settings.public_key = key;
  if (const char* certificates = std::getenv(test_certificates_variable);
      certificates != nullptr && *certificates != '\0') {
    settings.trusted_certificates = certificates;
  }
  return settings;
}

}  // namespace zembra::host::update
