#pragma once
// The application: set-up, work on the main thread, the application's name, its menu,
// termination control and the folders it reads from.
//
// The main thread is the thread that loaded the program; it serves the dispatch main queue
// from its event loop (platform/runtime/KyrEventLoop.h). The window layer shows the menu
// model (KyrAppMenu.h) and plugs its event pump into that loop.

#include "platform/app/KyrAppMenu.h"

#include <functional>

extern "C" {

/// Sets the application up; any thread, any number of times. `isRegularApplication` true
/// (windows, input) marks it an application with windows; once true it stays so. Only the
/// debug log reads the marks: here a process shows on the desktop through its windows alone
/// (each window carries its own taskbar entry and its menu's key equivalents), the main thread
/// and its event loop exist from the start, and the window layer opens its display itself.
void KyrApp_init(bool isRegularApplication);

/// The application's name: the program file's name, first letter capitalised ("Halcyra").
/// A new heap text that the caller frees.
char *KyrApp_getName(void);

/// Between the two (calls nest) a request to quit the application waits until the last
/// enable. Any thread.
void KyrDisableTermination(void);
void KyrEnableTermination(void);

/// The folder beside the program that holds its licence texts
/// (<folder>/Versions/2/Documentation/Licenses), without a trailing "/", or NULL when there
/// is none. Found once: $HALCYRA_FRAMEWORK_PATH when set, else <program folder>/framework,
/// else <program folder>/../share/halcyra. Borrowed: not freed by the caller.
const char *KyrGetFrameworkOrRunnerFrameworkPath(void);

/// The composition's working directory, the base of relative file paths. Borrowed: the
/// text lives as long as the process. Any thread.
const char *KyrGetWorkingDirectory(void);

/// Seconds of the fade-in of a new window and of the fade-out of a closing one.
extern double KyrApp_windowFadeSeconds;
/// The content width, in points, of a new graphics window.
extern int KyrGraphicsWindowDefaultWidth;

}  // extern "C"

/// Runs `block` on the main thread and returns after it has run; on the main thread itself
/// it runs at once. Any thread.
void KyrApp_executeOnMainThread(const std::function<void()> &block);
