#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace zembra::app {

// The user's download folder: the XDG download directory, else ~/Downloads.
std::filesystem::path downloads_folder();

// The last part of a suggested file name, so a name like "../../x" cannot
// leave the download folder.
std::string final_name_part(std::string_view suggested_name);

// `name` inside `folder`, or "stem (1).ext", "stem (2).ext"... when taken.
std::filesystem::path free_destination(const std::filesystem::path& folder, const std::string& name);

// Saves every download of the context into the download folder without
// replacing an existing file.
void save_downloads_to_download_folder(WebKitWebContext* context);

}  // namespace zembra::app
