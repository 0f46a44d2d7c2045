#pragma once
// Test movies, made on first use with the ffmpeg tool into the build tree, their pixels, a
// decoder of one, and a holder of its frames. The log capture and the watchdog come with them.

#include "node/kyr.video/KyrVideoDecoder.h"
#include "platform/gl/KyrGlContext.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/KyrTestWatchdog.h"
#include "type/KyrImage.h"
#include "type/KyrText.h"
#include "type/KyrVideoFrame.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kyrtest {

/// The folder the movies are made in.
inline std::string mediaFolder() {
  std::string folder = KYR_VIDEO_TEST_MEDIA_DIR;
  mkdir(folder.c_str(), 0755);
  return folder;
}

/// The ffmpeg arguments (inputs and outputs, without the file name) of every test movie.
inline const std::map<std::string, std::string> &movieRecipes() {
  // Frame N of a ramp movie (3 s, 90 frames) is grey with luma 16 + 2N: its shade tells its
  // number.
  static const std::string ramp =
      "-f lavfi -i \"color=c=black:s=64x48:r=30:d=3,format=yuv420p,"
      "geq=lum='16+2*N':cb=128:cr=128\" ";
  static const std::string h264 = "-c:v libx264 -qp 0 -pix_fmt yuv420p -g 30 ";
  // A colourful test card with sharp edges: chroma brought to full size shows in it.
  static const std::string card = "-f lavfi -i testsrc2=s=64x48:r=10:d=0.3 ";
  static const std::string quarters =
      "-f lavfi -i \"color=c=blue:s=64x48:r=10:d=0.5,format=rgba,"
      "drawbox=x=0:y=0:w=32:h=24:color=red:t=fill,drawbox=x=32:y=0:w=32:h=24:color=lime:t=fill,"
      "drawbox=x=32:y=24:w=32:h=24:color=white:t=fill\" ";
  static const std::map<std::string, std::string> recipes = {
      {"red.mp4", "-f lavfi -i color=c=red:s=64x48:r=30:d=1 " + h264},
      {"ramp.mp4", ramp + h264},
      {"ramp_audio.mp4",
       ramp + "-f lavfi -i sine=f=440:r=44100:d=3 -ac 2 " + h264 + "-c:a aac -shortest "},
      {"short_audio.mp4", ramp + "-f lavfi -i sine=f=440:r=44100:d=1 -ac 2 " + h264 + "-c:a aac "},
      // Odd height: the top 20 rows red, the rest blue (FFV1 keeps odd sizes in 4:2:0).
      {"odd.mkv",
       "-f lavfi -i \"color=c=blue:s=64x48:r=10:d=0.5,format=rgb24,crop=64:47:0:0,"
       "drawbox=x=0:y=0:w=64:h=20:color=red:t=fill\" "
       "-c:v ffv1 -pix_fmt yuv420p "},
      // PCM in AVI: the audio stream declares its channel count but no layout.
      {"undeclared.avi",
       "-f lavfi -i color=c=red:s=64x48:r=30:d=1 -f lavfi -i sine=f=440:r=44100:d=1 -ac 2 "
       "-c:v mjpeg -c:a pcm_s16le "},
      // Hap, Hap Alpha and Hap Q of one colour.
      {"hap.mov", "-f lavfi -i color=c=red:s=64x48:r=10:d=0.5 -c:v hap -format hap "},
      {"hap_alpha.mov",
       "-f lavfi -i \"color=c=red@0.5:s=64x48:r=10:d=0.5,format=rgba\" -c:v hap -format hap_alpha "},
      {"hap_q.mov", "-f lavfi -i color=c=0x3366cc:s=64x48:r=10:d=0.5 -c:v hap -format hap_q "},
      {"hap_chunks.mov", "-f lavfi -i color=c=red:s=64x48:r=10:d=0.5 -c:v hap -format hap -chunks 4 "},
      // Hap, Hap Alpha and Hap Q of a picture in four quarters: red at the top left, green at
      // the top right, blue at the bottom left, white at the bottom right.
      {"quarters_hap.mov", quarters + "-c:v hap -format hap "},
      {"quarters_hap_alpha.mov", quarters + "-c:v hap -format hap_alpha "},
      {"quarters_hap_q.mov", quarters + "-c:v hap -format hap_q "},
      // Sound with a cover picture: a still that only FFmpeg takes for the video.
      {"cover.mp3",
       "-f lavfi -i sine=f=440:r=44100:d=1 -f lavfi -i color=c=green:s=64x48:d=1 -frames:v 1 "
       "-map 0:a -map 1:v -c:a libmp3lame -c:v mjpeg -disposition:v:0 attached_pic "},
      // Noise, kept whole: its index first, then pictures of 440 kB each (4.4 MB in all).
      {"noise.mp4",
       "-f lavfi -i \"nullsrc=s=640x480:r=20:d=0.5,format=yuv420p,"
       "geq=lum='random(1)*255':cb=128:cr=128\" -c:v libx264 -qp 0 -pix_fmt yuv420p "
       "-movflags +faststart "},
      // One picture larger than the player takes (a small file: one colour).
      {"huge.mp4",
       "-f lavfi -i color=c=red:s=8192x8192:r=30:d=1 -frames:v 1 -c:v libx264 -preset "
       "ultrafast -pix_fmt yuv420p "},
      // No duration in the streams: Matroska keeps only the container's.
      {"ramp.mkv", ramp + "-c:v libx264 -pix_fmt yuv420p -g 30 "},
      // The ramp's first two seconds with a jump of 20 s in its timestamps after frame 29.
      {"ramp_jump.mp4",
       "-f lavfi -i \"color=c=black:s=64x48:r=30:d=2,format=yuv420p,"
       "geq=lum='16+2*N':cb=128:cr=128,setpts='PTS+gte(N\\,30)*20/TB'\" "
       "-fps_mode passthrough " + h264},
      // The ramp without frames 10, 11 and 40, the others at their own times.
      {"ramp_gaps.mkv",
       "-f lavfi -i \"color=c=black:s=64x48:r=30:d=3,format=yuv420p,"
       "geq=lum='16+2*N':cb=128:cr=128,select='not(eq(n,10)+eq(n,11)+eq(n,40))'\" "
       "-fps_mode passthrough " + h264},
      // One moving picture stored losslessly in pixel formats that FFmpeg converts to RGBA
      // in different ways: directly (8-bit 4:2:0) or through its scaler (the others).
      {"card_yuv420p.mkv", card + "-c:v ffv1 -pix_fmt yuv420p "},
      {"card_yuv444p.mkv", card + "-c:v ffv1 -pix_fmt yuv444p "},
      {"card_yuv420p10le.mkv", card + "-c:v ffv1 -pix_fmt yuv420p10le "},
      {"card_yuv422p10le.mkv", card + "-c:v ffv1 -pix_fmt yuv422p10le "},
      {"card_gbrp.mkv", card + "-c:v ffv1 -pix_fmt gbrp "},
  };
  return recipes;
}

/// The path of a test movie, made when missing. Also "empty.mov" (zero bytes), "text.mov"
/// (a text), "lyrics.mp4" (a text that FFmpeg opens as song lyrics: no pictures) and
/// "truncated.mp4" (the first 4 KB of ramp_audio.mp4).
inline std::string moviePath(const std::string &name) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::string path = mediaFolder() + "/" + name;
  struct stat info;
  if (stat(path.c_str(), &info) == 0)
    return path;
  std::string temporary = path + "." + std::to_string(getpid()) + ".part";
  if (name == "empty.mov") {
    FILE *file = fopen(temporary.c_str(), "w");
    if (file)
      fclose(file);
  } else if (name == "text.mov") {
    FILE *file = fopen(temporary.c_str(), "w");
    if (file) {
      fputs("This is not a movie.\n", file);
      fclose(file);
    }
  } else if (name == "lyrics.mp4") {
    FILE *file = fopen(temporary.c_str(), "w");
    if (file) {
      fputs("[ar:Nobody]\n[00:00.00]la la\n[00:05.00]la\n", file);
      fclose(file);
    }
  } else if (name == "truncated.mp4") {
    std::string whole = mediaFolder() + "/ramp_audio.mp4";
    std::string command = "head -c 4096 '" + whole + "' > '" + temporary + "'";
    if (stat(whole.c_str(), &info) != 0)
      command = "ffmpeg -y -loglevel error " + movieRecipes().at("ramp_audio.mp4") + "'" +
                whole + "' && " + command;
    if (system(command.c_str()) != 0)
      return path;
  } else {
    auto recipe = movieRecipes().find(name);
    if (recipe == movieRecipes().end())
      return path;
    std::string extension = name.substr(name.rfind('.'));
    std::string command = "ffmpeg -y -loglevel error -nostdin " + recipe->second + "-f " +
                          (extension == ".mkv"   ? "matroska"
                           : extension == ".avi" ? "avi"
                           : extension == ".mp3" ? "mp3"
                           : extension == ".mov" ? "mov"
                                                 : "mp4") +
                          " '" + temporary + "'";
    if (system(command.c_str()) != 0)
      return path;
  }
  rename(temporary.c_str(), path.c_str());
  return path;
}

/// The first frame of a movie as FFmpeg's own tool converts it: RGBA rows from the top, or
/// empty when the tool fails.
inline std::vector<unsigned char> referenceRgba(const std::string &name, size_t bytes) {
  std::string command = "ffmpeg -loglevel error -nostdin -i '" + moviePath(name) +
                        "' -frames:v 1 -f rawvideo -pix_fmt rgba -";
  std::vector<unsigned char> pixels(bytes);
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return {};
  size_t read = fread(pixels.data(), 1, bytes, pipe);
  if (pclose(pipe) != 0 || read != bytes)
    return {};
  return pixels;
}

/// The movie's path as held text.
inline KyrText movieText(const std::string &name) {
  KyrText text = KyrText_make(moviePath(name).c_str());
  KyrText_retain(text);
  return text;
}

struct Rgba {
  int r, g, b, a;
};

/// The pixel at (x, y), y counted from the top of the picture, read in `format` (GL_RGBA, or
/// GL_BGRA with red and blue in each other's place).
inline Rgba pixelAt(KyrImage image, uint64_t x, uint64_t yFromTop, GLenum format = GL_RGBA) {
  const unsigned char *pixels = KyrImage_getBuffer(image, format);
  if (!pixels)
    return {-1, -1, -1, -1};
  uint64_t row = image->pixelsHigh - 1 - yFromTop;  // the buffer's first row is the bottom
  const unsigned char *p = pixels + (row * image->pixelsWide + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

/// The frame number of a ramp movie's image (from its shade, limited-range luma).
inline int rampFrameNumber(KyrImage image, GLenum format = GL_RGBA) {
  Rgba pixel = pixelAt(image, 32, 24, format);
  return int(pixel.r * 219 / 510.0 + 0.5);
}

/// Holds a decoded frame's image until it is dropped or replaced.
struct FrameHolder {
  KyrVideoFrame frame = {nullptr, 0, 0};
  FrameHolder() = default;
  FrameHolder(const FrameHolder &) = delete;
  FrameHolder &operator=(const FrameHolder &) = delete;
  ~FrameHolder() { KyrImage_release(frame.image); }
  void reset() {
    KyrImage_release(frame.image);
    frame = {nullptr, 0, 0};
  }
};

/// A decoder (KyrFfmpegDecoder, KyrAvDecoder) of a test movie, or null when it doesn't open;
/// an asynchronous one once it has told whether it is ready.
template <class Decoder>
std::unique_ptr<Decoder> openMovie(const std::string &name) {
  KyrText path = movieText(name);
  Decoder *decoder = Decoder::Create(path);
  KyrText_release(path);
  if (decoder)
    decoder->WaitForOpening(60);
  return std::unique_ptr<Decoder>(decoder);
}

/// The ramp numbers of the frames the decoder gives from where it stands until it has no
/// more; `most` of them at the most, so that a decoder that never ends can't hang the test.
template <class Decoder>
std::vector<int> rampFrameNumbersToTheEnd(Decoder &decoder, size_t most) {
  std::vector<int> numbers;
  while (numbers.size() < most) {
    FrameHolder frame;
    if (!decoder.NextVideoFrame(&frame.frame))
      break;
    numbers.push_back(rampFrameNumber(frame.frame.image));
  }
  return numbers;
}

/// Hands out one audio buffer: its timestamp, or none when the decoder gave none.
inline std::optional<double> handOutAudio(KyrVideoDecoder &decoder) {
  KyrAudioFrame audio = {KyrListCreate_KyrAudioSamples(), 0};
  KyrList_KyrAudioSamples_retain(audio.channels);
  bool got = decoder.NextAudioFrame(&audio);
  KyrList_KyrAudioSamples_release(audio.channels);
  if (!got)
    return std::nullopt;
  return audio.timestamp;
}

/// Hands out audio until its timestamp is at least `until`; the last timestamp handed out,
/// or -1 when the decoder gave none.
inline double handOutAudioUntil(KyrVideoDecoder &decoder, double until) {
  double timestamp = -1;
  for (int i = 0; i < 1000 && timestamp < until; ++i) {
    std::optional<double> got = handOutAudio(decoder);
    if (!got)
      break;
    timestamp = *got;
  }
  return timestamp;
}

/// Holds the GL context on a thread of its own from construction until let go (or
/// destroyed), as drawing the windows does: whatever makes an image meanwhile waits.
class GlHolder {
 public:
  GlHolder() {
    thread = std::thread([this] {
      KyrGlContext_perform([this](KyrGlContextObj) {
        holding = true;
        while (!released)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
    });
    while (!holding)
      std::this_thread::yield();
  }
  ~GlHolder() { letGo(); }
  void letGo() {
    released = true;
    if (thread.joinable())
      thread.join();
  }

 private:
  std::atomic<bool> holding{false}, released{false};
  std::thread thread;
};

/// Waits until `condition` holds, checking it whenever `changed` is notified.
inline void waitFor(std::mutex &mutex, std::condition_variable &changed,
                    const std::function<bool()> &condition) {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, condition);
}

}  // namespace kyrtest
