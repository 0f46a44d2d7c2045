// The interprocess image form between processes: an image one process writes is read by
// another, and what a reader finds under an identifier that is missing, not private or not
// whole is refused with one log line.

#include "platform/gl/KyrGlSharedSurface.h"
#include "type/KyrImage.h"

#include "tests/type/KyrImageTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <functional>
#include <string>
#include <vector>

extern char **environ;

using kyrtest::gradientPixels;
using kyrtest::HeldImage;
using kyrtest::readBgra;

namespace {

// The writer helper: one line on its standard output, and its end once its standard input
// closes.
class WriterProcess {
 public:
  WriterProcess() {
    int input[2], output[2];
    EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    char *argv[] = {const_cast<char *>(KYR_INTERPROCESS_WRITER), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, KYR_INTERPROCESS_WRITER, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    toWriter_ = input[1];
    fromWriter_ = output[0];
  }
  ~WriterProcess() { finish(); }

  /// The writer's first line; what it wrote before it ended when it wrote no whole line.
  std::string readLine() {
    std::string line;
    char c;
    while (read(fromWriter_, &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }

  /// Closes the writer's input (after sending it `signal` when given) and waits for it to
  /// end; its exit status, -1 when it did not exit.
  int finish(int signal = 0) {
    if (pid_ <= 0)
      return -1;
    if (signal)
      kill(pid_, signal);
    close(toWriter_);
    close(fromWriter_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
  int toWriter_ = -1, fromWriter_ = -1;
};

uint32_t identifierOf(json_object *js) {
  json_object *member = nullptr;
  json_object_object_get_ex(js, "ioSurface", &member);
  return uint32_t(json_object_get_int64(member));
}

json_object *formFor(uint32_t identifier, int width, int height) {
  std::string text = "{\"ioSurface\":" + std::to_string(identifier) + ",\"pixelsWide\":" +
                     std::to_string(width) + ",\"pixelsHigh\":" + std::to_string(height) + "}";
  return json_tokener_parse(text.c_str());
}

bool segmentExists(uint32_t identifier) {
  int fd = shm_open(KyrGlSharedSurface_getName(identifier).c_str(), O_RDONLY, 0);
  if (fd >= 0)
    close(fd);
  return fd >= 0;
}

// A running writer and the interprocess form it wrote.
class KyrImageInterprocessWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    line = writer.readLine();
    js = json_tokener_parse(line.c_str());
    ASSERT_NE(js, nullptr) << "the writer wrote: \"" << line << "\"";
    identifier = identifierOf(js);
  }
  void TearDown() override { json_object_put(js); }

  WriterProcess writer;
  std::string line;
  json_object *js = nullptr;
  uint32_t identifier = 0;
};

TEST_F(KyrImageInterprocessWriter, AnotherProcessReadsTheImageUntilItsWriterEnds) {
  HeldImage received(KyrImage_makeFromJson(js));
  ASSERT_NE(received.image, nullptr) << line;
  EXPECT_EQ(received->pixelsWide, 4u);
  EXPECT_EQ(received->pixelsHigh, 2u);
  EXPECT_EQ(readBgra(received), gradientPixels());
  HeldImage larger(KyrImage_makeFromJsonWithDimensions(js, 8, 4));
  ASSERT_NE(larger.image, nullptr);
  EXPECT_EQ(kyrtest::pixelAt(larger, 7, 3), (std::vector<int>{180, 200, 9, 255}));

  // The writer owns the segment: when it ends, the identifier names nothing any more.
  EXPECT_EQ(writer.finish(), 0);
  EXPECT_FALSE(segmentExists(identifier));
  KyrTestLogCapture log;
  EXPECT_EQ(KyrImage_makeFromJson(js), nullptr);
  EXPECT_TRUE(log.contains("Error: IOSurfaceLookup(" + std::to_string(int(identifier)) + ") failed."));
}

TEST_F(KyrImageInterprocessWriter, AKilledWritersSegmentIsRemovedByTheNextProcess) {
  EXPECT_EQ(writer.finish(SIGKILL), -1);
  ASSERT_TRUE(segmentExists(identifier));  // nobody unlinked it

  int fd = -1;
  uint32_t mine = KyrGlSharedSurface_reserve(&fd);  // a process's first reservation removes it
  KyrGlSharedSurface_removeStale();
  EXPECT_FALSE(segmentExists(identifier));
  EXPECT_TRUE(segmentExists(mine));  // a running writer's stays
  KyrGlSharedSurface_unlink(mine, fd);
}

TEST(KyrImageInterprocess, SegmentsThatAreNotWholeOrNotPrivateAreRefused) {
  struct Case {
    const char *name;
    std::function<void(int fd)> spoil;
    int jsonWidth;
    const char *logged;
  };
  auto truncateTo = [](off_t size) { return [size](int fd) { ASSERT_EQ(ftruncate(fd, size), 0); }; };
  auto overwrite = [](off_t offset, std::vector<uint8_t> bytes) {
    return [offset, bytes](int fd) {
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), ssize_t(bytes.size()));
    };
  };
  const Case cases[] = {
      {"whole", [](int) {}, 4, nullptr},
      {"empty", truncateTo(0), 4, "truncated header"},
      {"header cut", truncateTo(10), 4, "truncated header"},
      {"pixels cut", truncateTo(32 + 20), 4, "truncated pixels"},
      {"longer", truncateTo(32 + 32 + 8), 4, "longer than its size"},
      {"other magic", overwrite(0, {'X', 'X'}), 4, "not a surface of this program"},
      {"huge", overwrite(8, {0, 0, 0, 1}), 4, "size out of range"},
      {"open to the group", [](int fd) { ASSERT_EQ(fchmod(fd, 0640), 0); }, 4, "not private to this user"},
      {"other size than the form's", [](int) {}, 2, "is 4x2, not 2x2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int fd = -1;
    uint32_t identifier = KyrGlSharedSurface_reserve(&fd);
    ASSERT_NE(identifier, 0u);
    ASSERT_TRUE(KyrGlSharedSurface_write(identifier, fd, 4, 2, gradientPixels()));
    c.spoil(fd);
    json_object *js = formFor(identifier, c.jsonWidth, 2);
    KyrTestLogCapture log;
    HeldImage image(KyrImage_makeFromJson(js));
    if (c.logged) {
      EXPECT_EQ(image.image, nullptr);
      EXPECT_TRUE(log.contains(c.logged)) << (log.size() ? log.lines()[0] : "nothing logged");
    } else {
      EXPECT_EQ(readBgra(image), gradientPixels());
    }
    json_object_put(js);
    KyrGlSharedSurface_unlink(identifier, fd);
    EXPECT_FALSE(segmentExists(identifier));
  }

  // A surface reserved and not yet published, an identifier that names nothing, and forms
  // whose identifier is no number of a surface.
  KyrTestLogCapture log;
  int fd = -1;
  uint32_t unused = KyrGlSharedSurface_reserve(&fd);
  json_object *unpublished = formFor(unused, 4, 2);
  EXPECT_EQ(KyrImage_makeFromJson(unpublished), nullptr);
  json_object_put(unpublished);
  EXPECT_TRUE(log.contains("it holds no image"));
  KyrGlSharedSurface_unlink(unused, fd);
  for (const char *text : {"{\"ioSurface\":0,\"pixelsWide\":4,\"pixelsHigh\":2}",
                           "{\"ioSurface\":-3,\"pixelsWide\":4,\"pixelsHigh\":2}",
                           "{\"ioSurface\":4294967296,\"pixelsWide\":4,\"pixelsHigh\":2}"}) {
    json_object *js = json_tokener_parse(text);
    EXPECT_EQ(KyrImage_makeFromJson(js), nullptr) << text;
    json_object_put(js);
  }
  json_object *js = formFor(unused, 4, 2);
  EXPECT_EQ(KyrImage_makeFromJson(js), nullptr);
  json_object_put(js);
  EXPECT_TRUE(log.contains("Error: IOSurfaceLookup(" + std::to_string(int(unused)) + ") failed."));
}

}  // namespace
