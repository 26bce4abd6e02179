/*
 * Checks how a parameter set archives itself, reads and writes its one-line text, and decides
 * whether its patterns are valid. Patterns are parsed from keyword text, so the fixture puts a
 * translator in the process-wide default before each test body and takes it out afterwards. The
 * validity tests replace the mixer configuration and, except in the last test, the key table with
 * fakes; the key fake also logs which pattern was asked about. Where an object has to be left
 * alone, a copy taken beforehand is compared with it.
 */
#include "app/db/VexoParameterSet.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/controlpoints/KZ700AddressProtocolTranslator.h"
#include "app/db/VexoSupportFileHeader.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

// The last test sets kInput against the keys of the real pattern table, so its value has to agree
// with that table. With FakeKeySource the numbers only need to differ from each other.
constexpr int16 kInput = -114, kAux = -112, kOutput = -111;

// Installs the frames' keyword table as the default translator for one test.
class ParameterSetTest : public ::testing::Test {
 protected:
  // The initializer list runs before the body, so _previous holds the old translator by the time
  // the default is overwritten.
  ParameterSetTest() : _previous(ControlPointAddress::_defaultTranslator) {
    ControlPointAddress::_defaultTranslator = &Translator();
  }
  // Puts the old pointer back, since the default is static and would otherwise carry over into
  // later tests in the same process.
  ~ParameterSetTest() override { ControlPointAddress::_defaultTranslator = _previous; }

  // A function-local static is built on first use and outlives every test, so the pointer left in
  // the default translator cannot dangle while a test runs.
  static const KZ700AddressProtocolTranslator& Translator() {
    static const KZ700AddressProtocolTranslator translator;
    return translator;
  }

  // EXPECT is used because the ASSERT macros need a function returning void. A text that does not
  // read fails the test, yet the set is still returned.
  static IndexedBlockAddressSet Pattern(const char* text) {
    IndexedBlockAddressSet set;
    EXPECT_EQ(0, set.FromString(text, true));
    return set;
  }

  // Fills the queue directly instead of through SetContentsFromString, so expected values do not
  // depend on the splitting that the text tests examine.
  static VexoParameterSet MakeSet(const std::vector<const char*>& patterns) {
    VexoParameterSet ps;
    for (const char* p : patterns) EXPECT_EQ(0, ps.GetSets().AddTail(Pattern(p)));
    return ps;
  }

 private:
  const IAddressProtocolTranslator* _previous;
};

// A mixer configuration that knows single mappings for some category addresses and a double
// mapping for others.
class FakeLookup : public IWildcardLookup {
 public:
  // Both lists are public so that a test can change the configuration between two calls on the
  // same parameter set.
  std::vector<ControlPointAddress> singles;
  std::vector<ControlPointAddress> doubles;

  // Each hit returns the same empty range set, because the tests need only a non-null answer. The
  // pointer is good as long as the fake lives.
  const IndexRangeSet* GetSingleMapping(const ControlPointAddress& a) const override {
    for (const auto& s : singles) {
      if (s == a) return &_ranges;
    }
    return nullptr;
  }
  // A hit is a freshly allocated mapping owned by the returned reference; a default-constructed
  // reference means no mapping.
  DoubleMappingRef GetDoubleMapping(const ControlPointAddress& a) const override {
    for (const auto& d : doubles) {
      if (d == a) return DoubleMappingRef(new DoubleMapping);
    }
    return DoubleMappingRef();
  }

 private:
  IndexRangeSet _ranges;
};

// Gives each pattern the keys registered for it and records the order of the questions.
class FakeKeySource : public ISubstitutionKeySource {
 public:
  // The pattern and its keys go to the same index of two parallel vectors, and that index is what
  // asked records. Register everything before the first query: a later push can move _keys and
  // invalidate pointers already handed out.
  void Add(const IndexedBlockAddressSet& pattern, std::vector<ControlPointAddress> keys) {
    _patterns.push_back(pattern);
    korvel::Queue<ControlPointAddress> q;
    for (const auto& k : keys) EXPECT_EQ(0, q.AddTail(k));
    _keys.push_back(q);
  }
  // Searches in the order of registration, so the first of two equal patterns wins. A pattern that
  // was not registered is logged as -1 and answered with null, which differs from a registered
  // pattern with an empty list.
  const korvel::Queue<ControlPointAddress>* GetSubstitutionKeys(
      const IndexedBlockAddressSet& set) const override {
    for (size_t i = 0; i < _patterns.size(); i++) {
      if (_patterns[i] == set) {
        asked.push_back(static_cast<int>(i));
        return &_keys[i];
      }
    }
    asked.push_back(-1);
    return nullptr;
  }
  // Mutable because the interface's query is const. Entries pile up over calls until a test clears
  // them.
  mutable std::vector<int> asked;

 private:
  std::vector<IndexedBlockAddressSet> _patterns;
  std::vector<korvel::Queue<ControlPointAddress>> _keys;
};

TEST_F(ParameterSetTest, EmptyParameterSetArchivesNoSetsAndReadsBackEmpty) {
  korvel::Message archive;
  ASSERT_EQ(0, VexoParameterSet().SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_PARAMETER_SET, archive.what);
  EXPECT_FALSE(archive.HasName("ps_sets"));
  // Starts with one pattern, so the final count of 0 shows that an archive without the field
  // empties the list and does not keep the old one.
  VexoParameterSet back = MakeSet({"Input Level *"});
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_EQ(0u, back.GetSets().GetNumItems());
}

TEST_F(ParameterSetTest, SetsRoundTripInOrder) {
  VexoParameterSet ps = MakeSet({"Input Aux Level * *", "Input Aux Pan 1-4 *"});
  ASSERT_EQ(0, ps.SetName("Aux sends"));
  korvel::Message archive;
  ASSERT_EQ(0, ps.SaveToArchive(archive));
  ASSERT_EQ(2u, archive.GetNumValuesInName("ps_sets", korvel::TYPE_CODE_MESSAGE));
  korvel::MessageRef item;
  ASSERT_EQ(0, archive.FindMessage("ps_sets", 0, item));
  EXPECT_EQ(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, item->what);
  VexoParameterSet back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(ps));
  EXPECT_FALSE(back.IsEqualTo(MakeSet({"Input Aux Level * *"})));
  EXPECT_FALSE(back.IsEqualTo(VexoSupportFileHeader()));
}

// The archive holds a good item, one with a foreign code, one with a broken body and another good
// item. Finding the last one at index 1 shows that a bad item neither ends the reading nor leaves
// a gap.
TEST_F(ParameterSetTest, ItemsOfAnotherSetClassAreSkipped) {
  korvel::Message archive;
  const IndexedBlockAddressSet first = Pattern("Input Mute *");
  const IndexedBlockAddressSet third = Pattern("Output Mute *");
  korvel::MessageRef a = korvel::GetMessageFromPool(0), b = korvel::GetMessageFromPool(0),
                     c = korvel::GetMessageFromPool(0);
  ASSERT_EQ(0, first.SaveToArchive(*a));
  ASSERT_EQ(0, third.SaveToArchive(*b));
  ASSERT_EQ(0, third.SaveToArchive(*c));
  // The body remains a valid indexed block, so this item can be skipped only because of its code.
  b->what = MULTI_ADDRESS_SET_TYPE_CODE;  // 'csi4'
  korvel::MessageRef broken = korvel::GetMessageFromPool(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
  ASSERT_EQ(0, broken->AddInt32("cpas", 3));
  ASSERT_EQ(0, archive.AddMessage("ps_sets", a));
  ASSERT_EQ(0, archive.AddMessage("ps_sets", b));
  ASSERT_EQ(0, archive.AddMessage("ps_sets", broken));
  ASSERT_EQ(0, archive.AddMessage("ps_sets", c));
  VexoParameterSet ps;
  ASSERT_EQ(0, ps.SetFromArchive(archive));
  ASSERT_EQ(2u, ps.GetSets().GetNumItems());
  EXPECT_TRUE(ps.GetSets()[0] == first);
  EXPECT_TRUE(ps.GetSets()[1] == third);
}

// Only the what code is changed; the patterns inside would read well, so the refusal must come
// before the list is touched.
TEST_F(ParameterSetTest, ArchiveOfAnotherClassIsRefusedAndLeavesTheListAlone) {
  VexoParameterSet source = MakeSet({"Output Mute *"});
  korvel::Message archive;
  ASSERT_EQ(0, source.SaveToArchive(archive));
  archive.what = VEXO_DB_TYPE_CHANNEL_SET;
  VexoParameterSet ps = MakeSet({"Input Mute *", "Input Level *"});
  const VexoParameterSet before(ps);
  EXPECT_EQ(-1, ps.SetFromArchive(archive));
  EXPECT_TRUE(ps.IsEqualTo(before));
}

TEST_F(ParameterSetTest, OutOfMemoryWhileReadingLeavesTheObjectUnchanged) {
  const VexoParameterSet source = MakeSet({"Input Mute *", "Input Level 1-8", "Aux Mute *",
                                           "Output Mute 1,3", "Output Level *", "Aux Level 2"});
  korvel::Message archive;
  ASSERT_EQ(0, source.SaveToArchive(archive));
  int failures = 0;
  // Tries rising values of n until one makes the read fail, which also ends the loop. A read that
  // succeeds must have delivered all six patterns, not a shortened list.
  for (uint32 n = 1; n <= 64 && failures == 0; n++) {
    VexoParameterSet ps = MakeSet({"Input Pan *"});
    ASSERT_EQ(0, ps.SetName("before"));
    const VexoParameterSet before(ps);
    korvel::SetFailingAllocations(n);
    const status_t r = ps.SetFromArchive(archive);
    // Reset before any check, so that the allocations made by the comparisons and by the test
    // framework are not affected. The copy in before is likewise made ahead of arming.
    korvel::SetFailingAllocations(0);
    if (r == 0) {
      EXPECT_EQ(source.GetSets().GetNumItems(), ps.GetSets().GetNumItems()) << n;
    } else {
      failures++;
      EXPECT_TRUE(ps.IsEqualTo(before)) << n;
    }
  }
  // Without this, a loop in which nothing failed would pass and leave the error path untested.
  EXPECT_GT(failures, 0);
}

TEST_F(ParameterSetTest, TextOfTwoSetsRoundTripsToTwoEqualSets) {
  const VexoParameterSet ps = MakeSet({"Input Aux Level * *", "Input Aux EffectPre * *"});
  const korvel::String text = ps.SaveContentsToString();
  EXPECT_STREQ("(Input Aux Level * *) (Input Aux EffectPre * *)", text.Cstr());
  VexoParameterSet back;
  ASSERT_EQ(0, back.SetContentsFromString(text));
  ASSERT_EQ(2u, back.GetSets().GetNumItems());
  EXPECT_TRUE(back.GetSets()[0] == ps.GetSets()[0]);
  EXPECT_TRUE(back.GetSets()[1] == ps.GetSets()[1]);
  EXPECT_STREQ(
      "VexoParameterSet: name=[] contents=[(Input Aux Level * *) (Input Aux EffectPre * *)]",
      back.ToString().Cstr());
}

// Each case starts with a pattern that must vanish. In "(Input Mute *))(Output Mute *)" the
// doubled ")" adds no piece, giving 2; in "(Input Mute *) " the space after the ")" is a piece of
// its own, also giving 2.
TEST_F(ParameterSetTest, TextFormsGiveTheRightNumberOfSets) {
  const struct {
    const char* text;
    uint32 count;
  } cases[] = {
      {"Analog Input Phantom Enable *", 1},
      {"(Input Mute *))(Output Mute *)", 2},
      {")(Input Mute *)", 1},
      {"(Input Mute *) ", 2},
      {"", 0},
  };
  for (const auto& c : cases) {
    VexoParameterSet ps = MakeSet({"Aux Mute *"});
    ASSERT_EQ(0, ps.SetContentsFromString(c.text)) << c.text;
    EXPECT_EQ(c.count, ps.GetSets().GetNumItems()) << c.text;
  }
  VexoParameterSet trailing;
  ASSERT_EQ(0, trailing.SetContentsFromString("(Input Mute *) "));
  // The lone trailing space became a pattern with no slots.
  EXPECT_EQ(0u, trailing.GetSets()[1].GetNumSlots());
  EXPECT_STREQ("", VexoParameterSet().SaveContentsToString().Cstr());
}

// Fails on a piece containing "Bad" anywhere and passes the others to the real reader, so a test
// can choose which piece is lost.
status_t RefuseMarkedPiece(const korvel::String& piece, IndexedBlockAddressSet& out) {
  if (piece.IndexOf("Bad") >= 0) return -1;
  return out.FromString(piece, true);
}

TEST_F(ParameterSetTest, PieceThatDoesNotReadIsDroppedAndTheOthersKeepTheirOrder) {
  VexoParameterSet ps;
  ASSERT_EQ(0, ps.SetContentsFromString("(Input Mute *) (Bad pattern) (Output Mute *)",
                                        RefuseMarkedPiece));
  ASSERT_EQ(2u, ps.GetSets().GetNumItems());
  EXPECT_TRUE(ps.GetSets()[0] == Pattern("Input Mute *"));
  EXPECT_TRUE(ps.GetSets()[1] == Pattern("Output Mute *"));
}

TEST_F(ParameterSetTest, SetsWithoutWildcardsAreAlwaysValid) {
  const FakeLookup nothing;
  const FakeKeySource noKeys;
  EXPECT_TRUE(VexoParameterSet().AreAllSetsValid(nothing, noKeys));
  EXPECT_TRUE(MakeSet({"Input Mute 1-4", "Output Level 2"}).AreAllSetsValid(nothing, noKeys));
  // An empty log shows that the key source is not even consulted for patterns without wildcards.
  EXPECT_TRUE(noKeys.asked.empty());
}

TEST_F(ParameterSetTest, WildcardPatternWithoutAKeyListIsInvalid) {
  const FakeLookup lookup;
  FakeKeySource keys;
  keys.Add(Pattern("Output Mute *"), {});  // an empty key list is valid
  EXPECT_TRUE(MakeSet({"Output Mute *"}).AreAllSetsValid(lookup, keys));
  EXPECT_FALSE(MakeSet({"Input Mute *"}).AreAllSetsValid(lookup, keys));
}

// Keys are tried from the last, so with only input mapped the check already stops at inputAux.
// Once inputAux has a double mapping both pass. Swapping input for aux fails again: a mapping for
// aux does not stand in for input.
TEST_F(ParameterSetTest, EveryKeyNeedsASingleOrADoubleMapping) {
  FakeLookup lookup;
  FakeKeySource keys;
  const ControlPointAddress input(kInput), aux(kAux), inputAux(kInput, kAux);
  keys.Add(Pattern("Input Aux Level * *"), {input, inputAux});
  const VexoParameterSet ps = MakeSet({"Input Aux Level * *"});
  EXPECT_FALSE(ps.AreAllSetsValid(lookup, keys));
  lookup.singles.push_back(input);
  EXPECT_FALSE(ps.AreAllSetsValid(lookup, keys));
  lookup.doubles.push_back(inputAux);
  EXPECT_TRUE(ps.AreAllSetsValid(lookup, keys));
  lookup.singles.clear();
  lookup.singles.push_back(aux);
  EXPECT_FALSE(ps.AreAllSetsValid(lookup, keys));
}

TEST_F(ParameterSetTest, SetsAreVisitedFromTheLastToTheFirst) {
  FakeLookup lookup;
  lookup.singles.push_back(ControlPointAddress(kInput));
  lookup.singles.push_back(ControlPointAddress(kOutput));
  FakeKeySource keys;
  keys.Add(Pattern("Input Mute *"), {ControlPointAddress(kInput)});
  keys.Add(Pattern("Output Mute *"), {ControlPointAddress(kOutput)});
  const VexoParameterSet ps = MakeSet({"Input Mute *", "Aux Mute 1", "Output Mute *"});
  EXPECT_TRUE(ps.AreAllSetsValid(lookup, keys));
  // Output Mute * was registered at index 1 and Input Mute * at 0, hence 1 before 0. Aux Mute 1
  // has no wildcard and leaves no entry.
  EXPECT_EQ((std::vector<int>{1, 0}), keys.asked);

  // The first invalid set met, the last one, ends the walk.
  keys.asked.clear();
  // Aux Mute * was not registered, so it is logged as -1, and Input Mute * in front of it is not
  // asked about.
  const VexoParameterSet bad = MakeSet({"Input Mute *", "Aux Mute *"});
  EXPECT_FALSE(bad.AreAllSetsValid(lookup, keys));
  EXPECT_EQ((std::vector<int>{-1}), keys.asked);
}

// Output Level 3 has no wildcard, so a mapping for kOutput changes nothing; the answer turns true
// only when kInput, needed by Input Mute *, is mapped.
TEST_F(ParameterSetTest, PatternTableSuppliesTheKeysByDefault) {
  FakeLookup lookup;
  const VexoParameterSet ps = MakeSet({"Input Mute *", "Output Level 3"});
  EXPECT_FALSE(ps.AreAllSetsValid(lookup));
  lookup.singles.push_back(ControlPointAddress(kOutput));
  EXPECT_FALSE(ps.AreAllSetsValid(lookup));
  lookup.singles.push_back(ControlPointAddress(kInput));
  EXPECT_TRUE(ps.AreAllSetsValid(lookup));
}

}  // namespace
}  // namespace vexo
