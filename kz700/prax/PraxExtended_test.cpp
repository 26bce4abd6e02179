#include "kz700/prax/PraxExtended.h"

#include <gtest/gtest.h>

#include <string>

#include "kz700/prax/PraxMixerTestSupport.h"
#include "kz700/prax/PraxParams.h"
#include "kz700/prax/PraxPlayers.h"
#include "kz700/prax/PraxRecall.h"
#include "kz700/prax/PraxTimeCode.h"
#include "kz700/subsys/HostSupport.h"
#include "kz700/subsys/VT4Sub.h"

namespace prax {
namespace {

using testing::Config;
using testing::MixerFrame;

PV44ControlPointSpec Spec(int32 category, int32 i0 = 0, int32 i1 = 0) {
  return PV44ControlPointSpec{category, i0, i1, 0};
}

// A configured mixer: 8 inputs, 4 buses with 3 assigns each, 4 outputs, 2 players, 2 metas.
struct ExtendedMixer : MixerFrame {
  ExtendedMixer() { EXPECT_EQ(0, PRAX_MixerConfig(Config(8, 4, 3, 4, 2, 2, 4).data())); }
};

uint32 Ex(const PV44ControlPointSpec& spec, bool* ok = nullptr, char* text = nullptr) {
  uint32 v = 12345;
  const bool r = PV44GetParamValueEx(spec, &v, text);
  if (ok != nullptr) *ok = r;
  return r ? v : 12345;
}

TEST(PraxExtended, AcousticEnhancementDefaultsAreStoredUntilTheNextConfiguration) {
  ExtendedMixer f;
  struct Case {
    int32 category, index1;
    uint32 value;
  } cases[] = {
      {2, 0, 4},     {9, 3, 4},      {3, 0, 2000}, {4, 0, 10000}, {5, 0, 900},   {5, 1, 930},
      {6, 0, 3500},  {6, 2, 1000},   {7, 0, 1000}, {7, 1, 125},   {8, 0, 8000},  {8, 1, 0},
      {11, 0, 5000}, {12, 0, 760},   {19, 0, 760}, {21, 0, 760},  {13, 0, 144},  {13, 15, 3408},
      {13, 16, 0},   {0, 0, 0},      {1, 0, 0},    {10, 0, 0},    {26, 0, 0},    {99, 0, 0},
  };
  for (const Case& c : cases) {
    uint32 v = 7;
    EXPECT_TRUE(KZGetAMBRValue(Spec(c.category, 2, c.index1), &v)) << c.category;
    EXPECT_EQ(c.value, v) << c.category << "/" << c.index1;
  }
  // A write replaces; the hub and the host path both reach the store.
  PV44SetValue(4, Spec(13, 1, 0), 500);
  float fv = 0;
  EXPECT_TRUE(PV44GetValue(4, Spec(13, 1, 0), &fv));
  EXPECT_EQ(500, fv);
  VT4SetValue(4, Spec(13, 1, 1), 77, nullptr, 0, -1, -1);
  uint32 v = 0;
  EXPECT_TRUE(VT4GetValue(4, Spec(13, 1, 1), &v, nullptr));
  EXPECT_EQ(77u, v);
  // Keys keep only the low bits of each field: index1 2048 is index1 0.
  EXPECT_TRUE(KZGetAMBRValue(Spec(13, 1, 2048), &v));
  EXPECT_EQ(500u, v);
  // A new configuration drops the store.
  EXPECT_EQ(0, PRAX_MixerConfig(Config(8, 4, 3, 4, 2, 2, 4).data()));
  EXPECT_TRUE(KZGetAMBRValue(Spec(13, 1, 0), &v));
  EXPECT_EQ(144u, v);
}

TEST(PraxExtended, DuringACaptureAUnitReadsOnlyTheCategoriesOfItsMode) {
  ExtendedMixer f;
  KZSetAMBRValue(Spec(1, 3), 1);  // unit 3 in mode 1
  KZSetAMBRValue(Spec(1, 4), 2);  // unit 4 in mode 2
  struct Case {
    int32 category, unit;
    bool readable;
  } cases[] = {
      {9, 3, false}, {13, 3, false}, {21, 3, false}, {2, 3, true},  {25, 3, true},
      {9, 4, true},  {2, 4, false},  {15, 4, false}, {20, 4, false}, {0, 4, true},
      {14, 3, true}, {14, 4, true},  {1, 3, true},
  };
  vt4_capture_nesting++;
  for (const Case& c : cases) {
    uint32 v = 0;
    EXPECT_EQ(c.readable, KZGetAMBRValue(Spec(c.category, c.unit), &v))
        << c.category << " of unit " << c.unit;
  }
  vt4_capture_nesting--;
  uint32 v = 0;
  EXPECT_TRUE(KZGetAMBRValue(Spec(9, 3), &v));
  EXPECT_EQ(4u, v);
}

TEST(PraxExtended, SummariesTellWhetherAnythingOfAKindIsSet) {
  ExtendedMixer f;
  bool ok = false;
  EXPECT_EQ(0u, Ex(Spec(4, 0, 8), &ok));
  EXPECT_TRUE(ok);
  PV44SetValue(0, Spec(8, 2), 1);  // mute input 2
  EXPECT_EQ(1u, Ex(Spec(4, 0, 8)));
  EXPECT_EQ(0u, Ex(Spec(4, 0, 9)));   // nothing soloed
  EXPECT_EQ(0u, Ex(Spec(4, 0, 27)));  // no bus muted
  PV44SetValue(0, Spec(8, 2), 0);
  EXPECT_EQ(0u, Ex(Spec(4, 0, 8)));
  EXPECT_EQ(0u, Ex(Spec(4, 0, 125)));
  EXPECT_EQ(0u, Ex(Spec(4, 6, 0)));
  for (const PV44ControlPointSpec& bad : {Spec(4, 0, 11), Spec(4, 1, 8), Spec(4, 6, 1)}) {
    Ex(bad, &ok);
    EXPECT_FALSE(ok) << bad.index0 << "/" << bad.index1;
  }
}

TEST(PraxExtended, SettingsReadWhatWasWritten) {
  ExtendedMixer f;
  const int32 fromTop = _trackFromTopCount, hold = cpPFLHold, metaHold = cpVGroupPFLHold;
  PV44SetParamValueEx(Spec(10), 0);
  EXPECT_TRUE(_fadesEnabled);
  EXPECT_EQ(0u, Ex(Spec(10)));
  PV44SetParamValueEx(Spec(10), 1);
  EXPECT_FALSE(_fadesEnabled);
  EXPECT_EQ(1u, Ex(Spec(10)));
  struct Case {
    int32 category;
    int32 value;
    uint32 reads;
  } cases[] = {{1, 0, 0}, {1, 5, 1}, {37, 0, 0}, {37, 1, 1}, {33, 4, 4}, {6, 1, 1}, {6, 0, 0}};
  for (const Case& c : cases) {
    PV44SetValue(6, Spec(c.category), (float)c.value);
    float v = -1;
    EXPECT_TRUE(PV44GetValue(6, Spec(c.category), &v)) << c.category;
    EXPECT_EQ((float)c.reads, v) << c.category;
  }
  bool ok = false;
  EXPECT_EQ(10000u, Ex(Spec(34, MISC_GetDeviceID()), &ok));
  Ex(Spec(34, MISC_GetDeviceID() + 1), &ok);
  EXPECT_FALSE(ok);
  for (int32 c : {14, 50, 51, 52, 200}) {
    Ex(Spec(c), &ok);
    EXPECT_FALSE(ok) << c;
  }
  _trackFromTopCount = fromTop;
  cpPFLHold = hold;
  cpVGroupPFLHold = metaHold;
}

TEST(PraxExtended, FrameTextIsClearedOnItsFirstRead) {
  ExtendedMixer f;
  char text[8] = "xxxxxxx";
  bool ok = false;
  const uint32 first = Ex(Spec(11, MISC_GetDeviceID()), &ok, text);
  EXPECT_TRUE(ok);
  EXPECT_STREQ("", text);
  EXPECT_EQ(first, Ex(Spec(11, MISC_GetDeviceID()), &ok, text));
  Ex(Spec(11, MISC_GetDeviceID()), &ok);  // no text pointer
  EXPECT_FALSE(ok);
}

TEST(PraxExtended, TimeCodeEnablesAlertOnlyOnARealChange) {
  ExtendedMixer f;
  const int32 master = PRAX_MTC_Master_Enable, syncMaps = PRAX_MTC_SyncMap_Enable;
  PV44SetParamValueEx(Spec(26), 0);
  const int sent = PRAX_TapeloomNotices().timeCodeEnables;
  f.sent.clear();
  PV44SetParamValueEx(Spec(26), 5);
  EXPECT_EQ(1u, Ex(Spec(26)));
  EXPECT_TRUE(f.Alerted("All parsing of incoming time code is now ENABLED"));
  EXPECT_EQ(sent + 1, PRAX_TapeloomNotices().timeCodeEnables);
  EXPECT_TRUE(PRAX_TapeloomNotices().timeCodeEnabled);
  f.sent.clear();
  PV44SetParamValueEx(Spec(26), 1);
  EXPECT_TRUE(f.sent.empty());
  EXPECT_EQ(sent + 1, PRAX_TapeloomNotices().timeCodeEnables);
  PV44SetParamValueEx(Spec(26), 0);
  EXPECT_TRUE(f.Alerted("All parsing of incoming time code is now DISABLED"));
  EXPECT_FALSE(PRAX_TapeloomNotices().timeCodeEnabled);

  PV44SetParamValueEx(Spec(28), 0);
  f.sent.clear();
  PV44SetParamValueEx(Spec(28), 1);
  EXPECT_TRUE(f.Alerted("Playing SyncMaps in response to incoming time code is now ENABLED"));
  f.sent.clear();
  PV44SetParamValueEx(Spec(28), 1);
  EXPECT_TRUE(f.sent.empty());
  EXPECT_EQ(1u, Ex(Spec(28)));
  PRAX_MTC_Master_Enable = master;
  PRAX_MTC_SyncMap_Enable = syncMaps;
}

TEST(PraxExtended, DottedAddresses) {
  struct Case {
    const char* text;
    uint32 address;
  } cases[] = {
      {"10.1.2.255", 0x0A0102FF}, {"10.1.3.255:1.2.3.4", 0x0A0103FF}, {"1.2", 0x01020000},
      {"300.1.1.1", 0x2C010101},  {"1.2.3.4.5", 0x01020304},          {"", 0},
      {"a.b", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.address, ParseDottedAddress(c.text)) << c.text;
}

TEST(PraxExtended, BroadcastAddressesPassOnAndCountTheirChanges) {
  ExtendedMixer f;
  char text[64] = {};
  bool ok = false;
  const uint32 before = Ex(Spec(29), &ok, text);
  EXPECT_TRUE(ok);
  PV44SetParamValueEx(Spec(29), 0, "10.1.2.255");
  EXPECT_EQ(0x0A0102FFu, PRAX_TapeloomNotices().firstAddress);
  EXPECT_EQ(0u, PRAX_TapeloomNotices().secondAddress);
  PV44SetParamValueEx(Spec(29), 0, "10.1.2.255:10.1.3.255");
  EXPECT_EQ(0x0A0102FFu, PRAX_TapeloomNotices().firstAddress);
  EXPECT_EQ(0x0A0103FFu, PRAX_TapeloomNotices().secondAddress);
  EXPECT_EQ(before + 2, Ex(Spec(29), &ok, text));
  EXPECT_STREQ("10.1.2.255:10.1.3.255", text);
  // Without a text nothing changes; a long text keeps 63 characters.
  PV44SetParamValueEx(Spec(29), 0);
  EXPECT_EQ(before + 2, Ex(Spec(29), &ok, text));
  const std::string longText(100, '7');
  PV44SetParamValueEx(Spec(29), 0, longText.c_str());
  Ex(Spec(29), &ok, text);
  EXPECT_EQ(longText.substr(0, 63), text);
  Ex(Spec(29), &ok);
  EXPECT_FALSE(ok);
}

TEST(PraxExtended, SecondsLeftOfAPlayersRecallRoundUp) {
  ExtendedMixer f;
  PV44CueListPlayer* p = GetCueListPlayerByIndex(1);
  ASSERT_NE(nullptr, p);
  struct Case {
    int32 ticksLeft;
    uint32 seconds;
  } cases[] = {{1, 1}, {93, 1}, {94, 2}, {0, 0}, {-5, 0}};
  const uint32 savedTime = PRAX_Time;
  PRAX_Time = 1000;  // 0 would mean no recall
  for (const Case& c : cases) {
    p->busyUntil = PRAX_Time + (uint32)c.ticksLeft;
    EXPECT_EQ(c.seconds, Ex(Spec(16, 1))) << c.ticksLeft;
  }
  PRAX_Time = savedTime;
  p->busyUntil = 0;
  EXPECT_EQ(0u, Ex(Spec(16, 1)));
  bool ok = true;
  Ex(Spec(16, 9), &ok);
  EXPECT_FALSE(ok);
}

TEST(PraxExtended, TimeCodeWordPacksTheFields) {
  ExtendedMixer f;
  const MTC saved = PRAX_MTC;
  PRAX_MTC.hours = 255;
  EXPECT_EQ(0u, Ex(Spec(5)));
  PRAX_MTC = MTC{1, 2, 3, 4, 0, 25, 1, 1};
  EXPECT_EQ((1u << 25) | (2u << 19) | (3u << 13) | (4u << 8) | (25u << 3) | 2u | 1u, Ex(Spec(5)));
  PRAX_MTC = saved;
}

}  // namespace
}  // namespace prax
