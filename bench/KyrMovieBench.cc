// Movie decoding as the player runs it: decode, convert and upload every frame of a
// 2048×2048 30 fps movie through each of the two decoders (the asset reader's plays forward
// by default, FFmpeg's backward and as the fallback), against the ffmpeg tool's decode-only
// run of the same file with its automatic thread count, and Hap of the same size through
// compressed textures.
//
// Prints frames per second of each, the CPU milliseconds per frame over all threads (the
// tool's as a child process), and the ratios "player / decode only" (aim: 0.6 or more) and
// "Hap / H.264" (aim: 3 or more). The movies are made on the first run, beside the
// benchmark.

#include "node/kyr.video/KyrAvDecoder.h"
#include "node/kyr.video/KyrFfmpegDecoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const char *const h264Movie = "KyrMovieBench-2048.mp4";
const char *const hapMovie = "KyrMovieBench-2048-hap.mov";
const char *const h264Codec = "-c:v libx264 -pix_fmt yuv420p -preset veryfast";
constexpr int frameCount = 90;

double playerFps = 0, decodeOnlyFps = 0, hapFps = 0;

// CPU seconds so far of this process (all its threads) or of its finished children.
double cpuSeconds(int who) {
  struct rusage usage;
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

template <class Decoder>
int playThrough(Decoder *decoder);

// Frames per second and CPU milliseconds per frame of playing the movie through a decoder.
template <class Decoder>
void playMovie(benchmark::State &state, const char *movie, double *fps) {
  double cpu = 0;
  int total = 0;
  for (auto _ : state) {
    double cpuStart = cpuSeconds(RUSAGE_SELF);
    auto start = std::chrono::steady_clock::now();
    Decoder *decoder = Decoder::Create(KyrText_make(movie));
    if (!decoder || !decoder->WaitForOpening(60)) {
      delete decoder;
      state.SkipWithError("couldn't open the movie");
      return;
    }
    int frames = playThrough(decoder);
    delete decoder;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *fps = frames / seconds;
    cpu += cpuSeconds(RUSAGE_SELF) - cpuStart;
    total += frames;
  }
  state.counters["fps"] = *fps;
  state.counters["cpu-ms/frame"] = total ? 1000 * cpu / total : 0;
}

// Makes the movie on the first run; false, with the benchmark skipped, when it can't.
bool makeMovie(benchmark::State &state, const char *name, const char *codec) {
  struct stat info;
  if (stat(name, &info) == 0)
    return true;
  std::string command = std::string("ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                                    "testsrc2=s=2048x2048:r=30:d=3 ") +
                        codec + " " + name + ".part.mov && mv " + name + ".part.mov " + name;
  if (system(command.c_str()) == 0)
    return true;
  state.SkipWithError("couldn't make the movie");
  return false;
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
  if (!makeMovie(state, h264Movie, h264Codec))
    return;
  playMovie<KyrFfmpegDecoder>(state, h264Movie, &playerFps);
}

void BM_AssetReaderPathH264(benchmark::State &state) {
  if (!makeMovie(state, h264Movie, h264Codec))
    return;
  double fps = 0;
  playMovie<KyrAvDecoder>(state, h264Movie, &fps);
}

void BM_DecodeOnlyH264(benchmark::State &state) {
  if (!makeMovie(state, h264Movie, h264Codec))
    return;
  double cpu = 0;
  int total = 0;
  for (auto _ : state) {
    double cpuStart = cpuSeconds(RUSAGE_CHILDREN);
    auto start = std::chrono::steady_clock::now();
    std::string command = std::string("ffmpeg -nostdin -loglevel error -threads 0 -i ") +
                          h264Movie + " -f null -";
    if (system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    decodeOnlyFps = frameCount / seconds;
    cpu += cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
    total += frameCount;
  }
  state.counters["fps"] = decodeOnlyFps;
  state.counters["cpu-ms/frame"] = 1000 * cpu / total;
  if (playerFps > 0)
    state.counters["player/decode-only"] = playerFps / decodeOnlyFps;
}

void BM_PlayerPathHap(benchmark::State &state) {
  if (!makeMovie(state, hapMovie, "-c:v hap -format hap"))
    return;
  playMovie<KyrAvDecoder>(state, hapMovie, &hapFps);
  if (playerFps > 0)
    state.counters["Hap/H.264"] = hapFps / playerFps;
}

}  // namespace

BENCHMARK(BM_PlayerPathH264)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AssetReaderPathH264)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOnlyH264)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayerPathHap)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
