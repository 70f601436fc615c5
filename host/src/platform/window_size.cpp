/*
 * Caps width and height separately: a 1280x720 work area gives 550x720, and {0, 0} gives the full
 * 550x800.
 */
#include "platform/window_size.hpp"

#include <algorithm>

namespace zembra::host {

namespace {

int fitted(int designed, int available) { return available > 0 ? std::min(designed, available) : designed; }

}  // namespace

WindowSize window_size_for(WindowSize work_area) {
  return {fitted(designed_window_size.width, work_area.width), fitted(designed_window_size.height, work_area.height)};
}

}  // namespace zembra::host
