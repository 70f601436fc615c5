/* Streams the X screen to stdout as fast as it can be read, each frame prefixed by the
 * CLOCK_MONOTONIC time it was taken (double seconds) and its width and height (uint32),
 * followed by width * height 32-bit pixels. Ends when stdout closes. Uses $DISPLAY. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  /* A server busy accepting the program being measured can refuse a connection for a moment. */
  for (int attempt = 0; !display && attempt < 100; attempt++) {
    const struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, NULL);
    display = XOpenDisplay(NULL);
  }
  if (!display) {
    fprintf(stderr, "screen_frames: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  const uint32_t size[2] = {(uint32_t)attributes.width, (uint32_t)attributes.height};
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double taken = (double)now.tv_sec + (double)now.tv_nsec / 1e9;
    XImage* image = XGetImage(display, root, 0, 0, size[0], size[1], AllPlanes, ZPixmap);
    if (!image || image->bits_per_pixel != 32) {
      fprintf(stderr, "screen_frames: cannot read a 32-bit screen image\n");
      return 1;
    }
    int ok = fwrite(&taken, sizeof taken, 1, stdout) == 1 && fwrite(size, sizeof size, 1, stdout) == 1;
    for (uint32_t row = 0; ok && row < size[1]; row++) {
      ok = fwrite(image->data + (size_t)row * image->bytes_per_line, 4, size[0], stdout) == size[0];
    }
    XDestroyImage(image);
    if (!ok || fflush(stdout) != 0) return 0;
  }
}
