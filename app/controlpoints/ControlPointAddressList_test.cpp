/*
 * Checks the compact address list against literal bytes, round trips and malformed input.
 * MakeQueue builds a queue and FlattenList writes it into a buffer of the measured size; the tests
 * then compare the bytes or read them back. The reader appends to its output queue, so some tests
 * start with an address already in it to see that it survives. Two tests go through a Message,
 * where each add makes one more raw item of the field "a_n".
 */
#include "app/controlpoints/ControlPointAddressList.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/ByteBuffer.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using Bytes = std::vector<uint8>;
using CPA = ControlPointAddress;
using AddressQueue = korvel::Queue<CPA>;

AddressQueue MakeQueue(std::initializer_list<CPA> addresses) {
  AddressQueue q;
  for (const CPA& a : addresses) EXPECT_EQ(0, q.AddTail(a));
  return q;
}

// The buffer gets the measured size and the writer must report the same number, so each test that
// calls this also checks that the two functions agree.
Bytes FlattenList(const AddressQueue& q) {
  Bytes b(GetControlPointAddressesFlattenedSize(q));
  EXPECT_EQ(b.size(), FlattenControlPointAddressesToBuffer(q, b.data()));
  return b;
}

TEST(ControlPointAddressList, WritesTheDocumentedBytes) {
  EXPECT_EQ((Bytes{0, 0, 0, 0}), FlattenList(AddressQueue()));
  // Header 0x13 means width 1 and 3 slots; the last slot is stored as 3 + 128 = 131 = 0x83.
  EXPECT_EQ((Bytes{1, 0, 0, 0, 0x13, 0x0E, 0x22, 0x83}),
            FlattenList(MakeQueue({CPA(kInput, kLevel, 3)})));
  // 200 + 128 = 328 does not fit one byte, so all three slots go to width 2 (header 0x23) and 328
  // = 0x0148 is written low byte first.
  EXPECT_EQ((Bytes{1, 0, 0, 0, 0x23, 0x0E, 0x00, 0x22, 0x00, 0x48, 0x01}),
            FlattenList(MakeQueue({CPA(kInput, kLevel, 200)})));
  EXPECT_EQ((Bytes{1, 0, 0, 0, 0x10}), FlattenList(MakeQueue({CPA()})));
}

TEST(ControlPointAddressList, AddressesReadBackInOrderWithoutTheirFlags) {
  CPA flagged(kInput, kLevel, 3);
  flagged.SetFlag(9);
  // -128 and 127 are the ends of the one-byte range, while -129 and 128 are the first values
  // outside it. The 1 in the eighth slot makes the zeros before it count as significant slots.
  const AddressQueue q =
      MakeQueue({flagged, CPA(), CPA(kInput, kLevel, 200),
                 CPA(-32768, 32767, -129, 128, 1, 2, 3, 4), CPA(-128, 127, 0, 0, 0, 0, 0, 1)});
  const Bytes bytes = FlattenList(q);
  // The address already in the queue must stay first, which is why the comparison below is shifted
  // by one.
  AddressQueue back = MakeQueue({CPA(7)});
  ASSERT_EQ(0, UnflattenControlPointAddressesFromBuffer(back, bytes.data(),
                                                        static_cast<uint32>(bytes.size())));
  ASSERT_EQ(6u, back.GetNumItems());
  EXPECT_EQ(CPA(7), back[0]);
  for (uint32 i = 0; i < q.GetNumItems(); i++) EXPECT_EQ(q[i], back[i + 1]) << i;
  // q[0] has flag 9 and still compared equal above, so equality does not look at the flag and it
  // needs a check of its own.
  EXPECT_EQ(0, back[1].GetFlag());
}

TEST(ControlPointAddressList, ShortBufferIsAnEmptyList) {
  AddressQueue q;
  const uint8 two[] = {1, 0};
  EXPECT_EQ(0, UnflattenControlPointAddressesFromBuffer(q, two, 2));
  EXPECT_EQ(0u, q.GetNumItems());
}

TEST(ControlPointAddressList, WidthZeroTakesNoSlotBytes) {
  // Header 0x05 claims five slots of width 0, so no slot bytes follow and the address reads as all
  // zeros. The next header is therefore the very next byte, 0x11, whose slot is 0x85 - 128 = 5.
  const uint8 bytes[] = {2, 0, 0, 0, 0x05, 0x11, 0x85};
  AddressQueue q;
  ASSERT_EQ(0, UnflattenControlPointAddressesFromBuffer(q, bytes, sizeof(bytes)));
  ASSERT_EQ(2u, q.GetNumItems());
  EXPECT_EQ(CPA(), q[0]);
  EXPECT_EQ(CPA(5), q[1]);
}

// The first four cases have a count that the remaining bytes could hold, so they fail on the
// address itself; the last claims three addresses with two bytes left and fails on the count.
TEST(ControlPointAddressList, BadListsFailWithoutReadingPastTheBuffer) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"header above 0x2F", {1, 0, 0, 0, 0x30}},
      {"more than eight slots", {1, 0, 0, 0, 0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"truncated slots", {1, 0, 0, 0, 0x13, 0x0E, 0x22}},
      {"truncated wide slots", {1, 0, 0, 0, 0x21, 0x0E}},
      {"fewer addresses than the count", {3, 0, 0, 0, 0x10, 0x10}},
  };
  for (const auto& c : cases) {
    // A copy in a block of its own exact size, so that any over-read shows under the sanitizer.
    std::vector<uint8> exact(c.bytes);
    AddressQueue q;
    EXPECT_EQ(-1, UnflattenControlPointAddressesFromBuffer(q, exact.data(),
                                                           static_cast<uint32>(exact.size())))
        << c.what;
  }
}

TEST(ControlPointAddressList, HugeCountWithFewBytesIsRefusedBeforeReserving) {
  const uint8 bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x10};
  AddressQueue q = MakeQueue({CPA(1)});
  EXPECT_EQ(-1, UnflattenControlPointAddressesFromBuffer(q, bytes, sizeof(bytes)));
  EXPECT_EQ(1u, q.GetNumItems());
  // The small allocation shows that the count of 4,294,967,295 was refused before any space was
  // reserved for it.
  EXPECT_LE(q.GetNumAllocatedItemSlots(), 3u);
}

TEST(ControlPointAddressList, CountAboveTheReaderLimitIsRefused) {
  const uint32 count = kMaxAddressesPerList + 1;
  // Each address is the single byte 0x10, so the buffer really holds as many addresses as the
  // count says and only the reader's limit can refuse it.
  Bytes bytes(4 + count, 0x10);
  korvel::WriteLE32(bytes.data(), count);
  AddressQueue q;
  EXPECT_EQ(-1, UnflattenControlPointAddressesFromBuffer(q, bytes.data(),
                                                         static_cast<uint32>(bytes.size())));
  EXPECT_EQ(0u, q.GetNumItems());
}

TEST(ControlPointAddressList, MessageItemsReadBackAsOneListInItemOrder) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(0);
  ASSERT_EQ(0, AddControlPointAddressesToMessage(MakeQueue({CPA(1), CPA(2)}), *msg));
  ASSERT_EQ(0,
            AddControlPointAddressesToMessage(MakeQueue({CPA(3), CPA(4), CPA(kInput, 500)}), *msg));
  EXPECT_EQ(2u, msg->GetNumValuesInName("a_n", korvel::TYPE_CODE_RAW));
  const void* data = nullptr;
  uint32 numBytes = 0;
  ASSERT_EQ(0, msg->FindData("a_n", korvel::TYPE_CODE_RAW, 0, &data, &numBytes));
  // 4 bytes of count plus two addresses of 2 bytes each (header and one slot).
  EXPECT_EQ(8u, numBytes);  // trimmed to what was written

  AddressQueue back;
  ASSERT_EQ(0, GetControlPointAddressesFromMessage(back, *msg));
  EXPECT_TRUE(back == MakeQueue({CPA(1), CPA(2), CPA(3), CPA(4), CPA(kInput, 500)}));
}

TEST(ControlPointAddressList, MessageWithoutTheFieldGivesNothingAndABadItemFails) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(0);
  AddressQueue q = MakeQueue({CPA(9)});
  EXPECT_EQ(0, GetControlPointAddressesFromMessage(q, *msg));
  EXPECT_EQ(1u, q.GetNumItems());
  const uint8 bad[] = {1, 0, 0, 0, 0x31};
  ASSERT_EQ(0, msg->AddData("a_n", korvel::TYPE_CODE_RAW, bad, sizeof(bad)));
  EXPECT_EQ(-1, GetControlPointAddressesFromMessage(q, *msg));
}

TEST(ControlPointAddressList, SizeFunctionMatchesTheWriterForMixedAddresses) {
  AddressQueue q;
  // Steps from -300 to 295 without hitting 0, so both widths occur: -41 gives -123 and fits one
  // byte, -48 gives -144 and needs two.
  for (int i = -300; i < 300; i += 7) {
    ASSERT_EQ(0, q.AddTail(CPA(static_cast<int16>(i), kLevel, static_cast<int16>(i * 3))));
  }
  const Bytes bytes = FlattenList(q);
  AddressQueue back;
  ASSERT_EQ(0, UnflattenControlPointAddressesFromBuffer(back, bytes.data(),
                                                        static_cast<uint32>(bytes.size())));
  EXPECT_TRUE(back == q);
}

}  // namespace
}  // namespace vexo
