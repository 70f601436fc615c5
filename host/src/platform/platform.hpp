// What the host commands need from the operating system. A backend
// (platform/gtk) implements this class once per process and hands it to
// register_host_commands() (bridge/commands.hpp); the commands call it on the main
// thread. Nothing here may end the process: every failure is a Failure whose text
// is the system's own message, which the commands pass to the page.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace zembra::host {

class Platform {
 public:
  virtual ~Platform() = default;

  // The application window (the page's only window).
  virtual Result<void> minimize_window() = 0;
  virtual Result<void> close_window() = 0;
  // Hands the pointer to the window system's move loop, as a press on a system
  // title bar would (from the last primary-button press on the web view).
  virtual Result<void> start_window_drag() = 0;
  virtual Result<bool> is_window_maximized() = 0;
  virtual Result<void> maximize_window() = 0;
  virtual Result<void> unmaximize_window() = 0;

  // Native folder picker, modal, no owner window, no starting folder. Blocks until
  // the user answers: the chosen folder's full path, or nothing when cancelled. The
  // command registry holds back other commands until it returns.
  virtual std::optional<std::string> pick_folder(const std::string& title) = 0;

  // Native save dialog, modal like pick_folder(), with `suggested_name` filled in;
  // it asks before replacing a file. The chosen path, or nothing when cancelled.
  virtual std::optional<std::string> pick_save_file(const std::string& title, const std::string& suggested_name) = 0;
  // Native open dialog for one existing file, offering names that end in any of
  // `extensions` (".json"), in either case. The chosen path, or nothing when cancelled.
  virtual std::optional<std::string> pick_open_file(const std::string& title,
                                                    const std::vector<std::string>& extensions) = 0;

  // The user's protected secret store. Blocking (D-Bus round trips): the commands
  // call them only inside run_blocking(). A failure's text is the cause, e.g. "no
  // Secret Service on the session bus"; the commands add their own prefix.
  virtual Result<void> store_secret(const std::string& name, const std::string& value) = 0;
  virtual Result<std::optional<std::string>> lookup_secret(const std::string& name) = 0;
  virtual Result<void> clear_secret(const std::string& name) = 0;

  // Runs `work` on a worker thread and calls `done` with its outcome on the main
  // thread. When `work` has not finished within `limit`, `done` gets Failure{"no
  // answer within N s"} instead and the late outcome is dropped. `done` is called
  // exactly once.
  using BlockingWork = std::function<Result<nlohmann::ordered_json>()>;
  using BlockingDone = std::function<void(Result<nlohmann::ordered_json>)>;
  virtual void run_blocking(BlockingWork work, std::chrono::seconds limit, BlockingDone done) = 0;

  // Opens an address with the system's default handler. Called only with
  // addresses that passed is_openable_address() (bridge/commands.hpp).
  virtual Result<void> open_address(const std::string& address) = 0;
};

}  // namespace zembra::host
