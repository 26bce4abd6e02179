/*
 * Checks the pattern table and the address-set calls used with it: its size and order, the index
 * keys of chosen entries, the reduction of a pattern to its template, and the search for an index
 * slot by key. Pattern and Text convert between text and address sets under the keyword
 * translator, so the expectations can be written with the frames' keywords.
 */
#include "app/controlpoints/ValidSubcuePatterns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/KZTokens.h"

namespace vexo {
namespace {

using testing::KeywordTranslator;
using testing::ScopedDefaultTranslator;

IndexedBlockAddressSet Pattern(const char* text) {
  // The translator must be in place before FromString turns the words into tokens, and the scoped
  // object lives until the function returns.
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  IndexedBlockAddressSet set;
  EXPECT_EQ(korvel::B_NO_ERROR, set.FromString(text, false)) << text;
  return set;
}

std::string Text(const IndexedBlockAddressSet& set) {
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  return set.ToString(true, true).Cstr();
}

TEST(ValidSubcuePatterns, TableHoldsEveryPatternOnceSortedByText) {
  const ValidSubcuePatternTable& table = GetAllValidSubcuePatterns();
  ASSERT_EQ(kNumValidSubcuePatterns, table.GetNumItems());
  EXPECT_EQ(&table, &GetAllValidSubcuePatterns());
  std::string previous;
  uint32 n = 0;
  for (ValidSubcuePatternTable::Iterator it(table); it.HasData(); n++) {
    const std::string text = Text(*it.GetNextKey());
    if (n > 0) {
      // The comparison is strict, so a duplicate text fails as well as a wrong order.
      EXPECT_LT(strcmp(previous.c_str(), text.c_str()), 0) << previous << " / " << text;
    }
    previous = text;
  }
  EXPECT_EQ(kNumValidSubcuePatterns, n);
}

TEST(ValidSubcuePatterns, EntriesGiveTheirIndexKeys) {
  const ValidSubcuePatternTable& table = GetAllValidSubcuePatterns();
  const korvel::Queue<ControlPointAddress>* q = table.GetValue(Pattern("Input EQ Q * *"));
  ASSERT_NE(nullptr, q);
  ASSERT_EQ(2u, q->GetNumItems());
  EXPECT_EQ(ControlPointAddress(kz::Input), (*q)[0]);
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::EQ), (*q)[1]);

  // The Analog prefix is dropped from the template.
  const korvel::Queue<ControlPointAddress>* scale = table.GetValue(Pattern("Input Scale *"));
  ASSERT_NE(nullptr, scale);
  ASSERT_EQ(1u, scale->GetNumItems());
  EXPECT_EQ(ControlPointAddress(kz::Input), (*scale)[0]);
  EXPECT_EQ(nullptr, table.GetValue(Pattern("Analog Input Scale *")));

  // Rows without keys, and a fixed index slot that still counts as a wildcard.
  const korvel::Queue<ControlPointAddress>* system = table.GetValue(Pattern("System Trim"));
  ASSERT_NE(nullptr, system);
  EXPECT_EQ(0u, system->GetNumItems());
  EXPECT_NE(nullptr, table.GetValue(Pattern("AMBR Reverb Damping Type * *")));
  EXPECT_NE(nullptr, table.GetValue(Pattern("Sonoplot Trajectory Offset Y *")));
}

TEST(ValidSubcuePatterns, TemplateWildcardsIndicesAndDropsAModifier) {
  // Starting at 7 shows that the call sets the count itself, and the 0 after the 1 below shows
  // that counts do not add up over calls.
  uint32 removed = 7;
  IndexedBlockAddressSet templ;
  ASSERT_EQ(0, Pattern("Maximum Input Level 0-7").GetWildcardTemplate(templ, removed));
  EXPECT_EQ(1u, removed);
  EXPECT_EQ("Input Level *", Text(templ));
  ASSERT_EQ(0, Pattern("Input EQ Frequency 3 1-2").GetWildcardTemplate(templ, removed));
  EXPECT_EQ(0u, removed);
  EXPECT_EQ("Input EQ Frequency * *", Text(templ));
  // A slot with two keywords is kept whole; only the index slot becomes a wildcard.
  EXPECT_EQ("Input,Output Level *", Text(Pattern("Input,Output Level 4").GetWildcardTemplate()));
}

TEST(ValidSubcuePatterns, SubstitutionKeysAndIndexForKey) {
  // The fixed indices 0 and 1 still find the entry for Input Aux Level * *, whose second key is
  // (Aux).
  const korvel::Queue<ControlPointAddress>* keys =
      Pattern("Input Aux Level 0 1").GetSubstitutionKeys();
  ASSERT_NE(nullptr, keys);
  ASSERT_EQ(2u, keys->GetNumItems());
  EXPECT_EQ(ControlPointAddress(kz::Aux), (*keys)[1]);
  EXPECT_EQ(nullptr, Pattern("Input Frame 3").GetSubstitutionKeys());

  const IndexedBlockAddressSet q = Pattern("Input EQ Q * *");
  // Slots count from 0: Input 0, EQ 1, Q 2, then the index slots 3 and 4. The first key therefore
  // gives 3 and the second 4, while Output is no key of this pattern.
  EXPECT_EQ(3, q.GetIndexForKey(ControlPointAddress(kz::Input)));
  EXPECT_EQ(4, q.GetIndexForKey(ControlPointAddress(kz::Input, kz::EQ)));
  EXPECT_EQ(-1, q.GetIndexForKey(ControlPointAddress(kz::Output)));
  // Slot numbers count the dropped prefix slot.
  const IndexedBlockAddressSet fade = Pattern("FadeTime Input Aux Level * *");
  // FadeTime takes slot 0, so the index slots are 4 and 5, and (Aux), the second key, gives 5.
  EXPECT_EQ(5, fade.GetIndexForKey(ControlPointAddress(kz::Aux)));
  EXPECT_EQ(-1, Pattern("Input Frame 3").GetIndexForKey(ControlPointAddress(kz::Input)));
}

}  // namespace
}  // namespace vexo
