/*
 * Drives the DSP subsystem with sysex commands and checks the returned codes, the frames it sends
 * and the tables it builds. A test makes a DspFrame, may define I/O points with command 7, and
 * closes the configuration with command 1, which also makes the stub DSP behind dspplugin_manager.
 * The results are then read from DSPSUB_IOPoints() or through that stub. Alerts and replies land
 * in one list of sent frames, so a test empties it before the step it wants to observe.
 */
#include "kz700/subsys/DSPSub.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <tuple>
#include <vector>

#include "kz700/prax/InitMain.h"
#include "kz700/prax/testmain/FrameTestSupport.h"
#include "kz700/subsys/MIDISubSystemManager.h"

using kz700test::Bytes;
using kz700test::Frame;
using kz700test::Hex;
using kz700test::TestFrame;

namespace {

constexpr int kFrameId = 56;
constexpr int kLocal = 3;  // the frame this table is made for

// A frame whose table belongs to frame kLocal.
struct DspFrame : TestFrame {
  // PRAX_pretend_frame has to be set before the base class is constructed, which happens ahead of
  // the constructor body; hence the comma expression, whose value is kFrameId.
  DspFrame() : TestFrame((PRAX_pretend_frame = kLocal, kFrameId)) {}
  // data begins with the count byte that follows the command, so callers write the count
  // themselves.
  int Cmd(int command, const Bytes& data = {}) {
    return Dispatch(Frame(125, kFrameId, command, data));
  }
  // Point: command 7 for a point; extra is the number of bytes after byte 25 (0 gives 28 bytes).
  int Point(int frame, int slot, int channel, int kind, int number, int subKind = 127,
            int extra = 1) {
    return Cmd(7, kz700test::IOPointData(frame, slot, channel, kind, number, subKind, extra));
  }
  // Alerts: the texts of the alerts sent since the last call.
  std::vector<std::string> Alerts() {
    // In a sent frame byte 3 is the subsystem, byte 6 the command and byte 8 the first data byte;
    // checksum and F7 close it. The size test keeps begin + 8 from passing end - 2.
    std::vector<std::string> out;
    for (const Bytes& r : sent)
      if (r.size() >= 10 && r[3] == 0 && r[6] == 1) out.emplace_back(r.begin() + 8, r.end() - 2);
    sent.clear();
    return out;
  }
  // Replies: the DSP subsystem's replies since the last call.
  std::vector<Bytes> Replies() {
    std::vector<Bytes> out;
    for (const Bytes& r : sent)
      if (r.size() >= 9 && r[3] == 125) out.push_back(r);
    // Clearing drops the alerts too, just as Alerts drops the replies, so a test that needs both
    // saves sent and puts it back between the two calls.
    sent.clear();
    return out;
  }
};

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

// Longer frames fill more fields: 29 bytes bring the sub-kind, 31 the mode, 32 the extra byte and
// 34 the delay, whose two 7-bit halves give 100 | (2 << 7) = 356. A field the frame does not reach
// keeps its default.
TEST(DSPSub, PointDefinitionFillsFieldsByLength) {
  // length, sub-kind, mode, extra byte, maximum delay
  const std::vector<std::tuple<int, int, int, int, int>> cases = {{28, 127, 1, 127, 0},
                                                                  {29, 8, 1, 127, 0},
                                                                  {31, 8, 2, 127, 0},
                                                                  {32, 8, 2, 33, 0},
                                                                  {34, 8, 2, 33, 100 | (2 << 7)},
                                                                  {35, 8, 2, 33, 100 | (2 << 7)}};
  for (const auto& c : cases) {
    DspFrame f;
    const int len = std::get<0>(c);
    EXPECT_EQ(0, f.Point(kLocal, 4, 5, 2, 300, 8, len - 28)) << len;
    const IOPointDescription& d = DSPSUB_IOPoints()->table[kLocal][4][5];
    EXPECT_EQ(std::get<1>(c), d.subKind) << len;
    EXPECT_EQ(std::get<2>(c), d.mode) << len;
    EXPECT_EQ(std::get<3>(c), d.extraByte) << len;
    EXPECT_EQ(std::get<4>(c), d.maxDelay) << len;
    EXPECT_EQ(2, d.kind);
    EXPECT_EQ(300, d.number);
    EXPECT_EQ(5 | (1 << 7), d.secondNumber);
    EXPECT_EQ(26, d.attenuationWord);
    EXPECT_EQ(9, d.value16);
    EXPECT_EQ(4 | (5 << 7), d.first14);  // bytes 19 and 20
    EXPECT_EQ(0, d.phantomPower);
    EXPECT_EQ(-1, d.listPosition);
    // The lookup has to point at the table entry itself, not at a copy.
    EXPECT_EQ(d.kind == 2 ? &d : nullptr, DSPSUB_IOPoints()->byKind[2][300]);
  }
}

TEST(DSPSub, LengthsOutsideTheRangeAnswer124WithTheirAlert) {
  DspFrame f;
  // Eight more bytes surround these, so the frames are 27 and 36 long, just outside the accepted
  // 28 to 35.
  Bytes shortData(19, 0), longData(28, 0);
  f.Alerts();
  EXPECT_EQ(124, f.Cmd(7, shortData));
  EXPECT_EQ(124, f.Cmd(7, longData));
  const auto alerts = f.Alerts();
  EXPECT_TRUE(Contains(alerts, "&c[ERROR] IO Point configuration A is len 27"));
  EXPECT_TRUE(Contains(alerts, "&c[ERROR] IO Point configuration A is len 36"));
  EXPECT_EQ(0, DSPSUB_IOPoints()->numInputs);
}

// A point outside the table still answers 0, so the unchanged input count is what shows that it
// was dropped.
TEST(DSPSub, PointsOutsideTheTableAreNotStored) {
  DspFrame f;
  EXPECT_EQ(0, f.Point(127, 0, 0, 0, 1));
  EXPECT_EQ(0, f.Point(64, 0, 0, 0, 2));
  EXPECT_EQ(0, f.Point(kLocal, 32, 0, 0, 3));
  EXPECT_EQ(0, f.Point(kLocal, 0, 127, 0, 4));
  EXPECT_EQ(0, DSPSUB_IOPoints()->numInputs);
  EXPECT_EQ(0, f.Point(kLocal, 0, 0, 0, 600));  // stored, but no lookup by number
  EXPECT_EQ(1, DSPSUB_IOPoints()->numInputs);
}

// Command 1 turns the stored points into lists. Local means frame kLocal: five of the seven aux
// sends are local, and with the two local outputs they make the seven ioList entries.
TEST(DSPSub, EndBuildsTheListsAndTheStubDSP) {
  DspFrame f;
  EXPECT_EQ(0, f.Cmd(5));
  EXPECT_EQ(0, f.Point(kLocal, 0, 1, 0, 10));  // local input
  EXPECT_EQ(0, f.Point(kLocal, 0, 2, 5, 11));  // local input of kind 5
  EXPECT_EQ(0, f.Point(7, 0, 0, 0, 12));       // another frame's input
  EXPECT_EQ(0, f.Point(kLocal, 1, 3, 1, 40));  // local outputs
  EXPECT_EQ(0, f.Point(kLocal, 0, 9, 1, 20));
  EXPECT_EQ(0, f.Point(kLocal, 2, 0, 2, 100, 1));  // local mono aux
  EXPECT_EQ(0, f.Point(kLocal, 2, 1, 2, 101, 2));  // local stereo aux pair
  EXPECT_EQ(0, f.Point(kLocal, 2, 2, 2, 102, 3));
  EXPECT_EQ(0, f.Point(kLocal, 2, 3, 2, 103, 8));  // local stereo AFL pair
  EXPECT_EQ(0, f.Point(kLocal, 2, 4, 2, 104, 9));
  EXPECT_EQ(0, f.Point(9, 2, 0, 2, 105, 7));  // another frame's mono AFL
  EXPECT_EQ(0, f.Point(9, 2, 1, 2, 106, 4));  // and mono PFL
  EXPECT_FALSE(DSPSUB_HasStubDSP());
  EXPECT_EQ(0, f.Cmd(1));
  ASSERT_TRUE(DSPSUB_HasStubDSP());
  const IOPoints& p = *DSPSUB_IOPoints();
  EXPECT_FALSE(p.configError);
  EXPECT_EQ(3, p.numInputs);
  EXPECT_EQ(2, p.numLocalInputs);
  // An input of kind 5 is filed under kind 0 as well, and both lookups give the same entry.
  EXPECT_EQ(p.byKind[5][11], p.byKind[0][11]);
  EXPECT_EQ(2, p.numLocalOutputs);
  EXPECT_EQ(20, p.lowestOutputNumber);
  EXPECT_EQ(40, p.highestOutputNumber);
  EXPECT_EQ(7, p.numAuxOutputs);
  EXPECT_EQ(5, p.numLocalAuxOutputs);
  ASSERT_EQ(7, p.numIoList);  // slot then channel order
  // Output 20 was defined after 40 but comes first, since it sits in slot 0 and 40 in slot 1.
  EXPECT_EQ(20, p.ioList[0]->number);
  EXPECT_EQ(40, p.ioList[1]->number);
  EXPECT_EQ(1, p.ioList[1]->listPosition);
  EXPECT_EQ(1, p.numMonoAux);
  EXPECT_EQ(0, p.monoAuxIndex[100]);
  EXPECT_EQ(1, p.numLocalMonoAux);
  EXPECT_EQ(1, p.numStereoAux);
  EXPECT_EQ(0, p.stereoAuxIndex[101]);
  EXPECT_EQ(0, p.stereoAuxIndex[102]);
  ASSERT_EQ(1, p.numLocalStereoAux);
  EXPECT_EQ(101, p.localStereoAux[0].left->number);
  EXPECT_EQ(102, p.localStereoAux[0].right->number);
  ASSERT_EQ(1, p.numStereoAfl);
  EXPECT_EQ(104, p.stereoAfl[0].right->number);
  EXPECT_EQ(1, p.numMonoAfl);
  EXPECT_EQ(1, p.numMonoPfl);
  EXPECT_EQ(3, p.numSoloBusSends);  // two stereo AFL halves and the mono AFL send
}

// Both aux sends have sub-kind 5, a left half, so command 1 finds no right half. It still answers
// 0; the failure shows in the alerts, in configError and in a table that has lost its valid output
// too.
TEST(DSPSub, MissingRightHalfEmptiesTheTable) {
  DspFrame f;
  EXPECT_EQ(0, f.Cmd(5));
  EXPECT_EQ(0, f.Point(kLocal, 0, 0, 1, 1));
  EXPECT_EQ(0, f.Point(kLocal, 2, 0, 2, 50, 5));
  EXPECT_EQ(0, f.Point(kLocal, 2, 1, 2, 51, 5));
  f.Alerts();
  EXPECT_EQ(0, f.Cmd(1));
  const auto alerts = f.Alerts();
  ASSERT_EQ(2u, alerts.size());
  EXPECT_EQ("&e[ERROR] missing Aux Out PFL Right", alerts[0]);
  EXPECT_EQ("&e[ERROR] Please fix mixer configuration", alerts[1]);
  const IOPoints& p = *DSPSUB_IOPoints();
  EXPECT_TRUE(p.configError);
  EXPECT_EQ(0, p.numOutputs);
  EXPECT_EQ(0, p.numIoList);
  EXPECT_EQ(nullptr, p.byKind[2][50]);
  EXPECT_EQ(127, p.table[kLocal][2][0].frame);
}

TEST(DSPSub, OverflowIsReportedWithItsCount) {
  DspFrame f;
  EXPECT_EQ(0, f.Cmd(5));
  // The sends fill slots 2 and 3 and two channels of slot 4. The alerts count the excess, so 66
  // sends with a count of 2 mean room for 64.
  for (int i = 0; i < 66; i++) EXPECT_EQ(0, f.Point(kLocal, 2 + i / 32, i % 32, 2, 200 + i, 1));
  f.Alerts();
  EXPECT_EQ(0, f.Cmd(1));
  const auto alerts = f.Alerts();
  EXPECT_TRUE(Contains(alerts, "&[ERROR] Too many local mono aux sends. Count: 2"));
  EXPECT_TRUE(Contains(alerts, "&[ERROR] Too many local auxsends. Count: 2"));
  EXPECT_TRUE(Contains(alerts, "&e[ERROR] Please fix mixer configuration"));
}

// The rows run once without and once with the stub DSP. Command 1 is not among them because it
// makes the stub DSP and would change the answers of the rows after it.
TEST(DSPSub, CommandsThatNeedTheStubDSP) {
  // command, before, after
  const std::vector<std::tuple<int, int, int>> cases = {
      {0, 0, 0},   {2, 0, 0},   {3, 126, 0},  {4, 126, 0},    {6, 0, 0},
      {8, 126, 0}, {9, 126, 0}, {10, 124, 0}, {11, 126, 126}, {13, 126, 126}};
  DspFrame f;
  for (const auto& c : cases) EXPECT_EQ(std::get<1>(c), f.Cmd(std::get<0>(c))) << std::get<0>(c);
  EXPECT_EQ(124, f.Cmd(12, {6, 0, 1, 0, 2, 0, 1}));
  EXPECT_EQ(0, f.Cmd(1));
  for (const auto& c : cases) EXPECT_EQ(std::get<2>(c), f.Cmd(std::get<0>(c))) << std::get<0>(c);
}

// Command 10 answers 97 at once and leaves the dump to the next tick, which sends a 96 for each
// audible gain in row order and then 98.
TEST(DSPSub, DumpSendsEveryAudibleGainAtTheNextTick) {
  DspFrame f;
  EXPECT_EQ(0, f.Cmd(1));
  float* row3 = dspplugin_manager->GainrixerGetMatrixLocation(1, 3);
  ASSERT_NE(nullptr, row3);
  EXPECT_EQ(static_cast<DSPPlugInManagerFake*>(dspplugin_manager)->matrix[3], row3);
  EXPECT_EQ(nullptr, dspplugin_manager->GainrixerGetMatrixLocation(1, 32));
  row3[130] = 0.5f;
  row3[5] = 0.00005f;  // below the threshold
  // Audible goes by magnitude, so a negative gain is dumped as well.
  dspplugin_manager->GainrixerGetMatrixLocation(1, 0)[0] = -1.0f;
  f.sent.clear();
  DSPSUB_TickStubDSP();
  EXPECT_TRUE(f.Replies().empty());  // nothing before the request
  EXPECT_EQ(0, f.Cmd(10));
  auto r = f.Replies();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(97, r[0][6]);
  DSPSUB_TickStubDSP();
  const auto all = f.sent;
  auto alerts = f.Alerts();
  f.sent = all;
  r = f.Replies();
  ASSERT_EQ(3u, r.size());
  EXPECT_EQ(96, r[0][6]);
  EXPECT_EQ(10, r[0][7]);  // length byte
  uint32_t bits;
  float g = -1.0f;
  memcpy(&bits, &g, 4);
  // The layout is input index, channel type, output index, then the float's bits in groups of 7,
  // 7, 7, 7 and 4, lowest first. For -1.0, which is 0xBF800000, the groups are 0, 0, 0, 124 and
  // 11.
  Bytes want = {0,
                0,
                1,
                0,
                0,
                (uint8_t)(bits & 0x7F),
                (uint8_t)((bits >> 7) & 0x7F),
                (uint8_t)((bits >> 14) & 0x7F),
                (uint8_t)((bits >> 21) & 0x7F),
                (uint8_t)(bits >> 28)};
  EXPECT_EQ(Hex(want), Hex(Bytes(r[0].begin() + 8, r[0].end() - 2)));
  g = 0.5f;
  memcpy(&bits, &g, 4);
  // Input 130 splits into 2 and 1. The alert text counts from 1, so input 130 and row 3 read as in
  // 131 and Out 4.
  want = {130 & 0x7F,
          1,
          1,
          3,
          0,
          (uint8_t)(bits & 0x7F),
          (uint8_t)((bits >> 7) & 0x7F),
          (uint8_t)((bits >> 14) & 0x7F),
          (uint8_t)((bits >> 21) & 0x7F),
          (uint8_t)(bits >> 28)};
  EXPECT_EQ(Hex(want), Hex(Bytes(r[1].begin() + 8, r[1].end() - 2)));
  EXPECT_EQ(98, r[2][6]);
  EXPECT_TRUE(Contains(alerts, "in 131  Out 4  gain=-6.020600 db"));
  DSPSUB_TickStubDSP();
  EXPECT_TRUE(f.Replies().empty());  // the request is cleared
}

// While a request is pending, a gain list is dumped as it is set, without a tick. The entry with
// gain 0 is left out, so two entries give one reply.
TEST(DSPSub, GainListDumpsOnlyWhileRequested) {
  DspFrame f;
  EXPECT_EQ(0, f.Cmd(1));
  static DSPPlugInManagerGainList list;
  list.count = 2;
  list.channelType = 2;
  list.inputIndex = 7;
  list.outputIndex[0] = 4;
  list.gain[0] = 1.0f;
  list.outputIndex[1] = 5;
  list.gain[1] = 0.0f;
  f.sent.clear();
  dspplugin_manager->GainrixerSetGainList(&list);
  EXPECT_TRUE(f.Replies().empty());
  EXPECT_EQ(0, f.Cmd(10));
  f.sent.clear();
  dspplugin_manager->GainrixerSetGainList(&list);
  const auto all = f.sent;
  EXPECT_TRUE(Contains(f.Alerts(), "in 8  Aux 5  gain=0.000000 db"));
  f.sent = all;
  const auto r = f.Replies();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(Hex({7, 0, 2, 4, 0}), Hex(Bytes(r[0].begin() + 8, r[0].begin() + 13)));
}

TEST(DSPSub, StubDSPIsReplacedAndClearsItsGlobal) {
  DspFrame f;
  EXPECT_EQ(0, f.Cmd(1));
  DSPPlugInManager* first = dspplugin_manager;
  first->GainrixerGetMatrixLocation(1, 0)[0] = 1.0f;
  // This replaces the stub DSP, so first must not be used from here on. The zeroed gain proves the
  // replacement; comparing pointers would not, since a new object can get the old address.
  EXPECT_EQ(0, f.Cmd(1));
  ASSERT_NE(nullptr, dspplugin_manager);
  EXPECT_EQ(0.0f, dspplugin_manager->GainrixerGetMatrixLocation(1, 0)[0]);
  EXPECT_EQ(64, dspplugin_manager->lowLevelFadeBlocks);
  delete dspplugin_manager;
  EXPECT_EQ(nullptr, dspplugin_manager);
}

struct Write {
  int space, category, index1, index2, value;
};
std::vector<Write> g_writes;
int RecordWrite(int space, int category, int index1, int index2, int value) {
  g_writes.push_back({space, category, index1, index2, value});
  return 0;
}

// Command 12 carries the count, channel type, A, B and the enable byte, with A and B as two 7-bit
// bytes each. A link value is the partner's index plus 1: channel 133 gets 10 and channel 9 gets
// 134.
TEST(DSPSub, CompressorPairLinksBothChannels) {
  DspFrame f;
  EXPECT_EQ(0, f.Cmd(1));
  dspsub_param_writer = RecordWrite;
  g_writes.clear();
  f.Alerts();
  EXPECT_EQ(126, f.Cmd(12, {6, 3, 1, 0, 2, 0, 1}));
  EXPECT_TRUE(Contains(f.Alerts(), "DSPSUB_CMD_SET_COMPRESSOR_PAIR: Invalid channel type 3!"));
  EXPECT_TRUE(g_writes.empty());
  EXPECT_EQ(126, f.Cmd(12, {5, 1, 1, 0, 2, 0, 1}));  // count too small
  EXPECT_TRUE(g_writes.empty());
  EXPECT_EQ(0, f.Cmd(12, {6, 1, 0x05, 0x01, 0x09, 0x00, 1}));  // A = 133, B = 9
  ASSERT_EQ(8u, g_writes.size());
  int linkA = 0, linkB = 0, enables = 0;
  for (const Write& w : g_writes) {
    EXPECT_EQ(6, w.space);
    if (w.category == 42 && w.index1 == 133) {
      linkA++;
      EXPECT_EQ(10, w.value);
    }
    if (w.category == 42 && w.index1 == 9) {
      linkB++;
      EXPECT_EQ(134, w.value);
    }
    if (w.category == 45) {
      enables++;
      EXPECT_EQ(1, w.value);
    }
  }
  EXPECT_EQ(2, linkA);
  EXPECT_EQ(2, linkB);
  EXPECT_EQ(4, enables);
  // The writer is a global and would otherwise go on recording in later tests.
  dspsub_param_writer = nullptr;
  EXPECT_EQ(126, f.Cmd(12, {6, 1, 0x05, 0x01, 0x09, 0x00, 1}));  // no writer: nothing set
}

}  // namespace
