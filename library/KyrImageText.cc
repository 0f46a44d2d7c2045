// Text laid out and drawn into images, and the cache of those images.

#include "library/KyrImageText.h"

#include "common/KyrLog.h"
#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/text/KyrTextBitmap.h"
#include "type/KyrReal.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Lays out text in a font, draws it into a bitmap, uploads that as an image and keeps the image in
// a process-wide cache. KyrImage_makeText looks the text, font and scaling up in the cache; on a
// miss it has the lines laid out and measured, draws them without holding the lock, then looks
// again before storing the result. A timer sweep drops entries that have gone unused for more than
// a second. A mutex guards the map, and the cache and its callers hold separate references, so an
// image handed out survives the sweep. Measuring either lays the text out without drawing it or
// takes the corners from a cached image.
const char *KyrImageText__moduleDetails =
    "{\"title\":\"KyrImageText\",\"dependencies\":[\"KyrImage\",\"KyrFont\",\"pangocairo-1.0\","
    "\"pango-1.0\",\"cairo\",\"fontconfig\"]}";

KyrImageTextData KyrImageTextData_make(void) {
  // Zeroed memory lets KyrImageTextData_free run on a record whose layout failed: its array
  // pointers are still null, and free ignores those.
  auto data = static_cast<KyrImageTextData>(calloc(1, sizeof(_KyrImageTextData)));
  KyrRegisterF(data, KyrImageTextData_free, __FILE__, __LINE__, __func__, "i");
  return data;
}

void KyrImageTextData_free(void *record) {
  auto data = static_cast<KyrImageTextData>(record);
  if (!data)
    return;
  free(data->lineCounts);
  free(data->lineBounds);
  free(data->lineWidthsPixels);
  free(data->lineXOriginsPixels);
  free(data->charAdvance);
  free(data);
}

namespace {

// Turns a corner-and-size rectangle into a centre-and-size one: x 10 with width 4 gets centre 12.
KyrRectangle rectangleOf(const KyrTextRect &r) {
  return KyrRectangle{KyrPoint2d{float(r.x + r.width * 0.5), float(r.y + r.height * 0.5)},
                      KyrPoint2d{float(r.width), float(r.height)}};
}

template <typename T>
T *allocateArray(size_t count) {
  // Asks for at least one element, because calloc may return null for a size of zero.
  return static_cast<T *>(calloc(count ? count : 1, sizeof(T)));
}

}  // namespace

// Works in pixels: the font size, kerning and wrap width are multiplied by the backing scale
// factor before layout. The record must be a fresh one, since its array pointers are overwritten
// without being freed. When the frame can't be made, the record stays as it was and the result is
// null. The font and the transform are handed out only if asked for.
std::unique_ptr<KyrTextFrame> KyrImageText_createCTLines(KyrText text, KyrFont font,
                                                         double backingScaleFactor,
                                                         double verticalScale, double rotation,
                                                         double wrapWidth,
                                                         bool includeTrailingWhitespace,
                                                         std::unique_ptr<KyrTextFont> *outFont,
                                                         KyrImageTextData data,
                                                         KyrImageTextTransform *outTransform) {
  const double b = backingScaleFactor;
  const char *utf8 = text ? text : "";
  std::unique_ptr<KyrTextFont> textFont =
      KyrTextFont::make(font.fontName ? font.fontName : "", font.pointSize * b);

  KyrTextAttributes attributes;
  attributes.red = font.color.r;
  attributes.green = font.color.g;
  attributes.blue = font.color.b;
  attributes.alpha = font.color.a;
  attributes.underline = font.underline != 0;
  // A character spacing of 1 adds nothing. At 20 points, spacing 1.25 and scale factor 2 it adds
  // 20 × 0.25 × 2 = 10 pixels.
  attributes.kern = float(font.pointSize * (font.characterSpacing - 1) * b);

  KyrImageTextTransform transform =
      KyrTextAffineTransform::makeRotation(-rotation).scaled(1, verticalScale);

  // The wrap width is given in units of half the default window width.
  double wrapPixels = std::max(KyrGraphicsWindowDefaultWidth * wrapWidth * 0.5 * b, 1.0);
  // A NaN gets through std::max, because comparing it with 1 is false. It then counts as no wrap
  // limit, the same value KyrImage_getTextImageData passes.
  if (std::isnan(wrapPixels))
    wrapPixels = INFINITY;
  std::unique_ptr<KyrTextFrame> frame = KyrTextFrame::make(utf8, *textFont, attributes, wrapPixels);
  if (!frame)
    return nullptr;

  size_t frameLines = frame->getLineCount();
  size_t byteCount = strlen(utf8);
  // Text ending in a newline gets one line more than the frame holds. That line has no range or
  // image bounds in the frame, so the loop below must check laidOut before asking for them; it
  // still adds its height to the text's box.
  uint32_t lineCount = uint32_t(frameLines + (byteCount && utf8[byteCount - 1] == '\n' ? 1 : 0));
  double ascent = textFont->getAscent();
  double lineHeight = ascent + textFont->getDescent() + textFont->getLeading();
  uint32_t charCount = uint32_t(frame->getLength());

  data->lineCount = lineCount;
  data->lineHeight = lineHeight;
  data->charCount = charCount;
  data->lineCounts = allocateArray<uint32_t>(lineCount);
  data->lineBounds = allocateArray<KyrRectangle>(lineCount);
  data->lineWidthsPixels = allocateArray<double>(lineCount);
  data->lineXOriginsPixels = allocateArray<double>(lineCount);
  data->charAdvance = allocateArray<double>(charCount);

  KyrTextRect R;
  std::vector<KyrTextRect> lineRects(lineCount);
  for (uint32_t i = 0; i < lineCount; ++i) {
    bool laidOut = i < frameLines;
    KyrTextRange range = laidOut ? frame->getLineRange(i) : KyrTextRange{};
    data->lineCounts[i] = uint32_t(range.length);
    if (laidOut && range.length) {
      // A character's advance is the distance between its offset and the next one's: offsets 0, 7
      // and 12 give advances 7 and 5. Characters outside the laid-out ranges keep the zero from
      // calloc.
      double previous = frame->getOffsetForIndex(i, range.location);
      for (size_t c = range.location; c < range.location + range.length && c < charCount; ++c) {
        double next = frame->getOffsetForIndex(i, c + 1);
        data->charAdvance[c] = next - previous;
        previous = next;
      }
    }
    KyrTextRect image = laidOut ? frame->getLineImageBounds(i) : KyrTextRect{};
    data->lineWidthsPixels[i] = image.width;
    data->lineXOriginsPixels[i] = image.x;

    KyrTextRect &L = lineRects[i];
    L.x = image.x;
    // Baselines lie lineHeight apart with the first at y 0, so a line's box starts one ascent
    // before its baseline.
    L.y = i * lineHeight - ascent;
    L.width = image.width;
    if (includeTrailingWhitespace && laidOut)
      L.width += frame->getLineTrailingWhitespaceWidth(i);
    L.height = lineHeight;

    // The text's box grows by each line. Its right edge is taken after x moved.
    R.x = std::min(R.x, L.minX());
    R.y = std::min(R.y, L.minY());
    double right = R.x + R.width;
    if (L.maxX() > right)
      R.width += L.maxX() - right;
    // The first line counts in full and later ones by the line spacing: three lines of height 20
    // at spacing 1.5 make 20 + 30 + 30 = 80.
    R.height += i == 0 ? lineHeight : lineHeight * font.lineSpacing;
  }

  KyrTextRect T = transform.apply(R);
  // The two spare pixels make room for the shift of up to one pixel along each axis that
  // renderText applies.
  data->width = std::ceil(T.width) + 2;
  data->height = std::ceil(T.height) + 2;
  data->bounds = rectangleOf(R);
  data->transformedBounds = rectangleOf(T);
  const double cornerX[4] = {R.minX(), R.maxX(), R.maxX(), R.minX()};
  const double cornerY[4] = {R.minY(), R.minY(), R.maxY(), R.maxY()};
  // The corners are stored relative to the transformed box's lowest x and y, which makes them
  // positions within the image. renderText relies on their order: entry 0 is the corner at the
  // untransformed box's minimum x and y.
  for (int k = 0; k < 4; ++k) {
    double x, y;
    transform.apply(cornerX[k], cornerY[k], &x, &y);
    data->transformedCorners[k] = KyrPoint2d{float(x - T.minX()), float(y - T.minY())};
  }
  for (uint32_t i = 0; i < lineCount; ++i)
    data->lineBounds[i] = rectangleOf(transform.apply(lineRects[i]));
  data->horizontalAlignment = font.alignment;

  if (outFont)
    *outFont = std::move(textFont);
  if (outTransform)
    *outTransform = transform;
  return frame;
}

KyrImageTextData KyrImage_getTextImageData(KyrText text, KyrFont font, double backingScaleFactor,
                                           double verticalScale, double rotation,
                                           bool includeTrailingWhitespace) {
  if (KyrText_length(text) == 0)
    return nullptr;
  KyrImageTextData data = KyrImageTextData_make();
  if (!KyrImageText_createCTLines(text, font, backingScaleFactor, verticalScale, rotation,
                                  INFINITY, includeTrailingWhitespace, nullptr, data, nullptr)) {
    // The new record has count 0, so it is raised to one and dropped again to make the heap
    // destroy it.
    KyrRetain(data);
    KyrRelease(data);
    return nullptr;
  }
  return data;
}

namespace {

// Draws the text into a new image; NULL when it can't be laid out or uploaded.
KyrImage renderText(KyrText text, KyrFont font, float b, float v, float r, float w,
                    KyrPoint2d corners[4]) {
  KyrImageTextData data = KyrImageTextData_make();
  // Held while drawing and released at the end, whether or not an image came out. The caller's
  // corners are written only when one did.
  KyrRetain(data);
  KyrImageTextTransform transform;
  std::unique_ptr<KyrTextFrame> frame =
      KyrImageText_createCTLines(text, font, b, v, r, w, false, nullptr, data, &transform);
  KyrImage image = nullptr;
  std::unique_ptr<KyrTextBitmap> bitmap;
  if (frame)
    bitmap = KyrTextBitmap::make(int(data->width), int(data->height));
  if (bitmap) {
    // Glyphs upside down in the bitmap, whose memory GL reads bottom row first: upright text,
    // first line at the top of the image.
    bitmap->setTextMatrix({1, 0, 0, -1, 0, 0});
    // Moves the origin to where corner 0 of the text's box lands in the image. With the transform
    // added after that, the lines below can be placed as if the text were neither rotated nor
    // scaled.
    bitmap->translate(data->transformedCorners[0].x, data->transformedCorners[0].y);
    bitmap->translate(std::abs(std::cos(r)), std::abs(std::sin(r)));
    bitmap->concat(transform);

    double cx = data->bounds.center.x, cy = data->bounds.center.y;
    double sw = data->bounds.size.x, sh = data->bounds.size.y;
    // Brings the box's minimum corner to the origin. If the box starts at y -16, the first
    // baseline is drawn at y 16.
    double x0 = -(cx - sw * 0.5), y0 = -(cy - sh * 0.5);
    // Runs over the frame's lines, not the record's lineCount, because the extra line after a
    // final newline has nothing to draw.
    for (size_t i = 0; i < frame->getLineCount(); ++i) {
      double x = x0;
      if (data->horizontalAlignment == KyrHorizontalAlignment_Center)
        x = (sw - data->lineWidthsPixels[i] - data->lineXOriginsPixels[i]) * 0.5 + x0;
      else if (data->horizontalAlignment == KyrHorizontalAlignment_Right)
        x = sw - data->lineWidthsPixels[i] - data->lineXOriginsPixels[i] + x0;
      // Lines advance by the same spaced height that enlarged the box during layout, so the two
      // formulas must change together.
      double y = data->lineHeight * double(i) * font.lineSpacing + y0;
      bitmap->drawLine(*frame, i, x, y);
    }
    uint64_t wide = uint64_t(bitmap->getWidth()), high = uint64_t(bitmap->getHeight());
    // The pixels now belong to this function. The image takes them over along with the function
    // that frees them; if no image was made, they are freed here.
    unsigned char *pixels = bitmap->takePixels();
    image = KyrImage_makeFromBuffer(pixels, GL_RGBA, wide, high, KyrImageColorDepth_8,
                                    [](void *buffer) { free(buffer); });
    if (!image)
      free(pixels);
    else
      memcpy(corners, data->transformedCorners, sizeof(data->transformedCorners));
  }
  KyrRelease(data);
  return image;
}

// The non-text part of a cache key. Holds its font's name while it exists.
struct KyrFontClass {
  KyrFont font;
  float backingScaleFactor, verticalScale, rotation, wrapWidth;

  KyrFontClass(KyrFont f, float b, float v, float r, float w)
      : font(f), backingScaleFactor(b), verticalScale(v), rotation(r), wrapWidth(w) {
    KyrFont_retain(font);
  }
  KyrFontClass(const KyrFontClass &other)
      : font(other.font), backingScaleFactor(other.backingScaleFactor),
        verticalScale(other.verticalScale), rotation(other.rotation), wrapWidth(other.wrapWidth) {
    KyrFont_retain(font);
  }
  KyrFontClass &operator=(const KyrFontClass &other) {
    // Retaining before releasing keeps the name alive when both sides share it, as in
    // self-assignment.
    KyrFont_retain(other.font);
    KyrFont_release(font);
    font = other.font;
    backingScaleFactor = other.backingScaleFactor;
    verticalScale = other.verticalScale;
    rotation = other.rotation;
    wrapWidth = other.wrapWidth;
    return *this;
  }
  ~KyrFontClass() { KyrFont_release(font); }

  // The map's order: the font decides first, then the four numbers in turn, and the first
  // difference settles it. Two keys match when neither is less than the other, so any new field
  // that affects the drawing must be compared here too, or different texts would share an image.
  bool operator<(const KyrFontClass &other) const {
    if (KyrFont_isLessThan(font, other.font))
      return true;
    if (KyrFont_isLessThan(other.font, font))
      return false;
    const float mine[4] = {backingScaleFactor, verticalScale, rotation, wrapWidth};
    const float theirs[4] = {other.backingScaleFactor, other.verticalScale, other.rotation,
                             other.wrapWidth};
    for (int i = 0; i < 4; ++i) {
      if (KyrReal_isLessThan(mine[i], theirs[i]))
        return true;
      if (KyrReal_isLessThan(theirs[i], mine[i]))
        return false;
    }
    return false;
  }
};

struct CacheEntry {
  KyrImage image;  ///< one reference held by the cache
  KyrPoint2d corners[4];
  double lastUse;
};

typedef std::pair<std::string, KyrFontClass> CacheKey;

struct KyrImageTextCache {
  std::map<CacheKey, CacheEntry> map;
};

// Guards the cache's map, and nothing else.
std::mutex KyrImageTextCache_semaphore;

// Made at the first drawable text; never destroyed (the terminator empties it).
KyrImageTextCache *KyrImageTextCache_cache = nullptr;
dispatch_once_t KyrImageTextCache_once = 0;
dispatch_source_t KyrImageTextCache_timer = nullptr;
// Signalled by the timer's cancel handler and awaited by KyrImageTextCache_fini.
dispatch_semaphore_t KyrImageTextCache_canceledAndCompleted = nullptr;
dispatch_once_t KyrImageTextCache_finiOnce = 0;
// Atomic because the sweep reads it on a dispatch thread while KyrImageTextCache_setClock may be
// replacing it.
std::atomic<double (*)(void)> KyrImageTextCache_clock{KyrLogGetTime};

double now() { return KyrImageTextCache_clock.load()(); }

void KyrImageTextCache_init(void) {
  KyrImageTextCache_cache = new KyrImageTextCache;
  KyrImageTextCache_canceledAndCompleted = dispatch_semaphore_create(0);
  dispatch_source_t timer = dispatch_source_create(
      DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0));
  // First fires at once, then every second. The leeway of another second lets the system delay a
  // sweep, so an entry may outlive its second of disuse.
  dispatch_source_set_timer(timer, dispatch_time(DISPATCH_TIME_NOW, 0), NSEC_PER_SEC, NSEC_PER_SEC);
  dispatch_source_set_event_handler(timer, [] { KyrImageTextCache_cleanup(); });
  dispatch_source_set_cancel_handler(
      timer, [] { dispatch_semaphore_signal(KyrImageTextCache_canceledAndCompleted); });
  KyrImageTextCache_timer = timer;
  // A dispatch source starts suspended. By now the cache, the semaphore and both handlers are in
  // place, so the first sweep finds them ready.
  dispatch_resume(timer);
  atexit(KyrImageTextCache_fini);
}

// Runs before main: a process that never draws text has no timer for the terminator to stop.
[[maybe_unused]] const bool KyrImageTextCache_preinitialized = (KyrImageTextCache_preinit(), true);

}  // namespace

void KyrImageTextCache_preinit(void) {
  // Once the cache exists the timer must stay: clearing it would make KyrImageTextCache_fini
  // return without stopping the sweeps.
  if (!KyrImageTextCache_cache)
    KyrImageTextCache_timer = nullptr;
}

void KyrImageTextCache_cleanup(void) {
  KyrImageTextCache *cache = KyrImageTextCache_cache;
  if (!cache)
    return;
  std::vector<KyrImage> expired;
  {
    std::lock_guard<std::mutex> lock(KyrImageTextCache_semaphore);
    double time = now();
    for (auto it = cache->map.begin(); it != cache->map.end();) {
      // An entry last used at 10.0 stays at 11.0 and goes at 11.5. Only the cache's reference is
      // dropped, so a caller still holding the image keeps it.
      if (time - it->second.lastUse > 1.0) {
        expired.push_back(it->second.image);
        it = cache->map.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Outside the lock: releasing gives textures back to the pool.
  for (KyrImage image : expired)
    KyrImage_release(image);
}

// Stops the sweeps, then empties the map. A null timer means there was no text to draw or this has
// already run. It must not be called from the sweep itself, because the cancel handler it waits
// for can't run until the sweep returns.
void KyrImageTextCache_fini(void) {
  if (!KyrImageTextCache_timer)
    return;
  dispatch_once(&KyrImageTextCache_finiOnce, [] {
    dispatch_source_cancel(KyrImageTextCache_timer);
    // No sweep runs after the cancel handler has.
    dispatch_semaphore_wait(KyrImageTextCache_canceledAndCompleted, DISPATCH_TIME_FOREVER);
    KyrImageTextCache *cache = KyrImageTextCache_cache;
    std::map<CacheKey, CacheEntry> entries;
    {
      // The entries are moved out under the lock and released after it, as in the sweep.
      std::lock_guard<std::mutex> lock(KyrImageTextCache_semaphore);
      entries.swap(cache->map);
    }
    // Only reference counts change here: no GL call, which the display may be gone for.
    for (auto &[key, entry] : entries)
      KyrImage_release(entry.image);
    dispatch_release(KyrImageTextCache_timer);
    KyrImageTextCache_timer = nullptr;
  });
}

// Counts entries that are due to go but haven't been swept yet; 0 before the first drawable text.
size_t KyrImageTextCache_getEntryCount(void) {
  KyrImageTextCache *cache = KyrImageTextCache_cache;
  if (!cache)
    return 0;
  std::lock_guard<std::mutex> lock(KyrImageTextCache_semaphore);
  return cache->map.size();
}

void KyrImageTextCache_setClock(double (*clock)(void)) {
  // Entries keep the time of the clock that stamped them. After a change from a clock at 5000 to
  // one at 0 their age is negative, so they stay until they are used again or the new clock
  // catches up.
  KyrImageTextCache_clock = clock ? clock : KyrLogGetTime;
}

KyrImage KyrImage_makeText(KyrText text, KyrFont font, float backingScaleFactor,
                           float verticalScale, float rotation, float wrapWidth,
                           KyrPoint2d *outCorners) {
  // Text with nothing to show is turned away before the cache and its timer are made.
  if (KyrText_isEmpty(text) || font.pointSize < 1e-5 || verticalScale < 1e-5)
    return nullptr;
  dispatch_once(&KyrImageTextCache_once, [] { KyrImageTextCache_init(); });
  KyrImageTextCache *cache = KyrImageTextCache_cache;
  // The key copies the text and retains the font's name, so an entry doesn't depend on the
  // caller's arguments.
  CacheKey key{std::string(text), KyrFontClass(font, backingScaleFactor, verticalScale, rotation,
                                               wrapWidth)};
  {
    std::lock_guard<std::mutex> lock(KyrImageTextCache_semaphore);
    auto it = cache->map.find(key);
    if (it != cache->map.end()) {
      if (outCorners)
        memcpy(outCorners, it->second.corners, sizeof(it->second.corners));
      it->second.lastUse = now();
      // The caller's reference, taken under the lock: a sweep on another thread can't free
      // the image between the look-up and the caller's first use of it.
      KyrImage_retain(it->second.image);
      return it->second.image;
    }
  }

  // Drawn without the lock: two threads may draw the same text, the second one's image then
  // goes away.
  KyrPoint2d corners[4];
  KyrImage image = renderText(text, font, backingScaleFactor, verticalScale, rotation, wrapWidth,
                              corners);
  if (!image)
    return nullptr;
  KyrImage result = image;
  {
    std::lock_guard<std::mutex> lock(KyrImageTextCache_semaphore);
    // Looks again, since another thread may have stored the same text while this one was drawing.
    auto it = cache->map.find(key);
    if (it == cache->map.end()) {
      KyrImage_retain(image);  // the cache's
      KyrImage_retain(image);  // the caller's
      CacheEntry entry{image, {}, now()};
      memcpy(entry.corners, corners, sizeof(corners));
      // KyrFontClass has no move constructor, so the map's key gets a copy with its own hold on
      // the font's name, and the local key still releases its own.
      cache->map.emplace(std::move(key), entry);
      // Null marks the image as stored. If it is still set after the lock, the other thread's
      // image won and this one is destroyed.
      image = nullptr;
    } else {
      // The corners must come from the same entry as the returned image.
      memcpy(corners, it->second.corners, sizeof(corners));
      it->second.lastUse = now();
      result = it->second.image;
      KyrImage_retain(result);
    }
  }
  if (image) {
    // The unused image has no references yet; taking one and dropping it destroys it.
    KyrImage_retain(image);
    KyrImage_release(image);
  }
  if (outCorners)
    memcpy(outCorners, corners, sizeof(corners));
  return result;
}

// Measures by making the image, so a later KyrImage_makeText with the same arguments can find it
// in the cache. The result is in pixels and centred on the origin: corners spanning x 0 to 30 and
// y 0 to 40 give size 30 × 40. Text that can't be drawn gives a zero rectangle.
KyrRectangle KyrImage_getTextRectangle(KyrText text, KyrFont font, double backingScaleFactor,
                                       double verticalScale, double rotation, float wrapWidth) {
  KyrPoint2d c[4];
  KyrImage image = KyrImage_makeText(text, font, float(backingScaleFactor), float(verticalScale),
                                     float(rotation), wrapWidth, c);
  if (!image)
    return KyrRectangle{KyrPoint2d{0, 0}, KyrPoint2d{0, 0}};
  // Gives back the caller's reference at once, as the corners were already copied.
  KyrImage_release(image);
  float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
  for (const KyrPoint2d &p : c) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return KyrRectangle{KyrPoint2d{0, 0}, KyrPoint2d{maxX - minX, maxY - minY}};
}
