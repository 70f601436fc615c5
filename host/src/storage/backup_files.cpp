/*
 * Writes exports, reads chosen files back under a size limit and recognises the names of import
 * copies. Both readers go through check_chosen_file before reading; read_backup then leaves the
 * rest to read_text_file, while read_chosen_bytes takes the raw bytes and measures them again.
 */
#include "storage/backup_files.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "storage/files.hpp"

namespace zembra::host::storage {

Result<void> write_backup(const std::filesystem::path& target, std::string_view text) {
  // A path ending in a slash, such as /home/u/, has no file name and is refused before anything is
  // written.
  if (target.empty() || !target.has_filename()) return Failure{"No file name to export to", FailureCode::refused};
  return write_file_atomically(target, text);
}

namespace {

// A regular file no larger than `max_bytes`; `what` names the file in a refusal.
Result<void> check_chosen_file(const std::filesystem::path& file, std::uintmax_t max_bytes, const std::string& what) {
  std::error_code error;
  // Follows links, so a link to a regular file passes. A missing file gives false instead of
  // throwing and ends as refused.
  if (!std::filesystem::is_regular_file(file, error)) {
    return Failure{"Not a file that can be imported: " + file.string(), FailureCode::refused};
  }
  const auto size = std::filesystem::file_size(file, error);
  if (error) return Failure{"Failed to read " + file.string() + ": " + error.message(), FailureCode::disk};
  // The limit itself is allowed: with a limit of 10, 10 bytes pass and 11 are refused.
  if (size > max_bytes) {
    return Failure{"Refused " + what + ": larger than " + std::to_string(max_bytes) + " bytes", FailureCode::refused};
  }
  return {};
}

}  // namespace

Result<std::string> read_backup(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  if (auto checked = check_chosen_file(file, max_bytes, "backup"); !checked) return checked.failure();
  return read_text_file(file);
}

Result<std::string> read_chosen_bytes(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  if (auto checked = check_chosen_file(file, max_bytes, "file"); !checked) return checked.failure();
  std::ifstream stream(file, std::ios::binary);
  // A file that did not open gives an empty string here, but its failbit is set, so the check
  // below reports it instead of returning no bytes.
  std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  // The size is checked again: the file may have grown since it was measured.
  if (!stream.good() && !stream.eof()) return Failure{"Failed to read " + file.string(), FailureCode::disk};
  if (bytes.size() > max_bytes) {
    return Failure{"Refused file: larger than " + std::to_string(max_bytes) + " bytes", FailureCode::refused};
  }
  return bytes;
}

bool is_before_import_name(std::string_view name) {
  constexpr std::string_view prefix = "zembra_data.before-import-";
  constexpr std::string_view suffix = ".json";
  // The prefix has 26 characters and the suffix 5, so a name needs at least 32: an empty stamp is
  // refused, and the subtraction below cannot wrap.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return false;
  const auto stamp = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // "zembra_data.before-import-2024-05-01.json" leaves "2024-05-01", which passes; a dot, slash or
  // space fails.
  for (const char c : stamp) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace zembra::host::storage
