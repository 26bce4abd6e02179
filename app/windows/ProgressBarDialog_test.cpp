// The progress dialog offscreen, its bars fed by a recording window's fractions and a recording
// mixer gateway's DSP values, on a clock the tests move by hand.
#include "app/windows/ProgressBarDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/ProjectChecksumWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/ProgressTestSupport.h"

namespace vexo {
namespace {

using testing::ConfigBuilder;
using testing::Int32Value;
using testing::ProgressRecordingWindow;
using testing::ScopedProgressClock;
using Item = ProgressBarDialog::ProgressBarItem;

// n counts from 0 as in the configuration, so DspChecksum(0) feeds the row labelled "DSP #1".
ControlPointAddress DspChecksum(int16 n) { return ControlPointAddress(kz::DSP, kz::Checksum, n); }
ControlPointAddress DspCounter(int16 n) {
  return ControlPointAddress(kz::DSP, kz::Track, kz::Count, n);
}
const ControlPointAddress kServerChecksum(kz::Server, kz::Checksum);
const ControlPointAddress kSystemType(kz::System, kz::Type);

// A configuration whose only content is the frame list, written as ranges: "0-2" stands for DSPs
// 0, 1 and 2.
ControlPointValue Frames(const char* ranges) {
  return ConfigBuilder().Single(ControlPointAddress(kz::Frame), ranges).BuildValue();
}

struct ApplicationDeleter {
  ~ApplicationDeleter() { delete VexoApplication::GetInstance(); }
};

// The application, a recording window, a dialog of its own on the recording gateway, shown.
class ProgressBarDialogTest : public ::testing::Test {
 protected:
  // Qt needs the application before any widget, so the window and dialog are made here and not
  // with the fixture. Each test calls this only after RunInOwnProcess() has returned false.
  bool Start() {
    if (VexoApplication::CreateVexoApplication(testing::ProgramArguments()) == nullptr) {
      return false;
    }
    window.reset(new ProgressRecordingWindow);
    // The window is the parent and deletes the dialog; the QPointer only watches it.
    dialog = new ProgressBarDialog(window.get(), &gateway);
    dialog->show();
    return true;
  }
  Item* Add(int32 id, int32 mode, const char* title = "Sending") {
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns one.
    EXPECT_EQ(korvel::B_NO_ERROR,
              dialog->AddProgressBar(id, QString::fromLatin1(title), kProjectServerLinkTag, false,
                                     mode));
    return dialog->GetItem(id);
  }
  static std::vector<std::string> Texts(const Item* item) {
    std::vector<std::string> out;
    for (uint32 i = 0; i < item->GetRows().GetNumItems(); i++) {
      out.push_back(item->GetRowLabels()[i]->text().toStdString() + " " +
                    item->GetRows()[i]->text().toStdString());
    }
    return out;
  }

  ApplicationDeleter deleter;  // goes last
  // Members are destroyed in reverse order, so the window, with the dialog and its bars, goes
  // before the gateway that the bars have to leave.
  testing::WidgetTestGateway gateway;
  ScopedProgressClock clock;
  std::unique_ptr<ProgressRecordingWindow> window;
  QPointer<ProgressBarDialog> dialog;
};

// Follows one checksum bar through its whole life: transfer, done, waiting for rows, lingering and
// removal. The clock stands still unless the test advances it, so each boundary can be hit
// exactly.
TEST_F(ProgressBarDialogTest, ChecksumRowsFollowTheirDSPsAndTheBarGoesOnceEveryRowIsReady) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  Item* item = Add(7, kProgressChecksums);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(2u, gateway.LiveCount(item)) << "the configuration and the system type";
  EXPECT_FALSE(item->AreRowsValid());
  window->fractions[7] = 0.5f;
  dialog->UpdateProgress();
  EXPECT_EQ(50, item->GetProgressBar()->value());

  gateway.Deliver(ConfigBuilder::Address(), Frames("0-2"));
  ASSERT_TRUE(item->AreRowsValid());
  // The three frames plus the emulator's row.
  ASSERT_EQ(4u, item->GetRows().GetNumItems());
  gateway.Deliver(kServerChecksum, Int32Value(42));
  gateway.Deliver(DspChecksum(kEmulatorDSPIndex), Int32Value(42));
  gateway.Deliver(DspChecksum(0), Int32Value(42));
  // The one value that differs from the server's 42. DSP #3 gets no value at all, so the two ways
  // of not matching appear side by side.
  gateway.Deliver(DspChecksum(1), Int32Value(41));
  // Before the end marker every row with a value reads NOT READY.
  EXPECT_EQ((std::vector<std::string>{"Emulator status: NOT READY", "DSP #1 status: NOT READY",
                                      "DSP #2 status: NOT READY", "DSP #3 status: Unknown"}),
            Texts(item));
  dialog->UpdateProgress();
  EXPECT_EQ(50, item->GetProgressBar()->value()) << "the transfer, until done";

  item->SetDone();
  // Raised to 1 so that the 50 below can come only from the rows, 2 matching of 4; the transfer
  // alone would now show 100.
  window->fractions[7] = 1.0f;
  EXPECT_EQ((std::vector<std::string>{"Emulator status: Ready", "DSP #1 status: Ready",
                                      "DSP #2 status: NOT READY", "DSP #3 status: Unknown"}),
            Texts(item));
  dialog->UpdateProgress();
  EXPECT_EQ(50, item->GetProgressBar()->value()) << "rows done over rows";
  EXPECT_EQ(kNoRemovalTime, item->GetRemovalTime());
  // Waiting does not count as lingering: with a row still unmatched no removal time is set,
  // however far the clock moves.
  clock.Advance(10 * kProgressLingerMicros);
  dialog->UpdateProgress();
  ASSERT_NE(dialog->GetItem(7), nullptr) << "a row not ready keeps the bar";

  gateway.Deliver(DspChecksum(1), Int32Value(42));
  gateway.Deliver(DspChecksum(2), Int32Value(42));
  // The first tick that finds all four rows matching, so it starts the linger at the current
  // clock.
  dialog->UpdateProgress();
  EXPECT_EQ(100, item->GetProgressBar()->value());
  EXPECT_EQ(testing::gProgressNow + kProgressLingerMicros, item->GetRemovalTime());
  // One microsecond short of the removal time, where the bar must stay; the next step lands
  // exactly on it, where the bar must go.
  clock.Advance(kProgressLingerMicros - 1);
  dialog->UpdateProgress();
  ASSERT_NE(dialog->GetItem(7), nullptr);
  clock.Advance(1);
  dialog->UpdateProgress();
  EXPECT_EQ(dialog->GetItem(7), nullptr);
  EXPECT_TRUE(dialog->NeedsResize());
  EXPECT_EQ(0u, gateway.LiveCount(item)) << "the bar left the gateway";
}

// Two frames make three rows, and only the emulator's gets a value. The bar therefore shows 1 of
// 3, or 33, in every case, and only its removal depends on the system type.
TEST_F(ProgressBarDialogTest, WithSystemTypeZeroOnlyTheEmulatorRowMustBeReady) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  struct Case {
    const char* what;
    ControlPointValue type;
    bool firstRowOnly;
  };
  const Case cases[] = {
      {"type 0", Int32Value(0), true},
      {"type 3", Int32Value(3), false},
      {"no integer", ControlPointValue("x"), true},
  };
  int32 id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Item* item = Add(++id, kProgressChecksums);
    ASSERT_NE(item, nullptr);
    gateway.Deliver(ConfigBuilder::Address(), Frames("0-1"));
    gateway.Deliver(kSystemType, c.type);
    EXPECT_EQ(c.firstRowOnly, item->IsFirstRowOnly());
    gateway.Deliver(kServerChecksum, Int32Value(9));
    gateway.Deliver(DspChecksum(kEmulatorDSPIndex), Int32Value(9));
    item->SetDone();
    dialog->UpdateProgress();
    EXPECT_EQ(33, item->GetProgressBar()->value()) << "the fraction counts every row";
    // The tick above started the linger where the emulator's row was enough. With type 3 the rows
    // without a value fail first, so no linger began and the bar stays.
    clock.Advance(kProgressLingerMicros);
    dialog->UpdateProgress();
    EXPECT_EQ(dialog->GetItem(id) == nullptr, c.firstRowOnly);
    // Clears the bar that type 3 leaves behind, so it takes no part in the next case.
    dialog->RemoveItems(true);
  }
}

TEST_F(ProgressBarDialogTest, TrackFromTopRowsCompareTheDSPCountersWithTheWindowsCounter) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  // Set before the configuration arrives, because rows take the window's counter when they are
  // built.
  window->SetExpectedTrackFromTopCounter(5);
  Item* item = Add(1, kProgressTrackFromTop);
  gateway.Deliver(ConfigBuilder::Address(), Frames("3"));
  ASSERT_EQ(2u, item->GetRows().GetNumItems());
  EXPECT_EQ("DSP #4 status:", item->GetRowLabels()[1]->text().toStdString());
  EXPECT_EQ(5u, item->GetRows()[0]->GetExpectedValue());
  // Both DSPs report 6 while the rows still expect 5, so neither matches even though the bar is
  // done.
  gateway.Deliver(DspCounter(kEmulatorDSPIndex), Int32Value(6));
  gateway.Deliver(DspCounter(3), Int32Value(6));
  item->SetDone();
  EXPECT_EQ(0u, item->CountMatchingRows());

  // Only the expectation changes and no new value is delivered; both rows match at once, and 2 of
  // 2 shows 100.
  item->SetExpectedTrackFromTopCounter(6);
  EXPECT_EQ(ProgressBarDialog::tr("Sending Data to DSPs") +
                GetSpecialChar(11, item->GetTitleLabel()->fontMetrics()),
            item->GetTitleLabel()->text());
  EXPECT_EQ(2u, item->CountMatchingRows());
  dialog->UpdateProgress();
  EXPECT_EQ(100, item->GetProgressBar()->value());

  // A window that expects no counter lets a finished mode-2 bar go at once.
  Item* other = Add(2, kProgressTrackFromTop);
  // This test delivers bar 2 no configuration of its own, and it needs none: the check for -1
  // comes before the one for valid rows.
  other->SetDone();
  window->SetExpectedTrackFromTopCounter(-1);
  // Bar 1 is done and in the same mode, so this tick removes it too; item must not be used
  // afterwards.
  dialog->UpdateProgress();
  EXPECT_EQ(dialog->GetItem(2), nullptr);
  // A checksum bar keeps its own title.
  Item* checksums = Add(3, kProgressChecksums, "Project");
  // The mode check returns before the title is touched.
  checksums->SetExpectedTrackFromTopCounter(6);
  EXPECT_EQ("Project", checksums->GetTitleLabel()->text().toStdString());
}

TEST_F(ProgressBarDialogTest, BarsGoByTheirModesAndReplaceOneAnother) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  struct Case {
    const char* what;
    int32 mode;
    const char* frames;   // the configuration delivered, null for none
    bool goneAtFirstTick;
    bool goneAfterLinger;
  };
  // Mode 3 has no row test but still lingers, unlike the plain mode. The case without a
  // configuration must stay last, since its bar is still needed after the loop.
  const Case cases[] = {
      {"plain", kProgressPlain, nullptr, true, true},
      {"another mode", 3, nullptr, false, true},
      {"no DSP in the configuration", kProgressChecksums, "", false, true},
      {"no configuration", kProgressChecksums, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Item* item = Add(1, c.mode);
    if (c.frames != nullptr) gateway.Deliver(ConfigBuilder::Address(), Frames(c.frames));
    EXPECT_EQ(0u, item->GetRows().GetNumItems());
    // A tick before SetDone must leave a bar of any mode in place.
    dialog->UpdateProgress();
    ASSERT_NE(dialog->GetItem(1), nullptr) << "not done";
    item->SetDone();
    // For the bars that linger, this tick sets the removal time, so advancing by exactly the
    // linger makes the next tick remove them.
    dialog->UpdateProgress();
    EXPECT_EQ(dialog->GetItem(1) == nullptr, c.goneAtFirstTick);
    clock.Advance(kProgressLingerMicros);
    dialog->UpdateProgress();
    EXPECT_EQ(dialog->GetItem(1) == nullptr, c.goneAfterLinger);
  }
  // The bar that waits for its configuration goes when the dialog closes.
  ASSERT_NE(dialog->GetItem(1), nullptr);
  dialog->close();
  EXPECT_TRUE(dialog->GetItems().IsEmpty());

  // The dialog is closed by now but still takes bars. The QPointer turns null when the first bar
  // is deleted, which happens inside the second Add.
  QPointer<Item> first = Add(4, kProgressPlain, "first");
  Item* second = Add(4, kProgressPlain, "second");
  EXPECT_TRUE(first.isNull()) << "the old bar was deleted";
  EXPECT_EQ(1u, dialog->GetItems().GetNumItems());
  EXPECT_EQ("second", second->GetTitleLabel()->text().toStdString());
}

// The bar is plain and not marked done, so it survives every tick and one item serves all the
// cases.
TEST_F(ProgressBarDialogTest, TheBarShowsTheWindowsFractionRoundedHalfUp) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  Item* item = Add(3, kProgressPlain);
  // 0.125 is exact in binary, so 12.5 is a true half and tells rounding up (13) from truncation
  // (12). The last two cases lie outside 0 to 1 and are held at the ends.
  const struct {
    float fraction;
    int shown;
  } cases[] = {{0.5f, 50}, {0.125f, 13}, {0.0f, 0}, {1.0f, 100}, {2.0f, 100}, {-1.0f, 0}};
  for (const auto& c : cases) {
    window->fractions[3] = c.fraction;
    dialog->UpdateProgress();
    EXPECT_EQ(c.shown, item->GetProgressBar()->value()) << c.fraction;
  }
  window->fractions.clear();
  dialog->UpdateProgress();
  EXPECT_EQ(0, item->GetProgressBar()->value()) << "an id the window does not know";
}

TEST_F(ProgressBarDialogTest, TwoBarsStandSideBySide) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  Item* plain = Add(1, kProgressPlain, "Saving Project");
  Item* rows = Add(2, kProgressChecksums, "Sending Project");
  gateway.Deliver(ConfigBuilder::Address(), Frames("0-3"));
  gateway.Deliver(kServerChecksum, Int32Value(1));
  // The emulator and DSPs 0 and 1 match, DSP 2 differs and DSP 3 stays without a value, so the
  // picture shows all three row texts and a bar at 3 of 5, or 60.
  for (int16 n : {kEmulatorDSPIndex, int16(0), int16(1)}) gateway.Deliver(DspChecksum(n), Int32Value(1));
  gateway.Deliver(DspChecksum(2), Int32Value(2));
  rows->SetDone();
  window->fractions[1] = 0.4f;
  dialog->UpdateProgress();
  // Fits the dialog to the rows that arrived after it was shown, before positions are compared and
  // the picture is taken.
  dialog->adjustSize();
  ASSERT_TRUE(testing::WaitFor([&] { return plain->isVisible() && rows->isVisible(); }));
  // Both bars are children of the dialog, so their geometries share one coordinate system. The
  // earlier bar stands on the left, and the tops agree although the heights differ.
  EXPECT_LT(plain->geometry().right(), rows->geometry().left());
  EXPECT_EQ(plain->geometry().top(), rows->geometry().top());
  EXPECT_TRUE(dialog->grab().save(testing::ScreenshotPath(QStringLiteral("progress-bars.png"))));
}

}  // namespace
}  // namespace vexo
