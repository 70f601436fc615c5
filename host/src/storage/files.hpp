// File primitives shared by the bootstrap config and the data folders. Every write
// goes to a temporary file in the target's folder, is flushed to disk and renamed
// over the target, so a reader (or a crash) sees the old file or the new one, never
// a mix. Failure texts are "<what was done> <path>: <system message>".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/result.hpp"

namespace zembra::host::storage {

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

bool is_valid_utf8(std::string_view text);
// Replaces every byte that does not start a valid UTF-8 sequence with U+FFFD.
std::string repair_utf8(std::string_view text);

}  // namespace zembra::host::storage
