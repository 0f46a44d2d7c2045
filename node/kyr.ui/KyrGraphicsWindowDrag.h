#pragma once
// File drags onto a graphics window: the window takes drags of files while someone listens
// to its drag-entered triggers, and reports each phase (entered, moved to, completed,
// exited) to its four drag trigger sets as a drag event: the pointer in the window's graph
// coordinates and the dragged files as file URLs, in the order the drag lists them. A drag
// without files, or with nobody listening, is refused and fires nothing. A drop takes the
// movies that can be played alone (the files dropped go to the play list): each other file
// is refused with a log line, and a drop left with no file is refused.

#include "library/KyrGraphicsWindow.h"
#include "platform/window/KyrDragDestination.h"
#include "type/KyrDragEvent.h"

/// Makes the window a destination of file drags; once made, it stays one while the window
/// lives. Any thread (the work runs on the main thread).
void KyrGraphicsWindowDrag_initDrag(KyrGraphicsWindow *window);

/// The drag as dropped: its files that are movies that can be played, each other file named
/// in the log; without one it has no file names. Any thread; it opens every file.
KyrDragInfo KyrGraphicsWindowDrag_keepMovies(const KyrDragInfo &info);

/// The drag event of a phase; false when the window refuses the drag (no listener, no files).
/// The event's URL list is new and unretained. Main thread.
bool KyrGraphicsWindowDrag_makeDragEvent(KyrGraphicsWindow *window, const KyrDragInfo &info,
                                         KyrDragEvent *event);
