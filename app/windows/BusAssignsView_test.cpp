/*
 * Drives the panel through a test gateway and a real page controller, and checks the button list,
 * the grid cells and the addresses the buttons subscribe to. Configure delivers a mixer
 * configuration, which makes or deletes buttons; Feed then delivers a button's own points, without
 * which it takes no presses. Expected sends are read back from the gateway. A second fixture
 * repeats the setup without the Edit button, and the last test runs without a gateway.
 */
#include "app/windows/BusAssignsView.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QToolButton>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/IndexedPageController.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoNumericMenu.h"
#include "app/widgets/VexoAssignableButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Enable(int16 ch, int16 slot) {
  return ControlPointAddress(kz::Input, kz::Assign, kz::Enable, ch, slot);
}
ControlPointAddress Index(int16 ch, int16 slot) {
  return ControlPointAddress(kz::Input, kz::Assign, kz::Index, ch, slot);
}

// Null leaves a mapping out, while an empty string adds one without indices; the panel counts 0
// for both.
ControlPointValue Configuration(const char* assigns, const char* buses) {
  ConfigBuilder b;
  if (assigns != nullptr) b.Single(ControlPointAddress(kz::Assign), assigns);
  if (buses != nullptr) b.Single(ControlPointAddress(kz::Bus), buses);
  return b.BuildValue();
}

// A panel of input channel 5: the controller pages one column over the list {5}.
class BusAssignsViewTest : public ::testing::Test {
 protected:
  // The index list is set and sent out after the view has registered, so the view holds the
  // offsets for channel 5 before Configure makes the first button.
  explicit BusAssignsViewTest(bool edit = true) : view(edit, &gateway, &controller, &window) {
    (void)controller.SetIndex(&channels, 0);
    controller.UpdateSubscribers();
    window.resize(160, 200);
    view.resize(150, 190);
    window.show();
  }
  void Configure(const char* assigns, const char* buses) {
    gateway.Deliver(ConfigBuilder::Address(), Configuration(assigns, buses));
  }
  // Row and column of w in the panel's grid.
  std::pair<int, int> Cell(QWidget* w) const {
    // A widget that is not in the grid yields {-1, -1}.
    int row = -1, column = -1, rs = 0, cs = 0;
    const int i = view.GetGrid()->indexOf(w);
    if (i >= 0) view.GetGrid()->getItemPosition(i, &row, &column, &rs, &cs);
    return {row, column};
  }
  // The button's points arrive, so that it accepts presses.
  void Feed(int16 slot) {
    // Channel 5 is fixed here to match the fixture's list, and the slot number doubles as the
    // assigned bus.
    gateway.Deliver(Enable(5, slot), Bool(false));
    gateway.Deliver(Index(5, slot), Int32Value(slot));
  }
  bool LeftPressOpensKeypad(VexoAssignableButtonWidget* b) {
    SendMouse(b, QEvent::MouseButtonPress, QPoint(4, 4), Qt::LeftButton);
    SendMouse(b, QEvent::MouseButtonRelease, QPoint(4, 4), Qt::LeftButton);
    return (b->GetKeypad() != nullptr) && b->GetKeypad()->isVisible();
  }

  // Member order matters: the application must exist before the first widget, and the view is
  // destroyed before the window that is its parent, so the window does not delete it a second
  // time.
  const bool appReady = (TestApplication(), true);
  // The controller is given a pointer to this list, so the list is declared first and outlives it.
  StripIndexList channels = IndexList({5});
  IndexedPageController controller{PageIndexOffsets(1, 0, 0)};
  WidgetTestGateway gateway;
  QWidget window;
  BusAssignsView view;
};

TEST_F(BusAssignsViewTest, ButtonsFollowTheAssignSlotsAndOfferTheBuses) {
  EXPECT_EQ(QStringLiteral("assigns"), view.objectName());
  EXPECT_EQ(std::make_pair(0, 0), Cell(view.GetEditButton()));
  struct Case {
    const char* assigns;  // null: no {Assign} mapping
    const char* buses;
    int buttons;
    int targets;
  };
  // The row with "0-2,5" has four indices but makes 6 buttons, as the highest index decides.
  const Case cases[] = {
      {"0-7", "0-15", 8, 16}, {nullptr, "0-15", 0, 0}, {"", "0-15", 0, 0},
      {"0-2,5", "0-3", 6, 4}, {"0-1", nullptr, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assigns ? c.assigns : "(none)");
    Configure(c.assigns, c.buses);
    ASSERT_EQ(c.buttons, view.GetButtons().size());
    for (int k = 0; k < c.buttons; k++) {
      VexoAssignableButtonWidget* b = view.GetButtons()[k];
      EXPECT_EQ(std::make_pair(k / 2 + 1, k % 2), Cell(b)) << k << ": two columns below Edit";
      EXPECT_EQ(c.targets, b->GetTargetCount());
      EXPECT_EQ(Enable(5, k), b->GetSubscribedAddress());
      EXPECT_EQ(Index(5, k), b->GetAssignmentSubscriber().GetSubscribedAddress());
    }
  }

  // Eight slots and sixteen buses: the keypad numbers 1 to 16.
  Configure("0-7", "0-15");
  Feed(3);
  VexoAssignableButtonWidget* b = view.GetButtons()[3];
  SendMouse(b, QEvent::MouseButtonPress, QPoint(4, 4), Qt::RightButton);
  ASSERT_NE(nullptr, b->GetKeypad());
  // Bus indices start at 0 and keypad numbers at 1, so index 15 is shown as 16.
  ASSERT_EQ(16, b->GetKeypad()->GetGrid()->GetNumberCount());
  EXPECT_EQ(1, b->GetKeypad()->GetGrid()->GetValues().front());
  EXPECT_EQ(16, b->GetKeypad()->GetGrid()->GetValues()[15]);
  b->GetKeypad()->hide();
  EXPECT_TRUE(view.grab().save(ScreenshotPath(QStringLiteral("bus-assigns.png"))));
}

TEST_F(BusAssignsViewTest, FewerSlotsDeleteTheLastButtonsAndKeepTheChain) {
  Configure("0-7", "0-15");
  const QList<VexoAssignableButtonWidget*> before = view.GetButtons();
  // Not a configuration: the blank one, which changes nothing.
  gateway.Deliver(ConfigBuilder::Address(), Int32Value(4));
  ASSERT_EQ(before, view.GetButtons());

  Configure("0-3", "0-15");
  // Comparing pointers shows that the first four buttons are kept and not rebuilt.
  ASSERT_EQ(before.mid(0, 4), view.GetButtons());
  for (int k = 0; k < 4; k++) EXPECT_EQ(std::make_pair(k / 2 + 1, k % 2), Cell(before[k]));

  // A ripple from the first button runs down the remaining chain and stops at its end.
  view.GetButtons()[0]->SequencingSlot(14);
  std::vector<std::pair<ControlPointAddress, int32>> sent;
  for (const auto& s : gateway.Sends()) sent.push_back({s.addresses.at(0), s.values.at(0).GetInt32()});
  // The bus goes up by one per button and wraps after the last of 16: 14, 15, 0, 1.
  const std::vector<std::pair<ControlPointAddress, int32>> expected = {
      {Index(5, 0), 14}, {Index(5, 1), 15}, {Index(5, 2), 0}, {Index(5, 3), 1}};
  EXPECT_EQ(expected, sent);

  // Growing again appends after the kept buttons.
  Configure("0-5", "0-15");
  ASSERT_EQ(6, view.GetButtons().size());
  EXPECT_EQ(before.mid(0, 4), view.GetButtons().mid(0, 4));
  // Slot 4 is in row 4 / 2 + 1 = 3, column 0.
  EXPECT_EQ(std::make_pair(3, 0), Cell(view.GetButtons()[4]));
}

TEST_F(BusAssignsViewTest, EditTurnsYellowAndMakesEveryLeftPressOpenTheKeypad) {
  Configure("0-1", "0-7");
  Feed(0);
  ASSERT_FALSE(LeftPressOpensKeypad(view.GetButtons()[0])) << "a left press toggles the slot";
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(Enable(5, 0), gateway.Sends()[0].addresses.at(0));

  // Taken before Edit is checked, to compare with the colour after it is unchecked.
  const QColor plain = view.GetEditButton()->palette().color(QPalette::Button);
  view.GetEditButton()->setChecked(true);
  EXPECT_EQ(QColor(Qt::yellow), view.GetEditButton()->palette().color(QPalette::Button));
  EXPECT_TRUE(LeftPressOpensKeypad(view.GetButtons()[0]));
  view.GetButtons()[0]->GetKeypad()->hide();

  // A button made while Edit is checked opens the keypad too.
  Configure("0-3", "0-7");
  Feed(3);
  EXPECT_TRUE(LeftPressOpensKeypad(view.GetButtons()[3]));
  view.GetButtons()[3]->GetKeypad()->hide();

  view.GetEditButton()->setChecked(false);
  EXPECT_EQ(plain, view.GetEditButton()->palette().color(QPalette::Button));
  EXPECT_FALSE(LeftPressOpensKeypad(view.GetButtons()[1]));
}

class BusAssignsViewWithoutEditTest : public BusAssignsViewTest {
 protected:
  BusAssignsViewWithoutEditTest() : BusAssignsViewTest(false) {}
};

TEST_F(BusAssignsViewWithoutEditTest, ButtonsStartInTheFirstRowAndFollowTheChannel) {
  EXPECT_EQ(nullptr, view.GetEditButton());
  Configure("0-2", "0-3");
  ASSERT_EQ(3, view.GetButtons().size());
  EXPECT_EQ(std::make_pair(0, 0), Cell(view.GetButtons()[0]));
  // Without Edit no row is reserved, so slot 2 is in row 2 / 2 = 1.
  EXPECT_EQ(std::make_pair(1, 0), Cell(view.GetButtons()[2]));

  // The existing buttons must move to channel 9 through the controller, with no new configuration.
  channels = IndexList({9});
  (void)controller.SetIndex(&channels, 0);
  controller.UpdateSubscribers();
  EXPECT_EQ(Enable(9, 2), view.GetButtons()[2]->GetSubscribedAddress());
  EXPECT_EQ(Index(9, 2), view.GetButtons()[2]->GetAssignmentSubscriber().GetSubscribedAddress());
}

TEST(BusAssignsViewNoGateway, WorksOnTheDummyGateway) {
  TestApplication();
  IndexedPageController controller;
  // With a null gateway the view's subscribe and unsubscribe calls go to the dummy gateway; no
  // configuration is delivered here, so there are no buttons.
  BusAssignsView view(true, nullptr, &controller, nullptr);
  EXPECT_TRUE(view.GetButtons().isEmpty());
  view.SetBingoFontSize(18);
}

}  // namespace
}  // namespace testing
}  // namespace vexo
