#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace zembra::service::updates {

using Version = std::vector<std::uint64_t>;

// "1.2.10" → {1, 2, 10}; nothing for anything but dot-separated decimal numbers.
std::optional<Version> parse_version(std::string_view text);
// Numeric, part by part; missing parts count as 0 ("1.2" equals "1.2.0").
std::strong_ordering compare_versions(const Version& left, const Version& right);

// The update check's answer for the running version, from the manifest file (empty path or
// no file: no update). Throws ApiError for a bad query (400) or an unreadable manifest (500).
nlohmann::json check(const std::filesystem::path& manifest, std::string_view platform, std::string_view version);

}  // namespace zembra::service::updates
