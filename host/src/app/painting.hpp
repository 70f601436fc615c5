#pragma once

namespace zembra::app {

// Without a GPU render node, GL is only Mesa's software rasteriser: the window then paints on the CPU.
bool paints_on_cpu();

// Before GTK and WebKit start. Where the window paints on the CPU, nothing in it draws with GL, yet
// GTK's choice of GL visuals and WebKit's DMA-BUF renderer would each load and start the software GL
// driver, with its compiler, in the window's process before the page's processes are launched.
// Values the user set are kept.
void leave_out_gl_when_painting_on_cpu();

}  // namespace zembra::app
