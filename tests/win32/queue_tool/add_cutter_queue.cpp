// Adds a cutter queue to the Wine prefix's spooler, for the screenshot of the
// Windows program with a queue set up:  add_cutter_queue.exe QUEUE CUTTERPORT
#include <cstdio>

#include "testsupport/WineCutterQueue.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: add_cutter_queue QUEUE CUTTERPORT\n");
    return 2;
  }
  if (!testsupport::InstallCutterDriver() || !testsupport::InstallQueue(argv[1], argv[2])) {
    std::fprintf(stderr, "add_cutter_queue: error %lu\n", ::GetLastError());
    return 1;
  }
  return 0;
}
