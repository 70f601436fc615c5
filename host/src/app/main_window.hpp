#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace zembra::app {

struct WindowSetup {
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool controlled_by_automation = false;
};

// The one application window `main`: fixed 550 x 800 (no larger than the screen's
// work area), frameless, centred, holding the web view. Closing it ends the main loop.
class MainWindow {
 public:
  explicit MainWindow(const WindowSetup& setup);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void set_icon_png(const std::string& png_bytes);
  void show(const char* uri);
  void present();
  // Called when the window is hidden or minimised.
  void on_hidden(std::function<void()> handler) { on_hidden_ = std::move(handler); }

 private:
  static void on_view_close(WebKitWebView* view, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_state_changed(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void on_unmapped(GtkWidget* widget, gpointer self);

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::function<void()> on_hidden_;
};

}  // namespace zembra::app
