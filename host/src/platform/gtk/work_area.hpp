// The screen space a new window may take, from GDK.
#pragma once

#include "platform/window_size.hpp"

namespace zembra::host::gtk {

// The work area (less panels and docks) of the primary monitor, else the first;
// {0, 0} when the display names no monitor.
WindowSize primary_work_area();

}  // namespace zembra::host::gtk
