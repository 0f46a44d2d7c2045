// The asset reader: tracks of a movie, BGRA pictures over a time range (bottom row first),
// converted whole or in bands, pictures skipped unconverted, interleaved 48 kHz audio, files that are no movies; a damaged
// movie's record, found from the FFmpeg contexts that read it and told once; and Hap frame
// parsing: plane sizes of whole 4×4 blocks and damaged frames refused.

#include "platform/media/KyrMediaAsset.h"
#include "platform/media/KyrMediaDamage.h"
#include "platform/media/KyrMediaFile.h"
#include "platform/media/KyrMediaHap.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A test movie made by FFmpeg from its arguments, once, in the test movies' folder.
std::string testMovie(const std::string &name, const std::string &arguments) {
  std::string folder = KYR_MEDIA_TEST_DIR;
  mkdir(folder.c_str(), 0755);
  std::string file = folder + "/" + name;
  struct stat info;
  if (stat(file.c_str(), &info) != 0) {
    std::string part = file + "." + std::to_string(getpid()) + ".part";
    std::string command = "ffmpeg -nostdin -y -loglevel error " + arguments + " -f " +
                          (name.substr(name.size() - 3) == "mkv" ? "matroska" : "mp4") + " '" +
                          part + "' && mv '" + part + "' '" + file + "'";
    if (system(command.c_str()) != 0)
      return std::string();
  }
  return file;
}

// A 2-second 64×48 movie, the top half red and the bottom half blue, with a stereo tone.
std::string movie() {
  static std::string path = testMovie(
      "halves.mp4",
      "-f lavfi -i \"color=c=blue:s=64x48:r=25:d=2,drawbox=x=0:y=0:w=64:h=24:color=red:t=fill\" "
      "-f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:v libx264 -pix_fmt yuv420p -c:a aac");
  return path;
}

// The BGRA of a decoded picture converted whole, bottom row first, in rows of its row bytes.
std::vector<uint8_t> bgraOf(KyrMediaPicture &picture) {
  std::vector<uint8_t> pixels(picture.rowBytes() * size_t(picture.height()));
  if (!picture.convertRows(0, picture.height(), pixels.data()))
    ADD_FAILURE() << "the picture doesn't convert";
  return pixels;
}

// A started reader of the test movie over a time range, with the outputs asked for; null
// (with the reason reported) when any step fails.
std::unique_ptr<KyrMediaAssetReader> startReader(double start, double length, bool video,
                                                 bool audio) {
  std::string error;
  auto asset = KyrMediaAsset::make(movie(), &error);
  if (!asset || !asset->load(&error)) {
    ADD_FAILURE() << "the test movie doesn't load: " << error;
    return nullptr;
  }
  auto reader = KyrMediaAssetReader::make(asset, &error);
  if (!reader) {
    ADD_FAILURE() << "no reader: " << error;
    return nullptr;
  }
  reader->setTimeRange(start, length);
  if ((video && !reader->addVideoOutput(asset->tracks(true)[0].index, KyrMediaAssetReader::BGRA)) ||
      (audio && !reader->addAudioOutput(asset->tracks(false)[0].index)) || !reader->startReading()) {
    ADD_FAILURE() << "the reader doesn't start";
    return nullptr;
  }
  return reader;
}

TEST(KyrMediaAsset, TracksOfAMovie) {
  std::string error;
  auto asset = KyrMediaAsset::make("file://" + movie(), &error);
  ASSERT_TRUE(asset) << error;
  ASSERT_TRUE(asset->load(&error)) << error;
  EXPECT_NEAR(asset->duration(), 2, 0.05);
  auto video = asset->tracks(true);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].codecTag, KyrMedia_fourCc("avc1"));
  EXPECT_EQ(video[0].width, 64);
  EXPECT_EQ(video[0].height, 48);
  EXPECT_DOUBLE_EQ(video[0].nominalFrameRate, 25);
  auto audio = asset->tracks(false);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].channels, 2u);
}

TEST(KyrMediaAsset, ReadsPicturesAndSoundOverATimeRange) {
  auto reader = startReader(1.0, 0.5, true, true);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->status(), KyrMediaAssetReader::Reading);

  std::vector<double> times;
  KyrMediaAssetReader::VideoSample sample;
  while (reader->copyNextVideoSample(&sample)) {
    times.push_back(sample.time);
    ASSERT_EQ(sample.width, 64);
    ASSERT_EQ(sample.height, 48);
    std::vector<uint8_t> pixels = bgraOf(sample.picture);
    ASSERT_EQ(pixels.size(), 64u * 48 * 4);
    // Bottom row first: the first row is blue, the last red (BGRA).
    const uint8_t *first = pixels.data();
    const uint8_t *last = pixels.data() + 47 * 64 * 4;
    EXPECT_GT(first[0], 200);
    EXPECT_LT(first[2], 60);
    EXPECT_LT(last[0], 60);
    EXPECT_GT(last[2], 200);
  }
  EXPECT_EQ(reader->status(), KyrMediaAssetReader::Completed);
  ASSERT_EQ(times.size(), 13u);  // 1.00 to 1.48 at 25 frames per second
  EXPECT_NEAR(times.front(), 1.0, 1e-3);
  EXPECT_NEAR(times.back(), 1.48, 1e-3);
}

// A skipped picture is never handed out, the one after it is; the last picture of the range
// can't be skipped. Every other picture of 1.00 to 1.48 s skipped leaves 1.04, 1.12, ... 1.36,
// 1.44, and then the last, 1.48.
TEST(KyrMediaAsset, SkippedPicturesAreDroppedButNeverTheLast) {
  auto reader = startReader(1.0, 0.5, true, false);
  ASSERT_TRUE(reader);

  std::vector<double> times;
  std::vector<bool> skips;
  KyrMediaAssetReader::VideoSample sample;
  for (int i = 0; i < 20; ++i) {
    double peeked = -1, duration = 0;
    bool peek = reader->peekNextVideoSample(&peeked, &duration);
    skips.push_back(reader->skipNextVideoSample());
    if (!reader->copyNextVideoSample(&sample))
      break;
    ASSERT_TRUE(peek);
    EXPECT_NEAR(duration, 0.04, 1e-3);
    // The picture copied is the one peeked at, or the one after it when that was skipped.
    EXPECT_NEAR(sample.time, peeked + (skips.back() ? 0.04 : 0), 1e-3);
    EXPECT_EQ(sample.picture.height(), 48);
    times.push_back(sample.time);
  }
  EXPECT_EQ(reader->status(), KyrMediaAssetReader::Completed);
  ASSERT_EQ(times.size(), 7u);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_NEAR(times[i], 1.04 + 0.08 * double(i), 1e-3) << i;
  EXPECT_NEAR(times.back(), 1.48, 1e-3);
  EXPECT_EQ(skips, (std::vector<bool>{true, true, true, true, true, true, false, false}));
}

// A discarded picture is read and let go like a copied one, the last of the range too; at the
// end discarding fails as copying does. Every other picture of 1.00 to 1.48 s discarded leaves
// 1.04, 1.12, ... 1.44, and 1.48 goes with the discards.
TEST(KyrMediaAsset, DiscardedPicturesAreReadToTheEnd) {
  auto reader = startReader(1.0, 0.5, true, false);
  ASSERT_TRUE(reader);

  std::vector<double> times;
  KyrMediaAssetReader::VideoSample sample;
  while (reader->discardNextVideoSample() && reader->copyNextVideoSample(&sample))
    times.push_back(sample.time);
  EXPECT_EQ(reader->status(), KyrMediaAssetReader::Completed);
  ASSERT_EQ(times.size(), 6u);
  for (size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(times[i], 1.04 + 0.08 * double(i), 1e-3) << i;
  EXPECT_FALSE(reader->discardNextVideoSample());
}

// A picture converted in bands, each band bottom row first, puts together the picture
// converted whole: in 8-bit 4:2:0 (converted a band at a time), in 10-bit 4:2:0 (through the
// scaler, which filters chroma across rows: converted whole, once) and 1,000 pixels wide, no
// multiple of the 16 pixels FFmpeg's converter writes at a time: nothing lands past a row or
// the band.
TEST(KyrMediaPicture, BandsPutTogetherTheWholePicture) {
  struct Case {
    std::string movie;
    int bandRows;
  };
  std::string tenBit = testMovie(
      "pattern-10bit.mkv",
      "-f lavfi -i testsrc2=s=64x47:r=25:d=0.2 -c:v ffv1 -pix_fmt yuv420p10le");
  std::string narrow = testMovie(
      "pattern-1000.mkv", "-f lavfi -i testsrc2=s=1000x998:r=25:d=0.2 -c:v ffv1 -pix_fmt yuv420p");
  std::vector<Case> cases = {{movie(), 2}, {movie(), 16}, {movie(), 48}, {tenBit, 2},
                             {tenBit, 6},  {tenBit, 16},  {tenBit, 46},  {narrow, 2},
                             {narrow, 16}, {narrow, 128}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.movie + ", bands of " + std::to_string(c.bandRows));
    std::string error;
    auto asset = KyrMediaAsset::make(c.movie, &error);
    ASSERT_TRUE(asset && asset->load(&error)) << error;
    auto reader = KyrMediaAssetReader::make(asset, &error);
    ASSERT_TRUE(reader) << error;
    ASSERT_TRUE(reader->addVideoOutput(asset->tracks(true)[0].index, KyrMediaAssetReader::BGRA));
    ASSERT_TRUE(reader->startReading());
    KyrMediaAssetReader::VideoSample sample;
    ASSERT_TRUE(reader->copyNextVideoSample(&sample));
    KyrMediaPicture &picture = sample.picture;
    const int width = picture.width(), height = picture.height();
    ASSERT_GE(width, 64);
    const size_t rowBytes = picture.rowBytes();
    ASSERT_GE(rowBytes, size_t(width) * 4);
    std::vector<uint8_t> whole = bgraOf(picture);

    // A guard after the band: nothing is written past its rows.
    const size_t bandBytes = rowBytes * size_t(c.bandRows), guard = 4096;
    std::vector<uint8_t> banded(whole.size(), 0), band(bandBytes + guard, 0xab);
    for (int top = 0; top < height; top += c.bandRows) {
      int count = std::min(c.bandRows, height - top);
      std::fill(band.begin(), band.end(), 0xab);
      ASSERT_TRUE(picture.convertRows(top, count, band.data())) << top;
      ASSERT_TRUE(std::all_of(band.begin() + ptrdiff_t(size_t(count) * rowBytes), band.end(),
                              [](uint8_t b) { return b == 0xab; }))
          << "written past the band at " << top;
      // The band's rows, bottom first, are the whole picture's rows below its own top.
      std::copy(band.begin(), band.begin() + ptrdiff_t(size_t(count) * rowBytes),
                banded.begin() + ptrdiff_t(size_t(height - top - count) * rowBytes));
    }
    // The rows' pixels agree; their padding holds nothing.
    for (int row = 0; row < height; ++row)
      ASSERT_TRUE(std::equal(whole.begin() + ptrdiff_t(size_t(row) * rowBytes),
                             whole.begin() + ptrdiff_t(size_t(row) * rowBytes + size_t(width) * 4),
                             banded.begin() + ptrdiff_t(size_t(row) * rowBytes)))
          << "row " << row;
  }
}

// FFmpeg's converter writes whole groups of 16 pixels: past a row of another width, but never
// further than the room a converted buffer keeps after its last row.
TEST(KyrMediaPicture, TheConverterWritesNoFurtherThanItsOverrun) {
  for (int width : {1000, 1001, 1002, 1004, 1008, 1016, 1024}) {
    SCOPED_TRACE(std::to_string(width) + " pixels wide");
    const int height = 2;
    AVFrame *frame = av_frame_alloc();
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    for (int plane = 0; plane < 3; ++plane)
      memset(frame->data[plane], 90 + 40 * plane, size_t(frame->linesize[plane]) * (plane ? 1 : 2));
    for (AVPixelFormat to : {AV_PIX_FMT_BGRA, AV_PIX_FMT_RGBA}) {
      SwsContext *scaler = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, to,
                                          SWS_BICUBIC, nullptr, nullptr, nullptr);
      ASSERT_NE(scaler, nullptr);
      const size_t pixels = size_t(width) * 4 * height, guard = 256;
      std::vector<uint8_t> buffer(pixels + KyrMedia_converterOverrun + guard, 0xab);
      uint8_t *destination[4] = {buffer.data(), nullptr, nullptr, nullptr};
      int strides[4] = {width * 4, 0, 0, 0};
      EXPECT_EQ(sws_scale(scaler, frame->data, frame->linesize, 0, height, destination, strides),
                height);
      EXPECT_TRUE(std::all_of(buffer.end() - ptrdiff_t(guard), buffer.end(),
                              [](uint8_t b) { return b == 0xab; }));
      sws_freeContext(scaler);
    }
    av_frame_free(&frame);
  }
}

// Bands out of order, off a chroma row or past the picture convert nothing; the picture still
// converts from its top afterwards, and a cleared one not at all.
TEST(KyrMediaPicture, BandsOutOfOrderAreRefused) {
  auto reader = startReader(0, 0.2, true, false);
  ASSERT_TRUE(reader);
  KyrMediaAssetReader::VideoSample sample;
  ASSERT_TRUE(reader->copyNextVideoSample(&sample));
  KyrMediaPicture &picture = sample.picture;
  ASSERT_EQ(picture.rowStep(), 2);
  std::vector<uint8_t> band(64u * 48 * 4);
  struct Case {
    const char *what;
    int first, count;
  } refused[] = {{"a band that starts in the middle", 16, 16},
                 {"a band that ends off a chroma row", 0, 3},
                 {"a band past the bottom", 0, 49},
                 {"no rows", 0, 0},
                 {"a band above the top", -2, 4}};
  for (const Case &c : refused)
    EXPECT_FALSE(picture.convertRows(c.first, c.count, band.data())) << c.what;
  EXPECT_TRUE(picture.convertRows(0, 16, band.data()));
  EXPECT_FALSE(picture.convertRows(32, 16, band.data())) << "a band that skips rows";
  EXPECT_TRUE(picture.convertRows(16, 32, band.data()));
  picture.clear();
  EXPECT_TRUE(picture.empty());
  EXPECT_FALSE(picture.convertRows(0, 16, band.data()));
}

TEST(KyrMediaAsset, SoundIsInterleavedAt48kHz) {
  auto reader = startReader(0.5, -1, false, true);
  ASSERT_TRUE(reader);
  KyrMediaAssetReader::AudioSample sample;
  size_t frames = 0;
  double firstTime = -1;
  float peak = 0;
  while (reader->copyNextAudioSample(&sample)) {
    ASSERT_EQ(sample.channels, 2u);
    if (firstTime < 0)
      firstTime = sample.time;
    frames += sample.samples.size() / 2;
    for (float s : sample.samples)
      peak = std::max(peak, std::fabs(s));
  }
  EXPECT_NEAR(firstTime, 0.5, 0.03);
  EXPECT_NEAR(double(frames), 1.5 * 48000, 2500);
  EXPECT_GT(peak, 0.05f);
}

// A file URL whose escape is malformed or spells a NUL names no file: refused, never opened
// as the movie whose path stops before the escape.
TEST(KyrMediaAsset, FileUrlsWithBadEscapesAreRefused) {
  for (const char *tail : {"%00.txt", "%zz", "%0", "%"}) {
    std::string error;
    EXPECT_FALSE(KyrMediaAsset::make("file://" + movie() + tail, &error)) << tail;
    EXPECT_FALSE(error.empty()) << tail;
  }
  std::string error;
  std::string escaped = movie();
  escaped.replace(escaped.rfind('.'), 1, "%2E");  // a good escape still reads
  EXPECT_TRUE(KyrMediaAsset::make("file://" + escaped, &error)) << error;
}

TEST(KyrMediaAsset, FilesThatAreNoMoviesAreRefusedWithAReason) {
  std::string error;
  EXPECT_FALSE(KyrMediaAsset::make("/nonexistent/movie.mov", &error));
  EXPECT_FALSE(error.empty());
  std::string text = std::string(KYR_MEDIA_TEST_DIR) + "/text.mov";
  FILE *file = fopen(text.c_str(), "w");
  ASSERT_TRUE(file);
  fputs("not a movie\n", file);
  fclose(file);
  auto asset = KyrMediaAsset::make(text, &error);
  ASSERT_TRUE(asset);
  error.clear();
  EXPECT_FALSE(asset->load(&error));
  EXPECT_FALSE(error.empty());
}

// The file shared by an asset's contexts gives the bytes each asks for wherever they lie (in
// one block, across two, at the end, past it), the blocks kept serving later reads; once
// stopped, or while its stop condition holds, every read fails.
TEST(KyrMediaFile, GivesTheBytesAskedForAndNothingOnceStopped) {
  char folder[] = "/tmp/kyr-media-file-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  std::string path = std::string(folder) + "/bytes";
  const int64_t size = 2 * KyrMediaFile::blockBytes + 1000;
  std::vector<uint8_t> bytes(size_t(size), 0);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(i * 7 + i / 251);
  FILE *out = fopen(path.c_str(), "wb");
  ASSERT_TRUE(out);
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
  fclose(out);

  int error = 0;
  EXPECT_FALSE(KyrMediaFile::open(std::string(folder) + "/missing", &error));
  EXPECT_EQ(error, ENOENT);
  auto file = KyrMediaFile::open(path, &error);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), size);
  struct Case {
    int64_t offset;
    int bytes;
  };
  const int64_t block = KyrMediaFile::blockBytes;
  for (Case c : {Case{0, 100}, Case{block - 10, 100}, Case{5, int(block) * 2}, Case{size - 5, 100},
                 Case{block + 17, 3000}, Case{0, 100}}) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.bytes));
    std::vector<uint8_t> got;
    int64_t offset = c.offset;
    std::vector<uint8_t> part(size_t(c.bytes));
    while (int64_t(got.size()) < c.bytes) {
      int count = file->read(offset, part.data(), c.bytes - int(got.size()));
      ASSERT_GE(count, 0);
      if (count == 0)
        break;
      got.insert(got.end(), part.begin(), part.begin() + count);
      offset += count;
    }
    int64_t expected = std::min<int64_t>(c.bytes, size - c.offset);
    ASSERT_EQ(int64_t(got.size()), expected);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + c.offset));
  }
  uint8_t byte;
  EXPECT_EQ(file->read(size, &byte, 1), 0);
  EXPECT_EQ(file->read(size + block, &byte, 1), 0);

  bool stopNow = false;
  file->stopWhen([&stopNow] { return stopNow; });
  stopNow = true;
  EXPECT_EQ(file->read(0, &byte, 1), AVERROR_EXIT);  // a kept block too
  stopNow = false;
  EXPECT_EQ(file->read(0, &byte, 1), 1);
  file->stop();
  EXPECT_EQ(file->read(block, &byte, 1), AVERROR_EXIT);
  EXPECT_TRUE(file->isStopped());
  file.reset();
  system((std::string("rm -rf '") + folder + "'").c_str());
}

// Each decoding thread holds frames of its own (about 45 MB at 4096x4096): a movie gets one for
// each 2048x2048 at 30 fps of pixels a second, never fewer than two nor more than the cores.
TEST(KyrMediaAsset, DecodingThreadsFollowThePixelsASecond) {
  struct Case {
    int width, height;
    double framesPerSecond;
    int threads;
  } cases[] = {
      {1024, 1024, 30, 2},  {2048, 2048, 30, 2}, {2048, 2048, 60, 2},
      {4096, 4096, 30, 4},  {4096, 4096, 60, 8}, {3840, 2160, 30, 2},
      {4096, 4096, 0, 4},   {4096, 4096, NAN, 4},  // an unknown rate counts as 30
  };
  int cores = std::max(int(std::thread::hardware_concurrency()), 2);
  for (const Case &c : cases)
    EXPECT_EQ(KyrMedia_videoDecoderThreadCount(c.width, c.height, c.framesPerSecond),
              std::min(c.threads, cores))
        << c.width << "x" << c.height << " at " << c.framesPerSecond;
}

TEST(KyrMediaDamage, IsFoundFromTheContextsItMarkedAndToldOnce) {
  KyrMediaDamage damage("/movies/cut.mp4");
  AVFormatContext *format = avformat_alloc_context();
  AVCodecContext *codec = avcodec_alloc_context3(nullptr);
  AVFormatContext *otherFormat = avformat_alloc_context();
  ASSERT_TRUE(format && codec && otherFormat);
  damage.mark(format);
  damage.mark(codec);
  EXPECT_EQ(KyrMediaDamage::of(format), &damage);
  EXPECT_EQ(KyrMediaDamage::of(codec), &damage);
  EXPECT_EQ(KyrMediaDamage::of(otherFormat), nullptr) << "a context of no marked movie";
  EXPECT_EQ(KyrMediaDamage::of(nullptr), nullptr) << "FFmpeg's lines without a context";
  {
    KyrTestLogCapture log;
    for (int error = 0; error < 3; ++error)
      damage.report();
    EXPECT_EQ(log.lines().size(), 1u) << log.all();
    EXPECT_EQ(log.count("Error: The movie /movies/cut.mp4 is damaged"), 1u) << log.all();
  }
  avformat_free_context(otherFormat);
  avcodec_free_context(&codec);
  avformat_free_context(format);
}

// Only the bytes read tell damage: once a read of the movie's file has failed (its reading
// stopped as the movie was left or given up, or the system's error), FFmpeg's errors after it
// ("partial file") tell that failure, and the movie is not named damaged.
TEST(KyrMediaDamage, IsNotToldOnceAReadOfTheFileFailed) {
  // Noise, a picture of about 115 kB: the pictures are read well past the load's first block.
  std::string noise = testMovie(
      "noise.mp4", "-f lavfi -i \"nullsrc=s=320x240:r=20:d=1,format=yuv420p,"
                   "geq=lum='random(1)*255':cb=128:cr=128\" -c:v libx264 -qp 0 -pix_fmt yuv420p");
  ASSERT_FALSE(noise.empty());
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "its reading stopped" : "read whole");
    std::string error;
    auto asset = KyrMediaAsset::make(noise, &error);
    ASSERT_TRUE(asset && asset->load(&error)) << error;
    auto reader = KyrMediaAssetReader::make(asset, &error);
    ASSERT_TRUE(reader) << error;
    reader->setTimeRange(0, -1);
    ASSERT_TRUE(reader->addVideoOutput(asset->tracks(true)[0].index, KyrMediaAssetReader::BGRA));
    ASSERT_TRUE(reader->startReading());
    if (stopped)
      asset->stopReading();
    int pictures = 0;
    while (reader->discardNextVideoSample())
      ++pictures;
    EXPECT_EQ(pictures < 20, stopped);
    // What FFmpeg's error about a context of the movie tells.
    KyrTestLogCapture log;
    asset->damage().report();
    EXPECT_EQ(log.count("is damaged"), stopped ? 0u : 1u) << log.all();
  }
}

TEST(KyrMediaHap, PlaneSizesCountWholeBlocks) {
  struct Case {
    KyrHapTextureFormat format;
    int width, height;
    size_t bytes;
  } cases[] = {
      {KyrHap_RgbDxt1, 1920, 1080, 1080 * 960},
      {KyrHap_RgbDxt1, 66, 50, 17 * 13 * 8},
      {KyrHap_RgbaDxt5, 66, 50, 17 * 13 * 16},
      {KyrHap_YCoCgDxt5, 1, 1, 16},
      {KyrHap_AlphaRgtc1, 5, 4, 16},
      {KyrHap_RgbDxt1, 0, 4, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrHap_textureSize(c.format, c.width, c.height), c.bytes)
        << c.width << "x" << c.height;
}

TEST(KyrMediaHap, DamagedFramesAreRefused) {
  // An uncompressed DXT1 frame of 4×4 pixels: one 8-byte block.
  std::vector<uint8_t> good = {8, 0, 0, 0xAB, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<KyrHapPlane> planes;
  std::string error;
  ASSERT_TRUE(KyrHap_decodeFrame(good.data(), good.size(), 4, 4, &planes, &error)) << error;
  ASSERT_EQ(planes.size(), 1u);
  EXPECT_EQ(planes[0].format, KyrHap_RgbDxt1);
  EXPECT_EQ(planes[0].data.size(), 8u);
  struct Case {
    std::vector<uint8_t> data;
    int width;
  } cases[] = {
      {{8, 0, 0, 0xAB, 1, 2, 3}, 4},                 // shorter than its header says
      {{8, 0, 0, 0xAB, 1, 2, 3, 4, 5, 6, 7, 8}, 8},  // too small for the picture
      {{8, 0, 0, 0xA7, 1, 2, 3, 4, 5, 6, 7, 8}, 4},  // unknown texture format
      {{8, 0, 0, 0xBB, 1, 2, 3, 4, 5, 6, 7, 8}, 4},  // not Snappy
      {{0, 0, 0, 0xAB, 0xff, 0xff, 0xff, 0xff}, 4},  // a length past the end
      {{4, 0, 0, 0xCB, 0, 0, 0, 0x01}, 4},           // empty decode instructions
      {{}, 4},
  };
  for (const Case &c : cases) {
    error.clear();
    EXPECT_FALSE(KyrHap_decodeFrame(c.data.data(), c.data.size(), c.width, 4, &planes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(planes.empty());
  }
  // The planes of the frames before don't leak into the next one read into the same list.
  std::vector<uint8_t> alpha = {8, 0, 0, 0xA1, 9, 9, 9, 9, 9, 9, 9, 9};
  planes.assign(2, KyrHapPlane{KyrHap_RgbaDxt5, std::vector<uint8_t>(16, 7)});
  ASSERT_TRUE(KyrHap_decodeFrame(alpha.data(), alpha.size(), 4, 4, &planes, &error)) << error;
  ASSERT_EQ(planes.size(), 1u);
  EXPECT_EQ(planes[0].format, KyrHap_AlphaRgtc1);
  EXPECT_EQ(planes[0].data, std::vector<uint8_t>(8, 9));
}

// Only colour planes are decompressed (YCoCg colours and alpha planes are the GL's to turn),
// and only whole ones; a plane refused leaves the pixels as they were.
TEST(KyrMediaHap, OnlyWholeColourPlanesAreDecompressed) {
  struct Case {
    KyrHapTextureFormat format;
    size_t bytes;
    bool decompressed;
  } cases[] = {
      {KyrHap_RgbDxt1, 8, true},     {KyrHap_RgbaDxt5, 16, true},  {KyrHap_YCoCgDxt5, 16, false},
      {KyrHap_AlphaRgtc1, 8, false}, {KyrHap_RgbDxt1, 7, false},   {KyrHap_RgbaDxt5, 8, false},
  };
  for (const Case &c : cases) {
    KyrHapPlane plane{c.format, std::vector<uint8_t>(c.bytes, 0)};
    std::vector<uint8_t> pixels(4 * 4 * 4, 0xEE);
    EXPECT_EQ(KyrHap_decompressPlane(plane, 4, 4, pixels.data(), 2), c.decompressed)
        << int(c.format) << ", " << c.bytes << " bytes";
    EXPECT_EQ(pixels[0] == 0xEE, !c.decompressed);
  }
}

}  // namespace
