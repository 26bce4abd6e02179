// FuzzReplayMain.cpp: the driver of a fuzz target outside libFuzzer. It runs inputs through the
// target's LLVMFuzzerTestOneInput once each, so the normal and the sanitizer builds replay every
// seed and every kept regression file as a test.
//
//   <name>_fuzz [--seeds] [FILE | FOLDER]...   every seed (--seeds), every file, and every regular
//                                              file of every folder, in name order
//   <name>_fuzz --write-seeds=FOLDER           writes the seeds as files, runs nothing
//
// A path that does not exist is an error (exit 1); a fault in the target ends the process.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool CollectPath(const std::string& path, std::vector<std::string>& files) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    fprintf(stderr, "no such file or folder: %s\n", path.c_str());
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    files.push_back(path);
    return true;
  }
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    fprintf(stderr, "cannot read folder %s\n", path.c_str());
    return false;
  }
  std::vector<std::string> found;
  while (struct dirent* e = readdir(dir)) {
    const std::string full = path + "/" + e->d_name;
    struct stat fst;
    if (e->d_name[0] != '.' && stat(full.c_str(), &fst) == 0 && S_ISREG(fst.st_mode))
      found.push_back(full);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
  return true;
}

void RunOne(const std::string& bytes) {
  // A copy of exactly the input's size, so a read past its end is a sanitizer finding.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  (void)LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

}  // namespace

int main(int argc, char** argv) {
  vantrel_fuzz::Init();
  bool withSeeds = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--write-seeds=", 14) == 0) {
      const int status = (vantrel_fuzz::WriteSeeds(argv[i] + 14) == 0) ? 0 : 1;
      vantrel_fuzz::Shutdown();
      return status;
    }
    if (strcmp(argv[i], "--seeds") == 0) {
      withSeeds = true;
    } else if (!CollectPath(argv[i], files)) {
      vantrel_fuzz::Shutdown();
      return 1;
    }
  }
  size_t seeds = 0;
  if (withSeeds) {
    for (const std::string& s : vantrel_fuzz::Seeds()) {
      RunOne(s);
      seeds++;
    }
  }
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      fprintf(stderr, "cannot read %s\n", path.c_str());
      vantrel_fuzz::Shutdown();
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RunOne(bytes);
  }
  printf("%zu seeds and %zu files replayed\n", seeds, files.size());
  vantrel_fuzz::Shutdown();
  return 0;
}
