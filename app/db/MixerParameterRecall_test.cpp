/*
 * Checks the wait-and-fade recall command by building small payloads from address text, generating
 * the command and taking its two sets apart. The fixture keeps the unpacked address set and value
 * set, and its helpers read single members from them. The cases cover sharing of equal values, the
 * order by time, merging of blocks, the entries that are left out, and compression. User text
 * counts from 1 while the address slots count from 0, so Input Level 2 appears as index 1 in the
 * expected addresses.
 */
#include <gtest/gtest.h>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/controlpoints/MultiValueSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/MixerTestSupport.h"
#include "app/util/SetsCommand.h"
#include "korvel/system/TestSetup.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using testing::AddEntry;
using testing::Float;
using testing::Target;

// The sets are kept as members because the ASSERT macros need a function that returns void, and
// because Block and Value hand out references into them. Unpack must run before the other helpers
// and can be called again for another command.
class MixerRecallTest : public testing::KeywordTest {
 protected:
  // The command's members, checked to be the kinds the receivers rely on.
  void Unpack(const korvel::MessageRef& cmd) {
    ASSERT_TRUE(cmd.IsValid());
    ASSERT_EQ(RECALL_WAIT_FADE_COMMAND_CODE, cmd()->what);
    a = GetAddressSet(*cmd());
    v = GetValueSet(*cmd());
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(v.IsValid());
    // The type codes are checked because the helpers below cast without a check of their own.
    ASSERT_EQ(MULTI_ADDRESS_SET_TYPE_CODE, a()->TypeCode());
    ASSERT_EQ(MULTI_VALUE_SET_TYPE_CODE, v()->TypeCode());
  }
  const IndexedBlockAddressSet& Block(uint32 i) const {
    return *static_cast<const IndexedBlockAddressSet*>(
        static_cast<const MultiAddressSet*>(a())->GetMembers()[i]());
  }
  const SingleValueSet& Value(uint32 i) const {
    return *static_cast<const SingleValueSet*>(
        static_cast<const MultiValueSet*>(v())->GetMembers()[i]());
  }
  uint32 NumBlocks() const {
    return static_cast<const MultiAddressSet*>(a())->GetMembers().GetNumItems();
  }
  uint32 NumValues() const {
    return static_cast<const MultiValueSet*>(v())->GetMembers().GetNumItems();
  }

  ControlPointAddressSetRef a;
  ControlPointValueSetRef v;
};

TEST_F(MixerRecallTest, SixteenAddressesWithZeroTimesShareOneValueMember) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-16", Target(Float(-6)));
  Unpack(d.GenerateRecallWaitFadeMessage(false, false));
  ASSERT_EQ(2u, NumBlocks());
  EXPECT_STREQ("WaitTime Input Level 1-16", Block(0).ToString(true, true).Cstr());
  EXPECT_STREQ("FadeTime Input Level 1-16", Block(1).ToString(true, true).Cstr());
  ASSERT_EQ(1u, NumValues());
  // 16 wait times and 16 fade times, all 0, make one run of 32 that crosses from the wait group
  // into the fade group.
  EXPECT_EQ(32u, Value(0).GetCount());
  EXPECT_EQ(0, Value(0).GetValue().GetInt32());
  EXPECT_EQ(CPV_TYPE_INT32, Value(0).GetValue().GetType());
}

TEST_F(MixerRecallTest, LargestWaitComesFirstAndRunsShareAcrossGroups) {
  MixerParameterSubcueData d;
  // The arguments after the value are wait and fade, so entry 1 waits 100 and fades 300 while
  // entry 2 waits 300 and fades 50.
  AddEntry(d, "Input Level 1", Target(Float(-6), 100, 300));
  AddEntry(d, "Input Level 2", Target(Float(-6), 300, 50));
  Unpack(d.GenerateRecallWaitFadeMessage(false, false));
  ASSERT_EQ(4u, NumBlocks());
  EXPECT_EQ(ControlPointAddress(kz::WaitTime, kz::Input, kz::Level, 1), Block(0).GetFirstAddress());
  EXPECT_EQ(ControlPointAddress(kz::WaitTime, kz::Input, kz::Level, 0), Block(1).GetFirstAddress());
  EXPECT_EQ(ControlPointAddress(kz::FadeTime, kz::Input, kz::Level, 0), Block(2).GetFirstAddress());
  EXPECT_EQ(ControlPointAddress(kz::FadeTime, kz::Input, kz::Level, 1), Block(3).GetFirstAddress());
  // Waits 300, 100, then fades 300, 50: four members, nothing equal next to each other.
  ASSERT_EQ(4u, NumValues());
  EXPECT_EQ(300, Value(0).GetValue().GetInt32());
  EXPECT_EQ(100, Value(1).GetValue().GetInt32());

  MixerParameterSubcueData shared;
  AddEntry(shared, "Input Level 1", Target(Float(-6), 100, 100));
  AddEntry(shared, "Input Level 2", Target(Float(-6), 300, 50));
  Unpack(shared.GenerateRecallWaitFadeMessage(false, false));
  // The values in order are 300, 100, 100 and 50. The last wait equals the first fade, so the two
  // share the middle member with a count of 2.
  ASSERT_EQ(3u, NumValues());
  EXPECT_EQ(100, Value(1).GetValue().GetInt32());
  EXPECT_EQ(2u, Value(1).GetCount());
}

TEST_F(MixerRecallTest, EqualTimesOfOneCategoryGiveOneBlockEach) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-4", Target(Float(-6), 10, 20));
  // The levels differ, -6 against -9, but values play no part in grouping by times: 1-4 and 5-8
  // become one block of 8, once for wait and once for fade.
  AddEntry(d, "Input Level 5-8", Target(Float(-9), 10, 20));
  Unpack(d.GenerateRecallWaitFadeMessage(false, false));
  ASSERT_EQ(2u, NumBlocks());
  EXPECT_EQ(8u, Block(0).GetSize());
}

TEST_F(MixerRecallTest, DisabledUntimedAndScriptEntriesAsTheFlagSays) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1", Target(Float(-6), 0, 0, false));
  AddEntry(d, "Input Mute 1", Target(Float(1)));
  // The flag is set here, yet neither entry is a script: one is disabled and the other has no
  // recall times, so the command has no fields.
  korvel::MessageRef none = d.GenerateRecallWaitFadeMessage(true, false);
  ASSERT_TRUE(none.IsValid());
  EXPECT_EQ(RECALL_WAIT_FADE_COMMAND_CODE, none()->what);
  EXPECT_EQ(0u, none()->CountNames());

  ControlPointValue text("go");
  AddEntry(d, "Script Command 1", Target(text));
  AddEntry(d, "Script Command 2", Target(text, 0, 0, false));
  // The enabled script entry is present by now, and without the flag the command must still be
  // empty.
  EXPECT_EQ(0u, d.GenerateRecallWaitFadeMessage(false, false)()->CountNames());
  Unpack(d.GenerateRecallWaitFadeMessage(true, false));
  // The disabled second script stays out even with the flag set.
  ASSERT_EQ(1u, NumBlocks());
  EXPECT_STREQ("Script Command 1", Block(0).ToString(true, true).Cstr());
  EXPECT_EQ(text, Value(0).GetValue());
}

TEST_F(MixerRecallTest, DeflatedCommandKeepsWhatCodeAndInflatesToTheSameFields) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-8", Target(Float(-6), 100, 200));
  korvel::MessageRef plain = d.GenerateRecallWaitFadeMessage(false, false);
  korvel::MessageRef deflated = d.GenerateRecallWaitFadeMessage(false, true);
  ASSERT_TRUE(deflated.IsValid());
  EXPECT_EQ(RECALL_WAIT_FADE_COMMAND_CODE, deflated()->what);
  EXPECT_TRUE(deflated()->HasName("_zlib"));
  // The address field must not be visible beside the compressed data; it comes back on inflating.
  EXPECT_FALSE(deflated()->HasName("a"));
  korvel::MessageRef inflated = korvel::InflateMessage(deflated);
  ASSERT_TRUE(inflated.IsValid());
  EXPECT_EQ(*plain(), *inflated());
  EXPECT_FALSE(inflated()->HasName("flags"));
}

}  // namespace
}  // namespace vexo
