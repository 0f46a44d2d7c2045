// The status-code table: code signing, application launch, video buffers and display links,
// file system, graphics server and media and audio hardware.

#include "library/KyrOsStatus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

// Turns a numeric status into heap text a log line can print, and does so for every 32-bit value,
// known or not. A constant table, sorted by code and built at compile time, is searched first; a
// hit is copied out. A miss falls through to text made from the number itself, either its four
// bytes as characters or its decimal form. The search depends on the table's order, so a new row
// belongs at its sorted place and not at the end. Nothing here changes while the program runs, and
// the module details string takes no part in the lookup.
const char *KyrOsStatus__moduleDetails = "{\"title\":\"KyrOsStatus\"}";

namespace {

// Packs a four-letter code into the integer it stands for, first letter in the highest byte, so
// that rows can be written as letters and still sort as numbers. The array of 5 is four characters
// and the terminator: a literal of any other length does not compile, which is why "run " keeps
// its trailing space. For example "!buf" is the bytes 21 62 75 66 in hexadecimal, which is
// 560100710. Since the first letter weighs most, rows in ASCII order are also in numeric order.
constexpr int32_t fourCharacters(const char (&code)[5]) {
  // Each character goes through uint8_t first, because a plain char may be signed and a negative
  // one would spread its sign bits over the other bytes. The shifts are done unsigned so that a
  // high first byte cannot overflow a signed integer.
  return int32_t(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                 uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
}

// One row of the table: the search reads only the code, and the text is touched once a row has
// matched.
struct Status {
  // Signed, as the statuses are, so the negative ranges come before 0 and the four-letter codes
  // come last. A code may stand in one row only: the search stops at the first of two equal ones,
  // and the second would never be found.
  int32_t code;
  // Points to a string literal, which must not be freed; callers get a copy instead.
  const char *text;
};

// In ascending order of code, for the binary search.
const Status statuses[] = {
    {-67072, "unimplemented code signing feature"},
    {-67071, "invalid API object reference"},
    {-67070, "invalid or inappropriate API flag(s) specified"},
    {-67069, "a required pointer argument was NULL"},
    {-67068, "cannot find code object on disk"},
    {-67067, "cannot locate guests using this attribute set"},
    {-67066, "given attribute values are invalid"},
    {-67065, "host has no guest with the requested attributes"},
    {-67064, "ambiguous guest speci" "fication (host has multiple guests with these attribute values)"},
    {-67063, "code identity has been invalidated"},
    {-67062, "code object is not signed at all"},
    {-67061, "invalid signature (code or signature have been modified)"},
    {-67060, "the code cannot be read by the verifier (file system permissions etc.)"},
    {-67059, "unsupported type or version of signature"},
    {-67058, "a required plist file or resource is malformed"},
    {-67057, "resources are present but not sealed by signature"},
    {-67056, "code has no resources but signature indicates they must be present"},
    {-67055, "the sealed resource directory is invalid"},
    {-67054, "a sealed resource is missing or invalid"},
    {-67053, "invalid resource speci" "fication rule(s)"},
    {-67052, "invalid or corrupted code requirement(s)"},
    {-67051, "unsupported type or version of code requirement(s)"},
    {-67050, "code failed to satisfy specified code requirement(s)"},
    {-67049, "object file format unrecognized, invalid, or unsuitable"},
    {-67048, "internal error in Code Signing subsystem"},
    {-67047, "code rejected its host"},
    {-67046, "attempt to specify guest of code that is not a host"},
    {-67045, "invalid or unsupported format for signature"},
    {-67044, "host protocol violation - absolute guest path required"},
    {-67043, "host protocol violation - contradictory hosting modes"},
    {-67042, "host protocol violation - operation not allowed with/for a dedicated guest"},
    {-67041, "host protocol violation - proxy hosting not engaged"},
    {-67040, "host protocol violation - invalid guest state change request"},
    {-67039, "host protocol violation - unrecognized guest attribute"},
    {-67037, "code signing database access denied"},
    {-67036, "code signing database not accessible"},
    {-67035, "host protocol violation - invalid guest hash"},
    {-67034, "the code on disk does not match what is running"},
    {-67033, "library validation flag cannot be used with an i386 binary"},
    {-67032, "code object is not a bundle or application"},
    {-67031, "a sealed resource directory could not be read"},
    {-67030, "unsealed contents present in the bundle root"},
    {-67029, "Info.plist failed strict validation"},
    {-67028, "code object lacks a main executable"},
    {-67027, "main executable failed strict validation"},
    {-67026, "embedded framework contains modified or invalid version"},
    {-67025, "resource rules are no longer supported"},
    {-67024, "resource envelope is obsolete (version 1 signature)"},
    {-67023, "unsealed contents present in the root directory of an embedded framework"},
    {-67022, "signature is valid but its signer is not trusted"},
    {-67021, "nested code is modified or invalid"},
    {-67020, "monitor callback returned invalid value"},
    {-67019, "the codesign_allocate helper tool cannot be found or used"},
    {-67018, "operation was vetoed by a policy"},
    {-67017, "disk image format unrecognized, invalid, or unsuitable"},
    {-67016, "nested code is unsigned"},
    {-67015, "invalid destination for symbolic link in bundle"},
    {-67014, "a timestamp was expected but was not found"},
    {-67013, "bundle format is ambiguous (could be app or framework)"},
    {-67012, ".DS_Store files cannot be a symlink "},
    {-67011, "no matches for search or update operation"},
    {-67010, "file created by an AppSandbox, exec/open not allowed"},
    {-67009, "presented data is out of date"},
    {-67008, "a system database or file is corrupt"},
    {-67007, "unsupported resource found (something not a directory, file or symlink)"},
    {-67006, "operation was terminated by explicit cancellation"},
    {-10829, "The app cannot run simultaneously in two different sessions"},
    {-10828, "The Classic emulation environment was required but is not available"},
    {-10827, "The executable is missing"},
    {-10826, "User doesn't have permission to launch the app (managed networks)"},
    {-10825, "The app cannot run on the current OS version"},
    {-10824, "Not used in 10.3 and later"},
    {-10823, "The filename extension to be hidden cannot be hidden"},
    {-10822, "There is a problem communicating with the server process that maintains runtime state"},
    {-10821, "Not used in 10.2 and later"},
    {-10820, "Not used in 10.3 and later"},
    {-10819, "Not used in 10.3 and later"},
    {-10818, "A launch of the app is already in progress"},
    {-10817, "Not used in 10.4 and later"},
    {-10816, "Not used in 10.3 and later"},
    {-10815, "Don't know anything about the type of the item"},
    {-10814, "Application not found (e.g., no application claims the file)"},
    {-10813, "Data of the desired type is not available (for example, there is no kind string)"},
    {-10812, "Not used in 10.2 and later"},
    {-10811, "Item needs to be an application, but is not"},
    {-10810, "Unexpected internal error"},
    {-10666, "Objective-C garbage collection not supported"},
    {-10665, "The Rosetta environment was required but is not available"},
    {-10664, "The app is incompatible with the current OS"},
    {-10663, "The attribute is not settable"},
    {-10662, "An item attribute value could not be found with the specified name"},
    {-10661, "No compatible executable was found"},
    {-10660, "The app cannot be run when inside a Trash folder"},
    {-6692, "A scan hasn't completely traversed the CVBufferPool due to a concurrent operation. The "
            "client can retry the scan."},
    {-6691, "A buffer pool cannot be created with the specified attributes."},
    {-6690, "Allocation for a buffer pool failed."},
    {-6689, "Allocation for a pixel buffer failed because the threshold value set for the pool "
            "would be surpassed."},
    {-6684, "The pixel buffer is not compatible with Metal due to an unsupported buffer size, pixel "
            "format, or attribute."},
    {-6683, "The pixel buffer is not compatible with OpenGL due to an unsupported buffer size, pixel "
            "format, or attribute."},
    {-6682, "A buffer cannot be created with the specified attributes."},
    {-6681, "The buffer does not support the specified size."},
    {-6680, "The buffer does not support the specified pixel format."},
    {-6673, "The CVDisplayLink callback has not been set."},
    {-6672, "The CVDisplayLink has not been started."},
    {-6671, "The CVDisplayLink is already started and running."},
    {-6670, "The display specified when creating a display link is invalid."},
    {-6663, "The requested operation is not supported."},
    {-6662, "Memory allocation for a buffer or buffer pool failed."},
    {-6661, "At least one of the arguments passed in is not valid. Either out of range or the wrong type."},
    {-43, "File not found"},
    {-37, "Bad file name"},
    {0, "(no error)"},
    {1000, "Failure."},
    {1001, "Illegal argument."},
    {1002, "Invalid connection."},
    {1003, "Invalid context."},
    {1004, "Cannot complete."},
    {1006, "Not implemented."},
    {1007, "Range check."},
    {1008, "Type check."},
    {1010, "Invalid operation."},
    {1011, "None available."},
    {fourCharacters("!buf"), "Not enough buffer space."},
    {fourCharacters("!dat"), "The CMIOStream doesn't support the requested format."},
    {fourCharacters("!dev"), "The CMIODeviceID passed to the function doesn't map to a valid CMIODevice."},
    {fourCharacters("!hog"), "The requested operation can't be completed because the process doesn't "
                             "have permission."},
    {fourCharacters("!obj"), "The CMIOObjectID passed to the function doesn't map to a valid CMIOObject."},
    {fourCharacters("!siz"), "An improperly sized buffer was provided when accessing the data of a property."},
    {fourCharacters("!str"), "The CMIODeviceID passed to the function doesn't map to a valid CMIOStream."},
    {fourCharacters("!stt"), "Codec state error."},
    {fourCharacters("deny"), "The function call failed because because access been suspended by the system."},
    {fourCharacters("nope"), "The requested operation couldn't be completed."},
    {fourCharacters("run "), "The function call requires that the hardware be stopped but it isn't."},
    {fourCharacters("stop"), "The function call requires that the hardware be running but it isn't."},
    {fourCharacters("unop"), "The device doesn't support the requested operation."},
    {fourCharacters("what"), "The function call failed while doing something that doesn't provide any "
                             "error messages."},
    {fourCharacters("who?"), "The object doesn't know about the property at the given address."},
};

// Catches a row lost or added by accident while the table is edited; change the number together
// with the table. It checks neither the order nor that the codes differ, so those still need care.
static_assert(std::size(statuses) == 137, "the status table has 137 rows");

}  // namespace

// Looks the status up by binary search, at most 8 comparisons for 137 rows, and otherwise builds
// the text from the number. Both ways out return a strdup copy, so the caller frees the result the
// same way whichever was taken; it is null only when memory runs out. A status of 0 is an ordinary
// row and gives "(no error)".
char *KyrOsStatus_getText(int32_t status) {
  // One past the last row: both the limit of the search and its result when the status is above
  // every code.
  const Status *end = std::end(statuses);
  // Finds the first row whose code is not below the status, which is right only while the rows
  // ascend. That row need not match: -40 lands on the row of -37.
  const Status *found = std::lower_bound(std::begin(statuses), end, status,
                                         [](const Status &s, int32_t code) { return s.code < code; });
  // The end is tested first, since there is no row to read there. The equality test then turns
  // away a near miss: -40 is not -37, so it goes on to the fallback and comes out as "-40".
  if (found != end && found->code == status)
    return strdup(found->text);
  // Sized for the longest decimal, "-2147483648": 11 characters and the terminator. The quoted
  // form needs only 7 bytes.
  char text[12];
  // Takes the number apart from the highest byte down, the reverse of fourCharacters, so the
  // letters read in order whatever the machine's byte order. The cast to unsigned keeps the shifts
  // of a negative status well defined.
  const unsigned char bytes[4] = {uint8_t(uint32_t(status) >> 24), uint8_t(uint32_t(status) >> 16),
                                  uint8_t(uint32_t(status) >> 8), uint8_t(uint32_t(status))};
  // One unprintable byte is enough to choose decimal: 1005 has the bytes 0, 0, 3 and 237 and gives
  // "1005", while 1718449215 has 66 6D 74 3F in hexadecimal and gives 'fmt?' in quotes. The bytes
  // are unsigned because isprint is undefined for negative values other than EOF.
  if (std::all_of(bytes, bytes + 4, [](unsigned char c) { return isprint(c) != 0; }))
    snprintf(text, sizeof text, "'%c%c%c%c'", bytes[0], bytes[1], bytes[2], bytes[3]);
  else
    snprintf(text, sizeof text, "%d", int(status));
  // The buffer lives on this function's stack, so a copy has to be returned.
  return strdup(text);
}
