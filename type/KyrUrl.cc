// The URL type: normalisation of user-given locations into canonical escaped URLs, and the
// operations that take URLs apart (http-parser for the general split).

#include "type/KyrUrl.h"

#include "common/KyrLog.h"
#include "platform/app/KyrApp.h"
#include "platform/locale/KyrUnicode.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrInteger.h"
#include "type/KyrJsonText.h"

#include <http_parser.h>
#include <json-c/json.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

/// U+A789, which stands for ":" in a POSIX path.
constexpr std::string_view colonSubstitute = "\xEA\x9E\x89";
// Upper case, so escapes written here look like %3A and not %3a.
constexpr char hexDigits[] = "0123456789ABCDEF";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Follows symbolic links, so a link whose target is gone counts as missing.
bool exists(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

/// The real path of an existing path, else the path unchanged.
std::string realPathOrSame(const std::string &path) {
  // Given a null buffer, realpath allocates the result, which has to be freed. It fails for a file
  // that is yet to be created, and the path then stays as it is.
  char *resolved = realpath(path.c_str(), nullptr);
  if (!resolved)
    return path;
  std::string result = resolved;
  free(resolved);
  return result;
}

void appendEscaped(std::string &out, unsigned char byte) {
  out += '%';
  out += hexDigits[byte >> 4];
  out += hexDigits[byte & 0xf];
}

bool isPosixPathEscaped(unsigned char byte) {
  // The test for 0 comes before strchr, which would otherwise find the string's own terminator.
  // "/" is not in the list, so folder separators survive, and bytes from 0x80 up are left to
  // KyrUrl_escapeUTF8.
  return (byte >= 0x01 && byte <= 0x1f) || (byte && strchr("\"$&+,:;=?@# %", byte));
}

/// The value of a hexadecimal digit, or -1.
int hexValue(char c) {
  return isxdigit(static_cast<unsigned char>(c)) ? int(KyrInteger_makeFromHexByte(c)) : -1;
}

/// Decodes %XX escapes. Nothing when an escape is malformed ("%" not followed by two
/// hexadecimal digits) or spells a NUL: either would cut the text short without a word.
std::optional<std::string> decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text, so a trailing "%4" is malformed. "%41" gives 4 · 16 +
    // 1 = 65, the letter A.
    int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0 || (high == 0 && low == 0))
      return std::nullopt;
    out += char(high * 16 + low);
    // Together with the loop's own step this passes the whole escape. Decoded text is not scanned
    // again: "%2541" becomes "%41".
    i += 2;
  }
  return out;
}

/// The text after "file:" and a "//" that follows it.
std::string_view afterFileScheme(std::string_view url) {
  url.remove_prefix(5);
  if (startsWith(url, "//"))
    url.remove_prefix(2);
  return url;
}

KyrText freshText(const std::string &text) { return KyrText_make(text.c_str()); }

// Copies the slice first, because KyrText_make gets no length and a slice of a longer text has no
// terminator of its own.
KyrText freshTextOrNull(const char *bytes, size_t length) {
  return KyrText_make(std::string(bytes, length).c_str());
}

/// The per-user temporary folder: $TMPDIR, else none (the system's /tmp is it already).
std::string temporaryFolder() {
  const char *tmp = getenv("TMPDIR");
  if (!tmp || !*tmp || strlen(tmp) >= 1024)
    return {};
  std::string folder = tmp;
  // Lets the caller append "/name" without doubling the slash. A lone "/" is kept.
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return folder;
}

/// The "../Resources" folder next to the running program, when it exists.
std::string resourcesFolder() {
  char *executable = realpath("/proc/self/exe", nullptr);
  if (!executable)
    return {};
  std::string folder = executable;
  free(executable);
  // Cuts the program's name: "/opt/x/bin/tool" leaves "/opt/x/bin", and the lookup below then
  // tries "/opt/x/Resources".
  folder.erase(folder.rfind('/'));
  char *resources = realpath((folder + "/../Resources").c_str(), nullptr);
  if (!resources)
    return {};
  std::string result = resources;
  free(resources);
  struct stat status;
  return stat(result.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? result : std::string();
}

std::string joinPath(const std::string &folder, const std::string &name) {
  if (!folder.empty() && folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

/// The path resolved against the working directory (or, for a program started by the
/// system, its resources), and the application folders with the lookup flag.
std::string resolveRelativePath(const std::string &text, int32_t flags) {
  const char *home = getenv("HOME");
  std::string base = KyrGetWorkingDirectory() ? KyrGetWorkingDirectory() : "";
  std::string path;
  // With such a working directory, files to read are looked for in the resources folder and files
  // to write go to the desktop. If there is no resources folder, or no HOME for writing, path
  // stays empty and the working directory is used after all.
  if (base == "/" || base.find("/Library/Containers/") != std::string::npos) {
    std::string resources = resourcesFolder();
    if (!resources.empty()) {
      if (!(flags & KyrUrlNormalize_ForWriting))
        path = resources + "/" + text;
      else if (home)
        path = std::string(home) + "/Desktop/" + text;
    }
  }
  if (path.empty())
    path = joinPath(base, text);
  if ((flags & KyrUrlNormalize_ApplicationLookup) && !exists(path)) {
    std::string candidates[] = {home ? std::string(home) + "/Applications/" + text : "",
                                "/Applications/" + text, "/System/Applications/" + text};
    // The loop runs to the end, so the last folder that holds the name wins: the system's
    // applications over the shared ones, and those over the user's.
    for (const std::string &candidate : candidates)
      if (!candidate.empty() && exists(candidate))
        path = candidate;
  }
  return path;
}

std::string fileUrl(const std::string &path) {
  // Links are resolved before escaping, since the file system knows the plain name only. The
  // result has a single slash: "/a b" becomes "file:/a%20b".
  KyrText escaped = KyrUrl_escapePosixPath(realPathOrSame(path).c_str());
  // The text is held while it is copied into the URL and let go afterwards.
  KyrText_retain(escaped);
  std::string url = std::string("file:") + escaped;
  KyrText_release(escaped);
  return url;
}

}  // namespace

const char *KyrUrl__moduleDetails =
    "{\"title\":\"URL\",\"description\":\"Uniform Resource Locator.\",\"keywords\":[\"link\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrText\",\"KyrInteger\",\"http_parser\"]}";

KyrUrl KyrUrl_makeFromJson(json_object *js) {
  if (json_object_get_type(js) == json_type_string)
    return KyrText_make(json_object_get_string(js));
  return KyrText_make("");
}

json_object *KyrUrl_getJson(KyrUrl url) { return json_object_new_string(url ? url : ""); }

char *KyrUrl_getSummary(KyrUrl url) {
  // Limits long URLs to keep the summary short. The text is copied before the cut version is
  // released, and the caller frees the copy.
  KyrText cut = KyrText_truncateWithEllipsis(url, 1024, KyrTextTruncation_End);
  KyrText_retain(cut);
  char *summary = strdup(cut ? cut : "");
  KyrText_release(cut);
  return summary;
}

char *KyrUrl_getString(KyrUrl url) { return KyrJsonText_take(KyrUrl_getJson(url)); }
bool KyrUrl_areEqual(KyrUrl a, KyrUrl b) { return KyrText_areEqual(a, b); }
bool KyrUrl_isLessThan(KyrUrl a, KyrUrl b) { return KyrText_isLessThan(a, b); }
void KyrUrl_retain(KyrUrl url) { KyrRetain(url); }
void KyrUrl_release(KyrUrl url) { KyrRelease(url); }

// A file URL is first decoded to a plain path and then takes the same branches as a typed path,
// which brings its different spellings to one form. The tests run in a fixed order: scheme,
// absolute path, "~" path, assumed http, relative path. A relative path is therefore looked up on
// disk only without the AssumeHttp flag.
KyrUrl KyrUrl_normalize(KyrUrl url, int32_t flags) {
  if (!url)
    return nullptr;
  // The argument is only read: the caller's value is the caller's to release.
  // A file URL whose escapes can't be decoded names no path.
  std::optional<std::string> decoded =
      startsWith(url, "file:") ? decode(afterFileScheme(url)) : std::string(url);
  if (!decoded)
    return nullptr;
  const std::string &working = *decoded;
  std::string result;
  if (KyrUrl_urlContainsScheme(working.c_str())) {
    // Only spaces are escaped, as a URL with a scheme may already hold escapes, and escaping "%"
    // again would change its meaning.
    for (char c : working)
      result += c == ' ' ? std::string("%20") : std::string(1, c);
  } else if (KyrUrl_urlIsAbsoluteFilePath(working.c_str())) {
    std::string path = working;
    // When reading, a missing file under /tmp is looked for in the user's own temporary folder.
    // substr(4) drops "/tmp" and keeps the slash: "/tmp/x" becomes the folder plus "/x".
    if (!(flags & KyrUrlNormalize_ForWriting) && startsWith(path, "/tmp/") && !exists(path)) {
      std::string tmp = temporaryFolder();
      if (!tmp.empty())
        path = tmp + path.substr(4);
    }
    if ((flags & KyrUrlNormalize_ApplicationLookup) && startsWith(path, "/Applications/") &&
        !exists(path) && exists("/System" + path))
      path = "/System" + path;
    result = fileUrl(path);
  } else if (KyrUrl_urlIsUserRelativeFilePath(working.c_str())) {
    const char *home = getenv("HOME");
    result = fileUrl((home ? std::string(home) : std::string()) + working.substr(1));
  } else if (flags & KyrUrlNormalize_AssumeHttp) {
    result = "http://" + working;
  } else {
    result = fileUrl(resolveRelativePath(working, flags));
  }
  // Makes a folder given with and without its final slash compare equal.
  if (!result.empty() && result.back() == '/')
    result.pop_back();
  // Comes last and for all branches, so the URL is plain ASCII. It leaves "%" alone, so escapes
  // made above are not escaped twice.
  return KyrUrl_escapeUTF8(result.c_str());
}

bool KyrUrl_getParts(KyrUrl url, KyrText *scheme, KyrText *user, KyrText *host, int64_t *port,
                     KyrText *path, KyrText *query, KyrText *fragment) {
  if (!url || !*url)
    return false;
  std::string text = url;
  struct http_parser_url parts;
  http_parser_url_init(&parts);
  if (http_parser_parse_url(text.c_str(), text.size(), 0, &parts) != 0) {
    // Data URLs that http-parser turns down still succeed, with the scheme as their only part.
    if (startsWith(text, "data:")) {
      if (scheme)
        *scheme = KyrText_make("data");
      for (KyrText *out : {user, host, path, query, fragment})
        if (out)
          *out = nullptr;
      if (port)
        *port = 0;
      return true;
    }
    if (!(startsWith(text, "file:/") && text.size() > 6 && text[6] != '/'))
      return false;
    text = "file://" + text.substr(5);
    http_parser_url_init(&parts);
    if (http_parser_parse_url(text.c_str(), text.size(), 0, &parts) != 0)
      return false;
  }
  // The parser reports offsets into the text it parsed, so `text` must be the rewritten URL if
  // there was a rewrite. An absent part gives null, and a null output pointer is skipped.
  auto field = [&](KyrText *out, http_parser_url_fields which) {
    if (!out)
      return;
    *out = (parts.field_set & (1 << which))
               ? freshTextOrNull(text.data() + parts.field_data[which].off,
                                 parts.field_data[which].len)
               : nullptr;
  };
  field(scheme, UF_SCHEMA);
  field(user, UF_USERINFO);
  field(host, UF_HOST);
  field(path, UF_PATH);
  field(query, UF_QUERY);
  field(fragment, UF_FRAGMENT);
  if (port) {
    if (parts.field_set & (1 << UF_PORT)) {
      *port = parts.port;
    } else {
      // Without an explicit port the scheme decides: 80 for http, 443 for https, else 0.
      std::string schemeText =
          (parts.field_set & (1 << UF_SCHEMA))
              ? text.substr(parts.field_data[UF_SCHEMA].off, parts.field_data[UF_SCHEMA].len)
              : "";
      *port = schemeText == "http" ? 80 : schemeText == "https" ? 443 : 0;
    }
  }
  return true;
}

bool KyrUrl_getFileParts(KyrUrl url, KyrText *path, KyrText *folder, KyrText *fileName,
                         KyrText *extension) {
  KyrText posixPath = url && *url ? KyrUrl_getPosixPath(url) : nullptr;
  if (path)
    *path = posixPath;
  if (!posixPath)
    return false;
  // This view and those cut from it point into posixPath, which must stay alive until the parts
  // are copied.
  std::string_view whole = posixPath;
  size_t slash = whole.rfind('/');
  std::string_view name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
  if (folder)
    *folder = slash == std::string_view::npos ? nullptr : freshTextOrNull(whole.data(), slash + 1);
  // Searches the name alone, so dots in folder names do not count. "/a.d/b.tar.gz" gives folder
  // "/a.d/", file name "b.tar" and extension "gz".
  size_t dot = name.rfind('.');
  if (fileName)
    *fileName = freshTextOrNull(name.data(), dot == std::string_view::npos ? name.size() : dot);
  if (extension)
    *extension = dot == std::string_view::npos
                     ? nullptr
                     : freshTextOrNull(name.data() + dot + 1, name.size() - dot - 1);
  if (!path) {
    // Nobody holds the path: dispose of it.
    KyrText_retain(posixPath);
    KyrText_release(posixPath);
  }
  return true;
}

KyrText KyrUrl_getPosixPath(KyrUrl url) {
  if (!url || !startsWith(url, "file:"))
    return nullptr;
  std::optional<std::string> decoded = decode(afterFileScheme(url));
  if (!decoded)
    return nullptr;
  std::string path;
  // Runs after decoding, so "%3A" and a plain ":" both become the substitute.
  // KyrUrl_escapePosixPath turns it back into "%3A".
  for (char c : *decoded) {
    if (c == ':')
      path += colonSubstitute;
    else
      path += c;
  }
  return freshText(path);
}

bool KyrUrl_isRelativePath(KyrUrl url) {
  return url && *url && !KyrUrl_urlContainsScheme(url) && url[0] != '/' && url[0] != '~';
}

bool KyrUrl_urlContainsScheme(const char *url) {
  // ^[a-zA-Z][a-zA-Z0-9+-\.]+: where "+-\" is the range from "+" to "\" (which holds ":").
  if (!url || !isalpha(static_cast<unsigned char>(url[0])))
    return false;
  auto isSchemeCharacter = [](unsigned char c) { return isalnum(c) || (c >= '+' && c <= '\\'); };
  // The colon must come at index 2 or later: "ab:" has a scheme and "a:b" has none. A host with a
  // port, such as "localhost:8080", passes as a scheme too.
  for (size_t i = 1; url[i] && isSchemeCharacter(url[i]); ++i)
    if (i >= 2 && url[i] == ':')
      return true;
  return false;
}

bool KyrUrl_urlIsAbsoluteFilePath(const char *url) { return url && url[0] == '/'; }

bool KyrUrl_urlIsUserRelativeFilePath(const char *url) { return url && url[0] == '~'; }

KyrText KyrUrl_escapePosixPath(const char *path) {
  std::string out;
  std::string_view text = path ? path : "";
  for (size_t i = 0; i < text.size(); ++i) {
    // Tested before single bytes, because the substitute's three bytes would otherwise pass
    // through unchanged. The index moves on by 2 here and by 1 in the loop.
    if (text.substr(i, colonSubstitute.size()) == colonSubstitute) {
      out += "%3A";
      i += colonSubstitute.size() - 1;
    } else if (isPosixPathEscaped(static_cast<unsigned char>(text[i]))) {
      appendEscaped(out, static_cast<unsigned char>(text[i]));
    } else {
      out += text[i];
    }
  }
  return freshText(out);
}

KyrText KyrUrl_escapeUTF8(const char *text) {
  std::string out;
  for (const char *c = text ? text : ""; *c; ++c) {
    // Works byte by byte: "é" is C3 A9 in UTF-8 and becomes "%C3%A9".
    if (static_cast<unsigned char>(*c) >= 0x80)
      appendEscaped(out, static_cast<unsigned char>(*c));
    else
      out += *c;
  }
  return freshText(out);
}

KyrText KyrUrl_decodeRFC3986(const char *text) {
  std::optional<std::string> decoded = decode(text ? text : "");
  return decoded ? freshText(*decoded) : nullptr;
}

KyrText KyrUrl_decodeFileName(const char *escapedName) {
  std::optional<std::string> decoded = decode(escapedName ? escapedName : "");
  // Escapes can spell bytes that are not valid UTF-8, such as "%FF"; U+FFFD is passed as the
  // replacement for them.
  return decoded ? freshText(KyrUnicode_wellFormedUtf8(*decoded, U'\uFFFD')) : nullptr;
}

bool KyrUrl_isBundle(KyrUrl url) {
  if (!url || !*url)
    return false;
  KyrText path = KyrUrl_getPosixPath(url);
  if (!path)
    return false;
  KyrText_retain(path);
  std::string name = path;
  KyrText_release(path);
  if (name.empty()) {
    KYR_LOG("Error: Couldn't check '%s': Invalid URL.", url);
    return false;
  }
  struct stat status;
  if (stat(name.c_str(), &status) != 0) {
    KYR_LOG("Error: Couldn't check '%s': %s", url, strerror(errno));
    return false;
  }
  if (!S_ISDIR(status.st_mode))
    return false;
  // A final slash would hide the extension: "/x/Y.app/" must be seen as "/x/Y.app".
  while (name.size() > 1 && name.back() == '/')
    name.pop_back();
  size_t dot = name.rfind('.');
  // A slash after the last dot means the dot belongs to a parent folder, as in "/Y.app/data",
  // which is not itself a bundle.
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
    return false;
  const char *extension = name.c_str() + dot + 1;
  return strcasecmp(extension, "app") == 0 || strcasecmp(extension, "framework") == 0;
}

KyrUrl KyrUrl_appendFileExtension(KyrUrl url, json_object *validExtensions) {
  std::string text = url ? url : "";
  size_t count = json_object_get_type(validExtensions) == json_type_array
                     ? json_object_array_length(validExtensions)
                     : 0;
  if (count == 0)
    return freshText(text);
  size_t dot = text.rfind('.');
  if (dot != std::string::npos) {
    // Only the URL's extension is lowered, so the list must hold lower-case ones: "a.PNG" matches
    // "png" and stays unchanged.
    std::string current = text.substr(dot + 1);
    for (char &c : current)
      c = char(tolower(static_cast<unsigned char>(c)));
    for (size_t i = 0; i < count; ++i) {
      const char *extension = json_object_get_string(json_object_array_get_idx(validExtensions, i));
      if (extension && current == extension)
        return freshText(text);
    }
  }
  // The first valid extension is added and the old one kept: "a.txt" with ["png", "jpg"] becomes
  // "a.txt.png".
  const char *first = json_object_get_string(json_object_array_get_idx(validExtensions, 0));
  return freshText(text + "." + (first ? first : ""));
}
