#pragma once
// KyrRecordingSave: where a finished recording of a graphics window goes. The window records
// into a file of the temporary folder (`$TMPDIR`, else /tmp) and hands it here once finished:
// zenity's file dialog (when installed and a display is there) asks where, without it the movie
// goes into the working directory as "<program> <date> <time>.mov" (" 2.mov" and so on beside
// a file of that name). A save never replaces a file it was not told to, also on a share that
// takes no rename flags and no links; across file systems the movie is copied into a hidden
// part beside its place, synced, and renamed there once whole, off the main thread.
//
// A stop waits for an open dialog or a save, each for a bound; what a save given up leaves at
// its destination is removed before the process ends, or named. A recording that is not yet
// where it ends up when the process ends (a forced end) is named then.
//
// Main thread unless a function says otherwise.

#include <string>

/// A new recording's path in the temporary folder: "<UUID>.mov". Any thread.
std::string KyrRecordingSave_newRecordingPath();
/// A recording began at `temporary`: a process that ends before it is saved names it.
void KyrRecordingSave_recordingBegan(const std::string &temporary);
/// Moves the finished recording at `temporary` to where the user wants it (movies are kept,
/// never lost): where zenity's file dialog says, which is waited for off the main thread;
/// without zenity, into the working directory. The move runs off the main thread; a stop
/// waits for the dialog and for the move, each at most 5 s (then the movie is placed as the
/// stop places it, or stays where it was recorded); a copy to another file system that fails
/// or is given up leaves nothing at the new name. Once the program's stop has begun there is
/// no question: the movie is placed as the stop does (KyrRecordingSave_placeAsTheStopDoes).
/// `whole`: the recorder wrote it to its end.
void KyrRecordingSave_save(const std::string &temporary, bool whole);
/// Places a finished recording as the program's stop does: renamed only into the working
/// directory, never replacing a file and never copied (a copy could be cut short by the
/// program's end); one log line, beginning with `why`, names where it is.
void KyrRecordingSave_placeAsTheStopDoes(const std::string &temporary, bool whole, const std::string &why);
