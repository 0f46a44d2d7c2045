#pragma once
// A window's picture in X shared memory (MIT-SHM): the GL reads a finished picture into it and
// the X server copies it into the window from there. Cheaper than a swap on a software
// renderer, whose swap sends every pixel through the X socket while the GL lock is held; here
// only the read is done under the lock, and the X server's copy is waited for outside it.
//
// One owner: the window's drawing (a serial queue). The X calls go through the window layer's
// own connection (KyrWindowSystem_withXDisplay).

#include <cstdint>
#include <memory>

class KyrSharedImage {
 public:
  /// A picture of `width` × `height` for the X window, or nullptr (logged) where the X server
  /// can't share our memory (a display across the network, no MIT-SHM) or the window's
  /// pixels aren't 32-bit blue-green-red.
  static std::unique_ptr<KyrSharedImage> create(unsigned long xWindow, int width, int height);
  ~KyrSharedImage();
  KyrSharedImage(const KyrSharedImage &) = delete;
  KyrSharedImage &operator=(const KyrSharedImage &) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  /// width × height × 4 bytes, for glReadPixels with GL_BGRA and a pack alignment of 4.
  uint8_t *pixels() const { return pixels_; }

  /// Shows the pixels as the GL read them (rows from the bottom, blue first) in the window,
  /// and returns once the X server has copied them. False when the X request failed.
  bool show();

  /// The GL's rows (bottom first) turned, in place, into the window's (top first). The bytes
  /// of a pixel stay: the GL's BGRA read is the window's BGRX.
  static void convertFromGl(uint8_t *pixels, int width, int height);

  struct Segment;  ///< the X side: the image and the segment it is attached as

 private:
  KyrSharedImage() = default;
  std::unique_ptr<Segment> segment_;
  unsigned long xWindow_ = 0;
  int width_ = 0, height_ = 0;
  uint8_t *pixels_ = nullptr;
};
