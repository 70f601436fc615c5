// The main window's size on a given screen, without a window system.
#pragma once

namespace zembra::host {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The size the window is designed for.
inline constexpr WindowSize designed_window_size{550, 800};

// The designed size where the work area (the screen less panels and docks) holds it;
// otherwise no larger than the work area, whose page then scrolls. An unknown work
// area (zero or negative) keeps the designed size. Worked out at every start and
// never stored, so a small screen once does not shrink the window on a larger one.
WindowSize window_size_for(WindowSize work_area);

}  // namespace zembra::host
