/*
 * Checks the analog scale box from outside: configurations and scale values go in through a
 * recording gateway, pages change through a simple page controller, and the box's text, enabled
 * state and sends are read back. The box starts on channel 0, and a page offset of n moves it to
 * channel n. Input needs a delivered configuration, so tests that type and commit deliver one
 * first.
 */
#include "app/widgets/AnalogScaleSpinBoxWidget.h"

#include <gtest/gtest.h>

#include "app/gateways/SimplePageController.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Scale(int16 ch) {
  return ControlPointAddress(kz::Analog, kInputToken, kz::Scale, ch);
}
const ControlPointAddress kConfig(kz::System, kz::Config);

// Analog inputs 0 to 3, of which 2 and 3 have the extended range.
ControlPointValue AnalogConfig() {
  // The plain mapping lists the channels that take input at all, and the one with Analog twice
  // lists those with the long list of states. Channel 0 therefore has three states, channel 2 has
  // 75, and channel 5 takes no input.
  ConfigRef config(new Config);
  IndexRangeSet analog;
  EXPECT_EQ(0, analog.AddRange(::vexo::IndexRange(0, 3)));
  IndexRangeSet extended;
  EXPECT_EQ(0, extended.AddRange(::vexo::IndexRange(2, 3)));
  EXPECT_EQ(0, config()->GetSingleMappings().Put(ControlPointAddress(kz::Analog, kInputToken),
                                                  analog));
  EXPECT_EQ(0, config()->GetSingleMappings().Put(
                   ControlPointAddress(kz::Analog, kz::Analog, kInputToken), extended));
  ControlPointValue v;
  v.SetConfig(config);
  return v;
}

// The window owns the box and is declared after the gateway and the page controller, so the box is
// destroyed while both still exist.
class AnalogScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box = new AnalogScaleSpinBoxWidget(&gateway, &pages, &window);
    box->SetBaseAddress(Scale(0));
    // One step of page offset 0 adds 1 to the channel slot: offset 2 turns Scale(0) into Scale(2).
    box->SetPageDelta(0, ControlPointAddress(0, 0, 0, 1));
    window.show();
  }
  QValidator::State Validate(const QString& text) const {
    QString t = text;
    int pos = 0;
    return box->validate(t, pos);
  }
  QApplication& app = TestApplication();  // before any widget
  WidgetTestGateway gateway;
  SimplePageController pages;
  QWidget window;
  AnalogScaleSpinBoxWidget* box = nullptr;
};

TEST_F(AnalogScaleTest, TakesInputOnlyOnAnalogChannelsOfAKnownConfiguration) {
  EXPECT_EQ(2u, gateway.LiveCount(box)) << "the channel and the configuration";
  EXPECT_EQ(3, box->GetNumStates());
  // The value is shown even though input is refused; the missing configuration blocks editing, not
  // display.
  gateway.Deliver(Scale(0), FloatValue(16));
  EXPECT_FALSE(box->isEnabled()) << "no configuration yet";
  EXPECT_EQ(QStringLiteral("+16"), box->text());

  gateway.Deliver(kConfig, AnalogConfig());
  EXPECT_TRUE(box->isEnabled());
  EXPECT_FALSE(box->HasExtraValues());

  // The page change alone has to swap the list of states, with no new configuration delivered.
  pages.PagesChanged(PageIndexOffsets(2, 0, 0));
  EXPECT_EQ(Scale(2), box->GetSubscribedAddress());
  EXPECT_TRUE(box->isEnabled());
  EXPECT_TRUE(box->HasExtraValues());
  // The 73 steps from -57 to +15, then +16 and +26.
  EXPECT_EQ(75, box->GetNumStates());
  gateway.Deliver(Scale(2), FloatValue(-57));
  EXPECT_EQ(QStringLiteral("-57"), box->text());
  gateway.Deliver(Scale(2), FloatValue(0));
  EXPECT_EQ(QStringLiteral("0"), box->text());

  pages.PagesChanged(PageIndexOffsets(5, 0, 0));
  EXPECT_FALSE(box->isEnabled()) << "channel 5 has no analog input";
  EXPECT_TRUE(gateway.Sends().empty()) << "rebuilding the states sends nothing";

  // A value that is no configuration is a blank one.
  pages.PagesChanged(PageIndexOffsets(1, 0, 0));
  EXPECT_TRUE(box->isEnabled());
  gateway.Deliver(kConfig, FloatValue(1));
  EXPECT_FALSE(box->isEnabled());
}

// Invalid means the text can't become a number by typing on: a third digit, a letter or a sign in
// the wrong place. Intermediate covers numbers that are no state of the current range, so 7
// changes from intermediate to acceptable when the range is extended.
TEST_F(AnalogScaleTest, ValidatesTypedTexts) {
  struct Case {
    const char* text;
    bool extended;
    QValidator::State state;
  };
  const Case cases[] = {
      {"+16", false, QValidator::Acceptable},  {"26", false, QValidator::Acceptable},
      {"6", false, QValidator::Acceptable},    {"+17", false, QValidator::Intermediate},
      {"7", false, QValidator::Intermediate},  {"123", false, QValidator::Invalid},
      {"1a", false, QValidator::Invalid},      {"1-", false, QValidator::Invalid},
      {"--1", false, QValidator::Invalid},     {"", false, QValidator::Intermediate},
      {"-", false, QValidator::Intermediate},  {"+", true, QValidator::Intermediate},
      {"7", true, QValidator::Acceptable},     {"-57", true, QValidator::Acceptable},
      {"-58", true, QValidator::Intermediate}, {"+16", true, QValidator::Acceptable},
      {"-5", false, QValidator::Intermediate},
  };
  gateway.Deliver(kConfig, AnalogConfig());
  for (const auto& c : cases) {
    // Channel 3 has the extended range and channel 0 hasn't; the assertion stops the test if the
    // range didn't follow, since the states expected below would then mean nothing.
    pages.PagesChanged(PageIndexOffsets(c.extended ? 3 : 0, 0, 0));
    ASSERT_EQ(c.extended, box->HasExtraValues());
    EXPECT_EQ(c.state, Validate(QString::fromLatin1(c.text))) << c.text;
  }
}

TEST_F(AnalogScaleTest, TypedNumbersPickTheNearestStateLaterStatesWinTies) {
  struct Case {
    const char* text;
    const char* state;
  };
  // Run on the short list. 11 is 5 away from both +6 and +16, and 21 is 5 away from both +16 and
  // +26; the later state wins each time. -30 and 99 lie outside the list and take its ends.
  const Case cases[] = {{"20", "+16"}, {"11", "+16"}, {"21", "+26"}, {"-30", "+6"},
                        {"99", "+26"}, {"6", "+6"}};
  for (const auto& c : cases) {
    EXPECT_EQ(QString::fromLatin1(c.state), box->textFromValue(box->valueFromText(c.text)))
        << c.text;
  }

  gateway.Deliver(kConfig, AnalogConfig());
  gateway.Deliver(Scale(0), FloatValue(6));
  // Typed and committed with Return: an acceptable text sends its state.
  box->setFocus();
  // The box shows "+6". Removing the 6 leaves the sign, and typing 26 makes "+26", which is
  // acceptable on the short list.
  SendKey(box, Qt::Key_End);
  SendKey(box, Qt::Key_Backspace);
  Type(box, QStringLiteral("26"));
  SendKey(box, Qt::Key_Return);
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(FloatValue(26), gateway.Sends()[0].values.at(0));
  EXPECT_EQ(Scale(0), gateway.Sends()[0].addresses.at(0));

  // Intermediate texts (7 without the extended range, a lone sign) are not committed.
  gateway.Deliver(Scale(0), FloatValue(26));
  for (const QString& typed : {QStringLiteral("7"), QStringLiteral("-")}) {
    SendKey(box, Qt::Key_End);
    // Three backspaces are enough to empty "+26", the longest text the box can hold here.
    for (int i = 0; i < 3; i++) SendKey(box, Qt::Key_Backspace);
    Type(box, typed);
    SendKey(box, Qt::Key_Return);
    // Still the one send from before: Return on an intermediate text adds none.
    EXPECT_EQ(1u, gateway.Sends().size()) << typed.toStdString();
  }
  // Losing focus restores the text of the current state, again without a send.
  box->clearFocus();
  EXPECT_EQ(QStringLiteral("+26"), box->text()) << "the shown state comes back";
  EXPECT_EQ(1u, gateway.Sends().size());
}

// An empty list shows the special text, and valueFromText falls back to index 0 although no state
// has that index.
TEST_F(AnalogScaleTest, WithoutStatesShowsNotAvailable) {
  box->ClearStates();
  box->UpdateUserInterface();
  EXPECT_EQ(QStringLiteral("N/A"), box->text());
  EXPECT_EQ(0, box->valueFromText(QStringLiteral("16")));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
