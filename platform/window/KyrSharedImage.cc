// A window's picture in X shared memory, shown by the X server's copy.

#include "platform/window/KyrSharedImage.h"

#include "common/KyrLog.h"
#include "platform/window/KyrWindowSystem.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

struct KyrSharedImage::Segment {
  XShmSegmentInfo info{};
  XImage *image = nullptr;
  bool attached = false;
};

namespace {

// Shared memory is ours and the X server's only when both run on this machine: a connection
// through a local socket.
bool isLocal(Display *display) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr *>(&address),
                     &length) == 0 &&
         address.ss_family == AF_UNIX;
}

// The window's pixels as the GL's BGRA read gives them: 32 bits, blue in the low byte. Its
// attributes, read for the question, are left in `attributes`.
const char *refusal(Display *display, Window window, XWindowAttributes *attributes) {
  if (!isLocal(display))
    return "the X display is not on this machine";
  if (!XShmQueryExtension(display))
    return "the X server has no MIT-SHM";
  if (!XGetWindowAttributes(display, window, attributes))
    return "the window is gone";
  const Visual *visual = attributes->visual;
  if (attributes->depth != DefaultDepth(display, DefaultScreen(display)) ||
      (attributes->depth != 24 && attributes->depth != 32) || visual->red_mask != 0xff0000 ||
      visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
    return "the window's pixels are not 32-bit blue-green-red";
  return nullptr;
}

void release(Display *display, KyrSharedImage::Segment &segment);

}  // namespace

std::unique_ptr<KyrSharedImage> KyrSharedImage::create(unsigned long xWindow, int width,
                                                        int height) {
  if (width < 1 || height < 1)
    return nullptr;
  std::unique_ptr<KyrSharedImage> made(new KyrSharedImage);
  made->segment_ = std::make_unique<Segment>();
  made->xWindow_ = xWindow;
  made->width_ = width;
  made->height_ = height;
  const char *failure = "the X display can't be opened";
  KyrWindowSystem_withXDisplay([&](Display *display) {
    XWindowAttributes attributes;
    failure = refusal(display, xWindow, &attributes);
    if (failure)
      return;
    Segment &segment = *made->segment_;
    segment.image = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, nullptr,
                                    &segment.info, width, height);
    if (!segment.image || segment.image->bits_per_pixel != 32 ||
        segment.image->byte_order != LSBFirst || segment.image->bytes_per_line != width * 4) {
      failure = "the X server's image is not 32-bit little-endian rows without padding";
      release(display, segment);
      return;
    }
    segment.info.shmid = shmget(IPC_PRIVATE, size_t(segment.image->bytes_per_line) * height,
                                IPC_CREAT | 0600);
    if (segment.info.shmid < 0) {
      failure = "no shared memory segment can be made";
      release(display, segment);
      return;
    }
    void *memory = shmat(segment.info.shmid, nullptr, 0);
    // Gone from the system as soon as both sides have let go of it.
    shmctl(segment.info.shmid, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void *>(-1)) {
      failure = "the shared memory segment can't be mapped";
      release(display, segment);
      return;
    }
    segment.info.shmaddr = segment.image->data = static_cast<char *>(memory);
    segment.info.readOnly = True;
    segment.attached = XShmAttach(display, &segment.info);
    XSync(display, False);
    if (!segment.attached) {
      failure = "the X server can't attach the shared memory";
      release(display, segment);
      return;
    }
    made->pixels_ = reinterpret_cast<uint8_t *>(memory);
  });
  if (failure) {
    KYR_LOG("Windows are shown through the GL's swap: %s.", failure);
    return nullptr;
  }
  return made;
}

namespace {

void release(Display *display, KyrSharedImage::Segment &segment) {
  if (segment.attached) {
    XShmDetach(display, &segment.info);
    XSync(display, False);
    segment.attached = false;
  }
  if (segment.info.shmaddr) {
    shmdt(segment.info.shmaddr);
    segment.info.shmaddr = nullptr;
  }
  if (segment.image) {
    segment.image->data = nullptr;  // the segment's, not Xlib's to free
    XDestroyImage(segment.image);
    segment.image = nullptr;
  }
}

}  // namespace

KyrSharedImage::~KyrSharedImage() {
  KyrWindowSystem_withXDisplay([&](Display *display) { release(display, *segment_); });
}

bool KyrSharedImage::show() {
  convertFromGl(pixels_, width_, height_);
  bool shown = false;
  KyrWindowSystem_withXDisplay([&](Display *display) {
    shown = XShmPutImage(display, xWindow_, DefaultGC(display, DefaultScreen(display)),
                         segment_->image, 0, 0, 0, 0, width_, height_, False);
    // The next picture is read into the same memory: the server's copy must be done.
    XSync(display, False);
  });
  return shown;
}

void KyrSharedImage::convertFromGl(uint8_t *pixels, int width, int height) {
  const size_t rowBytes = size_t(width) * 4;
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(pixels + size_t(top) * rowBytes, pixels + size_t(top + 1) * rowBytes,
                     pixels + size_t(bottom) * rowBytes);
}
