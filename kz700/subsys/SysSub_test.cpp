/*
 * Dispatches command frames to the system subsystem through a TestFrame and checks the result
 * code, the replies gathered in f.sent and the state left behind. Frame builds a frame from
 * subsystem, frame id, command and data, so the cases only spell out the data bytes. Each test
 * makes its own TestFrame, but the reboot action and MAXIMUM_GAINRIX_POINTS are globals, and the
 * tests that change them put them back.
 */
#include "kz700/subsys/SysSub.h"

#include <gtest/gtest.h>

#include <string>

#include "app/util/ReleaseVersion.h"
#include "kz700/prax/InitMain.h"
#include "kz700/prax/testmain/FrameTestSupport.h"
#include "kz700/subsys/MIDISubSystemManager.h"

using kz700test::Bytes;
using kz700test::Frame;
using kz700test::Hex;
using kz700test::TestFrame;

namespace {

// The text of a reply of subsystem 0 (F0 1F 7E 00 3E id command length text… checksum F7).
std::string ReplyText(const Bytes& r) {
  // Eight bytes before the text plus checksum and F7 make ten, the size of a reply with empty
  // text.
  if (r.size() < 10) return "";
  return std::string(r.begin() + 8, r.end() - 2);
}

TEST(SysSub, VersionRequestAnswersVirtualDsp) {
  TestFrame f;
  // Written out byte by byte, checksum included, so this case does not lean on the Frame helper.
  EXPECT_EQ(0, f.Dispatch({0xF0, 0x1F, 0x7E, 0x00, 0x38, 0x04, 0x00, 0x27, 0xF7}));
  ASSERT_EQ(1u, f.sent.size());
  EXPECT_EQ(1, f.sent[0][6]);
  EXPECT_EQ(0, ReplyText(f.sent[0]).rfind("VIRTUAL DSP", 0)) << ReplyText(f.sent[0]);
}

TEST(SysSub, StatisticsCarryTheBootId) {
  TestFrame f;
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 33, {0})));
  ASSERT_EQ(1u, f.sent.size());
  const Bytes& r = f.sent[0];
  ASSERT_EQ(43u, r.size());
  EXPECT_EQ("F0 1F 7E 00 3E 38 21 00 00", Hex(Bytes(r.begin(), r.begin() + 9)));
  // The 32 data bytes start after nine: F0, six address and command bytes, and two zero head
  // bytes.
  const uint8_t* d = r.data() + 9;
  EXPECT_LE(d[0], 100);
  EXPECT_EQ(INITMAIN_GetBootID(), d[28] | (d[29] << 7));
  // Seven readings of two bytes each, all zero.
  for (int i = 10; i < 24; i++) EXPECT_EQ(0, d[i]) << i;
  // Rebuilding the frame from its own payload and comparing the two checks the checksum.
  EXPECT_EQ(Hex(Frame(0, 0x3E, 0x38, Bytes(r.begin() + 6, r.end() - 2))), Hex(r));  // checksum
}

TEST(SysSub, ConfigurationCarriesTheReleaseVersion) {
  TestFrame f;
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 37, {0})));
  ASSERT_EQ(1u, f.sent.size());
  const Bytes& r = f.sent[0];
  ASSERT_EQ(46u, r.size());
  const uint32_t v = vexo::GetKZReleaseVersion() << 1;
  Bytes want = {0x25, 0x00, (uint8_t)(v & 0x7F), (uint8_t)((v >> 7) & 0x7F),
                (uint8_t)((v >> 14) & 0x7F), (uint8_t)((v >> 21) & 0x0F)};
  // 13 + 4 + 15 bytes make up the 32 bytes of data.
  want.insert(want.end(), 13, 0);
  want.insert(want.end(), 4, 127);
  want.insert(want.end(), 15, 0);
  EXPECT_EQ(Hex(Frame(0, 0x3E, 0x38, want)), Hex(r));
}

int g_rebootActions = 0;
// Takes the place of the default action, which would end the test process.
void CountReboot() { g_rebootActions++; }

TEST(SysSub, RebootArmsDisarmsAndEndsAfterTheCountdown) {
  TestFrame f;
  SYSSUB_SetRebootAction(CountReboot);
  g_rebootActions = 0;
  const Bytes word(SYSSUB_REBOOT_CONFIRM_WORD, SYSSUB_REBOOT_CONFIRM_WORD + 6);
  Bytes data = {6};
  data.insert(data.end(), word.begin(), word.end());
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 24, data)));
  EXPECT_TRUE(SYSSUB_RebootArmed());
  EXPECT_EQ("Self destruct sequence activated", ReplyText(f.sent.back()));
  // The identical frame, sent a second time, disarms.
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 24, data)));
  EXPECT_FALSE(SYSSUB_RebootArmed());
  EXPECT_EQ("Self destruct sequence de-activated", ReplyText(f.sent.back()));

  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 24, data)));
  // Drops the arming replies so that only countdown alerts are compared below.
  f.sent.clear();
  int polls = 0;
  // The limit of 200 keeps a countdown that never ends from hanging the test.
  while (g_rebootActions == 0 && polls < 200) {
    MIDISubSystemManager_Poll(f.mgr);
    polls++;
  }
  EXPECT_EQ(1, g_rebootActions);
  EXPECT_EQ(126, polls);  // 125 polls of 4 hundredths, then the end: about 5 s at 40 ms a tick
  std::string alerts;
  for (const Bytes& r : f.sent) alerts += ReplyText(r) + "|";
  // No alert names 5 seconds: the first poll lowers the count to 496 before looking for a full
  // hundred, so 400 is the first hit.
  EXPECT_EQ("&cSELF DESTRUCT IN 4 SECONDS|&cSELF DESTRUCT IN 3 SECONDS|&cSELF DESTRUCT IN 2 SECONDS|"
            "&cSELF DESTRUCT IN 1 SECONDS|&cSELF DESTRUCT IN 0 SECONDS|",
            alerts);
  SYSSUB_SetRebootAction(nullptr);
}

TEST(SysSub, ShortOrWrongFramesAreAnswered124AndChangeNothing) {
  struct Case {
    const char* what;
    Bytes frame;
    int result;
  };
  const Case cases[] = {
      {"set time without its count", Frame(0, 56, 5, {}), 124},
      {"set time with count 6", Frame(0, 56, 5, {6, 0, 0, 0, 0, 0, 0}), 124},
      {"set time", Frame(0, 56, 5, {7, 0, 0, 0, 0, 0, 0, 0}), 0},
      {"reboot with a wrong word", Frame(0, 56, 24, {6, 'A', 'B', 'C', 'D', 'E', 'F'}), 124},
      {"reboot cut short", Frame(0, 56, 24, {6, 'R', 'E'}), 124},
      {"diagnostic value with count 3", Frame(0, 56, 29, {3, 0, 0, '1', 0}), 124},
      {"debug read-out with count 1", Frame(0, 56, 35, {1, 0}), 124},
      {"debug read-out cut short", Frame(0, 56, 35, {2}), 124},
      {"text input longer than the frame", Frame(0, 56, 9, {20, 'a', 'b'}), 124},
      {"baud rates", Frame(0, 56, 22, {0}), 124},
      {"read misc", Frame(0, 56, 7, {0}), 126},
      {"unknown", Frame(0, 56, 99, {0}), 126},
      {"reply command", Frame(0, 56, 1, {0}), -1},
  };
  // A fresh frame per case keeps one case's leftovers from hiding a change made by the next.
  for (const Case& c : cases) {
    TestFrame f;
    EXPECT_EQ(c.result, f.Dispatch(c.frame)) << c.what;
    EXPECT_FALSE(SYSSUB_RebootArmed()) << c.what;
    EXPECT_EQ(0, SYSSUB_TextInputSize()) << c.what;
  }
}

TEST(SysSub, TextInputKeeps255Values) {
  TestFrame f;
  // 127 is the largest count a 7-bit byte can carry.
  const Bytes text(127, 'x');
  Bytes data = {127};
  data.insert(data.end(), text.begin(), text.end());
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 9, data)));
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 9, data)));
  // The two full frames bring the queue to 254, so only one of these 46 values still fits; the
  // command answers 0 all the same.
  Bytes rest = {46};
  rest.insert(rest.end(), 46, 'y');
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 9, rest)));
  EXPECT_EQ(255, SYSSUB_TextInputSize());
  EXPECT_EQ(1, SYSSUB_MsgCanGet());
}

TEST(SysSub, PutAlphaTextWithoutItsZeroStopsAtTheFrameEnd) {
  TestFrame f;
  // No zero follows the text, so the read has to stop at the checksum.
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 11, {3, 'h', 'i', '!'})));
  ASSERT_EQ(1u, f.sent.size());
  EXPECT_EQ("hi!", ReplyText(f.sent[0]));
}

TEST(SysSub, DebugReadOutSendsEveryAlertInOrder) {
  TestFrame f;
  SYSSUB_MsgAlertPrint("first %d\r\n", 1);
  SYSSUB_MsgDbgPrint(5, "not level 0");
  SYSSUB_MsgAlertPrint("second");
  // The alerts were already sent live when raised; clearing leaves just the read-out's replies.
  f.sent.clear();
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 35, {2, 0, 0})));
  ASSERT_EQ(2u, f.sent.size());
  // Replayed records use reply command 0, live alerts use 1.
  EXPECT_EQ(0, f.sent[0][6]);
  EXPECT_EQ("first 1", ReplyText(f.sent[0]));
  EXPECT_EQ("second", ReplyText(f.sent[1]));
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 35, {2, 127, 0})));
  // The clear announces itself with an alert that is not stored, so the index stays at 0.
  EXPECT_EQ(0, SYSSUB_debug_index);
}

TEST(SysSub, LongAlertReachesTheHostAsLengthExceeded) {
  TestFrame f;
  SYSSUB_MsgAlertPrint("%s", std::string(200, 'z').c_str());
  ASSERT_EQ(1u, f.sent.size());
  EXPECT_EQ("Length exceeded", ReplyText(f.sent[0]));
  EXPECT_EQ(128 + 3, SYSSUB_debug_index);  // its first 128 characters are kept
}

TEST(SysSub, DebugRecordThatWouldNotFitEmptiesTheStoreFirst) {
  TestFrame f;
  const std::string text(120, 'd');
  int records = 0;
  // Each record takes 120 + 3 bytes. The loop ends after 266 of them with the index at 32718,
  // where the next record's 128 bytes of required room would pass 32768.
  while (SYSSUB_debug_index + 123 + 8 <= SYSSUB_DEBUG_STORAGE_SIZE) {
    SYSSUB_MsgDbgPrint(2, "%s", text.c_str());
    records++;
  }
  EXPECT_GT(records, 200);
  SYSSUB_MsgDbgPrint(2, "%s", text.c_str());
  EXPECT_EQ(123, SYSSUB_debug_index);
  EXPECT_EQ(0xFF, SYSSUB_DebugStorage[0]);
  // Byte 200 lay inside the second record before the wipe, so a zero shows that the whole store
  // was cleared and not just the index.
  EXPECT_EQ(0, SYSSUB_DebugStorage[200]);
}

TEST(SysSub, MasterPortAndGainrixPoints) {
  TestFrame f;
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 2, {1, 3, 0})));
  EXPECT_EQ(3, SYSSUB_MasterPort());
  // Ports from 4 up are stored as -1.
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 2, {1, 5, 0})));
  EXPECT_EQ(-1, SYSSUB_MasterPort());
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 2, {0})));
  EXPECT_EQ(-1, SYSSUB_MasterPort());  // the port the command came from
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 34, {2, 0x10, 0x02})));
  // 0x02 * 128 + 0x10 is 0x110.
  EXPECT_EQ(0x110, MAXIMUM_GAINRIX_POINTS);
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 34, {2})));  // too short: nothing changes
  EXPECT_EQ(0x110, MAXIMUM_GAINRIX_POINTS);
  MAXIMUM_GAINRIX_POINTS = 500;
}

}  // namespace
