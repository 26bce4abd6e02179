/*
 * Tests the EQ button against a fake gateway: its text and tooltip, its face, its clicks and its
 * disable bits. A test typically makes a button bound to one input channel, delivers a
 * configuration that gives the channel some processing, and then changes the channel, status or
 * configuration and checks the result. Until a configuration arrives the button is disabled, so
 * the click test delivers one before it sends mouse events.
 */
#include "app/widgets/EQButtonWidget.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// The channel sits in slot 3, where the button reads it.
ControlPointAddress Status(int16 ch) {
  return ControlPointAddress(kz::Input, kz::EQ, kz::Status, ch);
}

// EQ bands for channels 0 to 3 and 5 (channel 4's first entry has no bands), dynamics for 0 to 5,
// a delay for 0 to 7.
ControlPointValue Processing() {
  // The second EQ entry maps channel 4 to an empty set and comes before "4-5", so channel 4 ends
  // up with dynamics and delay only, while channel 5 gets EQ from the third entry.
  return ConfigBuilder()
      .Double(ControlPointAddress(kz::Input, kz::EQ), {{"0-3", "0-4"}, {"4", ""}, {"4-5", "0-4"}})
      .Double(ControlPointAddress(kz::Input, kz::Dynamics), {{"0-5", "0-1"}})
      .Double(ControlPointAddress(kz::Input, kz::Delay), {{"0-7", "0"}})
      .BuildValue();
}

class EQButtonTest : public ::testing::Test {
 protected:
  // Initialised before the window below it, because Qt needs the application object before the
  // first widget.
  const bool appReady = (TestApplication(), true);
  // The window is the button's parent and deletes it, so a test need not do so.
  EQButtonWidget* Make(int16 ch) {
    auto* b = new EQButtonWidget(&gateway, nullptr, &window);
    b->resize(30, 20);
    b->SetBaseAddress(Status(ch));
    b->show();
    window.show();
    return b;
  }
  QColor Face(const QWidget* b) const {
    return b->palette().color(QPalette::Active, QPalette::Button);
  }
  WidgetTestGateway gateway;
  QWidget window;
};

TEST_F(EQButtonTest, ItsTextAndTooltipNameTheChannelsProcessing) {
  {
    // No address has been set, so CheckConfig has not run and the constructor's text is still
    // there. Binding a button runs it, which is why the bound one below starts with no text.
    EQButtonWidget unbound(&gateway, nullptr, nullptr);
    EXPECT_EQ(QStringLiteral("EQ"), unbound.text());
    EXPECT_FALSE(unbound.isEnabled());
  }
  auto* b = Make(0);
  EXPECT_TRUE(b->text().isEmpty()) << "bound, it knows of no processing before the configuration";
  EXPECT_FALSE(b->isEnabled());
  EXPECT_EQ(QStringLiteral("Jump to EQ (disabled)"), b->GetToolTipText(QPoint()));
  gateway.Deliver(ConfigBuilder::Address(), Processing());

  struct Case {
    int16 channel;
    const char* text;
    const char* tooltip;
  };
  // One button is moved through the channels, so flags left over from the previous channel would
  // show. Channel 6 is outside the EQ and dynamics ranges but inside the delay's 0-7, and 9 is
  // outside them all; the return to 2 shows that an empty result is not final.
  const Case cases[] = {
      {0, "EQ", "Jump to EQ/Dynamics/Delay"},
      {4, "DY", "Jump to Dynamics/Delay"},  // its first entry has no bands
      {6, "DL", "Jump to Delay"},
      {5, "EQ", "Jump to EQ/Dynamics/Delay"},
      {9, "", "Jump to EQ (disabled)"},
      {2, "EQ", "Jump to EQ/Dynamics/Delay"},
  };
  for (const Case& c : cases) {
    b->SetBaseAddress(Status(c.channel));
    EXPECT_EQ(QString::fromUtf8(c.text), b->text()) << c.channel;
    EXPECT_EQ(QString::fromUtf8(c.tooltip), b->GetToolTipText(QPoint())) << c.channel;
    EXPECT_EQ(*c.text != '\0', b->isEnabled()) << c.channel;
  }

  // Configurations without the mappings, or no configuration at all, leave nothing to open.
  for (const ControlPointValue& v :
       {ConfigBuilder()
            .Double(ControlPointAddress(kz::Output, kz::EQ), {{"0-9", "0"}})
            .BuildValue(),
        Int32Value(3)}) {
    // The first value maps only the outputs, which an input button does not look up. The second is
    // an integer and replaces the configuration with a blank one.
    gateway.Deliver(ConfigBuilder::Address(), v);
    EXPECT_TRUE(b->text().isEmpty());
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(QStringLiteral("Jump to EQ (disabled)"), b->GetToolTipText(QPoint()));
  }
  gateway.Deliver(ConfigBuilder::Address(), Processing());
  EXPECT_TRUE(b->isEnabled());
  // An empty address has 0 in its first slot, which refuses input whatever the configuration
  // holds.
  b->SetBaseAddress(ControlPointAddress());
  EXPECT_FALSE(b->isEnabled()) << "unbound";
}

TEST_F(EQButtonTest, ItsFaceShowsTheFirstStatusBitInBothColourSets) {
  struct Case {
    ControlPointValue status;
    QColor normal;  // invalid: the select-button colour of the set
  };
  // 3 carries bits 1 and 2 and shows red; 12 carries 4 and 8 and shows the colour of 4. 16 is none
  // of the known bits, and the float counts as status 0, so both show the select-button colour.
  const Case cases[] = {
      {Int32Value(3), QColor(Qt::red)},
      {Int32Value(2), QColor(Qt::blue).lighter(140)},
      {Int32Value(12), QColor(255, 192, 96)},
      {Int32Value(8), QColor(Qt::green).lighter(140)},
      {Int32Value(16), QColor()},
      {Int32Value(0), QColor()},
      {FloatValue(1.0f), QColor()},
  };
  for (bool dark : {false, true}) {
    ScopedColorSet set(dark);
    auto* b = Make(1);
    gateway.Deliver(ConfigBuilder::Address(), Processing());
    for (const Case& c : cases) {
      gateway.Deliver(Status(1), c.status);
      // Only the status colours are darkened in the dark set; the select-button background is
      // expected as it is.
      const QColor expected = !c.normal.isValid() ? GetSelectButtonBackgroundColor()
                              : dark              ? c.normal.darker(140)
                                                  : c.normal;
      EXPECT_EQ(expected, Face(b)) << c.status.ToString().Cstr() << (dark ? " dark" : "");
    }
    // Without processing the button wears the inherited palette.
    gateway.Deliver(Status(1), Int32Value(1));
    // Status 1 would paint the face red, so an unset palette here shows that missing processing
    // overrides the status.
    gateway.Deliver(ConfigBuilder::Address(), ConfigBuilder().BuildValue());
    EXPECT_FALSE(b->testAttribute(Qt::WA_SetPalette));
    // Deleted by hand so that the next round starts with a new button, made under the other colour
    // set, and the old one does not stay in the window.
    delete b;
  }
}

TEST_F(EQButtonTest, AClickEmitsTheChannelEvenWhereTheRightToSetIsRefused) {
  auto* b = Make(5);
  gateway.Deliver(ConfigBuilder::Address(), Processing());
  // Refuses the right to set the button's own address. The button only emits a signal, so it has
  // to stay enabled and clickable.
  gateway.SetRight(kAccessRightSetControlPoints, Status(5), false);
  ASSERT_TRUE(b->isEnabled());
  QSignalSpy clicked(b, SIGNAL(UserClickedEQ(int16)));

  SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  EXPECT_EQ(0, clicked.count()) << "a left click acts on release";
  SendMouse(b, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
  ASSERT_EQ(1, clicked.count());
  EXPECT_EQ(5, clicked.at(0).at(0).value<int16>());

  // This press has no release after it, so the second signal can only come from the press itself.
  SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::MiddleButton);
  EXPECT_EQ(2, clicked.count()) << "a middle press acts at once";

  // A right press drags (or, refused, does nothing) and never clicks; nothing is ever written.
  DragRecorder drags;
  SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  SendMouse(b, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton);
  EXPECT_EQ(2, clicked.count());
  EXPECT_TRUE(gateway.Sends().empty());
  AddressValueTable table;
  EXPECT_EQ(korvel::B_NO_ERROR, b->AddValuesForSubcue(table, 0));
  EXPECT_FALSE(table.HasItems()) << "it takes no part in captures";
}

TEST_F(EQButtonTest, AConfigurationKeepsTheButtonsOwnDisableBitsAsTheyWere) {
  auto* b = Make(0);
  gateway.Deliver(ConfigBuilder::Address(), Processing());
  // Two subscriptions are live while the button is shown: its status address and the
  // configuration.
  EXPECT_EQ(1u, gateway.live.count({b, Status(0).ToString().Cstr()}));
  EXPECT_EQ(1u, gateway.live.count({b, ConfigBuilder::Address().ToString().Cstr()}));

  // Hiding sets the hidden bit and drops the status subscription, but the configuration is still
  // followed and delivered.
  b->hide();
  EXPECT_EQ(kDisableBitHidden, b->GetDisableBits());
  gateway.Deliver(ConfigBuilder::Address(), Processing());
  EXPECT_EQ(kDisableBitHidden, b->GetDisableBits()) << "bit 0 cleared again, the hidden bit kept";
  EXPECT_EQ(1u, gateway.LiveCount(b)) << "only the configuration while hidden";

  // Bit 0 is set from outside before the delivery, so the button finds it set and must not clear
  // it afterwards. Showing the button removes only the hidden bit.
  b->SetDisableBit(0);
  b->show();
  gateway.Deliver(ConfigBuilder::Address(), Processing());
  EXPECT_EQ(kDisableBitNotApplicable, b->GetDisableBits()) << "bit 0 was set before: it stays";
  b->ClearDisableBit(0);
  // With the last bit gone, the status subscription is taken up again beside the configuration's.
  EXPECT_EQ(2u, gateway.LiveCount(b));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
