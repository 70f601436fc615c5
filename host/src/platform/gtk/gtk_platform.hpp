// The Linux backend of the host's platform interface: GTK 3 window operations
// and folder picker, the Secret Service through libsecret, and the system's
// default handler for addresses.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/platform.hpp"

namespace zembra::host::gtk {

class GtkPlatform final : public Platform {
 public:
  GtkPlatform() = default;
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  // The window the window commands act on, and the widget whose primary-button
  // presses start a window move. Until then, and after the window is gone,
  // window commands fail.
  void attach_window(GtkWindow* window, GtkWidget* press_source);

  Result<void> minimize_window() override;
  Result<void> close_window() override;
  Result<void> start_window_drag() override;
  Result<bool> is_window_maximized() override;
  Result<void> maximize_window() override;
  Result<void> unmaximize_window() override;

  std::optional<std::string> pick_folder(const std::string& title) override;
  std::optional<std::string> pick_save_file(const std::string& title, const std::string& suggested_name) override;
  std::optional<std::string> pick_open_file(const std::string& title,
                                            const std::vector<std::string>& extensions) override;

  Result<void> store_secret(const std::string& name, const std::string& value) override;
  Result<std::optional<std::string>> lookup_secret(const std::string& name) override;
  Result<void> clear_secret(const std::string& name) override;

  void run_blocking(BlockingWork work, std::chrono::seconds limit, BlockingDone done) override;

  Result<void> open_address(const std::string& address) override;

 private:
  struct PointerPress {
    guint button;
    gint x_root;
    gint y_root;
    guint32 time;
  };

  Result<GtkWindow*> live_window() const;
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static void on_window_destroyed(GtkWidget* widget, gpointer self);

  GtkWindow* window_ = nullptr;
  std::optional<PointerPress> last_primary_press_;
};

}  // namespace zembra::host::gtk
