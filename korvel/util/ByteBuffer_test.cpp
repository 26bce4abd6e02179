/*
 * Checks ByteBuffer's sizing, ownership, copying and flattening first, then the pools that hand
 * buffers out and take them back. The tests share one fixture, which provides the set-up object
 * and disarms injected allocation failures. Failure paths are reached by calling
 * SetFailingAllocations(1) directly before the operation under test, so any allocation added
 * between the two would absorb the failure. Tests on the process-wide pool see buffers left there
 * by earlier ones, so their expectations must hold whatever is already idle.
 */
#include "korvel/util/ByteBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "korvel/system/SetupSystem.h"
#include "korvel/util/Point.h"

namespace korvel {
namespace {

// Out-of-memory paths log, and logging needs the set-up object; allocation failures injected by
// a test never outlive it.
class ByteBufferTest : public ::testing::Test {
 protected:
  // Runs even when a fatal assertion cut the test body short, and before setup_ is destroyed, so
  // the set-up object's destructor meets no injected failure.
  void TearDown() override { SetFailingAllocations(0); }
  CompleteSetupSystem setup_;
};

// Byte i is (i * 13 + 5) mod 256: 5, 18, 31, and 265 wraps to 9 at i = 20. As 13 is odd, no value
// repeats within 256 bytes, so a shifted copy shows up.
std::vector<uint8> Pattern(uint32 n) {
  std::vector<uint8> v(n);
  for (uint32 i = 0; i < n; i++) v[i] = static_cast<uint8>(i * 13 + 5);
  return v;
}

// The sizes are compared first so that memcmp stays within both blocks. Empty contents skip
// memcmp, because both pointers may then be null, which it does not allow even for length 0.
bool Holds(const ByteBuffer& b, const std::vector<uint8>& bytes) {
  return b.GetSize() == bytes.size() &&
         (bytes.empty() || std::memcmp(b.GetData(), bytes.data(), bytes.size()) == 0);
}

TEST_F(ByteBufferTest, DefaultHasNoBlockAndNoBytes) {
  const ByteBuffer b;
  EXPECT_EQ(nullptr, b.GetData());
  EXPECT_EQ(0u, b.GetSize());
  EXPECT_EQ(0u, b.GetCapacity());
  EXPECT_EQ(FourCC("RAWT"), b.TypeCode());
  EXPECT_FALSE(b.IsFixedSize());
}

TEST_F(ByteBufferTest, GrowthAllocatesExactlyTheCountAndKeepsContentsWhenAsked) {
  ByteBuffer b;
  const std::vector<uint8> p = Pattern(10);
  ASSERT_EQ(B_NO_ERROR, b.SetBuffer(10, p.data()));
  EXPECT_EQ(10u, b.GetCapacity());
  // One byte more than the 10-byte block holds forces a reallocation; a capacity of exactly 11
  // shows that nothing is rounded up.
  ASSERT_EQ(B_NO_ERROR, b.SetNumBytes(11, true));
  EXPECT_EQ(11u, b.GetSize());
  EXPECT_EQ(11u, b.GetCapacity());
  // Only the first 10 bytes are compared, since the eleventh was never written.
  EXPECT_EQ(0, std::memcmp(p.data(), b.GetData(), 10));
}

TEST_F(ByteBufferTest, ShrinkingKeepsTheBlockUntilFreeExtraBytes) {
  ByteBuffer b;
  ASSERT_EQ(B_NO_ERROR, b.SetNumBytes(50, false));
  const uint8* block = b.GetData();
  ASSERT_EQ(B_NO_ERROR, b.SetNumBytes(20, true));
  EXPECT_EQ(block, b.GetData());
  EXPECT_EQ(20u, b.GetSize());
  EXPECT_EQ(50u, b.GetCapacity());
  // 40 is above the 20 valid bytes but within the 50 allocated, so the block stays although
  // contents need not be kept.
  ASSERT_EQ(B_NO_ERROR, b.SetNumBytes(40, false));
  EXPECT_EQ(block, b.GetData());

  ASSERT_EQ(B_NO_ERROR, b.SetNumBytes(20, false));
  EXPECT_EQ(B_NO_ERROR, b.FreeExtraBytes());
  EXPECT_EQ(20u, b.GetCapacity());
  EXPECT_EQ(20u, b.GetSize());
}

TEST_F(ByteBufferTest, FreeExtraBytesWithNoValidBytesFreesTheBlock) {
  ByteBuffer b;
  ASSERT_EQ(B_NO_ERROR, b.SetNumBytes(30, false));
  b.Clear(false);
  EXPECT_EQ(30u, b.GetCapacity());
  EXPECT_EQ(B_NO_ERROR, b.FreeExtraBytes());
  EXPECT_EQ(nullptr, b.GetData());
  EXPECT_EQ(0u, b.GetCapacity());
}

TEST_F(ByteBufferTest, FailedAllocationsLeaveTheBufferAsItWas) {
  ByteBuffer b;
  const std::vector<uint8> p = Pattern(8);
  ASSERT_EQ(B_NO_ERROR, b.SetBuffer(8, p.data()));
  const uint8* block = b.GetData();

  // The two calls cover both ways to grow: reallocation, and a fresh block. The failure is armed
  // again because the first call uses it up. In both cases the old block may be given up only once
  // the larger one exists.
  SetFailingAllocations(1);
  EXPECT_EQ(B_ERROR, b.SetNumBytes(100, true));
  SetFailingAllocations(1);
  EXPECT_EQ(B_ERROR, b.SetNumBytes(100, false));
  EXPECT_EQ(block, b.GetData());
  EXPECT_TRUE(Holds(b, p));
  EXPECT_EQ(8u, b.GetCapacity());

  ASSERT_EQ(B_NO_ERROR, b.SetNumBytes(4, true));
  // Shrinking from 8 to 4 bytes also goes through a reallocation, so it can fail too.
  SetFailingAllocations(1);
  EXPECT_EQ(B_ERROR, b.FreeExtraBytes());
  EXPECT_EQ(8u, b.GetCapacity());
  EXPECT_EQ(4u, b.GetSize());
}

TEST_F(ByteBufferTest, SetBufferFromNullOnlySizesTheBuffer) {
  ByteBuffer b;
  ASSERT_EQ(B_NO_ERROR, b.SetBuffer(12, nullptr));
  EXPECT_EQ(12u, b.GetSize());
  EXPECT_NE(nullptr, b.GetData());
  // A count of 0 is an ordinary size, not a request to free: the 12-byte block remains.
  ASSERT_EQ(B_NO_ERROR, b.SetBuffer(0, nullptr));
  EXPECT_EQ(0u, b.GetSize());
  EXPECT_EQ(12u, b.GetCapacity());
}

TEST_F(ByteBufferTest, AdoptBufferTakesOwnershipOfTheBlock) {
  ByteBuffer b;
  ASSERT_EQ(B_NO_ERROR, b.SetNumBytes(5, false));
  // The block must come from TryMalloc because the buffer later releases it with TryFree. After
  // AdoptBuffer the test must not free it itself.
  uint8* block = static_cast<uint8*>(TryMalloc(3));
  ASSERT_NE(nullptr, block);
  block[0] = 1;
  block[1] = 2;
  block[2] = 3;
  b.AdoptBuffer(3, block);
  EXPECT_EQ(block, b.GetData());
  EXPECT_EQ(3u, b.GetSize());
  EXPECT_EQ(3u, b.GetCapacity());
  b.Clear(true);
  EXPECT_EQ(nullptr, b.GetData());
  EXPECT_EQ(0u, b.GetCapacity());
}

TEST_F(ByteBufferTest, AssignmentCopiesAndEqualityComparesValidBytes) {
  ByteBuffer a;
  ByteBuffer b;
  ASSERT_EQ(B_NO_ERROR, a.SetBuffer(6, Pattern(6).data()));
  // With 100 bytes allocated, b keeps a larger block than a after the assignment, so equality has
  // to ignore capacity.
  ASSERT_EQ(B_NO_ERROR, b.SetNumBytes(100, false));
  b = a;
  EXPECT_TRUE(a == b);
  EXPECT_NE(a.GetData(), b.GetData());
  ASSERT_EQ(B_NO_ERROR, b.SetNumBytes(5, true));
  EXPECT_TRUE(a != b);
  // Assigning a buffer to itself must return early; emptying the target first would lose the 5
  // bytes.
  const ByteBuffer& alias = b;
  b = alias;
  EXPECT_EQ(5u, b.GetSize());
  const ByteBuffer c(a);
  EXPECT_TRUE(c == a);
  EXPECT_TRUE(ByteBuffer() == ByteBuffer());
}

TEST_F(ByteBufferTest, FailedAssignmentLeavesTargetEmpty) {
  ByteBuffer a;
  ByteBuffer b;
  ASSERT_EQ(B_NO_ERROR, a.SetBuffer(20, Pattern(20).data()));
  ASSERT_EQ(B_NO_ERROR, b.SetBuffer(4, Pattern(4).data()));
  // The 20 bytes do not fit b's 4-byte block, so the assignment has to allocate. Unlike a failed
  // SetNumBytes, a failed assignment does not preserve the old contents.
  SetFailingAllocations(1);
  b = a;
  EXPECT_EQ(0u, b.GetSize());
}

TEST_F(ByteBufferTest, AcceptsAnyTypeAndHoldsItsByteForm) {
  ByteBuffer b;
  EXPECT_TRUE(b.AllowsTypeCode(FourCC("BPNT")));
  EXPECT_TRUE(b.AllowsTypeCode(FourCC("LONG")));
  const Point p(1.0f, 2.0f);
  ASSERT_EQ(B_NO_ERROR, b.CopyFromFlattenable(p));
  uint8 expected[8];
  p.Flatten(expected);
  EXPECT_TRUE(Holds(b, std::vector<uint8>(expected, expected + 8)));
  EXPECT_EQ(B_NO_ERROR, b.CopyFromFlattenable(b));
  EXPECT_EQ(8u, b.GetSize());
}

TEST_F(ByteBufferTest, EightRawBytesCopyIntoAPointButSevenDoNot) {
  uint8 bytes[8];
  Point(3.0f, -1.0f).Flatten(bytes);
  ByteBuffer b;
  ASSERT_EQ(B_NO_ERROR, b.SetBuffer(8, bytes));
  Point p;
  EXPECT_EQ(B_NO_ERROR, p.CopyFromFlattenable(b));
  EXPECT_EQ(Point(3.0f, -1.0f), p);

  // Seven bytes are one short of a Point's flattened form; the refused copy must leave both
  // coordinates of q alone.
  ASSERT_EQ(B_NO_ERROR, b.SetNumBytes(7, true));
  Point q(9.0f, 9.0f);
  EXPECT_EQ(B_ERROR, q.CopyFromFlattenable(b));
  EXPECT_EQ(Point(9.0f, 9.0f), q);
}

TEST_F(ByteBufferTest, UnflattenTakesTheBytes) {
  ByteBuffer b;
  const std::vector<uint8> p = Pattern(9);
  EXPECT_EQ(B_NO_ERROR, b.Unflatten(p.data(), 9));
  EXPECT_TRUE(Holds(b, p));
  uint8 out[9];
  b.Flatten(out);
  EXPECT_EQ(0, std::memcmp(out, p.data(), 9));
}

TEST_F(ByteBufferTest, PoolGivesAnEmptyValidBufferForZeroBytes) {
  ByteBufferRef ref = GetByteBufferFromPool(0, nullptr);
  ASSERT_TRUE(ref.IsValid());
  EXPECT_EQ(0u, ref->GetSize());
  // The manager is what the buffer returns to when its last reference goes, so it must be set even
  // for an empty buffer.
  EXPECT_EQ(&GetByteBufferPool(), ref->GetManager());
}

TEST_F(ByteBufferTest, PoolBufferHoldsTheGivenBytes) {
  const std::vector<uint8> p = Pattern(33);
  ByteBufferRef ref = GetByteBufferFromPool(33, p.data());
  ASSERT_TRUE(ref.IsValid());
  EXPECT_TRUE(Holds(*ref, p));

  ByteBufferRef copy = GetByteBufferFromPool(*ref);
  ASSERT_TRUE(copy.IsValid());
  // ref is still held here, so the pool cannot hand out the same buffer again.
  EXPECT_NE(ref(), copy());
  EXPECT_TRUE(*copy == *ref);
}

TEST_F(ByteBufferTest, PoolReturnsNullWhenTheBufferCannotBeSizedAndTakesItBack) {
  // A pool of its own makes the idle count predictable. It is declared before the references so
  // that it outlives them.
  ByteBufferPool pool;
  {
    ByteBufferRef warm = GetByteBufferFromPool(pool, 1, nullptr);
    ASSERT_TRUE(warm.IsValid());
  }
  ASSERT_EQ(1u, pool.GetNumCachedObjects());
  SetFailingAllocations(1);
  // The warmed-up buffer holds a 1-byte block at most, so 500 bytes need an allocation, which
  // fails. The idle count of 1 afterwards shows that the buffer went back instead of leaking.
  EXPECT_FALSE(GetByteBufferFromPool(pool, 500, nullptr).IsValid());
  EXPECT_EQ(1u, pool.GetNumCachedObjects());

  ByteBuffer model;
  ASSERT_EQ(B_NO_ERROR, model.SetBuffer(300, nullptr));
  SetFailingAllocations(1);
  EXPECT_FALSE(GetByteBufferFromPool(model).IsValid());
}

TEST_F(ByteBufferTest, ModelWithSpareBlockButNoBytesCopiesToAValidBuffer) {
  ByteBuffer model;
  ASSERT_EQ(B_NO_ERROR, model.SetNumBytes(40, false));
  model.Clear(false);
  ByteBufferRef copy = GetByteBufferFromPool(model);
  // A null reference means failure, so copying zero bytes must still give a valid one.
  ASSERT_TRUE(copy.IsValid());
  EXPECT_EQ(0u, copy->GetSize());
}

// The block's size decides, not the valid bytes: a large buffer shrunk in place to a small value
// must not park its block in the pool for the next small request.
TEST_F(ByteBufferTest, RecycledBufferKeepsABlockOfAtMostHundredBytesAndLosesALargerOne) {
  struct Case {
    uint32 blockSize;
    uint32 validBytes;
    uint32 capacityAfter;
  };
  // For example, {101, 1, 0} sizes a buffer to 101 bytes, cuts it to 1 valid byte and expects no
  // block after recycling, while {100, 1, 100} keeps its block. No case asks for fewer than 100
  // bytes, so a block left in the pool by an earlier user cannot make the capacity check below
  // fail.
  const Case cases[] = {
      {100, 100, 100}, {100, 1, 100}, {101, 101, 0}, {101, 1, 0}, {8u << 20, 1, 0}, {200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blockSize);
    SCOPED_TRACE(c.validBytes);
    ByteBuffer* item;
    {
      ByteBufferRef ref = GetByteBufferFromPool(c.blockSize, nullptr);
      ASSERT_TRUE(ref.IsValid());
      ASSERT_EQ(c.blockSize, ref->GetCapacity());
      ASSERT_EQ(B_NO_ERROR, ref->SetNumBytes(c.validBytes, true));
      // Kept only to compare addresses; the reference ends with this scope and the buffer returns
      // to the pool.
      item = ref();
    }
    ByteBufferRef again = GetByteBufferFromPool(0, nullptr);
    // The test relies on the pool handing out the buffer returned last; with another one, the
    // capacity check would say nothing about this case.
    ASSERT_EQ(item, again());
    EXPECT_EQ(0u, again->GetSize());
    EXPECT_EQ(c.capacityAfter, again->GetCapacity());
    if (c.capacityAfter == 0) {
      EXPECT_EQ(nullptr, again->GetData());
    }
  }
}

TEST_F(ByteBufferTest, PoolKeepsAtMostHundredIdleBuffers) {
  std::vector<ByteBufferRef> refs;
  // All 101 references are held at once, so 101 different buffers exist and releasing them goes
  // one over the limit, however many were idle before.
  for (int i = 0; i < 101; i++) {
    refs.push_back(GetByteBufferFromPool(1, nullptr));
    ASSERT_TRUE(refs.back().IsValid());
  }
  refs.clear();
  EXPECT_EQ(100u, GetByteBufferPool().GetNumCachedObjects());
}

}  // namespace
}  // namespace korvel
