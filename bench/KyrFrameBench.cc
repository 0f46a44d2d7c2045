// The player's whole frame road on a movie, against the ffmpeg tool doing the same job on the
// same clip in the same run.
//
// The road: a 2048 × 2048 30 fps H.264 clip decoded, converted and uploaded by the player's
// decoder, warped to 1920 × 1080 as the player's top level warps (through the coordinate map
// made once, KyrWarpMap.h), and the caption layer (rendered by the player at the output's
// size, transparent but for a band of text) blended over it. Presenting the result in a
// window is left to the window benchmarks. The same road with the warp shader run on every
// frame, as the player did before the map, shows what the map saves ("shader_" counters). The
// peer: `ffmpeg -i clip -vf v360=input=fisheye:output=flat:... -f null -`, decoding the same
// frames and remapping them to 1080p.
//
// Rounds of the three alternate, so that all see the same load. For each it reports CPU
// milliseconds per frame over all threads (the renderer's and the decoder's workers too) next
// to wall milliseconds and frames per second, the medians over the rounds, and the ratios
// road / peer, and the road's CPU time by thread: llvmpipe's workers (warp and blend), the
// calling thread (conversion, upload) and the decoder's workers. The load average before and
// after says how busy the machine was. CPU time is the figure to compare on a shared machine;
// wall time and frames per second follow the load.

#include "bench/KyrFrameBenchSupport.h"
#include "library/KyrImageBlend.h"
#include "node/kyr.video/KyrFfmpegDecoder.h"
#include "platform/gl/KyrGlPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <iterator>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using namespace kyrbench;

const char *const clip = "KyrFrameBench-2048.mp4";
constexpr int rounds = 3;

double loadAverage() {
  double load = 0;
  if (FILE *file = fopen("/proc/loadavg", "r")) {
    if (fscanf(file, "%lf", &load) != 1)
      load = 0;
    fclose(file);
  }
  return load;
}

bool makeClip() {
  struct stat info;
  if (stat(clip, &info) == 0)
    return true;
  std::string command = std::string(
                            "ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                            "testsrc2=s=2048x2048:r=30:d=3 -c:v libx264 -pix_fmt yuv420p "
                            "-preset veryfast ") +
                        clip + ".part.mp4 && mv " + clip + ".part.mp4 " + clip;
  return system(command.c_str()) == 0;
}

// CPU nanoseconds of each live thread of the process, by its name: the renderer's workers are
// "llvmpipe-N", the decoder's FFmpeg's own, the calling thread converts and uploads.
struct ThreadTimes {
  std::map<int, std::pair<std::string, double>> byThread;

  static ThreadTimes now() {
    ThreadTimes times;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
      return times;
    while (dirent *entry = readdir(tasks)) {
      int tid = atoi(entry->d_name);
      if (tid <= 0)
        continue;
      std::string base = std::string("/proc/self/task/") + entry->d_name;
      char name[64] = "";
      double ns = 0;
      if (FILE *file = fopen((base + "/comm").c_str(), "r")) {
        if (!fgets(name, sizeof name, file))
          name[0] = 0;
        fclose(file);
      }
      if (FILE *file = fopen((base + "/schedstat").c_str(), "r")) {
        if (fscanf(file, "%lf", &ns) != 1)
          ns = 0;
        fclose(file);
      }
      std::string comm = name;
      if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
      times.byThread[tid] = {comm, ns};
    }
    closedir(tasks);
    return times;
  }
};

// CPU milliseconds between two snapshots, split into the renderer's workers, the calling
// thread and every other thread (the decoder's).
struct ThreadSplit {
  double renderer = 0, caller = 0, others = 0;

  void add(const ThreadTimes &before, const ThreadTimes &after) {
    int self = int(gettid());
    for (const auto &[tid, entry] : after.byThread) {
      auto old = before.byThread.find(tid);
      double ms = (entry.second - (old != before.byThread.end() ? old->second.second : 0)) / 1e6;
      if (tid == self)
        caller += ms;
      else if (entry.first.rfind("llvmpipe", 0) == 0)
        renderer += ms;
      else
        others += ms;
    }
  }
};

// Wall and CPU time, summed over frames.
struct Cost {
  double wall = 0, cpu = 0;
  int frames = 0;
  double cpuPerFrame() const { return frames ? cpu / frames : 0; }
  double wallPerFrame() const { return frames ? wall / frames : 0; }
  double fps() const { return wall > 0 ? frames * 1e3 / wall : 0; }
};

class Lap {
 public:
  Lap() : wallStart(Clock::now()), cpuStart(processCpuMilliseconds()) {}
  void addTo(Cost &cost) const {
    cost.wall += millisecondsSince(wallStart);
    cost.cpu += processCpuMilliseconds() - cpuStart;
  }

 private:
  Clock::time_point wallStart;
  double cpuStart;
};

// The warp node and the blend shader, made once; the warm-up round renders with them first,
// since the first render of each shader compiles it (and the first warp makes the map), which
// is no frame's work.
class Road {
 public:
  explicit Road(bool throughMap)
      : warpNode(throughMap), caption(makeCaption()), blendShader(KyrImageBlend_make(KyrBlendMode_Normal)) {
    KyrShader_retain(blendShader);
  }
  ~Road() {
    KyrShader_release(blendShader);
    KyrImage_release(caption);
  }

  // The frame warped, held until the next one.
  KyrImage warp(KyrImage channel, double time) { return warpNode.run(channel, time); }
  // The caption over the warped frame (retained).
  KyrImage blend(KyrImage background) {
    KyrImage blended = KyrImageBlend_blend(blendShader, background, caption, true, 1);
    KyrImage_retain(blended);
    return blended;
  }

 private:
  WarpNode warpNode;
  KyrImage caption;
  KyrShader blendShader;
};

struct RoadCosts {
  Cost whole, movie, warp, blend;
  ThreadSplit threads;
  uint64_t texturesMade = 0;  ///< by the pool during the frames
};

// Plays the clip through once. Each stage is waited for before the next, so that its CPU time
// is its own; the decoder's workers decode ahead meanwhile and count with the movie stage.
bool runRoad(Road &road, RoadCosts &costs) {
  ThreadTimes before = ThreadTimes::now();
  uint64_t texturesBefore = KyrGlPool_getStatistics().texturesCreated;
  KyrFfmpegDecoder *decoder = KyrFfmpegDecoder::Create(KyrText_make(clip));
  if (!decoder)
    return false;
  KyrVideoFrame first = {nullptr, 0, 0};
  decoder->SeekToSecond(0, &first);
  KyrImage_release(first.image);
  for (;;) {
    Lap whole;
    Lap lap;
    KyrVideoFrame frame = {nullptr, 0, 0};
    if (!decoder->NextVideoFrame(&frame))
      break;
    finish();
    lap.addTo(costs.movie);

    lap = Lap();
    KyrImage warped = road.warp(frame.image, frame.timestamp);
    finish();
    lap.addTo(costs.warp);

    lap = Lap();
    KyrImage blended = road.blend(warped);
    finish();
    lap.addTo(costs.blend);
    whole.addTo(costs.whole);
    KyrImage_release(blended);
    KyrImage_release(frame.image);
    for (Cost *cost : {&costs.whole, &costs.movie, &costs.warp, &costs.blend})
      ++cost->frames;
  }
  costs.threads.add(before, ThreadTimes::now());  // before the decoder's workers end
  costs.texturesMade = KyrGlPool_getStatistics().texturesCreated - texturesBefore;
  delete decoder;
  return costs.whole.frames > 0;
}

// The peer on the same clip, as a child process; its CPU time comes from wait4.
bool runPeer(Cost &cost) {
  const char *const argv[] = {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", clip, "-vf",
                              "v360=input=fisheye:output=flat:ih_fov=180:iv_fov=180:w=1920:h=1080",
                              "-f", "null", "-", nullptr};
  auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, const_cast<char *const *>(argv), environ))
    return false;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status))
    return false;
  cost.wall += millisecondsSince(start);
  auto ms = [](timeval t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  cost.cpu += ms(usage.ru_utime) + ms(usage.ru_stime);
  cost.frames += 90;  // 3 s at 30 fps
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The medians of one road's rounds, per frame.
struct RoadSamples {
  std::vector<double> cpu, wall, fps, movieCpu, warpCpu, blendCpu;
  std::vector<double> rendererCpu, callerCpu, decoderCpu, texturesMade;

  void add(const RoadCosts &costs) {
    cpu.push_back(costs.whole.cpuPerFrame());
    wall.push_back(costs.whole.wallPerFrame());
    fps.push_back(costs.whole.fps());
    movieCpu.push_back(costs.movie.cpuPerFrame());
    warpCpu.push_back(costs.warp.cpuPerFrame());
    blendCpu.push_back(costs.blend.cpuPerFrame());
    double frames = costs.whole.frames;
    rendererCpu.push_back(costs.threads.renderer / frames);
    callerCpu.push_back(costs.threads.caller / frames);
    decoderCpu.push_back(costs.threads.others / frames);
    texturesMade.push_back(double(costs.texturesMade) / frames);
  }
  void report(benchmark::State &state, const std::string &prefix, double peerCpu,
              double peerFps) const {
    state.counters[prefix + "cpu_ms"] = median(cpu);
    state.counters[prefix + "wall_ms"] = median(wall);
    state.counters[prefix + "fps"] = median(fps);
    state.counters[prefix + "movie_cpu_ms"] = median(movieCpu);
    state.counters[prefix + "warp_cpu_ms"] = median(warpCpu);
    state.counters[prefix + "blend_cpu_ms"] = median(blendCpu);
    // The same CPU time by thread: llvmpipe's workers, the calling thread (conversion, upload,
    // GL calls), the decoder's workers.
    state.counters[prefix + "llvmpipe_cpu_ms"] = median(rendererCpu);
    state.counters[prefix + "caller_cpu_ms"] = median(callerCpu);
    state.counters[prefix + "decoder_cpu_ms"] = median(decoderCpu);
    // Textures the pool had to make per frame (0 once every frame reuses storage).
    state.counters[prefix + "textures_made"] = median(texturesMade);
    state.counters[prefix + "cpu_per_peer"] = median(cpu) / peerCpu;
    state.counters[prefix + "fps_per_peer"] = median(fps) / peerFps;
  }
};

void FrameRoadAgainstPeer(benchmark::State &state) {
  if (!makeClip()) {
    state.SkipWithError("couldn't make the clip");
    return;
  }
  double loadBefore = loadAverage();
  Road road(true), shaderRoad(false);
  for (Road *each : {&road, &shaderRoad}) {
    RoadCosts warmUp;  // compiles the shaders, makes the map and fills the pools
    if (!runRoad(*each, warmUp)) {
      state.SkipWithError("couldn't play the clip");
      return;
    }
  }
  RoadSamples mapped, shaded;
  std::vector<double> peerCpu, peerWall, peerFps;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      RoadCosts costs, shaderCosts;
      Cost peer;
      if (!runRoad(road, costs) || !runRoad(shaderRoad, shaderCosts) || !runPeer(peer)) {
        state.SkipWithError("a run failed");
        return;
      }
      mapped.add(costs);
      shaded.add(shaderCosts);
      peerCpu.push_back(peer.cpuPerFrame());
      peerWall.push_back(peer.wallPerFrame());
      peerFps.push_back(peer.fps());
    }
  }
  mapped.report(state, "", median(peerCpu), median(peerFps));
  shaded.report(state, "shader_", median(peerCpu), median(peerFps));
  state.counters["peer_cpu_ms"] = median(peerCpu);
  state.counters["peer_wall_ms"] = median(peerWall);
  state.counters["peer_fps"] = median(peerFps);
  state.counters["load_before"] = loadBefore;
  state.counters["load_after"] = loadAverage();
}
BENCHMARK(FrameRoadAgainstPeer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// What a full-frame pass at the output's size costs on the renderer before its shader does any
// work of its own, beside the warp: a constant colour, a colour from the pixel's place, one
// texel fetched from the 2048 × 2048 channel, one filtered read of it (with the level of detail
// left to the renderer, and at level 0), the warp shader, and the warp through its map (made
// before the first pass). CPU milliseconds per pass, all threads.
void FullFramePasses(benchmark::State &state) {
  struct Pass {
    const char *name;
    const char *text;
  };
  const Pass passes[] = {
      {"constant_cpu_ms",
       "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n{\n\tfragColor = vec4(.5, .25, "
       "0., 1.);\n}\n"},
      {"place_cpu_ms",
       "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n{\n\tfragColor = "
       "vec4(fragCoord / iResolution.xy, 0., 1.);\n}\n"},
      {"fetch_cpu_ms",
       "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n{\n\tfragColor = "
       "texelFetch(iChannel0, ivec2(fragCoord), 0);\n}\n"},
      {"filtered_cpu_ms",
       "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n{\n\tfragColor = "
       "texture(iChannel0, fragCoord / iResolution.xy);\n}\n"},
      {"filtered_level0_cpu_ms",
       "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n{\n\tfragColor = "
       "textureLod(iChannel0, fragCoord / iResolution.xy, 0.);\n}\n"},
      {"warp_cpu_ms", nullptr},
  };
  std::vector<uint8_t> pixels(size_t(2048) * 2048 * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = uint8_t(i * 7 + i / 8192);
  KyrImage channel = KyrImage_makeFromBuffer(pixels.data(), GL_RGBA, 2048, 2048,
                                             KyrImageColorDepth_8, nullptr);
  KyrImage_retain(channel);
  KyrText warpText = KyrWarpShader_makeSource(rig);
  KyrText_retain(warpText);
  std::vector<double> cpu(std::size(passes), 0);
  int frames = 0;
  std::vector<void *> nodes;
  std::vector<KyrImage> outputs(std::size(passes), nullptr);
  for (const Pass &pass : passes) {
    KyrText text = pass.text ? KyrText_make(pass.text) : warpText;
    KyrText_retain(text);
    void *node = kyr_image_make_shadertoy2__nodeInstanceInit(text);
    KyrRetain(node);
    nodes.push_back(node);
    KyrText_release(text);
  }
  auto run = [&](size_t i) {
    KyrImage slot = outputs[i];
    kyr_image_make_shadertoy2__nodeInstanceEvent(&nodes[i], nullptr, false, frames / 30.0,
                                                 channel, nullptr, nullptr, nullptr, outputWidth,
                                                 outputHeight, KyrImageColorDepth_8,
                                                 KyrPoint2d{0, 0}, 0, false, false, &slot);
    KyrImage_retain(slot);
    KyrImage_release(outputs[i]);
    outputs[i] = slot;
    finish();
  };
  WarpNode mapped(true);
  double mappedCpu = 0;
  for (size_t i = 0; i < std::size(passes); ++i)
    run(i);  // compiles
  mapped.run(channel, 0);
  finish();
  for (auto _ : state) {
    for (size_t i = 0; i < std::size(passes); ++i) {
      double start = processCpuMilliseconds();
      run(i);
      cpu[i] += processCpuMilliseconds() - start;
    }
    double start = processCpuMilliseconds();
    mapped.run(channel, frames / 30.0);
    finish();
    mappedCpu += processCpuMilliseconds() - start;
    ++frames;
  }
  state.counters["map_warp_cpu_ms"] = mappedCpu / frames;
  for (size_t i = 0; i < std::size(passes); ++i) {
    state.counters[passes[i].name] = cpu[i] / frames;
    KyrImage_release(outputs[i]);
    kyr_image_make_shadertoy2__nodeInstanceFini(&nodes[i]);
    KyrRelease(nodes[i]);
  }
  KyrText_release(warpText);
  KyrImage_release(channel);
}
BENCHMARK(FullFramePasses)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
