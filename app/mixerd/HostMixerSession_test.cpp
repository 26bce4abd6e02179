// The host store called directly, with what it reports through the mixer session recorded.
#include "app/mixerd/HostMixerSession.h"

#include <gtest/gtest.h>

#include "app/controlpoints/SingleValueSet.h"
#include "app/mixerd/MixerdTestSupport.h"

namespace vexo {
namespace {

using testing::Addresses;
using testing::AddressesOf;
using testing::Int32Value;
using testing::Level;
using testing::Values;

using Pairs = std::vector<std::pair<ControlPointAddress, ControlPointValue>>;

// Records every report of the store and every request answer.
class RecordingStore : public HostMixerSession {
 public:
  RecordingStore() : HostMixerSession(HOST_MIXER_SESSION_OPTIONS) {}
  void ControlPointsUpdated(const IControlPointAddressSet& addresses,
                            const IControlPointValueSet& values) override {
    // The base class is not called, so a report ends here. ReportChanges makes one call for a
    // table that is not empty, hence one entry stands for one operation that had something to
    // report.
    reports.push_back(Collect(addresses, values));
  }
  void ControlPointValuesRequestReturned(const korvel::String& tag,
                                         const IControlPointAddressSet* addresses,
                                         const IControlPointValueSet* values) override {
    // Tags and answers are appended together, so the same index in both vectors belongs to the
    // same request.
    answerTags.push_back(tag.Cstr());
    answers.push_back(Collect(*addresses, *values));
  }
  // Copies the pairs out, because the sets passed in are views of tables that are cleared or
  // destroyed once the call has returned.
  static Pairs Collect(const IControlPointAddressSet& addresses,
                       const IControlPointValueSet& values) {
    Pairs pairs;
    ControlPointAddressSetIterator ait;
    ControlPointValueSetIterator vit;
    if (addresses.GetIterator(ait) != 0 || values.GetIterator(vit) != 0) return pairs;
    const ControlPointAddress* a;
    const ControlPointValue* v;
    while ((a = ait.GetNextAddress()) != nullptr && (v = vit.GetNextValue()) != nullptr) {
      pairs.emplace_back(*a, *v);
    }
    return pairs;
  }
  // Null when nothing is stored, which is how the tests tell an absent value from a stored false.
  // The pointer leads into the store, so it should be read before the next write.
  const ControlPointValue* Stored(const ControlPointAddress& a) { return GetStore().GetValue(a); }

  std::vector<Pairs> reports;
  std::vector<std::string> answerTags;
  std::vector<Pairs> answers;
};

ControlPointAddressSetRef Ref(std::initializer_list<ControlPointAddress> list) {
  ListAddressSet* set = new ListAddressSet;
  for (const ControlPointAddress& a : list) (void)set->AddAddress(a);
  // The set is handed over to the reference, so callers can pass the result inline without freeing
  // anything.
  return ControlPointAddressSetRef(set);
}

TEST(HostMixerSession, SubscribingReportsStoredValuesAndFalseForTheRestWithoutStoringIt) {
  RecordingStore store;
  // A named variable is needed because SetControlPointValues takes its values by non-const
  // reference, which a temporary cannot bind to.
  ListValueSet seven = Values({Int32Value(7)});
  ASSERT_EQ(0, store.SetControlPointValues(Addresses({Level(1)}), seven, nullptr, 0));
  ASSERT_EQ(0, store.AddMixerSubscription(Addresses({Level(1), Level(2)}), nullptr));

  // The write above derives nothing from a Level point and so reports nothing; the single report
  // comes from the subscription.
  ASSERT_EQ(1u, store.reports.size());
  EXPECT_EQ(Pairs({{Level(1), Int32Value(7)}, {Level(2), MakeBoolValue(false)}}), store.reports[0]);
  // The false reported for Level(2) must not have found its way into the store.
  EXPECT_EQ(nullptr, store.Stored(Level(2)));
}

TEST(HostMixerSession, AWriteReportsOnlyWhatItDerives) {
  RecordingStore store;
  const ControlPointAddress member(kz::Input, kz::Mute, 3);
  // The derived master entry carries no index: it stands for the Mute points of the inputs
  // together, not for input 3.
  const ControlPointAddress master(kz::Master, kz::Input, kz::Mute);
  ListValueSet on = Values({MakeBoolValue(true)});
  ASSERT_EQ(0, store.SetControlPointValues(Addresses({member}), on, nullptr, 0));
  ASSERT_EQ(1u, store.reports.size());
  // The written member is absent from the report; only the master that followed from it appears.
  EXPECT_EQ(Pairs({{master, MakeBoolValue(true)}}), store.reports[0]);

  // Writing the value already stored changes and reports nothing.
  ASSERT_EQ(0, store.SetControlPointValues(Addresses({member}), on, nullptr, 0));
  EXPECT_EQ(1u, store.reports.size());
}

TEST(HostMixerSession, AWriteWithFlagsCountsAsLocalWhileItRuns) {
  struct LocalProbe : RecordingStore {
    void ControlPointsUpdated(const IControlPointAddressSet& a,
                              const IControlPointValueSet& v) override {
      // The state is sampled inside the report, since it is back to false by the time
      // SetControlPointValues returns.
      local.push_back(IsUpdateFromLocal());
      RecordingStore::ControlPointsUpdated(a, v);
    }
    std::vector<bool> local;
  } store;
  // A Mute point is used because writing it changes its master. A point that derives nothing would
  // cause no report, and the probe would have nothing to sample.
  const ControlPointAddress member(kz::Input, kz::Mute, 1);
  ListValueSet on = Values({MakeBoolValue(true)});
  ListValueSet off = Values({MakeBoolValue(false)});
  // The value 4 has no special role here; the session only tests whether flags differ from 0.
  ASSERT_EQ(0, store.SetControlPointValues(Addresses({member}), on, nullptr, 4));
  ASSERT_EQ(0, store.SetControlPointValues(Addresses({member}), off, nullptr, 0));
  // One sample per write: the first ran with flags and counted as local, the second ran without
  // and did not.
  EXPECT_EQ(std::vector<bool>({true, false}), store.local);
  EXPECT_FALSE(store.IsUpdateFromLocal());
}

TEST(HostMixerSession, AddingIsBoundedOnlyWhereAValueIsStored) {
  const struct {
    const char* what;
    std::vector<ControlPointValue> stored;  // for Level(1), Level(2), Level(3); unset = none
    std::vector<ControlPointValue> minimums, maximums;
    // In the last case -20 + 5 = -15 and -30 + 5 = -25 are both raised to -10, while 100 + 5 = 105
    // is already above the minimum. One bound serves three addresses because an ended bound set
    // keeps its last value.
    std::vector<ControlPointValue> expected;
  } cases[] = {
      {"10 + 5 held at a maximum of 12",
       {Int32Value(10), ControlPointValue(), ControlPointValue()},
       {},
       {Int32Value(12)},
       {Int32Value(12), Int32Value(5), Int32Value(5)}},
      {"no value takes the delta even above the maximum",
       {ControlPointValue(), ControlPointValue(), ControlPointValue()},
       {},
       {Int32Value(3)},
       {Int32Value(5), Int32Value(5), Int32Value(5)}},
      {"one minimum bounds every address",
       {Int32Value(-20), Int32Value(-30), Int32Value(100)},
       {Int32Value(-10)},
       {},
       {Int32Value(-10), Int32Value(-10), Int32Value(105)}},
  };
  for (const auto& c : cases) {
    RecordingStore store;
    for (int16 i = 0; i < 3; i++) {
      // Unset entries are not written at all, so the address has no value and takes the path where
      // the delta is stored without bounds.
      if (c.stored[i].GetType() == CPV_TYPE_UNSET) continue;
      ListValueSet v = Values({c.stored[i]});
      ASSERT_EQ(0, store.SetControlPointValues(Addresses({Level(i + 1)}), v, nullptr, 0));
    }
    ListValueSet minimums, maximums;
    for (const auto& v : c.minimums) (void)minimums.AddValue(v);
    for (const auto& v : c.maximums) (void)maximums.AddValue(v);
    // One set serves three addresses: it supplies 5 at each step of the walk.
    SingleValueSet five(Int32Value(5));
    // A case without bounds passes null instead of an empty set, so the null branch of the bound
    // walk is exercised too.
    ASSERT_EQ(0, store.AddControlPointValues(Addresses({Level(1), Level(2), Level(3)}), five,
                                             c.minimums.empty() ? nullptr : &minimums,
                                             c.maximums.empty() ? nullptr : &maximums, nullptr))
        << c.what;
    for (int16 i = 0; i < 3; i++) {
      const ControlPointValue* stored = store.Stored(Level(i + 1));
      ASSERT_NE(nullptr, stored) << c.what;
      EXPECT_EQ(c.expected[i], *stored) << c.what << " at " << i;
    }
  }
}

TEST(HostMixerSession, CopyingFromAnAddressWithoutAValueRemovesAndReportsIt) {
  RecordingStore store;
  ListValueSet one = Values({Int32Value(1)});
  ASSERT_EQ(0, store.SetControlPointValues(Addresses({Level(9)}), one, nullptr, 0));
  // Starts the count afresh, so that the report checked below can only come from the copy.
  store.reports.clear();
  ASSERT_EQ(0, store.CopyControlPointValues(Ref({Level(8)}), Ref({Level(9)})));
  EXPECT_EQ(nullptr, store.Stored(Level(9)));
  ASSERT_EQ(1u, store.reports.size());
  // Unlike a write, a copy reports the destination itself; the removal shows up as an unset value.
  EXPECT_EQ(Pairs({{Level(9), ControlPointValue()}}), store.reports[0]);

  // Without both sets, or with an empty source, nothing happens.
  EXPECT_EQ(0, store.CopyControlPointValues(ControlPointAddressSetRef(), Ref({Level(9)})));
  EXPECT_EQ(0, store.CopyControlPointValues(Ref({}), Ref({Level(9)})));
  EXPECT_EQ(1u, store.reports.size());
}

TEST(HostMixerSession, ARequestIsAnsweredAtOnceWithTheAddressesThatHoldValues) {
  RecordingStore store;
  ListValueSet two = Values({Int32Value(2)});
  ASSERT_EQ(0, store.SetControlPointValues(Addresses({Level(2)}), two, nullptr, 0));
  ASSERT_EQ(0,
            store.RequestControlPointValues("q", Ref({Level(1), Level(2), Level(3)}), 0, nullptr));
  ASSERT_EQ(1u, store.answers.size());
  EXPECT_EQ("q", store.answerTags[0]);
  // Level(1) and Level(3) hold nothing and are left out of the answer, not filled with false as a
  // subscription would do.
  EXPECT_EQ(Pairs({{Level(2), Int32Value(2)}}), store.answers[0]);
  // The request was already answered inside the call above, so there is nothing left to cancel.
  EXPECT_EQ(-1, store.CancelControlPointValuesRequest("q", nullptr));
}

TEST(HostMixerSession, AutoSelectsMakeExactlyTheGivenIndicesSelected) {
  RecordingStore store;
  ListValueSet states = Values({MakeBoolValue(true), MakeBoolValue(false)});
  ASSERT_EQ(0, store.SetControlPointValues(Addresses({testing::Select(0), testing::Select(1)}),
                                           states, nullptr, 0));
  IndexRangeSet ranges;
  // Read as 1-based, so the text "2-3" selects the indices 1 and 2.
  ASSERT_EQ(0, ranges.FromString("2-3", true));
  ASSERT_EQ(0, store.SetAutoSelects(ControlPointAddress(kz::Input), ranges));

  // The three checks cover the three outcomes: a stored true that is no longer wanted, a stored
  // false that now is, and a wanted index that had no point.
  EXPECT_EQ(MakeBoolValue(false), *store.Stored(testing::Select(0)));
  EXPECT_EQ(MakeBoolValue(true), *store.Stored(testing::Select(1)));
  ASSERT_NE(nullptr, store.Stored(testing::Select(2)));
  EXPECT_EQ(MakeBoolValue(true), *store.Stored(testing::Select(2)));
  // Points of another category are left alone.
  const ControlPointAddress outputSelect(kz::Output, kz::Select, 1);
  EXPECT_EQ(nullptr, store.Stored(outputSelect));
}

TEST(HostMixerSession, CategoriesWithSevenTokensGetNoNewSelectPoints) {
  RecordingStore store;
  IndexRangeSet ranges;
  ASSERT_EQ(0, ranges.FromString("1", true));
  // Seven tokens plus Select and an index would need nine slots, one more than an address has.
  const ControlPointAddress deep(kz::Input, kz::Aux, kz::Bus, kz::Level, kz::Pan, kz::EQ, kz::Mute);
  ASSERT_EQ(0, store.SetAutoSelects(deep, ranges));
  EXPECT_TRUE(store.GetStore().IsEmpty());
  // With no stored point to update and none created, the change table stays empty and no report is
  // sent.
  EXPECT_TRUE(store.reports.empty());
}

}  // namespace
}  // namespace vexo
