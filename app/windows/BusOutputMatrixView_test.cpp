/*
 * Drives a real matrix view in a window and compares the requests and subscriptions it makes with
 * hand-built expectations. MatrixViewRig joins the view to two recording gateways; a test notes
 * how many calls or sends have been recorded, triggers a menu action, and examines what came
 * after. Requests are turned into maps from address text to value, so the order of addresses
 * inside one request does not matter, while the order of the requests does. The RunInOwnProcess
 * check has to come before the rig, because the rig creates the application object.
 */
#include "app/windows/BusOutputMatrixView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <map>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/ChannelLabelTextWidget.h"
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/PageViewTestSupport.h"
#include "app/windows/VexoPagerWidget.h"
#include "korvel/system/Time.h"

namespace vexo {
namespace testing {
namespace {

// Kind 0 stands for the level itself, which has no kind slot. Crosspoint(0, 2, 5) gives {Bus,
// Output, Level, 2, 5}, while kz::WaitTime as kind gives {WaitTime, Bus, Output, Level, 2, 5},
// with the indices one slot further right.
ControlPointAddress Crosspoint(int16 kind, int16 bus, int16 output) {
  if (kind == 0) return ControlPointAddress(kz::Bus, kz::Output, kz::Level, bus, output);
  return ControlPointAddress(kind, kz::Bus, kz::Output, kz::Level, bus, output);
}

// A matrix window's view over buses and outputs of the configuration.
struct MatrixViewRig {
  // The size decides how many rows and cells fit, and the tests count on it: eight rows are
  // expected from the sixteen default buses. Another size means other expected ranges below.
  explicit MatrixViewRig(const char* buses = "0-15", const char* outputs = "0-7") {
    view.resize(900, 420);
    view.show();
    display = view.CreateDisplayMenu();
    control = view.CreateControlMenu();
    Configure(buses, outputs);
  }
  // Delivers both index lists in one value and returns once rows, cells and header exist, because
  // Row and Cell index into the lists without a check of their own.
  void Configure(const char* buses, const char* outputs) {
    mixer.Deliver(ConfigBuilder::Address(), ConfigBuilder()
                                                .Single(ControlPointAddress(kz::Bus), buses)
                                                .Single(ControlPointAddress(kz::Output), outputs)
                                                .BuildValue());
    EXPECT_TRUE(WaitFor([&] {
      // The test for empty strips comes first, since Row(0) may be evaluated only when there is a
      // first strip.
      return !view.GetStrips().isEmpty() && !Row(0)->GetCells().isEmpty() &&
             (view.GetHeader() != nullptr);
    }));
    // Handles events still queued from the layout before a test takes its starting counts.
    QApplication::processEvents();
  }
  BusOutputMatrixStrip* Row(int i) const {
    return static_cast<BusOutputMatrixStrip*>(view.GetStrips().at(i));
  }
  // Both arguments are positions on screen. They equal the bus and output indices only while the
  // lists start at 0 and nothing is paged; after paging the outputs to 4, Cell(1, 0) is bus 1,
  // output 4.
  VexoTextWidget* Cell(int bus, int output) const {
    return static_cast<VexoTextWidget*>(Row(bus)->GetCells().at(output));
  }
  // Finds the entry by its visible text, so the texts used in the tests must match the menu's
  // exactly; a text that is not there is recorded as a failure.
  QAction* ControlAction(const QString& text) const {
    for (QAction* a : control->actions()) {
      if (a->text() == text) return a;
    }
    ADD_FAILURE() << text.toStdString();
    return nullptr;
  }
  // Each send of the mixer gateway: every address with its value.
  std::vector<std::map<std::string, ControlPointValue>> SentSince(size_t from) const {
    // One map per request, starting at send number from, which callers read from Sends().size()
    // before they act. An address listed twice in one request would show up once, with its last
    // value.
    std::vector<std::map<std::string, ControlPointValue>> out;
    const auto sends = mixer.Sends();
    for (size_t i = from; i < sends.size(); i++) {
      std::map<std::string, ControlPointValue> m;
      for (size_t k = 0; k < sends[i].addresses.size(); k++) {
        m[sends[i].addresses[k].ToString().Cstr()] = sends[i].values.at(k);
      }
      out.push_back(m);
    }
    return out;
  }
  static std::map<std::string, ControlPointValue> Expect(
      int16 kind, const std::vector<int16>& buses, const std::vector<int16>& outputs,
      const ControlPointValue& v) {
    // Builds the full cross product: buses 0 to 3 with outputs 0 to 2 give 12 entries, all holding
    // v.
    std::map<std::string, ControlPointValue> m;
    for (int16 b : buses) {
      for (int16 o : outputs) m[Crosspoint(kind, b, o).ToString().Cstr()] = v;
    }
    return m;
  }

  // Members are destroyed in reverse order, so the view goes before the gateways it was given and
  // the application goes last. Keep this order when adding members.
  OwnApplication app;
  WidgetTestGateway strips, mixer;
  BusOutputMatrixView view{&strips, &mixer, nullptr};
  QMenu* display = nullptr;
  QMenu* control = nullptr;
};

// Both ends are included: Range(8, 15) holds eight values. A last below first gives an empty list.
std::vector<int16> Range(int16 first, int16 last) {
  std::vector<int16> v;
  for (int16 i = first; i <= last; i++) v.push_back(i);
  return v;
}

TEST(BusOutputMatrixViewTest, ModesRebindEveryCellInOneBatchPerGateway) {
  if (RunInOwnProcess()) return;
  MatrixViewRig rig;
  ASSERT_EQ(8, rig.view.GetStrips().size());
  ASSERT_EQ(8, rig.Row(0)->GetCells().size());
  QSignalSpy changed(&rig.view, &BusOutputMatrixView::ModeChanged);
  struct Case {
    int action;
    const char* shortcut;
    int16 kind;
    QColor colour;
    const char* shot;
  };
  // The view starts in levels, so the cases begin with waits and end with levels. That makes every
  // case a true change of mode, which the count of three signals below relies on.
  const Case cases[] = {
      {1, "Ctrl+J", kz::WaitTime, QColor(255, 155, 255), "matrix-waits.png"},
      {2, "Ctrl+K", kz::FadeTime, QColor(255, 255, 105), "matrix-fades.png"},
      {0, "Ctrl+L", 0, QColor(205, 175, 255), "matrix-levels.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortcut);
    QAction* action = rig.display->actions().at(c.action);
    EXPECT_EQ(QKeySequence(QString::fromLatin1(c.shortcut)), action->shortcut());
    const size_t mixerCalls = rig.mixer.calls.size(), stripCalls = rig.strips.calls.size();
    action->trigger();
    EXPECT_EQ(static_cast<unsigned long>(c.action), rig.view.GetCurrentMode());
    for (int i = 0; i < 3; i++) EXPECT_EQ(i == c.action, rig.display->actions()[i]->isChecked());
    EXPECT_EQ(Crosspoint(c.kind, 2, 5), rig.Cell(2, 5)->GetSubscribedAddress());
    EXPECT_EQ(Crosspoint(c.kind, 7, 7), rig.Cell(7, 7)->GetSubscribedAddress());
    EXPECT_EQ(c.colour, rig.Cell(2, 5)->GetDefaultForegroundColor());
    // One outermost batch around every change on each gateway.
    auto batches = [](const WidgetTestGateway& g, size_t from) {
      // Counts a begin only at depth 0: begin, begin, end, end is one outer batch, while begin,
      // end, begin, end would be two.
      int outer = 0, depth = 0;
      for (size_t i = from; i < g.calls.size(); i++) {
        if (g.calls[i].what == "begin") outer += (depth++ == 0);
        if (g.calls[i].what == "end") depth--;
      }
      return outer;
    };
    EXPECT_EQ(1, batches(rig.mixer, mixerCalls));
    EXPECT_EQ(1, batches(rig.strips, stripCalls));
    // With one outer batch that opens with the first call and closes with the last, no change of
    // subscription can have slipped out before or after it.
    EXPECT_EQ("begin", rig.mixer.calls.at(mixerCalls).what);
    EXPECT_EQ("end", rig.mixer.calls.back().what);
    EXPECT_TRUE(rig.view.grab().save(ScreenshotPath(QString::fromLatin1(c.shot))));
  }
  EXPECT_EQ(3, changed.count());
  rig.display->actions().at(0)->trigger();
  EXPECT_EQ(3, changed.count()) << "the same mode changes nothing";

  // Rows made later bind to the mode of the moment.
  rig.view.SetCurrentMode(kMatrixModeFades);
  // Twelve outputs give the secondary pager somewhere to go. With cell 4 first, position 0 must
  // follow output 4, in the fades mode chosen before the change.
  rig.Configure("0-15", "0-11");
  rig.view.GetSecondaryPager()->SetFirstVisibleCellIndex(4, false, false);
  ASSERT_TRUE(WaitFor([&] {
    return rig.Cell(1, 0)->GetSubscribedAddress() == Crosspoint(kz::FadeTime, 1, 4);
  }));
}

TEST(BusOutputMatrixViewTest, TheModeIsArchivedAndRestoredOnce) {
  if (RunInOwnProcess()) return;
  MatrixViewRig rig;
  QSignalSpy changed(&rig.view, &BusOutputMatrixView::ModeChanged);
  struct Case {
    int32 stored;  // -100: no field
    unsigned long mode;
    int emitted;
  };
  // The cases share one view, so the expected signal count depends on the mode the case before
  // left behind: the second 2 emits nothing. A missing field means levels. 7 clamps to 2 and -3 to
  // 0, so a negative number must not turn into a huge unsigned one on the way.
  const Case cases[] = {{2, 2, 1}, {2, 2, 0}, {-100, 0, 1}, {1, 1, 1}, {7, 2, 1}, {-3, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    korvel::Message m;
    if (c.stored != -100) {
      ASSERT_EQ(korvel::B_NO_ERROR, m.AddInt32(kMatrixModeField, c.stored));
    }
    changed.clear();
    ASSERT_EQ(korvel::B_NO_ERROR, rig.view.SetFromArchive(m));
    EXPECT_EQ(c.mode, rig.view.GetCurrentMode());
    EXPECT_EQ(c.emitted, changed.count());
    EXPECT_TRUE(rig.view.GetModeAction(c.mode)->isChecked());
  }
  korvel::Message out;
  rig.view.SetCurrentMode(kMatrixModeWaits);
  ASSERT_EQ(korvel::B_NO_ERROR, rig.view.SaveToArchive(out));
  int32 saved = -1;
  ASSERT_EQ(korvel::B_NO_ERROR, out.FindInt32(kMatrixModeField, saved));
  EXPECT_EQ(1, saved);
}

TEST(BusOutputMatrixViewTest, ClearsWriteTheModesValueInOneRequestLeavingOutRefusedPoints) {
  if (RunInOwnProcess()) return;
  MatrixViewRig rig("0-3", "0-2");
  // The refusal is for the level address alone. The levels clear therefore sends 11 of the 12
  // crosspoints, and the fades clear further down still sends all 12.
  rig.mixer.SetRight(0, Crosspoint(0, 1, 2), false);
  size_t from = rig.mixer.Sends().size();
  rig.ControlAction(QStringLiteral("Clear Matrix"))->trigger();
  auto expected = MatrixViewRig::Expect(0, Range(0, 3), Range(0, 2), FloatValue(-90.0f));
  expected.erase(Crosspoint(0, 1, 2).ToString().Cstr());
  ASSERT_EQ(1u, rig.SentSince(from).size());
  EXPECT_EQ(expected, rig.SentSince(from)[0]);

  // The mode selects the value as well as the address: levels are cleared with the float -90,
  // fades with the integer 0.
  rig.view.SetCurrentMode(kMatrixModeFades);
  from = rig.mixer.Sends().size();
  rig.ControlAction(QStringLiteral("Clear Matrix"))->trigger();
  ASSERT_EQ(1u, rig.SentSince(from).size());
  EXPECT_EQ(MatrixViewRig::Expect(kz::FadeTime, Range(0, 3), Range(0, 2), Int32Value(0)),
            rig.SentSince(from)[0]);

  // Every crosspoint refused: no request at all.
  for (int16 b = 0; b <= 3; b++) {
    for (int16 o = 0; o <= 2; o++) rig.mixer.SetRight(0, Crosspoint(kz::FadeTime, b, o), false);
  }
  from = rig.mixer.Sends().size();
  rig.ControlAction(QStringLiteral("Clear Matrix"))->trigger();
  EXPECT_TRUE(rig.SentSince(from).empty());
}

TEST(BusOutputMatrixViewTest, ClearDisplayedRegionWritesOnlyTheCrosspointsOnScreen) {
  if (RunInOwnProcess()) return;
  MatrixViewRig rig("0-15", "0-15");
  // Pages the buses and leaves the outputs at their start, so the two dimensions show different
  // ranges and a mix-up between them would be noticed.
  rig.view.SetPrimaryFirstVisibleIndex(8);
  ASSERT_TRUE(WaitFor([&] { return rig.view.IsDisplayedIndex(0, 8); }));
  EXPECT_FALSE(rig.view.IsDisplayedIndex(0, 7));
  EXPECT_FALSE(rig.view.IsDisplayedIndex(1, 8));
  const size_t from = rig.mixer.Sends().size();
  rig.ControlAction(QStringLiteral("Clear Displayed Region"))->trigger();
  ASSERT_EQ(1u, rig.SentSince(from).size());
  EXPECT_EQ(MatrixViewRig::Expect(0, Range(8, 15), Range(0, 7), FloatValue(-90.0f)),
            rig.SentSince(from)[0]);
  // Eight buses by eight outputs, out of 256 configured crosspoints.
  EXPECT_EQ(64u, rig.SentSince(from)[0].size());
}

TEST(BusOutputMatrixViewTest, DiagonalsClearThenOpenMatchingPairsInLevels) {
  if (RunInOwnProcess()) return;
  MatrixViewRig rig("0-7", "0-3,6");
  // Starts in waits to show that the diagonal entries write levels whatever mode is on display.
  rig.view.SetCurrentMode(kMatrixModeWaits);
  size_t from = rig.mixer.Sends().size();
  rig.ControlAction(QStringLiteral("Set Diagonal"))->trigger();
  // All five outputs also exist as buses, so the diagonal has five points, the last one {6, 6}.
  // The clear before it covers 8 x 5 = 40.
  const std::vector<int16> outputs = {0, 1, 2, 3, 6};
  const auto cleared = MatrixViewRig::Expect(0, Range(0, 7), outputs, FloatValue(-90.0f));
  std::map<std::string, ControlPointValue> diagonal;
  for (int16 i : outputs) diagonal[Crosspoint(0, i, i).ToString().Cstr()] = FloatValue(0.0f);
  auto sent = rig.SentSince(from);
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(40u, sent[0].size());
  EXPECT_EQ(cleared, sent[0]);
  EXPECT_EQ(diagonal, sent[1]);

  from = rig.mixer.Sends().size();
  rig.ControlAction(QStringLiteral("Set Diagonal, Buses, Outputs"))->trigger();
  sent = rig.SentSince(from);
  // The order counts: the clear must precede the diagonal, or it would close the points just
  // opened. The bus levels and the output levels follow as a request each.
  ASSERT_EQ(4u, sent.size());
  EXPECT_EQ(cleared, sent[0]);
  EXPECT_EQ(diagonal, sent[1]);
  std::map<std::string, ControlPointValue> buses, outs;
  for (int16 b : Range(0, 7)) {
    buses[ControlPointAddress(kz::Bus, kz::Level, b).ToString().Cstr()] = FloatValue(0.0f);
  }
  for (int16 o : outputs) {
    outs[ControlPointAddress(kz::Output, kz::Level, o).ToString().Cstr()] = FloatValue(0.0f);
  }
  EXPECT_EQ(buses, sent[2]);
  EXPECT_EQ(outs, sent[3]);

  // Straight calls in a time mode draw no diagonal.
  from = rig.mixer.Sends().size();
  // Not even the cleared values are sent here: with diagonal set, a time mode makes the whole call
  // do nothing.
  rig.view.SetAllValues(true, false, kMatrixModeWaits);
  EXPECT_TRUE(rig.SentSince(from).empty());
}

TEST(BusOutputMatrixViewTest, TheCellFontIsFittedOnceAfterTheLastOfSeveralResizes) {
  if (RunInOwnProcess()) return;
  MatrixViewRig rig;
  // The first layout causes a fit of its own, which has to be over before the starting count is
  // read.
  ASSERT_TRUE(WaitFor([&] { return rig.view.GetFontFitCount() >= 1; })) << "the first layout";
  const uint32 before = rig.view.GetFontFitCount();
  // The resizes follow each other without a wait in between, so the three should lead to a single
  // fit.
  for (int w : {700, 800, 1100}) rig.view.resize(w, 400);
  const uint64 lastResize = korvel::GetRunTime64();
  ASSERT_TRUE(WaitFor([&] { return rig.view.GetFontFitCount() > before; }, 3000));
  EXPECT_EQ(before + 1, rig.view.GetFontFitCount());
  // Both times are in microseconds, so 250000 is the 250 ms delay.
  EXPECT_GE(rig.view.GetLastFontFitTime(), lastResize + 250000) << "250 ms after the last";
  // Every cell shares the first cell's font.
  const QFont font = rig.Cell(0, 0)->GetDrawFont();
  EXPECT_EQ(font, rig.Cell(7, 7)->GetDrawFont());
  EXPECT_EQ(font, rig.Cell(3, 2)->GetDrawFont());
}

TEST(BusOutputMatrixViewTest, TheHeaderCornerStandsAboveTheRowHeads) {
  if (RunInOwnProcess()) return;
  MatrixViewRig rig("0-7", "0-7");
  // The second list reaches three-digit bus numbers, which checks that the corner still matches
  // the row heads after a change of configuration.
  for (const char* buses : {"0-7", "0-199"}) {
    SCOPED_TRACE(buses);
    rig.Configure(buses, "0-7");
    QWidget* corner = rig.view.GetHeader()->GetCorner();
    ASSERT_NE(nullptr, corner);
    BusOutputMatrixStrip* row = rig.Row(0);
    ASSERT_TRUE(WaitFor([&] {
      // Compares with the label's minimum width rather than its present one, as that is the width
      // the corner is built from.
      return corner->width() == row->GetSelectButton()->width() + row->GetLabel()->minimumWidth();
    }));
    // Equal limits mean a fixed width, which a layout cannot stretch away from the row heads.
    EXPECT_EQ(corner->minimumWidth(), corner->maximumWidth());
  }
  const auto buttons = rig.view.GetHeader()->GetCorner()->findChildren<QAbstractButton*>();
  EXPECT_EQ(2, buttons.size());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
