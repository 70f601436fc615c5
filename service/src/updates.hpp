#pragma once

#include <boost/beast/http/file_body.hpp>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "http_types.hpp"

namespace zembra::service::updates {

using Version = std::vector<std::uint64_t>;

// "1.2.10" → {1, 2, 10}; nothing for anything but dot-separated decimal numbers.
std::optional<Version> parse_version(std::string_view text);
// Numeric, part by part; missing parts count as 0 ("1.2" equals "1.2.0").
std::strong_ordering compare_versions(const Version& left, const Version& right);

// The update check's answer for the running version, from the manifest file (empty path or
// no file: no update). Throws ApiError for a bad query (400) or an unreadable manifest (500).
nlohmann::json check(const std::filesystem::path& manifest, std::string_view platform, std::string_view version);

inline constexpr std::string_view releases_path = "/releases/";

using FileResponse = http::response<http::file_body>;

// For GET /releases/NAME with a `releases` folder: the file NAME in it, streamed from disk,
// or a 404 when there is no such regular file (a name with a "/" or a leading "." never
// names one). Nothing when the request is not for a release file or no folder is set, so
// the router answers it.
std::optional<FileResponse> release_file(const Request& request, const std::filesystem::path& releases);

}  // namespace zembra::service::updates
