/*
 * Gets an update installer onto disk, either over https with libcurl or from bytes already in
 * memory, then verifies and launches it. Both public entry points build an InstallerFile, fill it,
 * close it and end in check_and_start. For a download, curl's callbacks work on a shared Transfer:
 * the end of the final headers opens the file, and each body piece is written, counted and
 * sometimes reported. A callback that wants to stop leaves its reason in the Transfer, where
 * download() picks it up. InstallerFile owns the descriptor throughout, so an early return also
 * cleans up.
 */
#include "update/download.hpp"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "update/installer.hpp"
#include "update/signature.hpp"
#include "update/update_files.hpp"

namespace zembra::host::update {
namespace {

constexpr std::string_view default_download_name = "Zembra_Setup_x64.run";
constexpr std::string_view default_bytes_name = "Zembra-Setup.run";

using Clock = std::chrono::steady_clock;

Failure with_prefix(std::string_view prefix, const Failure& cause) { return prefixed(prefix, cause); }

// Closes the file and deletes it unless kept: a download that fails or is refused
// leaves nothing that could be started by mistake.
class InstallerFile {
 public:
  // Only records the path. Until opened() is called the destructor deletes nothing, so a file that
  // already had this name survives an attempt that fails earlier.
  explicit InstallerFile(std::filesystem::path path) : path_(std::move(path)) {}
  // A copy would close the same descriptor and delete the same path a second time.
  InstallerFile(const InstallerFile&) = delete;
  InstallerFile& operator=(const InstallerFile&) = delete;
  ~InstallerFile() {
    (void)close();  // a kept file was closed and checked before; this one goes
    if (created_ && !kept_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }
  void opened(int fd) {
    fd_ = fd;
    created_ = true;
  }
  // May be called repeatedly: fd_ is cleared even when closing fails, so the destructor's later
  // call returns at once instead of closing a number another thread may have reused.
  Result<void> close() {
    if (fd_ < 0) return {};
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) return Failure{std::strerror(errno), FailureCode::disk};
    return {};
  }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool created_ = false;  // only a file this download made is deleted
  bool kept_ = false;
};

// Measures the file on disk, so it must run after the last write. An offer without a size passes
// here and rests on the signature alone.
Result<void> check_size(const std::filesystem::path& file, const Installer& installer) {
  if (!installer.size) return {};
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return Failure{error.message(), FailureCode::disk};
  if (size != *installer.size) {
    return Failure{
        "размер файла " + std::to_string(size) + " байт, а обновление обещало " + std::to_string(*installer.size),
        FailureCode::refused};
  }
  return {};
}

// Size and signature, then the run bit, then the start: a file that fails a check
// is never executable.
Result<void> check_and_start(InstallerFile& file, const Installer& installer, const UpdateSettings& settings,
                             std::string_view refused_prefix, std::string_view start_prefix) {
  // The two prefixes tell the user whether the installer was rejected (size, signature) or was
  // accepted but could not be run (permissions, start).
  if (auto size = check_size(file.path(), installer); !size) return with_prefix(refused_prefix, size.failure());
  if (auto signed_by_us = check_signature(file.path(), installer.signature, settings.public_key); !signed_by_us) {
    return with_prefix(refused_prefix, signed_by_us.failure());
  }
  // Read, write and execute for the owner, nothing for other users.
  if (chmod(file.path().c_str(), 0700) != 0) {
    return with_prefix(start_prefix, Failure{std::strerror(errno), FailureCode::disk});
  }
  if (auto started = start_installer(file.path()); !started) return with_prefix(start_prefix, started.failure());
  // Reached only once the start has succeeded; each return above leaves the file to be deleted by
  // its owner's destructor.
  file.keep();
  return {};
}

// libcurl's global setup has to finish before a handle is made; call_once makes simultaneous
// downloads wait for the first caller's setup.
void start_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One download's state, shared with curl's callbacks.
struct Transfer {
  // Set by download() for the length of the transfer, because the header callback queries the
  // status and length through it.
  CURL* curl = nullptr;
  InstallerFile* file = nullptr;
  const Installer* installer = nullptr;
  EventSink* events = nullptr;
  std::filesystem::path folder;

  bool body_started = false;       // a final answer below 400 arrived and the file is open
  std::optional<Failure> failure;  // ours, when a callback stopped the transfer
  std::uint64_t announced = 0;     // 0: the server did not say
  // Bytes already written to the file, not merely received from the network.
  std::uint64_t received = 0;
  Clock::time_point timer;

  void send(double progress, std::uint64_t total, std::string_view status) {
    events->send(
        std::string(progress_event),
        Json{{"progress", progress}, {"downloadedBytes", received}, {"totalBytes", total}, {"status", status}});
  }

  // Called at the end of each answer's headers; redirects have several.
  bool on_headers_end() {
    // curl_easy_getinfo writes through an untyped pointer, so this must be a long, as the length
    // below must be a curl_off_t.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
      failure = Failure{"Ошибка подключения к серверу: the server answered HTTP " + std::to_string(status)};
      return false;
    }
    if (status < 200 || (status >= 300 && status < 400)) return true;  // interim or followed redirect
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    announced = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    // Opening waits for the final answer, so a failed connection or a 404 creates no file. The
    // name comes from the path InstallerFile deletes, keeping the two in step.
    auto opened = open_installer_file(folder, file->path().filename().string());
    if (!opened) {
      failure = with_prefix("Не удалось создать временный файл: ", opened.failure());
      return false;
    }
    file->opened(opened.value());
    body_started = true;
    timer = Clock::now();
    return true;
  }

  bool on_piece(const char* data, std::size_t size) {
    if (!body_started) return true;  // the body of a redirect
    if (auto written = write_all(file->fd(), data, size); !written) {
      failure = with_prefix("Ошибка записи: ", written.failure());
      return false;
    }
    received += size;
    // A body larger than the offered installer is refused without filling the disk.
    if (installer->size && received > *installer->size) {
      failure = Failure{
          "Установщик отклонён: файл больше, чем обещало обновление (" + std::to_string(*installer->size) + " байт)",
          FailureCode::refused};
      return false;
    }
    const auto now = Clock::now();
    // Lets the last piece report even inside the interval: with 20000 bytes announced, the piece
    // that reaches 20000 is sent though the previous event was 5 ms ago.
    const bool size_reached = announced > 0 && received >= announced;
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - timer) > progress_interval || size_reached) {
      // With 65536 bytes announced and 16384 received this is 0.25; with no announced length it
      // stays 0.0 until the completed event.
      const double progress = announced > 0 ? std::min(1.0, static_cast<double>(received) / announced) : 0.0;
      send(progress, announced, "downloading");
      timer = now;
    }
    return true;
  }
};

// Returning a count other than the one given makes curl abort the transfer, which is how a false
// from the Transfer stops it.
std::size_t on_header_line(char* line, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view text(line, length);
  // A blank line closes a header block, and by then curl knows that answer's status and length.
  if (text == "\r\n" || text == "\n") return transfer.on_headers_end() ? length : 0;
  return length;
}

std::size_t on_body_piece(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t length = size * count;
  return static_cast<Transfer*>(user)->on_piece(data, length) ? length : 0;
}

Result<void> download(const std::string& url, Transfer& transfer, const UpdateSettings& settings) {
  start_curl_once();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return Failure{"Ошибка подключения к серверу: the HTTP client could not start"};
  transfer.curl = curl;
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // check_download_address sees only the first address; this holds redirect targets to https too.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for timeouts, which is unsafe in a process with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.time_limit.count()));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(download_piece_size));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_piece);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (!settings.trusted_certificates.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, settings.trusted_certificates.c_str());
    // Clears the default certificate directory, which would otherwise still be consulted beside
    // the given file.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  transfer.curl = nullptr;

  // Goes first because a callback's stop also gives a curl error code, whose generic write error
  // text would hide the real reason.
  if (transfer.failure) return *transfer.failure;
  if (code != CURLE_OK) {
    const std::string cause = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return Failure{(transfer.body_started ? "Ошибка скачивания: " : "Ошибка подключения к серверу: ") + cause};
  }
  if (!transfer.body_started) return Failure{"Ошибка подключения к серверу: the server sent no answer"};
  // Marks the end of the transfer only; closing, checks and start still follow and can fail.
  // Without an announced length the received count serves as the total.
  transfer.send(1.0, transfer.announced > 0 ? transfer.announced : transfer.received, "completed");
  // Closing can reveal a delayed write error, and Linux will not execute a file that is still open
  // for writing.
  if (auto closed = transfer.file->close(); !closed) return with_prefix("Ошибка записи: ", closed.failure());
  return {};
}

}  // namespace

Result<void> check_download_address(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  bool https = url.size() > scheme.size();
  for (std::size_t i = 0; https && i < scheme.size(); ++i) {
    https = std::tolower(static_cast<unsigned char>(url[i])) == scheme[i];
  }
  if (https) return {};
  return Failure{"Обновления скачиваются только по https, а не по адресу " + std::string(url), FailureCode::refused};
}

Result<void> download_and_install(const std::string& url, const Installer& installer, const UpdateSettings& settings,
                                  EventSink& events) {
  // Comes before the folder or file is touched, so a refused address leaves no trace on disk.
  if (auto address = check_download_address(url); !address) return address;
  const std::string name = final_name_part(installer.file_name.value_or(""), default_download_name);
  create_updates_folder(settings.folder);
  InstallerFile file(settings.folder / name);
  Transfer transfer;
  transfer.file = &file;
  transfer.installer = &installer;
  transfer.events = &events;
  transfer.folder = settings.folder;
  if (auto downloaded = download(url, transfer, settings); !downloaded) return downloaded;
  return check_and_start(file, installer, settings, "Установщик отклонён: ", "Не удалось запустить инсталлятор: ");
}

Result<void> install_bytes(std::span<const std::uint8_t> bytes, const Installer& installer,
                           const UpdateSettings& settings) {
  const std::string name = final_name_part(installer.file_name.value_or(""), default_bytes_name);
  create_updates_folder(settings.folder);
  InstallerFile file(settings.folder / name);
  auto opened = open_installer_file(settings.folder, name);
  if (!opened) return with_prefix("Failed to write update file: ", opened.failure());
  file.opened(opened.value());
  if (auto written = write_all(file.fd(), bytes.data(), bytes.size()); !written) {
    return with_prefix("Failed to write update file: ", written.failure());
  }
  // As with a download, the descriptor must be closed before the file is checked and started.
  // Surplus bytes are noticed only by the size check that follows, since no piece-by-piece limit
  // applies here.
  if (auto closed = file.close(); !closed) return with_prefix("Failed to write update file: ", closed.failure());
  return check_and_start(file, installer, settings, "Installer refused: ", "Failed to launch installer: ");
}

}  // namespace zembra::host::update
