/*
 * Sends messages through DeflateMessage and InflateMessage and checks that they come back equal,
 * then drives the cases where either function returns its argument or a null reference. Comparing
 * references shows whether the same message was handed back; comparing the dereferenced messages
 * shows whether the contents survived. Continuing blocks are made with a separate ZLibCodec,
 * because DeflateMessage produces only standalone ones. The last test repeats the round trip on
 * several threads, which contend for the shared codecs under the global lock.
 */
#include "korvel/zlib/ZLibUtilityFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "korvel/system/TestSetup.h"
#include "korvel/zlib/ZLibCodec.h"

namespace korvel {
namespace {

// The lines differ only in their number, so they compress well. Failures are reported with EXPECT
// because gtest's ASSERT macros return without a value and cannot be used in a function that
// returns one.
MessageRef BigMessage(uint32 what, int lines) {
  MessageRef msg = GetMessageFromPool(what);
  for (int i = 0; i < lines; i++) {
    EXPECT_EQ(B_NO_ERROR, msg()->AddString("line", String("input channel ") << i << " gain"));
  }
  EXPECT_EQ(B_NO_ERROR, msg()->AddInt32("count", lines));
  return msg;
}

TEST(ZLibUtilityFunctions, InflateHonoursTheCallersBoundOnTheStatedSize) {
  MessageRef msg = BigMessage(FourCC("qprj"), 200);
  MessageRef deflated = DeflateMessage(msg, 9, true);
  ASSERT_TRUE(deflated.IsValid());
  // The block states the flattened size of its source, so this is the exact edge: the bound is
  // inclusive, and one byte less is refused.
  const uint32 size = msg()->FlattenedSize();
  EXPECT_FALSE(InflateMessage(deflated, size - 1).IsValid());
  MessageRef exact = InflateMessage(deflated, size);
  ASSERT_TRUE(exact.IsValid());
  EXPECT_EQ(*msg(), *exact());
  MessageRef file = InflateMessage(deflated, KORVEL_MAX_INFLATED_FILE_BYTES);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(*msg(), *file());
}

TEST(ZLibUtilityFunctions, DeflatedMessageInflatesToAnEqualOne) {
  MessageRef msg = BigMessage(FourCC("qprj"), 200);
  // Level 42 is clamped to 9. Inflating uses the level 6 codec whatever level made the block.
  for (int level : {0, 1, 6, 9, 42}) {
    MessageRef deflated = DeflateMessage(msg, level, true);
    ASSERT_TRUE(deflated.IsValid()) << level;
    EXPECT_NE(msg, deflated);
    EXPECT_EQ(msg()->what, deflated()->what);
    EXPECT_EQ(1u, deflated()->CountNames());
    EXPECT_EQ(1u, deflated()->GetNumValuesInName("_zlib", TYPE_CODE_RAW));
    MessageRef back = InflateMessage(deflated);
    ASSERT_TRUE(back.IsValid()) << level;
    EXPECT_EQ(*msg(), *back());
  }
}

TEST(ZLibUtilityFunctions, DeflateReturnsTheMessageWhenItCannotHelp) {
  MessageRef already = GetMessageFromPool(1);
  // DeflateMessage looks only for the name, so a field of another type also counts as already
  // deflated.
  ASSERT_EQ(B_NO_ERROR, already()->AddInt32("_zlib", 3));
  EXPECT_EQ(already, DeflateMessage(already, 6, true));
  EXPECT_FALSE(DeflateMessage(MessageRef(), 6, true).IsValid());

  MessageRef small = GetMessageFromPool(2);
  ASSERT_EQ(B_NO_ERROR, small()->AddInt8("b", 1));
  // For a single int8, the wrapper's own field and block cost more than compression saves, so
  // without force the source comes back.
  EXPECT_EQ(small, DeflateMessage(small, 9, false));
  MessageRef forced = DeflateMessage(small, 9, true);
  ASSERT_TRUE(forced.IsValid());
  EXPECT_NE(small, forced);
  EXPECT_TRUE(forced()->HasName("_zlib"));

  MessageRef big = BigMessage(3, 100);
  MessageRef smaller = DeflateMessage(big, 9, false);
  ASSERT_TRUE(smaller.IsValid());
  EXPECT_NE(big, smaller);
  EXPECT_LT(smaller()->FlattenedSize(), big()->FlattenedSize());
}

TEST(ZLibUtilityFunctions, InflatePassesPlainMessagesAndRefusesBadOnes) {
  MessageRef plain = BigMessage(4, 3);
  EXPECT_EQ(plain, InflateMessage(plain));
  EXPECT_FALSE(InflateMessage(MessageRef()).IsValid());

  MessageRef notBuffer = GetMessageFromPool(5);
  // A sub-message is flattenable but is no ByteBuffer, so the cast in InflateMessage fails and
  // gives null instead of passing the message through.
  ASSERT_EQ(B_NO_ERROR, notBuffer()->AddMessage("_zlib", GetMessageFromPool(6)));
  EXPECT_FALSE(InflateMessage(notBuffer).IsValid());

  MessageRef garbage = GetMessageFromPool(7);
  ASSERT_EQ(B_NO_ERROR, garbage()->AddData("_zlib", TYPE_CODE_RAW, "not a block at all", 18));
  EXPECT_FALSE(InflateMessage(garbage).IsValid());

  // A block cut short inflates to fewer bytes than it states.
  MessageRef deflated = DeflateMessage(plain, 6, true);
  ASSERT_TRUE(deflated.IsValid());
  const void* data = nullptr;
  uint32 size = 0;
  ASSERT_EQ(B_NO_ERROR, deflated()->FindData("_zlib", TYPE_CODE_RAW, &data, &size));
  MessageRef damaged = GetMessageFromPool(8);
  ASSERT_EQ(B_NO_ERROR, damaged()->AddData("_zlib", TYPE_CODE_RAW, data, size - 10));
  EXPECT_FALSE(InflateMessage(damaged).IsValid());
}

// A continuing block resolves its back-references against whatever the shared codec inflated
// last, possibly another peer's message; it must be refused even when that history would make it
// decode.
TEST(ZLibUtilityFunctions, InflateRefusesAContinuingBlock) {
  MessageRef secret = BigMessage(9, 30);
  ASSERT_EQ(B_NO_ERROR, secret()->AddString("password", "open sesame"));
  MessageRef follower = GetMessageFromPool(9);
  ASSERT_EQ(B_NO_ERROR, follower()->AddString("password", "open sesame"));

  // The order matters: the second block is compressed against the history that the first leaves in
  // this codec.
  ZLibCodec peer(6);
  Ref<ByteBuffer> first = peer.Deflate(*secret()->FlattenToByteBuffer()(), true);
  Ref<ByteBuffer> second = peer.Deflate(*follower()->FlattenToByteBuffer()(), false);
  ASSERT_TRUE(first.IsValid());
  ASSERT_TRUE(second.IsValid());
  // Starts as true so that the check below proves GetInflatedSize cleared it.
  bool independent = true;
  ASSERT_LT(0, peer.GetInflatedSize(*second(), &independent));
  ASSERT_FALSE(independent);

  MessageRef standalone = GetMessageFromPool(9);
  ASSERT_EQ(B_NO_ERROR, standalone()->AddFlat("_zlib", FlatCountableRef(first)));
  // Inflating the first block also leaves the shared codec with the history the second one needs.
  // The refusal below therefore comes from the independence check, not from a failed decode.
  MessageRef back = InflateMessage(standalone);
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(*secret(), *back());

  MessageRef continuing = GetMessageFromPool(9);
  ASSERT_EQ(B_NO_ERROR, continuing()->AddFlat("_zlib", FlatCountableRef(second)));
  EXPECT_FALSE(InflateMessage(continuing).IsValid());
}

TEST(ZLibUtilityFunctions, ManyThreadsShareTheCodecsSafely) {
  std::vector<std::thread> threads;
  // Sized before the threads start, with one slot for each, so they count failures without a lock
  // or a reallocation.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 50; i++) {
        MessageRef msg = BigMessage(static_cast<uint32>(t * 100 + i), 20 + i);
        // Over 50 rounds each thread passes through all ten levels, offset by t: t = 3 and i = 8
        // gives level 1, while t = 0 is at 8.
        MessageRef back = InflateMessage(DeflateMessage(msg, (t + i) % 10, true));
        if (!back.IsValid() || *back() != *msg()) failures[t]++;
      }
    });
  }
  // Joining comes before the counts are read, and destroying a thread that is still joinable would
  // end the process.
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(0, f);
}

}  // namespace
}  // namespace korvel
