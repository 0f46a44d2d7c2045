// halcyra_e2e_grab WIDTH HEIGHT X Y: prints that part of the X server's root window as raw
// RGB, one byte a channel, row by row. One look at the part alone: a dump of both screens
// through an image converter took seconds on a busy machine, and the cases look often.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// The error code of the last request the X server refused (BadMatch while the root window
// changes size), so that a refused read is a message and an exit status, not Xlib's abort.
static int refused = 0;

static int noteRefusal(Display *, XErrorEvent *error) {
  refused = error->error_code;
  return 0;
}

// The channel of a pixel under an 8-bit mask (0xff0000, 0xff00 or 0xff).
static unsigned char channel(unsigned long pixel, unsigned long mask) {
  while (mask && !(mask & 1)) {
    mask >>= 1;
    pixel >>= 1;
  }
  return static_cast<unsigned char>(pixel & mask);
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s WIDTH HEIGHT X Y\n", argv[0]);
    return 2;
  }
  int width = atoi(argv[1]), height = atoi(argv[2]), x = atoi(argv[3]), y = atoi(argv[4]);
  if (width <= 0 || height <= 0) {
    fprintf(stderr, "halcyra_e2e_grab: no picture is %sx%s\n", argv[1], argv[2]);
    return 2;
  }
  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    fprintf(stderr, "halcyra_e2e_grab: no X display\n");
    return 1;
  }
  XSetErrorHandler(noteRefusal);
  XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
  if (!image) {
    fprintf(stderr, "halcyra_e2e_grab: the X server refused the picture of %dx%d+%d+%d (error %d)\n", width,
            height, x, y, refused);
    return 1;
  }
  if (image->red_mask != 0xff0000 || image->green_mask != 0xff00 || image->blue_mask != 0xff) {
    fprintf(stderr, "halcyra_e2e_grab: the screen has no 8 bits a channel\n");
    return 1;
  }
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      unsigned long pixel = XGetPixel(image, column, row);
      rgb.push_back(channel(pixel, image->red_mask));
      rgb.push_back(channel(pixel, image->green_mask));
      rgb.push_back(channel(pixel, image->blue_mask));
    }
  fwrite(rgb.data(), 1, rgb.size(), stdout);
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
