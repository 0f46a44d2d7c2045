#pragma once
// Windows as destinations of file drags (XDND, version 5).
//
// A registered window points the drag sources (file managers) through XdndProxy at one
// hidden window of the layer's own, served on the layer's own X connection by a thread of
// its own, so the window layer's event pump never sees the drag. When a drag enters, the
// dragged file list is fetched at once (text/uri-list); then each phase is told to the
// window's handlers on the main thread: entered (the first position), updated (every later
// position), exited (the drag left, at the last position) and dropped.
//
// A drag that offers no file list, or whose list cannot be read in time, comes with
// `hasFileNames` false; the handlers decide whether to accept it.

#include "platform/window/KyrPlatformWindow.h"

#include <functional>
#include <string>
#include <vector>

struct KyrDragInfo {
  /// The pointer in window-base points (from the bottom left of the content, y upwards).
  double locationX = 0, locationY = 0;
  /// Whether the drag offers a readable file list, and the files' paths in its order.
  bool hasFileNames = false;
  std::vector<std::string> fileNames;
};

struct KyrDragHandlers {
  /// Return whether the window takes the drag.
  std::function<bool(const KyrDragInfo &)> entered;
  std::function<bool(const KyrDragInfo &)> updated;
  std::function<void(const KyrDragInfo &)> exited;
  /// Return whether the drop was taken.
  std::function<bool(const KyrDragInfo &)> dropped;
};

/// Makes the window a drop target with these handlers (replacing earlier ones). Main
/// thread. False when the layer's X connection cannot be opened.
bool KyrDragDestination_register(KyrPlatformWindow window, KyrDragHandlers handlers);
/// The window takes no more drags; once it returns no handler of it runs. Main thread.
void KyrDragDestination_unregister(KyrPlatformWindow window);

/// The file paths of a text/uri-list: one URI a line (CR LF or LF), "#" lines skipped,
/// "file:" URIs only (with or without a host, "localhost" included), percent escapes
/// decoded. False when the text holds no file URI. Pure.
bool KyrDragDestination_parseUriList(const std::string &uriList, std::vector<std::string> *paths);
