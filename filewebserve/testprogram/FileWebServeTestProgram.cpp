// A test helper, not a shipped program: runs filewebservemain with the words the test passes,
// after taking its own leading words that move the folders into the test's own:
//   filewebserve_test_program [supportfolder=<dir>] [lastroot=<dir>] <filewebserve words...>
//   filewebserve_test_program [supportfolder=<dir>] stopworkers=<area key>
// The second form stops the daemon-mode workers of that key as the executive's stopall does
// (which checks that they run this same executable) and prints "stopped <n>".
#include <cstdio>
#include <cstring>

#include "filewebserve/FileWebServeMain.h"

int main(int argc, char** argv) {
  int first = 1;
  for (; first < argc; first++) {
    const char* w = argv[first];
    if (strncmp(w, "supportfolder=", 14) == 0) {
      webserve::SetSupportFolderOverride(w + 14);
    } else if (strncmp(w, "lastroot=", 9) == 0) {
      webserve::SetLastRootOverride(w + 9);
    } else if (strncmp(w, "stopworkers=", 12) == 0) {
      printf("stopped %d\n", webserve::StopWorkers(w + 12));
      return 0;
    } else {
      break;
    }
  }
  argv[first - 1] = argv[0];
  return filewebservemain(argc - first + 1, argv + first - 1);
}
