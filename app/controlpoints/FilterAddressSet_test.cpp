/*
 * Checks the filtered view of an address set: what it yields, when its size is counted again, how
 * it flattens and reads back, and how it behaves with no source, an oversized source or a filter
 * whose answers change. Most tests start from ten addresses whose slot 0 runs from 0 to 9, of
 * which EvenFilter keeps five.
 */
#include "app/controlpoints/FilterAddressSet.h"

#include <gtest/gtest.h>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/SetTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using CPA = ControlPointAddress;

// Accepts addresses whose slot 0 is even, and counts its calls.
class EvenFilter : public IAddressFilter {
 public:
  bool DoesAddressMatch(const ControlPointAddress& a) const override {
    calls++;
    return (a[0] % 2) == 0;
  }
  // Mutable because the filter is called through a const method.
  mutable int calls = 0;
};

ControlPointAddressSetRef TenAddresses() {
  ListAddressSet* list = new ListAddressSet;
  for (int16 i = 0; i < 10; i++) EXPECT_EQ(0, list->AddAddress(CPA(i, 1)));
  return ControlPointAddressSetRef(list);
}

TEST(FilterAddressSet, ShowsTheAcceptedAddressesAndFlattensToThem) {
  // The raw pointer stays usable for reading the call count because the set's reference keeps the
  // filter alive.
  EvenFilter* even = new EvenFilter;
  FilterAddressSet set;
  set.SetFilter(TenAddresses(), AddressFilterRef(even));
  const Addresses expected{CPA(0, 1), CPA(2, 1), CPA(4, 1), CPA(6, 1), CPA(8, 1)};
  EXPECT_EQ(expected, Walk(set));
  EXPECT_EQ(5u, set.GetSize());
  const int callsAfterCount = even->calls;
  EXPECT_EQ(5u, set.GetSize());
  // An unchanged call count proves that the second GetSize came from the cache and not from
  // another walk.
  EXPECT_EQ(callsAfterCount, even->calls);
  std::vector<uint8> body(set.FlattenedSize());
  ASSERT_EQ(0, set.FlattenChecked(body.data(), static_cast<uint32>(body.size())));
  ListAddressSet back;
  ASSERT_EQ(0, back.Unflatten(body.data(), static_cast<uint32>(body.size())));
  EXPECT_EQ(expected, Walk(back));
}

TEST(FilterAddressSet, WithoutAFilterItReportsTheSourceSizeWithoutWalking) {
  FilterAddressSet set;
  set.SetFilter(TenAddresses(), AddressFilterRef());
  EXPECT_EQ(10u, set.GetSize());
  // The 10 counted above is cached by now, so getting 5 shows that SetFilter discards it.
  set.SetFilter(TenAddresses(), AddressFilterRef(new EvenFilter));
  EXPECT_EQ(5u, set.GetSize());
}

TEST(FilterAddressSet, ReadingABodyForgetsTheCountedSize) {
  FilterAddressSet set;
  set.SetFilter(TenAddresses(), AddressFilterRef(new EvenFilter));
  EXPECT_EQ(5u, set.GetSize());
  ListAddressSet two(CPA(1), CPA(3));
  std::vector<uint8> body(two.FlattenedSize());
  two.Flatten(body.data());
  ASSERT_EQ(0, set.Unflatten(body.data(), static_cast<uint32>(body.size())));
  EXPECT_EQ(2u, set.GetSize());
  EXPECT_FALSE(set.GetFilter()());
  // The header announces five addresses but a single byte follows, so reading must fail and leave
  // the two addresses read before.
  const uint8 bad[] = {5, 0, 0, 0, 0x11};
  EXPECT_EQ(-1, set.Unflatten(bad, sizeof(bad)));
  EXPECT_EQ(2u, set.GetSize());
}

TEST(FilterAddressSet, WithoutASourceItIsEmpty) {
  FilterAddressSet set;
  EXPECT_EQ(0u, set.GetSize());
  EXPECT_TRUE(Walk(set).empty());
}

TEST(FilterAddressSet, ASourceTooLargeToWalkIsNotArchived) {
  FilterAddressSet set;
  // The corners span 17 values in slot 0 and 65536 in slot 1, 1114112 addresses in all.
  set.SetFilter(ControlPointAddressSetRef(new BlockAddressSet(CPA(0, -32768), CPA(16, 32767))),
                AddressFilterRef(new EvenFilter));
  korvel::Message msg;
  EXPECT_EQ(-1, set.SaveToArchive(msg));
  EXPECT_FALSE(msg.HasName("cpas"));
}

// Accepts everything, but the second time round accepts more than it did the first.
class ChangingFilter : public IAddressFilter {
 public:
  bool DoesAddressMatch(const ControlPointAddress& a) const override {
    return (round > 0) || a[0] < 2;
  }
  mutable int round = 0;
};

TEST(FilterAddressSet, AFilterThatChangesItsMindCannotOverrunTheBuffer) {
  ChangingFilter* f = new ChangingFilter;
  FilterAddressSet set;
  set.SetFilter(TenAddresses(), AddressFilterRef(f));
  // Measured in round 0, when the filter accepts just the addresses with 0 and 1 in slot 0.
  const uint32 size = set.FlattenedSize();
  f->round = 1;
  // The 16 extra bytes are a guard zone: any change to their 0xAB pattern reveals a write past
  // size.
  std::vector<uint8> body(size + 16, 0xAB);
  // GetSize is first counted here and finds ten, but the room measured for two addresses is full
  // when the third arrives.
  EXPECT_EQ(-1, set.FlattenChecked(body.data(), size));
  for (uint32 i = size; i < body.size(); i++) ASSERT_EQ(0xAB, body[i]);
  ListAddressSet back;
  ASSERT_EQ(0, back.Unflatten(body.data(), size));
  EXPECT_EQ(2u, back.GetSize());
}

}  // namespace
}  // namespace vexo
