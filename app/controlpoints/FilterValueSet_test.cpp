/*
 * Tests a value set that pairs an address source and optional address filter with values from a
 * second set or a value filter. The helpers build ten addresses and ten texts that match by
 * position, and the small filters give predictable answers. The tests walk, count, archive and
 * flatten such sets, including ones with no source, a huge count or answers that change between
 * calls.
 */
#include "app/controlpoints/FilterValueSet.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SetTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using CPA = ControlPointAddress;
using Strings = std::vector<std::string>;

// Accepts the first, third, fifth ... of the addresses (0, 1) to (9, 1).
class EvenFilter : public IAddressFilter {
 public:
  bool DoesAddressMatch(const ControlPointAddress& a) const override { return (a[0] % 2) == 0; }
};

// Answers the address's slot 0 times 10, from one value it reuses; none for slot 0 == 6.
class TimesTen : public IValueFilter {
 public:
  const ControlPointValue* GetValueForAddress(const ControlPointAddress& a) const override {
    if (a[0] == 6) return nullptr;
    _answer.SetInt32(a[0] * 10);
    return &_answer;
  }

 private:
  // Mutable because the query is const; each call overwrites the previous answer, so a kept
  // pointer shows the newest value.
  mutable ControlPointValue _answer;
};

ControlPointAddressSetRef TenAddresses() {
  ListAddressSet* list = new ListAddressSet;
  // EXPECT is usable in a function that returns a value, while ASSERT is not, as it returns
  // without one.
  for (int16 i = 0; i < 10; i++) EXPECT_EQ(0, list->AddAddress(CPA(i, 1)));
  return ControlPointAddressSetRef(list);
}

ControlPointValueSetRef AToJ() {
  ListValueSet* list = new ListValueSet;
  const char* texts[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  for (const char* t : texts) EXPECT_EQ(0, list->AddValue(ControlPointValue(t)));
  return ControlPointValueSetRef(list);
}

TEST(FilterValueSet, YieldsTheValuesOfTheAcceptedAddresses) {
  FilterValueSet set;
  set.SetFilter(TenAddresses(), AddressFilterRef(new EvenFilter), AToJ());
  // Slots 0, 2, 4, 6 and 8 pick the texts at those positions; the limit of 20 exceeds the ten
  // addresses, so the set itself ends the walk.
  EXPECT_EQ((Strings{"a", "c", "e", "g", "i"}), WalkValues(set, 20));
  uint32 n = 0;
  ASSERT_EQ(0, set.GetNumValues(n));
  EXPECT_EQ(5u, n);
}

TEST(FilterValueSet, AValueFilterAnswersForEachAcceptedAddressUntilItHasNone) {
  FilterValueSet set;
  set.SetFilter(TenAddresses(), AddressFilterRef(new EvenFilter), ValueFilterRef(new TimesTen));
  // Slot 6 gets no answer and that ends the walk, so slot 8 is not shown although its answer would
  // be 80.
  EXPECT_EQ((Strings{"0", "20", "40"}), WalkValues(set, 20));
}

TEST(FilterValueSet, ItsBodyIsAListOfWhatItShowsEvenWhenTheFilterReusesItsValue) {
  FilterValueSet set;
  set.SetFilter(TenAddresses(), AddressFilterRef(new EvenFilter), ValueFilterRef(new TimesTen));
  ControlPointValueSetRef back = ArchiveRoundTrip(set);
  ASSERT_TRUE(back());
  EXPECT_STREQ("FilterValueSet", back->GetClassName());
  uint32 n = 0;
  ASSERT_EQ(0, back->GetNumValues(n));
  EXPECT_EQ(3u, n);
  // Five steps over three values repeat the last one, 40, past the end.
  EXPECT_EQ((Strings{"0", "20", "40", "40", "40"}), WalkValues(*back, 5));
}

TEST(FilterValueSet, WithoutAnySourceItCannotCount) {
  FilterValueSet set;
  uint32 n = 0;
  EXPECT_EQ(-1, set.GetNumValues(n));
  EXPECT_TRUE(WalkValues(set, 3).empty());
  ::testing::internal::CaptureStdout();
  set.PrintToStream();
  EXPECT_NE(std::string::npos,
            ::testing::internal::GetCapturedStdout().find("Contains an unknown number of values"));
}

TEST(FilterValueSet, WithoutAnAddressFilterItCountsTheAddressSource) {
  FilterValueSet set;
  set.SetFilter(TenAddresses(), AddressFilterRef(), AToJ());
  uint32 n = 0;
  ASSERT_EQ(0, set.GetNumValues(n));
  EXPECT_EQ(10u, n);
  set.Clear();
  EXPECT_EQ(-1, set.GetNumValues(n));
}

TEST(FilterValueSet, ACountAboveTheWalkLimitIsNotArchived) {
  ListValueSet* endless = new ListValueSet(IntValue(1));
  endless->SetCountLimit(0x7FFFFFFF);
  FilterValueSet set;
  set.SetFilter(ControlPointAddressSetRef(), AddressFilterRef(), ControlPointValueSetRef(endless));
  korvel::Message msg;
  // With no address source the count comes from the value list, and the refusal must leave nothing
  // under the name checked next.
  EXPECT_EQ(-1, set.SaveToArchive(msg));
  EXPECT_FALSE(msg.HasName("cpvs"));
}

// Answers a longer text the second time round than the first.
class GrowingFilter : public IValueFilter {
 public:
  const ControlPointValue* GetValueForAddress(const ControlPointAddress&) const override {
    (void)_answer.SetString(round ? "a much longer answer" : "x");
    return &_answer;
  }
  // Public so that the test can switch the answer while the set holds the filter.
  mutable int round = 0;

 private:
  mutable ControlPointValue _answer;
};

TEST(FilterValueSet, AValueFilterThatChangesItsAnswersCannotOverrunTheBuffer) {
  GrowingFilter* f = new GrowingFilter;
  FilterValueSet set;
  set.SetFilter(TenAddresses(), AddressFilterRef(), ValueFilterRef(f));
  // Measured while each of the ten answers is "x", so the later, longer texts no longer fit.
  const uint32 size = set.FlattenedSize();
  f->round = 1;
  // The 32 extra bytes keep their 0xAB only if nothing is written past size.
  std::vector<uint8> body(size + 32, 0xAB);
  EXPECT_EQ(-1, set.FlattenChecked(body.data(), size));
  for (uint32 i = size; i < body.size(); i++) ASSERT_EQ(0xAB, body[i]);
  ListValueSet back;
  // Although flattening failed, the body must still read back as a list.
  EXPECT_EQ(0, back.Unflatten(body.data(), size));
}

}  // namespace
}  // namespace vexo
