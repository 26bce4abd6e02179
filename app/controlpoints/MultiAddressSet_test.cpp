/*
 * Exercises concatenation, archiving, refused bodies and the two limits on a walk, nesting depth
 * and total size. Small helpers build list members and raw bodies, so that nested or damaged input
 * can be made byte by byte. Reads that fail are expected to return -1, and walks beyond a limit
 * are refused when the iterator is requested.
 */
#include "app/controlpoints/MultiAddressSet.h"

#include <gtest/gtest.h>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/SetTestSupport.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using CPA = ControlPointAddress;
using Bytes = std::vector<uint8>;

ControlPointAddressSetRef List(std::initializer_list<CPA> addresses) {
  // Handed to the returned reference, which then owns it. With no addresses given, the result is a
  // valid empty list and not an empty reference.
  ListAddressSet* list = new ListAddressSet;
  for (const CPA& a : addresses) EXPECT_EQ(0, list->AddAddress(a));
  return ControlPointAddressSetRef(list);
}

Bytes Body(const IControlPointAddressSet& set) {
  Bytes b(set.FlattenedSize());
  set.Flatten(b.data());
  return b;
}

TEST(MultiAddressSet, WalksItsMembersInOrderSkippingEmptyOnes) {
  MultiAddressSet multi;
  ASSERT_EQ(0, multi.AddMember(List({CPA(1), CPA(2), CPA(3)})));
  ASSERT_EQ(0, multi.AddMember(List({})));
  // An empty reference, unlike the empty list added just before it. Both add nothing to the walk,
  // but they differ in the body.
  ASSERT_EQ(0, multi.AddMember(ControlPointAddressSetRef()));
  ASSERT_EQ(0, multi.AddMember(List({CPA(4), CPA(5)})));
  EXPECT_EQ(5u, multi.GetSize());
  EXPECT_EQ((Addresses{CPA(1), CPA(2), CPA(3), CPA(4), CPA(5)}), Walk(multi));
  const Bytes body = Body(multi);
  MultiAddressSet back;
  ASSERT_EQ(0, back.Unflatten(body.data(), static_cast<uint32>(body.size())));
  // Four members went in and three come back: the empty list has a record of its own, the empty
  // reference has none.
  EXPECT_EQ(3u, back.GetMembers().GetNumItems());
}

TEST(MultiAddressSet, AnEmptyMultiSetArchivesToAnEmptyBody) {
  MultiAddressSet empty;
  korvel::Message msg;
  ASSERT_EQ(0, empty.SaveToArchive(msg));
  // Even a body of no bytes has to be stored as one entry, so that loading finds it and gives back
  // an empty set.
  EXPECT_EQ(1u, msg.GetNumValuesInName("cpas", korvel::TYPE_CODE_RAW));
  ControlPointAddressSetRef back = ArchiveRoundTrip(empty);
  ASSERT_TRUE(back());
  EXPECT_EQ(0u, back->GetSize());
}

TEST(MultiAddressSet, ANestedMultiSetRoundTripsItsArchive) {
  MultiAddressSet* inner = new MultiAddressSet;
  ASSERT_EQ(0, inner->AddMember(ControlPointAddressSetRef(new BlockAddressSet(CPA(1), CPA(3)))));
  MultiAddressSet outer;
  ASSERT_EQ(0, outer.AddMember(List({CPA(9)})));
  ASSERT_EQ(0, outer.AddMember(ControlPointAddressSetRef(inner)));
  ControlPointAddressSetRef back = ArchiveRoundTrip(outer);
  ASSERT_TRUE(back());
  const MultiAddressSet* m = static_cast<const MultiAddressSet*>(back());
  ASSERT_EQ(2u, m->GetMembers().GetNumItems());
  // Confirms that the nested set comes back as a multi set and is not flattened into a plain list.
  // The walk below would look the same either way.
  EXPECT_STREQ("MultiAddressSet", m->GetMembers()[1]->GetClassName());
  EXPECT_EQ((Addresses{CPA(9), CPA(1), CPA(2), CPA(3)}), Walk(*back));
}

TEST(MultiAddressSet, ABodyCutInsideARecordHeaderIsRefused) {
  MultiAddressSet multi;
  ASSERT_EQ(0, multi.AddMember(List({CPA(1)})));
  Bytes body = Body(multi);
  // Four more bytes are half of the 8-byte record header, so the cut comes after one complete
  // record.
  body.insert(body.end(), {1, 0, 0, 0});
  MultiAddressSet back;
  EXPECT_EQ(-1, back.Unflatten(body.data(), static_cast<uint32>(body.size())));
  // A failed read does not roll back: the member read before the cut stays.
  EXPECT_EQ(1u, back.GetMembers().GetNumItems());
}

TEST(MultiAddressSet, BadRecordsAreRefused) {
  const uint32 csi1 = LIST_ADDRESS_SET_TYPE_CODE;
  const std::vector<Bytes> bodies = {
      // a member length beyond the body
      {9, 0, 0, 0, uint8(csi1), uint8(csi1 >> 8), uint8(csi1 >> 16), uint8(csi1 >> 24), 0, 0},
      // a foreign member code
      {4, 0, 0, 0, 'x', 'x', 'x', 'x', 0, 0, 0, 0},
      // a member body its class rejects
      {5, 0, 0, 0, uint8(csi1), uint8(csi1 >> 8), uint8(csi1 >> 16), uint8(csi1 >> 24), 1, 0, 0, 0,
       0x3F},
  };
  for (const Bytes& b : bodies) {
    MultiAddressSet back;
    EXPECT_EQ(-1, back.Unflatten(b.data(), static_cast<uint32>(b.size())));
  }
  // In contrast to the bodies above, one with no bytes is valid and means no members.
  MultiAddressSet empty;
  EXPECT_EQ(0, empty.Unflatten(nullptr, 0));
}

// A body of multi sets nested depth deep around one list of one address.
Bytes NestedBody(uint32 depth) {
  // The innermost body, a list with one address. It is 6 bytes long, and each level adds an 8-byte
  // header, so depth 16 gives 134 bytes.
  Bytes body = {1, 0, 0, 0, 0x11, 0x81};
  uint32 code = LIST_ADDRESS_SET_TYPE_CODE;
  for (uint32 i = 0; i < depth; i++) {
    Bytes outer(8);
    korvel::WriteLE32(outer.data(), static_cast<uint32>(body.size()));
    // Names the class of the body being wrapped, so it is the list code on the first pass and the
    // multi set code afterwards. The outermost body carries no code, as the set that reads it is
    // already known.
    korvel::WriteLE32(outer.data() + 4, code);
    outer.insert(outer.end(), body.begin(), body.end());
    body = outer;
    code = MULTI_ADDRESS_SET_TYPE_CODE;
  }
  return body;
}

TEST(MultiAddressSet, NestingIsReadToSixteenLevelsAndNoDeeper) {
  // Sixteen multi sets, counting the one that reads the body, is the deepest nesting accepted. One
  // more level must fail.
  const Bytes ok = NestedBody(16);
  MultiAddressSet sixteen;
  ASSERT_EQ(0, sixteen.Unflatten(ok.data(), static_cast<uint32>(ok.size())));
  EXPECT_EQ((Addresses{CPA(1)}), Walk(sixteen));
  const Bytes deep = NestedBody(17);
  MultiAddressSet seventeen;
  EXPECT_EQ(-1, seventeen.Unflatten(deep.data(), static_cast<uint32>(deep.size())));
}

TEST(MultiAddressSet, NestingDeeperThanSixteenIsNotWalked) {
  ControlPointAddressSetRef current = List({CPA(1)});
  // Builds the nesting from the inside out in memory, so the limit on reading bodies plays no
  // part. Each new set takes a reference to the previous one.
  for (int i = 0; i < 17; i++) {
    MultiAddressSet* m = new MultiAddressSet;
    EXPECT_EQ(0, m->AddMember(current));
    current = ControlPointAddressSetRef(m);
  }
  // GetSize() has no depth limit and still finds the single address, while GetIterator must refuse
  // the walk.
  EXPECT_EQ(1u, current->GetSize());
  ControlPointAddressSetIterator iter;
  EXPECT_EQ(-1, current->GetIterator(iter));
}

TEST(MultiAddressSet, MembersTogetherAboveTheLimitAreNotWalked) {
  // 4096 blocks of 2^20 addresses: GetSize wraps to 0 in 32 bits, the walk is still refused.
  MultiAddressSet multi;
  // Each block spans 16 times 65536 addresses, which is 2^20, and 4096 of them make 2^32.
  for (int i = 0; i < 4096; i++) {
    ASSERT_EQ(0, multi.AddMember(ControlPointAddressSetRef(
                     new BlockAddressSet(CPA(0, -32768), CPA(15, 32767)))));
  }
  // By this count the set looks empty, so the refusal below has to come from the 64-bit walk size.
  EXPECT_EQ(0u, multi.GetSize());
  ControlPointAddressSetIterator iter;
  EXPECT_EQ(-1, multi.GetIterator(iter));
}

}  // namespace
}  // namespace vexo
