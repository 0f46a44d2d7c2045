// A movie file from outside, opened and played for a few frames (video, audio, a seek, a
// backward step) through the decoder the first byte picks: even, the FFmpeg decoder; odd, the
// asset-reader decoder. The rest of the input is the file, handed over as an in-memory file.

#include "node/kyr.video/KyrAvDecoder.h"
#include "node/kyr.video/KyrFfmpegDecoder.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrImage.h"
#include "type/KyrText.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

void play(KyrVideoDecoder *decoder) {
  if (!decoder->WaitForOpening(10))
    return;
  decoder->GetDuration();
  decoder->GetFrameRate();
  decoder->GetAudioChannelCount();
  decoder->SetPlaybackRate(1);
  for (int i = 0; i < 4; ++i) {
    KyrVideoFrame frame = {nullptr, 0, 0};
    bool more = decoder->NextVideoFrame(&frame);
    KyrImage_release(frame.image);
    if (!more)
      break;
  }
  if (decoder->CanPlayAudio())
    for (int i = 0; i < 4; ++i) {
      KyrAudioFrame audio = {KyrListCreate_KyrAudioSamples(), 0};
      KyrList_KyrAudioSamples_retain(audio.channels);
      bool more = decoder->NextAudioFrame(&audio);
      KyrList_KyrAudioSamples_release(audio.channels);
      if (!more)
        break;
    }
  KyrVideoFrame seeked = {nullptr, 0, 0};
  decoder->SeekToSecond(decoder->GetDuration() / 2, &seeked);
  KyrImage_release(seeked.image);
  decoder->SetPlaybackRate(-1);
  KyrVideoFrame back = {nullptr, 0, 0};
  decoder->NextVideoFrame(&back);
  KyrImage_release(back.image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > (4 << 20))
    return 0;
  int file = memfd_create("movie", MFD_CLOEXEC);
  if (file < 0)
    return 0;
  if (write(file, data + 1, size - 1) != ssize_t(size - 1)) {
    close(file);
    return 0;
  }
  std::string path = "/proc/self/fd/" + std::to_string(file);
  KyrText url = KyrText_make(path.c_str());
  KyrText_retain(url);
  std::unique_ptr<KyrVideoDecoder> decoder;
  if (data[0] % 2 == 0)
    decoder.reset(KyrFfmpegDecoder::Create(url));
  else
    decoder.reset(KyrAvDecoder::Create(url));
  if (decoder)
    play(decoder.get());
  decoder.reset();
  KyrText_release(url);
  close(file);
  return 0;
}
