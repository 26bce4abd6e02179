/*
 * Checks which number the label button shows and which right presses ask for its menu, then the
 * patchable button built on it. That one gets separate gateways for its own value and for the
 * patch value, so the live subscriptions of each can be counted apart. Channels are zero-based in
 * addresses: Select(11) shows as 12 and is signalled as 11.
 */
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QSignalSpy>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/BoundControlTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/VexoPatchablePageLabelToggleButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Select(int16 ch) { return ControlPointAddress(kInputToken, kz::Select, ch); }
ControlPointAddress PatchOf(int16 ch) { return ControlPointAddress(kInputToken, kz::Patch, ch); }

class PageLabelTest : public ::testing::Test {
 protected:
  // The comma expression creates the application before the window member below is built, as Qt
  // needs one before any widget; the value itself carries nothing.
  const bool appReady = (TestApplication(), true);
  WidgetTestGateway gateway;
  WidgetTestGateway patchGateway;
  // Declared last and so destroyed first: it deletes its child buttons while both gateways still
  // exist.
  QWidget window;
};

TEST_F(PageLabelTest, ShowsTheChannelNumberOfItsLabelSlot) {
  struct Case {
    int32 labelSlot;
    ControlPointAddress address;
    const char* text;
  };
  // Select puts the channel in slot 2, so only that label slot yields a number for it.
  const Case cases[] = {
      {2, Select(4), "5"},
      {2, Select(0), "1"},
      {2, ControlPointAddress(), ""},                        // an empty page position
      {1, Select(4), ""},                                    // the slot holds a keyword
      {8, ControlPointAddress(kInputToken, kz::Select, 4, 0, 0, 0, 0, 9), ""},  // no ninth slot
      {-1, Select(4), ""},
  };
  for (const Case& c : cases) {
    VexoPageLabelToggleButtonWidget b(7, c.labelSlot, &gateway, nullptr, &window);
    b.SetBaseAddress(Select(9));
    // Called directly, so the text can be checked without showing the window.
    b.ChangeSubscribedAddressTo(c.address);
    EXPECT_EQ(QString::fromLatin1(c.text), b.text()) << c.labelSlot << " " << c.address.ToString().Cstr();
  }
}

TEST_F(PageLabelTest, RightPressOnTheNumberAsksForTheMenuBesideItDrags) {
  DragRecorder drags;
  auto* b = new VexoPageLabelToggleButtonWidget(7, 2, &gateway, nullptr, &window);
  // Puts the centre, from which the text box is measured, at (40, 12).
  b->resize(80, 24);
  b->SetBaseAddress(Select(11));
  window.show();
  ASSERT_EQ(QStringLiteral("12"), b->text());
  QSignalSpy menu(b, &VexoPageLabelToggleButtonWidget::PageLabelContextMenuRequested);

  SendMouse(b, QEvent::MouseButtonPress, QPoint(40, 12), Qt::RightButton);
  ASSERT_EQ(1, menu.count());
  EXPECT_EQ(11u, menu[0][0].toUInt());
  EXPECT_FALSE(menu[0][1].toBool());
  EXPECT_EQ(7, menu[0][2].value<int16>());
  EXPECT_TRUE(drags.drags.empty());

  // The text box with its margin of 10 ends before x = 40 + tw/2 + 10.
  const int tw = QFontMetrics(b->font()).horizontalAdvance(b->text());
  SendMouse(b, QEvent::MouseButtonPress, QPoint(40 + tw / 2 + 11, 12), Qt::RightButton);
  EXPECT_EQ(1, menu.count());
  EXPECT_EQ(1u, drags.drags.size()) << "a right press beside the number drags the value";
  // This point is centred across but 11 pixels above the middle, so it misses the text only while
  // half the font height is at most 11.
  SendMouse(b, QEvent::MouseButtonPress, QPoint(40, 1), Qt::RightButton);
  EXPECT_EQ(1, menu.count()) << "above the text";
  EXPECT_EQ(2u, drags.drags.size());
  // Neither the menu request nor a drag may send a value.
  EXPECT_TRUE(gateway.Sends().empty());
}

TEST_F(PageLabelTest, PatchValuesMarkTheLabelAndItsBuddy) {
  QWidget buddy(&window);
  auto* b = new VexoPatchablePageLabelToggleButtonWidget(3, 2, &patchGateway, &gateway, nullptr,
                                                         &window);
  b->SetColors(Qt::green, Qt::darkGray);
  b->SetPatchHighlightBuddy(&buddy);
  b->SetBaseAddress(Select(2));
  // The patch subscriber starts with its hidden bit set, and only the show event clears it.
  EXPECT_EQ(0u, patchGateway.LiveCount(&b->GetPatchSubscriber())) << "nothing before shown";
  window.show();
  ASSERT_EQ(1u, patchGateway.LiveCount(&b->GetPatchSubscriber()));
  EXPECT_EQ(PatchOf(2), b->GetPatchSubscriber().GetSubscribedAddress());
  EXPECT_TRUE(b->IsAllowPatching());

  struct Case {
    const char* what;
    ControlPointValue value;
    bool patched;
  };
  // Patched and unpatched values alternate, so each delivery has to flip the marking and a missed
  // update shows up. Only an integer of 0 or more counts as patched; the float 3.0 does not.
  const Case cases[] = {
      {"patched to 0", Int32Value(0), true},  {"unpatched", Int32Value(-1), false},
      {"patched to 5", Int32Value(5), true},  {"a float", FloatValue(3.0f), false},
      {"patched again", Int32Value(1), true}, {"a bool", Bool(true), false},
  };
  for (const Case& c : cases) {
    patchGateway.Deliver(PatchOf(2), c.value);
    EXPECT_EQ(c.patched, b->font().underline()) << c.what;
    EXPECT_EQ(c.patched, buddy.testAttribute(Qt::WA_SetPalette) && buddy.autoFillBackground())
        << c.what;
    if (c.patched) {
      EXPECT_EQ(QColor(Qt::red), buddy.palette().color(QPalette::Window)) << c.what;
      ASSERT_NE(nullptr, b->GetCustomTextColor()) << c.what;
      EXPECT_EQ(QColor(Qt::red), b->palette().color(QPalette::ButtonText)) << c.what;
    } else {
      EXPECT_EQ(nullptr, b->GetCustomTextColor()) << c.what;
      EXPECT_NE(QColor(Qt::red), b->palette().color(QPalette::ButtonText)) << c.what;
    }
  }
  EXPECT_FALSE(b->isChecked()) << "patch values do not move the toggle";

  // The patch subscription follows the page and is dropped at an empty position and when hidden.
  b->SetBaseAddress(Select(6));
  EXPECT_EQ(PatchOf(6), b->GetPatchSubscriber().GetSubscribedAddress());
  b->SetBaseAddress(ControlPointAddress());
  EXPECT_EQ(0u, patchGateway.LiveCount(&b->GetPatchSubscriber()));
  // A real address comes back before hiding; with the empty one the count would already be 0 and
  // hiding would prove nothing.
  b->SetBaseAddress(Select(1));
  b->hide();
  EXPECT_EQ(0u, patchGateway.LiveCount(&b->GetPatchSubscriber()));
  EXPECT_EQ(0u, gateway.LiveCount(b));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
