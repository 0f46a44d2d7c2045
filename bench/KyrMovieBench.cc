// Movie decoding as the player runs it: decode, convert and upload every frame of a
// 2048×2048 30 fps movie, against the ffmpeg tool's decode-only run of the same file with the
// same thread count, and Hap of the same size through compressed textures.
//
// Prints frames per second of each and the ratios "player / decode only" (aim: 0.6 or more)
// and "Hap / H.264" (aim: 3 or more). The movies are made on the first run, beside the
// benchmark.

#include "node/kyr.video/KyrAvDecoder.h"
#include "node/kyr.video/KyrFfmpegDecoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

const char *const h264Movie = "KyrMovieBench-2048.mp4";
const char *const hapMovie = "KyrMovieBench-2048-hap.mov";
constexpr int frameCount = 90;

double playerFps = 0, decodeOnlyFps = 0, hapFps = 0;

bool makeMovie(const char *name, const char *codec) {
  struct stat info;
  if (stat(name, &info) == 0)
    return true;
  std::string command = std::string("ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                                    "testsrc2=s=2048x2048:r=30:d=3 ") +
                        codec + " " + name + ".part.mov && mv " + name + ".part.mov " + name;
  return system(command.c_str()) == 0;
}

template <class Decoder>
int playThrough(Decoder *decoder) {
  int frames = 0;
  KyrVideoFrame frame = {nullptr, 0, 0};
  if (decoder->SeekToSecond(0, &frame))
    ++frames;
  KyrImage_release(frame.image);
  for (;;) {
    KyrVideoFrame next = {nullptr, 0, 0};
    if (!decoder->NextVideoFrame(&next))
      break;
    KyrImage_release(next.image);
    ++frames;
  }
  return frames;
}

void BM_PlayerPathH264(benchmark::State &state) {
  if (!makeMovie(h264Movie, "-c:v libx264 -pix_fmt yuv420p -preset veryfast")) {
    state.SkipWithError("couldn't make the movie");
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    KyrFfmpegDecoder *decoder = KyrFfmpegDecoder::Create(KyrText_make(h264Movie));
    if (!decoder) {
      state.SkipWithError("couldn't open the movie");
      return;
    }
    int frames = playThrough(decoder);
    delete decoder;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    playerFps = frames / seconds;
  }
  state.counters["fps"] = playerFps;
}

void BM_DecodeOnlyH264(benchmark::State &state) {
  if (!makeMovie(h264Movie, "-c:v libx264 -pix_fmt yuv420p -preset veryfast")) {
    state.SkipWithError("couldn't make the movie");
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // The decoder runs with FFmpeg's automatic thread count; so does the tool here.
    std::string command = std::string("ffmpeg -nostdin -loglevel error -threads 0 -i ") +
                          h264Movie + " -f null -";
    if (system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    decodeOnlyFps = frameCount / seconds;
  }
  state.counters["fps"] = decodeOnlyFps;
  if (playerFps > 0)
    state.counters["player/decode-only"] = playerFps / decodeOnlyFps;
}

void BM_PlayerPathHap(benchmark::State &state) {
  if (!makeMovie(hapMovie, "-c:v hap -format hap")) {
    state.SkipWithError("couldn't make the movie");
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    KyrAvDecoder *decoder = KyrAvDecoder::Create(KyrText_make(hapMovie));
    if (!decoder || !decoder->IsReady()) {
      delete decoder;
      state.SkipWithError("couldn't open the movie");
      return;
    }
    int frames = playThrough(decoder);
    delete decoder;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    hapFps = frames / seconds;
  }
  state.counters["fps"] = hapFps;
  if (playerFps > 0)
    state.counters["Hap/H.264"] = hapFps / playerFps;
}

}  // namespace

BENCHMARK(BM_PlayerPathH264)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOnlyH264)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayerPathHap)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
