/*
 * Checks the widget's blinking and its mouse clicks on a real QApplication, made afresh in each
 * test. The first test calls Blink by hand to get a predictable run of colours, then waits for the
 * timer to turn the phase by itself, and last switches blinking off and looks at what is left. The
 * second sends synthetic presses and collects the emitted click flags.
 */
#include "app/windows/BlinkyStatusBarWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"

namespace vexo {
namespace {

using testing::WaitFor;

// The toolkit application of one test process.
struct Application {
  int argc = 1;
  char name[8] = "blinky";
  char* argv[2] = {name, nullptr};
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
  // members declared before it: they are built first and destroyed last.
  QApplication app{argc, argv};
};

QColor Background(const QWidget& w) { return w.palette().color(QPalette::Active, QPalette::Window); }

TEST(BlinkyStatusBarWidgetTest, BlinksBetweenItsAlertColourAndTheBaseColourAndStopsInTheNormalPhase) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  const QColor base = BlinkyStatusBarWidget::GetNormalColor();
  BlinkyStatusBarWidget w(QStringLiteral("active"), QStringLiteral("idle"));
  EXPECT_FALSE(w.IsBlinking());
  EXPECT_EQ(w.toolTip().toStdString(), "idle");
  // No alert colour has been set yet, and its default is the base colour.
  EXPECT_EQ(Background(w), base);
  EXPECT_TRUE(w.autoFillBackground());
  EXPECT_EQ(w.focusPolicy(), Qt::StrongFocus);

  const QColor cyan(Qt::cyan);
  w.SetAlertColor(cyan);
  w.SetBlinking(true);
  EXPECT_TRUE(w.IsBlinking());
  EXPECT_TRUE(w.GetBlinkTimer().isActive());
  EXPECT_EQ(w.GetBlinkTimer().interval(), 500);
  EXPECT_EQ(w.toolTip().toStdString(), "active");
  w.SetDetailText(QStringLiteral("10:00: Ann paged you"));
  w.UpdateToolTip();
  EXPECT_EQ(w.toolTip().toStdString(), "10:00: Ann paged you");

  // Each Blink shows its phase's colour and turns to the other; the timer keeps doing so.
  std::vector<QColor> shown;
  // SetBlinking left the phase on, so the four rounds show cyan, base, cyan, base; no events run
  // in between, which keeps the timer out.
  for (int i = 0; i < 4; i++) {
    const bool on = w.IsBlinkPhaseOn();
    w.Blink();
    shown.push_back(Background(w));
    EXPECT_EQ(w.IsBlinkPhaseOn(), !on);
  }
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_EQ(shown[0], shown[2]);
  EXPECT_EQ(shown[1], shown[3]);
  for (const QColor& c : shown) EXPECT_TRUE(c == cyan || c == base);
  const bool before = w.IsBlinkPhaseOn();
  EXPECT_TRUE(WaitFor([&] { return w.IsBlinkPhaseOn() != before; }));

  // Off in either phase: the normal phase, no detail text, the idle tool tip, the alert colour.
  for (int i = 0; i < 2; i++) {
    // The first round finds the widget still blinking, so this call returns at once; the second
    // starts from idle.
    w.SetBlinking(true);
    if (i == 1) w.Blink();
    w.SetDetailText(QStringLiteral("detail"));
    w.SetBlinking(false);
    EXPECT_FALSE(w.IsBlinking());
    EXPECT_FALSE(w.IsBlinkPhaseOn()) << i;
    EXPECT_FALSE(w.GetBlinkTimer().isActive());
    EXPECT_TRUE(w.GetDetailText().isNull());
    EXPECT_EQ(w.toolTip().toStdString(), "idle");
    EXPECT_EQ(Background(w), cyan);
  }
  w.SetBlinking(false);  // the same state again changes nothing
  EXPECT_FALSE(w.IsBlinkPhaseOn());
}

TEST(BlinkyStatusBarWidgetTest, APressIsAClickAndARightPressAContextClick) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  BlinkyStatusBarWidget w(QStringLiteral("active"), QStringLiteral("idle"));
  std::vector<bool> clicks;
  QObject::connect(&w, &BlinkyStatusBarWidget::BlinkyStatusBarWidgetClicked,
                   [&](bool context) { clicks.push_back(context); });
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), button, button,
                      Qt::NoModifier);
    // A new event starts out accepted, so the flag is cleared first; otherwise the check below
    // would pass without the handler.
    press.ignore();
    QCoreApplication::sendEvent(&w, &press);
    EXPECT_TRUE(press.isAccepted());
  }
  EXPECT_EQ(clicks, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace vexo
