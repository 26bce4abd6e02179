/*
 * Checks a byte stream laid over two separate memory areas, one to read from and one to write to,
 * each with its own position. The constructor takes a pointer and length per side, and a null
 * pointer with length 0 leaves that side out. Transfers return the number of bytes moved, 0 when a
 * chunk limit allows nothing, and -1 at the end of an area or on an absent side. Seek moves
 * whichever sides can take the new position, while GetPosition reports just one of them.
 */
#include "korvel/util/MemoryBufferDataIO.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Byte i holds the value i, so a byte that was read tells which offset it came from.
struct Area {
  uint8 bytes[16];
  Area() {
    for (int i = 0; i < 16; i++) bytes[i] = static_cast<uint8>(i);
  }
};

TEST(MemoryBufferDataIO, TenBytesReadInFoursGiveFourFourTwoThenEnd) {
  Area a;
  MemoryBufferDataIO io(a.bytes, 10, nullptr, 0);
  uint8 out[4];
  EXPECT_EQ(4, io.Read(out, 4));
  EXPECT_EQ(4, io.Read(out, 4));
  EXPECT_EQ(2, io.Read(out, 4));
  // The short third read puts bytes 8 and 9 at the front of out.
  EXPECT_EQ(8, out[0]);
  EXPECT_EQ(9, out[1]);
  EXPECT_EQ(-1, io.Read(out, 4));
  EXPECT_EQ(10, io.GetPosition());
}

TEST(MemoryBufferDataIO, ReadChunkLimitCapsEachRead) {
  Area a;
  MemoryBufferDataIO io(a.bytes, 10, nullptr, 0);
  EXPECT_EQ(-1, io.GetReadChunkLimit());
  io.SetReadChunkLimit(3);
  uint8 out[10];
  EXPECT_EQ(3, io.Read(out, 10));
  EXPECT_EQ(2, io.Read(out, 2));
  // The position is 5 by now, and the 5 bytes left exceed the limit of 3, so ReadFully has to go
  // on after a capped read.
  EXPECT_EQ(5u, io.ReadFully(out, 10));
  EXPECT_EQ(5, out[0]);
  EXPECT_EQ(9, out[4]);
}

TEST(MemoryBufferDataIO, ChunkLimitOfZeroMovesNothingButIsNoEndOfData) {
  Area a;
  uint8 w[4];
  MemoryBufferDataIO io(a.bytes, 10, w, 4);
  io.SetReadChunkLimit(0);
  io.SetWriteChunkLimit(0);
  uint8 out[4];
  // A result of 0 must stay apart from -1, and ReadFully has to stop on it instead of retrying
  // forever.
  EXPECT_EQ(0, io.Read(out, 4));
  EXPECT_EQ(0, io.Write(out, 4));
  EXPECT_EQ(0u, io.ReadFully(out, 4));
  EXPECT_EQ(0, io.GetReadPosition());
  EXPECT_EQ(0, io.GetWritePosition());
}

TEST(MemoryBufferDataIO, WritesStopAtTheEndOfTheArea) {
  uint8 area[5] = {0};
  const uint8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  MemoryBufferDataIO io(nullptr, 0, area, 5);
  EXPECT_EQ(5, io.Write(data, 8));
  // A write that partly fits gives a short count; -1 comes only once no room is left.
  EXPECT_EQ(-1, io.Write(data, 1));
  EXPECT_EQ(5, area[4]);
  EXPECT_EQ(5, io.GetPosition());
}

TEST(MemoryBufferDataIO, WriteFullyGoesOnThroughTheWriteChunkLimit) {
  uint8 area[16] = {0};
  const uint8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  MemoryBufferDataIO io(nullptr, 0, area, 16);
  io.SetWriteChunkLimit(3);
  EXPECT_EQ(3, io.Write(data, 8));
  // Starting at position 3, the 8 bytes fill offsets 3 to 10, so the last value, 8, lands in
  // area[10].
  EXPECT_EQ(8u, io.WriteFully(data, 8));
  EXPECT_EQ(11, io.GetWritePosition());
  EXPECT_EQ(8, area[10]);
  // From position 11 only 16 - 11 = 5 bytes fit, and WriteFully reports that short count.
  EXPECT_EQ(5u, io.WriteFully(data, 8));
}

TEST(MemoryBufferDataIO, SeekFromTheEndCountsBackwards) {
  Area a;
  MemoryBufferDataIO io(a.bytes, 16, nullptr, 0);
  // With whence 2 the offset is subtracted from the length: 16 - 10 = 6. A positive offset
  // therefore goes back, unlike with lseek.
  EXPECT_EQ(B_NO_ERROR, io.Seek(10, 2));
  EXPECT_EQ(6, io.GetPosition());
  uint8 out;
  EXPECT_EQ(1, io.Read(&out, 1));
  EXPECT_EQ(6, out);
  EXPECT_EQ(B_NO_ERROR, io.Seek(0, 2));
  EXPECT_EQ(16, io.GetPosition());
  EXPECT_EQ(-1, io.Read(&out, 1));
}

TEST(MemoryBufferDataIO, SeekTable) {
  struct Case {
    int64 offset;
    int whence;
    status_t result;
    int64 position;  // after seeking from position 4 of a 10-byte read area
  };
  // Positions 0 to 10 are valid, the end included: from 4, an offset of 3 gives 7, while 7 gives
  // 11 and fails. The offset 0x100000002 would become a valid 2 if it were cut to 32 bits.
  const Case cases[] = {
      {2, 2, B_NO_ERROR, 8},   {10, 2, B_NO_ERROR, 0},
      {11, 2, B_ERROR, 4},     {-1, 2, B_ERROR, 4},
      {10, 0, B_NO_ERROR, 10}, {11, 0, B_ERROR, 4},
      {-1, 0, B_ERROR, 4},     {3, 1, B_NO_ERROR, 7},
      {-4, 1, B_NO_ERROR, 0},  {-5, 1, B_ERROR, 4},
      {7, 1, B_ERROR, 4},      {0, 3, B_ERROR, 4},
      {0, -1, B_ERROR, 4},     {0x100000002ll, 0, B_ERROR, 4},
  };
  Area a;
  for (const Case& c : cases) {
    // A new object per case keeps one seek from shifting the start of the next.
    MemoryBufferDataIO io(a.bytes, 10, nullptr, 0);
    ASSERT_EQ(B_NO_ERROR, io.Seek(4, 0));
    EXPECT_EQ(c.result, io.Seek(c.offset, c.whence)) << c.offset << " whence " << c.whence;
    EXPECT_EQ(c.position, io.GetPosition()) << c.offset << " whence " << c.whence;
  }
}

TEST(MemoryBufferDataIO, SeekMovesEachSideThatAcceptsThePosition) {
  Area r;
  uint8 w[4];
  MemoryBufferDataIO io(r.bytes, 10, w, 4);
  // Position 6 fits the 10-byte read area but not the 4-byte write area, so one side moves and the
  // call still succeeds.
  EXPECT_EQ(B_NO_ERROR, io.Seek(6, 0));
  EXPECT_EQ(6, io.GetReadPosition());
  EXPECT_EQ(0, io.GetWritePosition());
  EXPECT_EQ(B_NO_ERROR, io.Seek(3, 0));
  EXPECT_EQ(3, io.GetReadPosition());
  EXPECT_EQ(3, io.GetWritePosition());
  // No side can take 12, so the seek fails and both positions stay.
  EXPECT_EQ(B_ERROR, io.Seek(12, 0));
  EXPECT_EQ(3, io.GetReadPosition());
  EXPECT_EQ(3, io.GetWritePosition());
}

TEST(MemoryBufferDataIO, PositionIsReadSideFirstThenWriteSideThenNone) {
  uint8 w[4];
  Area r;
  MemoryBufferDataIO writeOnly(nullptr, 0, w, 4);
  EXPECT_EQ(2, writeOnly.Write(w, 2));
  EXPECT_EQ(2, writeOnly.GetPosition());
  MemoryBufferDataIO both(r.bytes, 10, w, 4);
  EXPECT_EQ(1, both.Write(w, 1));
  // The write side stands at 1, but the read side is present and answers first.
  EXPECT_EQ(0, both.GetPosition());
  MemoryBufferDataIO none(nullptr, 0, nullptr, 0);
  EXPECT_EQ(-1, none.GetPosition());
  EXPECT_EQ(-1, none.GetSelectSocket());
  uint8 out;
  EXPECT_EQ(-1, none.Read(&out, 1));
  EXPECT_EQ(-1, none.Write(&out, 1));
  EXPECT_EQ(B_ERROR, none.Seek(0, 0));
}

TEST(MemoryBufferDataIO, AfterShutdownEverythingFails) {
  Area r;
  uint8 w[4];
  MemoryBufferDataIO io(r.bytes, 10, w, 4);
  io.Shutdown();
  uint8 out;
  // From here the object answers like one that was built without areas.
  EXPECT_EQ(-1, io.Read(&out, 1));
  EXPECT_EQ(-1, io.Write(&out, 1));
  EXPECT_EQ(-1, io.GetPosition());
  EXPECT_EQ(B_ERROR, io.Seek(0, 0));
  EXPECT_EQ(0, r.bytes[0]);
}

TEST(MemoryBufferDataIO, DefaultLengthIsTheAreaSizeAndKeepsThePosition) {
  Area r;
  MemoryBufferDataIO io(r.bytes, 10, nullptr, 0);
  ASSERT_EQ(B_NO_ERROR, io.Seek(3, 0));
  EXPECT_EQ(10, io.GetLength());
  EXPECT_EQ(3, io.GetPosition());
  MemoryBufferDataIO none(nullptr, 0, nullptr, 0);
  // With no area there is no position to measure from, so the length is -1 and not 0.
  EXPECT_EQ(-1, none.GetLength());
}

}  // namespace
}  // namespace korvel
