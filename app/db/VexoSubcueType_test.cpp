// Tests of the payload type table and the subcue type header and data objects.
#include <gtest/gtest.h>

#include "app/db/SubcuePayloadTypes.h"
#include "app/db/VexoSubcueTypeData.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

// Types 0 and 3 are capturable, while 1 and 2 have a name and code but are not. The last two rows
// cover values outside the table, 4 just past its end and 0xFFFFFFFF at the top of the uint32
// range, which must give "Unknown" and code 0.
TEST(SubcuePayloadTypes, OnlyMixerSettingsAndDecksAreCapturable) {
  const struct {
    uint32 type;
    bool capturable;
    const char* name;
    uint32 code;
  } cases[] = {
      {0, true, "Mixer Settings", VEXO_DB_TYPE_MIXER_SETTINGS_DATA},
      {1, false, "Externals", VEXO_DB_TYPE_EXTERNALS_DATA},
      {2, false, "SyncMap", VEXO_DB_TYPE_SYNC_MAP_DATA},
      {3, true, "Tape Loom Deck", VEXO_DB_TYPE_TAPELOOM_DECK_DATA},
      {4, false, "Unknown", 0},
      {0xFFFFFFFF, false, "Unknown", 0},
  };
  for (const auto& c : cases) {
    // Streaming the type names the failing row, since the loop reuses the same three checks for
    // each case.
    EXPECT_EQ(c.capturable, IsCapturableSubcueType(c.type)) << c.type;
    EXPECT_STREQ(c.name, GetSubcuePayloadTypeName(c.type));
    EXPECT_EQ(c.code, GetSubcuePayloadTypeCode(c.type));
  }
}

// Saves a default header first, where both optional fields must be absent, then a filled one that
// must come back equal.
TEST(VexoSubcueTypeHeader, DefaultFieldsAreNotWrittenAndSetOnesRoundTrip) {
  VexoSubcueTypeHeader h;
  Message archive;
  ASSERT_EQ(B_NO_ERROR, h.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_SUBCUE_TYPE_HEADER, archive.what);
  EXPECT_FALSE(archive.HasName("sth_cat"));
  EXPECT_FALSE(archive.HasName("sth_dow"));

  ASSERT_EQ(B_NO_ERROR, h.SetCategory("Inputs"));
  h.SetDisplayOrder(2.5f);
  // The name belongs to the base object, so the equality check below also covers the base part of
  // the archive.
  h.SetName("Gain");
  Message archive2;
  ASSERT_EQ(B_NO_ERROR, h.SaveToArchive(archive2));
  VexoSubcueTypeHeader back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive2));
  EXPECT_TRUE(back.IsEqualTo(h));
  // The display order appears under the label "weight", and %f prints 2.5 with six decimals.
  EXPECT_EQ(String("VexoSubcueTypeHeader: name=[Gain] category=[Inputs] weight=[2.500000]"),
            back.ToString());
  // The two headers were equal just before, so the changed order alone must make them differ.
  back.SetDisplayOrder(3.0f);
  EXPECT_FALSE(back.IsEqualTo(h));
}

// Shared fixture: parameter sets 4 and 9 in that order, one filled selector under a two-number
// address and one default selector under a single-number address.
VexoSubcueTypeData MakeData() {
  VexoSubcueTypeData d;
  d.SetName("Type");
  d.GetParameterSetIDs().AddTail(4);
  d.GetParameterSetIDs().AddTail(9);
  SelectorSavedState s;
  s.channelSetID = 3;
  s.manualRanges.AddRange(IndexRange(0, 7));
  s.inUse = true;
  d.GetSelectorStates().Put(ControlPointAddress(-114, -94), s);
  SelectorSavedState t;
  d.GetSelectorStates().Put(ControlPointAddress(-20), t);
  return d;
}

// With no parameter sets the "cps_ps" field is absent, but "cps_cs" is still written as a message
// without fields.
TEST(VexoSubcueTypeData, EmptyObjectWritesOnlyAnEmptySelectorMessage) {
  VexoSubcueTypeData d;
  Message archive;
  ASSERT_EQ(B_NO_ERROR, d.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_SUBCUE_TYPE_DATA, archive.what);
  EXPECT_FALSE(archive.HasName("cps_ps"));
  MessageRef cs;
  ASSERT_EQ(B_NO_ERROR, archive.FindMessage("cps_cs", cs));
  EXPECT_EQ(0u, cs->CountNames());
  // The target starts with sets and selectors, so equality with the empty object shows that
  // reading replaces old contents instead of merging into them.
  VexoSubcueTypeData back = MakeData();
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(d));
}

TEST(VexoSubcueTypeData, RoundTripsSetsAndSelectorsUnderNumericAddressNames) {
  const VexoSubcueTypeData d = MakeData();
  Message archive;
  ASSERT_EQ(B_NO_ERROR, d.SaveToArchive(archive));
  // Each parameter set ID is one int32 item, so the IDs 4 and 9 give a count of 2.
  EXPECT_EQ(2u, archive.GetNumValuesInName("cps_ps", korvel::TYPE_CODE_INT32));
  MessageRef cs;
  ASSERT_EQ(B_NO_ERROR, archive.FindMessage("cps_cs", cs));
  // The expected field name is built from the address with the null translator, so the test
  // follows the address's own text form.
  const String name =
      ControlPointAddress(-114, -94).ToString(false, &ControlPointAddress::GetNullTranslator());
  EXPECT_TRUE(cs->HasName(name, korvel::TYPE_CODE_MESSAGE)) << name.Cstr();
  VexoSubcueTypeData back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(d));
  const SelectorSavedState* s = back.GetSelectorStates().GetValue(ControlPointAddress(-114, -94));
  ASSERT_NE(nullptr, s);
  // The in-use flag needs its own check because IsEqualTo ignores it, as a later test shows.
  EXPECT_TRUE(s->inUse);
  EXPECT_EQ(3, s->channelSetID);
}

// One bad entry must not make the whole read fail: the call still returns B_NO_ERROR and keeps the
// good selector.
TEST(VexoSubcueTypeData, BadSelectorFieldsAreSkipped) {
  Message archive(VEXO_DB_TYPE_SUBCUE_TYPE_DATA);
  MessageRef cs = korvel::GetMessageFromPool();
  MessageRef good = korvel::GetMessageFromPool();
  ASSERT_EQ(B_NO_ERROR, good->AddInt32("sss_id", 8));
  // Right type, but the field name does not parse as an address.
  ASSERT_EQ(B_NO_ERROR, cs->AddMessage("not an address", korvel::GetMessageFromPool()));
  // The reverse case: a usable address name, but an int32 where a message is expected.
  ASSERT_EQ(B_NO_ERROR, cs->AddInt32("-30", 5));
  ASSERT_EQ(B_NO_ERROR, cs->AddMessage("-20", good));
  ASSERT_EQ(B_NO_ERROR, archive.AddMessage("cps_cs", cs));
  VexoSubcueTypeData d;
  ASSERT_EQ(B_NO_ERROR, d.SetFromArchive(archive));
  ASSERT_EQ(1u, d.GetSelectorStates().GetNumItems());
  const SelectorSavedState* s = d.GetSelectorStates().GetValue(ControlPointAddress(-20));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(8, s->channelSetID);
  // The good entry holds just "sss_id", so its ranges must fall back to empty.
  EXPECT_TRUE(s->manualRanges.IsEmpty());
}

TEST(VexoSubcueTypeData, InUseFlagIsNotComparedButSetOrderIs) {
  const VexoSubcueTypeData a = MakeData();
  VexoSubcueTypeData b = MakeData();
  // Only the flag differs at this point, so the objects must still count as equal.
  b.GetSelectorStates().GetValue(ControlPointAddress(-114, -94))->inUse = false;
  EXPECT_TRUE(a.IsEqualTo(b));
  // The default selector has channel set -1, so 1 is a real difference.
  b.GetSelectorStates().GetValue(ControlPointAddress(-20))->channelSetID = 1;
  EXPECT_FALSE(a.IsEqualTo(b));
  VexoSubcueTypeData c = MakeData();
  c.GetParameterSetIDs().Clear();
  // The same two IDs as in the fixture, but as 9, 4 instead of 4, 9, so only their order differs.
  c.GetParameterSetIDs().AddTail(9);
  c.GetParameterSetIDs().AddTail(4);
  EXPECT_FALSE(a.IsEqualTo(c));
}

// The channel set ID and the manual ranges are written even at their defaults. The in-use flag is
// written only when true, so its absence has to read as false.
TEST(SelectorSavedState, WritesInUseOnlyWhenTrueAndMissingFieldsReadAsDefaults) {
  SelectorSavedState s;
  Message m;
  ASSERT_EQ(B_NO_ERROR, s.SaveToArchive(m));
  EXPECT_FALSE(m.HasName("sss_iuh"));
  EXPECT_TRUE(m.HasName("sss_id", korvel::TYPE_CODE_INT32));
  EXPECT_TRUE(m.HasName("sss_man"));
  SelectorSavedState back;
  // Values other than the defaults are set first, so the checks below prove that an empty message
  // resets them to -1 and false.
  back.channelSetID = 5;
  back.inUse = true;
  Message empty;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(empty));
  EXPECT_EQ(-1, back.channelSetID);
  EXPECT_FALSE(back.inUse);
}

}  // namespace
}  // namespace vexo
