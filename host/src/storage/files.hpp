// File primitives shared by the bootstrap config and the data folders. Every write
// goes to a temporary file in the target's folder, is flushed to disk and renamed
// over the target, so a reader (or a crash) sees the old file or the new one, never
// a mix. Failure texts are "<what was done> <path>: <system message>".
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zembra::host::storage {

// A file's bytes as pieces written one after another, never joined in memory.
using Pieces = std::span<const std::string_view>;
// Sees each piece once the system has taken it, in order.
using PieceWritten = std::function<void(std::string_view)>;

// A path exists when its metadata can be read (symbolic links followed).
bool path_exists(const std::filesystem::path& path);

Result<void> create_folders(const std::filesystem::path& folder);

// Reads a whole file; fails on bytes that are not UTF-8 as well.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces `target` with `bytes`: temporary file, write, fsync, rename, fsync of
// the folder. On failure the target is untouched and no temporary file is left.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Makes `copy` hold exactly the bytes `source` holds now, replacing an earlier copy
// in one step. Shares the source's storage (a hard link) where the file system
// allows it: files here are only ever replaced, never written in place, so the
// copy keeps the old bytes after the source is replaced.
Result<void> snapshot_file(const std::filesystem::path& source, const std::filesystem::path& copy);

// An open folder whose files are reached by name from its descriptor, so a link
// planted in the folder's place or in a file's place after the folder was checked
// is never followed. Every operation refuses a symbolic link with the text
// "Refused to follow a link: PATH is a symbolic link".
class Folder {
 public:
  // Opens `trusted / inside`: `trusted` as the system resolves it (the user's own
  // choice, links included), then each part of `inside` without following links.
  // With `create`, missing folders are made.
  static Result<Folder> open(const std::filesystem::path& trusted, const std::filesystem::path& inside, bool create);

  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return descriptor_; }

  // True when `name` is in the folder (a link counts, so it can be refused).
  bool contains(std::string_view name) const;
  Result<std::string> read_text(std::string_view name) const;
  // read_text() without the UTF-8 check, for a caller that checks it elsewhere.
  Result<std::string> read_bytes(std::string_view name) const;
  Result<void> write_atomically(std::string_view name, std::string_view bytes) const;
  Result<void> snapshot(std::string_view source, std::string_view copy) const;
  // Writes `pieces` as `name`, and only once they are on disk keeps the current
  // `name` as `backup`: a failed write leaves both files as they were.
  Result<void> replace_keeping_backup(std::string_view name, std::string_view backup, Pieces pieces,
                                      const PieceWritten& written = {}) const;
  Result<void> replace_keeping_backup(std::string_view name, std::string_view backup, std::string_view bytes) const {
    return replace_keeping_backup(name, backup, Pieces(&bytes, 1));
  }
  // Makes renames and new names in the folder durable.
  void sync() const;

 private:
  Folder(int descriptor, std::filesystem::path path) : descriptor_(descriptor), path_(std::move(path)) {}

  int descriptor_;
  std::filesystem::path path_;
};

bool is_valid_utf8(std::string_view text);
Failure not_utf8_failure(const std::filesystem::path& path);
// Replaces every byte that does not start a valid UTF-8 sequence with U+FFFD.
std::string repair_utf8(std::string_view text);

}  // namespace zembra::host::storage
