/*
 * Answers the app's update check from a JSON manifest on disk and streams release files out of a
 * folder. An update check parses the running version, reads the manifest afresh and compares the
 * two numerically, so a replaced manifest counts from the next check on. Serving a release file is
 * a separate path that does not consult the manifest. Bad queries and unusable manifests leave as
 * ApiError, while a release file that cannot be served becomes a 404 response.
 */
#include "updates.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "http_types.hpp"
#include "http_util.hpp"

namespace zembra::service::updates {
namespace {

constexpr std::size_t max_version_length = 64;
constexpr std::uintmax_t max_manifest_size = 1024 * 1024;

struct Manifest {
  std::string version;
  Version parsed_version;
  std::string url;
  std::uint64_t size = 0;
  std::string file_name;
  bool mandatory = false;
  std::string signature;
};

// Answers 500 because the service's own file is at fault, not the query. It never returns, so
// read_manifest can carry on after the call as though the condition had held.
[[noreturn]] void unreadable(const std::string& why) {
  throw ApiError(http::status::internal_server_error, "Update manifest unreadable: " + why);
}

std::optional<Manifest> read_manifest(const std::filesystem::path& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) return std::nullopt;
  if (std::filesystem::file_size(path, error) > max_manifest_size || error) unreadable("too large or not a file");
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  // With exceptions off, broken JSON yields a discarded value, which is not an object either, so
  // one test covers both.
  const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!json.is_object()) unreadable("not a JSON object");

  Manifest manifest;
  try {
    manifest.version = json.at("version").get<std::string>();
    manifest.url = json.at("url").get<std::string>();
    // value() falls back only when the key is absent: a `size` of "12" throws, as a missing `url`
    // does, and ends as a 500.
    manifest.size = json.value("size", std::uint64_t{0});
    manifest.file_name = json.value("fileName", std::string());
    manifest.mandatory = json.value("mandatory", false);
    manifest.signature = json.value("signature", std::string());
  } catch (const nlohmann::json::exception& failure) {
    unreadable(failure.what());
  }
  const auto parsed = parse_version(manifest.version);
  if (!parsed) unreadable("version is not numeric");
  manifest.parsed_version = *parsed;
  return manifest;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.empty() || text.size() > max_version_length) return std::nullopt;
  Version version;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    std::uint64_t number = 0;
    // from_chars stops at the first non-digit and reports overflow, so "2a", "-1" and a number
    // past 64 bits are refused; a trailing dot, as in "1.2.", leaves an empty last part.
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    version.push_back(number);
    if (dot == std::string_view::npos) return version;
    text.remove_prefix(dot + 1);
  }
}

std::strong_ordering compare_versions(const Version& left, const Version& right) {
  const std::size_t parts = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < parts; ++i) {
    const std::uint64_t a = i < left.size() ? left[i] : 0;
    const std::uint64_t b = i < right.size() ? right[i] : 0;
    if (a != b) return a <=> b;
  }
  return std::strong_ordering::equal;
}

nlohmann::json check(const std::filesystem::path& manifest_path, std::string_view platform, std::string_view version) {
  const auto running = parse_version(version);
  if (!running) throw ApiError(http::status::bad_request, "version must be numeric, like 1.2.3");
  if (platform.empty()) throw ApiError(http::status::bad_request, "platform is required");

  // Only the desktop platform reads the manifest; another one gets the no-update answer even while
  // the manifest is broken.
  const auto manifest = platform == "desktop" ? read_manifest(manifest_path) : std::nullopt;
  if (!manifest) {
    return {{"hasUpdate", false}, {"currentVersion", version}, {"latestVersion", version}};
  }
  return {{"hasUpdate", compare_versions(manifest->parsed_version, *running) > 0},
          {"currentVersion", version},
          {"latestVersion", manifest->version},
          {"fileSize", manifest->size},
          {"downloadUrl", manifest->url},
          {"fileName", manifest->file_name},
          {"mandatory", manifest->mandatory},
          {"signature", manifest->signature}};
}

std::optional<FileResponse> release_file(const Request& request, const std::filesystem::path& releases) {
  if (releases.empty() || request.method() != http::verb::get) return std::nullopt;
  const std::string_view target = request.target();
  if (!target.starts_with(releases_path)) return std::nullopt;
  std::string name;
  try {
    name = parse_target(target).path.substr(releases_path.size());
  } catch (const ApiError&) {
    // A malformed escape names no file: answered as missing below.
  }

  FileResponse response{http::status::ok, request.version()};
  response.keep_alive(request.keep_alive());
  boost::beast::error_code error;
  // Tested on the parsed path, before the name is joined to the folder: the leading-dot rule also
  // shuts out "..".
  const bool plain_name = !name.empty() && name.front() != '.' && name.find('/') == std::string::npos;
  std::error_code status_error;
  if (plain_name && std::filesystem::is_regular_file(releases / name, status_error)) {
    response.body().open((releases / name).c_str(), boost::beast::file_mode::scan, error);
  }
  if (!plain_name || !response.body().is_open() || error) {
    response.result(http::status::not_found);
    response.body() = {};
  }
  response.set(http::field::content_type, "application/octet-stream");
  // Takes Content-Length from the body, so it must follow the last change to it; the emptied body
  // of a 404 gives 0.
  response.prepare_payload();
  return response;
}

}  // namespace zembra::service::updates
