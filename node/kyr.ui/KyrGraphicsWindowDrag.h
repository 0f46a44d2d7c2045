#pragma once
// File drags onto a graphics window: the window takes drags of files while someone listens
// to its drag-entered triggers, and reports each phase (entered, moved to, completed,
// exited) to its four drag trigger sets as a drag event: the pointer in the window's graph
// coordinates and the dragged files as file URLs, in the order the drag lists them. A drag
// without files, or with nobody listening, is refused and fires nothing. A drop takes the
// movies that can be played alone (the files dropped go to the play list): each other file
// is refused with a log line, and a drop left with no file is refused.
//
// A drop's files are looked into off the main thread, within the bounds a movie's file has
// (KyrMovieFile.h); the drop completes when they have answered. The drop is the operator's act
// when it is made: a movie put on show by a choice made while its files were looked into wins
// over it, and a later drop wins over it whichever look ends first.

#include "library/KyrGraphicsWindow.h"
#include "platform/window/KyrDragDestination.h"
#include "type/KyrDragEvent.h"

#include <functional>
#include <string>

/// Makes the window a destination of file drags; once made, it stays one while the window
/// lives. Any thread (the work runs on the main thread).
void KyrGraphicsWindowDrag_initDrag(KyrGraphicsWindow *window);

/// The drag as dropped: its files that are movies that can be played, each other file named
/// in the log; without one it has no file names. Any thread; it opens every file.
KyrDragInfo KyrGraphicsWindowDrag_keepMovies(const KyrDragInfo &info);

/// Drops whose files may be looked into at once: each keeps a thread while its files answer.
constexpr int KyrGraphicsWindowDrag_dropsAtMost = 4;

/// Looks into the files of a drop on a thread of its own, then hands the drop as
/// KyrGraphicsWindowDrag_keepMovies left it to `completed` on the main thread (which fires the
/// drop's event), unless a choice of the operator's put a movie on show meanwhile
/// (KyrMovieShow_isOverruled): its movies are then refused,
/// each with a line. False, with a line for each file, when the drop is refused at once:
/// KyrGraphicsWindowDrag_dropsAtMost drops are still being looked into. Main thread.
bool KyrGraphicsWindowDrag_lookIntoDrop(const KyrDragInfo &info,
                                        const std::function<void(const KyrDragInfo &movies)> &completed);

/// Whether a dropped file is a movie that can be played; it opens and reads the file, which
/// may hang. Tests put a stand-in here.
extern bool (*KyrGraphicsWindowDrag_isMovie)(const std::string &path);
/// Seconds a dropped file that answered has to be looked into: as long as a movie chosen from
/// the folder has to open (KyrMovieFile_openSeconds) unless a test says otherwise.
extern double KyrGraphicsWindowDrag_lookSeconds;

/// The drag event of a phase; false when the window refuses the drag (no listener, no files).
/// The event's URL list is new and unretained. Main thread.
bool KyrGraphicsWindowDrag_makeDragEvent(KyrGraphicsWindow *window, const KyrDragInfo &info,
                                         KyrDragEvent *event);
