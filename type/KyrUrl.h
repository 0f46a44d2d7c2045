#pragma once
// KyrUrl: a URL held as text (the same representation as KyrText), with the operations that
// turn what a user or a dropped file gives (a web address, an absolute or home-relative path,
// a path relative to the working directory, a "file:" URL) into one canonical, escaped URL,
// and that take URLs apart again.
//
// A normalised file URL is "file:" and an absolute, escaped POSIX path with a single leading
// slash (file:/home/me/a%20b.mov). A POSIX path never holds ":": a ":" of a file URL's path is
// U+A789 in the POSIX path, and U+A789 is written as %3A in the URL.

#include "type/KyrList.h"
#include "type/KyrText.h"

#include <cstdint>

struct json_object;

typedef const char *KyrUrl;

/// Normalisation flags (bits).
enum : int32_t {
  KyrUrlNormalize_ForWriting = 1,         ///< the file is to be written there
  KyrUrlNormalize_AssumeHttp = 2,         ///< a text with no scheme and no path is a web address
  KyrUrlNormalize_ApplicationLookup = 4,  ///< look relative names up among applications
};

extern const char *KyrUrl__moduleDetails;

/// A JSON string gives a copy; anything else, and NULL, gives the empty text (never NULL).
KyrUrl KyrUrl_makeFromJson(struct json_object *js);
/// A JSON string; NULL gives the empty string.
struct json_object *KyrUrl_getJson(KyrUrl url);
/// The URL cut to 1024 characters (with "…"), as plain text.
char *KyrUrl_getSummary(KyrUrl url);
char *KyrUrl_getString(KyrUrl url);
bool KyrUrl_areEqual(KyrUrl a, KyrUrl b);
bool KyrUrl_isLessThan(KyrUrl a, KyrUrl b);
void KyrUrl_retain(KyrUrl url);
void KyrUrl_release(KyrUrl url);

/// A fresh, normalised URL (NULL gives NULL, and so does a "file:" URL whose escapes can't be
/// decoded, as KyrUrl_decodeRFC3986). The argument is neither retained nor released:
/// the caller's value stays the caller's.
KyrUrl KyrUrl_normalize(KyrUrl url, int32_t flags);
/// Splits a URL into its parts (each output optional; fresh texts, NULL for an absent part).
/// The port is the URL's, else 80 for http, 443 for https, else 0. False for an empty or
/// unparsable URL.
bool KyrUrl_getParts(KyrUrl url, KyrText *scheme, KyrText *user, KyrText *host, int64_t *port,
                     KyrText *path, KyrText *query, KyrText *fragment);
/// A file URL's POSIX path, its folder (up to and with the last "/"), its file name (without
/// the extension) and its extension (after the last "." of the name). False, with a NULL path,
/// for an empty URL or one that is not a file URL.
bool KyrUrl_getFileParts(KyrUrl url, KyrText *path, KyrText *folder, KyrText *fileName,
                         KyrText *extension);
/// The decoded POSIX path of a "file:" URL (":" becomes U+A789), else NULL. NULL too when
/// an escape is malformed or spells a NUL (as KyrUrl_decodeRFC3986).
KyrText KyrUrl_getPosixPath(KyrUrl url);
/// Not empty, no scheme, and beginning with neither "/" nor "~".
bool KyrUrl_isRelativePath(KyrUrl url);
/// Begins with a letter, at least one more scheme character and ":" ("ab:x", not "c:/x").
bool KyrUrl_urlContainsScheme(const char *url);
bool KyrUrl_urlIsAbsoluteFilePath(const char *url);
bool KyrUrl_urlIsUserRelativeFilePath(const char *url);
/// Escapes the control bytes, the quotation mark, $ & + , : ; = ? @ #, the space and % as
/// %XX, and U+A789 as %3A.
KyrText KyrUrl_escapePosixPath(const char *path);
/// Escapes every byte of 0x80 or above as %XX.
KyrText KyrUrl_escapeUTF8(const char *text);
/// Replaces every %XX by the byte it spells. NULL when a "%" is not followed by two
/// hexadecimal digits, or an escape spells a NUL: the text is refused rather than cut short.
KyrText KyrUrl_decodeRFC3986(const char *text);
/// A file name as a URL spells it, as the file system has it, for showing: every %XX decoded
/// (as KyrUrl_decodeRFC3986), and each byte sequence that is not well-formed UTF-8 shown as
/// U+FFFD. NULL for a malformed escape, as KyrUrl_decodeRFC3986.
KyrText KyrUrl_decodeFileName(const char *escapedName);
/// Whether a file URL names a package: a folder whose name ends in ".app" or ".framework".
/// Logs when the item can't be checked.
bool KyrUrl_isBundle(KyrUrl url);
/// The URL with the first of the extensions appended, unless it already ends in one of them
/// (compared without regard to case). A fresh URL.
KyrUrl KyrUrl_appendFileExtension(KyrUrl url, struct json_object *validExtensions);
