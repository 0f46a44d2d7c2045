#pragma once
// A recorded movie read back with FFmpeg's tools: what a command writes, and the movie's
// first frames decoded.

#include <cstdio>
#include <string>

namespace kyrtest {

/// What `command` writes on its standard output; empty when it cannot be started.
inline std::string commandOutput(const std::string &command) {
  std::string output;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
      output.append(buffer, got);
    pclose(pipe);
  }
  return output;
}

/// The movie's first `frames` frames as RGB rows from the top, each frame decoded once (none
/// repeated to fill a gap); shorter when the movie has fewer or cannot be read.
inline std::string decodedRgbFrames(const std::string &path, int frames) {
  return commandOutput("ffmpeg -v error -i '" + path + "' -fps_mode passthrough -frames:v " +
                       std::to_string(frames) + " -f rawvideo -pix_fmt rgb24 -");
}

}  // namespace kyrtest
