// Tests of the project item base: type codes, base archive, equality, permissions, text.
#include "app/db/VexoDBObject.h"

#include <gtest/gtest.h>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::String;

// A minimal concrete item whose time support a test chooses.
class PlainObject : public VexoDBObject {
 public:
  // Type code and time support are set per instance, so one class can play several item types. The
  // default pair matches a cue entry, which keeps no times.
  explicit PlainObject(bool times = false, uint32 code = VEXO_DB_TYPE_CUE_ENTRY)
      : _times(times), _code(code) {}
  uint32 TypeCode() const override { return _code; }
  bool SupportsCreationDate() const override { return _times; }
  const char* GetClassName() const override { return "PlainObject"; }

 private:
  bool _times;
  uint32 _code;
};

TEST(VexoDBObject, TypeCodesAreTheirFourCharactersMostSignificantFirst) {
  const struct {
    uint32 code;
    const char* text;
  } cases[] = {
      {VEXO_DB_TYPE_CUE_LIST, "dbob"},
      {VEXO_DB_TYPE_CUE_ENTRY, "dboc"},
      {VEXO_DB_TYPE_CUE, "dbod"},
      {VEXO_DB_TYPE_SUBCUE_HEADER, "dboe"},
      {VEXO_DB_TYPE_SUBCUE_ENTRY, "dbof"},
      {VEXO_DB_TYPE_SONOPLOT, "dbog"},
      {VEXO_DB_TYPE_SPACE_NODE, "dboh"},
      {VEXO_DB_TYPE_TRISET, "dboi"},
      {VEXO_DB_TYPE_TRAJECTORY, "dboj"},
      {VEXO_DB_TYPE_TRAJECTORY_NODE, "dbok"},
      {VEXO_DB_TYPE_PARAMETER_SET, "dbol"},
      {VEXO_DB_TYPE_CHANNEL_SET, "dbom"},
      {VEXO_DB_TYPE_MIXER_SETTINGS_DATA, "dbon"},
      {VEXO_DB_TYPE_SPACE_LINK, "dboo"},
      {VEXO_DB_TYPE_PLACEHOLDER, "dbop"},
      {VEXO_DB_TYPE_SUBCUE_TYPE_HEADER, "dboq"},
      {VEXO_DB_TYPE_SUBCUE_TYPE_DATA, "dbor"},
      {VEXO_DB_TYPE_LOG_ENTRY, "dbos"},
      {VEXO_DB_TYPE_KEY_MAPPING, "dbot"},
      {VEXO_DB_TYPE_EXTERNALS_DATA, "dbou"},
      {VEXO_DB_TYPE_SYNC_MAP_DATA, "dbov"},
      {VEXO_DB_TYPE_TAPELOOM_DECK_DATA, "dbow"},
      {VEXO_DB_TYPE_SPACE_PIC, "dbox"},
      {VEXO_DB_TYPE_SUPPORT_FILE_HEADER, "dboy"},
      {VEXO_DB_TYPE_ACCESS_POLICY_HEADER, "dboz"},
      {VEXO_DB_TYPE_ACCESS_POLICY_DATA, "dbo{"},
      {VEXO_DB_TYPE_CHAT_ENTRY, "dbo|"},
  };
  for (const auto& c : cases) {
    // The first character goes into the top byte: "dbob" gives 0x64, 0x62, 0x6F, 0x62 and so
    // 0x64626F62. The step through uint8 prevents sign extension where char is signed.
    const uint32 expected = (uint32(uint8(c.text[0])) << 24) | (uint32(uint8(c.text[1])) << 16) |
                            (uint32(uint8(c.text[2])) << 8) | uint32(uint8(c.text[3]));
    EXPECT_EQ(expected, c.code) << c.text;
  }
  // These literals do not depend on the shifts in the loop, so a mistake shared by the loop and
  // the constants would still show.
  EXPECT_EQ(0x64626F62u, VEXO_DB_TYPE_CUE_LIST);
  EXPECT_EQ(0x64626F7Bu, VEXO_DB_TYPE_ACCESS_POLICY_DATA);
  EXPECT_EQ(0x64626F7Cu, VEXO_DB_TYPE_CHAT_ENTRY);
}

TEST(VexoDBObject, DefaultObjectWithoutTimesWritesNoBaseFields) {
  PlainObject o;
  Message archive;
  ASSERT_EQ(B_NO_ERROR, o.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_CUE_ENTRY, archive.what);
  // Name, comment, use count and mask are at their defaults and no times are kept, so the what
  // code is all that is written.
  EXPECT_EQ(0u, archive.CountNames());
  PlainObject back;
  // The old name has to vanish on loading, because a missing "o_name" means empty and not
  // unchanged.
  back.SetName("junk");
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(o));
}

TEST(VexoDBObject, DefaultObjectWithTimesWritesOnlyBothDates) {
  PlainObject o(true);
  Message archive;
  ASSERT_EQ(B_NO_ERROR, o.SaveToArchive(archive));
  EXPECT_EQ(1u, archive.CountNames());
  EXPECT_EQ(2u, archive.GetNumValuesInName("o_cdate", korvel::TYPE_CODE_INT64));
  // Starts at -1 so that the 0 expected below can only come from the archive.
  int64 v = -1;
  ASSERT_EQ(B_NO_ERROR, archive.FindInt64("o_cdate", 1, v));
  EXPECT_EQ(0, v);
}

TEST(VexoDBObject, EveryBaseFieldRoundTripsInTableOrder) {
  PlainObject o(true);
  ASSERT_EQ(B_NO_ERROR, o.SetName("Scene 1"));
  ASSERT_EQ(B_NO_ERROR, o.SetComment("loud"));
  o.SetUseCount(3);
  // Without a cleared bit the mask would equal its default, and "o_per" would be missing from the
  // order checked below.
  o.ClearPermissionBit(VEXO_DB_PERMISSION_BIT_ENABLED);
  o.SetCreationTime(1700000000000000LL);
  // One microsecond later than the creation time, so exchanged values would be noticed.
  o.SetModificationTime(1700000000000001LL);
  Message archive;
  ASSERT_EQ(B_NO_ERROR, o.SaveToArchive(archive));
  const char* expectedOrder[] = {"o_name", "o_cmt", "o_uc", "o_per", "o_cdate"};
  auto it = archive.GetFieldNameIterator();
  for (const char* name : expectedOrder) {
    const String* got = it.GetNextFieldNameString();
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ(name, got->Cstr());
  }
  EXPECT_EQ(nullptr, it.GetNextFieldNameString());
  PlainObject back(true);
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(o));
  // Bit 2 is mask 0x4, and 0xFFFFFFFF without it is 0xFFFFFFFB. The value has passed through a
  // signed int32 field and back.
  EXPECT_EQ(0xFFFFFFFBu, back.GetPermissions());
  EXPECT_EQ(1700000000000001LL, back.GetModificationTime());
}

TEST(VexoDBObject, ArchiveWithWhatZeroIsAcceptedAndAnotherClassRefused) {
  Message archive(0);
  ASSERT_EQ(B_NO_ERROR, archive.AddString("o_name", "from zero"));
  PlainObject o;
  ASSERT_EQ(B_NO_ERROR, o.SetFromArchive(archive));
  EXPECT_EQ(String("from zero"), o.GetName());

  archive.what = VEXO_DB_TYPE_CUE;
  // The stored name now differs from the object's, so the last check can tell whether the refused
  // load changed anything.
  archive.ReplaceString(false, "o_name", "other");
  EXPECT_EQ(B_ERROR, o.SetFromArchive(archive));
  EXPECT_EQ(String("from zero"), o.GetName());
}

TEST(VexoDBObject, ClassWithoutTimesIgnoresDatesInTheArchive) {
  Message archive(VEXO_DB_TYPE_CUE_ENTRY);
  ASSERT_EQ(B_NO_ERROR, archive.AddInt64("o_cdate", 5));
  ASSERT_EQ(B_NO_ERROR, archive.AddInt64("o_cdate", 6));
  PlainObject o;
  // Starts at 9 so that the 0 below proves the load resets the time and does not merely skip it.
  o.SetCreationTime(9);
  ASSERT_EQ(B_NO_ERROR, o.SetFromArchive(archive));
  EXPECT_EQ(0, o.GetCreationTime());
  EXPECT_EQ(0, o.GetModificationTime());
  Message out;
  ASSERT_EQ(B_NO_ERROR, o.SaveToArchive(out));
  EXPECT_FALSE(out.HasName("o_cdate"));
}

TEST(VexoDBObject, MistypedAndMissingFieldsReadAsDefaults) {
  Message archive(VEXO_DB_TYPE_CUE_LIST);
  // Each field has the right name but the wrong type. The 0 under "o_per" would clear the whole
  // mask if it were accepted, which sets it clearly apart from the default.
  ASSERT_EQ(B_NO_ERROR, archive.AddInt32("o_name", 7));
  ASSERT_EQ(B_NO_ERROR, archive.AddInt64("o_per", 0));
  ASSERT_EQ(B_NO_ERROR, archive.AddString("o_uc", "12"));
  ASSERT_EQ(B_NO_ERROR, archive.AddInt32("o_cdate", 44));
  PlainObject o(true, VEXO_DB_TYPE_CUE_LIST);
  // The members checked below start away from their defaults, so a load that left them alone would
  // fail.
  o.SetName("old");
  o.SetPermissions(0);
  o.SetUseCount(4);
  o.SetCreationTime(8);
  ASSERT_EQ(B_NO_ERROR, o.SetFromArchive(archive));
  EXPECT_TRUE(o.GetName().IsEmpty());
  EXPECT_EQ(VEXO_DB_PERMISSIONS_ALL, o.GetPermissions());
  EXPECT_EQ(0, o.GetUseCount());
  EXPECT_EQ(0, o.GetCreationTime());
}

TEST(VexoDBObject, OnlyModificationTimeMissingReadsAsZero) {
  Message archive(VEXO_DB_TYPE_CUE_LIST);
  // The only value sits at index 0, the creation time; the lookup at index 1 fails and gives 0 in
  // place of the old 5.
  ASSERT_EQ(B_NO_ERROR, archive.AddInt64("o_cdate", 77));
  PlainObject o(true, VEXO_DB_TYPE_CUE_LIST);
  o.SetModificationTime(5);
  ASSERT_EQ(B_NO_ERROR, o.SetFromArchive(archive));
  EXPECT_EQ(77, o.GetCreationTime());
  EXPECT_EQ(0, o.GetModificationTime());
}

TEST(VexoDBObject, PermissionBitNumbersWrapAt32) {
  PlainObject o;
  o.SetPermissions(0);
  // 33 mod 32 is 1, so this sets mask 0x2.
  o.SetPermissionBit(33);
  EXPECT_EQ(0x2u, o.GetPermissions());
  o.SetPermissions(VEXO_DB_PERMISSIONS_ALL);
  // 34 mod 32 is 2, the enabled bit, which is why IsEnabled is false afterwards.
  o.ClearPermissionBit(34);
  EXPECT_EQ(0xFFFFFFFBu, o.GetPermissions());
  EXPECT_FALSE(o.IsEnabled());
}

TEST(VexoDBObject, LockClearsChangeAndDeleteBitsTogether) {
  PlainObject o;
  o.SetLocked(true);
  // The full mask without 0x2 and 0x8. Bit 2 is untouched, so a locked item still counts as
  // enabled.
  EXPECT_EQ(0xFFFFFFF5u, o.GetPermissions());
  EXPECT_TRUE(o.IsEnabled());
  o.SetLocked(false);
  o.SetEnabled(false);
  // Unlocking put 0x2 and 0x8 back and disabling took out 0x4, so the two settings do not disturb
  // each other.
  EXPECT_EQ(0xFFFFFFFBu, o.GetPermissions());
  Message archive;
  ASSERT_EQ(B_NO_ERROR, o.SaveToArchive(archive));
  int32 per = 0;
  ASSERT_EQ(B_NO_ERROR, archive.FindInt32("o_per", per));
  // The field holds -5, the signed reading of the same 32 bits.
  EXPECT_EQ(static_cast<int32>(0xFFFFFFFBu), per);
}

TEST(VexoDBObject, ObjectsOfDifferentTypeCodesAreNeverEqual) {
  PlainObject a(false, VEXO_DB_TYPE_CUE_ENTRY);
  // Same C++ class and same default fields as a, so only the type code can make the two unequal.
  PlainObject b(false, VEXO_DB_TYPE_SPACE_NODE);
  EXPECT_FALSE(a.IsEqualTo(b));
  PlainObject c;
  EXPECT_TRUE(a.IsEqualTo(c));
  c.SetComment("x");
  EXPECT_FALSE(a.IsEqualTo(c));
}

TEST(VexoDBObject, TimesTakePartInEqualityOnlyForClassesWithTimes) {
  PlainObject a(false), b(false);
  // The setter stores the time even though the class keeps none, so a and b really differ in that
  // member and equality has to ignore it.
  a.SetCreationTime(1);
  EXPECT_TRUE(a.IsEqualTo(b));
  PlainObject c(true), d(true);
  c.SetModificationTime(1);
  EXPECT_FALSE(c.IsEqualTo(d));
}

TEST(VexoDBObject, FailingAdditionLeavesTheWhatCodeAsItWas) {
  PlainObject o;
  // The name must not be empty, or SaveToArchive would skip "o_name" and succeed.
  o.SetName("n");
  // 1234 differs from both 0 and the object's type code, so a reset as well as a code set too
  // early would show.
  Message archive(1234);
  ASSERT_EQ(B_NO_ERROR, archive.AddInt32("o_name", 1));  // makes AddString fail
  EXPECT_EQ(B_ERROR, o.SaveToArchive(archive));
  EXPECT_EQ(1234u, archive.what);
}

TEST(VexoDBObject, ToStringShowsNameAndCommentOnlyWhenSet) {
  PlainObject o;
  // "%1" would be taken for a placeholder if the text were built with Arg; it must come out as
  // typed.
  o.SetName("A %1 b");
  EXPECT_EQ(String("PlainObject: name=[A %1 b]"), o.ToString());
  o.SetComment("c");
  EXPECT_EQ(String("PlainObject: name=[A %1 b] comment=[c]"), o.ToString());
}

TEST(VexoDBObject, CopyCopiesEveryBaseField) {
  PlainObject o(true);
  // The values set here differ from the defaults and the two times from each other, so the
  // equality checks catch a field that a copy drops or mixes up.
  o.SetName("n");
  o.SetComment("c");
  o.SetUseCount(2);
  o.SetPermissions(5);
  o.SetCreationTime(10);
  o.SetModificationTime(11);
  PlainObject copy(o);
  EXPECT_TRUE(copy.IsEqualTo(o));
  PlainObject assigned(true);
  // The assignment generated for PlainObject calls the base operator and also copies _times and
  // _code.
  assigned = o;
  EXPECT_TRUE(assigned.IsEqualTo(o));
}

}  // namespace
}  // namespace vexo
