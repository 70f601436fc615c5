/*
 * Carries out the window commands on one attached window. Each command asks live_window() first
 * and returns its failure before touching GTK. The press handler records the last primary press,
 * which start_window_drag later hands to the window system.
 */
#include "platform/gtk/gtk_platform.hpp"

namespace zembra::host::gtk {

void GtkPlatform::attach_window(GtkWindow* window, GtkWidget* press_source) {
  window_ = window;
  // Both handlers receive a raw `this`, so this object must live as long as the widgets can send
  // these signals.
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this);
  g_signal_connect(press_source, "button-press-event", G_CALLBACK(on_button_press), this);
}

Result<GtkWindow*> GtkPlatform::live_window() const {
  if (window_ == nullptr) return Failure{"the window is closed"};
  return window_;
}

gboolean GtkPlatform::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  // A double click also arrives as an event of its own type, which is skipped; only plain presses
  // are kept. The fields are copied because the event belongs to GTK.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    static_cast<GtkPlatform*>(self)->last_primary_press_ =
        PointerPress{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
  }
  return FALSE;  // the page still receives the press
}

// No reference is dropped, as attach_window took none.
void GtkPlatform::on_window_destroyed(GtkWidget*, gpointer self) { static_cast<GtkPlatform*>(self)->window_ = nullptr; }

Result<void> GtkPlatform::minimize_window() {
  auto window = live_window();
  if (!window) return window.failure();
  gtk_window_iconify(window.value());
  return {};
}

Result<void> GtkPlatform::close_window() {
  auto window = live_window();
  if (!window) return window.failure();
  // Acts like the title bar's close button, so a delete-event handler can still refuse; success
  // means only that the request was made.
  gtk_window_close(window.value());
  return {};
}

namespace {

bool primary_button_held(GtkWindow* window) {
  // Needs a realized window, as there is no GdkWindow before that; start_window_drag gets here
  // only after a recorded press.
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
  GdkModifierType state{};
  // Asks for the state now, since the stored press cannot tell whether the button has come up.
  gdk_device_get_state(pointer, surface, nullptr, &state);
  return (state & GDK_BUTTON1_MASK) != 0;
}

}  // namespace

// The move follows the pointer until the button comes up, so it starts only
// while the press that the page's mouse-down handler reacts to is still held;
// started after the release, the window would stick to the pointer.
Result<void> GtkPlatform::start_window_drag() {
  auto window = live_window();
  if (!window) return window.failure();
  if (!last_primary_press_ || !primary_button_held(window.value())) {
    return Failure{"the primary mouse button is not held down on the window"};
  }
  const PointerPress& press = *last_primary_press_;
  gtk_window_begin_move_drag(window.value(), static_cast<gint>(press.button), press.x_root, press.y_root, press.time);
  return {};
}

Result<bool> GtkPlatform::is_window_maximized() {
  auto window = live_window();
  if (!window) return window.failure();
  return static_cast<bool>(gtk_window_is_maximized(window.value()));
}

Result<void> GtkPlatform::maximize_window() {
  auto window = live_window();
  if (!window) return window.failure();
  // Only a request: is_window_maximized() may give the old state until the window system has
  // acted.
  gtk_window_maximize(window.value());
  return {};
}

Result<void> GtkPlatform::unmaximize_window() {
  auto window = live_window();
  if (!window) return window.failure();
  gtk_window_unmaximize(window.value());
  return {};
}

}  // namespace zembra::host::gtk
