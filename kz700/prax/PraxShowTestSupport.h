// PraxShowTestSupport.h: a configured frame whose show is built over the link with the mixer (16)
// and cue list (17) commands, and the byte builders those commands need.
#ifndef KZ700_PRAX_PRAXSHOWTESTSUPPORT_H
#define KZ700_PRAX_PRAXSHOWTESTSUPPORT_H

#include <string>
#include <vector>

#include "kz700/prax/PraxMixerTestSupport.h"
#include "kz700/prax/PraxParams.h"
#include "kz700/prax/PraxRecall.h"

namespace prax {
namespace testing {

using kz700test::Bytes;

// W: a 14-bit value in two bytes, low first.
inline Bytes W(int v) { return Bytes{(uint8_t)(v & 0x7F), (uint8_t)((v >> 7) & 0x7F)}; }
// Cat: the byte strings one after the other.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Nibbles: each value as low nibble then high nibble, as the external command records carry it.
inline Bytes Nibbles(const Bytes& values) {
  Bytes out;
  for (uint8_t v : values) out.insert(out.end(), {(uint8_t)(v & 0x0F), (uint8_t)(v >> 4)});
  return out;
}

// ConfigureData: the data of a 16/0 configuration (bytes 6 to 39).
inline Bytes ConfigureData(int inputs, int buses, int assigns, int outputs, int players) {
  Bytes d(34, 0);
  auto put = [&](int byte, int v) {
    d[byte - 6] = (uint8_t)(v & 0x7F);
    d[byte - 5] = (uint8_t)((v >> 7) & 0x7F);
  };
  put(10, inputs);
  put(12, players);
  put(14, buses);
  put(16, assigns);
  put(32, 1000);
  put(34, outputs);
  return d;
}

// ShowFrame: a frame configured over the link with 8 inputs, 4 buses, 4 outputs and the players
// given, and a new, empty show document.
struct ShowFrame : MixerFrame {
  explicit ShowFrame(int players = 3) {
    EXPECT_EQ(0, Mix(0, ConfigureData(8, 4, 3, 4, players)));
    EXPECT_EQ(0, Cue(0));
    Tick();  // the players' clocks start at the frame's tick
  }
  ~ShowFrame() { PRAX_FreeCues(); }
  int Mix(int command, const Bytes& data = {}) {
    return Dispatch(kz700test::Frame(16, kFrameId, command, data));
  }
  int Cue(int command, const Bytes& data = {}) {
    return Dispatch(kz700test::Frame(17, kFrameId, command, data));
  }
  // PutEntry: 17/106 with the entry's cue, auto-follow and delay in milliseconds, then 17/108
  // 'i' at position.
  void PutEntry(int list, int entry, int cue, int position, int follow = 0x3fff, int delayMs = 0) {
    EXPECT_EQ(0, Cue(106, Cat({W(list), W(entry), W(cue), {0, 0, 0, 0}, W(follow), W(delayMs),
                               {0, 0, 0}, {0}})));
    EXPECT_EQ(0, Cue(108, Cat({W(list), W(entry), {'i'}, W(position)})));
  }
  // TwoEntryList: list 1 holding entries 10 and 11, both of cue 1.
  void TwoEntryList() {
    EXPECT_EQ(0, Cue(1, W(1)));
    EXPECT_EQ(0, Cue(2, Cat({W(1), {0}})));
    PutEntry(1, 10, 1, 0);
    PutEntry(1, 11, 1, 1);
  }
  // Externals: a subcue holding one command per record (type, box, wait and duration in tenths,
  // the three short bytes).
  struct Ext {
    int type, box, waitTenths, durationTenths, status, d1, d2;
  };
  void Externals(int subcue, const std::vector<Ext>& cmds) {
    EXPECT_EQ(0, Cue(4, Cat({W(18), W(subcue)})));
    for (size_t k = 0; k < cmds.size(); k++) {
      const Ext& c = cmds[k];
      EXPECT_EQ(0, Cue(70, Cat({W(subcue), W((int)k), {(uint8_t)c.type, (uint8_t)c.box, 0, 1},
                                W(c.waitTenths), W(c.durationTenths), W(0),
                                Nibbles({(uint8_t)c.status, (uint8_t)c.d1, (uint8_t)c.d2, 0, 0, 0}),
                                {0x55}})));
    }
  }
  // Shorts: the three-byte messages sent since from.
  std::vector<Bytes> Shorts(size_t from = 0) const {
    std::vector<Bytes> out;
    for (size_t i = from; i < sent.size(); i++)
      if (sent[i].size() == 3) out.push_back(sent[i]);
    return out;
  }
  // Report: the transport report the frame sends to the host.
  static Bytes Report(int command, int v1, int v2) {
    return kz700test::Frame(0x11, 0x3E, kFrameId, Cat({{(uint8_t)command}, W(v1), W(v2)}));
  }
  bool Sent(const Bytes& frame) const {
    for (const Bytes& r : sent)
      if (r == frame) return true;
    return false;
  }
  int CountSent(const Bytes& frame) const {
    int n = 0;
    for (const Bytes& r : sent) n += r == frame;
    return n;
  }
  // Live: the player's pending events that are not cancelled.
  static int Live(const PV44CueListPlayer* p) {
    int n = 0;
    for (uint32 i = 1; i <= p->Count(); i++) n += p->EventAt(i)->callback != nullptr;
    return n;
  }
};

}  // namespace testing
}  // namespace prax

#endif
