#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace zembra::app {

// One running instance per data folder, so two windows never overwrite each
// other's saves. A lock file in the data folder decides who runs; later
// starts ask the running one over a local socket to show its window.
// Works with or without a session bus.
class SingleInstance {
 public:
  // The guard of a new primary instance, or nullptr when another instance
  // holds the folder and has been asked to present its window.
  static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& data_folder);

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  // Called on the main loop whenever a later start asks for the window.
  void on_present_request(std::function<void()> present);

 private:
  SingleInstance(int lock_fd, std::filesystem::path socket_path);
  static gboolean on_incoming(GSocketService* service, GSocketConnection* connection, GObject* source, gpointer self);

  int lock_fd_;
  std::filesystem::path socket_path_;
  GSocketService* service_ = nullptr;
  std::function<void()> present_;
};

}  // namespace zembra::app
