/*
 * Drives the label from outside: a widget is made on a test gateway, values are delivered by
 * address, and text, colour and expected value are read back. The fixture supplies the gateway and
 * the parent window, which the tests show before they deliver values. Covered are the choice of
 * text and colour, following the server's checksum, and the tooltip.
 */
#include "app/widgets/ProjectChecksumWidget.h"

#include <gtest/gtest.h>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress DspChecksum(int16 n) { return ControlPointAddress(kz::DSP, kz::Checksum, n); }
const ControlPointAddress kServerChecksum(kz::Server, kz::Checksum);
// Must stay the same shade that UpdateUserInterface computes for a match.
const QColor kMatch = QColor(Qt::green).darker(120);

class ChecksumWidgetTest : public ::testing::Test {
 protected:
  // The window becomes the parent and deletes the widget, so the tests hold plain pointers. The
  // widget watches the first DSP's checksum point; the page controller is null.
  ProjectChecksumWidget* Make(uint32 expected) {
    auto* w = new ProjectChecksumWidget(&gateway, nullptr, QStringLiteral("OK"),
                                        QStringLiteral("MISMATCH"), QStringLiteral("Unknown"),
                                        &window, expected);
    w->SetBaseAddress(DspChecksum(1));
    return w;
  }
  static QColor TextColor(const QLabel* w) { return w->palette().color(QPalette::WindowText); }
  QApplication& app = TestApplication();  // before any widget
  // Declared before window and so destroyed after it: the child widgets go while the gateway they
  // were given still exists.
  WidgetTestGateway gateway;
  QWidget window;
};

TEST_F(ChecksumWidgetTest, ShowsUnknownMatchOrMismatchInItsColour) {
  auto* w = Make(7);
  window.show();
  const QColor text = QApplication::palette().color(QPalette::Active, QPalette::Text);
  EXPECT_EQ(QStringLiteral("Unknown"), w->text());
  EXPECT_EQ(Qt::AlignCenter, w->alignment());
  w->SetForceInvalid(true);
  EXPECT_EQ(QStringLiteral("Unknown"), w->text()) << "force-invalid needs a value";
  EXPECT_EQ(text, TextColor(w));
  w->SetForceInvalid(false);

  struct Case {
    ControlPointValue value;
    uint32 expected;
    bool forceInvalid;
    QString text;
    QColor color;
  };
  // An int32 is compared by its bits: -2 equals 0xFFFFFFFE, while -1 is 0xFFFFFFFF and does not.
  const Case cases[] = {
      {Int32Value(7), 7, false, QStringLiteral("OK"), kMatch},
      {Int32Value(8), 7, false, QStringLiteral("MISMATCH"), QColor(Qt::red)},
      {Int32Value(7), 7, true, QStringLiteral("MISMATCH"), QColor(Qt::red)},
      {Int32Value(-1), 0xFFFFFFFE, false, QStringLiteral("MISMATCH"), QColor(Qt::red)},
      {Int32Value(-2), 0xFFFFFFFE, false, QStringLiteral("OK"), kMatch},
      {ControlPointValue("abc"), 0, false, QStringLiteral("OK"), kMatch},  // a string is 0
      {ControlPointValue("abc"), 3, false, QStringLiteral("MISMATCH"), QColor(Qt::red)},
  };
  for (const auto& c : cases) {
    // From the second round on, the label still holds the previous value here; the checks look
    // only at the state after the delivery.
    w->SetExpectedValue(c.expected);
    w->SetForceInvalid(c.forceInvalid);
    gateway.Deliver(DspChecksum(1), c.value);
    EXPECT_EQ(c.text, w->text());
    EXPECT_EQ(c.color, TextColor(w));
  }
  // The widest text sets the minimum width, whichever text is on show.
  EXPECT_GE(w->minimumWidth(), w->fontMetrics().horizontalAdvance(QStringLiteral("MISMATCH")));
}

TEST_F(ChecksumWidgetTest, FollowsTheServerChecksumWhenAskedTo) {
  auto* follower = Make(kFollowServerChecksum);
  auto* fixed = Make(5);
  EXPECT_EQ(1u, gateway.LiveCount(follower)) << "the server's point, shown or not";
  EXPECT_EQ(0u, gateway.LiveCount(fixed));
  window.show();
  gateway.Deliver(kServerChecksum, Int32Value(42));
  EXPECT_EQ(42u, follower->GetExpectedValue());
  EXPECT_EQ(5u, fixed->GetExpectedValue());
  // Only the expected value has arrived so far; the widget's own point is still unset.
  EXPECT_EQ(QStringLiteral("Unknown"), follower->text());
  gateway.Deliver(DspChecksum(1), Int32Value(42));
  EXPECT_EQ(QStringLiteral("OK"), follower->text());
  EXPECT_EQ(QStringLiteral("MISMATCH"), fixed->text());
  // The widget's own value stays 42; the new expected value alone turns the match into a mismatch.
  gateway.Deliver(kServerChecksum, Int32Value(43));
  EXPECT_EQ(QStringLiteral("MISMATCH"), follower->text());
  gateway.Deliver(kServerChecksum, FloatValue(42));  // not an int32: expected 0
  EXPECT_EQ(0u, follower->GetExpectedValue());
}

TEST_F(ChecksumWidgetTest, TooltipNamesTheValueAndTheExpectedOne) {
  auto* w = Make(7);
  window.show();
  gateway.Deliver(DspChecksum(1), Int32Value(42));
  const QString tip = w->GetToolTipText(QPoint());
  EXPECT_TRUE(tip.endsWith(QStringLiteral(" is 42, expected 7"))) << tip.toStdString();
  // The qualified call skips the override and gives the base tooltip alone. The size check after
  // it proves that something stands before the suffix.
  EXPECT_TRUE(tip.startsWith(w->VexoSASToolTip::GetToolTipText(QPoint())));
  EXPECT_GT(tip.size(), QStringLiteral(" is 42, expected 7").size());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
