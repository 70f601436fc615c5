#include "update/update_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zembra::host::update {

std::filesystem::path updates_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::filesystem::path base =
      runtime != nullptr && std::filesystem::path(runtime).is_absolute() ? runtime : "/tmp";
  return base / "zembra_updates";
}

std::string final_name_part(std::string_view name, std::string_view fallback) {
  const auto separator = name.find_last_of("/\\");
  const std::string_view last = separator == std::string_view::npos ? name : name.substr(separator + 1);
  if (last.empty() || last == "." || last == "..") return std::string(fallback);
  return std::string(last);
}

void create_updates_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
}

Result<int> open_installer_file(const std::filesystem::path& folder, const std::string& name) {
  struct stat folder_status {};
  if (lstat(folder.c_str(), &folder_status) != 0) return Failure{std::strerror(errno), FailureCode::disk};
  if (!S_ISDIR(folder_status.st_mode) || folder_status.st_uid != geteuid() || (folder_status.st_mode & 077) != 0) {
    return Failure{folder.string() + " is not a private folder of this user", FailureCode::refused};
  }
  const std::filesystem::path path = folder / name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Failure{std::strerror(errno), FailureCode::disk};
  return fd;
}

Result<void> write_all(int fd, const void* data, std::size_t size) {
  const auto* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, next, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Failure{std::strerror(errno), FailureCode::disk};
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace zembra::host::update
