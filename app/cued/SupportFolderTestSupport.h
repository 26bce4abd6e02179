// SupportFolderTestSupport.h: a private support-files folder for one test's scope.
#ifndef VEXO_CUED_SUPPORTFOLDERTESTSUPPORT_H
#define VEXO_CUED_SUPPORTFOLDERTESTSUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/util/SupportFilesFolder.h"

namespace vexo {
namespace testing {

// ScopedSupportFolder: a new folder ("<temp>/supportfiles/") is the process's support-files
// folder for the scope; the temporary folder goes afterwards.
class ScopedSupportFolder {
 public:
  ScopedSupportFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string((base != nullptr) ? base : "/tmp") + "/vantrel-sfiles-XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) _parent = pattern;
    korvel::String error;
    EXPECT_EQ(0, SelectSupportFilesDirectory((_parent + "/supportfiles").c_str(), 0, error))
        << error.Cstr();
  }
  ~ScopedSupportFolder() {
    ResetSupportFilesDirectory();
    std::error_code ignored;
    if (!_parent.empty()) std::filesystem::remove_all(_parent, ignored);
  }
  std::string Parent() const { return _parent; }
  std::string File(const std::string& name) const { return _parent + "/supportfiles/" + name; }
  static void Write(const std::string& path) { std::ofstream(path) << "bytes"; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

 private:
  std::string _parent;
};

}  // namespace testing
}  // namespace vexo

#endif
