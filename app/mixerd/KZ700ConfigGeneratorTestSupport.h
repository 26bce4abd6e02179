// KZ700ConfigGeneratorTestSupport.h: for the configuration generator's tests and benchmark: a
// builder of hardware configuration Messages, the golden configurations (one frame; three frames
// with network audio, room-acoustics, loopback and CobraNet cards; 32 frames with the host
// entry), a sender that records every sysex, and a reader that splits a recorded sysex into its
// target, subsystem, command and payload.
#ifndef VEXO_MIXERD_KZ700CONFIGGENERATORTESTSUPPORT_H
#define VEXO_MIXERD_KZ700CONFIGGENERATORTESTSUPPORT_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/kz700/LegacySysex.h"
#include "korvel/message/Message.h"

namespace vexo {
namespace testing {

using korvel::int32;
using korvel::MessageRef;
using korvel::uint8;

// A Message under construction: M().I("cdx", 3).Add("channel", M()...).
class M {
 public:
  M() : _m(korvel::GetMessageFromPool()) {}
  M& I(const char* name, int32 v) {
    (void)_m()->AddInt32(name, v);
    return *this;
  }
  M& B(const char* name, bool v) {
    (void)_m()->AddBool(name, v);
    return *this;
  }
  M& S(const char* name, const char* v) {
    (void)_m()->AddString(name, v);
    return *this;
  }
  M& Add(const char* name, const M& child) {
    (void)_m()->AddMessage(name, child._m);
    return *this;
  }
  const MessageRef& Ref() const { return _m; }
  korvel::Message& operator*() const { return *_m(); }

 private:
  MessageRef _m;
};

// A row of n channels with indices first, first + 1, ...; stp < -1 leaves "stp" out.
inline M ChannelRow(int32 first, int32 n, int32 stp = -100) {
  M row;
  for (int32 i = 0; i < n; i++) {
    M ch;
    ch.I("cdx", first + i);
    if (stp >= -1) ch.I("stp", stp);
    row.Add("channel", ch);
  }
  return row;
}

inline M Plugin(int32 type, int32 priority, std::vector<int32> params = {}) {
  M p;
  p.I("type", type).I("priority", priority);
  for (int32 v : params) p.I("param", v);
  return p;
}

inline M SlotWith(const M& card) { return M().Add("card", card); }

inline M EnabledFrame(const M& state) { return M().B("enabled", true).Add("state", state); }

inline M Counts(M config, int32 buses, int32 players, int32 vgroups, int32 assigns) {
  config.I("numbuses", buses).I("numplayers", players).I("numvgroups", vgroups);
  config.I("numassigns", assigns);
  return config;
}

// One frame: an input card with dynamics, delay and plug-ins of several priorities (two that are
// never sent), an output card with outputs and auxes (one aux asks for a free index), an empty
// slot and a card in slot 3.
inline MessageRef GoldenOneFrame() {
  M in;
  in.I("cardType", 12);
  M inRow = ChannelRow(0, 8);
  inRow.I("executeon", 0).I("mixpointlimit", 40);
  inRow.Add("plugins", M().B("dynamics", true).I("comptype", 2).B("delay", true).I("delayms", 5));
  inRow.Add("dspplugins", Plugin(3, 2, {1, 2}));
  inRow.Add("dspplugins", Plugin(1, 0, {-2, -5}).I("offset", 4).I("offset", 5));
  inRow.Add("dspplugins", Plugin(2, 0, {-4}).I("meteron", 1));
  inRow.Add("dspplugins", Plugin(5, 9, {7}));
  inRow.Add("dspplugins", M().I("priority", 1).I("param", 3));
  in.Add("row", inRow);

  M out;
  out.I("cardType", 13);
  M outRow = ChannelRow(0, 4, 0);
  outRow.Add("dspplugins", Plugin(4, 0).I("meteron", 2));
  out.Add("row", outRow);
  M auxRow = ChannelRow(0, 3, 1);
  auxRow.Add("channel", M().I("cdx", -1).I("stp", 1));
  out.Add("row", auxRow);

  M slot3;
  slot3.I("cardType", 12).Add("row", ChannelRow(8, 2));

  M state;
  state.Add("slot", SlotWith(in)).Add("slot", SlotWith(out)).Add("slot", M());
  state.Add("slot", SlotWith(slot3));
  M config = Counts(M(), 4, 2, 2, 3);
  config.B("samplesync", true).Add("frame", EnabledFrame(state));
  return config.Ref();
}

// Three frames. Frame 0: an input card and, in slot 4, a network audio card with network settings
// and a login, whose rows send to and return from frame 0 (mode 2) and go to frame 1 (mode 4).
// Frame 1: inputs processed on frame 2 (hidden passthroughs) and, in slot 5, a room-acoustics card
// (DSP 40) whose row runs there with its partner on frame 1 (mode 5). Frame 2: a loopback card
// and a CobraNet card with bundles 123456 and 7, address 10.0.0.5 and a clock source.
inline MessageRef GoldenThreeFrames() {
  M in0;
  in0.I("cardType", 12).Add("row", ChannelRow(0, 8));
  M net;
  net.I("cardType", 16).I("defaultchantype", 0);
  net.S("ip", "192.168.5.10").S("gateway", "192.168.5.1").S("netmask", "255.255.255.0");
  net.B("requirelogin", true).S("login", "show").S("passwd", "s3cret");
  M netRow0 = ChannelRow(8, 4);
  netRow0.I("remotemode", 2).I("executeon", 0).Add("dspplugins", Plugin(6, 0, {-2, -4}));
  M netRow1 = ChannelRow(12, 2);
  netRow1.I("remotemode", 4).I("executeon", 1).I("mixpointlimit", 12);
  netRow1.Add("dspplugins", Plugin(6, 1, {-4}).I("remoteframe", 1));
  net.Add("row", netRow0).Add("row", netRow1);
  M state0;
  state0.Add("slot", SlotWith(in0)).Add("slot", M()).Add("slot", M()).Add("slot", M());
  state0.Add("slot", SlotWith(net));

  M in1;
  M in1Row = ChannelRow(14, 4);
  in1Row.I("executeon", 2).I("mixpointlimit", 20).Add("dspplugins", Plugin(1, 0, {-2, -4}));
  in1.I("cardType", 12).Add("row", in1Row);
  M room;
  room.I("cardType", 18).I("dspid", 40).I("ambrid", 0);
  M roomRow = ChannelRow(18, 2);
  roomRow.I("remotemode", 5).I("executeon", 1);
  roomRow.Add("dspplugins", Plugin(7, 0, {-5}).I("remoteframe", 40));
  roomRow.Add("dspplugins", Plugin(8, 0, {}).I("remoteframe", 40).I("meteron", 3));
  room.Add("row", roomRow);
  M state1;
  state1.Add("slot", SlotWith(in1));
  for (int i = 0; i < 4; i++) state1.Add("slot", M());
  state1.Add("slot", SlotWith(room));

  M loop;
  loop.I("cardType", 22).Add("row", ChannelRow(0, 2, 0)).Add("row", ChannelRow(20, 2));
  M cobra;
  cobra.I("cardType", 1).S("ip", "10.0.0.5").I("clocksource", 3);
  M cobraRow0 = ChannelRow(22, 2);
  cobraRow0.I("bundleindex", 0).I("bundle", 123456);
  M cobraRow1 = ChannelRow(24, 2);
  cobraRow1.I("bundleindex", 1).I("bundle", 7);
  cobra.Add("row", cobraRow0).Add("row", cobraRow1);
  M state2;
  state2.Add("slot", SlotWith(loop)).Add("slot", SlotWith(cobra));

  M config = Counts(M(), 8, 4, 4, 4);
  config.Add("frame", EnabledFrame(state0)).Add("frame", EnabledFrame(state1));
  config.Add("frame", EnabledFrame(state2));
  return config.Ref();
}

// 32 frames of channelsPerFrame inputs each (rows of 8, dynamics and a plug-in on every row),
// and the host entry with a multitrack card and a system plug-in run on frame 5.
inline MessageRef GoldenThirtyTwoFrames(int32 channelsPerFrame = 8) {
  M config = Counts(M(), 32, 8, 16, 16);
  for (int32 f = 0; f < 32; f++) {
    M card;
    card.I("cardType", 12);
    for (int32 first = 0; first < channelsPerFrame; first += 8) {
      const int32 n = (channelsPerFrame - first < 8) ? channelsPerFrame - first : 8;
      M row = ChannelRow(f * channelsPerFrame + first, n);
      row.Add("plugins", M().B("dynamics", true).I("comptype", 1));
      row.Add("dspplugins", Plugin(1, 0, {-2, f}));
      card.Add("row", row);
    }
    config.Add("frame", EnabledFrame(M().Add("slot", SlotWith(card))));
  }
  M tracks;
  tracks.I("cardType", 17).I("tplmid", 0);
  M system;
  system.I("cardType", 40);
  M systemRow;
  systemRow.I("executeon", 5).Add("dspplugins", Plugin(9, 0, {1}).I("remoteframe", 5));
  system.Add("row", systemRow);
  config.Add("frame", EnabledFrame(M().Add("slot", SlotWith(tracks)).Add("slot", SlotWith(system))));
  return config.Ref();
}

// One recorded sysex, split: target is the single target byte, or "set:" and the mask bytes in
// hex for the wrapped form.
struct SplitSysex {
  std::string target;
  uint8 sub = 0;
  uint8 cmd = 0;
  std::vector<uint8> payload;
  std::vector<uint8> bytes;
};

// Records every sysex it is given.
class RecordingSysexSender : public ISysexSender {
 public:
  status_t SendSysex(const LegacySysex& sx) override {
    SplitSysex s;
    s.bytes.assign(sx.GetBytes(), sx.GetBytes() + sx.GetNumBytes());
    const std::vector<uint8>& b = s.bytes;
    size_t at = 3;
    if (b.size() >= 8 && b[3] == VT4SUB && b[5] == VT4_WRAPPER_COMMAND) {
      const size_t count = b[7];
      s.target = "set:" + std::to_string(b[6]) + ":";
      char hex[4];
      for (size_t i = 0; i < count && 8 + i < b.size(); i++) {
        snprintf(hex, sizeof(hex), "%02x", b[8 + i]);
        s.target += hex;
      }
      at = 8 + count + 2;  // behind the masks and the 1F 7E of the inner header
    } else if (b.size() >= 6) {
      s.target = std::to_string(b[4]);
    }
    if (at + 5 <= b.size()) {
      s.sub = b[at];
      s.cmd = b[at + 2];
      s.payload.assign(b.begin() + static_cast<long>(at) + 3, b.end() - 2);
    }
    sent.push_back(s);
    return korvel::B_NO_ERROR;
  }
  // The sysexes of one subsystem and command.
  std::vector<SplitSysex> Of(uint8 sub, uint8 cmd) const {
    std::vector<SplitSysex> out;
    for (const SplitSysex& s : sent) {
      if (s.sub == sub && s.cmd == cmd) out.push_back(s);
    }
    return out;
  }
  std::vector<SplitSysex> sent;
};

// Compares text with the golden file testdata/<name> beside this header: "" when they match,
// else what differs. With VANTREL_UPDATE_GOLDEN=1 the file is written from text instead.
inline std::string CompareWithGolden(const std::string& name, const std::string& text) {
  std::string path = __FILE__;
  path = path.substr(0, path.find_last_of('/')) + "/testdata/" + name;
  const char* update = getenv("VANTREL_UPDATE_GOLDEN");
  if (update != nullptr && update[0] == '1') {
    std::ofstream(path) << text;
    return std::string();
  }
  std::ifstream in(path);
  if (!in.good()) return path + " is missing; run once with VANTREL_UPDATE_GOLDEN=1";
  std::stringstream golden;
  golden << in.rdbuf();
  const std::string g = golden.str();
  if (g == text) return std::string();
  size_t at = 0;
  while (at < g.size() && at < text.size() && g[at] == text[at]) at++;
  const size_t line = static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
  return path + " differs from line " + std::to_string(line) + ": got \"" +
         text.substr(at, 80) + "\", golden \"" + g.substr(at, 80) + "\"";
}

// The number in k 7-bit groups at p, least significant first.
inline korvel::uint64 GroupsAt(const std::vector<uint8>& p, size_t at, size_t k) {
  korvel::uint64 v = 0;
  for (size_t i = 0; i < k; i++) v |= static_cast<korvel::uint64>(p.at(at + i)) << (7 * i);
  return v;
}

}  // namespace testing
}  // namespace vexo

#endif
