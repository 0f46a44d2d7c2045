// Fetching the content behind a URL: data URLs, local files, and HTTP(S) through libcurl.

#include "library/KyrUrlFetch.h"

#include "common/KyrLog.h"
#include "library/KyrBase64.h"
#include "platform/locale/KyrEncoding.h"
#include "type/KyrUrl.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

const char *KyrUrlFetch__moduleDetails =
    "{\"title\":\"KyrUrlFetch\",\"dependencies\":[\"curl\",\"KyrBase64\",\"KyrText\","
    "\"KyrUrl\"]}";

const char *const KyrUrlFetch_userAgent = "Kyr/2.4.2 (https://halcyra.example)";

namespace {

// The largest content a 32-bit length can count.
constexpr uint64_t maximumLength = UINT32_MAX;

// Redirects followed at most: curl's own default in its later versions (before them it had
// none, and a redirect loop never ended).
constexpr long maximumRedirects = 30;

// curl may reach these and no other schemes, for the first request and every redirect.
constexpr const char *allowedProtocols = "http,https";

// A fresh heap text that this module alone holds: disposed of when it goes.
struct FreshText {
  KyrText text;
  explicit FreshText(KyrText fresh) : text(fresh) { KyrText_retain(text); }
  ~FreshText() { KyrText_release(text); }
  FreshText(const FreshText &) = delete;
  FreshText &operator=(const FreshText &) = delete;
};

struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0)
      close(fd);
  }
};

bool startsWith(const char *text, const char *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// A new buffer of `length` bytes and a NUL after them; NULL when memory runs out.
unsigned char *copyWithTerminator(const void *bytes, size_t length) {
  auto *copy = static_cast<unsigned char *>(malloc(length + 1));
  if (!copy)
    return nullptr;
  memcpy(copy, bytes, length);
  copy[length] = '\0';
  return copy;
}

bool fetchDataUrl(const char *url, unsigned char **data, uint32_t *length) {
  const char *comma = strchr(url + strlen("data:"), ',');
  if (!comma) {
    KYR_LOG("Error: Invalid data URL (no comma).");
    return false;
  }
  size_t commaIndex = size_t(comma - url);
  bool isBase64 = commaIndex >= 12 && strncmp(comma - 7, ";base64", 7) == 0;

  FreshText decoded(KyrUrl_decodeRFC3986(comma + 1));
  if (!decoded.text) {
    KYR_LOG("Error: Invalid data URL (a malformed or NUL percent escape).");
    return false;
  }
  const char *text = decoded.text;
  unsigned char *bytes;
  size_t size;
  if (isBase64) {
    unsigned char *decodedBytes = KyrBase64_decode(text, &size);
    if (!decodedBytes) {
      KYR_LOG("Error: The data URL's content is not Base64.");
      return false;
    }
    // Room for the NUL after the bytes.
    bytes = static_cast<unsigned char *>(realloc(decodedBytes, size + 1));
    if (bytes)
      bytes[size] = '\0';
    else
      free(decodedBytes);
  } else {
    size = strlen(text);
    bytes = copyWithTerminator(text, size);
  }
  if (!bytes) {
    KYR_LOG("Error: Couldn't allocate memory for the data URL's content.");
    return false;
  }
  if (size > maximumLength) {
    free(bytes);
    KYR_LOG("Error: The data URL's content is too large (%zu bytes).", size);
    return false;
  }
  *data = bytes;
  *length = uint32_t(size);
  return true;
}

// Reads the file's first `maximum` bytes, or all of it when it is shorter; `cut` tells which.
bool fetchFile(const char *path, uint64_t maximum, unsigned char **data, uint32_t *length, bool *cut) {
  // Non-blocking, so that opening a FIFO doesn't wait for a writer.
  FileDescriptor file{open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    KYR_LOG("Error: Could not read file \"%s\"", path);
    return false;
  }
  struct stat status;
  int problem = 0;
  if (fstat(file.fd, &status) != 0)
    problem = errno;
  else if (S_ISDIR(status.st_mode))
    problem = EISDIR;
  else if (!S_ISREG(status.st_mode))
    problem = EINVAL;  // a device, FIFO or socket has no length to read
  else if (uint64_t(status.st_size) > maximumLength && maximum >= maximumLength)
    problem = EFBIG;
  if (problem) {
    KYR_LOG("Error: Could not read all the data from file \"%s\": %s", path, strerror(problem));
    return false;
  }

  size_t size = size_t(std::min<uint64_t>(uint64_t(status.st_size), maximum));
  *cut = uint64_t(status.st_size) > size;
  auto *bytes = static_cast<unsigned char *>(malloc(size + 1));
  if (!bytes) {
    KYR_LOG("Error: Could not read all the data from file \"%s\": %s", path, strerror(ENOMEM));
    return false;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(file.fd, bytes + done, size - done);
    if (got > 0) {
      done += size_t(got);
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    free(bytes);
    KYR_LOG("Error: Could not read all the data from file \"%s\": %s", path,
            got < 0 ? strerror(errno) : "The file ended early.");
    return false;
  }
  bytes[size] = '\0';
  *data = bytes;
  *length = uint32_t(size);
  return true;
}

// Converts an HTML response from ISO Latin 1 when its content type says so, or says nothing
// of its character set. Whole texts are compared, so a variant spelling is left alone.
void convertHtmlResponse(KyrUrlFetchBuffer *buffer, const char *contentType) {
  if (strcasecmp(contentType, "text/html; charset=iso-8859-1") == 0 ||
      strcasecmp(contentType, "text/html") == 0)
    KyrUrlFetch_convertToUTF8(buffer, "ISO-8859-1");
}

bool fetchWithCurl(const char *url, unsigned char **data, uint32_t *length) {
  CURL *curl = curl_easy_init();
  if (!curl) {
    KYR_LOG("Error: cURL initialization failed.");
    return false;
  }
  KyrUrlFetchBuffer buffer = {nullptr, 0};
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, KyrUrlFetch_userAgent);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maximumRedirects);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, allowedProtocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, allowedProtocols);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maximumLength));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KyrUrl_curlCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
  KYR_DEBUG("GET %s", url);

  bool succeeded = false;
  long status = 0;
  CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK) {
    KYR_LOG("Error: cURL request failed: %s (%d)", curl_easy_strerror(result), int(result));
  } else if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
             status < 200 || status > 299) {
    // An error page is the server's excuse, not the content asked for.
    KYR_LOG("Error: \"%s\" answered with HTTP status %ld.", url, status);
  } else {
    KYR_DEBUG("Received %zu bytes.", size_t(buffer.length));
    if (buffer.length > 0) {
      char *contentType = nullptr;
      if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK &&
          contentType) {
        KYR_DEBUG("Content-Type: %s", contentType);
        convertHtmlResponse(&buffer, contentType);
      }
      if (buffer.length > maximumLength) {
        KYR_LOG("Error: The response is too large (%llu bytes).",
                static_cast<unsigned long long>(buffer.length));
      } else {
        *data = reinterpret_cast<unsigned char *>(buffer.bytes);
        *length = uint32_t(buffer.length);
        buffer.bytes = nullptr;
        succeeded = true;
      }
    }
  }
  free(buffer.bytes);
  curl_easy_cleanup(curl);
  return succeeded;
}

}  // namespace

/// Initialises libcurl once, with all its features; runs at load, before any thread can fetch.
static void KyrUrl_init(void) {
  CURLcode result = curl_global_init(CURL_GLOBAL_ALL);
  if (result != CURLE_OK)
    KYR_LOG("Error: cURL initialization failed: %s (%d)", curl_easy_strerror(result), int(result));
}

namespace {
struct CurlInitialiser {
  CurlInitialiser() { KyrUrl_init(); }
} curlInitialiser;
}  // namespace

bool KyrUrl_fetch(KyrText url, unsigned char **data, uint32_t *length) {
  bool cut;
  return KyrUrl_fetchAtMost(url, maximumLength, data, length, &cut);
}

bool KyrUrl_fetchAtMost(KyrText url, uint32_t maximum, unsigned char **data, uint32_t *length, bool *cut) {
  *cut = false;
  if (KyrText_isEmpty(url))
    return false;
  bool fetched;
  if (startsWith(url, "data:")) {
    fetched = fetchDataUrl(url, data, length);
  } else {
    FreshText normalized(KyrUrl_normalize(url, 0));
    if (!normalized.text) {
      KYR_LOG("Error: Invalid URL \"%s\" (a malformed or NUL percent escape).", url);
      return false;
    }
    FreshText path(KyrUrl_getPosixPath(normalized.text));
    if (path.text)  // a file is read only as far as the limit
      return fetchFile(path.text, maximum, data, length, cut);
    fetched = fetchWithCurl(normalized.text, data, length);
  }
  // Other content comes whole, and is cut here.
  if (fetched && *length > maximum) {
    *length = maximum;
    (*data)[maximum] = '\0';
    *cut = true;
  }
  return fetched;
}

void KyrUrlFetch_convertToUTF8(KyrUrlFetchBuffer *buffer, const char *sourceEncoding) {
  const char *text = buffer->bytes ? buffer->bytes : "";
  std::string utf8;
  char *converted = nullptr;
  if (KyrEncoding_convertToUtf8(text, strlen(text), sourceEncoding, utf8))
    converted = static_cast<char *>(malloc(utf8.size() + 1));
  if (!converted) {
    KYR_LOG("Error: Couldn't convert response from %s to UTF-8.", sourceEncoding);
    return;
  }
  memcpy(converted, utf8.c_str(), utf8.size() + 1);
  free(buffer->bytes);
  buffer->bytes = converted;
  buffer->length = utf8.size();
  KYR_LOG("Converted response from %s to UTF-8.", sourceEncoding);
}

size_t KyrUrl_curlCallback(void *bytes, size_t size, size_t count, void *userData) {
  auto *buffer = static_cast<KyrUrlFetchBuffer *>(userData);
  size_t received = size * count;
  if (count && received / count != size) {
    KYR_LOG("Error: The response is too large.");
    return 0;
  }
  if (buffer->length > maximumLength || received > maximumLength - buffer->length) {
    KYR_LOG("Error: The response is too large (more than %llu bytes).",
            static_cast<unsigned long long>(maximumLength));
    return 0;
  }
  char *grown = static_cast<char *>(realloc(buffer->bytes, buffer->length + received + 1));
  if (!grown) {
    KYR_LOG("Error: realloc() returned NULL (out of memory?).");
    return 0;
  }
  memcpy(grown + buffer->length, bytes, received);
  buffer->length += received;
  grown[buffer->length] = '\0';
  buffer->bytes = grown;
  return received;
}
