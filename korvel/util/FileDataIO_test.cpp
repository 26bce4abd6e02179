/*
 * Checks the FILE-backed stream against real temporary files. The fixture opens a fresh file for
 * each test, and the test body hands it to a local stream that closes it when the body ends.
 * TearDown runs after that and only removes the name. One last test needs no file and so does
 * without the fixture.
 */
#include "korvel/util/FileDataIO.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace korvel {
namespace {

// Each test gets its own file in the test temp folder, removed afterwards.
class FileDataIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "FileDataIO_XXXXXX";
    // mkstemp overwrites the six X characters in place, so it needs the string's own writable
    // storage.
    const int fd = mkstemp(&path_[0]);
    ASSERT_GE(fd, 0);
    file_ = fdopen(fd, "w+b");
    ASSERT_NE(nullptr, file_);
  }
  void TearDown() override { unlink(path_.c_str()); }

  std::string path_;
  FILE* file_ = nullptr;
};

TEST_F(FileDataIOTest, WritesSeeksAndReadsBack) {
  FileDataIO io(file_);
  EXPECT_EQ(5, io.Write("hello", 5));
  EXPECT_EQ(5, io.GetPosition());
  EXPECT_EQ(B_NO_ERROR, io.Seek(1, 0));
  char out[8] = {0};
  EXPECT_EQ(3, io.Read(out, 3));
  EXPECT_STREQ("ell", out);
  // The read began at 1 and took 3 bytes, so the position is 4 and two back gives 2.
  EXPECT_EQ(B_NO_ERROR, io.Seek(-2, 1));
  EXPECT_EQ(2, io.GetPosition());
  // A file counts an end-relative offset forwards, as fseek does: -1 is the last byte.
  EXPECT_EQ(B_NO_ERROR, io.Seek(-1, 2));
  EXPECT_EQ(4, io.GetPosition());
  EXPECT_EQ(-1, io.GetSelectSocket());
}

TEST_F(FileDataIOTest, LengthIsTheFileSizeAndKeepsThePosition) {
  FileDataIO io(file_);
  ASSERT_EQ(7u, io.WriteFully("abcdefg", 7));
  ASSERT_EQ(B_NO_ERROR, io.Seek(2, 0));
  EXPECT_EQ(7, io.GetLength());
  EXPECT_EQ(2, io.GetPosition());
}

TEST_F(FileDataIOTest, EndOfFileAndEmptyRequestsReadAsMinusOne) {
  FileDataIO io(file_);
  ASSERT_EQ(3u, io.WriteFully("xyz", 3));
  io.FlushOutput();
  ASSERT_EQ(B_NO_ERROR, io.Seek(0, 0));
  char out[8];
  EXPECT_EQ(-1, io.Read(out, 0));
  // Only 3 of the 8 bytes exist, and ReadFully reports that partial count where a plain Read at
  // the end gives -1.
  EXPECT_EQ(3u, io.ReadFully(out, 8));
  EXPECT_EQ(-1, io.Read(out, 1));
}

TEST_F(FileDataIOTest, UnknownWhenceFails) {
  FileDataIO io(file_);
  EXPECT_EQ(B_ERROR, io.Seek(0, 3));
  // Origin 0 is valid here, so this failure comes from fseeko refusing a position before the
  // start.
  EXPECT_EQ(B_ERROR, io.Seek(-1, 0));
}

TEST_F(FileDataIOTest, ShutdownClosesTheFileAndLaterCallsFail) {
  FileDataIO io(file_);
  io.Shutdown();
  EXPECT_EQ(nullptr, io.GetFile());
  char out[2];
  EXPECT_EQ(-1, io.Read(out, 1));
  EXPECT_EQ(-1, io.Write("a", 1));
  EXPECT_EQ(B_ERROR, io.Seek(0, 0));
  EXPECT_EQ(-1, io.GetPosition());
  EXPECT_EQ(-1, io.GetLength());
  io.FlushOutput();
  // A repeated Shutdown must do no harm, and the destructor adds a third.
  io.Shutdown();
}

TEST(FileDataIO, WithoutAFileEverythingFails) {
  FileDataIO io(nullptr);
  char out[2];
  EXPECT_EQ(-1, io.Read(out, 1));
  EXPECT_EQ(-1, io.Write("a", 1));
  EXPECT_EQ(B_ERROR, io.Seek(0, 0));
  EXPECT_EQ(-1, io.GetPosition());
}

}  // namespace
}  // namespace korvel
