// Tests of index sets (channel sets) and key mappings.
#include <gtest/gtest.h>

#include "app/controlpoints/ListAddressSet.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoKeyMapping.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

// Pins the archive layout through literal field names, so renaming a constant's text breaks this
// test as it would break stored archives.
TEST(VexoChannelSet, NewSetWritesTheDefaultCategoryAndEmptyRanges) {
  VexoChannelSet cs;
  Message archive;
  ASSERT_EQ(B_NO_ERROR, cs.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_CHANNEL_SET, archive.what);
  MessageRef cat;
  ASSERT_EQ(B_NO_ERROR, archive.FindMessage("cs_cat", cat));
  ListAddressSet set;
  ASSERT_EQ(B_NO_ERROR, set.SetFromArchive(*cat));
  ASSERT_EQ(1u, set.GetSize());
  EXPECT_EQ(ControlPointAddress(-1), set.GetAddresses()[0]);
  bool emptyMarker = false;
  // An empty range set is not left out: it is stored as a bool under the field's own name, and
  // that marker must be true.
  ASSERT_EQ(B_NO_ERROR, archive.FindBool("cs_allow", emptyMarker));
  EXPECT_TRUE(emptyMarker);
  ASSERT_EQ(B_NO_ERROR, archive.FindBool("cs_ranges", emptyMarker));
  // Field order after the dates: category, allowed, default.
  auto it = archive.GetFieldNameIterator();
  // The date comes first because the base class saves before the channel set adds its own fields.
  // The iterator advances with each call, so these four checks depend on their order.
  EXPECT_STREQ("o_cdate", it.GetNextFieldNameString()->Cstr());
  EXPECT_STREQ("cs_cat", it.GetNextFieldNameString()->Cstr());
  EXPECT_STREQ("cs_allow", it.GetNextFieldNameString()->Cstr());
  EXPECT_STREQ("cs_ranges", it.GetNextFieldNameString()->Cstr());
}

// The allowed ranges get two separate entries, 0 to 15 and the single index 20, so the round trip
// covers more than one range per set.
TEST(VexoChannelSet, RoundTripsRangesAndCategory) {
  VexoChannelSet cs;
  cs.SetName("Drums");
  cs.GetDefaultRanges().AddRange(IndexRange(0, 7));
  cs.GetAllowedRanges().AddRange(IndexRange(0, 15));
  cs.GetAllowedRanges().AddRange(IndexRange(20, 20));
  cs.SetCategory(ControlPointAddress(-114, -94));
  Message archive;
  ASSERT_EQ(B_NO_ERROR, cs.SaveToArchive(archive));
  VexoChannelSet back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(cs));
  EXPECT_EQ(ControlPointAddress(-114, -94), back.GetCategory());
  // Dropping the tail removes the range 20 to 20 and leaves 0 to 15. Name, category and default
  // ranges still match, so the inequality can come only from the allowed ranges.
  back.GetAllowedRanges().GetRanges().RemoveTail();
  EXPECT_FALSE(back.IsEqualTo(cs));
}

// Three archives lead to the same fallback: no category field, a list without addresses, and a
// message that is no address list.
TEST(VexoChannelSet, MissingOrEmptyOrForeignCategoryReadsAsTheDefault) {
  Message noCat(VEXO_DB_TYPE_CHANNEL_SET);
  Message emptyCat(VEXO_DB_TYPE_CHANNEL_SET);
  MessageRef emptySet = korvel::GetMessageFromPool();
  ASSERT_EQ(B_NO_ERROR, ListAddressSet().SaveToArchive(*emptySet));
  ASSERT_EQ(B_NO_ERROR, emptyCat.AddMessage("cs_cat", emptySet));
  Message foreignCat(VEXO_DB_TYPE_CHANNEL_SET);
  // The nested message carries the what code 1234, which the address set's reader does not accept.
  ASSERT_EQ(B_NO_ERROR, foreignCat.AddMessage("cs_cat", korvel::GetMessageFromPool(1234)));
  for (const Message* archive : {&noCat, &emptyCat, &foreignCat}) {
    VexoChannelSet cs;
    // The set starts with a category and a range that differ from the defaults, so the checks
    // below pass only if reading really resets both.
    cs.SetCategory(ControlPointAddress(-5, 1));
    cs.GetDefaultRanges().AddRange(IndexRange(1, 2));
    ASSERT_EQ(B_NO_ERROR, cs.SetFromArchive(*archive));
    EXPECT_EQ(ControlPointAddress(-1), cs.GetCategory());
    EXPECT_TRUE(cs.GetDefaultRanges().IsEmpty());
  }
}

TEST(VexoChannelSet, TextShowsUserFriendlyRangesWithStarForEmpty) {
  VexoChannelSet cs;
  cs.SetName("S");
  cs.GetDefaultRanges().AddRange(IndexRange(0, 7));
  const String text = cs.ToString();
  // The text is compared only up to the category's opening bracket, which leaves the translated
  // category text out of the test.
  EXPECT_TRUE(
      text.StartsWith("VexoChannelSet: name=[S] defaultRanges=[1-8] allowedRanges=[*] "
                      "category=["))
      << text.Cstr();
}

// A new mapping writes its five numbers even at their initial values, while the empty address list
// produces no field at all.
TEST(VexoKeyMapping, NewMappingWritesFiveNumbersAndNoAddresses) {
  VexoKeyMapping km;
  Message archive;
  ASSERT_EQ(B_NO_ERROR, km.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_KEY_MAPPING, archive.what);
  const char* names[] = {"km_act", "km_typ", "km_id", "km_key", "km_state"};
  for (const char* n : names) EXPECT_TRUE(archive.HasName(n, korvel::TYPE_CODE_INT32)) << n;
  EXPECT_FALSE(archive.HasName("km_ip"));
  int32 id = 0;
  // A target ID of -1 stands for no target.
  ASSERT_EQ(B_NO_ERROR, archive.FindInt32("km_id", id));
  EXPECT_EQ(-1, id);
}

TEST(VexoKeyMapping, RoundTripsAndAddressOrderMattersForEquality) {
  VexoKeyMapping km;
  km.SetAction(VEXO_KEY_MAPPING_ACTION_UPDATE);
  km.SetTargetType(VEXO_KEY_MAPPING_TARGET_CUE);
  km.SetTargetID(42);
  km.SetKey('G');
  km.SetModifiers(VEXO_KEY_MODIFIER_CONTROL);
  km.GetClientAddresses().AddTail(0x0A000005);
  km.GetClientAddresses().AddTail(0xC0A80001);
  Message archive;
  ASSERT_EQ(B_NO_ERROR, km.SaveToArchive(archive));
  VexoKeyMapping back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(km));
  // The copy differs from the original only in the order of its two addresses, which is enough to
  // make them unequal.
  VexoKeyMapping swapped(km);
  swapped.GetClientAddresses().Swap(0, 1);
  EXPECT_FALSE(swapped.IsEqualTo(km));
  // The text gives plain decimal numbers: 'G' is 71, and the Control modifier is 67108864, or
  // 0x04000000. For the addresses it shows their count, 2, and not the addresses themselves.
  EXPECT_EQ(String("VexoKeyMapping: name=[] action=[1] targetType=[1] targetID=[42] key=[71] "
                   "state=[67108864] ips=[2]"),
            km.ToString());
}

// The ID is stored as a string, so the int32 lookup misses it and yields -1 instead of 3. The
// mapping is filled beforehand to show that absent fields overwrite old values. The what code 0 is
// accepted here.
TEST(VexoKeyMapping, MissingFieldsReadAsAbsentValues) {
  Message archive(0);
  ASSERT_EQ(B_NO_ERROR, archive.AddString("km_id", "3"));
  VexoKeyMapping km;
  km.SetTargetID(4);
  km.SetKey('A');
  km.GetClientAddresses().AddTail(1);
  ASSERT_EQ(B_NO_ERROR, km.SetFromArchive(archive));
  EXPECT_EQ(-1, km.GetTargetID());
  EXPECT_EQ(0u, km.GetKey());
  EXPECT_TRUE(km.GetClientAddresses().IsEmpty());
}

// An empty list works as a wildcard. Adding the first address turns it into a filter, so a console
// that matched before may stop matching.
TEST(VexoKeyMapping, EmptyAddressListAppliesToEveryConsole) {
  VexoKeyMapping km;
  EXPECT_TRUE(km.SpecifiesIP(0x0A000005));
  km.GetClientAddresses().AddTail(0x0A000005);  // 10.0.0.5
  EXPECT_TRUE(km.SpecifiesIP(0x0A000005));
  EXPECT_FALSE(km.SpecifiesIP(0x0A000006));
}

TEST(VexoKeyMapping, KdeMatchRequiresExactlyTheGivenModifiers) {
  VexoKeyMapping km;
  // Without modifiers the mapping matches when both flags are false.
  EXPECT_TRUE(km.IsKDEMatch(false, false));
  km.SetModifiers(VEXO_KEY_MODIFIER_CONTROL | VEXO_KEY_MODIFIER_ALT);
  EXPECT_TRUE(km.IsKDEMatch(true, true));
  // Having one of two required modifiers is not enough.
  EXPECT_FALSE(km.IsKDEMatch(true, false));
  km.SetModifiers(VEXO_KEY_MODIFIER_CONTROL | VEXO_KEY_MODIFIER_SHIFT);
  // Neither argument reports Shift, so a mapping that requires it is not matched by this pair of
  // flags.
  EXPECT_FALSE(km.IsKDEMatch(true, false));
}

// Each row gives a key, its modifiers and whether the pair is refused. Modifiers are compared
// exactly: F1 with Control is refused, but adding Shift makes it allowed, and 'V' with Control and
// Alt becomes allowed once Meta is added. Key 0 is refused with or without Shift. The F35 rows
// mark the upper end of the function key range, as the next code up is allowed. 'G' with Control
// and Alt shows that this pair is not refused for every letter.
TEST(VexoKeyMapping, InvalidKeyCombinationsFollowTheTable) {
  const uint32 C = VEXO_KEY_MODIFIER_CONTROL, A = VEXO_KEY_MODIFIER_ALT,
               S = VEXO_KEY_MODIFIER_SHIFT, M = VEXO_KEY_MODIFIER_META;
  const struct {
    uint32 key;
    uint32 mods;
    bool invalid;
  } cases[] = {
      {0, 0, true},
      {0, S, true},
      {VEXO_KEY_F1, C, true},
      {VEXO_KEY_F1, A, true},
      {VEXO_KEY_F1, C | A, true},
      {VEXO_KEY_F1, C | S, false},
      {VEXO_KEY_F1, 0, false},
      {VEXO_KEY_F35, C, true},
      {VEXO_KEY_F35 + 1, C, false},
      {'D', C | A, true},
      {'D', C, false},
      {'L', C | A, true},
      {'R', C | A, true},
      {'V', C | A, true},
      {'V', C | A | M, false},
      {VEXO_KEY_BACKSPACE, C | A, true},
      {VEXO_KEY_DELETE, C | A, true},
      {VEXO_KEY_DELETE, A, false},
      {'E', C, true},
      {'E', C | A, false},
      {VEXO_KEY_ESCAPE, C, true},
      {VEXO_KEY_TAB, C, true},
      {VEXO_KEY_TAB, A, true},
      {VEXO_KEY_TAB, C | A, false},
      {'G', C | A, false},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh mapping, so no key or modifier carries over from the row before.
    VexoKeyMapping km;
    km.SetKey(c.key);
    km.SetModifiers(c.mods);
    // The failure text prints key and modifiers in hex to identify the row.
    EXPECT_EQ(c.invalid, km.IsInvalidKeyCombo()) << std::hex << c.key << " " << c.mods;
  }
}

TEST(VexoKeyMapping, ActionAndTargetNames) {
  EXPECT_STREQ("Recall", VexoKeyMapping::GetActionName(0));
  EXPECT_STREQ("Update", VexoKeyMapping::GetActionName(1));
  EXPECT_STREQ("???", VexoKeyMapping::GetActionName(2));
  EXPECT_STREQ("Subcue", VexoKeyMapping::GetTargetTypeName(0));
  EXPECT_STREQ("Cue", VexoKeyMapping::GetTargetTypeName(1));
  EXPECT_STREQ("???", VexoKeyMapping::GetTargetTypeName(9));
}

}  // namespace
}  // namespace vexo
