#pragma once
// The pixels of shared surfaces, for readers in other processes: a surface's identifier names
// a POSIX shared-memory segment of this user, "/halcyra-surface-<uid>-<identifier>", made
// exclusively (mode 0600) when the identifier is taken, so identifiers are unique among this
// user's processes. The writing process owns the segment and unlinks it when the surface goes
// or the process ends; segments of writers that ended without (killed) are removed by the
// next process that reserves one. A segment holds a small header (size, format, writer) and,
// once published, the pixels, BGRA, 8 bits per channel, rows bottom up, without padding.
//
// A reader accepts only a regular segment that belongs to its own user and is closed to
// everyone else, whose header and length agree; anything else is refused with one log line.
// Any thread; no GL.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// The segment name of an identifier.
std::string KyrGlSharedSurface_getName(uint32_t identifier);

/// A new identifier, unique among this user's processes, whose (empty) segment this process
/// now owns; `fd` is the segment's, open for writing. 0 when no segment could be made (no
/// shared memory here): the caller picks an identifier of its own.
uint32_t KyrGlSharedSurface_reserve(int *fd);

/// Unlinks this user's segments whose writer no longer runs; how many. The first reservation
/// of a process does it.
size_t KyrGlSharedSurface_removeStale(void);

/// Unlinks the identifier's segment and closes `fd`.
void KyrGlSharedSurface_unlink(uint32_t identifier, int fd);

/// Writes the header and `width` × `height` BGRA pixels into the segment. False (logged) on a
/// write error.
bool KyrGlSharedSurface_write(uint32_t identifier, int fd, uint64_t width, uint64_t height,
                              const std::vector<uint8_t> &pixels);

/// Reads the segment of a surface that another process of this user published. False (with
/// one log line saying why, none when the identifier names no segment) when it is missing, not
/// private to this user, not a surface, larger than `maximumSide` on a side, or truncated.
bool KyrGlSharedSurface_read(uint32_t identifier, uint64_t maximumSide, uint64_t *width,
                             uint64_t *height, std::vector<uint8_t> *pixels);
