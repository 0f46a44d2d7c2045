// Watches a part of the X screen for the player benchmark (bench/halcyra_player_bench.sh)
// and the slow file benchmark (bench/halcyra_slow_file_bench.sh), which build it: how many
// different pictures it shows over a while, how long after a key press (XTest) its picture
// first changes, and the longest stretch without a change after a key.
//
//   halcyra_screen_probe count SECONDS X Y WIDTH HEIGHT
//       prints "pictures N polls M": the times the part changed from one look to the next,
//       and how many looks there were (they must come well above the frame rate); then, on a
//       line of its own, "each second:" and the changes in each second of the while.
//   halcyra_screen_probe latency X Y WIDTH HEIGHT KEY...
//       for each KEY (a keysym name, "shift+" in front for Shift): waits until the part shows
//       the same picture for 0.3 s (at most 10 s), presses and releases the key, and prints
//       the milliseconds until the part first differs, or "none" after 5 s.
//   halcyra_screen_probe gaps SECONDS X Y WIDTH HEIGHT KEY
//       presses and releases KEY, then for SECONDS keeps the picture busy, pressing x and
//       Shift+x in turn every 0.1 s (a warp step each way: an output that draws changes at
//       least ten times a second, a movie playing or not), and prints "longest-gap MS from
//       MS changes N polls M": the longest stretch without a change and when it began, both
//       in milliseconds after KEY, the changes seen and the looks taken.
//   halcyra_screen_probe wait SECONDS X Y WIDTH HEIGHT WHAT [KEY]
//       takes a look, then presses and releases KEY, or without one prints "looking" (for the
//       caller to act upon), and prints "after MS": the milliseconds from the key or the look
//       until the part shows WHAT, or "none" after SECONDS. WHAT is "change" (another picture
//       than the first look's), "text" (more than 500 light, even grey pixels: the control
//       window's captions) or "red", "green" or "blue" (its middle pixel plainly that colour).
//
// The looks go through shared memory (MIT-SHM); the keys go to the window under the pointer.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static Display *display;
static XImage *image;
static XShmSegmentInfo segment;
static int areaX, areaY;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void die(const char *what) {
  fprintf(stderr, "halcyra_screen_probe: %s\n", what);
  exit(1);
}

static void openArea(int x, int y, int width, int height) {
  display = XOpenDisplay(NULL);
  if (!display)
    die("cannot open the display");
  if (!XShmQueryExtension(display))
    die("the X server has no MIT-SHM");
  int screen = DefaultScreen(display);
  image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                          ZPixmap, NULL, &segment, (unsigned)width, (unsigned)height);
  if (!image)
    die("cannot make the image");
  segment.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)image->height,
                         IPC_CREAT | 0600);
  if (segment.shmid < 0)
    die("cannot get shared memory");
  segment.shmaddr = image->data = shmat(segment.shmid, NULL, 0);
  segment.readOnly = False;
  if (!XShmAttach(display, &segment))
    die("cannot attach the shared memory");
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, NULL);  // gone once both sides detach
  areaX = x;
  areaY = y;
}

// A look at the part: a hash of its pixels.
static uint64_t look(void) {
  if (!XShmGetImage(display, DefaultRootWindow(display), image, areaX, areaY, AllPlanes))
    die("cannot read the screen");
  const uint64_t *words = (const uint64_t *)image->data;
  size_t count = (size_t)image->bytes_per_line * (size_t)image->height / 8;
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < count; ++i)
    hash = (hash ^ words[i]) * 1099511628211ull;
  return hash;
}

static void count(double seconds) {
  long pictures = 0, polls = 0;
  enum { most = 3600 };
  static long perSecond[most];
  uint64_t last = look();
  double start = now(), end = start + seconds;
  for (double t = start; t < end; t = now()) {
    uint64_t current = look();
    ++polls;
    if (current != last) {
      ++pictures;
      long second = (long)(t - start);
      if (second < most)
        ++perSecond[second];
    }
    last = current;
  }
  printf("pictures %ld polls %ld\n", pictures, polls);
  printf("each second:");
  for (long second = 0; second < (long)seconds && second < most; ++second)
    printf(" %ld", perSecond[second]);
  printf("\n");
}

static void press(const char *name) {
  int shift = strncmp(name, "shift+", 6) == 0;
  KeySym symbol = XStringToKeysym(shift ? name + 6 : name);
  KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
  if (!code)
    die("unknown key");
  KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
  if (shift)
    XTestFakeKeyEvent(display, shiftCode, True, 0);
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  if (shift)
    XTestFakeKeyEvent(display, shiftCode, False, 0);
  XSync(display, False);
}

static void latency(char **keys, int keyCount) {
  for (int k = 0; k < keyCount; ++k) {
    // Still: the same picture over 0.3 s.
    double giveUp = now() + 10;
    uint64_t still = look();
    double since = now();
    while (now() - since < 0.3) {
      if (now() > giveUp)
        die("the screen did not settle within 10 s");
      uint64_t current = look();
      if (current != still) {
        still = current;
        since = now();
      }
    }
    double start = now();
    press(keys[k]);
    double changed = -1;
    while (now() - start < 5) {
      if (look() != still) {
        changed = now();
        break;
      }
    }
    if (changed < 0)
      printf("%s none\n", keys[k]);
    else
      printf("%s %.1f\n", keys[k], 1000 * (changed - start));
    fflush(stdout);
  }
}

static void gaps(double seconds, const char *key) {
  press(key);
  double start = now(), end = start + seconds, lastChange = start, nextTick = start + 0.1;
  double longest = 0, longestFrom = 0;
  long changes = 0, polls = 0;
  int shifted = 0;
  uint64_t last = look();
  for (double t = start; t < end; t = now()) {
    if (t >= nextTick) {
      press(shifted ? "shift+x" : "x");
      shifted = !shifted;
      nextTick += 0.1;
    }
    uint64_t current = look();
    ++polls;
    if (current != last) {
      ++changes;
      if (t - lastChange > longest) {
        longest = t - lastChange;
        longestFrom = lastChange - start;
      }
      lastChange = t;
      last = current;
    }
  }
  // A stretch still running at the end counts too.
  if (end - lastChange > longest) {
    longest = end - lastChange;
    longestFrom = lastChange - start;
  }
  // Back to the picture before the ticks.
  if (shifted)
    press("shift+x");
  printf("longest-gap %.0f from %.0f changes %ld polls %ld\n", 1000 * longest, 1000 * longestFrom,
         changes, polls);
}

// The colour of a pixel of the last look, a byte a channel.
static void rgb(int x, int y, int *r, int *g, int *b) {
  unsigned long pixel = XGetPixel(image, x, y);
  unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
  int *channels[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    unsigned long mask = masks[c], value = pixel;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      value >>= 1;
    }
    *channels[c] = (int)(value & mask & 0xff);
  }
}

static int square(int v) { return v * v; }

// Whether the last look shows WHAT (see the usage above); "change" is the caller's.
static int shows(const char *what) {
  int r, g, b;
  if (strcmp(what, "text") == 0) {
    long grey = 0;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        rgb(x, y, &r, &g, &b);
        grey += r > 110 && r < 220 && square(r - g) < 100 && square(r - b) < 100;
      }
    return grey > 500;
  }
  rgb(image->width / 2, image->height / 2, &r, &g, &b);
  if (strcmp(what, "red") == 0)
    return r > 160 && g < 80 && b < 80;
  if (strcmp(what, "green") == 0)
    return g > 160 && r < 80 && b < 80;
  if (strcmp(what, "blue") == 0)
    return b > 160 && r < 80 && g < 80;
  die("unknown thing to wait for");
  return 0;
}

static void waitFor(double seconds, const char *what, const char *key) {
  int change = strcmp(what, "change") == 0;
  uint64_t first = look();
  if (key) {
    press(key);
  } else {
    printf("looking\n");
    fflush(stdout);
  }
  double start = now();
  do {
    uint64_t current = look();
    if (change ? current != first : shows(what)) {
      printf("after %.0f\n", 1000 * (now() - start));
      return;
    }
  } while (now() - start < seconds);
  printf("none\n");
}

int main(int argc, char **argv) {
  if (argc == 7 && strcmp(argv[1], "count") == 0) {
    openArea(atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    count(atof(argv[2]));
  } else if (argc >= 7 && strcmp(argv[1], "latency") == 0) {
    openArea(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    latency(argv + 6, argc - 6);
  } else if (argc == 8 && strcmp(argv[1], "gaps") == 0) {
    openArea(atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    gaps(atof(argv[2]), argv[7]);
  } else if ((argc == 8 || argc == 9) && strcmp(argv[1], "wait") == 0) {
    openArea(atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    waitFor(atof(argv[2]), argv[7], argc == 9 ? argv[8] : NULL);
  } else {
    fprintf(stderr,
            "usage: %s count SECONDS X Y WIDTH HEIGHT | latency X Y WIDTH HEIGHT KEY... | "
            "gaps SECONDS X Y WIDTH HEIGHT KEY | wait SECONDS X Y WIDTH HEIGHT WHAT [KEY]\n",
            argv[0]);
    return 2;
  }
  XShmDetach(display, &segment);
  shmdt(segment.shmaddr);
  XCloseDisplay(display);
  return 0;
}
