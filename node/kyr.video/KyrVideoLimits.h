#pragma once
// The largest movie picture the player takes: one that fits in a GL texture on this machine,
// and whose pictures held at once fit in a memory budget. A larger movie is refused as it is
// opened, once its picture size is known and before any of its frames is decoded, with one
// log line naming it; the caller then treats it as a file that can't be opened.

#include <cstdint>
#include <string>

/// Why a movie's picture size is refused; Fits when it isn't.
enum class KyrVideoPictureVerdict { Fits, LargerThanTextures, LargerThanMemoryBudget };

/// Pictures of a movie's full size held at once while it plays: the decoder's pictures in
/// flight, the converted picture, its texture, the frame decoded ahead, the frame on show and
/// what the graph renders at the movie's size. A 2048x2048 movie held about that many.
constexpr uint64_t KyrVideo_picturesHeldAtOnce = 8;
/// Bytes those pictures may take at 4 bytes a pixel: 1 GiB leaves the rest of a show machine's
/// memory to the graph and the system, and takes the largest common dome masters (4096x4096,
/// 512 MiB) and 8192x4096; an 8192x8192 movie (2 GiB) is refused.
constexpr uint64_t KyrVideo_pictureMemoryBudget = uint64_t(1) << 30;

/// The verdict on pictures of `width` x `height` where GL textures are at most
/// `maximumTextureSize` on a side (0: not known, not checked). An unknown size (0 or less)
/// fits: the decoder finds out what it holds.
KyrVideoPictureVerdict KyrVideo_judgePictureSize(int width, int height, int maximumTextureSize);

/// The log line that refuses movie `name` for `verdict`; empty for Fits.
std::string KyrVideo_refusalLine(const std::string &name, int width, int height,
                                 KyrVideoPictureVerdict verdict, int maximumTextureSize);

/// True, with the refusal's log line, when movie `name`'s pictures are too large for this
/// machine. Any thread; it never waits for the GL (its texture limit was read with the context).
bool KyrVideo_refusesPictureSize(const std::string &name, int width, int height);
