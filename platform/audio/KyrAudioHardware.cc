// Opening the audio library quietly on its default interface.

#include "platform/audio/KyrAudioHardware.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <mutex>
#include <vector>

namespace {

// The ALSA library reports every missing sound card on standard error; probing once a
// second on a machine without one would fill it.
void quietAlsaError(const char *, int, const char *, int, const char *, ...) {}

}  // namespace

std::unique_ptr<RtAudio> KyrAudioHardware_makeDefault(void) {
  static std::once_flag alsaQuieted;
  std::call_once(alsaQuieted, [] { snd_lib_error_set_handler(quietAlsaError); });

  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  std::unique_ptr<RtAudio> audio;
  for (RtAudio::Api api : apis) {
    try {
      audio = std::make_unique<RtAudio>(api);
      audio->showWarnings(false);
      if (audio->getDeviceCount() > 0)
        return audio;
    } catch (const RtAudioError &) {
      audio.reset();  // an interface that fails to probe lists nothing: try the next
    }
  }
  if (!audio) {
    audio = std::make_unique<RtAudio>();
    audio->showWarnings(false);
  }
  return audio;
}

std::string KyrAudioHardware_getModelUid(RtAudio::Api api, const std::string &deviceName) {
  return RtAudio::getApiName(api) + ":" + deviceName;
}
