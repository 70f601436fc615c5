// Stands in for the window system, folder picker and secret store, which need a
// display and a session bus; the real backend is exercised by the end-to-end tests.
// run_blocking() keeps the work until the test runs it, so a test can see that the
// answer comes later.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "documents/document_store.hpp"
#include "platform/platform.hpp"

namespace zembra::host::testing {

class FakePlatform : public Platform {
 public:
  Result<void> minimize_window() override { return window_operation("minimize"); }
  Result<void> close_window() override { return window_operation("close"); }
  Result<void> start_window_drag() override { return window_operation("drag"); }
  Result<bool> is_window_maximized() override {
    if (maximized_state_error) return Failure{*maximized_state_error};
    return maximized;
  }
  Result<void> maximize_window() override {
    if (auto failed = window_operation("maximize"); !failed) return failed;
    maximized = true;
    return {};
  }
  Result<void> unmaximize_window() override {
    if (auto failed = window_operation("unmaximize"); !failed) return failed;
    maximized = false;
    return {};
  }

  std::optional<std::string> pick_folder(const std::string& title) override {
    picker_titles.push_back(title);
    return picked_folder;
  }
  std::optional<std::string> pick_save_file(const std::string& title, const std::string& suggested_name) override {
    picker_titles.push_back(title);
    suggested_names.push_back(suggested_name);
    return picked_file;
  }
  std::optional<std::string> pick_open_file(const std::string& title,
                                            const std::vector<std::string>& extensions) override {
    picker_titles.push_back(title);
    offered_extensions.push_back(extensions);
    return picked_file;
  }

  Result<void> store_secret(const std::string& name, const std::string& value) override {
    if (secret_store_error) return Failure{*secret_store_error};
    secrets[name] = value;
    return {};
  }
  Result<std::optional<std::string>> lookup_secret(const std::string& name) override {
    if (secret_store_error) return Failure{*secret_store_error};
    const auto found = secrets.find(name);
    return found == secrets.end() ? std::optional<std::string>{} : found->second;
  }
  Result<void> clear_secret(const std::string& name) override {
    if (secret_store_error) return Failure{*secret_store_error};
    secrets.erase(name);
    return {};
  }

  void run_blocking(BlockingWork work, std::chrono::seconds limit, BlockingDone done) override {
    blocking_limits.push_back(limit);
    pending_work.emplace_back(std::move(work), std::move(done));
  }
  // Runs every kept piece of work, as the worker and the main loop would.
  void finish_blocking_work(bool time_out = false) {
    auto work = std::move(pending_work);
    pending_work.clear();
    for (auto& [run, done] : work) {
      if (time_out)
        done(Failure{"no answer within 25 s"});
      else
        done(run());
    }
  }

  Result<void> open_address(const std::string& address) override {
    if (open_error) return Failure{*open_error};
    opened_addresses.push_back(address);
    return {};
  }

  std::optional<std::string> window_error;
  std::vector<std::string> window_operations;
  bool maximized = false;
  std::optional<std::string> maximized_state_error;
  std::optional<std::string> picked_folder;
  std::vector<std::string> picker_titles;
  std::optional<std::string> picked_file;
  std::vector<std::string> suggested_names;
  std::vector<std::vector<std::string>> offered_extensions;
  std::map<std::string, std::string> secrets;
  std::optional<std::string> secret_store_error;
  std::vector<std::chrono::seconds> blocking_limits;
  std::vector<std::pair<BlockingWork, BlockingDone>> pending_work;
  std::optional<std::string> open_error;
  std::vector<std::string> opened_addresses;

 private:
  Result<void> window_operation(const std::string& name) {
    if (window_error) return Failure{*window_error};
    window_operations.push_back(name);
    return {};
  }
};

// Runs what the document store hands to the main thread at once, on the
// store's writer thread: enough where a test waits for the answer itself.
inline void run_now(std::function<void()> task) { task(); }

}  // namespace zembra::host::testing
