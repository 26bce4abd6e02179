/*
 * Exercises the line edit by typing into it and looking at what the test gateway was sent. The
 * fixture puts an edit on channel 0 into a shown window. Tests deliver values, type text and
 * finish with Return or a page change, then compare the shown text with the sent values and
 * addresses. The last test covers the read-only state, the right-button drag and the context menu.
 */
#include "app/widgets/VexoLineEditWidget.h"

#include <gtest/gtest.h>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Level(int16 ch) { return ControlPointAddress(kInputToken, kz::Level, ch); }

class LineEditWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    edit = new VexoLineEditWidget(&gateway, nullptr, &window);
    edit->SetBaseAddress(Level(0));
    window.show();
  }
  // Types text over the shown one and finishes the edit with Return.
  void Enter(const QString& text) {
    // Without the selection, typed text would be added to the shown "3.00" instead of replacing
    // it.
    edit->selectAll();
    Type(edit, text);
    SendKey(edit, Qt::Key_Return);
  }
  QApplication& app = TestApplication();  // before any widget
  // Declared before the window, so it outlives the edit that the window deletes as its child.
  WidgetTestGateway gateway;
  QWidget window;
  VexoLineEditWidget* edit = nullptr;
};

TEST_F(LineEditWidgetTest, ShowsValuesByTypeAndSendsStringsWithoutNormalizer) {
  EXPECT_EQ("s16", std::string(edit->GetDataTypeKeyString().Cstr()));
  struct Case {
    ControlPointValue value;
    QString text;
  };
  ControlPointValue big;
  // Lies outside the 32-bit range, so a narrowing on the way to the text would show.
  big.SetInt64(-5000000000LL);
  const Case cases[] = {{FloatValue(1.5f), QStringLiteral("1.50")},
                        {Int32Value(-12), QStringLiteral("-12")},
                        {Bool(true), QStringLiteral("true")},
                        {ControlPointValue("Lead"), QStringLiteral("Lead")},
                        {big, QStringLiteral("-5000000000")},
                        {ControlPointValue(), QString()}};
  for (const auto& c : cases) {
    gateway.Deliver(Level(0), c.value);
    EXPECT_EQ(c.text, edit->text());
  }
  // Delivered values only change the display; showing them must not send them back.
  EXPECT_TRUE(gateway.Sends().empty());

  Enter(QStringLiteral("Snare"));
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(ControlPointValue("Snare"), gateway.Sends()[0].values.at(0));
}

TEST_F(LineEditWidgetTest, TypedNumbersAreClampedAndBadTextsRestoreTheShownValue) {
  edit->SetNormalizer(FloatRange(0.0f, 10.0f));
  gateway.Deliver(Level(0), FloatValue(3.0f));
  EXPECT_EQ(QStringLiteral("3.00"), edit->text());
  EXPECT_EQ(QStringLiteral("10.00"), edit->GetDefaultWidthTemplate());

  struct Case {
    QString typed;
    bool sends;
    float sent;
  };
  // 12 and -4 end up at the two limits of the range, 7.5 passes unchanged, and the last three hold
  // no number.
  const Case cases[] = {{QStringLiteral("12"), true, 10.0f},
                        {QStringLiteral("-4"), true, 0.0f},
                        {QStringLiteral("7.5"), true, 7.5f},
                        {QStringLiteral("abc"), false, 0.0f},
                        {QStringLiteral("-"), false, 0.0f},
                        {QStringLiteral(" "), false, 0.0f}};
  for (const auto& c : cases) {
    // Clearing the record and delivering 3.0 again gives each case the same start, so the count
    // below belongs to it alone.
    gateway.calls.clear();
    gateway.Deliver(Level(0), FloatValue(3.0f));
    Enter(c.typed);
    ASSERT_EQ(c.sends ? 1u : 0u, gateway.Sends().size()) << c.typed.toStdString();
    if (c.sends) {
      EXPECT_EQ(FloatValue(c.sent), gateway.Sends()[0].values.at(0));
    } else {
      EXPECT_EQ(QStringLiteral("3.00"), edit->text()) << "the shown value comes back";
    }
  }
}

TEST_F(LineEditWidgetTest, PagingCommitsAnEditToTheOldAddressFirst) {
  edit->SetNormalizer(FloatRange(0.0f, 10.0f));
  // One page step moves the channel by one, so a page offset of 2 leads from channel 0 to channel
  // 2.
  edit->SetPageDelta(0, ControlPointAddress(0, 0, 1));
  // One third is shown as 0.33, which differs from the stored value, so committing the untouched
  // text would appear as a send.
  gateway.Deliver(Level(0), FloatValue(1.0f / 3.0f));
  // An untouched (rounded) text is no edit: paging sends nothing.
  edit->PagesChanged(PageIndexOffsets(2, 0, 0));
  EXPECT_TRUE(gateway.Sends().empty());
  EXPECT_EQ(Level(2), edit->GetSubscribedAddress());

  edit->selectAll();
  Type(edit, QStringLiteral("6"));
  edit->PagesChanged(PageIndexOffsets(5, 0, 0));
  ASSERT_EQ(1u, gateway.Sends().size());
  // The 6 was typed while the edit stood on channel 2, so it goes there although the edit is on
  // channel 5 afterwards.
  EXPECT_EQ(Level(2), gateway.Sends()[0].addresses.at(0));
  EXPECT_EQ(FloatValue(6.0f), gateway.Sends()[0].values.at(0));
  EXPECT_EQ(Level(5), edit->GetSubscribedAddress());

  // With a gang modifier held, Return sends an equal value again; the paging commit does not.
  ScopedModifiers held(2);
  gateway.Deliver(Level(5), FloatValue(4.0f));
  edit->selectAll();
  Type(edit, QStringLiteral("4"));
  edit->PagesChanged(PageIndexOffsets(6, 0, 0));
  // Still the one send from before: the typed 4 equals the delivered 4, and the paging commit
  // carries the no-resend flag.
  EXPECT_EQ(1u, gateway.Sends().size());
  gateway.Deliver(Level(6), FloatValue(4.0f));
  // Return commits as the user, without that flag, so the equal value does go out.
  Enter(QStringLiteral("4"));
  EXPECT_EQ(2u, gateway.Sends().size());
}

TEST_F(LineEditWidgetTest, ReadOnlyEditStillDragsAndShowsNoContextMenu) {
  DragRecorder drags;
  gateway.Deliver(Level(0), FloatValue(2.0f));
  edit->SetReadOnly(true);
  // Read-only disables the widget, yet the right press below must still start a drag.
  EXPECT_FALSE(edit->isEnabled());
  SendMouse(edit, QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  EXPECT_EQ(1u, drags.drags.size());
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(3, 3), edit->mapToGlobal(QPoint(3, 3)));
  QApplication::sendEvent(edit, &menu);
  EXPECT_FALSE(menu.isAccepted());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
