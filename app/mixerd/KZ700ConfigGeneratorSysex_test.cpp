#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/kz700/KZ700TestSupport.h"
#include "app/mixerd/KZ700ConfigGenerator.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::ChannelRow;
using testing::EnabledFrame;
using testing::GroupsAt;
using testing::M;
using testing::Plugin;
using testing::RecordingSysexSender;
using testing::ScopedSysexLog;
using testing::SlotWith;
using testing::SplitSysex;
using Bytes = std::vector<uint8>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The stream that configuring all DSPs of config sends (with the start command).
struct Stream {
  RecordingSysexSender sender;
  uint8 networkFrame = 127;
};

void Configure(const Message& config, Stream& s, const Message* options = nullptr,
               bool start = true) {
  KZ700ConfigGenerator gen(s.sender);
  gen.ConfigureMixer(gen.GetAllDSPsInConfig(config), config, options, start, true,
                     &s.networkFrame);
}

std::string Hex(const Bytes& b) {
  std::string out;
  char h[4];
  for (uint8 v : b) {
    snprintf(h, sizeof(h), "%02x", v);
    out += h;
  }
  return out;
}

TEST(KZ700ConfigureMixer, GoldenStreamsMatchByteForByte) {
  // One sysex a line, in hex. VANTREL_UPDATE_GOLDEN=1 rewrites the files from this build.
  struct Case {
    const char* name;
    MessageRef config;
  };
  const Case cases[] = {{"config_one_frame", testing::GoldenOneFrame()},
                        {"config_three_frames", testing::GoldenThreeFrames()},
                        {"config_32_frames", testing::GoldenThirtyTwoFrames()}};
  M options;
  options.B("grx-send-0-0", true);
  for (const Case& k : cases) {
    Stream s;
    Configure(*k.config(), s, &*options);
    std::string text;
    for (const SplitSysex& sx : s.sender.sent) text += Hex(sx.bytes) + "\n";
    EXPECT_EQ(testing::CompareWithGolden(std::string(k.name) + ".hex", text), "");
  }
}

TEST(KZ700ConfigureMixer, OneFrameStreamInOrder) {
  MessageRef config = testing::GoldenOneFrame();
  Stream s;
  Configure(*config(), s);
  const std::vector<SplitSysex>& sent = s.sender.sent;

  // The kinds in order: 8 bundle assignments, the I/O points, global settings, plug-ins, meter
  // subchains, mix points and summary of DSP 0, start.
  std::vector<std::string> kinds;
  for (const SplitSysex& sx : sent) {
    char k[32];
    snprintf(k, sizeof(k), "%02x/%02x>%s", sx.sub, sx.cmd, sx.target.c_str());
    if (kinds.empty() || kinds.back().rfind(k, 0) != 0) {
      kinds.push_back(k);
    } else {
      kinds.back() += "+";
    }
  }
  const std::vector<std::string> expected = {
      "29/01>0+++++++", "7d/05>0", "7d/07>0+++++++++++++++++", "7d/06>0", "7d/00>0",
      "7d/02>0+++",     "7d/01>0", "7d/08>0",                  "00/22>0", "10/00>0",
      "10/1c>0"};
  EXPECT_EQ(kinds, expected);

  // I/O points last to first: the aux made last goes first, input 0 last.
  const std::vector<SplitSysex> points = s.sender.Of(DSPSUB, 7);
  ASSERT_EQ(points.size(), 18u);
  EXPECT_EQ(points.front().payload.size(), 26u);
  EXPECT_EQ(GroupsAt(points.front().payload, 7, 2), 9u);
  EXPECT_EQ(points.back().payload,
            (Bytes{0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 127, 2, 0, 0, 0, 0, 0, 0, 0, 127, 0, 2, 127,
                   50, 0}));

  // Global settings: sample sync, 0 and the release version 4.6.1 from patch to major.
  EXPECT_EQ(s.sender.Of(DSPSUB, 0).at(0).payload, (Bytes{1, 0, 1, 6, 4}));

  // Plug-ins of a row by priority, in Message order within one; priority 9 and a plug-in without
  // a type are not sent. -2, -5 and -4 take the row's link, expansion and passthrough bases.
  const std::vector<SplitSysex> plugins = s.sender.Of(DSPSUB, 2);
  ASSERT_EQ(plugins.size(), 4u);
  EXPECT_EQ(plugins[0].payload, (Bytes{0, 0, 1, 4, 0, 5, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(plugins[1].payload,
            (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(plugins[2].payload[2], 3);
  EXPECT_EQ(plugins[3].payload[2], 4);
  EXPECT_EQ(plugins[3].payload[1], 1);  // the output row's subchain

  // Meter subchains of frame 0: meter 1 the input row's subchain, meter 2 the output row's.
  EXPECT_EQ(s.sender.Of(DSPSUB, 8).at(0).payload, (Bytes{6, 0, 0, 1, 0, 127, 0}));
  // Mix points: the row's limit for DSP 0.
  EXPECT_EQ(s.sender.Of(SYSSUB, 0x22).at(0).payload, (Bytes{2, 40, 0}));
  // Summary: A (no "stp") 10, B ("stp" <= 0) 4, C ("stp" >= 1) 3, the counts, 8 as the larger of
  // 8 and B + C, one frame.
  const Bytes summary = s.sender.Of(PRAXSUB, 0).at(0).payload;
  ASSERT_EQ(summary.size(), 34u);
  std::vector<uint64> numbers;
  for (size_t i = 0; i < 17; i++) numbers.push_back(GroupsAt(summary, 2 * i, 2));
  EXPECT_EQ(numbers, (std::vector<uint64>{10, 0, 10, 2, 4, 3, 4, 3, 2, 0, 0, 0, 0, 0, 8, 3, 1}));
  EXPECT_EQ(sent.back().payload, (Bytes{0x38}));
}

TEST(KZ700ConfigureMixer, SummaryTakesTheLargerOf8AndOutputsPlusAuxes) {
  struct Case {
    int32 outputs;
    int32 auxes;
    uint64 fifteenth;
  };
  const Case cases[] = {{3, 4, 8}, {4, 4, 8}, {5, 4, 9}, {12, 20, 32}};
  for (const Case& k : cases) {
    M card;
    card.I("cardType", 13).Add("row", ChannelRow(0, k.outputs, 0));
    card.Add("row", ChannelRow(0, k.auxes, 2));
    M config;
    config.Add("frame", EnabledFrame(M().Add("slot", SlotWith(card))));
    Stream s;
    Configure(*config, s);
    const Bytes summary = s.sender.Of(PRAXSUB, 0).at(0).payload;
    EXPECT_EQ(GroupsAt(summary, 28, 2), k.fifteenth) << k.outputs << "+" << k.auxes;
    EXPECT_EQ(GroupsAt(summary, 12, 2), static_cast<uint64>(k.outputs));
    EXPECT_EQ(GroupsAt(summary, 14, 2), static_cast<uint64>(k.auxes));
    EXPECT_EQ(GroupsAt(summary, 4 * 2, 2), 0u);  // "numbuses" absent
  }
}

TEST(KZ700ConfigureMixer, CardSettingsOfTheThreeFrames) {
  MessageRef config = testing::GoldenThreeFrames();
  M options;
  options.B("grx-send-0-0", true);
  ScopedSysexLog log;
  Stream s;
  Configure(*config(), s, &*options);

  // Bundles 2 to 9 cleared to every DSP, then the rows' bundles to frame 2 alone: 123456 cut to
  // five digits, 7 padded with NUL bytes.
  const std::vector<SplitSysex> bundles = s.sender.Of(0x29, 1);
  ASSERT_EQ(bundles.size(), 8u + 3u);
  EXPECT_EQ(bundles[0].target, "set:0:070000000020");
  EXPECT_EQ(bundles[0].payload, (Bytes{8, 2, 0, '0', 0, 0, 0, 0, 0}));
  EXPECT_EQ(bundles[8].target, "2");
  EXPECT_EQ(bundles[8].payload, (Bytes{8, 0, 0, '1', '2', '3', '4', '5', 0}));
  EXPECT_EQ(bundles[9].payload, (Bytes{8, 1, 0, '7', 0, 0, 0, 0, 0}));
  // The CobraNet card's address as four three-digit groups.
  EXPECT_EQ(bundles[10].target, "2");
  EXPECT_EQ(bundles[10].payload, Cat({Bytes{0x0F, 0x0A, 0x00}, Text("010000000005")}));
  // Its clock source, with the card's slot number.
  const std::vector<SplitSysex> clocks = s.sender.Of(SYSSUB, 0x24);
  ASSERT_EQ(clocks.size(), 1u);
  EXPECT_EQ(clocks[0].target, "2");
  EXPECT_EQ(clocks[0].payload, (Bytes{2, 1, 3}));

  // The network audio card of frame 0, slot 4, named by "grx-send-0-0": its address in the form
  // of the kernel's ip parameter, the login and the password, then apply.
  const std::vector<SplitSysex> params = s.sender.Of(0x7C, 0);
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0].target, "0");
  EXPECT_EQ(params[0].payload,
            Cat({Text("ip"), Bytes{0},
                 Text("192.168.5.10::192.168.5.1:255.255.255.0:nspl:eth0:off"), Bytes{0}}));
  EXPECT_EQ(params[1].payload, Cat({Text("samba_user"), Bytes{0}, Text("show"), Bytes{0}}));
  EXPECT_EQ(params[2].payload,
            Cat({Text("samba_password"), Bytes{0}, Text("s3cret"), Bytes{0}}));
  EXPECT_EQ(s.sender.Of(0x7C, 4).size(), 1u);
  EXPECT_EQ(log.Count("Sending Netspool network settings to frame 1:"), 1u);
  EXPECT_EQ(log.Count("Sending Samba User: show"), 1u);
  EXPECT_EQ(log.Count("Sending Samba Pwd:  "), 1u);
  EXPECT_EQ(log.Count("s3cret"), 0u);
  EXPECT_EQ(log.Count("Sending config to DSPs #1-3,41."), 1u);
  EXPECT_EQ(s.networkFrame, 0);

  // Mix points and summaries go to the DSPs in the order they were met (DSP 56 first, but not in
  // the set): frames 0 and 1, the room-acoustics card's DSP 40 in frame 1, frame 2. Each gets
  // the limits of the rows that execute on it.
  const std::vector<SplitSysex> mix = s.sender.Of(SYSSUB, 0x22);
  ASSERT_EQ(mix.size(), 4u);
  std::vector<std::string> order;
  for (const SplitSysex& m : mix) order.push_back(m.target);
  EXPECT_EQ(order, (std::vector<std::string>{"0", "1", "40", "2"}));
  EXPECT_EQ(mix[1].payload, (Bytes{2, 12, 0}));
  EXPECT_EQ(mix[2].payload, (Bytes{2, 0, 0}));
  EXPECT_EQ(mix[3].payload, (Bytes{2, 20, 0}));
  EXPECT_EQ(s.sender.Of(PRAXSUB, 0).size(), 4u);

  // Plug-in type 7 on the room-acoustics card keeps the row's own subchain although it names
  // DSP 40; type 8 there takes the remote subchain.
  const std::vector<SplitSysex> plugins = s.sender.Of(DSPSUB, 2);
  bool saw7 = false, saw8 = false;
  for (const SplitSysex& p : plugins) {
    if (p.payload[2] == 7) {
      saw7 = true;
      EXPECT_EQ(p.payload[0], 40);
      EXPECT_EQ(p.payload[1], static_cast<uint8>(p.payload.back()) + 1u);
    }
    if (p.payload[2] == 8) {
      saw8 = true;
      EXPECT_EQ(p.payload[1], p.payload.back());
    }
  }
  EXPECT_TRUE(saw7 && saw8);
}

TEST(KZ700ConfigureMixer, NetworkSettingsNeedTheirSendOption) {
  struct Case {
    const char* name;
    bool withOptions;
    const char* field;
    bool requireLogin;
    const char* password;
    size_t expected;
    const char* passwordLine;
  };
  const Case cases[] = {
      {"no options", false, nullptr, true, "pw", 0, nullptr},
      {"other card", true, "grx-send-0-1", true, "pw", 0, nullptr},
      {"no login", true, "grx-send-0-0", false, "pw", 3, "Sending Samba Pwd:  <not required>"},
      {"empty password", true, "grx-send-0-0", true, "", 3, "Sending Samba Pwd:  <not required>"},
      {"login", true, "grx-send-0-0", true, "pw", 3, "Sending Samba Pwd:  <password sent>"},
  };
  for (const Case& k : cases) {
    M card;
    card.I("cardType", 16).S("ip", "10.1.1.2:10.1.1.1").S("gateway", "10.1.1.254");
    card.S("netmask", "255.0.0.0").B("requirelogin", k.requireLogin).S("login", "op");
    card.S("passwd", k.password).Add("row", ChannelRow(0, 1));
    M state;
    for (int i = 0; i < 4; i++) state.Add("slot", M());
    state.Add("slot", SlotWith(card));
    M config;
    config.Add("frame", EnabledFrame(state));
    M options;
    if (k.field != nullptr) options.B(k.field, true);
    ScopedSysexLog log;
    Stream s;
    Configure(*config, s, k.withOptions ? &*options : nullptr);
    const std::vector<SplitSysex> params = s.sender.Of(0x7C, 0);
    ASSERT_EQ(params.size(), k.expected) << k.name;
    EXPECT_EQ(s.sender.Of(0x7C, 4).size(), k.expected ? 1u : 0u) << k.name;
    if (k.expected == 0) continue;
    // An address that carries a server address already gets one ":" only.
    EXPECT_EQ(params[0].payload,
              Cat({Text("ip"), Bytes{0},
                   Text("10.1.1.2:10.1.1.1:10.1.1.254:255.0.0.0:nspl:eth0:off"), Bytes{0}}));
    const bool login = k.requireLogin && k.password[0] != '\0';
    EXPECT_EQ(params[1].payload,
              Cat({Text("samba_user"), Bytes{0}, Text(login ? "op" : ""), Bytes{0}}))
        << k.name;
    EXPECT_EQ(params[2].payload,
              Cat({Text("samba_password"), Bytes{0}, Text(login ? "pw" : ""), Bytes{0}}))
        << k.name;
    EXPECT_EQ(log.Count(k.passwordLine), 1u) << k.name;
  }
}

TEST(KZ700ConfigureMixer, CobranetAddressDigits) {
  struct Case {
    const char* ip;
    const char* digits;
  };
  const Case cases[] = {{"10.0.0.5", "010000000005"},
                        {"192.168.1", "192168001000"},
                        {"300.x7.0.1", "044007000001"},
                        {"", "000000000000"}};
  for (const Case& k : cases) {
    M card;
    card.I("cardType", 4).S("ip", k.ip).Add("row", ChannelRow(0, 1));
    M config;
    config.Add("frame", EnabledFrame(M().Add("slot", SlotWith(card))));
    Stream s;
    Configure(*config, s);
    const std::vector<SplitSysex> sent = s.sender.Of(0x29, 1);
    ASSERT_EQ(sent.size(), 9u) << k.ip;
    EXPECT_EQ(sent[8].payload, Cat({Bytes{0x0F, 0x0A, 0x00}, Text(k.digits)})) << k.ip;
  }
}

TEST(KZ700ConfigureMixer, MissingBasesAreLoggedAndSentAsTheyStand) {
  // A row without channels writes no expansion base: -5 goes out as -5 with its error line;
  // the link and passthrough bases are always there.
  M row;
  row.B("disablechannels", true).Add("dspplugins", Plugin(1, 0, {-2, -5, -4}));
  M card;
  card.I("cardType", 12).Add("row", ChannelRow(0, 2)).Add("row", row);
  M config;
  config.Add("frame", EnabledFrame(M().Add("slot", SlotWith(card))));
  ScopedSysexLog log;
  Stream s;
  Configure(*config, s);
  EXPECT_EQ(log.Count("Error retrieving row expansion channel base! (0/0/1)"), 1u);
  EXPECT_EQ(log.Count("Error retrieving stored output link base!"), 0u);
  EXPECT_EQ(log.Count("Error retrieving stored passthrough link base!"), 0u);
  const std::vector<SplitSysex> plugins = s.sender.Of(DSPSUB, 2);
  ASSERT_EQ(plugins.size(), 1u);
  const Bytes& p = plugins[0].payload;
  ASSERT_EQ(p.size(), 3u + 8u + 1u + 15u + 2u);
  EXPECT_EQ(p[11], 3);
  EXPECT_EQ(GroupsAt(p, 12, 5), 2u);  // the HSB channel counter when the row started
  EXPECT_EQ(static_cast<int32>(GroupsAt(p, 17, 5)), -5);
  EXPECT_EQ(GroupsAt(p, 22, 5), 2u);
}

TEST(KZ700ConfigureMixer, BadConfigurations) {
  // No fields: nothing sent, the network frame byte untouched.
  {
    Message empty;
    Stream s;
    Configure(empty, s);
    EXPECT_TRUE(s.sender.sent.empty());
    EXPECT_EQ(s.networkFrame, 127);
  }
  // A row whose "executeon" names no frame is skipped with a log line, its plug-ins too; the
  // other rows go out. A card whose DSP is no frame identifier is skipped whole.
  {
    M bad = ChannelRow(0, 2);
    bad.I("executeon", 64).Add("dspplugins", Plugin(1, 0));
    M good = ChannelRow(2, 2);
    good.Add("dspplugins", Plugin(2, 0));
    M card;
    card.I("cardType", 12).Add("row", bad).Add("row", good);
    M dsp;
    dsp.I("cardType", 18).I("dspid", 70).Add("row", ChannelRow(4, 2).Add("dspplugins", Plugin(3, 0)));
    M config;
    config.Add("frame", EnabledFrame(M().Add("slot", SlotWith(card)).Add("slot", SlotWith(dsp))));
    ScopedSysexLog log;
    Stream s;
    Configure(*config, s);
    EXPECT_EQ(log.Count("Frame #1 slot 0 row 0: execute frame 64 is not a frame; row skipped."),
              1u);
    const std::vector<SplitSysex> points = s.sender.Of(DSPSUB, 7);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(GroupsAt(points[0].payload, 7, 2), 3u);
    const std::vector<SplitSysex> plugins = s.sender.Of(DSPSUB, 2);
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(plugins[0].payload[2], 2);
  }
}

TEST(KZ700ConfigureMixer, CallersConfigurationStaysUntouched) {
  MessageRef config = testing::GoldenThreeFrames();
  const std::string before = config()->ToString().Cstr();
  Stream s;
  Configure(*config(), s);
  EXPECT_EQ(std::string(config()->ToString().Cstr()), before);
  EXPECT_EQ(before.find("_linkBase"), std::string::npos);
}

TEST(KZ700ConfigureMixer, AllDSPsOfAConfiguration) {
  MessageRef config = testing::GoldenThreeFrames();
  DiscardingSysexSender sender;
  KZ700ConfigGenerator gen(sender);
  EXPECT_EQ(std::string(gen.GetAllDSPsInConfig(*config()).ToString().Cstr()), "DSPs #1-3,41");
  // A disabled frame takes no part, nor do its cards' DSPs; the host entry adds only its DSPs.
  M room;
  room.I("cardType", 18).I("dspid", 45);
  M config2;
  config2.Add("frame", M().B("enabled", false).Add("state", M().Add("slot", SlotWith(room))));
  config2.Add("frame", EnabledFrame(M()));
  EXPECT_EQ(std::string(gen.GetAllDSPsInConfig(*config2).ToString().Cstr()), "DSP #2");
  EXPECT_EQ(gen.GetAllDSPsInConfig(*testing::GoldenThirtyTwoFrames()()).GetCount(), 32);
}

}  // namespace
}  // namespace vexo
