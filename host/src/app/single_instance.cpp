/*
 * Lets one process at a time own a data folder, and lets a later start bring the owner's window
 * forward. A file lock decides who owns the folder; a Unix socket only carries the request to
 * present. claim either returns an object that holds the lock and listens, or contacts the owner
 * and returns null. The socket file is replaced and removed only while the lock is held, so a
 * process never deletes the socket of another owner.
 */
#include "single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gio/gunixsocketaddress.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace zembra::app {
namespace {

// Private per-user runtime folder when there is one; the data folder otherwise.
std::filesystem::path socket_path_for(const std::filesystem::path& data_folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0' || !std::filesystem::is_directory(runtime)) {
    return data_folder / "instance.sock";
  }
  // Sixteen hex digits of the folder's hash give each data folder its own socket name and keep it
  // short: 36 characters, however long the folder's path is.
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_folder.c_str(), -1);
  std::filesystem::path path = std::filesystem::path(runtime) / ("com.zembra.app-" + std::string(digest, 16) + ".sock");
  g_free(digest);
  return path;
}

bool fill_address(sockaddr_un& address, const std::filesystem::path& path) {
  address = {};
  address.sun_family = AF_UNIX;
  // The path must leave room for a closing null byte, which the zeroed address already holds: with
  // a 108-byte sun_path, 107 bytes fit.
  if (path.native().size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return true;
}

// Asks the running instance to present its window: connecting is the request,
// the instance closing the connection is the answer.
bool ask_running_instance_to_present(const std::filesystem::path& socket_path) {
  sockaddr_un address;
  if (!fill_address(address, socket_path)) return false;
  // The running instance may still be starting; its socket appears shortly.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // A new socket is made for each attempt; 50 attempts with 100 ms pauses give a starting
    // instance about five seconds.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      timeval timeout{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
      char byte;
      // Zero means the other side closed the connection, which is the answer; a timeout after five
      // seconds returns -1 and counts as none.
      const bool answered = read(fd, &byte, 1) == 0;
      close(fd);
      return answered;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

GSocketService* listen_on(const std::filesystem::path& socket_path) {
  std::filesystem::remove(socket_path);  // left by an instance that crashed; we hold the lock
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GSocketService* service = g_socket_service_new();
  GError* error = nullptr;
  const gboolean listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                           G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  // Failing to listen is not fatal: this instance keeps the lock and runs on, but later starts get
  // no answer.
  if (!listening) {
    std::fprintf(stderr, "zembra: a second start cannot reach this window: %s\n", error->message);
    g_error_free(error);
    g_object_unref(service);
    return nullptr;
  }
  return service;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& data_folder) {
  std::filesystem::create_directories(data_folder);
  const std::filesystem::path lock_path = data_folder / "instance.lock";
  // Close-on-exec matters because a flock lock lasts while any copy of the descriptor is open, so
  // a child program could otherwise keep it held.
  const int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) throw std::runtime_error("cannot open " + lock_path.string() + ": " + std::strerror(errno));
  const std::filesystem::path socket_path = socket_path_for(data_folder);
  // The kernel drops this lock when the process ends, even in a crash, so a leftover lock file
  // does not block the next start. LOCK_NB makes a second start fail here at once instead of
  // waiting.
  if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, socket_path));
  }
  close(lock_fd);
  if (!ask_running_instance_to_present(socket_path)) {
    std::fprintf(stderr, "zembra: Zembra is already running for %s but did not answer\n", data_folder.c_str());
  }
  return nullptr;
}

SingleInstance::SingleInstance(int lock_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), socket_path_(std::move(socket_path)) {
  service_ = listen_on(socket_path_);
  // Connections are reported through the main loop, so one made earlier waits until the loop runs.
  if (service_ != nullptr) g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
}

SingleInstance::~SingleInstance() {
  if (service_ != nullptr) {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
    std::error_code ignored;
    std::filesystem::remove(socket_path_, ignored);
  }
  // Released last: the socket file must be gone before another process can take the lock and
  // create its own.
  close(lock_fd_);
}

void SingleInstance::on_present_request(std::function<void()> present) { present_ = std::move(present); }

gboolean SingleInstance::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
  auto* instance = static_cast<SingleInstance*>(self);
  // A request that arrives before a handler is set is still answered, but presents nothing.
  if (instance->present_) instance->present_();
  // Closing answers the caller: the window has been presented.
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  return TRUE;
}

}  // namespace zembra::app
