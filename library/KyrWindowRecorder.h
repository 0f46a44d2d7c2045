#pragma once
// KyrWindowRecorder: records what a graphics window shows into a QuickTime movie with H.264
// video (FFmpeg's libavformat and libx264). The window makes one when recording starts; while
// it exists the window's layer hands it every frame it draws. Each frame is copied on the GPU
// (or fitted into the movie's size when the window was resized meanwhile), and downloaded and
// encoded in the background on the recorder's serial queue, timestamped by the clock at 60
// units per second.

#include "platform/gl/KyrGlPool.h"

#include <memory>
#include <string>

class KyrGraphicsWindow;

class KyrWindowRecorder {
 public:
  virtual ~KyrWindowRecorder() = default;
  /// A recorder writing to `path` at the window's content size in pixels; NULL (logged) when
  /// writing can't start.
  static std::shared_ptr<KyrWindowRecorder> create(KyrGraphicsWindow *window, const std::string &path);
  /// A recorder of `width` × `height` pixels that is handed frames by hand (tests, benches).
  static std::shared_ptr<KyrWindowRecorder> createWithSize(int width, int height, const std::string &path);
  /// Takes one frame (the caller keeps the surface); returns when the GPU copy is made.
  virtual void saveImage(KyrIoSurfaceRef surface) = 0;
  /// Ends the recording: frames queued before are written, the file is completed. Later
  /// frames are ignored. Logs the average time per frame of both halves.
  virtual void finish() = 0;
  /// Frames sent to the encoder so far.
  virtual int frameCount() const = 0;
};
