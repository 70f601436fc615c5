// Secrets live in the user's Secret Service keyring, one item per name. The
// value is handed to libsecret only; it is never logged or written elsewhere.
#include <libsecret/secret.h>

#include "platform/gtk/gtk_platform.hpp"

namespace zembra::host::gtk {
namespace {

const SecretSchema* secret_schema() {
  static const SecretSchema schema = {"com.zembra.app.Secret",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

Failure take_failure(GError* error) {
  Failure failure{error->message};
  g_error_free(error);
  return failure;
}

}  // namespace

Result<void> GtkPlatform::store_secret(const std::string& name, const std::string& value) {
  GError* error = nullptr;
  const std::string label = "Zembra: " + name;
  secret_password_store_sync(secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error,
                             "name", name.c_str(), nullptr);
  if (error != nullptr) return take_failure(error);
  return {};
}

Result<std::optional<std::string>> GtkPlatform::lookup_secret(const std::string& name) {
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(secret_schema(), nullptr, &error, "name", name.c_str(), nullptr);
  if (error != nullptr) return take_failure(error);
  if (value == nullptr) return std::optional<std::string>{};
  std::optional<std::string> secret{value};
  secret_password_free(value);  // wipes the copy libsecret made
  return secret;
}

Result<void> GtkPlatform::clear_secret(const std::string& name) {
  GError* error = nullptr;
  // FALSE without an error means there was nothing to delete: that succeeds.
  secret_password_clear_sync(secret_schema(), nullptr, &error, "name", name.c_str(), nullptr);
  if (error != nullptr) return take_failure(error);
  return {};
}

}  // namespace zembra::host::gtk
