/*
 * Checks how wildcard slots in an IndexedBlockAddressSet are filled from the tables of an
 * IWildcardLookup. Pattern() parses a text into a set, GetWildcardKeys() or ExpandWildcards() runs
 * against a FakeLookup, and Text() or MemberTexts() turns the outcome back into strings to
 * compare. An expansion may end as null, as one indexed block or as a MultiAddressSet of several
 * blocks, and the helpers tell these apart by type code.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/controlpoints/WildcardLookup.h"

namespace vexo {
namespace {

using testing::KeywordTranslator;
using testing::ScopedDefaultTranslator;

IndexRangeSet Ranges(const char* text) {
  IndexRangeSet set;
  // EXPECT is used because the ASSERT macros return without a value and so only work in void
  // functions; after a failed parse the test goes on with whatever the set holds.
  EXPECT_EQ(korvel::B_NO_ERROR, set.FromString(text, false)) << text;
  return set;
}

IndexedBlockAddressSet Pattern(const char* text) {
  // Must stand before FromString(), which needs the translator to read words such as "Input".
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  IndexedBlockAddressSet set;
  EXPECT_EQ(korvel::B_NO_ERROR, set.FromString(text, false)) << text;
  return set;
}

// Null and foreign types become marker texts, so a wrong result fails the comparison instead of
// reaching the cast below.
std::string Text(const IControlPointAddressSet* set) {
  if (set == nullptr) return "(null)";
  if (set->TypeCode() != INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE) return "(not an indexed block)";
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  return static_cast<const IndexedBlockAddressSet*>(set)->ToString(true, false).Cstr();
}

// A mixer of 32 inputs and 4 buses, whose outputs are mapped per bus.
class FakeLookup : public IWildcardLookup {
 public:
  FakeLookup() : _outputsPerBus(new DoubleMapping) {
    EXPECT_EQ(0, _single.Put(ControlPointAddress(kz::Input), Ranges("0-31")));
    EXPECT_EQ(0, _single.Put(ControlPointAddress(kz::Bus), Ranges("0-3")));
    // Aux is present with a none set, which says that there are no indices. An address missing
    // from the table says nothing, and its wildcard stays.
    EXPECT_EQ(0, _single.Put(ControlPointAddress(kz::Aux), IndexRangeSet::MakeNoneSet()));
    EXPECT_EQ(0, _outputsPerBus->Put(Ranges("0-1"), Ranges("0-3")));
    EXPECT_EQ(0, _outputsPerBus->Put(Ranges("2"), Ranges("4-5")));
    EXPECT_EQ(0, _outputsPerBus->Put(Ranges("3"), IndexRangeSet()));
  }
  // The table is filled only in the constructor, so its entries do not change while a test holds a
  // pointer to one.
  const IndexRangeSet* GetSingleMapping(const ControlPointAddress& address) const override {
    return _single.GetValue(address);
  }
  DoubleMappingRef GetDoubleMapping(const ControlPointAddress& address) const override {
    return (address == ControlPointAddress(kz::Output)) ? _outputsPerBus : DoubleMappingRef();
  }

 private:
  korvel::Hashtable<ControlPointAddress, IndexRangeSet> _single;
  DoubleMappingRef _outputsPerBus;
};

// Gives an empty list for null and also for a single block, so a result that shrank to one member
// has to be checked with Text() instead.
std::vector<std::string> MemberTexts(const ControlPointAddressSetRef& set) {
  std::vector<std::string> texts;
  if (!set() || set->TypeCode() != MULTI_ADDRESS_SET_TYPE_CODE) return texts;
  const korvel::Queue<ControlPointAddressSetRef>& m =
      static_cast<const MultiAddressSet*>(set())->GetMembers();
  for (uint32 i = 0; i < m.GetNumItems(); i++) texts.push_back(Text(m[i]()));
  return texts;
}

TEST(WildcardExpansion, WildcardKeysFindThePrimaryAndSecondarySlots) {
  FakeLookup lookup;
  korvel::Hashtable<uint32, ControlPointAddress> keys;
  // 9 is no slot of these patterns, so the checks show whether the call wrote the values.
  int32 primary = 9, secondary = 9;
  ASSERT_EQ(0, Pattern("Bus Output Level * *").GetWildcardKeys(lookup, keys, primary, secondary));
  EXPECT_EQ(3, primary);
  EXPECT_EQ(4, secondary);
  ASSERT_EQ(2u, keys.GetNumItems());
  // The keys are filed by slot number: Bus 0, Output 1, Level 2, then the wildcards 3 and 4.
  EXPECT_EQ(ControlPointAddress(kz::Bus), *keys.GetValue(3));
  EXPECT_EQ(ControlPointAddress(kz::Output), *keys.GetValue(4));

  keys.Clear();
  ASSERT_EQ(0, Pattern("Input EQ Q * *").GetWildcardKeys(lookup, keys, primary, secondary));
  // Two wildcards alone make no primary and secondary pair; these are mapped one by one, which -1
  // in both reports.
  EXPECT_EQ(-1, primary);
  EXPECT_EQ(-1, secondary);
  EXPECT_EQ(2u, keys.GetNumItems());

  primary = secondary = 9;
  EXPECT_EQ(-1, Pattern("Input Frame *").GetWildcardKeys(lookup, keys, primary, secondary));
  // A refused pattern leaves the caller's slot number as it was.
  EXPECT_EQ(9, primary);
}

TEST(WildcardExpansion, SingleMappingsFillWildcardSlots) {
  FakeLookup lookup;
  const ControlPointAddressSetRef r = Pattern("Input Level *").ExpandWildcards(lookup);
  EXPECT_EQ("Input Level 0-31", Text(r()));
  // A fixed index stays; an EQ band has no mapping here and stays a wildcard.
  EXPECT_EQ("Input EQ Q 4 *", Text(Pattern("Input EQ Q 4 *").ExpandWildcards(lookup)()));
  EXPECT_EQ("Input EQ Q 0-31 *", Text(Pattern("Input EQ Q * *").ExpandWildcards(lookup)()));
  // A pattern the table does not know keeps its wildcards.
  EXPECT_EQ("Input Frame *", Text(Pattern("Input Frame *").ExpandWildcards(lookup)()));
}

TEST(WildcardExpansion, NoneMappingExpandsToNothing) {
  FakeLookup lookup;
  EXPECT_FALSE(Pattern("Aux Level *").ExpandWildcards(lookup)());
  // A fixed index in the slot does not ask the mapping.
  EXPECT_EQ("Aux Level 2", Text(Pattern("Aux Level 2").ExpandWildcards(lookup)()));
}

TEST(WildcardExpansion, DoubleMappingGivesOneIndexedBlockPerEntry) {
  FakeLookup lookup;
  // One block of 0-2 by 0-5 would be wrong: it would hold bus 0 with output 5, a pair the mapping
  // does not have.
  const ControlPointAddressSetRef r = Pattern("Bus Output Level * *").ExpandWildcards(lookup);
  ASSERT_TRUE(r());
  // The entry of bus 3 maps to no outputs and is left out.
  const std::vector<std::string> expected = {"Bus Output Level 0-1 0-3", "Bus Output Level 2 4-5"};
  EXPECT_EQ(expected, MemberTexts(r));
}

TEST(WildcardExpansion, DoubleMappingWithinAFixedPrimarySlot) {
  FakeLookup lookup;
  const std::vector<std::string> expected = {"Bus Output Level 1 0-3", "Bus Output Level 2 4-5"};
  // Each entry is cut down to the fixed buses: 0-1 within 1-2 leaves bus 1 with outputs 0-3, and
  // entry 2 stays whole.
  EXPECT_EQ(expected, MemberTexts(Pattern("Bus Output Level 1-2 *").ExpandWildcards(lookup)));
  // One member left: the member itself is the answer.
  const ControlPointAddressSetRef one = Pattern("Bus Output Level 0 *").ExpandWildcards(lookup);
  EXPECT_EQ("Bus Output Level 0 0-3", Text(one()));
}

TEST(WildcardExpansion, FixedSecondarySlotTakesEverySourceInTheWildcardPrimary) {
  FakeLookup lookup;
  // Only bus 2 maps to output 5, yet the primary becomes 0-3, bus 3 included: a fixed secondary
  // index does not narrow the primary.
  EXPECT_EQ("Bus Output Level 0-3 5",
            Text(Pattern("Bus Output Level * 5").ExpandWildcards(lookup)()));
  EXPECT_EQ("Bus Output Level 1 5",
            Text(Pattern("Bus Output Level 1 5").ExpandWildcards(lookup)()));
}

}  // namespace
}  // namespace vexo
