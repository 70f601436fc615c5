/*
 * Gives each download of a web context a destination in the user's download folder. Starting a
 * download connects the handlers that choose its path and log its failure. The path is built by
 * cutting the suggested name down to its last part and then numbering it until no existing entry
 * has that name.
 */
#include "downloads.hpp"

#include <cstdio>
#include <system_error>

namespace zembra::app {
namespace {

bool is_taken(const std::filesystem::path& path) {
  std::error_code error;
  // symlink_status: a dangling link still occupies the name.
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested_name, gpointer) {
  const std::filesystem::path folder = downloads_folder();
  std::error_code error;
  // The error_code overload keeps an exception from passing through GLib's C code.
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path destination = free_destination(folder, final_name_part(suggested_name));
  // Covers a file that appears after the name was checked: the download then fails instead of
  // replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, destination.c_str());
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError* error, gpointer) {
  std::fprintf(stderr, "zembra: download failed: %s\n", error->message);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

}  // namespace

std::filesystem::path downloads_folder() {
  if (const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

std::string final_name_part(std::string_view suggested_name) {
  const std::size_t separator = suggested_name.find_last_of("/\\");
  // Both separators count, so "C:\tmp\a.pdf" gives "a.pdf", while "dir/" leaves nothing and
  // becomes "download".
  std::string name(separator == std::string_view::npos ? suggested_name : suggested_name.substr(separator + 1));
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::filesystem::path free_destination(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path candidate = folder / name;
  const std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".profile" becomes ".profile (1)", and "a.tar.gz" becomes
  // "a.tar (1).gz".
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : "";
  for (int copy = 1; is_taken(candidate); ++copy) {
    // Built from the stem each time, so numbers do not pile up as "(1) (2)".
    candidate = folder / (stem + " (" + std::to_string(copy) + ")" + extension);
  }
  return candidate;
}

void save_downloads_to_download_folder(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace zembra::app
