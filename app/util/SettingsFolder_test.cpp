#include "app/util/SettingsFolder.h"

#include <gtest/gtest.h>

#include <random>

#include "app/util/SettingsTestSupport.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/zlib/ZLibCodec.h"

namespace vexo {
namespace {

using testing::FlattenForTest;
using testing::ScopedHome;
using testing::WriteFileBytes;

korvel::Message Prefs() {
  korvel::Message msg(korvel::FourCC("pref"));
  (void)msg.AddString("name", "Alice");
  (void)msg.AddInt32("size", 12);
  return msg;
}

// The settings file forms of Prefs(): plain, and compressed at level 9.
std::vector<std::vector<uint8_t>> PrefsForms() {
  const std::vector<uint8_t> flat = FlattenForTest(Prefs());
  korvel::ByteBuffer raw;
  if (raw.SetBuffer(static_cast<korvel::uint32>(flat.size()), flat.data()) != 0) return {};
  korvel::ZLibCodec codec(9);
  const korvel::Ref<korvel::ByteBuffer> packed = codec.Deflate(raw, true);
  if (!packed()) return {};
  return {flat, std::vector<uint8_t>(packed->GetData(), packed->GetData() + packed->GetSize())};
}

TEST(SettingsFolder, IsMadeOwnerOnlyInsideTheHomeFolderOnlyWhenAsked) {
  ScopedHome home;
  const std::string expected = home.Path() + "/Vantrel_Settings/OKV_Logs";
  EXPECT_STREQ(expected.c_str(), GetSettingsFolder(SETTINGS_LOGS_FOLDER, false).Cstr());
  EXPECT_FALSE(IsExistingFolder(GetSettingsFolder(nullptr, false)));

  EXPECT_STREQ(expected.c_str(), GetSettingsFolder(SETTINGS_LOGS_FOLDER, true).Cstr());
  struct stat st;
  ASSERT_EQ(0, stat(expected.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  ASSERT_EQ(0, stat((home.Path() + "/Vantrel_Settings").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
}

TEST(SettingsFolder, AMissingHomeFolderIsReturnedAsItIs) {
  ScopedHome home;
  const std::string missing = home.Path() + "/gone";
  home.Set(missing);
  EXPECT_STREQ(missing.c_str(), GetSettingsFolder(SETTINGS_LOGS_FOLDER, true).Cstr());
  EXPECT_FALSE(IsExistingFolder(missing.c_str()));
}

TEST(SettingsFile, ReadsThePlainAndTheCompressedForm) {
  ScopedHome home;
  const std::vector<std::vector<uint8_t>> forms = PrefsForms();
  ASSERT_EQ(2u, forms.size());
  for (size_t i = 0; i < forms.size(); i++) {
    const std::string path = home.Path() + "/form" + std::to_string(i);
    ASSERT_TRUE(WriteFileBytes(path, forms[i]));
    korvel::Message read;
    ASSERT_EQ(0, ReadSettingsFile(path.c_str(), read)) << i;
    EXPECT_TRUE(read == Prefs()) << i;
  }
}

TEST(SettingsFile, DamagedOrMissingFilesAreRefused) {
  ScopedHome home;
  std::vector<uint8_t> truncated = FlattenForTest(Prefs());
  truncated.resize(truncated.size() / 2);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"compressed magic, too short", {'c', 'i', 'l', 'z', 4}},
      {"compressed magic, lying size", {'c', 'i', 'l', 'z', 0xFF, 0xFF, 0xFF, 0x7F, 0x78, 0x9C}},
  };
  for (const auto& c : cases) {
    const std::string path = home.Path() + "/bad";
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    korvel::Message read;
    EXPECT_EQ(-1, ReadSettingsFile(path.c_str(), read)) << c.what;
  }
  korvel::Message read;
  EXPECT_EQ(-1, ReadSettingsFile((home.Path() + "/none").c_str(), read));
  EXPECT_EQ(-1, ReadSettingsFile(home.Path().c_str(), read));
}

TEST(SettingsFile, RandomlyDamagedFilesReadOrFailCleanly) {
  ScopedHome home;
  const std::vector<std::vector<uint8_t>> forms = PrefsForms();
  ASSERT_EQ(2u, forms.size());
  std::mt19937 rng(6103);
  const std::string path = home.Path() + "/damaged";
  for (int i = 0; i < 400; i++) {
    std::vector<uint8_t> bytes = forms[i % 2];
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; f++) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    korvel::Message read;
    const korvel::status_t r = ReadSettingsFile(path.c_str(), read);
    EXPECT_TRUE(r == 0 || r == -1);
  }
}

TEST(SettingsRegistry, LoadsAKeyTheConsoleSaved) {
  ScopedHome home;
  ASSERT_TRUE(testing::WriteRegistryKey("prefs", Prefs()));
  korvel::Message read;
  ASSERT_EQ(0, LoadMessageFromRegistry("prefs", read));
  EXPECT_TRUE(read == Prefs());
  EXPECT_EQ(-1, LoadMessageFromRegistry("other", read));
}

TEST(SettingsRegistry, AMissingSettingsFolderFailsAndCreatesNothing) {
  ScopedHome home;
  korvel::Message read;
  EXPECT_EQ(-1, LoadMessageFromRegistry("prefs", read));
  EXPECT_FALSE(IsExistingFolder(GetSettingsFolder(nullptr, false)));
}

}  // namespace
}  // namespace vexo
