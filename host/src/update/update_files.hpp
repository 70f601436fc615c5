// Where downloaded installers go and under which name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zembra::host::update {

// $XDG_RUNTIME_DIR (when absolute), else /tmp, joined with "zembra_updates".
std::filesystem::path updates_folder();

// The part after the last "/" or "\", or `fallback` when that is empty, "." or "..".
std::string final_name_part(std::string_view name, std::string_view fallback);

// Creates `folder` with its parents, mode 0700. A failure is not reported here:
// open_installer_file() reports it.
void create_updates_folder(const std::filesystem::path& folder);

// Creates or truncates `folder`/`name` for writing (mode 0600). Refuses a folder
// that is not a real directory of this user closed to others, and a file that is a
// link: under /tmp anyone could have prepared either. Answers the open descriptor.
Result<int> open_installer_file(const std::filesystem::path& folder, const std::string& name);

// Writes all of `size` bytes, retrying interrupted and short writes.
Result<void> write_all(int fd, const void* data, std::size_t size);

}  // namespace zembra::host::update
