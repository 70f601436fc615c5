/*
 * Looks for a GPU render node and, when there is none, turns GL off through environment variables.
 */
#include "painting.hpp"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace zembra::app {

bool paints_on_cpu() {
  std::error_code error;
  // If /dev/dri cannot be opened, the error code replaces an exception, the loop is empty and the
  // answer is true.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

void leave_out_gl_when_painting_on_cpu() {
  if (!paints_on_cpu()) return;
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace zembra::app
