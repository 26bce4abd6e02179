/*
 * Runs the descriptor stream over pipes and temporary files. Pipes show how the blocking mode
 * changes the meaning of a read result and what happens once the other end is gone. Files cover
 * 64-bit seeking and the status flags. Each descriptor has one owner at a time: the test or its
 * Pipe first, then the stream that takes it.
 */
#include "korvel/util/FileDescriptorDataIO.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// A pipe whose ends the test owns until a stream takes one.
struct Pipe {
  Pipe() { EXPECT_EQ(0, pipe(fds)); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  int Take(int i) {
    const int fd = fds[i];
    // Marking the slot as empty keeps ~Pipe from closing a descriptor that the stream now owns.
    fds[i] = -1;
    return fd;
  }
  void CloseWriter() {
    close(fds[1]);
    fds[1] = -1;
  }
  int fds[2];
};

TEST(FileDescriptorDataIO, ReadResultsFollowTheBlockingMode) {
  struct Case {
    bool blocking;
    bool writerOpen;  // false: the other end is gone (end of stream)
    uint32 size;
    int32 expected;
  };
  // A blocking read with the writer still open is left out, since it would wait forever on an
  // empty pipe.
  const Case cases[] = {
      {false, true, 4, 0},    // nothing yet: try again
      {false, false, 4, -1},  // end of stream
      {false, false, 0, 0},   // a read of nothing at the end is no error
      {true, false, 4, 0},    // blocking: the call's result as it is
  };
  for (const Case& c : cases) {
    Pipe p;
    FileDescriptorDataIO io(p.Take(0), c.blocking);
    if (!c.writerOpen) p.CloseWriter();
    char buf[4];
    EXPECT_EQ(c.expected, io.Read(buf, c.size)) << c.blocking << c.writerOpen << c.size;
  }
}

TEST(FileDescriptorDataIO, BytesPassBothWaysAndAFailedWriteIsMinusOne) {
  Pipe p;
  FileDescriptorDataIO reader(p.Take(0), false);
  FileDescriptorDataIO writer(p.Take(1), false);
  EXPECT_EQ(3, writer.Write("abc", 3));
  char buf[8];
  EXPECT_EQ(3, reader.Read(buf, sizeof(buf)));
  EXPECT_EQ("abc", std::string(buf, 3));
  reader.Shutdown();
  EXPECT_EQ(-1, reader.GetSelectSocket());
  EXPECT_EQ(-1, reader.Read(buf, 1));
  // The -1 comes back only while SIGPIPE is ignored or handled, because its default action ends
  // the process.
  EXPECT_EQ(-1, writer.Write("x", 1));  // EPIPE: the reader is gone
}

TEST(FileDescriptorDataIO, SeeksPastFourGibibytesInASparseFile) {
  char path[] = "/tmp/korvel-fdio-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The open descriptor keeps the unlinked file alive, so it vanishes when the stream closes, even
  // if an assertion ends the test early.
  unlink(path);
  FileDescriptorDataIO io(fd, true);
  // This is 5368709123, above 2^32; cut to 32 bits it would become 1073741827 and the position
  // checks would fail.
  const int64 far = 5ll * 1024 * 1024 * 1024 + 3;
  ASSERT_EQ(B_NO_ERROR, io.Seek(far, 0));
  EXPECT_EQ(far, io.GetPosition());
  ASSERT_EQ(1, io.Write("z", 1));
  EXPECT_EQ(far + 1, io.GetLength());
  ASSERT_EQ(B_NO_ERROR, io.Seek(-1, 2));
  EXPECT_EQ(far, io.GetPosition());
  ASSERT_EQ(B_NO_ERROR, io.Seek(-far, 1));
  EXPECT_EQ(0, io.GetPosition());
  EXPECT_EQ(B_ERROR, io.Seek(-1, 0));
  EXPECT_EQ(B_ERROR, io.Seek(0, 3));
}

TEST(FileDescriptorDataIO, BlockingSwitchKeepsTheOtherStatusFlags) {
  char path[] = "/tmp/korvel-fdio-XXXXXX";
  const int made = mkstemp(path);
  ASSERT_GE(made, 0);
  close(made);
  // mkstemp opens without O_APPEND, so the file is opened again to have a second status flag to
  // watch.
  const int fd = open(path, O_WRONLY | O_APPEND);
  unlink(path);
  ASSERT_GE(fd, 0);
  FileDescriptorDataIO io(fd, false);
  EXPECT_FALSE(io.IsBlockingIOEnabled());
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_APPEND);
  ASSERT_EQ(B_NO_ERROR, io.SetBlockingIOEnabled(true));
  EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_APPEND);
  EXPECT_TRUE(io.IsBlockingIOEnabled());
}

TEST(FileDescriptorDataIO, NoDescriptorFailsEverything) {
  FileDescriptorDataIO io(-1, false);
  char buf[1];
  EXPECT_EQ(-1, io.Read(buf, 1));
  EXPECT_EQ(-1, io.Write(buf, 1));
  EXPECT_EQ(B_ERROR, io.Seek(0, 0));
  EXPECT_EQ(-1, io.GetPosition());
  EXPECT_EQ(B_ERROR, io.SetBlockingIOEnabled(true));
}

}  // namespace
}  // namespace korvel
