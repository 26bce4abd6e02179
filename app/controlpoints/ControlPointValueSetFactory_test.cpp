/*
 * Exercises the shared default factory with archives that have no body, a good body, a field of
 * the wrong kind and a body the class refuses, and checks which type codes are logged. Sets that
 * come back are examined through their concrete class or by walking them, since a filled reference
 * alone would not show that defaults and settings arrived. The last test leaves the factory aside
 * and prints a set that cannot count its values.
 */
#include "app/controlpoints/ControlPointValueSetFactory.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SetTestSupport.h"
#include "app/controlpoints/SingleValueSet.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/ByteBuffer.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using Strings = std::vector<std::string>;

ControlPointValueSetFactory& Factory() { return GetDefaultValueSetFactory(); }

TEST(ControlPointValueSetFactory, ACvi4ArchiveWithoutBodyIsOneUnsetValueCountedOnce) {
  korvel::Message msg(SINGLE_VALUE_SET_TYPE_CODE);
  ControlPointValueSetRef set = Factory().GetControlPointValueSet(msg);
  // ASSERT rather than EXPECT, since the lines below dereference the set.
  ASSERT_TRUE(set());
  EXPECT_STREQ("SingleValueSet", set->GetClassName());
  uint32 n = 0;
  ASSERT_EQ(0, set->GetNumValues(n));
  EXPECT_EQ(1u, n);
  EXPECT_EQ(CPV_TYPE_UNSET, static_cast<SingleValueSet*>(set())->GetValue().GetType());
}

TEST(ControlPointValueSetFactory, ACvi1ArchiveWithoutBodyIsAnEmptyListWithDefaults) {
  ControlPointValueSetRef set = Factory().GetControlPointValueSet(LIST_VALUE_SET_TYPE_CODE);
  ASSERT_TRUE(set());
  const ListValueSet* list = static_cast<const ListValueSet*>(set());
  EXPECT_EQ(0u, list->GetValues().GetNumItems());
  EXPECT_EQ(-1, list->GetRestartIndex());
  EXPECT_EQ(-1, list->GetCountLimit());
}

TEST(ControlPointValueSetFactory, TableAndUnknownCodesGiveNothingAndOnlyTheUnknownIsLogged) {
  ScopedLogCollector log;
  EXPECT_FALSE(Factory().GetControlPointValueSet(TABLE_VALUE_SET_TYPE_CODE)());
  // Checked before the second lookup, so the one line found later must come from 'cvi7', which
  // lies past the last known code.
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(Factory().GetControlPointValueSet(korvel::FourCC("cvi7"))());
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(
      "2 GetControlPointValueSet():  Unknown type code " + std::to_string(korvel::FourCC("cvi7")),
      lines[0]);
}

TEST(ControlPointValueSetFactory, AListRoundTripsItsValuesAndSettings) {
  ListValueSet list(IntValue(1), IntValue(2));
  list.SetRestartIndex(0);
  list.SetCountLimit(5);
  korvel::Message msg;
  ASSERT_EQ(0, list.SaveToArchive(msg));
  EXPECT_EQ(LIST_VALUE_SET_TYPE_CODE, msg.what);
  EXPECT_EQ(1u, msg.GetNumValuesInName("cpvs", korvel::TYPE_CODE_RAW));
  ControlPointValueSetRef back = Factory().GetControlPointValueSet(msg);
  ASSERT_TRUE(back());
  uint32 n = 0;
  ASSERT_EQ(0, back->GetNumValues(n));
  // The declared number is the count limit of 5, not the two stored values.
  EXPECT_EQ(5u, n);
  // Restarting at index 0 after the second value gives 1, 2, 1, 2, 1; the limit ends the walk
  // there although nine are asked for.
  EXPECT_EQ((Strings{"1", "2", "1", "2", "1"}), WalkValues(*back, 9));
}

TEST(ControlPointValueSetFactory, ACpvsFieldThatIsNotRawDataIsRefused) {
  korvel::Message msg(LIST_VALUE_SET_TYPE_CODE);
  ASSERT_EQ(0, msg.AddMessage("cpvs", korvel::GetMessageFromPool(3)));
  EXPECT_FALSE(Factory().GetControlPointValueSet(msg)());
  // The value stored beforehand shows that both refusals leave the list alone: neither a message
  // under "cpvs" nor a foreign what code clears it.
  ListValueSet list(IntValue(4));
  EXPECT_EQ(-1, list.SetFromArchive(msg));
  EXPECT_EQ(1u, list.GetValues().GetNumItems());
  korvel::Message foreign(MULTI_VALUE_SET_TYPE_CODE);
  EXPECT_EQ(-1, list.SetFromArchive(foreign));
  EXPECT_EQ(1u, list.GetValues().GetNumItems());
}

TEST(ControlPointValueSetFactory, ABodyTheClassRejectsGivesNothing) {
  // The last five bytes form a value list that declares two values but holds a single unset one,
  // so the class refuses the body.
  const uint8 body[] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0};
  korvel::Message msg(LIST_VALUE_SET_TYPE_CODE);
  ASSERT_EQ(0, msg.AddFlat("cpvs", korvel::FlatCountableRef(
                                       korvel::GetByteBufferFromPool(sizeof(body), body))));
  EXPECT_FALSE(Factory().GetControlPointValueSet(msg)());
}

TEST(ControlPointValueSetPrint, AnUnknownCountPrintsTheUnknownLineAndNoValues) {
  class Uncountable : public SingleValueSet {
   public:
    // A single set still has one value to walk, so the absence of value lines follows from the
    // unknown count and not from an empty set.
    status_t GetNumValues(uint32&) const override { return korvel::B_ERROR; }
  } set;
  ::testing::internal::CaptureStdout();
  set.PrintToStream();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Contains an unknown number of values\n"));
  EXPECT_EQ(std::string::npos, out.find("Value 0/"));
}

}  // namespace
}  // namespace vexo
