/*
 * Converts the bootstrap config between JSON and AppConfig. Decoding checks the required flag
 * first, then the optional texts, then each profile, and returns at the first problem with a text
 * that names the key. Encoding writes null for absent values, which decoding reads back as absent,
 * so a record survives the round trip. A key added to one direction has to be added to the other.
 */
#include "config/app_config.hpp"

namespace zembra::host::config {
namespace {

using Json = nlohmann::ordered_json;

// Reads `key` of `object` as text; missing or null gives nothing unless required.
Result<std::optional<std::string>> read_text(const Json& object, const char* key, bool required) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    if (required) return Failure{std::string(key) + " is missing"};
    // Missing and null both become an empty optional, while an empty string stays a present value.
    return std::optional<std::string>{};
  }
  if (!found->is_string()) return Failure{std::string(key) + " must be text or null"};
  return std::optional<std::string>{found->get<std::string>()};
}

Result<UserProfile> decode_profile(const Json& value) {
  if (!value.is_object()) return Failure{"must be an object"};
  UserProfile profile;
  // Pairs each required key with the field it fills, so a new required text needs only a row here
  // and one in encode_app_config. The pointers refer to the local `profile`, which is returned
  // only after all of them are filled.
  const std::pair<const char*, std::string*> required_texts[] = {{"id", &profile.id},
                                                                 {"name", &profile.name},
                                                                 {"icon", &profile.icon},
                                                                 {"dataDir", &profile.data_dir},
                                                                 {"createdAt", &profile.created_at}};
  for (const auto& [key, field] : required_texts) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string()) return Failure{std::string(key) + " must be text"};
    *field = found->get<std::string>();
  }
  // Color is the one profile key that may be missing or null.
  auto color = read_text(value, "color", false);
  if (!color) return color.failure();
  profile.color = std::move(color).value();
  return profile;
}

Result<std::optional<std::vector<UserProfile>>> decode_profiles(const Json& object) {
  const auto found = object.find("profiles");
  // No list and an empty list are different results: null gives an empty optional, [] gives an
  // optional holding an empty vector.
  if (found == object.end() || found->is_null()) return std::optional<std::vector<UserProfile>>{};
  if (!found->is_array()) return Failure{"profiles must be an array or null"};
  std::vector<UserProfile> profiles;
  for (std::size_t index = 0; index < found->size(); ++index) {
    auto profile = decode_profile((*found)[index]);
    // The index counts from zero: a number as the name of the third profile gives "profiles[2]:
    // name must be text". One bad profile fails the whole record.
    if (!profile) return Failure{"profiles[" + std::to_string(index) + "]: " + profile.failure().text};
    profiles.push_back(std::move(profile).value());
  }
  return std::optional{std::move(profiles)};
}

Json optional_text_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

}  // namespace

Result<AppConfig> decode_app_config(const Json& value) {
  if (!value.is_object()) return Failure{"expected an object, got " + std::string(value.type_name())};
  AppConfig config;
  // Unlike the texts below, this key has no absent form: null is refused along with any other
  // value that is not a boolean.
  const auto initialized = value.find("is_initialized");
  if (initialized == value.end()) return Failure{"is_initialized is missing"};
  if (!initialized->is_boolean()) return Failure{"is_initialized must be true or false"};
  config.is_initialized = initialized->get<bool>();

  const std::pair<const char*, std::optional<std::string>*> optional_texts[] = {
      {"data_dir", &config.data_dir},
      {"lastActiveProfileId", &config.last_active_profile_id},
      {"theme", &config.theme},
      {"language", &config.language}};
  for (const auto& [key, field] : optional_texts) {
    auto text = read_text(value, key, false);
    if (!text) return text.failure();
    *field = std::move(text).value();
  }
  auto profiles = decode_profiles(value);
  if (!profiles) return profiles.failure();
  config.profiles = std::move(profiles).value();
  return config;
}

Json encode_app_config(const AppConfig& config) {
  // A default Json is null and stays so without a profile list. It becomes an array before the
  // loop, so that an empty list is written as [] and not as null.
  Json profiles;
  if (config.profiles) {
    profiles = Json::array();
    for (const auto& profile : *config.profiles) {
      profiles.push_back(Json{{"id", profile.id},
                              {"name", profile.name},
                              {"icon", profile.icon},
                              {"color", optional_text_json(profile.color)},
                              {"dataDir", profile.data_dir},
                              {"createdAt", profile.created_at}});
    }
  }
  // The ordered JSON type keeps this order, so it is also the key order in the file.
  return Json{{"data_dir", optional_text_json(config.data_dir)},
              {"is_initialized", config.is_initialized},
              {"profiles", std::move(profiles)},
              {"lastActiveProfileId", optional_text_json(config.last_active_profile_id)},
              {"theme", optional_text_json(config.theme)},
              {"language", optional_text_json(config.language)}};
}

}  // namespace zembra::host::config
