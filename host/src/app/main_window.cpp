#include "main_window.hpp"

#include "painting.hpp"
#include "platform/gtk/work_area.hpp"

#include <cstdio>
#include <string>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace zembra::app {
namespace {

WebKitSettings* make_view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  // The page is laid out for stepwise scrolling.
  webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
  // Composited on a software rasteriser, the first frames reach the screen a few hundred ms late
  // and every animation frame takes most of two cores; painting on the CPU costs a fraction.
  if (paints_on_cpu()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

void fix_window_size(GtkWindow* window, host::WindowSize size) {
  GdkGeometry limits{};
  limits.min_width = limits.max_width = size.width;
  limits.min_height = limits.max_height = size.height;
  gtk_window_set_geometry_hints(window, nullptr, &limits,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_set_default_size(window, size.width, size.height);
}

// Until the page first draws (a few hundred ms at start) the window shows the
// default theme's --bg-app instead of a light flash; every theme is dark.
void paint_page_background(GtkWindow* window, WebKitWebView* view) {
  constexpr char background[] = "#111318";
  GdkRGBA colour{};
  gdk_rgba_parse(&colour, background);
  webkit_web_view_set_background_color(view, &colour);
  GtkCssProvider* style = gtk_css_provider_new();
  const std::string rule = std::string("window { background-color: ") + background + "; }";
  gtk_css_provider_load_from_data(style, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(style),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(style);
}

}  // namespace

MainWindow::MainWindow(const WindowSetup& setup) {
  WebKitSettings* settings = make_view_settings();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.context, "user-content-manager",
                                       setup.content, "settings", settings, "is-controlled-by-automation",
                                       setup.controlled_by_automation, nullptr));
  g_object_unref(settings);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  paint_page_background(window_, view_);
  gtk_window_set_title(window_, "Zembra");
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, FALSE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // A non-resizable GTK 3 window shrinks to its child's natural size, so the
  // view asks for the full size itself.
  const host::WindowSize size = host::window_size_for(host::gtk::primary_work_area());
  gtk_widget_set_size_request(GTK_WIDGET(view_), size.width, size.height);
  fix_window_size(window_, size);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state_changed), this);
  g_signal_connect(window_, "unmap", G_CALLBACK(on_unmapped), this);
}

gboolean MainWindow::on_state_changed(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  const bool minimised =
      (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
  auto* main_window = static_cast<MainWindow*>(self);
  if (minimised && main_window->on_hidden_) main_window->on_hidden_();
  return FALSE;
}

void MainWindow::on_unmapped(GtkWidget*, gpointer self) {
  auto* main_window = static_cast<MainWindow*>(self);
  if (main_window->on_hidden_) main_window->on_hidden_();
}

void MainWindow::set_icon_png(const std::string& png_bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  const auto* data = reinterpret_cast<const guchar*>(png_bytes.data());
  if (gdk_pixbuf_loader_write(loader, data, png_bytes.size(), &error) && gdk_pixbuf_loader_close(loader, &error)) {
    gtk_window_set_icon(window_, gdk_pixbuf_loader_get_pixbuf(loader));
  } else {
    std::fprintf(stderr, "zembra: application icon not loaded: %s\n", error->message);
    g_error_free(error);
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

void MainWindow::show(const char* uri) {
  webkit_web_view_load_uri(view_, uri);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  gtk_window_present(window_);
}

// Asked for by a second start, which is the user's own action, so the window
// takes the focus. GTK would stamp the request with the time of the last
// input event it saw, which the X server ignores once focus moved since.
void MainWindow::present() {
  if (window_ == nullptr) return;
  guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) timestamp = gdk_x11_get_server_time(surface);
#endif
  gtk_window_deiconify(window_);
  gtk_window_present_with_time(window_, timestamp);
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self) {
  gtk_widget_destroy(GTK_WIDGET(static_cast<MainWindow*>(self)->window_));
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* main_window = static_cast<MainWindow*>(self);
  main_window->window_ = nullptr;
  main_window->view_ = nullptr;
  gtk_main_quit();
}

}  // namespace zembra::app
