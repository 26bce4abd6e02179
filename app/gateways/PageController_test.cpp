/*
 * Tests the two page controllers through recorders that keep the offsets they receive. A recorder
 * attaches with SetPageController, which registers it; an indexed controller also takes the
 * registration slot in force at that moment. Offsets then flow from PagesChanged or the update
 * calls to the recorders, either unchanged or computed from an index list. The indexed controller
 * reads the list at position plus slot, multiplies the value by its constructor argument and adds
 * the offsets from above.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/gateways/IndexedPageController.h"
#include "app/gateways/SimplePageController.h"
#include "app/gateways/SingleAddressTestSupport.h"

namespace vexo {
namespace {

using testing::IndexRange;

// Remembers every offset it was handed.
class OffsetRecorder : public IPageChangeSubscriber {
 public:
  void PagesChanged(const PageIndexOffsets& offsets) override { received.push_back(offsets); }
  std::vector<PageIndexOffsets> received;
};

// Attaches n recorders to controller with registration slots 0 .. n-1.
void AttachStrips(IndexedPageController& controller, std::vector<OffsetRecorder>& strips) {
  // The slot is set before each attach because registration picks up the current one. The
  // controller keeps the recorders' addresses, so the vector must not grow afterwards.
  for (uint32 i = 0; i < strips.size(); i++) {
    controller.SetRegistrationSlot(i);
    strips[i].SetPageController(&controller);
  }
}

TEST(PageIndexOffsets, PrintsEachPositionWithItsValue) {
  EXPECT_STREQ("PIO i0=3 i1=0 i2=0", PageIndexOffsets(3, 0, 0).ToString().Cstr());
  EXPECT_STREQ("PIO i0=-2 i1=7 i2=1", PageIndexOffsets(-2, 7, 1).ToString().Cstr());
}

TEST(PageIndexOffsets, AreEqualOnlyWhenAllThreePositionsAre) {
  EXPECT_EQ(PageIndexOffsets(1, 2, 3), PageIndexOffsets(1, 2, 3));
  EXPECT_NE(PageIndexOffsets(1, 2, 3), PageIndexOffsets(1, 2, 0));
  EXPECT_NE(PageIndexOffsets(1, 2, 3), PageIndexOffsets(1, 0, 3));
  EXPECT_NE(PageIndexOffsets(0, 2, 3), PageIndexOffsets(1, 2, 3));
}

TEST(IndexedPageController, AListOfTenAtPositionFiveLeavesTheLastThreeStripsEmpty) {
  IndexedPageController controller(PageIndexOffsets(1, 0, 0));
  std::vector<OffsetRecorder> strips(8);
  AttachStrips(controller, strips);
  const StripIndexList list = IndexRange(0, 10);
  ASSERT_TRUE(controller.SetIndex(&list, 5));
  controller.UpdateSubscribers();
  for (uint32 i = 0; i < 8; i++) {
    ASSERT_EQ(1u, strips[i].received.size()) << i;
    // Slot i reads list position 5 + i: slot 4 gets the last value, 9, while slots 5 to 7 would
    // read positions 10 to 12 of a ten-entry list and so get the missing mark.
    const PageIndexOffsets expected =
        (i < 5) ? PageIndexOffsets(static_cast<int16>(5 + i), 0, 0) : PageIndexOffsets(0, 0, 1);
    EXPECT_EQ(expected, strips[i].received[0])
        << i << ": " << strips[i].received[0].ToString().Cstr();
  }
}

TEST(IndexedPageController, WithoutAnIndexListEveryStripIsMissing) {
  IndexedPageController controller(PageIndexOffsets(1, 0, 0));
  std::vector<OffsetRecorder> strips(3);
  AttachStrips(controller, strips);
  // The upstream offsets (4, 4, 0) do not show in the result: a missing strip gets plain (0, 0,
  // 1), not that mark plus the offsets.
  controller.PagesChanged(PageIndexOffsets(4, 4, 0));
  for (const auto& s : strips) {
    ASSERT_EQ(1u, s.received.size());
    EXPECT_EQ(PageIndexOffsets(0, 0, 1), s.received[0]);
  }
}

TEST(IndexedPageController, MultipliesTheWrappedListValueAndAddsTheUpstreamOffsets) {
  IndexedPageController controller(PageIndexOffsets(2, 1, 0));
  std::vector<OffsetRecorder> strips(2);
  AttachStrips(controller, strips);
  const StripIndexList list = testing::IndexList({3, 40000});
  ASSERT_TRUE(controller.SetIndex(&list, 0));
  controller.PagesChanged(PageIndexOffsets(10, 20, 0));
  // Slot 0 reads 3, giving 2 * 3 + 10 = 16 and 1 * 3 + 20 = 23; the zero multiplier leaves the
  // third position at 0.
  EXPECT_EQ(PageIndexOffsets(16, 23, 0), strips[0].received.back());
  // 40000 does not fit in int16 and becomes -25536. Doubled plus 10 that is -51062, which wraps
  // again to 14474, so the expected values need the same narrowing.
  const int16 wrapped = static_cast<int16>(40000 - 65536);
  EXPECT_EQ(
      PageIndexOffsets(static_cast<int16>(2 * wrapped + 10), static_cast<int16>(wrapped + 20), 0),
      strips[1].received.back());
}

TEST(IndexedPageController, SetIndexReportsChangesAndLeavesOffsetsUntilUpdate) {
  IndexedPageController controller(PageIndexOffsets(1, 0, 0));
  std::vector<OffsetRecorder> strips(1);
  AttachStrips(controller, strips);
  const StripIndexList list = IndexRange(0, 4);
  // The first call changes the list, the repeat changes nothing and the third changes the
  // position. The update then makes one delivery for both changes.
  EXPECT_TRUE(controller.SetIndex(&list, 0));
  EXPECT_FALSE(controller.SetIndex(&list, 0));
  EXPECT_TRUE(controller.SetIndex(&list, 2));
  EXPECT_TRUE(strips[0].received.empty());
  controller.UpdateSubscribers();
  ASSERT_EQ(1u, strips[0].received.size());
  EXPECT_EQ(PageIndexOffsets(2, 0, 0), strips[0].received[0]);
}

TEST(IndexedPageController, ASecondRegistrationKeepsOneEntryWithTheLaterSlot) {
  IndexedPageController controller(PageIndexOffsets(1, 0, 0));
  OffsetRecorder strip;
  controller.SetRegistrationSlot(1);
  controller.RegisterSubscriber(&strip);
  controller.SetRegistrationSlot(3);
  controller.RegisterSubscriber(&strip);
  EXPECT_EQ(1u, controller.GetNumSubscribers());
  EXPECT_EQ(3, controller.GetSubscriberSlot(&strip));
  controller.UnregisterSubscriber(&strip);
  EXPECT_EQ(-1, controller.GetSubscriberSlot(&strip));
}

TEST(IndexedPageController, IgnoresAnUnregisteredSubscriberAndAttachingDeliversNothing) {
  IndexedPageController controller(PageIndexOffsets(1, 0, 0));
  OffsetRecorder stranger, attached;
  attached.SetPageController(&controller);
  EXPECT_TRUE(attached.received.empty());
  controller.UpdateSubscriber(&stranger);
  EXPECT_TRUE(stranger.received.empty());
  // Null addresses the registered subscribers as a whole, so attached gets its first delivery.
  controller.UpdateSubscriber(nullptr);
  EXPECT_EQ(1u, attached.received.size());
}

TEST(IndexedPageController, SwappedOutSubscribersWaitWhileAStandInPagesAlone) {
  IndexedPageController controller(PageIndexOffsets(1, 0, 0));
  std::vector<OffsetRecorder> strips(3);
  AttachStrips(controller, strips);
  const StripIndexList list = IndexRange(10, 20);
  ASSERT_TRUE(controller.SetIndex(&list, 0));
  IndexedPageController::SubscriberTable aside;
  // The swap exchanges the controller's table with an empty one: the strips keep their slots in
  // aside, while updates cannot reach them.
  controller.SwapSubscribers(aside);
  EXPECT_EQ(0u, controller.GetNumSubscribers());
  EXPECT_EQ(3u, aside.GetNumItems());
  {
    OffsetRecorder standIn;
    controller.SetRegistrationSlot(0);
    standIn.SetPageController(&controller);
    // The first pass sets the position already in force, so SetIndex has no change to report, but
    // UpdateSubscribers still delivers. Three passes therefore give three deliveries, with values
    // 10, 11 and 12.
    for (uint32 i = 0; i < 3; i++) {
      (void)controller.SetIndex(&list, i);
      controller.UpdateSubscribers();
    }
    ASSERT_EQ(3u, standIn.received.size());
    EXPECT_EQ(PageIndexOffsets(12, 0, 0), standIn.received.back());
  }
  // The stand-in unregistered from the table it joined; the old table comes back whole.
  EXPECT_EQ(0u, controller.GetNumSubscribers());
  controller.SwapSubscribers(aside);
  EXPECT_TRUE(aside.IsEmpty());
  for (const auto& s : strips) EXPECT_TRUE(s.received.empty());
  // Slot 2 survived both swaps, so with the position back at 0 this strip reads the third list
  // value, 12.
  EXPECT_EQ(2, controller.GetSubscriberSlot(&strips[2]));
  (void)controller.SetIndex(&list, 0);
  controller.UpdateSubscribers();
  EXPECT_EQ(PageIndexOffsets(12, 0, 0), strips[2].received.back());
}

TEST(IndexedPageController, ChainsBehindASimpleController) {
  SimplePageController view;
  IndexedPageController strip(PageIndexOffsets(1, 0, 0));
  strip.SetPageController(&view);
  OffsetRecorder cell;
  cell.SetPageController(&strip);
  const StripIndexList list = testing::IndexList({6});
  ASSERT_TRUE(strip.SetIndex(&list, 0));
  view.PagesChanged(PageIndexOffsets(0, 5, 0));
  ASSERT_EQ(1u, cell.received.size());
  // The list value fills the first position, 1 * 6 + 0; the second has multiplier 0 and passes the
  // upstream 5 through.
  EXPECT_EQ(PageIndexOffsets(6, 5, 0), cell.received[0]);
}

TEST(SimplePageController, HandsTheSameOffsetsToEverySubscriberInRegistrationOrder) {
  SimplePageController controller;
  std::vector<int> order;
  struct Ordered : OffsetRecorder {
    Ordered(std::vector<int>* o, int id) : order(o), id(id) {}
    void PagesChanged(const PageIndexOffsets& offsets) override {
      order->push_back(id);
      OffsetRecorder::PagesChanged(offsets);
    }
    std::vector<int>* order;
    int id;
  };
  Ordered a(&order, 1), b(&order, 2);
  // b attaches before a although it was constructed after it, which tells registration order from
  // construction order.
  b.SetPageController(&controller);
  a.SetPageController(&controller);
  controller.PagesChanged(PageIndexOffsets(2, 1, 0));
  EXPECT_EQ((std::vector<int>{2, 1}), order);
  EXPECT_EQ(PageIndexOffsets(2, 1, 0), a.received.back());
  controller.UpdateSubscriber(&a);
  EXPECT_EQ(2u, a.received.size());
  EXPECT_EQ(1u, b.received.size());
}

TEST(SimplePageController, ADyingControllerDetachesItsSubscribers) {
  OffsetRecorder strip;
  {
    SimplePageController controller;
    strip.SetPageController(&controller);
    EXPECT_EQ(&controller, strip.GetPageController());
  }
  // The controller is gone before the strip. Had the pointer stayed, the strip's destructor would
  // unregister from a destroyed object.
  EXPECT_EQ(nullptr, strip.GetPageController());
}

TEST(SimplePageController, ADyingSubscriberUnregistersAndMaySoDuringAnUpdate) {
  SimplePageController controller;
  struct Leaver : OffsetRecorder {
    void PagesChanged(const PageIndexOffsets& offsets) override {
      OffsetRecorder::PagesChanged(offsets);
      SetPageController(nullptr);
    }
  };
  Leaver leaver;
  OffsetRecorder stayer;
  leaver.SetPageController(&controller);
  stayer.SetPageController(&controller);
  {
    OffsetRecorder shortLived;
    shortLived.SetPageController(&controller);
    EXPECT_EQ(3u, controller.GetNumSubscribers());
  }
  // leaver comes first in the table and detaches during the walk, so stayer's delivery proves that
  // the entry after a removed one is not skipped. The count goes from 3 to 2 with shortLived and
  // to 1 with leaver.
  controller.PagesChanged(PageIndexOffsets(1, 0, 0));
  EXPECT_EQ(1u, leaver.received.size());
  EXPECT_EQ(1u, stayer.received.size());
  EXPECT_EQ(1u, controller.GetNumSubscribers());
}

}  // namespace
}  // namespace vexo
