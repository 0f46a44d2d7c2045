#pragma once
// KyrWindowRecorder: records what a graphics window shows into a QuickTime movie with H.264
// video (FFmpeg's libavformat and libx264). The window makes one when recording starts and
// hands it the picture shown then; while it exists the window's layer hands it every frame it
// draws. Each frame is copied on the GPU (or fitted into the movie's size when the window was
// resized meanwhile) on the caller's thread, then downloaded and encoded in the background on
// the recorder's serial queue. The movie is fed in real time: a frame is timestamped by the
// clock when it is handed in, to the nearest 60th of a second from the first (at 0); a frame
// whose 60th of a second already has one is skipped, so a movie lasts as long as its drawing
// at any drawing rate, but the newest skipped frame is kept and goes in the next 60th when no
// later frame takes it (or at the end), so the picture a window settles on is in the movie;
// and a frame that comes while the background is still busy with the frames before is
// dropped, never waited for.
// The movie is written in fragments of 10 seconds, so a recording cut short (a crash) plays
// up to its last whole fragment.

#include "platform/gl/KyrGlPool.h"
#include "type/KyrImage.h"

#include <functional>
#include <memory>
#include <string>

class KyrGraphicsWindow;

class KyrWindowRecorder {
 public:
  /// Seconds: when a frame is handed in.
  using Clock = std::function<double()>;

  virtual ~KyrWindowRecorder() = default;
  /// A recorder writing to `path` at the window's content size in pixels; NULL (logged) when
  /// writing can't start.
  static std::shared_ptr<KyrWindowRecorder> create(KyrGraphicsWindow *window, const std::string &path);
  /// A recorder of `width` × `height` pixels that is handed frames by hand (tests, benches),
  /// timed by `clock` (the log's steady clock when none).
  static std::shared_ptr<KyrWindowRecorder> createWithSize(int width, int height, const std::string &path,
                                                           Clock clock = nullptr);
  /// Takes one frame (the caller keeps the surface); returns when the GPU copy is made.
  virtual void saveImage(KyrIoSurfaceRef surface) = 0;
  /// Takes one frame from an image (2D or rectangle texture); the caller keeps the image.
  virtual void saveImage(KyrImage image) = 0;
  /// Ends the recording: frames queued before and the newest skipped one are written, the file
  /// is completed. Later frames are ignored. Logs the average time per frame of both halves.
  /// True when the whole movie was written; false, logged with its reason, when a write of it
  /// failed (a full disk): the file then plays at most up to its last whole fragment. A later
  /// call returns what the first did.
  virtual bool finish() = 0;
  /// Frames sent to the encoder so far.
  virtual int frameCount() const = 0;
  /// Frames dropped because the background had not finished the frames before.
  virtual int droppedFrameCount() const = 0;
  /// Frames skipped because the movie already has a frame at their 60th of a second.
  virtual int skippedFrameCount() const = 0;
};
