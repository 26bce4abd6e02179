#include "app/shell/BlackBox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/StandInShellTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

class BlackBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and tmpl holds the real
    // folder name afterwards.
    std::string tmpl = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/blackboxXXXXXX";
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    _dir = tmpl;
  }
  void TearDown() override { (void)system(("rm -rf '" + _dir + "'").c_str()); }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The section headers of a black-box file, in the file's order: the commands they name.
  static std::vector<std::string> SectionCommands(const std::string& text) {
    std::vector<std::string> out;
    const std::string head =
        "\n\n------------------------------------------\nBegin debug data dump for command [edebug ";
    for (size_t p = text.find(head); p != std::string::npos; p = text.find(head, p + 1)) {
      const size_t start = p + head.size();
      out.push_back(text.substr(start, text.find("]\n", start) - start));
    }
    return out;
  }

  // The lines under the section of command.
  static std::string SectionBody(const std::string& text, const std::string& command) {
    // The closing bracket and newline are part of the search text, so a command that is only the
    // beginning of another one does not match it.
    const std::string head = "Begin debug data dump for command [edebug " + command + "]\n";
    const size_t start = text.find(head);
    // Told apart from an empty body, which is what a command without an answer leaves.
    if (start == std::string::npos) return "<missing>";
    const size_t body = start + head.size();
    const size_t next = text.find("\n\n------------------------------------------\n", body);
    // The last section has no header after it and runs to the end of the text.
    return text.substr(body, (next == std::string::npos) ? std::string::npos : next - body);
  }

  std::string _dir;
};

// A section is written when its session detaches: the shell closes ps -aux at once, so it moves
// from fourth place in the command list to first, and the other nine follow in list order at the
// deadline.
TEST_F(BlackBoxTest, TheDefaultListGivesTheHeaderAndTenSectionsEarlyClosersFirst) {
  testing::StandInShell shell;
  ASSERT_NE(shell.GetPort(), 0);
  const std::string file = _dir + "/box.txt";
  BlackBoxOptions options;
  options.shellPort = shell.GetPort();  // the default ten seconds
  ASSERT_EQ(DoBlackBox("127.0.0.1", file.c_str(), nullptr, options), 0);

  const std::string text = ReadFile(file);
  const std::string header =
      "This file is the troubleshooting/black box information file for [" + file + "]\n\n";
  ASSERT_EQ(text.substr(0, header.size()), header);
  const std::vector<std::string> expected = {
      "ps -aux",  // closed by the shell: written when it ended
      "top -d 1", "/root/kzgrxd mem", "/root/kzgrxd trace", "cat /proc/kmsg",
      "/bin/smartctl -a /dev/sda", "/bin/smartctl -a /dev/sdb", "/bin/smartctl -a /dev/sdc",
      "/bin/smartctl -a /dev/sdd", "/bin/arpscan"};
  EXPECT_EQ(SectionCommands(text), expected);
  EXPECT_EQ(SectionBody(text, "ps -aux"), "PID CMD\n1 init\n");
  EXPECT_EQ(SectionBody(text, "/bin/arpscan"), "output of /bin/arpscan\n");
  // The endless commands were cut off at the deadline, with what had come until then.
  const std::string top = SectionBody(text, "top -d 1");
  // rfind with position 0 can match only at the start, so this checks how the section begins and
  // leaves its length open.
  EXPECT_EQ(top.rfind("top -d 1 line 0\ntop -d 1 line 1\n", 0), 0u) << top;

  // Each request is the command, four line feeds, a carriage return and a line feed.
  std::vector<std::string> requests = shell.GetRequests();
  ASSERT_EQ(requests.size(), 10u);
  EXPECT_NE(std::find(requests.begin(), requests.end(), "ps -aux\n\n\n\n\r\n"), requests.end());
}

TEST_F(BlackBoxTest, AnUnreachableShellGivesEmptySections) {
  // A port nobody listens on: bind one, note it, close it.
  korvel::uint16 port = 0;
  const int s = korvel::CreateAcceptingSocket(0, 1, &port, korvel::Inet_AtoN("127.0.0.1"));
  ASSERT_GE(s, 0);
  korvel::CloseSocket(s);
  ASSERT_NE(port, 0);

  const std::string file = _dir + "/empty.txt";
  BlackBoxOptions options;
  options.shellPort = port;
  // 0.3 seconds: the loop still runs to its deadline, and connections that fail do not change the
  // result of 0.
  options.collectMicros = 300000;
  ASSERT_EQ(DoBlackBox("127.0.0.1", file.c_str(), nullptr, options), 0);
  const std::string text = ReadFile(file);
  const std::vector<std::string> sections = SectionCommands(text);
  ASSERT_EQ(sections.size(), BLACKBOX_NUM_DEFAULT_COMMANDS);
  for (const std::string& command : sections) EXPECT_EQ(SectionBody(text, command), "") << command;
}

TEST_F(BlackBoxTest, AnUnresolvableAddressStillGivesEmptySections) {
  const std::string file = _dir + "/unknown.txt";
  BlackBoxOptions options;
  // No shell port is needed: the lookup gives 0, so the queries are added without a connection.
  options.collectMicros = 100000;
  ASSERT_EQ(DoBlackBox("host:1", file.c_str(), nullptr, options), 0);
  EXPECT_EQ(SectionCommands(ReadFile(file)).size(), BLACKBOX_NUM_DEFAULT_COMMANDS);
}

TEST_F(BlackBoxTest, AnUnopenableFileGivesMinusOneAndConnectsNowhere) {
  testing::StandInShell shell;
  BlackBoxOptions options;
  options.shellPort = shell.GetPort();
  // O_CREAT makes only the file itself, never its folders, so the open fails before a session
  // exists.
  const std::string file = _dir + "/no/such/folder/box.txt";
  EXPECT_EQ(DoBlackBox("127.0.0.1", file.c_str(), nullptr, options), -1);
  EXPECT_TRUE(shell.GetRequests().empty());
}

TEST_F(BlackBoxTest, TheDefaultFileNameCarriesTheAddressAndTheLocalTime) {
  // The time is parsed and formatted with the same second argument, so the expected name does not
  // depend on the time zone of the machine.
  const korvel::uint64 when = korvel::ParseHumanReadableTimeString("2026/03/04 05:06:07", 0);
  EXPECT_STREQ(GetDefaultBlackBoxFileName("10.0.0.7", when).Cstr(),
               "BlackBox_10.0.0.7_2026_03_04_05_06_07.txt");
  EXPECT_STREQ(GetDefaultBlackBoxFileName("fe80::1", when).Cstr(),
               "BlackBox_fe80__1_2026_03_04_05_06_07.txt");
  // An address cannot lead the file out of the folder.
  EXPECT_STREQ(GetDefaultBlackBoxFileName("../x", when).Cstr(),
               "BlackBox_.._x_2026_03_04_05_06_07.txt");
}

}  // namespace
}  // namespace vexo
