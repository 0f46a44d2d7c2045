/*
 * Checks that GL textures, buffers and shared surfaces are recycled and not made anew. A pool's
 * use call hands an object out with no holder, retain counts holders, and the release that drops
 * the last one puts the object back under its key; disuse gives it back directly. Give an object
 * back with the same kind, format and size it was requested with. The pools outlive a single test,
 * so tests mostly pick sizes of their own and compare statistics with an earlier reading.
 */
#include "platform/gl/KyrGlPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Opens its own context block, so it can be called from plain test code. The texture comes back
// without a holder: the caller either retains and releases it or gives it back with disuse. 0
// means that the request was refused.
GLuint useTexture(GLenum target, GLenum internalFormat, uint64_t width, uint64_t height,
                  GLenum format) {
  GLuint name = 0;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    name = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, target, internalFormat,
                                width, height, format, nullptr);
  });
  return name;
}

// The parts of a pool key that vary from case to case; the size is fixed in the test.
struct TextureCase {
  GLenum target, internalFormat, format;
};

class KyrGlTexturePoolReuse : public testing::TestWithParam<TextureCase> {};

TEST_P(KyrGlTexturePoolReuse, AReleasedTextureComesBackForTheSameKey) {
  const TextureCase &c = GetParam();
  GLuint first = useTexture(c.target, c.internalFormat, 33, 17, c.format);
  ASSERT_NE(first, 0u);
  // Two holders, so that the first release below must leave the texture in use.
  KyrGlTexture_retain(first, nullptr, nullptr);
  KyrGlTexture_retain(first, nullptr, nullptr);
  KyrGlTexture_release(KyrGlTexture_AllocateStorage, c.target, c.internalFormat, 33, 17, first);
  // Still held once: a new request can't get it.
  GLuint second = useTexture(c.target, c.internalFormat, 33, 17, c.format);
  EXPECT_NE(second, first);
  // Nobody retained `second`, so it goes back by disuse. It goes back before `first`, which is why
  // `first` is handed out ahead of it below.
  KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, c.target, c.internalFormat, 33, 17, second);
  KyrGlTexture_release(KyrGlTexture_AllocateStorage, c.target, c.internalFormat, 33, 17, first);
  // Both are free now; the most recently returned comes first.
  EXPECT_EQ(useTexture(c.target, c.internalFormat, 33, 17, c.format), first);
  EXPECT_EQ(useTexture(c.target, c.internalFormat, 33, 17, c.format), second);
  // Another size is another key.
  GLuint other = useTexture(c.target, c.internalFormat, 34, 17, c.format);
  EXPECT_NE(other, first);
  EXPECT_NE(other, second);
  // So is another upload layout: storage made for one would convert every upload of the other.
  if (c.format == GL_BGRA) {
    // `first` is put back so that a matching free texture exists when the other layout is
    // requested; a pool that left the layout out of its key would hand it over.
    KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, c.target, c.internalFormat, 33, 17, first);
    GLuint otherLayout = useTexture(c.target, c.internalFormat, 33, 17, GL_RGBA);
    EXPECT_NE(otherLayout, 0u);
    EXPECT_NE(otherLayout, first);
    // The request for the other layout must not have used up or deleted the free texture either.
    EXPECT_EQ(useTexture(c.target, c.internalFormat, 33, 17, c.format), first);
    KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, c.target, c.internalFormat, 33, 17, otherLayout);
  }
  // Both names are handed out again at this point, in either branch, so each goes back exactly
  // once.
  for (GLuint name : {first, second})
    KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, c.target, c.internalFormat, 33, 17, name);
  KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, c.target, c.internalFormat, 34, 17, other);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, KyrGlTexturePoolReuse,
    testing::Values(TextureCase{GL_TEXTURE_2D, GL_RGBA, GL_BGRA},
                    TextureCase{GL_TEXTURE_2D, GL_RGB, GL_BGR},
                    TextureCase{GL_TEXTURE_2D, GL_RGBA16F_ARB, GL_BGRA},
                    TextureCase{GL_TEXTURE_2D, GL_RGBA32F_ARB, GL_BGRA},
                    TextureCase{GL_TEXTURE_2D, GL_LUMINANCE8, GL_LUMINANCE},
                    TextureCase{GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT},
                    TextureCase{GL_TEXTURE_RECTANGLE, GL_RGBA, GL_BGRA}));

TEST(KyrGlTexturePool, FramesAfterWarmUpMakeNoNewTextures) {
  auto frame = [] {
    GLuint name = useTexture(GL_TEXTURE_2D, GL_RGBA, 640, 360, GL_BGRA);
    KyrGlTexture_retain(name, nullptr, nullptr);
    KyrGlTexture_release(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, GL_RGBA, 640, 360, name);
  };
  // The warm-up frame may create the texture; the count is read after it, so the hundred frames
  // that follow have to live off that one.
  frame();
  uint64_t created = KyrGlPool_getStatistics().texturesCreated;
  for (int i = 0; i < 100; ++i)
    frame();
  EXPECT_EQ(KyrGlPool_getStatistics().texturesCreated, created);
}

// Textures of a key given back together: small ones stay free for reuse up to the pool's
// count per key, large ones only as many as fit in its bytes per key (two at least, three of
// a texture larger than the bytes), the most recently given back; the rest are deleted, so
// asking for one more makes a new texture. The bytes hold two frames of a playing 2048 x 2048
// movie.
TEST(KyrGlTexturePool, KeepsFreeLargeTexturesWithinItsBytes) {
  struct Case {
    const char *what;
    GLenum internalFormat;
    uint64_t width, height;
    size_t given, kept;
  };
  // Two 2048 x 2048 frames of 4 bytes a pixel take 32 MiB, and four 1920 x 1080 pictures take 31.6
  // MiB where a fifth would make 39.6. A 2560 x 2560 frame is 25 MiB, so two go over the limit but
  // are kept as the minimum. 1280 x 2048 at 16 bytes is 40 MiB, more than the whole limit, which
  // is the case that keeps three.
  const Case cases[] = {
      {"small", GL_RGBA, 64, 64, 20, 16},
      {"16 MB movie frames", GL_RGBA, 2048, 2048, 10, 2},
      {"8 MB output pictures", GL_RGBA, 1920, 1080, 6, 4},
      {"26 MB movie frames: two, though one fits the bytes", GL_RGBA, 2560, 2560, 4, 2},
      {"40 MB, larger than the bytes: three", GL_RGBA32F_ARB, 1280, 2048, 5, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto use = [&] {
      return useTexture(GL_TEXTURE_2D, c.internalFormat, c.width, c.height, GL_BGRA);
    };
    std::vector<GLuint> names(c.given);
    // All are taken before any goes back, so the names are distinct textures and not one texture
    // going round.
    for (GLuint &name : names) {
      name = use();
      ASSERT_NE(name, 0u);
      KyrGlTexture_retain(name, nullptr, nullptr);
    }
    for (GLuint name : names)
      KyrGlTexture_release(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, c.internalFormat,
                           c.width, c.height, name);
    // Read after the releases, so only the requests below can raise it.
    uint64_t created = KyrGlPool_getStatistics().texturesCreated;
    std::vector<GLuint> taken;
    for (size_t i = 0; i < c.kept; ++i)
      taken.push_back(use());
    EXPECT_EQ(KyrGlPool_getStatistics().texturesCreated, created) << "a kept texture was lost";
    // Free textures come back last in, first out. With 10 given and 2 kept, the expected names are
    // names[9] and then names[8].
    EXPECT_EQ(taken, std::vector<GLuint>(names.rbegin(), names.rbegin() + std::ptrdiff_t(c.kept)));
    // One request beyond the kept number has to create exactly one texture; no increase would mean
    // that the pool held on to too many.
    taken.push_back(use());
    EXPECT_EQ(KyrGlPool_getStatistics().texturesCreated, created + 1)
        << "more free textures were kept than fit";
    // Taken without a retain, hence disuse and not release.
    for (GLuint name : taken)
      KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, c.internalFormat,
                              c.width, c.height, name);
  }
}

// The textures of a size held at once, whatever their format, counted from first holder to
// last (a given-back texture whatever its count too), with the most at once since a reset.
TEST(KyrGlTexturePool, CountsTheTexturesOfASizeHeld) {
  const uint64_t width = 48, height = 24;  // a size no other case of this test uses
  auto held = [&] { return KyrGlTexturePool_getHeldCount(width, height); };
  auto release = [&](GLenum internalFormat, GLuint name) {
    KyrGlTexture_release(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, internalFormat, width,
                         height, name);
  };
  GLuint a = useTexture(GL_TEXTURE_2D, GL_RGBA, width, height, GL_BGRA);
  // Another format with the same width and height, so it belongs to another pool key but must be
  // counted under the same size.
  GLuint b = useTexture(GL_TEXTURE_2D, GL_RGBA32F_ARB, width, height, GL_BGRA);
  GLuint c = useTexture(GL_TEXTURE_2D, GL_RGBA, width, height, GL_BGRA);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(held().now, 0u) << "a texture nobody retained counts as held";
  KyrGlTexture_retain(a, nullptr, nullptr);
  KyrGlTexture_retain(a, nullptr, nullptr);
  KyrGlTexture_retain(b, nullptr, nullptr);
  KyrGlTexture_retain(c, nullptr, nullptr);
  EXPECT_EQ(held().now, 3u);
  EXPECT_EQ(held().peak, 3u);
  release(GL_RGBA, a);
  EXPECT_EQ(held().now, 3u) << "a texture with a holder left counts as given back";
  // The first release left one holder and the count at 3; only this one takes `a` off the count.
  release(GL_RGBA, a);
  // `b` still has its holder here. Disuse ends that regardless, leaving `c` as the only texture
  // held.
  KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, GL_RGBA32F_ARB, width,
                          height, b);
  EXPECT_EQ(held().now, 1u);
  EXPECT_EQ(held().peak, 3u);
  // The peak falls to the number held now, which is 1 and not 0, because `c` is still out.
  KyrGlTexturePool_resetHeldPeak(width, height);
  EXPECT_EQ(held().peak, 1u);
  release(GL_RGBA, c);
  EXPECT_EQ(held().now, 0u);
  EXPECT_EQ(KyrGlTexturePool_getHeldCount(width + 1, height).peak, 0u);
}

TEST(KyrGlTexturePool, RefusesSizesGlCannotHold) {
  EXPECT_EQ(useTexture(GL_TEXTURE_2D, GL_RGBA, 0, 10, GL_BGRA), 0u);
  EXPECT_EQ(useTexture(GL_TEXTURE_2D, GL_RGBA, 10, 0, GL_BGRA), 0u);
  // 1ull << 20 is 1048576 texels wide. The size has to be refused as a whole, even though the
  // height of 4 is harmless.
  EXPECT_EQ(useTexture(GL_TEXTURE_2D, GL_RGBA, 1ull << 20, 4, GL_BGRA), 0u);
}

TEST(KyrGlTexturePool, AReusedTextureComesBackWithDefaultSampling) {
  GLuint name = useTexture(GL_TEXTURE_2D, GL_RGBA, 8, 8, GL_BGRA);
  KyrGlContext_perform([&](KyrGlContextObj) {
    glBindTexture(GL_TEXTURE_2D, name);
    // Sampling settings belong to the texture object and would travel with it to its next user
    // unless the pool resets them.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
  });
  KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, GL_RGBA, 8, 8, name);
  // Asserted, because with a different texture the check below would say nothing about reuse.
  ASSERT_EQ(useTexture(GL_TEXTURE_2D, GL_RGBA, 8, 8, GL_BGRA), name);
  GLint wrap = 0;
  KyrGlContext_perform([&](KyrGlContextObj) {
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
  });
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, GL_RGBA, 8, 8, name);
}

// Holds copies of the fields the callback sees, so the checks don't depend on how long the image
// passed to it lives.
struct FreedRecord {
  int calls = 0;
  _KyrImage last;
};

void recordFree(KyrImage image) {
  // The context pointer given to KyrGlTexture_retain arrives here in the image, which is how the
  // callback finds the test's record.
  auto *freed = static_cast<FreedRecord *>(image->freeCallbackContext);
  ++freed->calls;
  freed->last.glTextureName = image->glTextureName;
  freed->last.glInternalFormat = image->glInternalFormat;
  freed->last.glTextureTarget = image->glTextureTarget;
  freed->last.pixelsWide = image->pixelsWide;
  freed->last.pixelsHigh = image->pixelsHigh;
}

TEST(KyrGlTexturePool, AClientTextureGoesToItsCallbackNotToThePool) {
  GLuint client = 0;
  KyrGlContext_perform([&](KyrGlContextObj) { glGenTextures(1, &client); });
  FreedRecord freed;
  // The callback given with the first retain marks the texture as the client's: the last release
  // calls it and leaves the pool out.
  KyrGlTexture_retain(client, recordFree, &freed);
  KyrGlTexture_retain(client, nullptr, nullptr);  // a second holder keeps the callback
  KyrGlTexture_release(KyrGlTexture_AllocateStorage, GL_TEXTURE_RECTANGLE, GL_RGBA8, 7, 5, client);
  EXPECT_EQ(freed.calls, 0);
  // The second of two releases, so the callback is due now and not at the first. It must see the
  // size, format and target passed to this call.
  KyrGlTexture_release(KyrGlTexture_AllocateStorage, GL_TEXTURE_RECTANGLE, GL_RGBA8, 7, 5, client);
  ASSERT_EQ(freed.calls, 1);
  EXPECT_EQ(freed.last.glTextureName, client);
  EXPECT_EQ(freed.last.glInternalFormat, GLenum(GL_RGBA8));
  EXPECT_EQ(freed.last.glTextureTarget, uint64_t(GL_TEXTURE_RECTANGLE));
  EXPECT_EQ(freed.last.pixelsWide, 7u);
  EXPECT_EQ(freed.last.pixelsHigh, 5u);
  // Not pooled: a request for that key makes another texture.
  GLuint fresh = useTexture(GL_TEXTURE_RECTANGLE, GL_RGBA8, 7, 5, GL_BGRA);
  EXPECT_NE(fresh, client);
  KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_RECTANGLE, GL_RGBA8, 7, 5, fresh);
  // A release too many is reported, not fatal.
  KyrGlTexture_release(KyrGlTexture_AllocateStorage, GL_TEXTURE_RECTANGLE, GL_RGBA8, 7, 5, client);
  // The surplus release finds no holder, so the callback mustn't run again; a client would
  // otherwise free its texture twice.
  EXPECT_EQ(freed.calls, 1);
}

TEST(KyrGlBufferPool, ReusesBuffersOfTheSameKindAndSize) {
  GLuint first = 0, again = 0, element = 0, larger = 0;
  GLint size = 0;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    first = KyrGlPool_use(context, KyrGlPool_ArrayBuffer, 128);
    glBindBuffer(GL_ARRAY_BUFFER, first);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    KyrGlPool_retain(first);
    // Puts `first` back before the three requests below. The other kind and the other size ask
    // while it is free, so a pool that ignored either would give it to them and `again` would miss
    // it.
    KyrGlPool_release(KyrGlPool_ArrayBuffer, 128, first);
    element = KyrGlPool_use(context, KyrGlPool_ElementArrayBuffer, 128);
    larger = KyrGlPool_use(context, KyrGlPool_ArrayBuffer, 256);
    again = KyrGlPool_use(context, KyrGlPool_ArrayBuffer, 128);
    // An element buffer made without a vertex array bound leaves no binding behind.
    GLint bound = -1;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
  });
  EXPECT_EQ(size, 128);
  EXPECT_EQ(again, first);
  EXPECT_NE(element, first);
  EXPECT_NE(larger, first);
  // `again` is the same buffer as `first`, so three buffers are out and three releases return
  // them.
  KyrGlPool_retain(again);
  KyrGlPool_retain(element);
  KyrGlPool_retain(larger);
  KyrGlPool_release(KyrGlPool_ArrayBuffer, 128, again);
  KyrGlPool_release(KyrGlPool_ElementArrayBuffer, 128, element);
  KyrGlPool_release(KyrGlPool_ArrayBuffer, 256, larger);
  KyrGlPool_release(KyrGlPool_ArrayBuffer, 256, larger);  // reported, ignored
}

TEST(KyrGlBufferPool, AccountsMemoryOutsideThePools) {
  // Other code may have logged memory already, so only the difference from this reading counts.
  int64_t before = KyrGlPool_getStatistics().vramOutsidePools;
  KyrGlPool_logVRAMAllocated(96);
  EXPECT_EQ(KyrGlPool_getStatistics().vramOutsidePools, before + 96);
  KyrGlPool_logVRAMFreed(96);
  EXPECT_EQ(KyrGlPool_getStatistics().vramOutsidePools, before);
}

// The surface counterpart of useTexture. `texture` may be left null by callers that don't need the
// surface's GL name; null is returned when the size is refused.
KyrIoSurfaceRef useSurface(uint64_t width, uint64_t height, GLuint *texture = nullptr) {
  KyrIoSurfaceRef surface = nullptr;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    surface = KyrIoSurfacePool_use(context, width, height, texture);
  });
  return surface;
}

TEST(KyrIoSurfacePool, SurfacesAreRectangleTexturesWithProcessWideIdentifiers) {
  GLuint texture = 0;
  KyrIoSurfaceRef a = useSurface(20, 10, &texture);
  KyrIoSurfaceRef b = useSurface(20, 10);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // 0 is kept free to mean "no surface"; KyrIoSurface_lookup(0) finds nothing.
  EXPECT_NE(KyrIoSurfacePool_getId(a), 0u);
  EXPECT_NE(KyrIoSurfacePool_getId(a), KyrIoSurfacePool_getId(b));
  EXPECT_EQ(KyrIoSurfacePool_getTexture(a), texture);
  EXPECT_EQ(KyrIoSurfacePool_getWidth(a), 20u);
  EXPECT_EQ(KyrIoSurfacePool_getHeight(a), 10u);
  EXPECT_EQ(KyrIoSurfacePool_getIOSurfaceRef(a), a);
  GLint width = 0;
  KyrGlContext_perform([&](KyrGlContextObj) {
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    // Asks GL itself for the width, which shows that the name is a real rectangle texture with
    // storage and not just a number in the surface's record.
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  });
  EXPECT_EQ(width, 20);
  // False gives the surface back for immediate reuse; true would hold it until a reader signals.
  KyrIoSurfacePool_disuse(a, false);
  KyrIoSurfacePool_disuse(b, false);
  EXPECT_EQ(useSurface(0, 10), nullptr);
}

TEST(KyrIoSurfacePool, AQuarantinedSurfaceWaitsForItsReader) {
  KyrIoSurfaceRef written = useSurface(31, 7);
  // The number is all that the reader gets, so it is taken while the writer still has the surface.
  uint32_t identifier = KyrIoSurfacePool_getId(written);
  // From here two things keep the surface from reuse in turn: the quarantine, lifted by
  // KyrIoSurfacePool_signal, and then the reference that the lookup takes, dropped by
  // KyrIoSurface_release.
  KyrIoSurfacePool_disuse(written, true);

  KyrIoSurfaceRef other = useSurface(31, 7);
  EXPECT_NE(other, written);  // quarantined: not handed out again
  KyrIoSurfacePool_disuse(other, false);

  // The reader looks it up by number, uses its texture, and signals.
  KyrIoSurfaceRef read = KyrIoSurface_lookup(identifier);
  ASSERT_EQ(read, written);
  // `mismatched` starts at 1 so that the 0 expected below can only come from the refused call.
  GLuint texture = 0, mismatched = 1;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateIoSurface, GL_TEXTURE_RECTANGLE,
                                   GL_RGBA, 31, 7, GL_BGRA, read);
    // The surface is 31 wide, so a request for 30 must fail and not hand out a texture of another
    // size.
    mismatched = KyrGlTexturePool_use(context, KyrGlTexture_AllocateIoSurface,
                                      GL_TEXTURE_RECTANGLE, GL_RGBA, 30, 7, GL_BGRA, read);
  });
  EXPECT_EQ(texture, KyrIoSurfacePool_getTexture(written));
  EXPECT_EQ(mismatched, 0u);
  KyrGlTexture_retain(texture, nullptr, nullptr);
  // This ends the use of the texture only. The surface keeps owning it, and the last check of this
  // test shows that it didn't land in the texture pool.
  KyrGlTexture_release(KyrGlTexture_AllocateIoSurface, GL_TEXTURE_RECTANGLE, GL_RGBA, 31, 7, texture);
  KyrIoSurfacePool_signal(read);

  // Still looked up: not reusable until the reference goes.
  KyrIoSurfaceRef whileHeld = useSurface(31, 7);
  EXPECT_NE(whileHeld, written);
  // Given back before the reference goes, so that two free surfaces exist for the two requests
  // below.
  KyrIoSurfacePool_disuse(whileHeld, false);
  KyrIoSurface_release(read);

  // Signalled and released: the next request of that size may have it. (Two free surfaces
  // of that size exist; either is fine, but one of two requests must get it.)
  KyrIoSurfaceRef x = useSurface(31, 7);
  KyrIoSurfaceRef y = useSurface(31, 7);
  // Which of the two comes first isn't promised, so the test takes both and accepts either
  // position.
  EXPECT_TRUE(x == written || y == written);
  KyrIoSurfacePool_disuse(x, false);
  KyrIoSurfacePool_disuse(y, false);
  // The texture of a surface never went to the texture pool.
  EXPECT_NE(useTexture(GL_TEXTURE_RECTANGLE, GL_RGBA, 31, 7, GL_BGRA), texture);
}

TEST(KyrIoSurfacePool, UnknownIdentifiersFindNothing) {
  EXPECT_EQ(KyrIoSurface_lookup(0), nullptr);
  EXPECT_EQ(KyrIoSurface_lookup(0xfffffff0u), nullptr);
  // Both calls must accept null, so a reader whose lookup failed can run its usual ending without
  // a test.
  KyrIoSurface_release(nullptr);
  KyrIoSurfacePool_signal(nullptr);
}

TEST(KyrGlTexture, FormatFacts) {
  struct Case {
    GLenum internalFormat;
    int channels, bytesPerPixel;
    bool alpha;
  };
  // Three-channel formats are counted with a fourth, unused channel: GL_RGB has 3 channels but 4
  // bytes, and GL_RGB32F_ARB takes 4 * 4 = 16 bytes and not 12. Two floats of luminance and alpha
  // make 2 * 4 = 8.
  const Case cases[] = {
      {GL_RGBA, 4, 4, true},           {GL_RGB, 3, 4, false},
      {GL_BGRA, 4, 4, true},           {GL_LUMINANCE8, 1, 1, false},
      {GL_LUMINANCE8_ALPHA8, 2, 2, true}, {GL_RGBA16F_ARB, 4, 8, true},
      {GL_RGB32F_ARB, 3, 16, false},   {GL_RGBA32F_ARB, 4, 16, true},
      {GL_LUMINANCE_ALPHA32F_ARB, 2, 8, true}, {GL_DEPTH_COMPONENT16, 1, 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.internalFormat);
    EXPECT_EQ(KyrGlTexture_getChannelCount(c.internalFormat), c.channels);
    EXPECT_EQ(KyrGlTexture_getBytesPerPixel(c.internalFormat, GL_BGRA), c.bytesPerPixel);
    EXPECT_EQ(KyrGlTexture_formatHasAlphaChannel(c.internalFormat), c.alpha);
  }
  EXPECT_EQ(KyrGlTexture_getType(GL_BGRA), GLenum(GL_UNSIGNED_BYTE));
}

TEST(KyrGl, NamesConstants) {
  auto name = [](GLenum constant) {
    // The string belongs to the caller and is released with free(), so it is copied before that.
    char *text = KyrGl_stringForConstant(constant);
    std::string result = text;
    free(text);
    return result;
  };
  EXPECT_EQ(name(GL_TEXTURE_2D), "GL_TEXTURE_2D");
  EXPECT_EQ(name(GL_TEXTURE_RECTANGLE), "GL_TEXTURE_RECTANGLE");
  EXPECT_EQ(name(GL_RGBA16F_ARB), "GL_RGBA16F_ARB");
  EXPECT_EQ(name(GL_BGRA), "GL_BGRA");
  // A constant without a known name comes out as its hexadecimal value, so a log line still says
  // something.
  EXPECT_EQ(name(0x1234567), "0x1234567");
}

}  // namespace
