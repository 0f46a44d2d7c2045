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
// A folder on a share that stalls may take long to answer, or never answer: opening a folder
// and the stat of each entry are each asked on a thread of their own (one question per path at
// a time), and a listing asks them side by side and waits for each a moment at most. The
// entries that answered are listed at once; one that did not (a share mounted inside the
// folder, a subfolder that hangs) joins the list when it answers, and what has not answered
// within kyr_file_list_answerSeconds is named in one line.

#include "type/KyrBoolean.h"
#include "type/KyrFileType.h"
#include "type/KyrList.h"
#include "type/KyrText.h"

#include <dirent.h>
#include <sys/stat.h>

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
/// termination request): NULL when no walk of the folder has ended by then. The files of the
/// entries that answered; when some have not, `whenLate`, when given, runs (on a listing's
/// thread) once the files have changed with a late answer, to tell the asker, whose next ask
/// takes them without walking the folder again. One line names the folder, or its entries, that
/// still have not answered kyr_file_list_answerSeconds after the ask. A complete answer that
/// came late is kept for the next ask of the same folder (within 30 s). One listing of a folder
/// runs at a time. Any thread.
KyrList_KyrText kyr_file_list_listWithin(KyrText folder, bool includeSubfolders, KyrFileType fileType,
                                         double seconds, const std::function<void()> &whenLate);

/// The node's event with an asker to tell of a late answer: with `whenLate`, the event waits
/// kyr_file_list_waitSeconds for the folder, without it kyr_file_list_answerSeconds: the files
/// that answered by then, an empty list when the folder itself has not.
void kyr_file_list_listInto(KyrText folder, KyrBoolean includeSubfolders, KyrFileType fileType,
                            KyrList_KyrText *files, const std::function<void()> &whenLate);

/// How a line names the folder: a relative one after the working folder.
std::string kyr_file_list_shownFolder(KyrText folder);

/// The file system calls of a listing (lstat and opendir); tests put ones that stall here.
extern int (*kyr_file_list_lstat)(const char *path, struct stat *status);
extern DIR *(*kyr_file_list_opendir)(const char *path);
