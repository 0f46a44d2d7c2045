#pragma once
// Node class kyr.file.list: the files of a local folder as file URLs, optionally with all its
// subfolders, filtered by file type.
//
// Ports, after refresh: folder (a path, relative to the working folder, or a file URL),
// includeSubfolders, fileType; output files. The order is fixed: names sorted by the text
// order (KyrText_isLessThan), each subfolder's items right after the subfolder's own place. Names beginning with "." are skipped; symbolic links are never
// entered (a link is listed like a file, by its own name); packages (folders named *.app or
// *.framework) are never entered and are listed for the type app. The type folder lists the
// folders themselves.
//
// A folder that can't be read (missing, not a folder, no permission, a remote URL) gives an
// empty list and one log line; no folder text leaves the output as it was.
//
// The folder is read on a thread of its own (a folder on a share that stalls may take long to
// answer, or never answer): the event waits for it kyr_file_list_answerSeconds at most, then
// gives an empty list; a folder that has not answered by then is named in one line.

#include "type/KyrBoolean.h"
#include "type/KyrFileType.h"
#include "type/KyrList.h"
#include "type/KyrText.h"

#include <functional>
#include <string>

extern "C" {

extern const char *kyr_file_list__moduleDetails;

void kyr_file_list__nodeEvent(KyrText folder, KyrBoolean includeSubfolders, KyrFileType fileType,
                              KyrList_KyrText *files);

}  // extern "C"

/// Seconds a folder has to answer before a line names it.
constexpr double kyr_file_list_answerSeconds = 3;
/// Seconds an asker that is told of a late answer waits for the listing: the start of the
/// player does not wait for a folder that is slow to answer.
constexpr double kyr_file_list_waitSeconds = 0.25;

/// The listing of `folder` (a path or file URL), waited for `seconds` at most (nor past a
/// termination request): NULL when it has not answered by then, and one line naming the folder
/// when it still has not answered kyr_file_list_answerSeconds after the ask.
/// A listing that answers later is kept for the next ask of the same folder (within 30 s), and
/// `whenLate`, when given, runs then (on the listing's thread) to tell the asker. One listing of
/// a folder runs at a time. Any thread.
KyrList_KyrText kyr_file_list_listWithin(KyrText folder, bool includeSubfolders, KyrFileType fileType,
                                         double seconds, const std::function<void()> &whenLate);

/// The node's event with an asker to tell of a late answer: with `whenLate`, the event waits
/// kyr_file_list_waitSeconds for the folder, without it kyr_file_list_answerSeconds. A folder
/// that has not answered by then leaves an empty list.
void kyr_file_list_listInto(KyrText folder, KyrBoolean includeSubfolders, KyrFileType fileType,
                            KyrList_KyrText *files, const std::function<void()> &whenLate);

/// What reads a folder for kyr_file_list_listWithin (resolving it, then listFiles); tests put
/// a folder that is slow to answer here.
extern KyrList_KyrText (*kyr_file_list_lister)(const std::string &folder, bool includeSubfolders,
                                               KyrFileType fileType);

/// The listing of one local folder (see above), a new list.
KyrList_KyrText listFiles(const char *folderPath, bool includeSubfolders, KyrFileType fileType);
