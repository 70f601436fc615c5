/*
 * Reads, replaces and copies files by name relative to an open folder descriptor, so that a path
 * is not resolved again between one step and the next. A write fills a temporary file in the
 * target's folder, flushes and closes it, renames it over the target and then flushes the folder;
 * that order keeps a half-written file from appearing under the real name. A copy first tries a
 * hard link and falls back to copying bytes. The functions that take a whole path open its parent
 * folder and hand the file name to the Folder methods. System errors become Failure values through
 * one helper, which tells a refused link from a disk error.
 */
#include "storage/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "storage/in_parts.hpp"

namespace zembra::host::storage {
namespace {

namespace fs = std::filesystem;

// ELOOP becomes FailureCode::refused, any other error FailureCode::disk. Some callers pass a
// constant instead of errno: ELOOP once they have found a link themselves, ENOSPC for a write that
// took nothing.
Failure system_failure(std::string_view action, const fs::path& path, int error) {
  if (error == ELOOP) {
    return Failure{"Refused to follow a link: " + path.string() + " is a symbolic link", FailureCode::refused};
  }
  return Failure{std::string(action) + " " + path.string() + ": " + std::strerror(error), FailureCode::disk};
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
  // Hands the descriptor to the caller, who must close it; the -1 left behind keeps the destructor
  // from closing it as well.
  int release() { return std::exchange(descriptor_, -1); }
  void reset(int descriptor) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = descriptor;
  }
  // Closes now and reports the error close() gives (a late write error on some file systems).
  int close_reporting() {
    // The member is set to -1 before close() is judged, so the destructor never closes the same
    // number again, even when close() fails.
    const int result = ::close(std::exchange(descriptor_, -1));
    return result == 0 ? 0 : errno;
  }

 private:
  int descriptor_;
};

// A name in the folder that no other writer uses.
std::string temporary_name(std::string_view target) {
  static std::mt19937_64 generator{std::random_device{}()};
  std::ostringstream name;
  name << '.' << target << ".tmp-" << std::hex << generator();
  return name.str();
}

// One writev per IOV_MAX pieces; a short write resumes inside the piece it stopped in.
Result<void> write_all(int descriptor, Pieces pieces, const fs::path& path, const PieceWritten& piece_written) {
  std::vector<iovec> batch;
  batch.reserve(std::min<std::size_t>(IOV_MAX, pieces.size()));
  while (!pieces.empty()) {
    const Pieces taken = pieces.first(std::min<std::size_t>(IOV_MAX, pieces.size()));
    pieces = pieces.subspan(taken.size());
    batch.clear();
    for (const std::string_view piece : taken) {
      // Empty pieces are left out, so a batch of nothing but empty pieces makes no system call and
      // a result of 0 below can only mean that no byte was taken.
      if (!piece.empty()) batch.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    iovec* next = batch.data();
    std::size_t left = batch.size();
    while (left > 0) {
      const ssize_t written = ::writev(descriptor, next, static_cast<int>(left));
      if (written < 0) {
        if (errno == EINTR) continue;
        return system_failure("cannot write", path, errno);
      }
      // Taking nothing is reported as a full disk; trying again could loop for ever.
      if (written == 0) return system_failure("cannot write", path, ENOSPC);
      auto count = static_cast<std::size_t>(written);
      // Steps over the pieces written whole, then trims the one the write stopped in. With pieces
      // of 10, 20 and 30 bytes and 25 written, the first is dropped, leaving 15; the second then
      // starts 15 bytes further on with 5 left. Testing `left` first keeps `next` from being read
      // past the batch.
      for (; left > 0 && count >= next->iov_len; --left, ++next) count -= next->iov_len;
      if (count > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + count;
        next->iov_len -= count;
      }
    }
    // The callback runs only after the whole batch has been taken, and gets the empty pieces too,
    // so it sees exactly the sequence the caller passed.
    if (piece_written) {
      for (const std::string_view piece : taken) piece_written(piece);
    }
  }
  return {};
}

// Writes a new file `name` in the folder and flushes it; keeps the permissions
// of the file it will replace.
Result<void> write_new_file(const Folder& folder, const std::string& name, std::string_view replaces, Pieces pieces,
                            const PieceWritten& piece_written) {
  const fs::path path = folder.path() / name;
  FileDescriptor descriptor(
      ::openat(folder.descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (descriptor.get() < 0) return system_failure("cannot create", path, errno);
  struct stat existing {};
  // When there is no file to replace, the new one keeps the mode openat() gave it: 0666 less the
  // process's umask.
  if (::fstatat(folder.descriptor(), std::string(replaces).c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    ::fchmod(descriptor.get(), existing.st_mode & 07777);
  }
  if (auto written = write_all(descriptor.get(), pieces, path, piece_written); !written) return written;
  // The flush has to come before the caller's rename: otherwise a crash could leave the real name
  // pointing at contents that never reached the disk.
  if (::fsync(descriptor.get()) != 0) return system_failure("cannot flush", path, errno);
  if (const int error = descriptor.close_reporting(); error != 0) return system_failure("cannot close", path, error);
  return {};
}

Result<void> rename_within(const Folder& folder, const std::string& from, std::string_view to) {
  const std::string target(to);
  if (::renameat(folder.descriptor(), from.c_str(), folder.descriptor(), target.c_str()) != 0) {
    // Saved first, since the clean-up call that follows can overwrite errno.
    const int error = errno;
    ::unlinkat(folder.descriptor(), from.c_str(), 0);
    return system_failure("cannot replace", folder.path() / target, error);
  }
  return {};
}

// Stores the name it chose in `temporary`, which the caller needs for the rename that finishes the
// write or for removing the file.
Result<void> write_temporary(const Folder& folder, std::string_view name, Pieces pieces, std::string& temporary,
                             const PieceWritten& piece_written = {}) {
  temporary = temporary_name(name);
  if (auto written = write_new_file(folder, temporary, name, pieces, piece_written); !written) {
    ::unlinkat(folder.descriptor(), temporary.c_str(), 0);
    return written;
  }
  return {};
}

// Reads [offset, offset + length) of the file into `into`; answers how much there was, short at
// the file's end, or -1 with errno.
ssize_t read_range(int descriptor, char* into, std::size_t length, off_t offset) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t count = ::pread(descriptor, into + done, length - done, offset + static_cast<off_t>(done));
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<std::size_t>(count);
  }
  return static_cast<ssize_t>(done);
}

// A long history's text is most of its first load's memory. Where the system gives huge pages on
// request, it then takes a few dozen page faults to fill instead of tens of thousands, which on a
// virtual machine cost more than the copy out of the page cache.
void ask_for_huge_pages(std::string& text) {
  constexpr std::size_t worth_it = 4u << 20;
  if (text.capacity() < worth_it) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  // madvise() wants a start on a page boundary, so the start is rounded up and the end down, which
  // also keeps the advice inside the text's own memory. With 4096-byte pages, a text from 5000 to
  // 5000000 gives 8192 to 4997120.
  const std::uintptr_t begin = (start + page - 1) / page * page, end = (start + text.capacity()) / page * page;
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Straight into the text, a long file in parts side by side (one core copies out of the page cache
// at a fraction of the memory's speed); a file that changes size meanwhile is read to its end as it
// is then.
Result<std::string> read_bytes(int descriptor, const fs::path& path) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return system_failure("cannot read", path, errno);
  const auto size = static_cast<std::size_t>(status.st_size);
  std::string bytes;
  bytes.reserve(size);
  ask_for_huge_pages(bytes);  // before its memory is first touched
  bytes.resize(size);
  // Each part writes only its own slot in these arrays and its own range of the text, so the parts
  // need no lock.
  std::array<ssize_t, kMostParts> counts{};
  std::array<std::size_t, kMostParts> lengths{};
  const std::size_t parts =
      in_parts(size, std::size_t{4} << 20, [&](std::size_t from, std::size_t to, std::size_t part) {
        lengths[part] = to - from;
        counts[part] = read_range(descriptor, bytes.data() + from, to - from, static_cast<off_t>(from));
        // errno belongs to the thread that made the call, so it is stored here as a negative
        // number for the loop below to report.
        if (counts[part] < 0) counts[part] = -errno;
      });
  // Adds up the parts in file order and stops at the first short one, so the kept bytes have no
  // gap. If three parts of 4 MiB bring 4, 1 and 0 MiB, the text is cut to 5 MiB and reading goes
  // on from there.
  std::size_t kept = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    if (counts[part] < 0) return system_failure("cannot read", path, static_cast<int>(-counts[part]));
    kept += static_cast<std::size_t>(counts[part]);
    // The file ended in this part: any after it read nothing the file still holds.
    if (static_cast<std::size_t>(counts[part]) < lengths[part]) break;
  }
  bytes.resize(kept);
  // Then whatever it holds beyond, read on in order: also all there is of a file without a size.
  if (kept > 0 && ::lseek(descriptor, static_cast<off_t>(kept), SEEK_SET) < 0) {
    return system_failure("cannot read", path, errno);
  }
  // The parallel reads did not move the descriptor's position, hence the seek to `kept` before
  // this loop. For a file that kept its size, the first read here returns 0 and ends it.
  char buffer[1 << 16];
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count == 0) return bytes;
    if (count < 0) {
      if (errno == EINTR) continue;
      return system_failure("cannot read", path, errno);
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

// Makes `copy` a name for what `source` holds now, without syncing the folder.
Result<void> link_copy(const Folder& folder, std::string_view source, std::string_view copy) {
  const std::string source_name(source);
  const std::string temporary = temporary_name(copy);
  struct stat status {};
  if (::fstatat(folder.descriptor(), source_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return system_failure("cannot open", folder.path() / source_name, errno);
  }
  // linkat() without flags would give the symbolic link itself a second name rather than the file
  // it points to, so a link is turned away first.
  if (S_ISLNK(status.st_mode)) return system_failure("cannot open", folder.path() / source_name, ELOOP);
  // linkat() fails when the new name exists, so the link is made under a temporary name and
  // renamed over the earlier copy.
  if (::linkat(folder.descriptor(), source_name.c_str(), folder.descriptor(), temporary.c_str(), 0) == 0) {
    return rename_within(folder, temporary, copy);
  }
  // No hard links here (another file system, FAT, ...): copy the bytes instead.
  const FileDescriptor descriptor(
      ::openat(folder.descriptor(), source_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (descriptor.get() < 0) return system_failure("cannot open", folder.path() / source_name, errno);
  auto bytes = read_bytes(descriptor.get(), folder.path() / source_name);
  if (!bytes) return bytes.failure();
  std::string copied;
  const std::string_view copied_bytes = bytes.value();
  if (auto written = write_temporary(folder, copy, Pieces(&copied_bytes, 1), copied); !written) return written;
  return rename_within(folder, copied, copy);
}

// A bare name such as "config.json" has an empty parent, which stands for the current folder. The
// parent goes in as the trusted part, so links in it are followed; only the file itself is opened
// without following them.
Result<Folder> open_parent(const fs::path& file) {
  const fs::path parent = file.parent_path();
  return Folder::open(parent.empty() ? fs::path(".") : parent, {}, false);
}

// Answers the length of the valid sequence starting at `at`, or 0 when there is none; `at` must
// lie inside the text. E2 82 AC gives 3, while E2 82 at the end of the text gives 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Only the second byte ever has a narrower range than 80 to BF. ED A0 80 would encode the
  // surrogate U+D800 and fails because A0 is above 9F.
  unsigned char lowest_second = 0x80, highest_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lowest_second = 0xA0;   // overlong
    if (lead == 0xED) highest_second = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lowest_second = 0x90;   // overlong
    if (lead == 0xF4) highest_second = 0x8F;  // above U+10FFFF
  } else {
    // Covers stray continuation bytes, C0 and C1, which could only begin overlong forms, and F5
    // upwards, which would lie beyond U+10FFFF.
    return 0;
  }
  // Must come before the second byte is read, as the text may end right after the lead byte.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < lowest_second || byte(at + 1) > highest_second) return 0;
  for (std::size_t index = at + 2; index < at + length; ++index) {
    if ((byte(index) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

Result<Folder> Folder::open(const fs::path& trusted, const fs::path& inside, bool create) {
  if (create) {
    if (auto created = create_folders(trusted); !created) return created.failure();
  }
  FileDescriptor current(::open(trusted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return system_failure("cannot open", trusted, errno);
  fs::path path = trusted;
  // Goes down one part at a time, opening each from its parent's descriptor. O_NOFOLLOW guards
  // only the last part of a path, so opening `inside` in one call would follow links in its
  // middle.
  for (const fs::path& part : inside) {
    path /= part;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(current.get(), part.c_str(), flags);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST is accepted because another process may have made the folder since the failed open;
      // the second open still refuses it if it is a link.
      if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
        return system_failure("cannot create", path, errno);
      }
      next = ::openat(current.get(), part.c_str(), flags);
    }
    // A link to something else than a folder gives ENOTDIR before ELOOP.
    if (next < 0 && errno == ENOTDIR) {
      struct stat status {};
      if (::fstatat(current.get(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        errno = ELOOP;
      } else {
        // Put back because fstatat() may have changed errno, which the failure below reports.
        errno = ENOTDIR;
      }
    }
    if (next < 0) return system_failure("cannot open", path, errno);
    // Closes the parent only now that its child is open.
    current.reset(next);
  }
  return Folder(current.release(), std::move(path));
}

// The moved-from folder holds -1, which its destructor skips, so just one object closes the
// descriptor.
Folder::Folder(Folder&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Folder::~Folder() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool Folder::contains(std::string_view name) const {
  struct stat status {};
  return ::fstatat(descriptor_, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<std::string> Folder::read_bytes(std::string_view name) const {
  const fs::path path = path_ / name;
  const FileDescriptor descriptor(::openat(descriptor_, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (descriptor.get() < 0) return system_failure("cannot open", path, errno);
  return storage::read_bytes(descriptor.get(), path);
}

Result<std::string> Folder::read_text(std::string_view name) const {
  auto text = read_bytes(name);
  // A failed read is passed on as it is; only bytes that were read get the check.
  if (text && !is_valid_utf8(text.value())) return not_utf8_failure(path_ / name);
  return text;
}

Failure not_utf8_failure(const fs::path& path) {
  return Failure{"cannot read " + path.string() + ": the file is not UTF-8 text", FailureCode::disk};
}

Result<void> Folder::write_atomically(std::string_view name, std::string_view bytes) const {
  std::string temporary;
  if (auto written = write_temporary(*this, name, Pieces(&bytes, 1), temporary); !written) return written;
  if (auto renamed = rename_within(*this, temporary, name); !renamed) return renamed;
  sync();
  return {};
}

Result<void> Folder::snapshot(std::string_view source, std::string_view copy) const {
  if (auto linked = link_copy(*this, source, copy); !linked) return linked;
  sync();
  return {};
}

// With version 2 in `name` and version 1 in `backup`, writing version 3 first puts it in a
// temporary file, then makes `backup` version 2, then `name` version 3. A stop between the last
// two steps leaves version 2 under both names. When `name` does not exist yet, `backup` is left
// alone.
Result<void> Folder::replace_keeping_backup(std::string_view name, std::string_view backup, Pieces pieces,
                                            const PieceWritten& piece_written) const {
  std::string temporary;
  if (auto written = write_temporary(*this, name, pieces, temporary, piece_written); !written) return written;
  if (contains(name)) {
    if (auto kept = link_copy(*this, name, backup); !kept) {
      ::unlinkat(descriptor_, temporary.c_str(), 0);
      return kept;
    }
  }
  if (auto renamed = rename_within(*this, temporary, name); !renamed) return renamed;
  sync();
  return {};
}

void Folder::sync() const { ::fsync(descriptor_); }

bool path_exists(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

Result<void> create_folders(const fs::path& folder) {
  std::error_code error;
  // The overload with an error code does not throw, and a folder that already exists is no error.
  fs::create_directories(folder, error);
  if (error) return Failure{"cannot create " + folder.string() + ": " + error.message(), FailureCode::disk};
  return {};
}

Result<std::string> read_text_file(const fs::path& path) {
  auto folder = open_parent(path);
  if (!folder) return folder.failure();
  return folder.value().read_text(path.filename().string());
}

Result<void> write_file_atomically(const fs::path& target, std::string_view bytes) {
  auto folder = open_parent(target);
  if (!folder) return folder.failure();
  return folder.value().write_atomically(target.filename().string(), bytes);
}

Result<void> snapshot_file(const fs::path& source, const fs::path& copy) {
  // The parents are compared as written, without resolving them. Within one folder the copy can be
  // a hard link; otherwise the bytes are read, checked as UTF-8 and written anew.
  if (source.parent_path() == copy.parent_path()) {
    auto folder = open_parent(copy);
    if (!folder) return folder.failure();
    return folder.value().snapshot(source.filename().string(), copy.filename().string());
  }
  auto bytes = read_text_file(source);
  if (!bytes) return bytes.failure();
  return write_file_atomically(copy, bytes.value());
}

bool is_valid_utf8(std::string_view text) {
  constexpr std::uint64_t high_bits = 0x8080808080808080u;
  for (std::size_t at = 0; at < text.size();) {
    // A document is mostly ASCII: eight bytes without a high bit pass at once (90 MB: 79 ms to 21).
    if (std::uint64_t eight = 0; at + sizeof eight <= text.size()) {
      // memcpy() allows any alignment, and byte order does not matter because the mask is the same
      // for each byte.
      std::memcpy(&eight, text.data() + at, sizeof eight);
      if ((eight & high_bits) == 0) {
        at += sizeof eight;
        continue;
      }
    }
    // Reached for a group with a non-ASCII byte and for the last few bytes. It moves on by one
    // character, then the fast test is tried again from there.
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
      // Moves on by a single byte, so a valid character right after a bad byte survives: 61 FF 62
      // becomes "a", U+FFFD, "b". A cut-off E2 82 at the end gives two replacements. Each takes
      // three bytes, so the result can outgrow the reserved size.
      ++at;
    } else {
      repaired.append(text.substr(at, length));
      at += length;
    }
  }
  return repaired;
}

}  // namespace zembra::host::storage
