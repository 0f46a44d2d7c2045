#pragma once
// Reads the whole content behind a URL into memory: inline "data:" URLs, local files (paths
// and "file:" URLs, relative paths against the working folder), and HTTP and HTTPS through
// libcurl. Any thread: every fetch has its own state.
//
// Over HTTP the request is a GET with the program's user-agent text; redirects are followed
// (to HTTP and HTTPS only, at most 30); TLS peer and host are verified. A final status
// outside 200 to 299 fails, with a log line naming the URL and the status. A response
// whose content type is "text/html" or "text/html; charset=iso-8859-1" (any case) is converted
// from ISO Latin 1 to UTF-8.
//
// The content's length is a 32-bit count, so anything of 4 GiB or more is refused.

#include "type/KyrText.h"

#include <cstddef>
#include <cstdint>

extern const char *KyrUrlFetch__moduleDetails;

/// The user-agent text of every HTTP request.
extern const char *const KyrUrlFetch_userAgent;

/// The bytes received so far while curl runs: a heap block (NULL before the first bytes)
/// always followed by a NUL that `length` does not count.
typedef struct KyrUrlFetchBuffer {
  char *bytes;
  uint64_t length;
} KyrUrlFetchBuffer;

/// The content behind `url` in a new heap buffer (the caller frees it) followed by one NUL
/// byte that `length` does not count. False, after logging why, when the URL is empty, a data
/// URL has no ",", a file can't be read whole, or an HTTP request fails, ends with a status
/// outside 2xx or brings no body; the outputs are then untouched.
bool KyrUrl_fetch(KyrText url, unsigned char **data, uint32_t *length);

/// As KyrUrl_fetch, but only the first `maximum` bytes of the content are kept (of a file,
/// only those are read); `cut` tells whether there was more. A cut content is followed by a
/// NUL too.
bool KyrUrl_fetchAtMost(KyrText url, uint32_t maximum, unsigned char **data, uint32_t *length, bool *cut);

/// Replaces the buffer's text (up to its first NUL) by its UTF-8 form, read in the encoding
/// that iconv names `sourceEncoding`. On failure, logged, the buffer stays as it was.
void KyrUrlFetch_convertToUTF8(KyrUrlFetchBuffer *buffer, const char *sourceEncoding);

/// curl's write callback: appends `size` × `count` bytes to `buffer` (a KyrUrlFetchBuffer)
/// and returns their number; 0, which makes curl abort the request, when memory runs out or
/// the content would reach 4 GiB.
size_t KyrUrl_curlCallback(void *bytes, size_t size, size_t count, void *buffer);
