// Tests of the frame identity read from a kernel command line (a fixture file).
#include "app/kz700/GRXFrameIdentity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

// A command-line file in a private temporary folder, removed afterwards.
class CommandLineFile {
 public:
  explicit CommandLineFile(const std::string& contents) {
    // mkdtemp writes the chosen name over the six X characters, so the template has to be a
    // writable array and not a string literal.
    char dir[] = "/tmp/grxcmdlineXXXXXX";
    if (mkdtemp(dir) != nullptr) _dir = dir;
    _path = _dir + "/cmdline";
    FILE* f = fopen(_path.c_str(), "w");
    if (f != nullptr) {
      fputs(contents.c_str(), f);
      // Closing flushes the text to disk; the functions under test open the file by path on their
      // own and would otherwise find it empty.
      fclose(f);
    }
  }
  ~CommandLineFile() {
    (void)unlink(_path.c_str());
    (void)rmdir(_dir.c_str());
  }
  // The pointer belongs to _path and is good only while this object lives.
  const char* Path() const { return _path.c_str(); }

 private:
  std::string _dir;
  std::string _path;
};

TEST(GRXFrameIdentity, KernelLineGivesAddressNetmaskAndIdentifier) {
  // The empty field between the two colons is not counted, which makes the netmask token 2 and
  // "off" token 5, the last one; token 6 must then come back empty.
  CommandLineFile f(
      "console=ttyS0 ip=10.1.2.3::10.1.2.254:255.255.255.0:card:eth0:off okv_frameid=4\n");
  EXPECT_STREQ("10.1.2.3", GetGRXFrameIPAddress(f.Path()).Cstr());
  EXPECT_STREQ("255.255.255.0", GetGRXFrameNetmask(f.Path()).Cstr());
  EXPECT_STREQ("off", GetGRXIPSegment(5, f.Path()).Cstr());
  EXPECT_STREQ("", GetGRXIPSegment(6, f.Path()).Cstr());
  EXPECT_EQ(3, GetGRXFrameID(f.Path()));
}

TEST(GRXFrameIdentity, IdentifierCases) {
  // Zero, a missing word and a non-digit all have to give -1, while 1 gives 0, the lowest
  // identifier.
  const struct {
    const char* file;
    int32 id;
  } cases[] = {
      {"ip=10.0.0.1 okv_frameid=0\n", -1},
      {"ip=10.0.0.1\n", -1},
      {"ip=10.0.0.1 okv_frameid=x\n", -1},
      {"ip=10.0.0.1 okv_frameid=1\n", 0},
      {"okv_frameid=4\nip=10.0.0.1\n", -1},  // only the line that holds ip= counts
      {"root=/dev/sda\nip=10.0.0.1 okv_frameid=33\n", 32},
  };
  for (const auto& c : cases) {
    CommandLineFile f(c.file);
    EXPECT_EQ(c.id, GetGRXFrameID(f.Path())) << c.file;
  }
}

TEST(GRXFrameIdentity, AddressAloneHasNoNetmaskAndNoLaterArguments) {
  // The argument ends at the blank before "quiet", so there is no token 2 to mistake for a
  // netmask, yet the identifier is still found further along the line.
  CommandLineFile f("ip=10.1.2.3 quiet okv_frameid=2\n");
  EXPECT_STREQ("10.1.2.3", GetGRXFrameIPAddress(f.Path()).Cstr());
  EXPECT_STREQ("", GetGRXFrameNetmask(f.Path()).Cstr());
  EXPECT_EQ(1, GetGRXFrameID(f.Path()));
}

TEST(GRXFrameIdentity, MissingFileOrArgumentGivesNothing) {
  EXPECT_STREQ("", GetGRXCommandLine("/nonexistent/cmdline").Cstr());
  EXPECT_STREQ("", GetGRXFrameIPAddress("/nonexistent/cmdline").Cstr());
  EXPECT_EQ(-1, GetGRXFrameID("/nonexistent/cmdline"));
  // The file exists but has no "ip=", so no line is selected at all.
  CommandLineFile f("console=ttyS0 okv_frameid=3\n");
  EXPECT_STREQ("", GetGRXCommandLine(f.Path()).Cstr());
  EXPECT_STREQ("", GetGRXFrameIPAddress(f.Path()).Cstr());
}

}  // namespace
}  // namespace vexo
