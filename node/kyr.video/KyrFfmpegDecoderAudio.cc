// The FFmpeg decoder's audio: the first audio stream resampled to 48 kHz planar doubles, cut
// into 512-sample buffers per channel, and the audio-minus-video offset on which video drops
// and repeats frames.

#include "node/kyr.video/KyrFfmpegDecoder.h"

#include "common/KyrLog.h"
#include "node/kyr.video/KyrFfmpegUtility.h"
#include "type/KyrReal.h"
#include "type/list/KyrList_KyrAudioSamples.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cstdlib>
#include <cstring>

using KyrFfmpegUtility::AvTimeToSecond;

namespace {
// Sizes and positions below count bytes of one channel, so sample counts are multiplied by this
// before they are compared or copied.
constexpr int bytesPerSample = 8;  // doubles

std::string errorText(int error) {
  char text[64];
  av_strerror(error, text, sizeof(text));
  return text;
}
}  // namespace

// Works on a partly filled frame too: the pointer array comes from calloc, and freeing a NULL
// entry does nothing. Clearing the pointer makes a second call harmless.
void KyrFfmpegDecoder::AudioFrame::Delete(AudioFrame &frame) {
  if (!frame.samples)
    return;
  for (unsigned int i = 0; i < frame.channels; ++i)
    free(frame.samples[i]);
  free(frame.samples);
  frame.samples = nullptr;
}

// Converts sample format and rate only: the same layout is given for input and output, so the
// channel count stays as it is. audioChannelCount must be set before the call, because the default
// layout is built from it.
bool KyrFfmpegDecoder::ConfigureResampler(int sampleFormat, int sampleRate,
                                          const AVChannelLayout *layout) {
  AVChannelLayout in{};
  // A stream that declares no layout gets the usual one for its channel count.
  if (layout->order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(layout) == 0)
    av_channel_layout_default(&in, int(audioChannelCount));
  else
    av_channel_layout_copy(&in, layout);
  // Freeing also sets the pointer to NULL, so the next call allocates a new context instead of
  // changing the old one.
  swr_free(&container.resampler);
  int error = swr_alloc_set_opts2(&container.resampler, &in, AV_SAMPLE_FMT_DBLP,
                                  int(KyrAudioSamples_sampleRate), &in,
                                  AVSampleFormat(sampleFormat), sampleRate, 0, nullptr);
  if (error >= 0)
    error = swr_init(container.resampler);
  if (error < 0) {
    av_channel_layout_uninit(&in);
    swr_free(&container.resampler);
    KYR_LOG("Error: Could not initialize audio converter context.  The audio track may be "
            "corrupt, or empty.\n%s",
            errorText(error).c_str());
    return false;
  }
  av_channel_layout_uninit(&resamplerLayout);
  // This plain assignment hands over whatever the layout owns, so `in` is released on the failure
  // path only.
  resamplerLayout = in;
  resamplerFormat = sampleFormat;
  resamplerRate = sampleRate;
  return true;
}

bool KyrFfmpegDecoder::InitializeAudio(AVContainer &c) {
  audioChannelCount = 0;
  if (c.audioStreamIndex < 0)
    return false;
  const char *path = videoPath;
  c.audioStream = c.formatContext->streams[c.audioStreamIndex];
  const AVCodec *codec = avcodec_find_decoder(c.audioStream->codecpar->codec_id);
  c.audioCodecContext = avcodec_alloc_context3(codec);
  if (!c.audioCodecContext) {
    KYR_LOG("Error: FFmpeg could not allocate the decoder context for \"%s\".", path);
    return false;
  }
  damage->mark(c.audioCodecContext);
  if (avcodec_parameters_to_context(c.audioCodecContext, c.audioStream->codecpar) < 0) {
    KYR_LOG("Error: FFmpeg could not find the codec for \"%s\".", path);
    return false;
  }
  // Without a decoder for the codec there is nothing to open, and the made-up error leads into the
  // same refusal.
  int error = codec ? avcodec_open2(c.audioCodecContext, codec, nullptr) : -1;
  if (error < 0) {
    KYR_LOG("Error: Unsupported audio codec %s: %s",
            avcodec_get_name(c.audioCodecContext->codec_id), errorText(error).c_str());
    return false;
  }
  KYR_DEBUG("FFmpeg audio codec  : '%s' (%s)", codec->long_name, codec->name);

  int channels = c.audioCodecContext->ch_layout.nb_channels;
  if (channels <= 0 || c.audioCodecContext->sample_rate <= 0) {
    c.audioStreamIndex = -1;
    return false;
  }
  audioChannelCount = unsigned(channels);
  if (!ConfigureResampler(c.audioCodecContext->sample_fmt, c.audioCodecContext->sample_rate,
                          &c.audioCodecContext->ch_layout)) {
    audioChannelCount = 0;
    c.audioStreamIndex = -1;
    return false;
  }
  // Only the pointer array is made here, with NULL entries that ClearAudioBuffer can free. The
  // sample buffers come later from decoded frames, in FillAudioBuffer.
  audioBuffer = static_cast<uint8_t **>(calloc(audioChannelCount, sizeof(uint8_t *)));
  if (!audioBuffer) {
    audioChannelCount = 0;
    c.audioStreamIndex = -1;
    return false;
  }
  audioBufferSize = audioBufferPosition = 0;
  // Sound is handed out at normal speed only. At another rate NextAudioFrame refuses and
  // AudioOffset gives 0, so audio does not steer the video.
  audioEnabled = KyrReal_areEqual(decoderRate, 1);
  return true;
}

// The next picture of the audio codec; false at the end of the stream, or when no audio
// packet turned up within maxQueuedVideoPackets (audio that ended before the video).
bool KyrFfmpegDecoder::ReceiveAudioPicture(AVFrame *picture) {
  AVCodecContext *codec = container.audioCodecContext;
  for (;;) {
    // The codec is asked for output first and is fed only when it answers EAGAIN, since one packet
    // may yield several pictures or none.
    int result = avcodec_receive_frame(codec, picture);
    if (result == 0)
      return true;
    if (result != AVERROR(EAGAIN) || audioDraining || audioStalled)
      return false;
    bool more = true;
    while (audioPackets.IsEmpty() && more) {
      // Looking for audio also queues the video packets met on the way, so this bound keeps a
      // movie whose sound ends early from being read into memory whole.
      if (videoPackets.Count() >= maxQueuedVideoPackets) {
        audioStalled = true;
        return false;
      }
      more = NextPacket();
    }
    AVPacket *packet = nullptr;
    if (!audioPackets.Shift(&packet)) {
      // The packets have run out. An empty packet makes the codec give out the pictures it still
      // holds, and the flag keeps it from being sent twice.
      audioDraining = true;
      avcodec_send_packet(codec, nullptr);
      continue;
    }
    avcodec_send_packet(codec, packet);
    // The codec holds its own reference to the data it needs, so the packet can go. One that the
    // codec refused is thereby skipped.
    av_packet_free(&packet);
  }
}

// Queues one frame per decoded picture. A failed conversion still returns true and queues a frame
// without samples: its time still serves StepAudioFrame, and FillAudioBuffer passes over it.
bool KyrFfmpegDecoder::DecodeAudioFrame() {
  AVFrame *picture = av_frame_alloc();
  if (!picture)
    return false;
  if (!ReceiveAudioPicture(picture)) {
    av_frame_free(&picture);
    return false;
  }
  int64_t pts = picture->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE)
    pts = 0;
  AudioFrame frame{0, audioChannelCount, pts, AvTimeToSecond(container.audioStream, pts),
                   nullptr};

  // A frame whose format or rate differs from the stream's gets a resampler of its own.
  bool ready = container.resampler != nullptr;
  if (picture->format != resamplerFormat || picture->sample_rate != resamplerRate)
    ready = ConfigureResampler(picture->format, picture->sample_rate, &picture->ch_layout);
  // audioBuffer and the queued frames have room for exactly audioChannelCount channels, so a
  // picture with another count is not converted.
  if (picture->ch_layout.nb_channels != int(audioChannelCount))
    ready = false;

  if (ready) {
    int inputRate = resamplerRate;
    // Upper bound of the output, including input the resampler still holds. For 1024 samples at
    // 44100 Hz and no delay, 1024 * 48000 / 44100 = 1114.6, rounded up to 1115.
    int n = int(av_rescale_rnd(swr_get_delay(container.resampler, inputRate) + picture->nb_samples,
                               int64_t(KyrAudioSamples_sampleRate), inputRate, AV_ROUND_UP));
    uint8_t **converted = nullptr;
    int error = av_samples_alloc_array_and_samples(&converted, nullptr, int(audioChannelCount),
                                                   n, AV_SAMPLE_FMT_DBLP, 0);
    if (error < 0) {
      KYR_LOG("av_samples_alloc_array_and_samples error: %s", errorText(error).c_str());
      av_frame_free(&picture);
      return false;
    }
    int m = swr_convert(container.resampler, converted, n,
                        const_cast<const uint8_t **>(picture->extended_data), picture->nb_samples);
    if (m < 0) {
      KYR_LOG("Failed conversion!");
    } else {
      frame.samples = static_cast<uint8_t **>(calloc(audioChannelCount, sizeof(uint8_t *)));
      bool complete = frame.samples != nullptr;
      for (unsigned int i = 0; complete && i < audioChannelCount; ++i) {
        // The resampler may keep all its input and return 0 samples. The extra byte avoids
        // malloc(0), whose possible NULL would look like a failed allocation.
        frame.samples[i] = static_cast<uint8_t *>(malloc(size_t(m) * bytesPerSample + 1));
        if (!frame.samples[i])
          complete = false;
        else
          memcpy(frame.samples[i], converted[i], size_t(m) * bytesPerSample);
      }
      if (complete)
        frame.size = m * bytesPerSample;
      else
        AudioFrame::Delete(frame);
    }
    // All channels share one block that starts at the first pointer, so two calls free everything.
    av_freep(&converted[0]);
    av_freep(&converted);
  } else {
    KYR_LOG("Failed conversion!");
  }
  av_frame_free(&picture);
  audioFrames.Add(frame);
  return true;
}

// Discards frames up to and including the first whose pts is at least the target, keeping only
// that one's time for AudioOffset. With target 5000 and frames at 4096 and 5120, both are freed
// and the second sets the time.
bool KyrFfmpegDecoder::StepAudioFrame(int64_t target) {
  for (;;) {
    if (audioFrames.IsEmpty() && !DecodeAudioFrame())
      return false;
    AudioFrame frame;
    audioFrames.Shift(&frame);
    bool reached = frame.pts >= target;
    if (reached)
      lastAudioTimestamp = frame.timestamp;
    AudioFrame::Delete(frame);
    if (reached) {
      audioFrames.Clear();
      return true;
    }
  }
}

void KyrFfmpegDecoder::ClearAudioBuffer() {
  if (audioBuffer) {
    for (unsigned int i = 0; i < audioChannelCount; ++i) {
      free(audioBuffer[i]);
      audioBuffer[i] = nullptr;
    }
  }
  audioBufferSize = audioBufferPosition = 0;
}

bool KyrFfmpegDecoder::FillAudioBuffer() {
  ClearAudioBuffer();
  AudioFrame frame;
  for (;;) {
    if (audioFrames.IsEmpty() && !DecodeAudioFrame()) {
      // -1 means that no audio time is known; AudioOffset then gives 0 and the video runs on its
      // own.
      lastAudioTimestamp = -1;
      return false;
    }
    audioFrames.Shift(&frame);
    // A frame that lost its samples in conversion adds nothing.
    if (frame.samples && frame.size > 0)
      break;
    AudioFrame::Delete(frame);
  }
  for (unsigned int i = 0; i < audioChannelCount; ++i)
    audioBuffer[i] = frame.samples[i];
  // The channel buffers now belong to audioBuffer, so only the array goes; AudioFrame::Delete
  // would free the samples too.
  free(frame.samples);
  audioBufferSize = frame.size;
  audioBufferPosition = 0;
  lastAudioTimestamp = frame.timestamp;
  return true;
}

// Positive when audio is ahead: audio at 2.050 and video at 2.000 give 0.05, above skipThreshold.
double KyrFfmpegDecoder::AudioOffset() {
  if (audioChannelCount > 0 && audioEnabled && lastAudioTimestamp != -1)
    return lastAudioTimestamp - lastVideoTimestamp;
  return 0;
}

bool KyrFfmpegDecoder::NextAudioFrame(KyrAudioFrame *frame) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!audioEnabled || !frame->channels || audioChannelCount == 0)
    return false;
  std::vector<double *> channels;
  for (unsigned int i = 0; i < audioChannelCount; ++i) {
    KyrAudioSamples samples = KyrAudioSamples_alloc(KyrAudioSamples_bufferSize);
    samples.samplesPerSecond = KyrAudioSamples_sampleRate;
    KyrListAppendValue_KyrAudioSamples(frame->channels, samples);
    channels.push_back(samples.samples);
  }
  // 512 samples of 8 bytes make 4096 bytes per channel. A decoded frame of 8920 bytes fills two
  // buffers and leaves 728 for the next, which takes its other 3368 from the following frame.
  const int wanted = int(KyrAudioSamples_bufferSize) * bytesPerSample;
  int copied = 0;
  while (copied < wanted) {
    // When audio ends partway through a buffer the call returns false, though the buffers are
    // already in the caller's list.
    if (audioBufferPosition >= audioBufferSize && !FillAudioBuffer())
      return false;
    // Set on each pass, so it ends as the start time of the decoded frame that gave the last
    // samples.
    frame->timestamp = lastAudioTimestamp;
    int k = std::min(audioBufferSize - audioBufferPosition, wanted - copied);
    for (unsigned int i = 0; i < audioChannelCount; ++i)
      if (channels[i])
        memcpy(reinterpret_cast<uint8_t *>(channels[i]) + copied,
               audioBuffer[i] + audioBufferPosition, size_t(k));
    audioBufferPosition += k;
    copied += k;
  }
  return true;
}
