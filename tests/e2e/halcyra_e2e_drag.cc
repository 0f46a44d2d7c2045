// halcyra_e2e_drag [--leave] X Y FILE...: drags the files, as a file manager does over X
// (XDND), onto the window at root position (X, Y) and drops them there, or with --leave
// takes the drag away again without a drop; exits 0 when the window took the drop (took the
// drag, with --leave), 1 when it refused it, 3 when it did not answer the drop within 20 s.

#include "tests/platform/window/input/KyrXdndSource.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  bool leave = argc > 1 && std::string(argv[1]) == "--leave";
  if (leave) {
    --argc;
    ++argv;
  }
  if (argc < 4) {
    fprintf(stderr, "usage: halcyra_e2e_drag [--leave] X Y FILE...\n");
    return 2;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]);
  std::string uris;
  for (int i = 3; i < argc; ++i)
    uris += std::string("file://") + argv[i] + "\r\n";
  KyrXdndSource source;
  if (!source.isOpen()) {
    fprintf(stderr, "halcyra_e2e_drag: no X display\n");
    return 2;
  }
  source.timeoutSeconds = 20;
  source.offer({"text/uri-list"}, uris);
  if (!source.enter(x, y)) {
    fprintf(stderr, "halcyra_e2e_drag: no window takes drops at (%d,%d)\n", x, y);
    return 1;
  }
  if (!source.position(x, y)) {
    fprintf(stderr, "halcyra_e2e_drag: the window refused the drag\n");
    return 1;
  }
  if (leave) {
    source.leave();
    return 0;
  }
  if (!source.drop()) {
    if (!source.finished) {
      fprintf(stderr, "halcyra_e2e_drag: the window did not answer the drop within 20 s\n");
      return 3;
    }
    fprintf(stderr, "halcyra_e2e_drag: the window did not take the drop\n");
    return 1;
  }
  return 0;
}
