/*
 * Checks ReadZipFile and WriteZipFile, which turn a zip archive into a tree of Messages and back:
 * a folder becomes a nested Message, a file a raw data field named after it. The reading tests
 * feed archives built directly with minizip, so the reader meets input that WriteZipFile would not
 * produce. The writing tests judge the result by reading it back, by running unzip or by asking
 * minizip for the entry's date. Archives live in a temporary folder that SetUp creates before a
 * test body runs and TearDown deletes.
 */
#include "korvel/zlib/ZipFileUtilityFunctions.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "korvel/system/TestSetup.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace korvel {
namespace {

// Each test gets a folder of its own, removed afterwards.
class ZipFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base ? base : "/tmp") + "/korvel-zip-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer; _dir takes the finished name only after success.
    ASSERT_NE(nullptr, mkdtemp(&tmpl[0]));
    _dir = tmpl;
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + _dir + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
  }
  std::string Path(const char* name) const { return _dir + "/" + name; }

  std::string _dir;
};

struct Entry {
  std::string name;
  std::string data;
};

// WriteRawArchive: an archive with the given entries, written directly with the zip library.
void WriteRawArchive(const std::string& path, const std::vector<Entry>& entries) {
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  // A failed ASSERT leaves this helper alone: the test is marked as failed, but its body goes on
  // after the call.
  ASSERT_NE(nullptr, zf);
  for (const Entry& e : entries) {
    ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip(zf, e.name.c_str(), nullptr, nullptr, 0, nullptr, 0,
                                          nullptr, Z_DEFLATED, 6));
    // A folder such as "a/" or an empty file is just an open and close pair with no data between.
    if (!e.data.empty()) {
      ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zf, e.data.data(), e.data.size()));
    }
    ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zf));
  }
  ASSERT_EQ(ZIP_OK, zipClose(zf, nullptr));
}

std::string RawValue(const Message& msg, const char* name, uint32 index = 0) {
  const void* data = nullptr;
  uint32 size = 0;
  // The marker keeps a missing field apart from an empty file, which yields an empty string.
  if (msg.FindData(name, TYPE_CODE_RAW, index, &data, &size) != B_NO_ERROR) return "<none>";
  return std::string(static_cast<const char*>(data), size);
}

// Builds a fresh tree on each call, so a test can add fields to its own copy and still compare
// with an unchanged one. The sizes 10 and 5 leave out the terminating zero, as file data has none.
MessageRef ThreeEntryTree() {
  MessageRef root = GetMessageFromPool(0);
  MessageRef a = GetMessageFromPool(0);
  EXPECT_EQ(B_NO_ERROR, a()->AddData("b.txt", TYPE_CODE_RAW, "inner text", 10));
  EXPECT_EQ(B_NO_ERROR, root()->AddMessage("a", a));
  EXPECT_EQ(B_NO_ERROR, root()->AddData("c.txt", TYPE_CODE_RAW, "outer", 5));
  return root;
}

// Collects the command's standard output and drops its exit status; a failed popen gives an empty
// string. Appending by length keeps zero bytes, which the damage test needs when it reads an
// archive through cat.
std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST_F(ZipFileTest, ArchiveReadsAsATreeOfMessages) {
  WriteRawArchive(Path("t.zip"), {{"a/", ""}, {"a/b.txt", "inner text"}, {"c.txt", "outer"}});
  MessageRef root = ReadZipFile(Path("t.zip").c_str());
  ASSERT_TRUE(root.IsValid());
  EXPECT_EQ(0u, root()->what);
  // Three entries give two names, because "a/" and "a/b.txt" share one nested Message.
  EXPECT_EQ(2u, root()->CountNames());
  MessageFieldNameIterator it(*root());
  // The fields must come in the order of the archive's entries.
  EXPECT_EQ(String("a"), *it.GetNextFieldNameString());
  EXPECT_EQ(String("c.txt"), *it.GetNextFieldNameString());
  MessageRef a;
  ASSERT_EQ(B_NO_ERROR, root()->FindMessage("a", 0, a));
  EXPECT_EQ(0u, a()->what);
  EXPECT_EQ(1u, a()->CountNames());
  EXPECT_EQ("inner text", RawValue(*a(), "b.txt"));
  EXPECT_EQ("outer", RawValue(*root(), "c.txt"));
}

TEST_F(ZipFileTest, SlashesAndRepeatedPathsAreFoldedIntoTheTree) {
  WriteRawArchive(Path("t.zip"),
                  {{"/abs//x.txt", "1"}, {"abs/x.txt", "2"}, {"///", ""}, {"e", ""}});
  MessageRef root = ReadZipFile(Path("t.zip").c_str());
  ASSERT_TRUE(root.IsValid());
  MessageRef abs;
  ASSERT_EQ(B_NO_ERROR, root()->FindMessage("abs", 0, abs));
  // Without its leading slash and empty segment, "/abs//x.txt" is the same path as "abs/x.txt".
  // Neither entry replaces the other: they become values 0 and 1 of one field, in archive order.
  EXPECT_EQ(2u, abs()->GetNumValuesInName("x.txt", TYPE_CODE_RAW));
  EXPECT_EQ("1", RawValue(*abs(), "x.txt", 0));
  EXPECT_EQ("2", RawValue(*abs(), "x.txt", 1));
  EXPECT_EQ(1u, root()->GetNumValuesInName("e", TYPE_CODE_RAW));  // an empty file
  // The names are "abs" and "e"; "///" has no segment left and adds nothing.
  EXPECT_EQ(2u, root()->CountNames());
}

TEST_F(ZipFileTest, BadArchivesReadAsNothing) {
  // The same path cannot be a file and a folder at once.
  WriteRawArchive(Path("clash.zip"), {{"x", "file"}, {"x/", ""}});
  // One step down into "a" and two steps up end above the root. The good entry before it does not
  // save the read.
  WriteRawArchive(Path("escape.zip"), {{"ok.txt", "fine"}, {"a/../../evil.txt", "bad"}});
  FILE* f = fopen(Path("junk.zip").c_str(), "wb");
  ASSERT_NE(nullptr, f);
  fputs("PK this is not an archive", f);
  fclose(f);
  for (const char* name : {"clash.zip", "escape.zip", "junk.zip", "missing.zip"}) {
    EXPECT_FALSE(ReadZipFile(Path(name).c_str()).IsValid()) << name;
  }
  // A null path gives an invalid reference too, not a crash.
  EXPECT_FALSE(ReadZipFile(nullptr).IsValid());
}

TEST_F(ZipFileTest, DamagedEntryDataFailsTheWholeRead) {
  const std::string text(5000, 'k');
  WriteRawArchive(Path("t.zip"), {{"first.txt", "fine"}, {"second.txt", text}});
  std::string bytes = RunCommand("cat '" + Path("t.zip") + "'");
  // The first match is the name in the entry's local header, which its data follows; the central
  // directory at the end of the archive repeats the name.
  const size_t at = bytes.find("second.txt");
  ASSERT_NE(std::string::npos, at);
  // The name has 10 characters and no extra field follows, so at + 10 is the first data byte and
  // at + 12 the third.
  bytes[at + 12] ^= 0x55;  // inside the second entry's compressed data
  FILE* f = fopen(Path("t.zip").c_str(), "wb");
  ASSERT_NE(nullptr, f);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  // The intact first.txt is not handed out as a partial result.
  EXPECT_FALSE(ReadZipFile(Path("t.zip").c_str()).IsValid());
}

TEST_F(ZipFileTest, EntryStatingMoreThanItsDataCanHoldIsRefused) {
  // Five bytes of raw deflate data that claim to be 100 MB.
  Bytef raw[64];
  z_stream s = {};
  // Negative window bits give raw deflate data without the zlib header, the form in which a zip
  // entry holds it.
  ASSERT_EQ(Z_OK, deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY));
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>("tiny"));
  s.avail_in = 4;
  s.next_out = raw;
  s.avail_out = sizeof(raw);
  ASSERT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
  const uInt rawSize = sizeof(raw) - s.avail_out;
  deflateEnd(&s);

  zipFile zf = zipOpen(Path("bomb.zip").c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(nullptr, zf);
  // The last argument selects raw mode: minizip copies the bytes as they are and takes size and
  // checksum from the closing call.
  ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip2(zf, "big.bin", nullptr, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, 6, 1));
  ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zf, raw, rawSize));
  // Deflate expands at most about 1032 to 1, so even all 64 bytes of the buffer could yield only
  // some 66 KB, far below the 104,857,600 stated here.
  ASSERT_EQ(ZIP_OK, zipCloseFileInZipRaw(zf, 100 * 1024 * 1024, crc32(0, nullptr, 0)));
  ASSERT_EQ(ZIP_OK, zipClose(zf, nullptr));
  EXPECT_FALSE(ReadZipFile(Path("bomb.zip").c_str()).IsValid());
}

TEST_F(ZipFileTest, WrittenArchiveReadsBackWithoutEmptyFolders) {
  MessageRef root = ThreeEntryTree();
  // An empty nested Message and a field that is not raw data both leave no entry, so the archive
  // must read back equal to the plain three-entry tree.
  ASSERT_EQ(B_NO_ERROR, root()->AddMessage("empty", GetMessageFromPool(0)));
  ASSERT_EQ(B_NO_ERROR, root()->AddInt32("skipped", 5));
  ASSERT_EQ(B_NO_ERROR, WriteZipFile(Path("w.zip").c_str(), *root(), 0));
  MessageRef back = ReadZipFile(Path("w.zip").c_str());
  ASSERT_TRUE(back.IsValid());
  // The first call builds the tree and the second gets the Message pointer from its reference; the
  // temporary lives until the comparison is done.
  EXPECT_EQ(*ThreeEntryTree()(), *back());

  struct stat st;
  ASSERT_EQ(0, stat(Path("w.zip").c_str(), &st));
  // Owner access only: a plain fopen under the common umask 022 would give 0644.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(ZipFileTest, WrittenArchiveIsListedAndExtractedByUnzip) {
  if (system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip not installed";
  MessageRef root = ThreeEntryTree();
  // Level 0 must store the data as it is and level 9 must deflate it; unzip's method column tells
  // them apart.
  ASSERT_EQ(B_NO_ERROR, WriteZipFile(Path("stored.zip").c_str(), *root(), 0));
  ASSERT_EQ(B_NO_ERROR, WriteZipFile(Path("deflated.zip").c_str(), *root(), 9));
  const std::string stored = RunCommand("unzip -v '" + Path("stored.zip") + "'");
  EXPECT_NE(std::string::npos, stored.find("a/b.txt")) << stored;
  EXPECT_NE(std::string::npos, stored.find("c.txt")) << stored;
  EXPECT_NE(std::string::npos, stored.find("Stored")) << stored;
  EXPECT_EQ(std::string::npos, stored.find("Defl")) << stored;
  EXPECT_NE(std::string::npos, RunCommand("unzip -v '" + Path("deflated.zip") + "'").find("Defl"));
  for (const char* zip : {"stored.zip", "deflated.zip"}) {
    // With -p unzip prints the file's data and nothing else, so the output can be compared
    // exactly.
    EXPECT_EQ("inner text", RunCommand("unzip -p '" + Path(zip) + "' a/b.txt"));
    EXPECT_EQ("outer", RunCommand("unzip -p '" + Path(zip) + "' c.txt"));
    EXPECT_EQ(0, system(("unzip -tq '" + Path(zip) + "' >/dev/null").c_str()));
  }
}

TEST_F(ZipFileTest, EntriesCarryTheGivenOrTheCurrentLocalTime) {
  // 2021-03-04 05:06:08 as local wall-clock microseconds.
  struct tm t = {};
  // tm_year counts from 1900 and tm_mon from 0, so 121 and 2 mean March 2021.
  t.tm_year = 121;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 5;
  t.tm_min = 6;
  // Zip times have two-second steps; an even second comes back unchanged.
  t.tm_sec = 8;
  // timegm applies no time zone, here or in entryTime, so the wall-clock digits compare equal
  // wherever the test runs.
  const uint64 given = static_cast<uint64>(timegm(&t)) * 1000000;
  ASSERT_EQ(B_NO_ERROR, WriteZipFile(Path("given.zip").c_str(), *ThreeEntryTree()(), 6, given));
  ASSERT_EQ(B_NO_ERROR, WriteZipFile(Path("now.zip").c_str(), *ThreeEntryTree()()));

  auto entryTime = [](const std::string& path) -> int64 {
    unzFile zf = unzOpen(path.c_str());
    if (zf == nullptr || unzGoToFirstFile(zf) != UNZ_OK) return -1;
    unz_file_info info;
    const int r = unzGetCurrentFileInfo(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    unzClose(zf);
    if (r != UNZ_OK) return -1;
    struct tm e = {};
    // minizip reports the full year, but its month already counts from 0.
    e.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    e.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    e.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    e.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    e.tm_min = static_cast<int>(info.tmu_date.tm_min);
    e.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    return static_cast<int64>(timegm(&e));
  };
  EXPECT_EQ(static_cast<int64>(given / 1000000), entryTime(Path("given.zip")));
  const int64 now = static_cast<int64>(GetCurrentTime64(1) / 1000000);
  // Two minutes cover the rounding and a slow run, yet are far less than a time zone's offset, so
  // a time written in UTC would fail wherever local time differs.
  EXPECT_LE(std::llabs(now - entryTime(Path("now.zip"))), 120);
}

TEST_F(ZipFileTest, PathsLeavingTheArchiveAreRefusedOnWrite) {
  ASSERT_EQ(B_NO_ERROR, WriteZipFile(Path("keep.zip").c_str(), *ThreeEntryTree()(), 6));
  // A leading slash is refused on writing, although the reader merely drops it. "x/../../y" shows
  // that the whole path is followed, not just its first segment.
  const char* badNames[] = {"/etc/passwd", "..", "x/../../y", "../up"};
  for (const char* bad : badNames) {
    MessageRef root = ThreeEntryTree();
    ASSERT_EQ(B_NO_ERROR, root()->AddData(bad, TYPE_CODE_RAW, "evil", 4));
    EXPECT_EQ(B_ERROR, WriteZipFile(Path("keep.zip").c_str(), *root(), 6)) << bad;
  }
  MessageRef sub = GetMessageFromPool(0);
  ASSERT_EQ(B_NO_ERROR, sub()->AddData("f", TYPE_CODE_RAW, "evil", 4));
  MessageRef root = GetMessageFromPool(0);
  // The name of a nested Message is held to the same rule as that of a file.
  ASSERT_EQ(B_NO_ERROR, root()->AddMessage("..", sub));
  EXPECT_EQ(B_ERROR, WriteZipFile(Path("keep.zip").c_str(), *root(), 6));

  // The earlier archive is untouched and no temporary file is left behind.
  MessageRef back = ReadZipFile(Path("keep.zip").c_str());
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(*ThreeEntryTree()(), *back());
  EXPECT_EQ("keep.zip\n", RunCommand("ls '" + _dir + "'"));
}

TEST_F(ZipFileTest, EmptyTreeWritesAnArchiveWithoutEntries) {
  ASSERT_EQ(B_NO_ERROR, WriteZipFile(Path("e.zip").c_str(), *GetMessageFromPool(0)(), 6));
  struct stat st;
  ASSERT_EQ(0, stat(Path("e.zip").c_str(), &st));
  EXPECT_EQ(22, st.st_size);  // the end-of-archive record alone
  // The zip library opens no archive without entries, so this one reads as nothing.
  EXPECT_FALSE(ReadZipFile(Path("e.zip").c_str()).IsValid());
  // A missing parent folder is an error; the writer does not create it.
  EXPECT_EQ(B_ERROR, WriteZipFile(Path("no/such/folder.zip").c_str(), *ThreeEntryTree()(), 6));
}

}  // namespace
}  // namespace korvel
