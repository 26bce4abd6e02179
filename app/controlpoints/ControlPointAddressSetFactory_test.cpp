/*
 * Tests the factory together with the archive, pool and walk-limit code of the set classes. Most
 * factory tests use the process-wide factory, so its pools and registered makers carry over from
 * one test to the next; the test that needs a pool not yet built makes its own factory. The last
 * tests leave the factory aside and check GetIterator and PrintToStream on sets built directly.
 */
#include "app/controlpoints/ControlPointAddressSetFactory.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/FilterAddressSet.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/controlpoints/SetTestSupport.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/ByteBuffer.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using CPA = ControlPointAddress;

ControlPointAddressSetFactory& Factory() { return GetDefaultAddressSetFactory(); }

// One set of each class that the factory rebuilds, and the class name it comes back as.
struct RoundTripCase {
  ControlPointAddressSetRef set;
  // For the filter set this is the class of the source inside the set that comes back, not of the
  // set itself.
  const char* className;
};

std::vector<RoundTripCase> RoundTripCases() {
  // Static because the reference set is given its address and is used after this function has
  // returned.
  static CPA referenced(kInput, kMute, 9);
  ListAddressSet* list = new ListAddressSet(CPA(kInput, kLevel, 0), CPA(kAux, kLevel, 300));
  IndexedBlockAddressSet* ib = new IndexedBlockAddressSet;
  EXPECT_EQ(0, ib->FromString("Input 1-3,7 Level", true));
  MultiAddressSet* multi = new MultiAddressSet;
  EXPECT_EQ(0, multi->AddMember(ControlPointAddressSetRef(new ListAddressSet(CPA(1)))));
  EXPECT_EQ(0, multi->AddMember(
                   ControlPointAddressSetRef(new BlockAddressSet(CPA(kInput, 0), CPA(kInput, 2)))));
  FilterAddressSet* filter = new FilterAddressSet;
  filter->SetFilter(ControlPointAddressSetRef(new ListAddressSet(CPA(4), CPA(5))),
                    AddressFilterRef());
  return {
      {ControlPointAddressSetRef(list), "ListAddressSet"},
      {ControlPointAddressSetRef(
           new BlockAddressSet(CPA(kInput, 3, kLevel), CPA(kInput, 0, kLevel))),
       "BlockAddressSet"},
      {ControlPointAddressSetRef(ib), "IndexedBlockAddressSet"},
      {ControlPointAddressSetRef(multi), "MultiAddressSet"},
      {ControlPointAddressSetRef(new SingleReferenceAddressSet(&referenced)), "SingleAddressSet"},
      {ControlPointAddressSetRef(new SingleAddressSet(CPA(kInput, 2))), "SingleAddressSet"},
      {ControlPointAddressSetRef(filter), "ListAddressSet"},
  };
}

TEST(ControlPointAddressSetFactory, EveryClassRoundTripsItsArchive) {
  // Has to be in place before RoundTripCases runs, where the indexed block parses the words
  // "Input" and "Level".
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  for (const RoundTripCase& c : RoundTripCases()) {
    korvel::Message msg;
    ASSERT_EQ(0, c.set->SaveToArchive(msg)) << c.set->GetClassName();
    EXPECT_EQ(c.set->TypeCode(), msg.what);
    EXPECT_EQ(1u, msg.GetNumValuesInName("cpas", korvel::TYPE_CODE_RAW));
    ControlPointAddressSetRef back = Factory().GetControlPointAddressSet(msg);
    ASSERT_TRUE(back()) << c.set->GetClassName();
    const std::string name = back->GetClassName();
    // A filter set travels as the list of what it shows, inside a filter set.
    if (c.set->TypeCode() == FILTER_ADDRESS_SET_TYPE_CODE) {
      EXPECT_EQ("FilterAddressSet", name);
      // The source was a list and comes back as one. The cast is sound because the factory picks
      // the class from the type code checked above.
      EXPECT_EQ(std::string(c.className),
                static_cast<FilterAddressSet*>(back())->GetSource()->GetClassName());
    } else {
      EXPECT_EQ(std::string(c.className), name);
    }
    // Comparing walks rather than bodies lets a set come back as another class, as the reference
    // set does: it shares its type code with SingleAddressSet and returns as one.
    EXPECT_EQ(Walk(*c.set), Walk(*back)) << c.set->GetClassName();
  }
}

TEST(ControlPointAddressSetFactory, ACsi1ArchiveWithoutBodyIsAnEmptyList) {
  ControlPointAddressSetRef set = Factory().GetControlPointAddressSet(LIST_ADDRESS_SET_TYPE_CODE);
  ASSERT_TRUE(set());
  EXPECT_STREQ("ListAddressSet", set->GetClassName());
  EXPECT_EQ(0u, set->GetSize());
}

TEST(ControlPointAddressSetFactory, ACsi2ArchiveWithoutBodyIsTheZeroBlock) {
  korvel::Message msg(BLOCK_ADDRESS_SET_TYPE_CODE);
  ControlPointAddressSetRef set = Factory().GetControlPointAddressSet(msg);
  ASSERT_TRUE(set());
  // The empty body gives a block whose two corners are both all zero, and such a block holds one
  // address.
  EXPECT_EQ((Addresses{CPA()}), Walk(*set));
}

// The single set is the exception with size 1, because it holds one address in any state; its
// empty body gives the all-zero one.
TEST(ControlPointAddressSetFactory, EmptyBodiesGiveTheEmptyStateOfEachClass) {
  const struct {
    uint32 code;
    uint32 size;
  } cases[] = {{MULTI_ADDRESS_SET_TYPE_CODE, 0},
               {INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, 0},
               {SINGLE_ADDRESS_SET_TYPE_CODE, 1},
               {FILTER_ADDRESS_SET_TYPE_CODE, 0}};
  for (const auto& c : cases) {
    ControlPointAddressSetRef set = Factory().GetControlPointAddressSet(c.code);
    ASSERT_TRUE(set());
    EXPECT_EQ(c.size, set->GetSize()) << set->GetClassName();
  }
}

TEST(ControlPointAddressSetFactory, AnUnknownCodeGivesNothingAndOneLogLine) {
  ScopedLogCollector log;
  korvel::Message msg(korvel::FourCC("csi9"));
  EXPECT_FALSE(Factory().GetControlPointAddressSet(msg)());
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(1u, lines.size());
  // 'csi9' lies past 'csi7', so GetPool stops at its range check and logs once.
  EXPECT_EQ(
      "2 GetControlPointAddressSet():  Unknown type code " + std::to_string(korvel::FourCC("csi9")),
      lines[0]);
}

TEST(ControlPointAddressSetFactory, ATableCodeWithoutARegisteredClassGivesNothing) {
  ScopedLogCollector log;
  // Holds only while nothing in the process has registered a maker for 'csi3', since the default
  // factory is shared.
  EXPECT_FALSE(Factory().GetControlPointAddressSet(TABLE_ADDRESS_SET_TYPE_CODE)());
  EXPECT_EQ(1u, log.Lines().size());
  EXPECT_EQ(-1, Factory().SetPoolCreator(LIST_ADDRESS_SET_TYPE_CODE, nullptr));
}

// In both messages the field exists, so this is not the empty-body case: the item is present but
// is no byte buffer, once as a nested message and once as a string.
TEST(ControlPointAddressSetFactory, ACpasFieldThatIsNotRawDataIsRefused) {
  korvel::Message msg(LIST_ADDRESS_SET_TYPE_CODE);
  ASSERT_EQ(0, msg.AddMessage("cpas", korvel::GetMessageFromPool(1)));
  EXPECT_FALSE(Factory().GetControlPointAddressSet(msg)());
  ListAddressSet list(CPA(3));
  EXPECT_EQ(-1, list.SetFromArchive(msg));
  korvel::Message str(LIST_ADDRESS_SET_TYPE_CODE);
  ASSERT_EQ(0, str.AddString("cpas", "x"));
  EXPECT_EQ(-1, list.SetFromArchive(str));
}

TEST(ControlPointAddressSetFactory, AForeignWhatCodeLeavesTheSetAsItWas) {
  ListAddressSet list(CPA(3));
  korvel::Message msg;
  ASSERT_EQ(0, BlockAddressSet(CPA(1), CPA(2)).SaveToArchive(msg));
  // The what code is compared before anything else is touched, so the list keeps its address.
  EXPECT_EQ(-1, list.SetFromArchive(msg));
  EXPECT_EQ((Addresses{CPA(3)}), Walk(list));
}

TEST(ControlPointAddressSetFactory, ABodyTheClassRejectsGivesNothing) {
  // Read as a compact list, the body claims two addresses, but only one byte follows the count.
  const uint8 body[] = {2, 0, 0, 0, 0x11};
  korvel::Message msg(LIST_ADDRESS_SET_TYPE_CODE);
  ASSERT_EQ(0, msg.AddFlat("cpas", korvel::FlatCountableRef(
                                       korvel::GetByteBufferFromPool(sizeof(body), body))));
  EXPECT_FALSE(Factory().GetControlPointAddressSet(msg)());
}

TEST(ControlPointAddressSetFactory, ARecycledListComesBackEmpty) {
  ControlPointAddressSetRef first = Factory().GetControlPointAddressSet(LIST_ADDRESS_SET_TYPE_CODE);
  ASSERT_TRUE(first());
  ListAddressSet* raw = static_cast<ListAddressSet*>(first());
  ASSERT_EQ(0, raw->AddAddress(CPA(kInput, 1)));
  // Dropping the last reference sends the list through AddressObjectPool, which clears it before
  // caching it.
  first.Reset();
  ControlPointAddressSetRef second =
      Factory().GetControlPointAddressSet(LIST_ADDRESS_SET_TYPE_CODE);
  ASSERT_TRUE(second());
  // Getting the same object back proves that the empty list below is the recycled one and not a
  // new one. The raw pointer is only compared here, not followed.
  EXPECT_EQ(raw, second());
  EXPECT_EQ(0u, second->GetSize());
}

TEST(ControlPointAddressSetFactory, ARecycledMultiSetReleasesItsMembers) {
  ControlPointAddressSetRef member(new ListAddressSet(CPA(1)));
  ControlPointAddressSetRef multi =
      Factory().GetControlPointAddressSet(MULTI_ADDRESS_SET_TYPE_CODE);
  ASSERT_TRUE(multi());
  ASSERT_EQ(0, static_cast<MultiAddressSet*>(multi())->AddMember(member));
  // One reference is the local one, the other belongs to the multi set.
  EXPECT_EQ(2, member->GetRefCount());
  multi.Reset();
  // The multi set is cached rather than destroyed, so the count drops only because the pool calls
  // Clear on it.
  EXPECT_EQ(1, member->GetRefCount());
}

TEST(ControlPointAddressSetFactory, APoolThatCannotBeMadeGivesNothingAndIsMadeLater) {
  // A factory of its own, because the shared one may have built its list pool in an earlier test
  // and would then not call the maker.
  ControlPointAddressSetFactory factory;
  korvel::SetFailingAllocations(1);
  EXPECT_FALSE(factory.GetControlPointAddressSet(LIST_ADDRESS_SET_TYPE_CODE)());
  korvel::SetFailingAllocations(0);
  // The failed attempt left the pool slot null, so this call runs the maker again.
  EXPECT_TRUE(factory.GetControlPointAddressSet(LIST_ADDRESS_SET_TYPE_CODE)());
}

TEST(ControlPointAddressSetFactory, SaveToArchiveFailsWhenNoBufferCanBeHad) {
  ListAddressSet list;
  for (int16 i = 0; i < 200; i++) ASSERT_EQ(0, list.AddAddress(CPA(kInput, kLevel, i)));
  korvel::Message msg;
  korvel::SetFailingAllocations(1);
  // The result is kept until allocations work again, so that the checks themselves do not run
  // while they fail.
  const status_t ret = list.SaveToArchive(msg);
  korvel::SetFailingAllocations(0);
  EXPECT_EQ(-1, ret);
  // SaveToArchive gives up before it adds the field, although the what code has been set by then.
  EXPECT_FALSE(msg.HasName("cpas"));
}

// Three threads obtain, fill, archive and release lists 2000 times each. They share only the
// factory and its pools; each set stays within one thread, as sets have no lock of their own.
TEST(ControlPointAddressSetFactory, ThreadsShareTheFactoryAndItsPools) {
  auto work = [] {
    for (int i = 0; i < 2000; i++) {
      ControlPointAddressSetRef set =
          GetDefaultAddressSetFactory().GetControlPointAddressSet(LIST_ADDRESS_SET_TYPE_CODE);
      // The lambda returns nothing, so a failed ASSERT ends the loop of its own thread and the
      // joins below still complete.
      ASSERT_TRUE(set());
      ASSERT_EQ(0, static_cast<ListAddressSet*>(set())->AddAddress(CPA(kInput, 1)));
      ControlPointAddressSetRef back = ArchiveRoundTrip(*set);
      ASSERT_TRUE(back());
      ASSERT_EQ(1u, Walk(*back).size());
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
}

TEST(ControlPointAddressSetWalkLimit, ExactlyTheLimitWalksAndOneMoreIsRefused) {
  // 16 * 65536 = 1,048,576 addresses.
  BlockAddressSet atLimit(CPA(0, -32768), CPA(15, 32767));
  ASSERT_EQ(kMaxAddressSetWalkSize, atLimit.GetSize());
  ControlPointAddressSetIterator iter;
  ASSERT_EQ(0, atLimit.GetIterator(iter));
  // The walk is run to its end to show that it yields as many addresses as GetSize announced.
  uint32 n = 0;
  while (iter.GetNextAddress()) n++;
  EXPECT_EQ(kMaxAddressSetWalkSize, n);

  MultiAddressSet over;
  // A copy of the full block plus one single address makes 1,048,577, the smallest size that is
  // refused.
  ASSERT_EQ(0, over.AddMember(ControlPointAddressSetRef(new BlockAddressSet(atLimit))));
  ASSERT_EQ(0, over.AddMember(ControlPointAddressSetRef(new SingleAddressSet(CPA(99)))));
  ASSERT_EQ(kMaxAddressSetWalkSize + 1, over.GetSize());
  ScopedLogCollector log;
  ControlPointAddressSetIterator refused;
  EXPECT_EQ(-1, over.GetIterator(refused));
  // The refused iterator was never given an implementation, so it answers null at once.
  EXPECT_EQ(nullptr, refused.GetNextAddress());
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(
      "2 MultiAddressSet::GetIterator:  AddressSet size (1048577) is too large to iterate "
      "over, GetIterator() failing to avoid denial of service!",
      lines[0]);
}

TEST(ControlPointAddressSetWalkLimit, PrintingAnUnwalkableSetSaysSo) {
  // 17 * 65536 = 1,114,112 addresses: above the walk limit but well within 32 bits, so GetSize is
  // not 0 and printing gets past its check for an empty set.
  BlockAddressSet huge(CPA(0, -32768), CPA(16, 32767));
  ::testing::internal::CaptureStdout();
  // The qualified call runs the interface's own version, whatever the block class may override.
  huge.IControlPointAddressSet::PrintToStream();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Error, couldn't get iterator!"));
}

TEST(ControlPointAddressSetPrint, AnEmptySetPrintsOnlyItsHeaderLine) {
  ListAddressSet empty;
  ::testing::internal::CaptureStdout();
  empty.PrintToStream();
  const std::string out = ::testing::internal::GetCapturedStdout();
  char expected[128];
  // PrintToStream prints the address of its interface part, so the expected text matches only if
  // that part starts where the list object starts.
  snprintf(expected, sizeof(expected), "ListAddressSet %p:  contains 0 addresses.\n",
           static_cast<void*>(&empty));
  EXPECT_EQ(expected, out);
}

}  // namespace
}  // namespace vexo
