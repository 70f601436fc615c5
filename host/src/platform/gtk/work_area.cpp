/*
 * Reads the chosen monitor's work area and keeps its size without its position; with no default
 * display it also answers {0, 0}, which window_size_for treats as unknown.
 */
#include "platform/gtk/work_area.hpp"

#include <gtk/gtk.h>

namespace zembra::host::gtk {

WindowSize primary_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

}  // namespace zembra::host::gtk
