#include "storage/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>

namespace zembra::host::storage {
namespace {

namespace fs = std::filesystem;

Failure system_failure(std::string_view action, const fs::path& path, int error) {
  return Failure{std::string(action) + " " + path.string() + ": " + std::strerror(error)};
}

// Closes the descriptor it holds when it goes away.
class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int get() const { return descriptor_; }
  // Closes now and reports the error close() gives (a late write error on some file systems).
  int close_reporting() {
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int descriptor_;
};

// A name in the target's folder that no other writer uses.
fs::path temporary_sibling(const fs::path& target) {
  static std::mt19937_64 generator{std::random_device{}()};
  std::ostringstream name;
  name << '.' << target.filename().string() << ".tmp-" << std::hex << generator();
  return target.parent_path() / name.str();
}

Result<void> write_all(int descriptor, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_failure("cannot write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// A rename is durable only once the folder holding the new name is flushed too.
void sync_folder(const fs::path& folder) {
  const FileDescriptor descriptor(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (descriptor.get() >= 0) ::fsync(descriptor.get());
}

Result<void> write_temporary(const fs::path& temporary, const fs::path& target, std::string_view bytes) {
  FileDescriptor descriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (descriptor.get() < 0) return system_failure("cannot create", temporary, errno);
  // Keep permissions the user gave the file it replaces.
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) ::fchmod(descriptor.get(), existing.st_mode & 07777);
  if (auto written = write_all(descriptor.get(), bytes, temporary); !written) return written;
  if (::fsync(descriptor.get()) != 0) return system_failure("cannot flush", temporary, errno);
  if (const int error = descriptor.close_reporting(); error != 0) {
    return system_failure("cannot close", temporary, error);
  }
  return {};
}

Result<std::string> read_bytes(const fs::path& path) {
  const FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.get() < 0) return system_failure("cannot open", path, errno);
  struct stat status {};
  if (::fstat(descriptor.get(), &status) != 0) return system_failure("cannot read", path, errno);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
    if (count == 0) return bytes;
    if (count < 0) {
      if (errno == EINTR) continue;
      return system_failure("cannot read", path, errno);
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

Result<void> rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::unlink(from.c_str());
    return system_failure("cannot replace", to, error);
  }
  sync_folder(to.parent_path());
  return {};
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char lowest_second = 0x80, highest_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lowest_second = 0xA0;  // overlong
    if (lead == 0xED) highest_second = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lowest_second = 0x90;  // overlong
    if (lead == 0xF4) highest_second = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < lowest_second || byte(at + 1) > highest_second) return 0;
  for (std::size_t index = at + 2; index < at + length; ++index) {
    if ((byte(index) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

bool path_exists(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

Result<void> create_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return Failure{"cannot create " + folder.string() + ": " + error.message()};
  return {};
}

Result<std::string> read_text_file(const fs::path& path) {
  auto text = read_bytes(path);
  if (!text) return text;
  if (!is_valid_utf8(text.value())) return Failure{"cannot read " + path.string() + ": the file is not UTF-8 text"};
  return text;
}

Result<void> write_file_atomically(const fs::path& target, std::string_view bytes) {
  const fs::path temporary = temporary_sibling(target);
  if (auto written = write_temporary(temporary, target, bytes); !written) {
    ::unlink(temporary.c_str());
    return written;
  }
  return rename_over(temporary, target);
}

Result<void> snapshot_file(const fs::path& source, const fs::path& copy) {
  const fs::path temporary = temporary_sibling(copy);
  if (::link(source.c_str(), temporary.c_str()) == 0) return rename_over(temporary, copy);
  // No hard links here (another file system, FAT, ...): copy the bytes instead.
  const auto bytes = read_bytes(source);
  if (!bytes) return bytes.failure();
  return write_file_atomically(copy, bytes.value());
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string repair_utf8(std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) {
      repaired += "\xEF\xBF\xBD";
      ++at;
    } else {
      repaired.append(text.substr(at, length));
      at += length;
    }
  }
  return repaired;
}

}  // namespace zembra::host::storage
