/*
 * Checks the conversion of control point addresses and values to the frames' numeric legacy form
 * and back, by calling ConvertToLegacy and ConvertFromLegacy with known pairs. Addresses are
 * written as keyword text through Addr or as numeric slots through Legacy, then compared with what
 * the call wrote. A positive result means success and tells how many slots the matched pattern
 * has, as 3 for "Input Level 3"; -1 means the address has no counterpart. Outputs supplies
 * prefilled results, so a test can see what a call did not write.
 */
#include "app/kz700/LegacyConversion.h"

#include <gtest/gtest.h>

#include "app/controlpoints/KZTokens.h"
#include "app/kz700/LegacyConversionTestSupport.h"

namespace vexo {
namespace {

using testing::Addr;
using testing::Legacy;
using testing::Text;

// Outputs that hold something recognisable, to show what a call left alone.
struct Outputs {
  // Eight different slot numbers, so that even one overwritten or swapped slot makes the
  // comparison fail.
  ControlPointAddress address = Legacy(1, 2, 3, 4, 5, 6, 7, 8);
  ControlPointValue value = MakeStringValue("untouched");
  int cls = -99;

  void ExpectUntouched() const {
    EXPECT_EQ(Legacy(1, 2, 3, 4, 5, 6, 7, 8), address);
    EXPECT_EQ(MakeStringValue("untouched"), value);
    EXPECT_EQ(-99, cls);
  }
};

// The keywords Input and Level become type 0 and parameter 14, and the index moves to the third
// slot. The value changes its type as well as its scale: 0 dB as a float becomes the int32
// position 760.
TEST(ConvertToLegacy, AChannelLevelGoesOutAsAFaderPosition) {
  const ControlPointValue db = MakeFloatValue(0.0f);
  Outputs out;
  EXPECT_EQ(3, ConvertToLegacy(Addr("Input Level 3"), out.address, &db, &out.value, &out.cls));
  EXPECT_EQ(Legacy(0, 14, 3, 0), out.address);
  EXPECT_EQ(MakeInt32Value(760), out.value);
  EXPECT_EQ(12, out.cls);
}

// A value is converted only when both the input and the output pointer are given. Each call here
// leaves out one of them and must still convert the address; the class pointer may be null too.
TEST(ConvertToLegacy, WithoutBothValuesOnlyTheAddressIsConverted) {
  const ControlPointValue db = MakeFloatValue(0.0f);
  Outputs out;
  EXPECT_EQ(3, ConvertToLegacy(Addr("Input Level 3"), out.address, nullptr, &out.value, nullptr));
  EXPECT_EQ(Legacy(0, 14, 3, 0), out.address);
  EXPECT_EQ(MakeStringValue("untouched"), out.value);
  EXPECT_EQ(3, ConvertToLegacy(Addr("Input Level 3"), out.address, &db, nullptr, nullptr));
  EXPECT_EQ(MakeStringValue("untouched"), out.value);
}

TEST(ConvertToLegacy, AddressesGoOutAsTheirRowsSay) {
  struct Case {
    const char* text;
    int result;
    // For a result of -1 this is the prefilled 9 9 9 9, which the failed call must leave in place.
    ControlPointAddress legacy;
  };
  const Case cases[] = {
      {"Input Level 3 8", 3, Legacy(0, 14, 3, 0)},  // slots after the pattern are not examined
      {"Input Level 3 Master Cue", 3, Legacy(0, 14, 3, 0)},
      {"Input Level 16383", 3, Legacy(0, 14, 16383, 0)},  // the largest index the frames carry
      {"Input Level 0", 3, Legacy(0, 14, 0, 0)},
      {"TimeCode", 1, Legacy(6, 5, 0, 0)},  // the time code carries its second slot
      {"TimeCode 9", 1, Legacy(6, 5, 9, 0)},
      {"Bus Trajectory Scale Y 7", 5, Legacy(3, 8, 7, 1)},  // the bus index from slot 4
      // Behind Master, Tapeloom admits only the two master rows of the map.
      {"Master Tapeloom Deck Hold 4", 5, Legacy(5, 26, 4, 0)},
      {"Master Tapeloom Deck Isolate 4", 5, Legacy(5, 18, 4, 0)},
      {"Master Tapeloom Deck Label 4 1", -1, Legacy(9, 9, 9, 9)},
      {"Master Tapeloom Media Path 4", -1, Legacy(9, 9, 9, 9)},
      {"Master Tapeloom", -1, Legacy(9, 9, 9, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ControlPointAddress out = Legacy(9, 9, 9, 9);
    EXPECT_EQ(c.result, ConvertToLegacy(Addr(c.text), out, nullptr, nullptr, nullptr));
    EXPECT_EQ(c.legacy, out);
  }
}

// A string cannot be a level, yet the call succeeds with the address result 3. The value written
// is the position for -1 dB, 736, and not the 760 of 0 dB.
TEST(ConvertToLegacy, AValueOfTheWrongTypeTakesTheKindsSubstitute) {
  const ControlPointValue text = MakeStringValue("loud");
  ControlPointValue legacy;
  ControlPointAddress out;
  EXPECT_EQ(3, ConvertToLegacy(Addr("Input Level 3"), out, &text, &legacy, nullptr));
  EXPECT_EQ(MakeInt32Value(736), legacy);  // -1 dB
}

// The legacy form is 6, 4, then the type and parameter of the switched point, so the 2 and 5 of
// the aux level are lost. The result counts the slots of the switched point without Master: 5 for
// "Input Aux Level 2 5".
TEST(ConvertToLegacy, MasterSwitchesDropTheIndicesOfTheSwitchedPoint) {
  const ControlPointValue on = MakeBoolValue(true);
  Outputs out;
  EXPECT_EQ(5, ConvertToLegacy(Addr("Master Input Aux Level 2 5"), out.address, &on, &out.value,
                               &out.cls));
  EXPECT_EQ(Legacy(6, 4, 0, 57), out.address);
  EXPECT_EQ(MakeInt32Value(1), out.value);
  EXPECT_EQ(3, out.cls);

  // The switched point is itself a master switch, so its own 6 and 4 fill the inner slots and
  // nothing of "Input Level 1" remains.
  EXPECT_EQ(3, ConvertToLegacy(Addr("Master Master Input Level 1"), out.address, nullptr, nullptr,
                               nullptr));
  EXPECT_EQ(Legacy(6, 4, 6, 4), out.address);
  EXPECT_EQ(5, ConvertToLegacy(Addr("Master Bus Trajectory Scale Y 7"), out.address, nullptr,
                               nullptr, nullptr));
  EXPECT_EQ(Legacy(6, 4, 3, 8), out.address);
}

TEST(ConvertToLegacy, AddressesWithNoLegacyFormWriteNothing) {
  const char* const texts[] = {
      "Cue 3",                           // keywords the frames do not know
      "Input Cue 3",                     // a category with no such parameter
      "VGroup Meter 3",                  // a parameter the category does not have
      "VGroup Active Channel Set 3",     // a category the channel sets do not have
      "Bus Trajectory Scale Unknown 4",  // not an axis
      "Bus Trajectory Offset 4 4",       // an index where the axis stands
      "Master Cue 3",                    // a master switch of nothing
      "Master",                          //
      "Input Delay Channel",             // a keyword where the index stands
      "Input Level 16384",               // beyond the 14-bit index field
      "Input EQ Level 2 16384",          // the second index too
      "Master Input Level 16384",        // also behind Master
      "TimeCode Enable",                 // a keyword in the time code's slot
      "3 Input Level",                   // an index where the category stands
  };
  // A usable value is passed along, so the test also shows that a failing address keeps the value
  // and the class from being written.
  const ControlPointValue on = MakeBoolValue(true);
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Outputs out;
    // The texts have to parse, because Addr reports a failure otherwise; it is the conversion that
    // must reject them.
    EXPECT_EQ(-1, ConvertToLegacy(Addr(text), out.address, &on, &out.value, &out.cls));
    out.ExpectUntouched();
  }
}

// Input and output are the same objects here, and the two indices change places: 2 5 goes out as
// 5, 2. A conversion that wrote a slot before reading the other index would lose one of them.
TEST(ConvertToLegacy, TheFlagStaysAndTheOutputsMayBeTheInputs) {
  ControlPointAddress a = Addr("Input EQ Level 2 5");
  a.SetFlag(7);
  ControlPointValue v = MakeFloatValue(6.0f);
  EXPECT_EQ(5, ConvertToLegacy(a, a, &v, &v, nullptr));
  EXPECT_EQ(Legacy(0, 62, 5, 2), a);
  EXPECT_EQ(7, a.GetFlag());
  EXPECT_EQ(MakeInt32Value(260), v);
}

// Index 300 does not fit in one 7-bit byte, so this also covers the larger indices. The type is
// asserted before GetFloat is called, and the level is compared with a tolerance because it is
// computed from a whole-number position.
TEST(ConvertFromLegacy, AFaderPositionComesBackAsALevel) {
  const ControlPointValue mm = MakeInt32Value(760);
  Outputs out;
  EXPECT_EQ(3, ConvertFromLegacy(Legacy(0, 14, 300, 0), out.address, &mm, &out.value, &out.cls));
  EXPECT_EQ(Addr("Input Level 300"), out.address);
  ASSERT_EQ(CPV_TYPE_FLOAT, out.value.GetType());
  EXPECT_NEAR(0.0f, out.value.GetFloat(), 1e-5);
  EXPECT_EQ(12, out.cls);
}

// An int32 of -1 gives an unset value instead of a converted level, while the address and the
// class are still reported.
TEST(ConvertFromLegacy, MinusOneMeansNoValueEvenWhenTheAddressFails) {
  const ControlPointValue none = MakeInt32Value(-1);
  Outputs out;
  EXPECT_EQ(3, ConvertFromLegacy(Legacy(0, 14, 3, 0), out.address, &none, &out.value, &out.cls));
  EXPECT_EQ(Addr("Input Level 3"), out.address);
  EXPECT_EQ(CPV_TYPE_UNSET, out.value.GetType());
  EXPECT_EQ(12, out.cls);

  // Type 9 does not exist, so the call fails, yet the value is unset all the same. This is the one
  // output that a failing call writes; the address and the class keep their old contents.
  Outputs failed;
  EXPECT_EQ(
      -1, ConvertFromLegacy(Legacy(9, 1, 0, 0), failed.address, &none, &failed.value, &failed.cls));
  EXPECT_EQ(CPV_TYPE_UNSET, failed.value.GetType());
  EXPECT_EQ(Legacy(1, 2, 3, 4, 5, 6, 7, 8), failed.address);
  EXPECT_EQ(-99, failed.cls);
}

// The meaning "no value" belongs to the int32 type alone. The same number as an int64 passes
// through unchanged, so a check for -1 has to look at the type first.
TEST(ConvertFromLegacy, MinusOneAsAnotherTypeIsAValue) {
  const ControlPointValue wide = MakeInt64Value(-1);
  ControlPointValue value;
  ControlPointAddress out;
  EXPECT_EQ(5, ConvertFromLegacy(Legacy(5, 3, 1, 2), out, &wide, &value, nullptr));
  EXPECT_EQ(MakeInt64Value(-1), value);
}

// The slots after 6 and 4 are read as a legacy address of their own and put behind Master. Slots
// not given are 0 and come back as index 0, and the inner indices change places as they do outside
// a switch: 5, 6 returns as "6 5".
TEST(ConvertFromLegacy, MasterSwitchesComeBackWithTheFramesSlotsBehindThem) {
  struct Case {
    ControlPointAddress legacy;
    const char* text;
    int result;
  };
  const Case cases[] = {
      {Legacy(6, 4, 0, 99, 5, 6), "Master Aux Dynamics Type 6 5", 5},
      {Legacy(6, 4, 6, 4, 0, 14, 3), "Master Master Input Level 3", 3},
      {Legacy(6, 4, 0, 117), "Master Automation Active CueEntry Index 0", 5},
      {Legacy(6, 4, 3, 8), "Master Bus Trajectory Scale X 0", 5},
      {Legacy(6, 4, 0, 14, 5), "Master Input Level 5", 3},
      {Legacy(6, 4, 0, 14), "Master Input Level 0", 3},
      {Legacy(6, 4, 5, 26), "Master Master Tapeloom Deck Hold 0", 5},
  };
  // The number is 2 and not 1, to show that a switch value other than 1 also comes back as true.
  const ControlPointValue on = MakeInt32Value(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outputs out;
    EXPECT_EQ(c.result, ConvertFromLegacy(c.legacy, out.address, &on, &out.value, &out.cls));
    EXPECT_EQ(Addr(c.text), out.address);
    EXPECT_EQ(MakeBoolValue(true), out.value);
    EXPECT_EQ(3, out.cls);
  }
}

// The two directions are not symmetric. Type 5 with parameter 0 comes back as a point behind
// Master, but going out, Master Tapeloom is accepted only for Deck Hold and Deck Isolate, so the
// address just produced is refused.
TEST(ConvertFromLegacy, MasterSwitchesOfTapeloomPointsComeBackButDoNotGoOut) {
  ControlPointAddress address;
  EXPECT_EQ(4, ConvertFromLegacy(Legacy(6, 4, 5, 0), address, nullptr, nullptr, nullptr));
  EXPECT_EQ(Addr("Master Tapeloom Media Path 0"), address);
  ControlPointAddress out = Legacy(9, 9, 9, 9);
  EXPECT_EQ(-1, ConvertToLegacy(address, out, nullptr, nullptr, nullptr));
  EXPECT_EQ(Legacy(9, 9, 9, 9), out);
}

// One type and parameter can stand for several points, and a further slot then picks the row: in
// 0, 1, 21, 4 the 21 selects the AMBR label and 4 is its index. Slots that the row does not use
// are dropped, such as the 9 and 3 of the time code.
TEST(ConvertFromLegacy, SelectorsDecideAmongTheRows) {
  struct Case {
    ControlPointAddress legacy;
    const char* text;
    int result;
  };
  const Case cases[] = {
      {Legacy(7, 3, 5, 0), "Set Bus Trajectory Repetitions 5", 5},
      {Legacy(7, 1, 5, 0), "Bus Position 5", 3},
      {Legacy(6, 5, 9, 3), "TimeCode", 1},
      {Legacy(4, 24, 5, 6), "AMBR Channel VGroup 5 6 1", 6},
      {Legacy(3, 15, 5, 2), "Bus Sonoplot B 5", 4},
      {Legacy(0, 1, 21, 4), "AMBR Label 4", 3},
      {Legacy(0, 117, 22, 4), "Automation Status CueEntry ID 4", 5},
      {Legacy(0, 14, 16383, 16383), "Input Level 16383", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ControlPointAddress out;
    EXPECT_EQ(c.result, ConvertFromLegacy(c.legacy, out, nullptr, nullptr, nullptr));
    EXPECT_EQ(Addr(c.text), out);
  }
}

// The nested case uses up three pairs of 6 and 4 and ends at type 0 with parameter 0, which is
// refused like the plain 0, 0 address.
TEST(ConvertFromLegacy, LegacyAddressesThatMeanNothingWriteNothing) {
  const ControlPointAddress legacies[] = {
      Legacy(8, 1, 0, 0),        // a type above 7
      Legacy(-1, 1, 0, 0),       //
      Legacy(0, 200, 1, 0),      // a parameter beyond the byte
      Legacy(0, 0, 1, 0),        // a parameter the type does not have
      Legacy(0, 1, 4, 5),        // label category 4
      Legacy(0, 117, 3, 5),      // an automation sub-parameter the map does not have
      Legacy(6, 4, 9, 1),        // a master switch of a type above 7
      Legacy(6, 4, 0, 1),        // the master switch of a label (category 0)
      Legacy(6, 4),              // a master switch of nothing
      Legacy(6, 4, 6, 4, 6, 4),  // nested until nothing is left
  };
  // The value must not be an int32 of -1 here, because that unsets the output even when the
  // address fails, and ExpectUntouched would then report it.
  const ControlPointValue on = MakeInt32Value(1);
  for (const ControlPointAddress& legacy : legacies) {
    SCOPED_TRACE(Text(legacy));
    Outputs out;
    EXPECT_EQ(-1, ConvertFromLegacy(legacy, out.address, &on, &out.value, &out.cls));
    out.ExpectUntouched();
  }
}

// The reverse of the outgoing test with the same numbers: 5, 2 becomes "2 5" and 260 becomes 6 dB.
// The class is 11, where a channel level gives 12.
TEST(ConvertFromLegacy, TheFlagStaysAndTheOutputsMayBeTheInputs) {
  ControlPointAddress a = Legacy(0, 62, 5, 2);
  a.SetFlag(9);
  ControlPointValue v = MakeInt32Value(260);
  int cls = 0;
  EXPECT_EQ(5, ConvertFromLegacy(a, a, &v, &v, &cls));
  EXPECT_EQ(Addr("Input EQ Level 2 5"), a);
  EXPECT_EQ(9, a.GetFlag());
  EXPECT_EQ(MakeFloatValue(6.0f), v);
  EXPECT_EQ(11, cls);
}

}  // namespace
}  // namespace vexo
