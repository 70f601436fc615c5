#include "storage/backup_files.hpp"

#include <system_error>

#include "storage/files.hpp"

namespace zembra::host::storage {

Result<void> write_backup(const std::filesystem::path& target, std::string_view text) {
  if (target.empty() || !target.has_filename()) return Failure{"No file name to export to", FailureCode::refused};
  return write_file_atomically(target, text);
}

Result<std::string> read_backup(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    return Failure{"Not a file that can be imported: " + file.string(), FailureCode::refused};
  }
  const auto size = std::filesystem::file_size(file, error);
  if (error) return Failure{"Failed to read " + file.string() + ": " + error.message(), FailureCode::disk};
  if (size > max_bytes) {
    return Failure{"Refused backup: larger than " + std::to_string(max_bytes) + " bytes", FailureCode::refused};
  }
  return read_text_file(file);
}

bool is_before_import_name(std::string_view name) {
  constexpr std::string_view prefix = "zembra_data.before-import-";
  constexpr std::string_view suffix = ".json";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const auto stamp = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  for (const char c : stamp) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace zembra::host::storage
