/*
 * Registers the page's window commands as thin handlers over the platform. The handlers hold
 * `platform` by reference, so it must outlive them. Plain actions answer through null_or_failure,
 * while the handlers that read the maximised state build their own boolean answer.
 */
#include "bridge/commands/areas.hpp"

namespace zembra::host::commands {
void register_window(CommandRegistry& registry, Platform& platform) {
  registry.add("window_minimize", {},
               [&platform](const Arguments&) { return null_or_failure(platform.minimize_window()); });
  registry.add("window_close", {}, [&platform](const Arguments&) { return null_or_failure(platform.close_window()); });
  registry.add("window_start_dragging", {},
               [&platform](const Arguments&) { return null_or_failure(platform.start_window_drag()); });
  registry.add("window_is_maximized", {}, [&platform](const Arguments&) -> Outcome {
    auto maximized = platform.is_window_maximized();
    if (!maximized) return maximized.failure();
    return Json(maximized.value());
  });
  registry.add("window_toggle_maximize", {}, [&platform](const Arguments&) -> Outcome {
    // An unreadable state counts as not maximised.
    auto maximized = platform.is_window_maximized();
    const bool was_maximized = maximized && maximized.value();
    auto changed = was_maximized ? platform.unmaximize_window() : platform.maximize_window();
    if (!changed) return changed.failure();
    // Answers the state after the change: a window that was maximised has just been unmaximised,
    // so the page gets false.
    return Json(!was_maximized);
  });
}

}  // namespace zembra::host::commands
