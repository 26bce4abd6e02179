/*
 * Checks tooltip text against labels planted in a recording gateway's local values. The fixture
 * binds a control to an address, reads its text and makes sure that reading adds no gateway call.
 * The other tests send real help events and read back QToolTip's global text, which is why they
 * hide it at the end.
 */
#include "app/qtsupport/VexoSASToolTip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <string>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/BoundControlTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "korvel/system/SetupSystem.h"

namespace vexo {
namespace {

using testing::BoundControl;
using testing::RecordingMixerGateway;

class SASToolTip : public ::testing::Test {
 protected:
  // Appends the Label keyword and the index after the owner's last used slot, the same address
  // form the tooltip looks up: Input with index 4 becomes Input, Label, 4. The owner must have a
  // zero slot to end the search.
  void Label(const ControlPointAddress& owner, int16 index, const char* text) {
    ControlPointAddress a = owner;
    uint32 slot = 0;
    while (a[slot] != 0) slot++;
    a.SetSlot(slot, kz::Label);
    a.SetSlot(slot + 1, index);
    ASSERT_EQ(0, mixer.local.Put(a, ControlPointValue(text)));
  }
  std::string Text(const ControlPointAddress& address) {
    BoundControl control(nullptr, &mixer, 1);
    control.SetBaseAddress(address);
    // Counted after the binding, so that calls made by SetBaseAddress itself are not held against
    // the tooltip.
    const size_t calls = mixer.calls.size();
    const std::string text = control.GetToolTipText(QPoint(1, 1)).toStdString();
    EXPECT_EQ(calls, mixer.calls.size()) << "the tooltip asks the gateway for nothing";
    return text;
  }

  // Members are constructed in this order and destroyed in reverse, so setup, application and
  // translator exist before the gateway and outlast it.
  korvel::CompleteSetupSystem setup;
  QApplication& app = testing::TestApplication();
  testing::ScopedDefaultTranslator keywords{&testing::KeywordTranslator()};
  RecordingMixerGateway mixer;
};

TEST_F(SASToolTip, TheAddressThenOneLinePerCachedChannelLabelInSlotOrder) {
  // The labels are stored out of slot order on purpose; the expected lines follow the address.
  Label(ControlPointAddress(kz::Input), 4, "Lead Vox");
  Label(ControlPointAddress(kz::Aux), 1, "Monitor L");
  Label(ControlPointAddress(kz::Input), 0, "Kick");
  Label(ControlPointAddress(kz::Input), 6, "");  // empty: no line
  // Indexes count from 0 and the text from 1, so index 4 reads "Input 5". The second case has no
  // label for its first index, yet the Aux label must still be matched to its own slot. The last
  // gets no line although a label for input index 4 is stored.
  const struct {
    ControlPointAddress address;
    const char* text;
  } cases[] = {
      {ControlPointAddress(kz::Input, kz::Aux, kz::Level, 4, 1),
       "Input 5 Aux 2 Level\n(Lead Vox)\n(Monitor L)"},
      {ControlPointAddress(kz::Input, kz::Aux, kz::Level, 2, 1),
       "Input 3 Aux 2 Level\n(Monitor L)"},  // a label not cached adds no line
      {ControlPointAddress(kz::Input, kz::Level, 0), "Input 1 Level\n(Kick)"},  // index 0 shows
      {ControlPointAddress(kz::Input, kz::Level, 6), "Input 7 Level"},
      {ControlPointAddress(kz::Input, kz::Frame, 4), "Input 5 Frame"},  // no subcue pattern
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, Text(c.address)) << c.text;
}

TEST_F(SASToolTip, AnUnboundOrUnpagedControlShowsItsOrdinaryTooltip) {
  BoundControl control(nullptr, &mixer, 1);
  EXPECT_TRUE(control.GetToolTipText(QPoint()).isNull()) << "no base address";
  control.SetBaseAddress(ControlPointAddress(3, kz::Level));
  EXPECT_TRUE(control.GetToolTipText(QPoint()).isNull()) << "starts with an index";
  control.SetBaseAddress(ControlPointAddress(kz::Input, kz::Level, 2));
  control.SetDisableBit(kDisableBitNotApplicable);  // paged to nothing
  EXPECT_TRUE(control.GetToolTipText(QPoint()).isNull());

  QHelpEvent help(QEvent::ToolTip, QPoint(3, 3), QPoint(300, 200));
  // A known text is put up first, so that "nothing shown" can be observed: it must still be there
  // after the event.
  QToolTip::showText(QPoint(10, 10), QStringLiteral("sentinel"));
  QApplication::sendEvent(&control, &help);
  EXPECT_EQ(QStringLiteral("sentinel"), QToolTip::text()) << "no text at all: nothing shown";
  control.setToolTip(QStringLiteral("Input gain"));
  QApplication::sendEvent(&control, &help);
  // The conversion to rich text turns blanks into no-break spaces, which are changed back before
  // comparing.
  EXPECT_TRUE(QToolTip::text().replace(QChar(0xA0), QLatin1Char(' ')).contains("Input gain"))
      << QToolTip::text().toStdString();
  // QToolTip is shared by the whole process, so the text is hidden rather than left for the next
  // test.
  QToolTip::hideText();
}

TEST_F(SASToolTip, MarkupInALabelIsShownLiterally) {
  Label(ControlPointAddress(kz::Input), 2, "<b>Bass</b> & DI");
  BoundControl control(nullptr, &mixer, 1);
  control.SetBaseAddress(ControlPointAddress(kz::Input, kz::Level, 2));
  QHelpEvent help(QEvent::ToolTip, QPoint(3, 3), QPoint(300, 200));
  QApplication::sendEvent(&control, &help);
  // The rich text keeps blanks as no-break spaces.
  const QString shown = QToolTip::text().replace(QChar(0xA0), QLatin1Char(' '));
  // The text must be recognised as rich text, or the escaped entities checked below would be
  // displayed as they are.
  EXPECT_TRUE(Qt::mightBeRichText(shown));
  EXPECT_TRUE(shown.contains(QStringLiteral("(&lt;b&gt;Bass&lt;/b&gt; &amp; DI)")))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("Input 3 Level"))) << shown.toStdString();
  QToolTip::hideText();
}

}  // namespace
}  // namespace vexo
