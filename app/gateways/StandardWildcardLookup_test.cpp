/*
 * Checks how the live selection, selector states, index sets and the configuration combine into
 * single and double mappings. Each test sets members of a TestLookup, whose hooks hand them to the
 * code under test, and compares the result as range text or by counting the cells of a row.
 * Expected values follow from the configuration built in the TestLookup constructor. The last two
 * tests make allocations fail for the span of one call.
 */
#include "app/gateways/StandardWildcardLookup.h"

#include <gtest/gtest.h>

#include <map>

#include "app/gateways/GatewaysTestSupport.h"

namespace vexo {
namespace {

constexpr int16 kInput = -114;
// A family whose indices depend on another's: (Matrix) rows, (Matrix, Cell) cells by row.
constexpr int16 kMatrix = -50;
constexpr int16 kCell = -51;

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value; bad
// text is reported, but the test runs on with whatever was parsed.
IndexRangeSet Ranges(const char* text) {
  IndexRangeSet set;
  EXPECT_EQ(korvel::B_NO_ERROR, set.FromString(text, false));
  return set;
}

// A counted reference to a new set, so the set is freed with its last reference.
IndexRangeSetRef NewRanges(const char* text) {
  return IndexRangeSetRef(new IndexRangeSet(Ranges(text)));
}

// A null set gets a text of its own, so a missing mapping cannot pass for one with ranges.
std::string Text(const IndexRangeSet* set) {
  return set ? set->ToString(false, false).Cstr() : "(none)";
}
std::string Text(const IndexRangeSetRef& set) { return Text(set()); }

// A lookup whose hooks answer from plain members.
class TestLookup : public StandardWildcardLookup {
 public:
  TestLookup() : config(new Config) {
    (void)config->GetSingleMappings().Put(ControlPointAddress(kInput), Ranges("0-15"));
    (void)config->GetSingleMappings().Put(ControlPointAddress(kMatrix), Ranges("0-7"));
    (void)config->GetSingleMappings().Put(ControlPointAddress(kMatrix, kCell), Ranges("0-15"));
    // The cells split by row: rows 0-3 own cells 0-7 and rows 4-7 own cells 8-15. A pair such as
    // row 2 with cell 9 therefore does not exist, although both numbers are configured singly.
    DoubleMappingRef cells(new DoubleMapping);
    (void)cells->Put(Ranges("0-3"), Ranges("0-7"));
    (void)cells->Put(Ranges("4-7"), Ranges("8-15"));
    (void)config->GetDoubleMappings().Put(ControlPointAddress(kMatrix, kCell), cells);
  }

  ConfigRef GetStandardLookupConfig() const override { return config; }
  uint32 GetStandardLookupOperator() const override { return op; }
  IndexRangeSetRef GetStandardLookupAutoSelectRange(const ControlPointAddress& a) const override {
    // Folds the first two slots into one number, so (kMatrix, kCell) becomes -50 * 1000 - 51 =
    // -50051. SelectLive must use the same formula or its entries are never found.
    const auto it = live.find(a[0] * 1000 + a[1]);
    return (it != live.end()) ? it->second : IndexRangeSetRef();
  }
  const VexoSubcueTypeData* GetStandardLookupCurrentSubcueType() const override {
    // Clearing hasType hides every selector state without erasing it.
    return hasType ? &type : nullptr;
  }
  const VexoChannelSet* GetStandardLookupChannelSet(int32 id) const override {
    const auto it = channelSets.find(id);
    // A std::map entry does not move when others are added, so this pointer stays valid while the
    // index set remains defined.
    return (it != channelSets.end()) ? &it->second : nullptr;
  }

  void SelectLive(const ControlPointAddress& key, const char* text) {
    live[key[0] * 1000 + key[1]] = NewRanges(text);
  }
  void ChooseManually(const ControlPointAddress& key, const char* text) {
    // Leaves channelSetID at its default. The lookup reads manualRanges only when that ID is
    // negative, so the helper depends on a negative default.
    SelectorSavedState state;
    state.manualRanges = Ranges(text);
    ASSERT_EQ(korvel::B_NO_ERROR, type.GetSelectorStates().Put(key, state));
  }
  // Writes the same table entry as ChooseManually, so a key has either hand-picked ranges or an
  // index set, not both.
  void ChooseIndexSet(const ControlPointAddress& key, int32 id) {
    SelectorSavedState state;
    // The ID is not checked against channelSets, which lets a test choose an index set that does
    // not exist.
    state.channelSetID = id;
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but continues.
    ASSERT_EQ(korvel::B_NO_ERROR, type.GetSelectorStates().Put(key, state));
  }
  void DefineIndexSet(int32 id, const char* defaults, const char* allowed) {
    VexoChannelSet set;
    set.GetDefaultRanges() = Ranges(defaults);
    set.GetAllowedRanges() = Ranges(allowed);
    channelSets[id] = set;
  }

  ConfigRef config;
  // While this is disabled, ranges given to SelectLive have no effect, so tests of the live
  // selection set it first.
  uint32 op = AUTO_SELECT_OPERATOR_DISABLED;
  std::map<int, IndexRangeSetRef> live;
  bool hasType = true;
  VexoSubcueTypeData type;
  std::map<int32, VexoChannelSet> channelSets;
};

const ControlPointAddress kInputs(kInput);
// This is also the primary key that GetDoubleMapping(kCells) derives from its first slot, so
// choices stored under it narrow the rows.
const ControlPointAddress kRows(kMatrix);
const ControlPointAddress kCells(kMatrix, kCell);

TEST(StandardWildcardLookup, SingleMappingCasesCombineLiveSelectionAndSelectorState) {
  struct Case {
    const char* name;
    uint32 op;
    const char* live;      // null: no live selection
    const char* manual;    // null: no manual ranges
    int32 indexSet;        // -1: none
    const char* expected;  // null: no mapping
  };
  // The op numbers are the AUTO_SELECT_OPERATOR_ values. In the case where the index set clips,
  // live 0-7 keeps the defaults 4-11 out, and the allowed 0-5 then cuts it to 0-5. Without a live
  // selection the defaults apply and 4-11 is clipped to 4-5. In the last union case the empty
  // manual set stands for the configured 0-15, so adding live 2 changes nothing.
  const Case cases[] = {
      {"selector state only", 0, "5", "0-3", -1, "0-3"},
      {"override wins", 1, "5", "0-3", -1, "5"},
      {"override without live", 1, nullptr, "0-3", -1, "0-3"},
      {"intersection", 2, "0-7", "4-11", -1, "4-7"},
      {"intersection, index set clips", 2, "0-7", nullptr, 1, "0-5"},
      {"intersection without live, index set defaults", 2, nullptr, nullptr, 1, "4-5"},
      {"union", 3, "0-1", "8-9", -1, "0-1,8-9"},
      {"union with an empty manual set takes every configured index", 3, "2", "", -1, "0-15"},
      {"unknown index set", 0, nullptr, nullptr, 7, "0-15"},
      {"nothing chosen", 0, nullptr, nullptr, -1, "0-15"},
  };
  for (const Case& c : cases) {
    // A new lookup for each case, so no choice carries over.
    TestLookup lookup;
    lookup.op = c.op;
    // Defined in every case but without effect until chosen; 7 stays undefined for the unknown
    // index set case.
    lookup.DefineIndexSet(1, "4-11", "0-5");
    if (c.live) lookup.SelectLive(kInputs, c.live);
    if (c.manual) lookup.ChooseManually(kInputs, c.manual);
    if (c.indexSet >= 0) lookup.ChooseIndexSet(kInputs, c.indexSet);
    const IndexRangeSetRef mapping = lookup.GetSingleMappingRef(kInputs);
    // Merged in a copy: the result may be the configuration's own set.
    IndexRangeSet merged;
    if (mapping()) {
      merged = *mapping;
      // A union may leave overlapping ranges, such as 2 beside 0-15; merging them makes the text
      // independent of how the set was put together.
      ASSERT_EQ(korvel::B_NO_ERROR, merged.MergeRedundantRanges());
    }
    EXPECT_EQ(c.expected ? c.expected : "(none)", Text(mapping() ? &merged : nullptr)) << c.name;
  }
}

TEST(StandardWildcardLookup, AnIndexSetWithoutAllowedRangesRestrictsNothing) {
  TestLookup lookup;
  lookup.DefineIndexSet(2, "2-4", "");
  lookup.ChooseIndexSet(kInputs, 2);
  // Starts with a range so that the test can see allowed being replaced by the index set's own,
  // empty, ranges.
  IndexRangeSetRef allowed = NewRanges("9");
  EXPECT_EQ("2-4", Text(lookup.GetUserSingleMapping(kInputs, allowed)));
  EXPECT_TRUE(allowed->IsEmpty());
  EXPECT_EQ("2-4", Text(lookup.GetSingleMappingRef(kInputs)));
}

TEST(StandardWildcardLookup, AnUnknownIndexSetIDGivesNoUserMapping) {
  TestLookup lookup;
  lookup.ChooseIndexSet(kInputs, 42);
  IndexRangeSetRef allowed;
  // An unknown ID behaves like no choice, so neither the mapping nor allowed is set.
  EXPECT_FALSE(lookup.GetUserSingleMapping(kInputs, allowed).IsValid());
  EXPECT_FALSE(allowed.IsValid());
}

TEST(StandardWildcardLookup, TheUserMappingLeavesAllowedAloneWithoutAnIndexSet) {
  TestLookup lookup;
  lookup.ChooseManually(kInputs, "1");
  // With hand-picked ranges there is no index set to report, so the 9 must survive the call.
  IndexRangeSetRef allowed = NewRanges("9");
  EXPECT_EQ("1", Text(lookup.GetUserSingleMapping(kInputs, allowed)));
  EXPECT_EQ("9", Text(allowed));
}

TEST(StandardWildcardLookup, WithoutAConfigurationThereIsNoMappingAtAll) {
  TestLookup lookup;
  lookup.config.Reset();
  // Shows that a user choice alone is not enough: indices count only within a configuration.
  lookup.ChooseManually(kInputs, "0-3");
  EXPECT_EQ(nullptr, lookup.GetSingleMapping(kInputs));
  EXPECT_FALSE(lookup.GetDoubleMapping(kCells).IsValid());
}

TEST(StandardWildcardLookup, AKeyTheConfigurationDoesNotKnowHasNoMapping) {
  TestLookup lookup;
  EXPECT_EQ(nullptr, lookup.GetSingleMapping(ControlPointAddress(-7)));
  // The inputs do have a single mapping, but no double mapping is stored for them.
  EXPECT_FALSE(lookup.GetDoubleMapping(kInputs).IsValid());
}

TEST(StandardWildcardLookup, ThePointerFormStaysValidUntilTheKeyIsLookedUpAgain) {
  TestLookup lookup;
  lookup.op = AUTO_SELECT_OPERATOR_INTERSECTION;
  lookup.SelectLive(kInputs, "0-7");
  lookup.ChooseManually(kInputs, "4-11");
  // This set is made by the lookup and lives only through the reference kept for kInputs.
  const IndexRangeSet* first = lookup.GetSingleMapping(kInputs);
  EXPECT_EQ("4-7", Text(first));
  EXPECT_EQ("0-7", Text(lookup.GetSingleMapping(kRows)));
  // The lookup of kRows touched only its own entry, so the earlier pointer can still be read.
  EXPECT_EQ("4-7", Text(first));
  // Without a subcue type only the live selection is left.
  lookup.hasType = false;
  // This replaces the kept set for kInputs, so first must not be read from here on.
  EXPECT_EQ("0-7", Text(lookup.GetSingleMapping(kInputs)));
}

TEST(StandardWildcardLookup, WithoutUserChoicesTheConfiguredDoubleMappingIsUsed) {
  TestLookup lookup;
  const DoubleMappingRef mapping = lookup.GetDoubleMapping(kCells);
  // With no choice on either side and no allowed ranges, the configuration's mapping is handed out
  // as it is, not rebuilt.
  EXPECT_EQ(*lookup.config->GetDoubleMappings().GetValue(kCells), mapping);
}

TEST(StandardWildcardLookup, ChosenRowsAndCellsGiveOneEntryWithinTheConfiguration) {
  TestLookup lookup;
  lookup.ChooseManually(kRows, "2-5");
  lookup.ChooseManually(kCells, "6-9");
  // The single entry of rows 2-5 with cells 6-9 is cut by the configuration to rows 2-3 with cells
  // 6-7 and rows 4-5 with cells 8-9.
  const DoubleMappingRef mapping = lookup.GetDoubleMapping(kCells);
  ASSERT_TRUE(mapping.IsValid());
  korvel::Queue<int16> cells;
  ASSERT_EQ(korvel::B_NO_ERROR, mapping->GetValuesFor(2, cells));
  EXPECT_EQ(2u, cells.GetNumItems());  // 6 and 7: row 2 has cells 0-7
  cells.Clear();
  ASSERT_EQ(korvel::B_NO_ERROR, mapping->GetValuesFor(4, cells));
  EXPECT_EQ(2u, cells.GetNumItems());  // 8 and 9: row 4 has cells 8-15
  cells.Clear();
  ASSERT_EQ(korvel::B_NO_ERROR, mapping->GetValuesFor(7, cells));
  // Row 7 is configured but was not chosen; the query still succeeds and finds no cells.
  EXPECT_EQ(0u, cells.GetNumItems());
}

TEST(StandardWildcardLookup, ChosenRowsAloneKeepTheirConfiguredCells) {
  TestLookup lookup;
  lookup.ChooseManually(kRows, "5");
  const DoubleMappingRef mapping = lookup.GetDoubleMapping(kCells);
  ASSERT_TRUE(mapping.IsValid());
  korvel::Queue<int16> cells;
  ASSERT_EQ(korvel::B_NO_ERROR, mapping->GetValuesFor(5, cells));
  // Row 5 comes from the configured entry for rows 4-7 and keeps all of its cells, 8-15.
  EXPECT_EQ(8u, cells.GetNumItems());
  cells.Clear();
  ASSERT_EQ(korvel::B_NO_ERROR, mapping->GetValuesFor(1, cells));
  EXPECT_EQ(0u, cells.GetNumItems());
}

TEST(StandardWildcardLookup, AnEmptyPrimaryChoiceGivesNoDoubleMapping) {
  TestLookup lookup;
  lookup.op = AUTO_SELECT_OPERATOR_INTERSECTION;
  lookup.SelectLive(kRows, "0-1");
  // Live 0-1 and manual 5-6 do not overlap, so the row choice exists but holds no range. That must
  // give no mapping rather than fall back to all rows.
  lookup.ChooseManually(kRows, "5-6");
  EXPECT_FALSE(lookup.GetDoubleMapping(kCells).IsValid());
}

TEST(StandardWildcardLookup, AnIndexSetsAllowedRangesClipTheDoubleMapping) {
  TestLookup lookup;
  // Empty defaults count as no row choice, so the rows are limited only by the allowed 0-1 in the
  // final clip. Row 1 keeps its configured cells 0-7, and row 2 is clipped away.
  lookup.DefineIndexSet(3, "", "0-1");
  lookup.ChooseIndexSet(kRows, 3);
  lookup.ChooseManually(kCells, "0-15");
  const DoubleMappingRef mapping = lookup.GetDoubleMapping(kCells);
  ASSERT_TRUE(mapping.IsValid());
  korvel::Queue<int16> cells;
  ASSERT_EQ(korvel::B_NO_ERROR, mapping->GetValuesFor(1, cells));
  EXPECT_EQ(8u, cells.GetNumItems());
  cells.Clear();
  ASSERT_EQ(korvel::B_NO_ERROR, mapping->GetValuesFor(2, cells));
  EXPECT_EQ(0u, cells.GetNumItems());
}

TEST(StandardWildcardLookup, ClippingAMappingDropsEntriesLeftEmpty) {
  DoubleMappingRef mapping(new DoubleMapping);
  ASSERT_EQ(korvel::B_NO_ERROR, mapping->Put(Ranges("0-3"), Ranges("0-7")));
  ASSERT_EQ(korvel::B_NO_ERROR, mapping->Put(Ranges("4-7"), Ranges("8-15")));
  // One allowed set is missing and the other has no ranges; neither restricts, so the same
  // reference comes back.
  EXPECT_EQ(mapping,
            StandardWildcardLookup::ClipToAllowed(mapping, IndexRangeSetRef(), NewRanges("")));
  const DoubleMappingRef clipped =
      StandardWildcardLookup::ClipToAllowed(mapping, NewRanges("2-5"), NewRanges("0-9"));
  ASSERT_TRUE(clipped.IsValid());
  ASSERT_EQ(2u, clipped->GetNumItems());
  EXPECT_EQ("2-3", Text(clipped->GetKeyAt(0)));
  EXPECT_EQ("0-7", Text(clipped->GetValueAt(0)));
  EXPECT_EQ("4-5", Text(clipped->GetKeyAt(1)));
  EXPECT_EQ("8-9", Text(clipped->GetValueAt(1)));
  const DoubleMappingRef none =
      StandardWildcardLookup::ClipToAllowed(mapping, NewRanges("20"), IndexRangeSetRef());
  // No row matches 20, yet the result is a valid mapping without entries; an empty reference would
  // mean a failure.
  ASSERT_TRUE(none.IsValid());
  EXPECT_EQ(0u, none->GetNumItems());
}

TEST(StandardWildcardLookup, ClippingASetReturnsItselfWhenNothingRestrictsIt) {
  const IndexRangeSetRef set = NewRanges("0-9");
  EXPECT_EQ(set, StandardWildcardLookup::ClipToAllowed(set, IndexRangeSetRef()));
  EXPECT_EQ(set, StandardWildcardLookup::ClipToAllowed(set, NewRanges("")));
  // 12 lies outside the set and drops out: clipping only removes indices.
  EXPECT_EQ("3-4", Text(StandardWildcardLookup::ClipToAllowed(set, NewRanges("3-4,12"))));
  EXPECT_FALSE(StandardWildcardLookup::ClipToAllowed(IndexRangeSetRef(), NewRanges("1")).IsValid());
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

TEST(StandardWildcardLookup, ASetThatCannotBeMadeGivesNoMappingAndALogLine) {
  TestLookup lookup;
  lookup.ChooseManually(kInputs, "0-3");
  testing::ScopedLogCatcher log;
  // Switched on just before the call and off right after it, so that only the lookup meets the
  // failure. The manual ranges are borrowed, so the first set to be made is the copy that is cut
  // to the configuration.
  korvel::SetFailingAllocations(1);
  const IndexRangeSetRef mapping = lookup.GetSingleMappingRef(kInputs);
  korvel::SetFailingAllocations(0);
  EXPECT_FALSE(mapping.IsValid());
  EXPECT_TRUE(log.Saw("OUT OF MEMORY"));
  // The failure leaves nothing behind: the same lookup succeeds once allocations work again.
  EXPECT_EQ("0-3", Text(lookup.GetSingleMappingRef(kInputs)));
}

TEST(StandardWildcardLookup, AClipThatCannotBeMadeGivesNoSet) {
  // Both sets are made before allocations start to fail, so the failure hits the copy inside
  // ClipToAllowed.
  const IndexRangeSetRef set = NewRanges("0-9");
  const IndexRangeSetRef allowed = NewRanges("1");
  korvel::SetFailingAllocations(1);
  const IndexRangeSetRef clipped = StandardWildcardLookup::ClipToAllowed(set, allowed);
  korvel::SetFailingAllocations(0);
  // The result must be empty, not the unclipped 0-9, which would let through indices that are not
  // allowed.
  EXPECT_FALSE(clipped.IsValid());
}

}  // namespace
}  // namespace vexo
