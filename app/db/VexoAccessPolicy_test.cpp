// Tests of access-policy headers (protected passwords, saved-login form) and data (rights and
// address patterns).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/db/DBTestLogCapture.h"
#include "app/db/PasswordHash.h"
#include "app/db/SavedLoginKey.h"
#include "app/db/VexoAccessPolicyData.h"
#include "app/db/VexoAccessPolicyHeader.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::String;

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15 and so on. Two different seeds give
// keys that differ at every position.
SavedLoginKey MakeKey(uint8 seed) {
  uint8 bytes[SavedLoginKey::kNumKeyBytes];
  for (uint32 i = 0; i < sizeof(bytes); i++) bytes[i] = static_cast<uint8>(seed + i * 7);
  SavedLoginKey key;
  key.SetKeyBytes(bytes);
  return key;
}

TEST(VexoAccessPolicyHeader, StoresOnlyAProtectedFormThatVerifiesThePassword) {
  VexoAccessPolicyHeader h;
  ASSERT_EQ(B_NO_ERROR, h.SetPassword("s3cret"));
  EXPECT_TRUE(IsProtectedPasswordForm(h.GetProtectedPassword()));
  // IndexOf gives -1 when the text does not occur, so the password is not readable anywhere inside
  // the stored form.
  EXPECT_EQ(-1, h.GetProtectedPassword().IndexOf("s3cret"));
  EXPECT_TRUE(h.VerifyPassword("s3cret"));
  // A password cut short must fail, and so must an empty entry, which is accepted only by a policy
  // that has no password.
  EXPECT_FALSE(h.VerifyPassword("s3cre"));
  EXPECT_FALSE(h.VerifyPassword(""));
  Message archive;
  ASSERT_EQ(B_NO_ERROR, h.SaveToArchive(archive));
  String stored;
  ASSERT_EQ(B_NO_ERROR, archive.FindString("aph_pw", stored));
  EXPECT_EQ(h.GetProtectedPassword(), stored);
}

TEST(VexoAccessPolicyHeader, SamePasswordGetsDifferentSaltsAndBothVerify) {
  VexoAccessPolicyHeader a, b;
  ASSERT_EQ(B_NO_ERROR, a.SetPassword("pw"));
  ASSERT_EQ(B_NO_ERROR, b.SetPassword("pw"));
  EXPECT_NE(a.GetProtectedPassword(), b.GetProtectedPassword());
  EXPECT_TRUE(a.VerifyPassword("pw"));
  EXPECT_TRUE(b.VerifyPassword("pw"));
  // Equality compares the stored texts, so the two salts make the headers unequal although both
  // accept "pw".
  EXPECT_FALSE(a.IsEqualTo(b));
}

// The plain text goes into the archive directly, since SetPassword and SetProtectedPassword would
// never store it that way.
TEST(VexoAccessPolicyHeader, LegacyPlainTextPasswordIsHashedOnReading) {
  Message archive(VEXO_DB_TYPE_ACCESS_POLICY_HEADER);
  ASSERT_EQ(B_NO_ERROR, archive.AddString("aph_pw", "opensesame"));
  VexoAccessPolicyHeader h;
  ASSERT_EQ(B_NO_ERROR, h.SetFromArchive(archive));
  EXPECT_TRUE(IsProtectedPasswordForm(h.GetProtectedPassword()));
  EXPECT_TRUE(h.VerifyPassword("opensesame"));
  // The header is saved again to show that the plain text is gone from the next archive too, not
  // just from the object in memory.
  Message out;
  ASSERT_EQ(B_NO_ERROR, h.SaveToArchive(out));
  String stored;
  ASSERT_EQ(B_NO_ERROR, out.FindString("aph_pw", stored));
  EXPECT_NE(String("opensesame"), stored);
  EXPECT_TRUE(VerifyProtectedPassword("opensesame", stored));
}

// Equality after the round trip proves that a protected form is not hashed a second time: another
// hash would take a new salt and change the text.
TEST(VexoAccessPolicyHeader, ProtectedFormIsReadAsItIsAndFieldsRoundTrip) {
  VexoAccessPolicyHeader h;
  ASSERT_EQ(B_NO_ERROR, h.SetPassword("x"));
  h.SetAppliedByDefault(true);
  // 4.5 has an exact binary form, so it survives the float field unchanged and prints as 4.500000.
  h.SetPriority(4.5f);
  h.SetName("Engineers");
  Message archive;
  ASSERT_EQ(B_NO_ERROR, h.SaveToArchive(archive));
  VexoAccessPolicyHeader back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(h));
  EXPECT_EQ(String("VexoAccessPolicyHeader: name=[Engineers] applyByDefault=1 priority=4.500000"),
            back.ToString());
}

TEST(VexoAccessPolicyHeader, NoPasswordWritesNothingAndAcceptsOnlyAnEmptyEntry) {
  VexoAccessPolicyHeader h;
  Message archive;
  ASSERT_EQ(B_NO_ERROR, h.SaveToArchive(archive));
  EXPECT_FALSE(archive.HasName("aph_pw"));
  EXPECT_FALSE(archive.HasName("aph_df"));
  EXPECT_FALSE(archive.HasName("aph_pr"));
  EXPECT_TRUE(h.VerifyPassword(""));
  EXPECT_FALSE(h.VerifyPassword("anything"));
  // A password is set first so that the empty one has something to remove.
  ASSERT_EQ(B_NO_ERROR, h.SetPassword("a"));
  ASSERT_EQ(B_NO_ERROR, h.SetPassword(""));
  EXPECT_FALSE(h.HasPassword());
}

TEST(VexoAccessPolicyHeader, RefusesAPlainTextAsProtectedForm) {
  VexoAccessPolicyHeader h;
  EXPECT_EQ(B_ERROR, h.SetProtectedPassword("plain"));
  EXPECT_FALSE(h.HasPassword());
  VexoAccessPolicyHeader other;
  ASSERT_EQ(B_NO_ERROR, other.SetPassword("p"));
  // The protected form carries its own salt and parameters, so copying this one text is enough for
  // the other header to verify the same password.
  ASSERT_EQ(B_NO_ERROR, h.SetProtectedPassword(other.GetProtectedPassword()));
  EXPECT_TRUE(h.VerifyPassword("p"));
}

// Five bytes must give ten letters. The same text and key must repeat the form, while another key
// or a change in the last byte alone must alter it.
TEST(VexoAccessPolicyHeader, SavedLoginFormIsTwoUpperCaseLettersPerByteAndKeyed) {
  const SavedLoginKey key = MakeKey(1);
  const String form = VexoAccessPolicyHeader::GetMungedPassword("abcde", key);
  ASSERT_EQ(10u, form.Length());
  for (uint32 i = 0; i < form.Length(); i++) EXPECT_TRUE(form[i] >= 'A' && form[i] <= 'Z');
  EXPECT_EQ(form, VexoAccessPolicyHeader::GetMungedPassword("abcde", key));
  EXPECT_NE(form, VexoAccessPolicyHeader::GetMungedPassword("abcde", MakeKey(2)));
  EXPECT_NE(form, VexoAccessPolicyHeader::GetMungedPassword("abcdf", key));
  EXPECT_TRUE(VexoAccessPolicyHeader::GetMungedPassword("", key).IsEmpty());
  // A default-constructed key holds no key bytes and is not valid, so no form is made from it.
  EXPECT_TRUE(VexoAccessPolicyHeader::GetMungedPassword("abc", SavedLoginKey()).IsEmpty());
  // Texts longer than the key still give two letters a byte.
  const String longText = String("x").Pad(200, 'y');
  EXPECT_EQ(400u, VexoAccessPolicyHeader::GetMungedPassword(longText, key).Length());
}

TEST(VexoAccessPolicyHeader, SavedLoginHoldsOnlyForTheCurrentProtectedPassword) {
  const SavedLoginKey key = MakeKey(3);
  VexoAccessPolicyHeader h;
  ASSERT_EQ(B_NO_ERROR, h.SetPassword("pw"));
  const String saved = VexoAccessPolicyHeader::GetMungedPassword(h.GetProtectedPassword(), key);
  EXPECT_TRUE(h.IsSavedLoginValid(saved, key));
  EXPECT_FALSE(h.IsSavedLoginValid(saved, MakeKey(4)));
  // The form of the typed password is no valid login; only the form of the stored protected text
  // counts.
  EXPECT_FALSE(h.IsSavedLoginValid(VexoAccessPolicyHeader::GetMungedPassword("pw", key), key));
  ASSERT_EQ(B_NO_ERROR, h.SetPassword("pw"));  // a new salt ends the saved login
  EXPECT_FALSE(h.IsSavedLoginValid(saved, key));
  EXPECT_FALSE(h.IsSavedLoginValid("", key));
}

TEST(VexoAccessPolicyHeader, GetMungedPasswordLogsAndGivesEmptyTextWhenOutOfMemory) {
  const SavedLoginKey key = MakeKey(5);
  const String text("a text longer than seven");
  testing::DBTestLogCapture log;
  // Key, text and log capture are made beforehand, so that the allocation that fails is the letter
  // buffer inside GetMungedPassword.
  korvel::SetFailingAllocations(1);
  const String form = VexoAccessPolicyHeader::GetMungedPassword(text, key);
  // Switched off before the checks, which may need memory themselves.
  korvel::SetFailingAllocations(0);
  EXPECT_TRUE(form.IsEmpty());
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  ("));
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_CRITICAL, "VexoAccessPolicyHeader.cpp:"));
}

// The accepted sample has a method prefix, parameters, a salt and a last part of 43 characters.
// Each refused text breaks that shape: parts missing, an empty salt, 42 characters at the end, a
// blank in the salt or another method prefix.
TEST(PasswordHash, RecognisesOnlyTheShapeOfAProtectedForm) {
  String real;
  ASSERT_EQ(B_NO_ERROR, MakeProtectedPassword("pw", real));
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"", false},
      {"pw", false},
      {"$y$", false},
      {"$y$j9T$salt$", false},
      {"$y$j9T$$0123456789012345678901234567890123456789012", false},
      {"$y$j9T$salt$0123456789012345678901234567890123456789012", true},
      {"$y$j9T$salt$012345678901234567890123456789012345678901", false},
      {"$y$j9T$sa lt$0123456789012345678901234567890123456789012", false},
      {"$6$salt$0123456789012345678901234567890123456789012", false},
  };
  EXPECT_TRUE(IsProtectedPasswordForm(real)) << real.Cstr();
  for (const auto& c : cases) EXPECT_EQ(c.expected, IsProtectedPasswordForm(c.text)) << c.text;
  // Both texts are equal, yet the stored one is not a protected form: verification must not fall
  // back to comparing plain texts.
  EXPECT_FALSE(VerifyProtectedPassword("pw", "pw"));
}

TEST(PasswordHash, ConstantTimeEqualsComparesLengthsAndEveryByte) {
  EXPECT_TRUE(ConstantTimeEquals("abc", 3, "abc", 3));
  EXPECT_FALSE(ConstantTimeEquals("abc", 3, "abd", 3));
  // As C strings these two would be equal; the explicit lengths 3 and 4 tell them apart.
  EXPECT_FALSE(ConstantTimeEquals("abc", 3, "abc\0", 4));
  EXPECT_FALSE(ConstantTimeEquals("", 0, "a", 1));
  EXPECT_TRUE(ConstantTimeEquals("", 0, "", 0));
}

// Gives each test a new temporary folder and removes it afterwards. The settings folder inside it
// is only named, not created, so LoadOrCreate has to make it; a test that calls WriteFile must
// create it first.
class SavedLoginKeyFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array, and the path
    // may be copied only after the call.
    char templ[] = "/tmp/h13-loginkey-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(templ));
    _base = templ;
    _folder = _base + "/Vantrel_Settings";
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + _base + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
  }
  std::string KeyPath() const { return _folder + "/OKV_LoginKey"; }
  void WriteFile(const std::string& text) {
    FILE* f = fopen(KeyPath().c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs(text.c_str(), f);
    fclose(f);
  }

  // _folder lies below _base, so removing _base clears away both.
  std::string _base;
  std::string _folder;
};

// Fills byte i with i, which makes the resulting key predictable.
status_t FixedRandom(uint8* buffer, uint32 numBytes) {
  for (uint32 i = 0; i < numBytes; i++) buffer[i] = static_cast<uint8>(i);
  return B_NO_ERROR;
}
// Stands in for a source that gives no bytes: a call that succeeds with it cannot have needed new
// random bytes.
status_t FailingRandom(uint8*, uint32) { return B_ERROR; }

TEST_F(SavedLoginKeyFolder, CreatesAnOwnerOnlyKeyAndReadsTheSameKeyBack) {
  SavedLoginKey key;
  ASSERT_EQ(B_NO_ERROR, key.LoadOrCreate(_folder.c_str()));
  EXPECT_TRUE(key.IsValid());
  struct stat st;
  ASSERT_EQ(0, stat(KeyPath().c_str(), &st));
  // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(129, st.st_size);
  ASSERT_EQ(0, stat(_folder.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  SavedLoginKey again;
  // With a failing random source this can succeed only by reading the key file written above.
  ASSERT_EQ(B_NO_ERROR, again.LoadOrCreate(_folder.c_str(), FailingRandom));
  EXPECT_EQ(0, memcmp(key.GetBytes(), again.GetBytes(), SavedLoginKey::kNumKeyBytes));
  EXPECT_EQ(VexoAccessPolicyHeader::GetMungedPassword("x", key),
            VexoAccessPolicyHeader::GetMungedPassword("x", again));
}

TEST_F(SavedLoginKeyFolder, UsesTheInjectedRandomSourceAndLeavesNoTemporaryFile) {
  SavedLoginKey key;
  ASSERT_EQ(B_NO_ERROR, key.LoadOrCreate(_folder.c_str(), FixedRandom));
  // FixedRandom puts 63 at index 63, so the random bytes become the key unaltered.
  EXPECT_EQ(63, key.GetBytes()[63]);
  // The -A option lists hidden names as well, so a leftover temporary file would be counted even
  // if its name began with a dot. The one entry expected is the key file.
  const std::string cmd = "test $(ls -A '" + _folder + "' | wc -l) -eq 1";
  EXPECT_EQ(0, system(cmd.c_str()));
}

TEST_F(SavedLoginKeyFolder, DamagedKeyFileIsReportedAndNotReplaced) {
  SavedLoginKey key;
  ASSERT_EQ(0, mkdir(_folder.c_str(), 0700));
  // The texts are 0, 5, 128 and 130 bytes long. A newly created key file has 129, so comparing
  // sizes below is enough to notice a replacement.
  const std::string damaged[] = {"", "abcd\n", "zz" + std::string(126, '0'), std::string(130, '0')};
  for (const std::string& text : damaged) {
    WriteFile(text);
    // The random source works here, so the error comes from the damaged file and not from a
    // failure to make a new key.
    EXPECT_EQ(B_ERROR, key.LoadOrCreate(_folder.c_str(), FixedRandom)) << text;
    EXPECT_FALSE(key.IsValid());
    struct stat st;
    ASSERT_EQ(0, stat(KeyPath().c_str(), &st));
    EXPECT_EQ(static_cast<off_t>(text.size()), st.st_size);
  }
}

TEST_F(SavedLoginKeyFolder, FailingRandomSourceMakesNoKey) {
  SavedLoginKey key;
  EXPECT_EQ(B_ERROR, key.LoadOrCreate(_folder.c_str(), FailingRandom));
  EXPECT_FALSE(key.IsValid());
  struct stat st;
  // stat must fail: without random bytes not even an empty or partial key file may stay behind.
  EXPECT_NE(0, stat(KeyPath().c_str(), &st));
}

// A pattern over three slots: the given keyword, indices first..last, any third slot.
IndexedBlockAddressSet MakePattern(int16 keyword, int16 first, int16 last) {
  IndexedBlockAddressSet p;
  // The set named any gets no range, which makes its slot accept every index. Slots are added in
  // the order of the address parts they are held against.
  IndexRangeSet k, idx, any;
  k.AddRange(IndexRange(keyword, keyword));
  idx.AddRange(IndexRange(first, last));
  p.GetSlots().AddTail(k);
  p.GetSlots().AddTail(idx);
  p.GetSlots().AddTail(any);
  return p;
}

// The list of right, created when it is not there yet.
AccessPatternList& ListFor(VexoAccessPolicyData& d, uint32 right) {
  AccessPatternList* list = d.GetPatterns().GetValue(right);
  // Reached only for a right that has no list yet, so repeated calls for one right append to the
  // same list.
  if (list == nullptr) list = d.GetPatterns().PutAndGet(right);
  return *list;
}

TEST(VexoAccessPolicyData, NewObjectWritesNoRightsAndMatchesEverything) {
  VexoAccessPolicyData d;
  Message archive;
  ASSERT_EQ(B_NO_ERROR, d.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_ACCESS_POLICY_DATA, archive.what);
  // The archive gets its type code but no fields, since zero masks and an empty table are left
  // out.
  EXPECT_EQ(0u, archive.CountNames());
  EXPECT_TRUE(d.MatchAddress(0, ControlPointAddress(-114, 3, -94)));
  EXPECT_TRUE(d.MatchAddress(36, ControlPointAddress()));
}

TEST(VexoAccessPolicyData, PatternsRestrictTheirRightOnly) {
  VexoAccessPolicyData d;
  // The range includes both ends: index 3 lies within 0 to 7 and 9 does not. Keyword -113 fails at
  // the first slot, and right 6 has no list, so it is not restricted.
  ListFor(d, 5).AddTail(MakePattern(-114, 0, 7));
  EXPECT_TRUE(d.MatchAddress(5, ControlPointAddress(-114, 3, -94)));
  EXPECT_FALSE(d.MatchAddress(5, ControlPointAddress(-114, 9, -94)));
  EXPECT_FALSE(d.MatchAddress(5, ControlPointAddress(-113, 3, -94)));
  EXPECT_TRUE(d.MatchAddress(6, ControlPointAddress(-113, 3, -94)));
}

TEST(VexoAccessPolicyData, EmptyPatternListWritesNothingAndReadsBackAsNoRestriction) {
  VexoAccessPolicyData d;
  // Creates the list without adding a pattern, so right 3 is in the table but restricts nothing.
  d.GetPatterns().PutAndGet(3);
  EXPECT_TRUE(d.MatchAddress(3, ControlPointAddress(-1)));
  Message archive;
  ASSERT_EQ(B_NO_ERROR, d.SaveToArchive(archive));
  EXPECT_FALSE(archive.HasName("apd_r3"));
  VexoAccessPolicyData back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  // The right itself is gone after the round trip, as an empty list leaves no trace in the
  // archive; matching gives the same answer either way.
  EXPECT_EQ(nullptr, back.GetPatterns().GetValue(3));
  EXPECT_TRUE(back.MatchAddress(3, ControlPointAddress(-1)));
}

TEST(VexoAccessPolicyData, RoundTripsMasksAndPatternsAndIgnoresTableOrder) {
  VexoAccessPolicyData d;
  // Bit 36 is the highest numbered right. Bit 50 belongs to no right but has to pass through the
  // archive unchanged.
  d.SetGrantBits((1ull << 36) | 1ull | (1ull << 50));
  d.SetDenyBits(1ull << 2);
  ListFor(d, 12).AddTail(MakePattern(-114, 0, 7));
  ListFor(d, 12).AddTail(MakePattern(-113, 2, 2));
  ListFor(d, 1).AddTail(MakePattern(-5, 0, 0));
  Message archive;
  ASSERT_EQ(B_NO_ERROR, d.SaveToArchive(archive));
  EXPECT_EQ(2u, archive.GetNumValuesInName("apd_r12", INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE));
  VexoAccessPolicyData back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(d));
  EXPECT_TRUE(back == d);
  EXPECT_TRUE(back.IsRightGranted(36));
  EXPECT_TRUE(back.IsRightDenied(2));

  VexoAccessPolicyData reordered;
  reordered.SetGrantBits(d.GetGrantBits());
  reordered.SetDenyBits(d.GetDenyBits());
  // The rights are entered in the opposite order, 1 before 12, while the patterns inside each list
  // keep their order, which does matter for equality.
  ListFor(reordered, 1).AddTail(MakePattern(-5, 0, 0));
  ListFor(reordered, 12).AddTail(MakePattern(-114, 0, 7));
  ListFor(reordered, 12).AddTail(MakePattern(-113, 2, 2));
  EXPECT_TRUE(reordered.IsEqualTo(d));
  // Both tables still hold two rights, so the difference can be found only by comparing the lists.
  reordered.GetPatterns().GetValue(12)->RemoveTail();
  EXPECT_FALSE(reordered.IsEqualTo(d));
  // The grant number is 2^50 + 2^36 + 1, the deny number 2^2.
  EXPECT_EQ(String("VexoAccessPolicyData: name=[] grantBits=1125968626319361 denyBits=4"),
            d.ToString());
}

TEST(VexoAccessPolicyData, ReadsPatternFieldsByTypeAndNumber) {
  Message archive(VEXO_DB_TYPE_ACCESS_POLICY_DATA);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(B_NO_ERROR, archive.AddFlat("apd_r12", MakePattern(-114, i, i)));
  }
  ASSERT_EQ(B_NO_ERROR, archive.AddFlat("apd_rx", MakePattern(-7, 1, 1)));
  ASSERT_EQ(B_NO_ERROR, archive.AddInt32("apd_r13", 1));
  ASSERT_EQ(B_NO_ERROR, archive.AddFlat("other", MakePattern(-7, 1, 1)));
  VexoAccessPolicyData d;
  ASSERT_EQ(B_NO_ERROR, d.SetFromArchive(archive));
  // Two rights remain: 12 with its three values, and 0 from "apd_rx", which has no digits.
  // "apd_r13" is dropped for its type and "other" for its name.
  EXPECT_EQ(2u, d.GetPatterns().GetNumItems());
  ASSERT_NE(nullptr, d.GetPatterns().GetValue(12));
  EXPECT_EQ(3u, d.GetPatterns().GetValue(12)->GetNumItems());
  EXPECT_TRUE((*d.GetPatterns().GetValue(12))[2] == MakePattern(-114, 2, 2));
  ASSERT_NE(nullptr, d.GetPatterns().GetValue(0));
  EXPECT_EQ(nullptr, d.GetPatterns().GetValue(13));
}

TEST(VexoAccessPolicyData, UnreadablePatternValueBecomesAnEmptyPattern) {
  Message archive(VEXO_DB_TYPE_ACCESS_POLICY_DATA);
  const uint8 lying[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};  // a slot count far beyond the bytes
  ASSERT_EQ(B_NO_ERROR,
            archive.AddData("apd_r4", INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, lying, sizeof(lying)));
  ASSERT_EQ(B_NO_ERROR, archive.AddFlat("apd_r4", MakePattern(-1, 0, 0)));
  VexoAccessPolicyData d;
  ASSERT_EQ(B_NO_ERROR, d.SetFromArchive(archive));
  const AccessPatternList* list = d.GetPatterns().GetValue(4);
  ASSERT_NE(nullptr, list);
  // The damaged value keeps its place in the list, and reading goes on with the value after it.
  ASSERT_EQ(2u, list->GetNumItems());
  EXPECT_EQ(0u, (*list)[0].GetNumSlots());
  EXPECT_TRUE((*list)[1] == MakePattern(-1, 0, 0));
}

TEST(VexoAccessPolicyData, DamagedPatternNeverWidensItsRightAndStaysDamagedWhenSaved) {
  const uint8 junk[8] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4};
  Message archive(VEXO_DB_TYPE_ACCESS_POLICY_DATA);
  // Sets bits 5 and 6, the two rights that get damaged patterns below.
  ASSERT_EQ(B_NO_ERROR, archive.AddInt64("apd_gb", (1 << 5) | (1 << 6)));
  ASSERT_EQ(B_NO_ERROR,
            archive.AddData("apd_r5", INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, junk, sizeof(junk)));
  ASSERT_EQ(B_NO_ERROR,
            archive.AddData("apd_r6", INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, junk, sizeof(junk)));
  ASSERT_EQ(B_NO_ERROR, archive.AddFlat("apd_r6", MakePattern(-114, 0, 7)));
  VexoAccessPolicyData d;
  ASSERT_EQ(B_NO_ERROR, d.SetFromArchive(archive));
  // The first pass checks the object read from the damaged archive, the second the copy that has
  // been saved and read once more.
  for (int pass = 0; pass < 2; pass++) {
    // Right 5 has a damaged pattern and no other, so its list is not empty but matches no address,
    // not even an empty one.
    EXPECT_FALSE(d.MatchAddress(5, ControlPointAddress(-114, 3, -94))) << pass;
    EXPECT_FALSE(d.MatchAddress(5, ControlPointAddress())) << pass;
    // The readable pattern beside a damaged one keeps restricting as before.
    EXPECT_TRUE(d.MatchAddress(6, ControlPointAddress(-114, 3, -94))) << pass;
    EXPECT_FALSE(d.MatchAddress(6, ControlPointAddress(-114, 9, -94))) << pass;
    // A right without patterns still applies everywhere.
    EXPECT_TRUE(d.MatchAddress(7, ControlPointAddress(-113, 3, -94))) << pass;
    // Saved and read again, the damaged patterns are still damaged, not patterns without slots.
    Message saved;
    ASSERT_EQ(B_NO_ERROR, d.SaveToArchive(saved));
    VexoAccessPolicyData back;
    ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(saved));
    EXPECT_TRUE(back == d) << pass;
    // Carries the reread object into the next pass.
    d = back;
  }
}

TEST(VexoAccessPolicyData, MistypedMasksReadAsZero) {
  // Type code 0 is accepted, so the fields are really looked at.
  Message archive(0);
  ASSERT_EQ(B_NO_ERROR, archive.AddInt32("apd_gb", 7));
  ASSERT_EQ(B_NO_ERROR, archive.AddString("apd_db", "7"));
  VexoAccessPolicyData d;
  // Set beforehand to show that a mistyped field resets the mask to 0 instead of leaving the old
  // value.
  d.SetGrantBits(1);
  ASSERT_EQ(B_NO_ERROR, d.SetFromArchive(archive));
  EXPECT_EQ(0u, d.GetGrantBits());
  EXPECT_EQ(0u, d.GetDenyBits());
}

}  // namespace
}  // namespace vexo
