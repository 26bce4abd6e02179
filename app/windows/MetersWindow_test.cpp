/*
 * Drives the meters view, the tablet controls and whole meters windows against test gateways and
 * checks what they subscribe to, show, send and archive. Test bodies either build a rig holding
 * one view with two gateways or create windows through the factory, then deliver a configuration
 * and wait for the columns to appear before touching them. Mixer values are injected with Deliver,
 * while outgoing traffic is read back from the gateway's recorded calls, which are cleared before
 * a step whose traffic is counted. The shared label size runs on a replaceable clock, so its delay
 * is stepped through by hand instead of waited for.
 */
#include "app/windows/MetersWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/AxisLabelsWidget.h"
#include "app/widgets/LabelledDecibelsMeterWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/ConsoleWindow.h"
#include "app/windows/MastersView.h"
#include "app/windows/PageGroupView.h"
#include "app/windows/PageViewTestSupport.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowsTestSupport.h"
#include "korvel/system/Time.h"

namespace vexo {
namespace testing {
namespace {

// A test gateway that holds subscribed local values for the addresses it is given.
class LocalValuesGateway : public WidgetTestGateway {
 public:
  // A null result stands for a value not yet known, which makes the tablet controls request it
  // before toggling. The pointer leads into the map, so it holds until that entry is erased.
  const ControlPointValue* GetSubscribedLocalValue(const ControlPointAddress& a) const override {
    const auto it = local.find(a.ToString().Cstr());
    return (it == local.end()) ? nullptr : &it->second;
  }
  // Keyed by the address's text, so an entry must be stored under the same ToString() form that
  // the lookup uses.
  std::map<std::string, ControlPointValue> local;
};

// Just the input range varies. The aux side is fixed so that its three categories differ in size:
// four auxes (0-3), two listen buses (4-5) and six for both together (0-5).
ControlPointValue Inputs(const char* ranges) {
  return ConfigBuilder()
      .Single(ControlPointAddress(kz::Input), ranges)
      .Single(ControlPointAddress(kz::Aux), "0-3")
      .Single(ControlPointAddress(kz::Listen), "4-5")
      .Single(ControlPointAddress(kz::Aux, kz::Listen), "0-5")
      .BuildValue();
}

// Member order matters: the application is built first and destroyed last, as widgets need it, and
// the gateways outlive the view that is given raw pointers to them.
struct MetersRig {
  // Null inputs deliver no configuration, which leaves the view without strips.
  explicit MetersRig(const char* inputs = "0-7", short category = kz::Input)
      : view(ControlPointAddress(category), &strips, &mixer, nullptr) {
    view.resize(600, 500);
    view.show();
    if (inputs != nullptr) Configure(inputs);
  }
  void Configure(const char* inputs) {
    mixer.Deliver(ConfigBuilder::Address(), Inputs(inputs));
    // The columns need not exist when Deliver returns, so the rig polls for them and then lets
    // pending layout events run before a test looks at the view.
    EXPECT_TRUE(WaitFor([&] { return !view.GetColumns().isEmpty(); }));
    QApplication::processEvents();
  }

  OwnApplication app;
  WidgetTestGateway strips;
  LocalValuesGateway mixer;
  MetersView view;
};

TEST(MetersWindowTest, ColumnsMeterTheirChannelAndShowTheRoundedPeak) {
  if (RunInOwnProcess()) return;
  MetersRig rig;
  ASSERT_EQ(8, rig.view.GetColumns().size());
  MetersColumn* c = rig.view.GetColumns().at(3);
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Meter, 3), c->GetMeter()->GetSubscribedAddress());
  // Peak readout: shown with peak text and peak hold both on.
  EXPECT_FALSE(c->GetPeakLabel()->isHidden());
  struct Case {
    float dB;
    const char* text;
  };
  // Levels are rounded to whole decibels, and the blank range starts at -90. The -89.5 row reads
  // "-90" while exactly -90.0 reads nothing, so the cutoff applies to the level before rounding,
  // not to the rounded number.
  const Case cases[] = {{-12.4f, "-12"}, {-0.6f, "-1"}, {3.0f, "3"},
                        {-89.5f, "-90"}, {-90.0f, ""},  {-120.0f, ""}};
  for (const Case& k : cases) {
    c->PeakValueChanged(k.dB);
    EXPECT_EQ(QString::fromLatin1(k.text), c->GetPeakLabel()->text()) << k.dB;
  }
  // A level from the mixer reaches the readout through the meter's peak.
  rig.mixer.Deliver(ControlPointAddress(kz::Input, kz::Meter, 3), FloatValue(-20.0f));
  // Polled, because the level travels through the meter's peak handling and the text may change
  // after Deliver has returned.
  EXPECT_TRUE(WaitFor([&] { return c->GetPeakLabel()->text() == QStringLiteral("-20"); }))
      << c->GetPeakLabel()->text().toStdString();
  // Off with either flag.
  rig.view.SetShowFlags(true, true, false, true, true, false);
  // Here peak hold is off and peak text on; the next call swaps them, so each flag is shown to
  // hide the readout by itself.
  EXPECT_TRUE(c->GetPeakLabel()->isHidden());
  rig.view.SetShowFlags(true, true, true, false, true, false);
  EXPECT_TRUE(c->GetPeakLabel()->isHidden());
  // The scale beside the meters follows the first column's meter.
  auto* header = rig.view.findChild<MetersHeaderStrip*>();
  ASSERT_NE(nullptr, header);
  EXPECT_EQ(rig.view.GetColumns().first(), header->GetExample());
  EXPECT_EQ(rig.view.GetColumns().first()->GetMeter(), header->GetAxis()->GetProvider());
  EXPECT_TRUE(WaitFor([&] { return header->GetAxis()->width() > 0; }))
      << header->width() << " " << header->isVisible();
  // Gives the eight meters a ramp from -60 dB to -4 dB in steps of 8 for the saved picture;
  // nothing is asserted about it.
  for (int i = 0; i < 8; i++) {
    rig.mixer.Deliver(ControlPointAddress(kz::Input, kz::Label, i), MakeStringValue("Vox"));
    rig.mixer.Deliver(ControlPointAddress(kz::Input, kz::Meter, i), FloatValue(-60.0f + 8 * i));
  }
  QApplication::processEvents();
  rig.view.grab().save(ScreenshotPath(QStringLiteral("meters-view.png")));
}

TEST(MetersWindowTest, TabletFeedbackSubscribesMuteAndIsolateAndColoursTheRim) {
  if (RunInOwnProcess()) return;
  MetersRig rig;
  MetersColumn* c = rig.view.GetColumns().at(1);
  // Tablet feedback starts off, and a column holds no mute subscription until it is turned on.
  EXPECT_FALSE(c->GetMuteSubscriber().IsSubscribed());
  rig.view.SetShowFlags(true, true, true, true, true, true);
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Mute, 1),
            c->GetMuteSubscriber().GetSubscribedAddress());
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Isolate, 1),
            c->GetIsolateSubscriber().GetSubscribedAddress());
  struct Case {
    bool muted;
    int32 isolate;
    QColor rim;
  };
  // Isolate is an integer and any nonzero value counts as on, hence the row with 2. The last row
  // clears both states and must bring the rim back to black rather than leave the previous colour.
  const Case cases[] = {{true, 1, QColor(Qt::white)},
                        {true, 0, QColor(Qt::red)},
                        {false, 2, QColor(Qt::yellow)},
                        {false, 0, QColor(Qt::black)}};
  for (const Case& k : cases) {
    rig.mixer.Deliver(ControlPointAddress(kz::Input, kz::Mute, 1), Bool(k.muted));
    rig.mixer.Deliver(ControlPointAddress(kz::Input, kz::Isolate, 1), Int32Value(k.isolate));
    // The rim is the column's own window colour. It is read right after the deliveries with no
    // event processing between, so the column has to recolour itself as the value arrives.
    EXPECT_EQ(k.rim, c->palette().color(QPalette::Window)) << k.muted << k.isolate;
  }
  // This 3 pixel margin is what leaves the column's background visible around the meter as a rim;
  // without feedback it shrinks to 0 and the meter gets the space back.
  EXPECT_EQ(3, c->layout()->contentsMargins().left());
  rig.view.SetShowFlags(true, true, true, true, true, false);
  EXPECT_FALSE(c->GetMuteSubscriber().IsSubscribed());
  EXPECT_EQ(0, c->layout()->contentsMargins().left());
}

TEST(MetersWindowTest, SharedLabelSizeStartsFromTheStripWidth) {
  if (RunInOwnProcess()) return;
  MetersRig rig("0-9");
  // All ten strips are made visible so that the holder's width divided by 10, used at the end, is
  // the width of one strip.
  rig.view.GetPrimaryPager()->SetNumVisibleCells(10);
  ASSERT_TRUE(WaitFor([&] { return rig.view.GetColumns().size() == 10; }));
  rig.view.resize(600, 600);
  QApplication::processEvents();
  ASSERT_EQ(600, rig.view.width());
  TestClock clock;
  // Starts the test clock ten seconds ahead of the real one, so a deadline the layout already set
  // from the real clock lies in the past and can be flushed.
  clock.now = korvel::GetRunTime64() + 10000000;
  rig.view.SetLabelClock([&] { return clock.Now(); });
  // Whatever was pending from the layout is done first.
  clock.Advance(200000);
  rig.view.DoCellResizeCheckTimer();
  ASSERT_FALSE(rig.view.IsLabelSizeCheckPending());
  rig.view.InvalidateCellFontSize();
  EXPECT_TRUE(rig.view.IsLabelSizeCheckPending());
  clock.Advance(50000);
  rig.view.InvalidateCellFontSize();  // keeps the first deadline
  clock.Advance(50000);
  // The clock now stands exactly 100000 microseconds after the first invalidation. Had the second
  // one, at 50000, moved the deadline to 150000, the check would still be pending here.
  rig.view.DoCellResizeCheckTimer();
  EXPECT_FALSE(rig.view.IsLabelSizeCheckPending());
  int expected = 56;
  // Works out the shared size separately from the view: one running value starts at 56 and passes
  // through the columns, so the label with the least room decides for all of them.
  for (MetersColumn* c : rig.view.GetColumns()) c->GetMeter()->ReduceFontSizeIfNecessary(expected);
  EXPECT_LE(expected, 56);
  for (MetersColumn* c : rig.view.GetColumns())
    EXPECT_EQ(expected, c->GetMeter()->GetFixedLabelFontSize());
  // Readouts take half a strip's width, within 8 to 35 pixels.
  const int strip = rig.view.GetStripsHolderWidth() / 10;
  // For example, a strip 56 pixels wide gives a 28 pixel readout; strips under 16 stay at 8, and
  // those of 70 or more stay at 35.
  EXPECT_EQ(std::min(35, std::max(8, strip / 2)),
            rig.view.GetColumns().first()->GetPeakLabel()->font().pixelSize());
}

TEST(MetersWindowTest, NoStripsLeaveTheLabelSizeAlone) {
  if (RunInOwnProcess()) return;
  MetersRig rig(nullptr);
  TestClock clock;
  clock.now = korvel::GetRunTime64() + 10000000;
  rig.view.SetLabelClock([&] { return clock.Now(); });
  rig.view.InvalidateCellFontSize();
  clock.Advance(200000);
  // The check must clear its deadline even with no column to size, or it would stay pending for as
  // long as the view is empty.
  rig.view.DoCellResizeCheckTimer();
  EXPECT_FALSE(rig.view.IsLabelSizeCheckPending());
  EXPECT_TRUE(rig.view.GetColumns().isEmpty());
}

TEST(MetersWindowTest, TabletModesActOnTheClickedMeter) {
  if (RunInOwnProcess()) return;
  MetersRig rig;
  // Declared after the rig, so it is destroyed before the mixer gateway it points to. It also has
  // to be shown, since clicks are ignored while it is hidden.
  TabletControlsView tablet(&rig.mixer, kz::Input, nullptr);
  tablet.show();
  QObject::connect(&rig.view, &MetersView::MeterClicked, &tablet,
                   &TabletControlsView::MeterClicked);
  std::vector<std::pair<uint32, int16>> shown;
  QObject::connect(&tablet, &TabletControlsView::ShowWindowForTablet,
                   [&](uint32 type, int16 index) {
                     shown.push_back({type, index});
                   });
  LabelledDecibelsMeterWidget* meter = rig.view.GetColumns().at(2)->GetMeter();
  auto click = [&] {
    // Press and release at the same point on the meter make up one click, which travels through
    // the view's MeterClicked signal to the tablet controls.
    SendMouse(meter, QEvent::MouseButtonPress, QPoint(3, 10), Qt::LeftButton);
    SendMouse(meter, QEvent::MouseButtonRelease, QPoint(3, 10), Qt::LeftButton);
  };
  // SHOW EQ and SHOW STRIP open the channel's windows.
  click();
  tablet.GetButton(2)->click();
  EXPECT_EQ(2u, tablet.GetCurrentMode());
  click();
  // The first click ran in the starting mode, 0, and the second in mode 2. Both entries carry 2,
  // the index of the clicked column.
  ASSERT_EQ(2u, shown.size());
  EXPECT_EQ(std::make_pair(WindowTypeCode('5'), int16(2)), shown[0]);
  EXPECT_EQ(std::make_pair(WindowTypeCode('@'), int16(2)), shown[1]);
  // Clicking the checked button keeps it checked and the mode.
  tablet.GetButton(2)->click();
  EXPECT_TRUE(tablet.GetButton(2)->isChecked());
  EXPECT_EQ(2u, tablet.GetCurrentMode());

  // MUTE with the value unknown: only a "toggle" request, until it returns.
  tablet.GetButton(1)->click();
  rig.mixer.calls.clear();
  click();
  EXPECT_TRUE(rig.mixer.Sends().empty());
  ASSERT_EQ(1u, rig.mixer.CallsNamed("request").size());
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Mute, 2),
            rig.mixer.CallsNamed("request")[0].addresses.at(0));
  // The answer is inverted and sent.
  ListAddressSet replyAddresses;
  (void)replyAddresses.AddAddress(ControlPointAddress(kz::Input, kz::Mute, 2));
  ListValueSet replyValues;
  (void)replyValues.AddValue(Bool(true));
  // The gateway keeps pointers to the two local sets, so they must stay alive while replies are
  // enabled; replies are switched off again before the isolate steps.
  rig.mixer.replies.addresses = &replyAddresses;
  rig.mixer.replies.values = &replyValues;
  rig.mixer.replies.enabled = true;
  rig.mixer.calls.clear();
  click();
  ASSERT_EQ(1u, rig.mixer.Sends().size());
  // The reply said muted (true), so the value sent is false.
  EXPECT_FALSE(rig.mixer.Sends()[0].values.at(0).GetBool());
  // A known value is toggled at once: isolate as an int32.
  rig.mixer.replies.enabled = false;
  // With 0 held locally no request round trip is needed: the click sends 1 straight away, even
  // though replies are now disabled.
  rig.mixer.local[ControlPointAddress(kz::Input, kz::Isolate, 2).ToString().Cstr()] = Int32Value(0);
  tablet.GetButton(3)->click();
  rig.mixer.calls.clear();
  click();
  EXPECT_EQ(std::vector<int32>{1}, SentInt32s(rig.mixer));
  // A refused right sends nothing.
  rig.mixer.SetRight(0, ControlPointAddress(kz::Input, kz::Isolate, 2), false);
  rig.mixer.calls.clear();
  click();
  EXPECT_TRUE(rig.mixer.Sends().empty());
  // With the row hidden a click does nothing.
  rig.mixer.SetRight(0, ControlPointAddress(kz::Input, kz::Isolate, 2), true);
  tablet.hide();
  click();
  EXPECT_TRUE(rig.mixer.Sends().empty());
  // The mode is archived; an unknown one restores as 0.
  korvel::Message a;
  ASSERT_EQ(korvel::B_NO_ERROR, tablet.SaveToArchive(a));
  // Moves away from mode 3 before restoring, so that reading 3 afterwards can come just from the
  // archive.
  tablet.SetCurrentMode(0);
  tablet.SetFromArchive(a);
  EXPECT_EQ(3u, tablet.GetCurrentMode());
  korvel::Message bad;
  (void)bad.AddInt32("tcv_mode", 9);
  // The mode is still 3 at this point, so the 0 below comes from rejecting 9 and is not a
  // leftover.
  tablet.SetFromArchive(bad);
  EXPECT_EQ(0u, tablet.GetCurrentMode());
}

TEST(MetersWindowTest, WindowTypesDefaultsAndArchive) {
  if (RunInOwnProcess()) return;
  // Declared before the windows so that it is destroyed after them.
  ApplicationDeleter deleter;
  InstallMetersWindowCreators();
  struct Case {
    uint32 type;
    const char* title;
    bool auxEntries;
  };
  const Case cases[] = {{kInputMetersWindowType, "Input Meters", false},
                        {kOutputMetersWindowType, "Output Meters", false},
                        {kAuxMetersWindowType, "Aux Meters", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    // The cast yields null if the factory built some other class, so the assertion below checks
    // the installed creator as well as the creation.
    std::unique_ptr<MetersWindow> w(dynamic_cast<MetersWindow*>(
        CreateVexoWindow(ProgramArguments(), k.type, kAllWindowTypesMask)));
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(QString::fromLatin1(k.title), w->GetDefaultWindowTitle());
    QStringList texts;
    // Separators are recorded as "-", which lets one list comparison cover the entries, their
    // order and their grouping.
    for (QAction* a : w->GetDisplayMenu()->actions())
      texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QStringList expected{"Show Meter Levels",
                         "Show Compression",
                         "Show Labels",
                         "Show Peak Hold",
                         "Show Peak Hold Text",
                         "Set Peak Hold Duration...",
                         "-",
                         "Show Tablet Controls",
                         "Show Page Group Controls"};
    if (k.auxEntries)
      expected = QStringList{"Show Aux Meters", "Show PFL/AFL Meters", "-"} + expected;
    EXPECT_EQ(expected, texts);
  }
  std::unique_ptr<MetersWindow> w(dynamic_cast<MetersWindow*>(
      CreateVexoWindow(ProgramArguments(), kAuxMetersWindowType, kAllWindowTypesMask)));
  w->resize(700, 500);
  w->show();
  MetersView* view = w->GetView();
  // A fresh aux window: aux meters only, the display defaults.
  EXPECT_EQ(ControlPointAddress(kz::Aux), view->GetCategory());
  // Archive keys with their default check states. The table is used twice: for a fresh window, and
  // again after restoring an archive that lacks these fields.
  const std::vector<std::pair<const char*, bool>> defaults = {
      {"mt_ax", true},  {"mt_pf", false}, {"mt_sl", true},  {"mt_sc", true}, {"mt_sh", true},
      {"mt_sv", false}, {"mt_sb", true},  {"mt_st", false}, {"mt_sp", false}};
  for (const auto& d : defaults)
    EXPECT_EQ(d.second, w->GetDisplayAction(d.first)->isChecked()) << d.first;
  EXPECT_TRUE(w->GetTabletControls()->isHidden());
  EXPECT_TRUE(w->GetPageGroupView()->isHidden());
  // The window is not connected to a server here, so the configuration is handed to the view
  // directly.
  view->ControlPointValueUpdated(ConfigBuilder::Address(), Inputs("0-3"));
  ASSERT_TRUE(WaitFor([&] { return view->GetColumns().size() == 4; }));
  EXPECT_EQ(ControlPointAddress(kz::Aux, kz::Meter, 2),
            view->GetColumns().at(2)->GetMeter()->GetSubscribedAddress());
  // Both, then listen meters only: still metering {Aux, Meter, n}.
  w->GetDisplayAction("mt_pf")->trigger();
  EXPECT_EQ(ControlPointAddress(kz::Aux, kz::Listen), view->GetCategory());
  ASSERT_TRUE(WaitFor([&] { return view->GetIndexList(0).GetNumItems() == 6; }));
  w->GetDisplayAction("mt_ax")->trigger();
  EXPECT_EQ(ControlPointAddress(kz::Listen), view->GetCategory());
  // The listen range 4-5 gives two columns. The second one meters channel 5, so the address is
  // built from the strip's index in the configuration and not from its position on screen.
  ASSERT_TRUE(WaitFor([&] { return view->GetColumns().size() == 2; }));
  EXPECT_EQ(ControlPointAddress(kz::Aux, kz::Meter, 5),
            view->GetColumns().at(1)->GetMeter()->GetSubscribedAddress());
  // Neither: no meters.
  w->GetDisplayAction("mt_pf")->trigger();
  EXPECT_EQ(ControlPointAddress(), view->GetCategory());
  EXPECT_TRUE(WaitFor([&] { return view->GetColumns().isEmpty(); }));
  // The archive round-trips; missing fields restore the defaults.
  w->GetDisplayAction("mt_pf")->trigger();
  w->GetDisplayAction("mt_st")->trigger();
  // The 1 accepts the entry. Surrounding spaces and the "ms" suffix are ignored, so the text gives
  // 250 milliseconds, held and archived as 250000 microseconds.
  w->ChangePeakHoldDuration(1, QStringLiteral(" 250ms "));
  w->GetTabletControls()->SetCurrentMode(2);
  korvel::Message archive;
  ASSERT_EQ(korvel::B_NO_ERROR, w->SaveToArchive(archive));
  int64 peak = 0;
  ASSERT_EQ(korvel::B_NO_ERROR, archive.FindInt64("mtv_pk", peak));
  EXPECT_EQ(250000, peak);
  uint32 mode = 0;
  // Fields are removed from a copy, because the full archive is restored afterwards.
  korvel::Message stripped(archive);
  for (const char* f : {"mt_ax", "mt_pf", "mt_sl", "mt_sc", "mt_sh", "mt_sv", "mt_sb", "mt_st",
                        "mt_sp", "mtv_pk", "mt_tc", "mt_pg"})
    (void)stripped.RemoveName(f);
  // The window still holds its changed state, so the checks that follow show that a missing field
  // resets its setting instead of leaving it alone.
  ASSERT_EQ(korvel::B_NO_ERROR, w->SetFromArchive(stripped, mode));
  for (const auto& d : defaults)
    EXPECT_EQ(d.second, w->GetDisplayAction(d.first)->isChecked()) << d.first;
  EXPECT_EQ(kDefaultPeakHoldMicros, view->GetPeakHoldDuration());
  EXPECT_EQ(0u, w->GetTabletControls()->GetCurrentMode());
  ASSERT_EQ(korvel::B_NO_ERROR, w->SetFromArchive(archive, mode));
  EXPECT_TRUE(w->GetDisplayAction("mt_pf")->isChecked());
  EXPECT_FALSE(w->GetDisplayAction("mt_ax")->isChecked());
  EXPECT_FALSE(w->GetTabletControls()->isHidden());
  EXPECT_EQ(2u, w->GetTabletControls()->GetCurrentMode());
  EXPECT_EQ(250000u, view->GetPeakHoldDuration());
  // Peak hold entries: the leading integer in ms, bad or out of range ones bounded.
  const std::vector<std::pair<const char*, uint64>> entries = {
      {"-5", kMaxPeakHoldMicros}, {"700000", kMaxPeakHoldMicros}, {"ms", 0}, {"1500", 1500000}};
  // A negative entry goes to the maximum, not to zero, while text without a leading number gives
  // 0. The valid 1500 comes last, so the cancelled entry below has a known value to leave
  // unchanged.
  for (const auto& e : entries) {
    w->ChangePeakHoldDuration(1, QString::fromLatin1(e.first));
    EXPECT_EQ(e.second, view->GetPeakHoldDuration()) << e.first;
  }
  w->ChangePeakHoldDuration(0, QStringLiteral("20"));  // cancelled
  EXPECT_EQ(1500000u, view->GetPeakHoldDuration());
  QApplication::processEvents();
  w->grab().save(ScreenshotPath(QStringLiteral("meters-window-aux.png")));

  // SHOW STRIP's window, open in this process, scrolls to the clicked channel.
  InstallConsoleWindowCreator();
  std::unique_ptr<ConsoleWindow> console(dynamic_cast<ConsoleWindow*>(
      CreateVexoWindow(ProgramArguments(), kConsoleWindowType, kAllWindowTypesMask)));
  ASSERT_NE(nullptr, console);
  console->show();
  ConsoleMastersView* strips = console->GetConsoleView();
  strips->ControlPointValueUpdated(
      ConfigBuilder::Address(),
      ConfigBuilder().Single(ControlPointAddress(kz::Input), "0-15").BuildValue());
  ASSERT_TRUE(WaitFor([&] { return strips->GetPrimaryPager()->GetNumCells() == 16; }));
  // With 4 of 16 cells visible the first index can be at most 12, so 6 can be reached; with all 16
  // visible there would be nothing to scroll.
  strips->GetPrimaryPager()->SetNumVisibleCells(4);
  // Calls the slot directly with the arguments the tablet controls would emit for a click on
  // channel 6 in strip mode.
  w->ShowWindowForTablet(kConsoleWindowType, 6);
  EXPECT_TRUE(WaitFor([&] { return strips->GetPrimaryFirstVisibleIndex() == 6; }))
      << strips->GetPrimaryFirstVisibleIndex();
}

}  // namespace
}  // namespace testing
}  // namespace vexo
