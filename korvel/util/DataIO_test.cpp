/*
 * Checks the base-class behaviour of DataIO through a fake stream that plays back a list of
 * results instead of moving real bytes. Read and Write draw from the same list, so one script can
 * exercise both whole-buffer loops. Seek and GetPosition work on a plain field that a test may set
 * beforehand, and the seek count shows whether GetLength touched the stream.
 */
#include "korvel/util/DataIO.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvel {
namespace {

// A stream that moves at most chunk bytes a call from a script of results, counting its seeks.
class ScriptedDataIO : public DataIO {
 public:
  explicit ScriptedDataIO(std::vector<int32> results) : results_(std::move(results)) {}

  int32 Read(void* /*buffer*/, uint32 size) override { return Next(size); }
  int32 Write(const void* /*buffer*/, uint32 size) override { return Next(size); }
  status_t Seek(int64 offset, int whence) override {
    seeks_++;
    // The pretend stream is 1000 bytes long, so Seek(0, 2) puts the position at 1000. Whence 1 is
    // counted but moves nothing.
    if (whence == 2) position_ = 1000 - offset;
    if (whence == 0) position_ = offset;
    return B_NO_ERROR;
  }
  int64 GetPosition() const override { return position_; }
  void FlushOutput() override {}
  void Shutdown() override {}
  int GetSelectSocket() const override { return -1; }

  // Starts at -1, the answer of a stream without a position; a test that wants a seekable stream
  // sets it first.
  int64 position_ = -1;
  int seeks_ = 0;

 private:
  int32 Next(uint32 size) {
    // A script that has run out answers -1, so a loop that asks too often ends instead of hanging.
    if (next_ >= results_.size()) return -1;
    const int32 r = results_[next_++];
    // A result is cut to the size asked for, which keeps the loops' assertion satisfied; 0 and -1
    // pass through unchanged.
    return (r > 0 && static_cast<uint32>(r) > size) ? static_cast<int32>(size) : r;
  }
  std::vector<int32> results_;
  size_t next_ = 0;
};

TEST(DataIO, DefaultsRecordNothingAndNeverStall) {
  ScriptedDataIO io({});
  uint64 stamp = 77;
  EXPECT_EQ(B_ERROR, io.GetReadByteTimeStamp(0, stamp));
  EXPECT_EQ(77u, stamp);
  EXPECT_EQ(KORVEL_TIME_NEVER, io.GetOutputStallLimit());
  EXPECT_FALSE(io.HasBufferedOutput());
  io.WriteBufferedOutput();
}

TEST(DataIO, DefaultLengthWithoutPositionIsMinusOneWithoutSeeking) {
  ScriptedDataIO io({});
  EXPECT_EQ(-1, io.GetLength());
  EXPECT_EQ(0, io.seeks_);
}

TEST(DataIO, DefaultLengthSeeksToTheEndAndBack) {
  ScriptedDataIO io({});
  io.position_ = 40;
  EXPECT_EQ(1000, io.GetLength());
  EXPECT_EQ(40, io.GetPosition());
  // One seek to the end and one back to 40.
  EXPECT_EQ(2, io.seeks_);
}

TEST(DataIO, WholeBufferOperationsStopAtTheFirstCallThatMovesNothing) {
  uint8 buffer[10] = {0};
  struct Case {
    std::vector<int32> results;
    uint32 moved;
  };
  // In {3, 0, 7} the 0 stops the loop at 3 and the 7 is never asked for. {4, 4} reaches 8, then
  // the exhausted script answers -1.
  const Case cases[] = {
      {{3, 3, 4}, 10}, {{10}, 10}, {{3, 0, 7}, 3}, {{6, -1, 4}, 6}, {{-1}, 0}, {{4, 4}, 8},
  };
  for (const Case& c : cases) {
    // Reader and writer each get a fresh stream, because a script is used up as it is played.
    ScriptedDataIO reader(c.results);
    EXPECT_EQ(c.moved, reader.ReadFully(buffer, 10));
    ScriptedDataIO writer(c.results);
    EXPECT_EQ(c.moved, writer.WriteFully(buffer, 10));
  }
  ScriptedDataIO none({});
  EXPECT_EQ(0u, none.WriteFully(buffer, 0));
}

TEST(DataIO, StreamsAreHeldByCountedReferences) {
  DataIORef ref(new ScriptedDataIO({}));
  EXPECT_EQ(1, ref()->GetRefCount());
  DataIORef other = ref;
  EXPECT_EQ(2, ref()->GetRefCount());
}

}  // namespace
}  // namespace korvel
