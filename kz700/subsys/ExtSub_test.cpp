// The external-control subsystem on a configured frame: its frames from the hub link (or, for
// the MIDI triggers, from a serial port) through the manager, its answers captured as they leave.
#include "kz700/subsys/ExtSub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kz700/prax/PraxParams.h"
#include "kz700/prax/PraxPlayers.h"
#include "kz700/prax/PraxTapers.h"
#include "kz700/subsys/VT4TestSupport.h"

namespace {

using namespace vt4test;

// ExtFrame: the host frame with the external-control subsystem's helpers.
struct ExtFrame : HostFrame {
  ExtFrame() {
    EXTSUB_SetCountClock(nullptr);
    LATCH_RD1 = 0;
    for (float& v : MISC_ADValues) v = 0;
    sent.clear();
  }
  ~ExtFrame() { EXTSUB_SetCountClock(nullptr); }
  int Ext(int command, const Bytes& data) { return Dispatch(Frame(37, kFrameId, command, data)); }
  // ShortFrom: a short message as a serial port delivers it.
  void ShortFrom(int port, uint8_t status, uint8_t d1, uint8_t d2) {
    MIDISysEx s;
    MIDITimedMsg m = {status, d1, d2, 0, 0};
    MIDISubSystemManager_HandleMsg(mgr, &s, &m, -1, port);
  }
  // Twice: the frames that Ext_SendReplySysex sends for each of these (the hub link gets each
  // once directly and once more from the copy handed back to this frame).
  static std::vector<Bytes> Twice(const std::vector<Bytes>& frames) {
    std::vector<Bytes> out;
    for (const Bytes& b : frames) out.insert(out.end(), {b, b});
    return out;
  }
  std::vector<std::string> Hexes() const {
    std::vector<std::string> out;
    for (const Bytes& b : sent) out.push_back(Hex(b));
    return out;
  }
  static std::vector<std::string> Hexes(const std::vector<Bytes>& frames) {
    std::vector<std::string> out;
    for (const Bytes& b : frames) out.push_back(Hex(b));
    return out;
  }
  int CountSent(const Bytes& frame) const {
    int n = 0;
    for (const Bytes& r : sent) n += r == frame;
    return n;
  }
  // Poll: one pass of the manager's poll, as each tick of the frame's loop makes it.
  void Poll() { MIDISubSystemManager_Poll(mgr); }
  // Frames: what was sent but the alerts.
  std::vector<Bytes> Frames() const {
    std::vector<Bytes> out;
    for (const Bytes& b : sent)
      if (!(b.size() > 3 && b[3] == 0)) out.push_back(b);
    return out;
  }
  const EXTSUB_Button& Button(int n) const { return EXTSUB_Record()->buttons[n]; }
  EXTSUB_ALC& ALC(int n) const { return EXTSUB_Record()->alcs[n]; }
};

Bytes Reply(int command, const Bytes& data) { return Frame(37, 0x3E, kFrameId, Cat({{(uint8_t)command}, data})); }
Bytes Ack(int command, int result) { return Frame(0x7F, 0x3E, kFrameId, {0x7F, 3, 37, (uint8_t)command, (uint8_t)result}); }
// SetButton: command 0's data with every field and the message.
Bytes SetButton(int number, int enabled, int trigger, int status, int d1, int d2, int route, const Bytes& message) {
  return Cat({{9, (uint8_t)number, (uint8_t)enabled, (uint8_t)trigger, (uint8_t)(status >> 4), (uint8_t)(status & 15),
               (uint8_t)d1, (uint8_t)d2, (uint8_t)route, (uint8_t)message.size()},
              message});
}
// AlcData: command 2's data with every field.
Bytes AlcData(int number, int enable, int kind, int point, int seconds, int print, int lowSound, int highSound,
              int calibration, int category, int i0, int i1, int lowControl, int highControl) {
  return Cat({{21, (uint8_t)number, (uint8_t)enable, (uint8_t)kind},
              W(point),
              W(seconds),
              W(print),
              {(uint8_t)lowSound, (uint8_t)highSound, (uint8_t)(calibration + 64), (uint8_t)category},
              W(i0),
              W(i1),
              {(uint8_t)(lowControl + 100), (uint8_t)(highControl + 100)},
              W(0)});
}

TEST(ExtSubButtons, AHardwareTriggerSendsItsFrameOnARisingEdgeOnly) {
  ExtFrame f;
  const Bytes next = {0x1F, 0x7E, 0x11, 0x7F, 0x4D};
  ASSERT_EQ(0, f.Ext(0, SetButton(5, 1, 0x71, 0, 0, 0, 62, next)));
  EXPECT_EQ(113, f.Button(5).type);
  EXPECT_EQ(1, f.Button(5).input);
  EXPECT_EQ(1, f.Button(5).invert);
  // The analog input reads 0, so the inverted state is 1 at once; the command set the last state
  // to 1, so nothing is sent.
  f.Poll();
  EXPECT_TRUE(f.Frames().empty());
  MISC_ADValues[9] = 1.0f;  // the input rises: the inverted state falls
  f.Poll();
  EXPECT_TRUE(f.Frames().empty());
  MISC_ADValues[9] = 0.0f;  // and back: a rising edge of the state
  f.Poll();
  const Bytes frame = Frame(0x11, 0x7F, 0x4D, {});
  EXPECT_EQ(1, f.CountSent(frame));
  EXPECT_TRUE(f.Alerted("External Trigger #6 activated by Analog Input #2"));
  f.Poll();
  EXPECT_EQ(1, f.CountSent(frame));

  // A digital input, not inverted: bit 8 + n of the latch word.
  ASSERT_EQ(0, f.Ext(0, SetButton(7, 1, 0x42, 0, 0, 0, 62, next)));
  EXPECT_EQ(2, f.Button(7).input);
  f.Poll();
  LATCH_RD1 = 1u << 10;
  f.Poll();
  EXPECT_EQ(2, f.CountSent(frame));
  EXPECT_TRUE(f.Alerted("External Trigger #8 activated by Digital Input #3"));
}

TEST(ExtSubButtons, MidiMessagesFromAPortInTheMaskSendTheMacro) {
  ExtFrame f;
  // Button 2: port mask 0b101, note on 60 velocity 100, macro 0 (go) towards the host link.
  ASSERT_EQ(0, f.Ext(1, {9, 2, 1, 5, 9, 0, 60, 100, 62, 0}));
  ASSERT_EQ(0, f.Ext(1, {9, 3, 1, 1, 0xC, 0, 7, 0, 62, 6}));  // program change 7: recall cue 0
  const Bytes go = Frame(0x11, 0x7F, 0x50, {});
  EXPECT_EQ("F0 1F 7E 11 7F 50 03 F7", Hex(go));
  const Bytes recall = Frame(0x11, 0x7F, 0x1D, {0, 0});
  const struct {
    int port, status, d1, d2;
    Bytes sent;  // empty: nothing
  } cases[] = {
      {0, 0x90, 60, 100, go},     {2, 0x90, 60, 100, go},       {1, 0x90, 60, 100, {}},
      {-1, 0x90, 60, 100, {}},    {0, 0x90, 60, 99, {}},        {0, 0x91, 60, 100, {}},
      {0, 0xC0, 7, 55, recall},   {0, 0xC0, 8, 0, {}},
  };
  for (const auto& c : cases) {
    f.sent.clear();
    f.ShortFrom(c.port, (uint8_t)c.status, (uint8_t)c.d1, (uint8_t)c.d2);
    const std::vector<Bytes> frames = f.Frames();
    if (c.sent.empty()) {
      EXPECT_TRUE(frames.empty()) << c.port << " " << c.status << " " << c.d1 << " " << c.d2;
    } else {
      ASSERT_EQ(1u, frames.size()) << c.port << " " << c.status;
      EXPECT_EQ(Hex(c.sent), Hex(frames[0]));
      EXPECT_TRUE(f.Alerted(std::string("External Trigger #") + (c.status == 0x90 ? "3" : "4") + " activated by EMU???"));
    }
  }
}

TEST(ExtSubButtons, BadSetupsAnswer124AndKeepWhatTheyDoNotReach) {
  ExtFrame f;
  const Bytes message = {0x1F, 0x7E, 0x11, 0x7F, 0x4F};
  ASSERT_EQ(0, f.Ext(0, SetButton(4, 1, 3, 0x90, 1, 2, 62, message)));
  const struct {
    const char* what;
    int command;
    Bytes data;
    int result;
  } cases[] = {
      {"no count", 0, {0}, 124},
      {"message longer than 20", 0, {9, 4, 1, 3, 9, 0, 1, 2, 62, 21}, 124},
      {"macro 8", 1, {9, 4, 1, 3, 9, 0, 1, 2, 62, 8}, 124},
      // The count claims the whole setup; the frame stops after the trigger byte.
      {"count larger than the frame", 0, {9, 4, 1, 3}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, f.Ext(c.command, c.data)) << c.what;
    EXPECT_EQ(0x90, f.Button(4).status) << c.what;
    EXPECT_EQ(62, f.Button(4).route) << c.what;
    EXPECT_EQ(5, f.Button(4).length) << c.what;
  }
  // A message whose bytes are not all in the frame: the alert, an empty message, 124.
  Bytes cut = SetButton(4, 1, 3, 0x90, 1, 2, 62, message);
  cut[9] = 10;
  EXPECT_EQ(124, f.Ext(0, cut));
  EXPECT_TRUE(f.AlertedWith("Not enough sysex bytes provided for button 4 (Expected 10 bytes, got 5)"));
  EXPECT_EQ(0, f.Button(4).length);
}

TEST(ExtSubCueSelect, AProgramChangeSelectsTheCueOfItsPage) {
  ExtFrame f;
  ASSERT_EQ(124, f.Ext(4, {1, 2}));
  ASSERT_EQ(0, f.Ext(4, {2, 2, 1}));  // channel 3 (2), port 0 only
  f.ShortFrom(0, 0xB2, 0, 3);       // page 3
  f.ShortFrom(0, 0xC2, 5, 0);
  const Bytes select = Frame(0x11, 0x3F, 0x1E, W(305));
  EXPECT_EQ(1, f.CountSent(select));
  f.ShortFrom(1, 0xC2, 5, 0);     // a port outside the mask
  f.ShortFrom(0, 0xC3, 5, 0);     // another channel
  f.ShortFrom(-1, 0xC2, 5, 0);    // the hub link
  EXPECT_EQ(1, f.CountSent(select));
  ASSERT_EQ(0, f.Ext(4, {2, 16, 1}));  // off
  f.ShortFrom(0, 0xC2, 5, 0);
  EXPECT_EQ(1, f.CountSent(select));
}

TEST(ExtSubQueries, CurrentCueOfAPlayer) {
  ExtFrame f;
  prax::GetCueListPlayerByIndex(1)->currentCueID = 300;
  EXPECT_EQ(-1, f.Ext(64, {2, 9, 1}));
  EXPECT_EQ(f.Hexes(f.Twice({Reply(0x40, {3, 9, 300 & 0x7F, 300 >> 7}), Ack(64, 0)})), f.Hexes());
  f.sent.clear();
  prax::GetCueListPlayerByIndex(0)->currentCueID = -5;  // negative reads 0; the player defaults to 0
  EXPECT_EQ(-1, f.Ext(64, {1, 4}));
  EXPECT_EQ(f.Hexes(f.Twice({Reply(0x40, {3, 4, 0, 0}), Ack(64, 0)})), f.Hexes());
  f.sent.clear();
  EXPECT_EQ(24, f.Ext(64, {2, 9, 7}));  // no player 7
  EXPECT_EQ(-1, f.Ext(64, {0, 9, 1}));
  EXPECT_EQ(f.Hexes(f.Twice({Ack(64, 124)})), f.Hexes(std::vector<Bytes>(f.sent.end() - 2, f.sent.end())));
}

TEST(ExtSubQueries, OneValueAsNumberTextOrUnknown) {
  ExtFrame f;
  prax::PV44SetValue(0, PV44ControlPointSpec{14, 3, 0, 0}, 1234);
  EXPECT_EQ(-1, f.Ext(65, Cat({{6, 11, 14}, W(3), W(0)})));
  EXPECT_EQ(f.Hexes(f.Twice({Reply(0x41, Cat({{9, 11, 14}, W(3), W(0), W(1234), {0}})), Ack(65, 0)})), f.Hexes());

  f.sent.clear();
  VT4SetValue(6, PV44ControlPointSpec{29, 0, 0, 0}, 0, "10.1.2.255", -1, -1, -1);
  EXPECT_EQ(-1, f.Ext(65, Cat({{7, 12, 29}, W(0), W(0), {6}})));
  const std::string t = "10.1.2.255";
  const Bytes text = Frame(37, 0x3E, kFrameId,
                           Cat({{0x17, 12, 6, 29}, W(0), W(0), {(uint8_t)(t.size() + 1)}, Bytes(t.begin(), t.end()), {0}}));
  EXPECT_EQ(f.Hexes(f.Twice({text, Ack(65, 0)})), f.Hexes());

  f.sent.clear();
  EXPECT_EQ(-1, f.Ext(65, Cat({{6, 11, 14}, W(900), W(0)})));  // no input 900
  EXPECT_TRUE(f.AlertedWith("&eGetValue:  Unknown CP space="));
  EXPECT_EQ(Hex(Ack(65, 0)), Hex(f.sent.back()));
  EXPECT_EQ(-1, f.Ext(65, Cat({{5, 11, 14}, W(3), {0}})));
  EXPECT_EQ(Hex(Ack(65, 124)), Hex(f.sent.back()));
}

TEST(ExtSubQueries, RunsOfValues) {
  ExtFrame f;
  for (int i = 0; i < 8; i++) prax::PV44SetValue(0, PV44ControlPointSpec{14, i, 0, 0}, 100.0f * (float)i + 7);
  // Index 1 runs from 0 to 5 over input 3: six values.
  EXPECT_EQ(-1, f.Ext(66, Cat({{10, 1, 14}, W(3), W(0), W(3), W(5)})));
  Bytes six;
  for (int k = 0; k < 6; k++) six = Cat({six, W(307)});
  EXPECT_EQ(Hex(Reply(0x42, Cat({{23, 1, 14}, W(3), W(0), W(3), W(5), six, {0}}))), Hex(f.sent[0]));
  // Index 0 runs from 2 to 5, space given.
  f.sent.clear();
  EXPECT_EQ(-1, f.Ext(66, Cat({{11, 1, 14}, W(2), W(0), W(5), W(0), {0}})));
  EXPECT_EQ(Hex(Reply(0x42, Cat({{19, 1, 14}, W(2), W(0), W(5), W(0), W(207), W(307), W(407), W(507), {0}}))),
            Hex(f.sent[0]));

  const struct {
    const char* what;
    Bytes data;
    const char* alert;
  } bad[] = {
      {"both indices differ", Cat({{10, 1, 14}, W(2), W(0), W(5), W(1)}), "&eBad GetValue1: "},
      {"runs backwards", Cat({{10, 1, 14}, W(3), W(5), W(3), W(0)}), "&eBad GetValue1: "},
      {"33 values", Cat({{10, 1, 14}, W(3), W(0), W(3), W(32)}), "&eBad GetValue1: "},
      {"count below 10", Cat({{9, 1, 14}, W(3), W(0), W(3), W(5)}), "&eBad GetValue2: "},
  };
  for (const auto& c : bad) {
    f.sent.clear();
    EXPECT_EQ(-1, f.Ext(66, c.data)) << c.what;
    EXPECT_TRUE(f.AlertedWith(c.alert)) << c.what;
    EXPECT_EQ(Hex(Ack(66, 124)), Hex(f.sent.back())) << c.what;
  }
  EXPECT_TRUE(f.AlertedWith("F0 1F 7E 25 38 42  9  1  E  3  0  0  0  3  0  5"));
}

TEST(ExtSubQueries, ValuesForAnotherFrameGoTowardsIt) {
  ExtFrame f;
  prax::PV44SetValue(0, PV44ControlPointSpec{14, 1, 0, 0}, 1500);
  // Towards the host (62): subsystem 49, command 70, an echo byte 9, two specs, the second unknown.
  EXPECT_EQ(0, f.Ext(67, Cat({{15, 62, 49, 70, 9, 2, 14}, W(1), W(0), {127}, W(0), W(0)})));
  ASSERT_EQ(1u, f.sent.size());
  EXPECT_EQ(Hex(Frame(49, 62, 70, Cat({{7, kFrameId, 2, 9}, W(1500), {127, 127}}))), Hex(f.sent[0]));
  EXPECT_EQ(124, f.Ext(67, Cat({{14, 62, 49, 70, 9, 2, 14}, W(1), W(0), {127}, W(0), W(0)})));
  EXPECT_EQ(124, f.Ext(67, {4, 62, 49, 70, 9}));
  // The count covers the specs but the frame does not: clipped, so 124.
  EXPECT_EQ(124, f.Ext(67, Cat({{15, 62, 49, 70, 9, 2, 14}, W(1), W(0)})));
  EXPECT_EQ(1u, f.sent.size());
}

// Batch: an acknowledged batch whose bytes from 12 on are the frames given, the last one without
// its checksum and F7 (the batch's parser adds them).
Bytes Batch(const Bytes& token, const std::vector<Bytes>& frames) {
  Bytes inner;
  for (size_t i = 0; i < frames.size(); i++) {
    Bytes f = frames[i];
    f.erase(f.begin());  // F0
    if (i + 1 == frames.size()) f.resize(f.size() - 2);
    if (i > 0) inner.push_back(0xF0);
    inner.insert(inner.end(), f.begin(), f.end());
  }
  return Cat({token, {0}, inner});
}

TEST(ExtSubAckWrapper, HandlesItsFramesAndAnswersWhenItNamesThisFrame) {
  const struct {
    int target;
    bool answers;
  } cases[] = {{kFrameId, true}, {63, true}, {59, true}, {60, true}, {12, false}, {kFrameId + 64, true}};
  for (const auto& c : cases) {
    ExtFrame f;
    const Bytes token = {(uint8_t)c.target, 1, 2, 3, 4};
    const Bytes b = Batch(token, {Frame(37, kFrameId, 4, {2, 5, 3}), Frame(37, 63, 0, SetButton(9, 1, 3, 0x90, 1, 2, 62, {0}))});
    EXPECT_EQ(0, f.Dispatch(Frame(37, kFrameId, 6, b))) << c.target;
    EXPECT_EQ(5, EXTSUB_Record()->cueChannel) << c.target;
    EXPECT_EQ(3, EXTSUB_Record()->cuePortMask) << c.target;
    EXPECT_TRUE(f.Button(9).enabled) << c.target;
    const Bytes answer = Reply(0x44, token);
    EXPECT_EQ(c.answers ? 1 : 0, f.CountSent(answer)) << c.target;
  }
  ExtFrame f;
  EXPECT_EQ(124, f.Ext(6, {1, 2, 3, 4, 5}));
}

TEST(ExtSubAckWrapper, BatchesInsideBatchesStopAtTheNestingLimit) {
  ExtFrame f;
  // Twenty batches, each wrapping the next; the innermost sets the cue-select channel.
  Bytes frame = Frame(37, kFrameId, 4, {2, 9, 1});
  for (int i = 0; i < 20; i++) frame = Frame(37, kFrameId, 6, Batch({12, 0, 0, 0, 0}, {frame}));
  EXPECT_EQ(0, f.Dispatch(frame));
  EXPECT_EQ(16, EXTSUB_Record()->cueChannel);
  EXPECT_TRUE(f.AlertedWith("nesting limit"));
  // Within the limit the innermost frame is reached.
  frame = Frame(37, kFrameId, 4, {2, 9, 1});
  for (int i = 0; i < VT4_NESTING_LIMIT; i++) frame = Frame(37, kFrameId, 6, Batch({12, 0, 0, 0, 0}, {frame}));
  EXPECT_EQ(0, f.Dispatch(frame));
  EXPECT_EQ(9, EXTSUB_Record()->cueChannel);
}

TEST(ExtSubALC, RangesCalibrationAndTheLevelItSends) {
  ExtFrame f;
  // ALC 0 on input 1 of this frame, both control levels −100: an invalid range on the first do.
  ASSERT_EQ(0, f.Ext(2, AlcData(0, 1, 0, 1, 4, 0, 0, 100, 0, 14, 2, 0, -100, -100)));
  ASSERT_TRUE(f.ALC(0).valid);
  EXPECT_TRUE(f.Alerted("EXTSUB DUMP: ALC #0"));
  EXPECT_TRUE(f.Alerted("dur : 4"));
  ASSERT_EQ(0, f.Ext(3, {6, 0, 1, 1, 1, 1, 0}));
  EXPECT_TRUE(f.Alerted("&e[ERROR] ALC #0:\tinvalid range"));
  EXPECT_FALSE(f.ALC(0).doEnabled);
  EXPECT_EQ(0, f.CountSent(Frame(16, 63, 9, Cat({{14}, W(2), W(0)}))));
  // With the stub DSP the average is 0: the calibration asks target + 80.
  ASSERT_EQ(0, f.Ext(5, {2, 0, 64 + 10}));
  EXPECT_TRUE(f.Alerted("[INFO] ALC #0:\tRequired calibration value: 90"));

  // Controls −40 to 0 dB over sounds 0 to 100: a level of −80 is clamped to 0, the gain is −40 dB,
  // sent to every frame (this one included) as the level of input 2.
  ASSERT_EQ(0, f.Ext(2, AlcData(0, 1, 0, 1, 4, 0, 0, 100, 0, 14, 2, 0, -40, 0)));
  ASSERT_EQ(0, f.Ext(3, {6, 0, 1, 1, 1, 1, 0}));
  prax::PRAX_FillTapers();
  const int position = (int)prax::global_tapers[0]->lut_db_to_mm[1200];
  EXPECT_EQ(1, f.CountSent(Frame(16, 63, 9, Cat({{14}, W(2), W(0), W(position)}))));
  EXPECT_TRUE(f.Alerted("ALC #0:\tn=0.000000 spl, gain=-40.000000 db DOIT=1"));
  EXPECT_EQ((uint32_t)position, f.Read(14, 2));

  // An I/O point of no frame or of another frame: not valid, so nothing is done.
  ASSERT_EQ(0, f.Ext(2, AlcData(1, 1, 0, 300, 4, 0, 0, 100, 0, 14, 2, 0, -40, 0)));
  EXPECT_FALSE(f.ALC(1).valid);
  f.sent.clear();
  ASSERT_EQ(0, f.Ext(3, {6, 1, 1, 1, 1, 1, 0}));
  ASSERT_EQ(0, f.Ext(5, {2, 1, 64}));
  EXPECT_FALSE(f.AlertedWith("PerformDo"));
  EXPECT_FALSE(f.AlertedWith("calibration"));

  // A do whose count stops after the enable: the flags it does not carry read 0 (no print,
  // no send), whatever bytes follow.
  f.sent.clear();
  ASSERT_EQ(0, f.Ext(3, {2, 0, 1}));
  EXPECT_TRUE(f.ALC(0).doEnabled);
  EXPECT_FALSE(f.ALC(0).doPrint);
  EXPECT_FALSE(f.ALC(0).doSend);
  EXPECT_EQ(0, f.ALC(0).doSeconds);
  EXPECT_FALSE(f.AlertedWith("Sending message"));

  // A setup shorter than its fields changes only the enable flag.
  ASSERT_EQ(0, f.Ext(2, {20, 0, 0, 0, 5, 0}));
  EXPECT_FALSE(f.ALC(0).enabled);
  EXPECT_EQ(1, f.ALC(0).point);
  EXPECT_FLOAT_EQ(-40, f.ALC(0).lowControl);
  EXPECT_EQ(124, f.Ext(2, {1, 0}));
  EXPECT_EQ(124, f.Ext(2, {2, 8, 1}));
  EXPECT_EQ(124, f.Ext(3, {1, 0}));
  EXPECT_EQ(124, f.Ext(5, {2, 8, 1}));
}

uint32_t s_count = 0;
uint32_t Count() { return s_count; }

TEST(ExtSubALC, SecondsComeFromTheTickCounterAndDrivePrintAndDo) {
  ExtFrame f;
  s_count = 1000;
  EXTSUB_SetCountClock(Count);
  // Print every 2 seconds, do every 3 seconds (print on, send off).
  ASSERT_EQ(0, f.Ext(2, AlcData(0, 1, 0, 1, 4, 2, 0, 100, 0, 14, 2, 0, -40, 0)));
  ASSERT_EQ(0, f.Ext(3, {6, 0, 1, 1, 0, 3, 0}));
  f.sent.clear();
  auto printed = [&] {
    int n = 0;
    for (const Bytes& r : f.sent) n += r.size() > 10 && std::string(r.begin() + 8, r.end() - 2) == "ALC #0:\tspl=-80.000000";
    return n;
  };
  auto done = [&] {
    int n = 0;
    for (const Bytes& r : f.sent) n += r.size() > 10 && std::string(r.begin() + 8, r.end() - 2) == "ALC_PerformDo ENTER";
    return n;
  };
  f.Poll();  // within the first second
  EXPECT_EQ(0, printed());
  for (int second = 1; second <= 6; second++) {
    s_count += EXTSUB_ALC_SECOND_COUNTS + 1;
    f.Poll();
    f.Poll();  // a second pass within the same second counts nothing
    EXPECT_EQ(second / 2, printed()) << second;
    EXPECT_EQ(second / 3, done()) << second;
  }
  EXPECT_EQ(4, f.ALC(0).samples);
}

TEST(ExtSubALC, RunningAverageOverItsLength) {
  EXTSUB_ALC a;
  const struct {
    int seconds;
    std::vector<float> samples;
    float average;
  } cases[] = {
      {1, {5, 9}, 9},
      {3, {3, 6}, 4.5f},
      {3, {3, 6, 9, 12}, 9},
      {4096, std::vector<float>(5000, 2.0f), 2},
  };
  for (const auto& c : cases) {
    a.averageSeconds = c.seconds;
    for (float& v : a.ring) v = 0;
    a.ringIndex = a.samples = 0;
    a.sum = a.average = 0;
    for (float x : c.samples) EXTSUB_ALC_UpdateRunningAverage(&a, x);
    EXPECT_FLOAT_EQ(c.average, a.average) << c.seconds;
  }
}

TEST(ExtSubALC, AnAverageLongerThanItsRingIsCutToTheRing) {
  ExtFrame f;
  ASSERT_EQ(0, f.Ext(2, AlcData(2, 1, 0, 1, 5000, 0, 0, 100, 0, 14, 2, 0, -40, 0)));
  EXPECT_EQ(EXTSUB_ALC_RING, f.ALC(2).averageSeconds);
  for (int i = 0; i < EXTSUB_ALC_RING; i++) EXTSUB_ALC_UpdateRunningAverage(&f.ALC(2), 1.0f);
  for (int i = 0; i < EXTSUB_ALC_RING; i++) EXTSUB_ALC_UpdateRunningAverage(&f.ALC(2), 3.0f);
  EXPECT_FLOAT_EQ(3.0f, f.ALC(2).average);
}

TEST(ExtSub, ResetRestoresEveryButtonAndALC) {
  ExtFrame f;
  ASSERT_EQ(0, f.Ext(0, SetButton(4, 1, 3, 0x90, 1, 2, 62, {1, 2})));
  ASSERT_EQ(0, f.Ext(2, AlcData(3, 1, 0, 1, 4, 0, 0, 100, 0, 14, 2, 0, -40, 0)));
  ASSERT_EQ(0, f.Ext(4, {2, 5, 3}));
  ASSERT_EQ(0, f.Dispatch(Frame(0x7F, kFrameId, 0, {1, 37})));  // control 0: reset subsystem 37
  EXPECT_FALSE(f.Button(4).enabled);
  EXPECT_EQ(-1, f.Button(4).route);
  EXPECT_EQ(255, f.Button(4).status);
  EXPECT_FALSE(f.ALC(3).enabled);
  EXPECT_EQ(3, f.ALC(3).number);
  EXPECT_FLOAT_EQ(100, f.ALC(3).highSound);
  EXPECT_EQ(16, EXTSUB_Record()->cueChannel);
  EXPECT_EQ(15, EXTSUB_Record()->cuePortMask);
  EXPECT_EQ(126, f.Ext(7, {0}));
}

}  // namespace
