/*
 * Two widget tests drive the signal trace dialog, and the button that opens it, through a
 * WidgetTestGateway. The first delivers reports for one address and reads the four rows back; the
 * second sends mouse events to button and popup and watches the popup's lifetime and the override
 * cursor. Each test returns early when RunInOwnProcess says so and otherwise makes its own
 * QApplication, which has to exist before its widgets do.
 */
#include "app/windows/SignalTraceDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace {

using testing::WaitFor;
using testing::WidgetTestGateway;

// QApplication keeps referring to argc and argv as long as it lives, so they are members declared
// ahead of app: built before it and destroyed after it.
struct Application {
  int argc = 1;
  char name[6] = "trace";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
};

// Inputs count from 0 here, so index 0 is the one the dialog's title calls Input 1.
const ControlPointAddress kInput0Trace(kz::Input, kz::Active, kz::Channel, kz::Set, 0);

ControlPointValue Text(const char* s) {
  ControlPointValue v;
  (void)v.SetString(korvel::String(s));
  return v;
}

QColor Background(const QWidget* w) { return w->palette().color(QPalette::Window); }

TEST(SignalTraceDialogTest, TheRowsFollowTheReportWithTheChannelsOwnKindHighlighted) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  const testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  WidgetTestGateway gateway;
  auto* dialog = new SignalTraceDialog(true, QColor(Qt::white), &gateway, kInput0Trace, nullptr);
  // Turns null when the dialog is destroyed, so the test can wait at its end for the deletion that
  // close() sets off.
  QPointer<SignalTraceDialog> guard(dialog);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Input 1 Signal Path"));
  // The subscription follows visibility: none before show(), one while shown, none again after
  // hide().
  EXPECT_EQ(gateway.LiveCount(dialog), 0u);
  dialog->show();
  ASSERT_EQ(gateway.LiveCount(dialog), 1u);
  gateway.Deliver(kInput0Trace, Text("A1,4;I3;B1-2;O"));
  struct Row {
    const char* kind;
    const char* list;
  };
  // The wording follows the list: 3 alone gives the singular Input, while 1,4 and 1-2 give
  // plurals, as does the bare O with its empty list.
  const Row rows[] = {{"Auxes: ", "1,4"}, {"Input: ", "3"}, {"Buses: ", "1-2"}, {"Outputs: ", ""}};
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(dialog->GetKindLabel(k)->text(), QString::fromLatin1(rows[k].kind)) << k;
    EXPECT_EQ(dialog->GetListLabel(k)->text(), QString::fromLatin1(rows[k].list)) << k;
    // Row 1 is the input row, the kind of the traced channel itself.
    EXPECT_EQ(dialog->GetListLabel(k)->font().bold(), k == 1) << k;
  }
  const QColor highlight = QApplication::palette().color(QPalette::Highlight);
  EXPECT_EQ(Background(dialog->GetCell(1, 0)), highlight);
  EXPECT_EQ(Background(dialog->GetCell(1, 2)), highlight);
  EXPECT_NE(Background(dialog->GetCell(2, 1)), highlight);
  dialog->grab().save(testing::ScreenshotPath("signal-trace-framed.png"));
  // Markup in the report is shown as text; an unknown letter is skipped; what is not reported
  // is emptied.
  gateway.Deliver(kInput0Trace, Text("B<b>5</b>;X9"));
  EXPECT_EQ(dialog->GetListLabel(2)->text(), QStringLiteral("<b>5</b>"));
  EXPECT_EQ(dialog->GetListLabel(2)->textFormat(), Qt::PlainText);
  EXPECT_EQ(dialog->GetKindLabel(2)->text(), QStringLiteral("Bus: "));
  EXPECT_TRUE(dialog->GetListLabel(1)->text().isEmpty());
  // The label still reads as it did for I3; leaving a kind out of the report empties its list, not
  // its caption.
  EXPECT_EQ(dialog->GetKindLabel(1)->text(), QStringLiteral("Input: "));
  // A report that is not a string, or of separators only, clears every list.
  for (const ControlPointValue& v : {testing::Int32Value(3), Text(";;;")}) {
    // Fills all four rows first, so that the empty lists below show a clearing and not what the
    // previous round left.
    gateway.Deliver(kInput0Trace, Text("A1;I2;B3;O4"));
    gateway.Deliver(kInput0Trace, v);
    for (int k = 0; k < 4; k++) EXPECT_TRUE(dialog->GetListLabel(k)->text().isEmpty()) << k;
  }
  dialog->hide();
  EXPECT_EQ(gateway.LiveCount(dialog), 0u);
  dialog->close();
  ASSERT_TRUE(WaitFor([&] { return guard == nullptr; }));
}

TEST(SignalTraceDialogTest, ThePopupOpensWhileTheButtonIsHeldAndStaysYellowAfterARightPress) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  WidgetTestGateway gateway;
  QWidget window;
  auto* button = new SignalTraceButtonWidget(QStringLiteral("Trace"), &gateway, nullptr, &window);
  button->SetBaseAddress(ControlPointAddress(kz::Input, kz::Level, 0, 5));
  button->resize(60, 24);
  window.resize(200, 100);
  window.show();
  EXPECT_FALSE(button->IsAcceptingUserInput());
  const QPoint centre(30, 12);

  testing::SendMouse(button, QEvent::MouseButtonPress, centre, Qt::LeftButton);
  QPointer<SignalTraceDialog> popup = button->GetPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  // The button was given a level address; its Input and its 5 carry over into the trace address.
  EXPECT_EQ(popup->GetTraceAddress(),
            ControlPointAddress(kz::Input, kz::Active, kz::Channel, kz::Set, 5));
  EXPECT_EQ(Background(popup), QColor(Qt::white));
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
  testing::SendMouse(button, QEvent::MouseButtonRelease, centre, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return popup == nullptr; }));

  // After a right press the release does not close the popup, unlike the left button above.
  testing::SendMouse(button, QEvent::MouseButtonPress, centre, Qt::RightButton);
  testing::SendMouse(button, QEvent::MouseButtonRelease, centre, Qt::RightButton);
  popup = button->GetPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(Background(popup), QColor(Qt::yellow));
  gateway.Deliver(popup->GetTraceAddress(), Text("I6;B1,2"));
  QApplication::processEvents();
  popup->grab().save(testing::ScreenshotPath("signal-trace-popup.png"));
  // A drag moves it and leaves it open; a click closes it.
  const QPoint at = popup->pos();
  testing::SendMouse(popup, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  testing::SendMouse(popup, QEvent::MouseMove, QPoint(45, 25), Qt::LeftButton);
  testing::SendMouse(popup, QEvent::MouseButtonRelease, QPoint(45, 25), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_NE(popup, nullptr);
  // The pointer went from 5,5 to 45,25, so the window moves by 40 and 20.
  EXPECT_EQ(popup->pos(), at + QPoint(40, 20));
  // Press and release at the same point count as a click.
  testing::SendMouse(popup, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  testing::SendMouse(popup, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return popup == nullptr; }));

  // A button hidden or destroyed while held gives the cursor back.
  testing::SendMouse(button, QEvent::MouseButtonPress, centre, Qt::LeftButton);
  // The override cursor belongs to the whole application, so a button that vanishes before its
  // release would otherwise leave the pointer blank everywhere.
  button->hide();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  button->show();
  testing::SendMouse(button, QEvent::MouseButtonPress, centre, Qt::RightButton);
  popup = button->GetPopup();
  delete button;
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // There is no wait here: the popup must be gone by the time delete returns.
  EXPECT_EQ(popup, nullptr);
}

}  // namespace
}  // namespace vexo
