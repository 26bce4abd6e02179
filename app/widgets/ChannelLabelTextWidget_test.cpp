/*
 * Tests the two label widgets against a test gateway that delivers values by address and counts
 * live subscriptions. The fixture builds labels inside a hidden window and pages them to a
 * channel; showing the window is what subscribes them, so each test creates its labels first and
 * shows the window afterwards. The cases cover the derived position address, the tooltip, a
 * refused position subscription, and the extra label's copy, drag and archive behaviour.
 */
#include "app/widgets/ChannelLabelTextWidget.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "app/gateways/SimplePageController.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/WidgetArchives.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Label(int16 ch) { return ControlPointAddress(kz::Input, kz::Label, ch); }
ControlPointAddress Position(int16 ch) {
  return ControlPointAddress(kz::Input, kz::Channel, kz::Position, ch);
}

// Refuses every subscription of a channel position.
class NoPositionsGateway : public WidgetTestGateway {
 public:
  status_t AddMixerSubscription(const IControlPointAddressSet& addresses,
                                IControlPointValueSubscriber* subscriber) override {
    // One position in the set refuses the whole set. Slot 2 is the position token in a position
    // address but the channel number in a label address, so a label passes as long as its channel
    // number differs from that token's value.
    for (const auto& a : AddressesOf(addresses)) {
      if (a[2] == kz::Position) return korvel::B_ERROR;
    }
    return WidgetTestGateway::AddMixerSubscription(addresses, subscriber);
  }
};

class ChannelLabelTest : public ::testing::Test {
 protected:
  // Builds a label of either class. A null gateway or parent selects the fixture's own.
  template <class W>
  W* MakeLabel(bool showPosition, int16 channel, IControlPointValueUpdateGateway* g = nullptr,
               QWidget* parent = nullptr) {
    auto* w = new W(showPosition, (g != nullptr) ? g : &gateway, &pages,
                    (parent != nullptr) ? parent : &window);
    // Each page step adds 1 to slot 2, so the base [Input, Label] with offset 5 gives [Input,
    // Label, 5].
    ControlPointAddress delta;
    delta.SetSlot(2, 1);
    w->SetBaseAddress(ControlPointAddress(kz::Input, kz::Label));
    w->SetPageDelta(0, delta);
    w->resize(60, 20);
    // The page controller is shared, so this also moves labels made earlier; tests that make two
    // labels pass the same channel for both.
    pages.PagesChanged(PageIndexOffsets(channel, 0, 0));
    return w;
  }

  // Members are destroyed in reverse order: the window goes first and takes its child labels with
  // it while the gateway and the page controller still exist. Keep the window last.
  QApplication& app = TestApplication();
  WidgetTestGateway gateway;
  SimplePageController pages;
  QWidget window;
};

TEST_F(ChannelLabelTest, PositionAddressKeepsTheTypeAndTheChannel) {
  EXPECT_EQ(Position(5), ChannelLabelTextWidget::GetPositionAddress(Label(5)));
  EXPECT_EQ(ControlPointAddress(kz::Bus, kz::Channel, kz::Position, 2),
            ChannelLabelTextWidget::GetPositionAddress(ControlPointAddress(kz::Bus, kz::Label, 2)));
}

TEST_F(ChannelLabelTest, ShowPositionEndsTheTooltipWithThePosition) {
  auto* plain = MakeLabel<ChannelLabelTextWidget>(false, 5);
  auto* placed = MakeLabel<ChannelLabelTextWidget>(true, 5);
  EXPECT_TRUE(placed->GetToolTipText(QPoint()).isEmpty()) << "nothing while unsubscribed";
  window.show();
  EXPECT_EQ(1u, gateway.LiveCount(plain)) << "no position without show-position";
  EXPECT_EQ(2u, gateway.LiveCount(placed));

  gateway.Deliver(Label(5), ControlPointValue("Vocals"));
  EXPECT_EQ(QStringLiteral("Vocals"), placed->GetShownText());
  // The label without show-position serves as the reference for the address part of the tooltip.
  const QString bare = plain->GetToolTipText(QPoint());
  EXPECT_FALSE(bare.isEmpty());
  EXPECT_FALSE(bare.contains(QLatin1String(" (")));
  EXPECT_EQ(bare, placed->GetToolTipText(QPoint())) << "no position line before an int32";

  // A string at the position address is stored but must not add a line, as only an int32 does.
  gateway.Deliver(Position(5), ControlPointValue("not a position"));
  EXPECT_EQ(bare, placed->GetToolTipText(QPoint()));
  // Card 0, frame 2, slot B, channel 4.
  gateway.Deliver(Position(5), Int32Value((1 << 16) | (1 << 8) | 3));
  // The value sent is 65536 + 256 + 3 = 65795. Its parts count from zero, so 1, 1 and 3 appear as
  // 2, B and 4.
  const QString tip = placed->GetToolTipText(QPoint());
  ASSERT_TRUE(tip.startsWith(bare + QLatin1Char('\n'))) << tip.toStdString();
  // The extra 1 skips the newline between the two parts.
  const QString line = tip.mid(bare.size() + 1);
  EXPECT_TRUE(line.contains(QLatin1String("2")) && line.contains(QLatin1String("B")) &&
              line.contains(QLatin1String("4")))
      << line.toStdString();
  EXPECT_EQ(bare, plain->GetToolTipText(QPoint())) << "only the placed label follows positions";

  // Paging away forgets the position and moves both subscriptions.
  pages.PagesChanged(PageIndexOffsets(6, 0, 0));
  EXPECT_EQ(CPV_TYPE_UNSET, placed->GetChannelPosition().GetType());
  // Channel 5 is no longer followed, so its value must not bring a position back.
  gateway.Deliver(Position(5), Int32Value(7));
  EXPECT_EQ(CPV_TYPE_UNSET, placed->GetChannelPosition().GetType());
  gateway.Deliver(Position(6), Int32Value(7));
  EXPECT_EQ(CPV_TYPE_INT32, placed->GetChannelPosition().GetType());
}

TEST_F(ChannelLabelTest, AFailedPositionSubscriptionLeavesTheLabelUnsubscribed) {
  NoPositionsGateway refusing;
  QWidget own;  // goes before the gateway its labels use
  auto* placed = MakeLabel<ChannelLabelTextWidget>(true, 2, &refusing, &own);
  auto* plain = MakeLabel<ChannelLabelTextWidget>(false, 2, &refusing, &own);
  own.show();
  EXPECT_FALSE(placed->IsSubscribed());
  // Zero rather than one: the label subscription is not even tried after the position is refused.
  EXPECT_EQ(0u, refusing.LiveCount(placed));
  // The same gateway accepts a label without a position, so the refusal above comes from the
  // position alone.
  EXPECT_TRUE(plain->IsSubscribed());
}

TEST_F(ChannelLabelTest, ExtraLabelCopiesAndDragsButStaysOutOfCapturedValues) {
  DragRecorder drags;
  // The creation order matters: the primary label becomes entry 0 of the saved values and the
  // extra label entry 1.
  auto* primary = MakeLabel<ChannelLabelTextWidget>(false, 3);
  auto* extra = MakeLabel<ExtraLabelTextWidget>(false, 3);
  window.show();
  gateway.Deliver(Label(3), ControlPointValue("Bass"));

  korvel::Message values;
  ASSERT_EQ(korvel::B_NO_ERROR, RecursiveSaveValuesToArchive(values, 0, &window, false));
  korvel::MessageRef first, second;
  ASSERT_EQ(korvel::B_NO_ERROR, values.FindMessage("values", 0, first));
  ASSERT_EQ(korvel::B_NO_ERROR, values.FindMessage("values", 1, second));
  EXPECT_TRUE(first()->HasNames()) << "the primary label's value is saved";
  EXPECT_FALSE(second()->HasNames()) << "the extra label keeps its place but saves nothing";
  AddressValueTable captured;
  ASSERT_EQ(korvel::B_NO_ERROR, primary->AddValuesForSubcue(captured, 0));
  // The count after the primary label is the mark that the extra label must not raise.
  const uint32 fromPrimary = captured.GetNumItems();
  ASSERT_EQ(korvel::B_NO_ERROR, extra->AddValuesForSubcue(captured, 0));
  EXPECT_EQ(fromPrimary, captured.GetNumItems());

  ASSERT_EQ(korvel::B_NO_ERROR, extra->CopyRequested());
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(nullptr, clip);
  EXPECT_FALSE(clip->data(VT4_DRAG_DROP_MIME_TYPE).isEmpty());
  // The press itself starts the drag, so the drag is already recorded on the next line.
  SendMouse(extra, QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  // Copy and drag must carry identical bytes, since both archive the same value.
  EXPECT_EQ(clip->data(VT4_DRAG_DROP_MIME_TYPE), drags.drags[0]->data(VT4_DRAG_DROP_MIME_TYPE));
  korvel::Message after;
  EXPECT_EQ(korvel::B_NO_ERROR, extra->SaveValueToArchive(after, 0));
  EXPECT_FALSE(after.HasNames()) << "archiving is allowed only while the copy or press runs";
}

}  // namespace
}  // namespace testing
}  // namespace vexo
