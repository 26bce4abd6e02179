/*
 * Checks the single-value button against a fake gateway in both modes: greying out while the point
 * holds the value, and sending on each click regardless. A probing subclass records what the
 * button adds to a value table, which shows that a right-press drag carries the stored value and
 * that captures at other times get nothing.
 */
#include "app/widgets/VexoSetValueButtonWidget.h"

#include <gtest/gtest.h>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/BoundControlTestSupport.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/VexoToggleButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Mode(int16 ch) { return ControlPointAddress(kz::Input, kz::Mute, ch); }

// Keeps what the button put into the last value table it was asked for.
class ProbedSetValueButton : public VexoSetValueButtonWidget {
 public:
  using VexoSetValueButtonWidget::VexoSetValueButtonWidget;
  // Runs the real method first and then copies the table as it stands, so the probe watches the
  // result without altering it. The copy outlives the drag's own table.
  status_t AddValuesForSubcue(AddressValueTable& table, uint32 flags) const override {
    const status_t r = VexoSetValueButtonWidget::AddValuesForSubcue(table, flags);
    collected.Clear();
    for (auto it = table.GetIterator(); it.HasData();) {
      const ControlPointAddress a = *it.GetNextKey();
      (void)collected.Put(a, *table.GetValue(a));
    }
    calls++;
    return r;
  }
  // Mutable because the overridden method is const but has to record.
  mutable AddressValueTable collected;
  mutable int calls = 0;
};

class SetValueButtonTest : public ::testing::Test {
 protected:
  // Declared first so that the application object exists before window is built; members are
  // initialised in this order.
  const bool appReady = (TestApplication(), true);
  VexoSetValueButtonWidget* Make(bool disableWhenSet, int16 ch) {
    auto* b = new VexoSetValueButtonWidget(disableWhenSet, QStringLiteral("Go"), Bool(true),
                                           &gateway, nullptr, &window);
    b->resize(40, 20);
    b->SetBaseAddress(Mode(ch));
    window.show();
    return b;
  }
  void Click(QWidget* w) {
    SendMouse(w, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
  }
  WidgetTestGateway gateway;
  QWidget window;
};

TEST_F(SetValueButtonTest, DisableWhenSetGreysOutWhileThePointHoldsTheValue) {
  auto* b = Make(true, 1);
  // The point has not reported, so the missing value and not the comparison disables the button.
  EXPECT_FALSE(b->isEnabled()) << "no value yet";
  gateway.Deliver(Mode(1), Bool(false));
  ASSERT_TRUE(b->isEnabled());
  Click(b);
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(Bool(true), gateway.Sends()[0].values.at(0));
  // Nothing has been delivered since the click; the local change made by SetValue is enough.
  EXPECT_FALSE(b->isEnabled()) << "greyed out as soon as the value is set locally";
  // The mixer still reports false, which overrides the local true and enables the button again.
  gateway.Deliver(Mode(1), Bool(false));
  EXPECT_TRUE(b->isEnabled());
  gateway.Deliver(Mode(1), Bool(true));
  EXPECT_FALSE(b->isEnabled()) << "the mixer reports the stored value";
  Click(b);
  // Still the one send from the first click, as the disabled button ignores the second.
  EXPECT_EQ(1u, gateway.Sends().size());
}

TEST_F(SetValueButtonTest, WithoutDisableEveryClickSendsAgain) {
  auto* b = Make(false, 2);
  // The point already holds the stored value, so each send below depends on the local unset in
  // Clicked.
  gateway.Deliver(Mode(2), Bool(true));
  ASSERT_TRUE(b->isEnabled());
  for (size_t i = 1; i <= 3; i++) {
    Click(b);
    // Exactly one send per click: the unset before it stays local and must not be counted.
    ASSERT_EQ(i, gateway.Sends().size());
    EXPECT_EQ(Bool(true), gateway.Sends().back().values.at(0));
    EXPECT_EQ(Mode(2), gateway.Sends().back().addresses.at(0));
  }
  EXPECT_FALSE(b->acceptDrops());
  EXPECT_EQ(Qt::TabFocus, b->focusPolicy());
}

TEST_F(SetValueButtonTest, ItsDragCarriesTheStoredValueAndNothingElseArchivesIt) {
  DragRecorder drags;
  auto* b = new ProbedSetValueButton(false, QStringLiteral("Go"), Bool(true), &gateway, nullptr,
                                     &window);
  b->resize(40, 20);
  b->SetBaseAddress(Mode(3));
  window.show();
  // The current value is false and the stored one true, so a drag that carried the current value
  // would fail below.
  gateway.Deliver(Mode(3), Bool(false));

  SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  EXPECT_STREQ("s3", DragOpData(kDragOpEnter, *drags.drags[0]).typeKey.Cstr());
  EXPECT_TRUE(gateway.Sends().empty());
  // The press alone makes the drag ask for the values, and it does so once.
  ASSERT_EQ(1, b->calls);
  ASSERT_EQ(1u, b->collected.GetNumItems());
  ASSERT_NE(nullptr, b->collected.GetValue(Mode(3)));
  EXPECT_EQ(Bool(true), *b->collected.GetValue(Mode(3))) << "the stored value, not the current";

  // Outside a press (a widget group's capture, a subcue) the button archives nothing.
  korvel::Message archive(0);
  // The same object that just filled a drag now writes nothing, since the flag fell when the press
  // handler returned.
  EXPECT_EQ(korvel::B_NO_ERROR, b->SaveValueToArchive(archive, 0));
  EXPECT_FALSE(archive.HasNames());
  AddressValueTable table;
  EXPECT_EQ(korvel::B_NO_ERROR, b->AddValuesForSubcue(table, 0));
  EXPECT_FALSE(table.HasItems());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
