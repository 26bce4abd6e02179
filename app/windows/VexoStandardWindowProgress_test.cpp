// The console window's progress operations: first against a window that records its sends (ids,
// markers, echoes through the three receive handlers, disconnects, the dialog and its timer),
// then against the simulator's mixerd and cued run as processes on a test instance.
#include <gtest/gtest.h>

#include <QTimer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/windows/ProgressBarDialog.h"
#include "app/windows/ProgressTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace {

using testing::ProgressRecordingWindow;
using Completed = std::vector<std::pair<long, bool>>;

// The application and one recording window, deleted in that order's reverse.
struct RecordingSetup {
  // A failed application leaves window null as well, so the single ASSERT_NE on window at the top
  // of the tests covers both failures.
  RecordingSetup() {
    app.reset(VexoApplication::CreateVexoApplication(testing::ProgramArguments()));
    if (app) window.reset(new ProgressRecordingWindow);
  }
  // Must stay declared before window: members are destroyed in reverse order, and a widget needs
  // its application object alive until it is gone.
  std::unique_ptr<VexoApplication> app;
  std::unique_ptr<ProgressRecordingWindow> window;
};

// Walks one window through the whole life of its operations: two succeed in starting, two are
// refused, one ends by its echo and one by the loss of its link. The later steps rely on the ids
// and the completed list left by the earlier ones.
TEST(VexoStandardWindowProgressTest, OperationsTakeConsecutiveIdsAndEndWithTheirEchoes) {
  if (testing::RunInOwnProcess()) return;
  RecordingSetup s;
  ASSERT_NE(s.window, nullptr);
  ProgressRecordingWindow& w = *s.window;
  EXPECT_EQ(w.GetProgressBarDialog(), nullptr);

  // Ids start at 0 and are counted per window, not per link: the operation on the project link
  // gets 0 and the next one, on the mixer link, gets 1.
  EXPECT_EQ(0, w.BeginProgressBarOperation(QStringLiteral("Saving"), kProjectServerLinkTag, true,
                                           kProgressPlain));
  EXPECT_EQ(1, w.BeginProgressBarOperation(QStringLiteral("Firmware"), kMixerLinkTag, false,
                                           kProgressPlain));
  ProgressBarDialog* dialog = w.GetProgressBarDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->parentWidget(), &w);
  ASSERT_EQ(2u, dialog->GetItems().GetNumItems());
  EXPECT_TRUE(dialog->GetItem(0)->IsIncoming());
  EXPECT_EQ(kMixerLinkTag, dialog->GetItem(1)->GetLinkTag());
  ASSERT_NE(w.GetProgressTimer(), nullptr);
  EXPECT_TRUE(w.GetProgressTimer()->isActive());
  // QTimer intervals are in milliseconds, so the bars are refreshed about five times a second.
  EXPECT_EQ(200, w.GetProgressTimer()->interval());

  // A link that is down spends the id and shows nothing.
  w.linkUp[kProjectServerLinkTag] = false;
  EXPECT_EQ(-1, w.BeginProgressBarOperation(QStringLiteral("Merge"), kProjectServerLinkTag, false,
                                            kProgressPlain));
  // Operations 0 and 1 started and the refused one used up 2, so the next id is 3 although only
  // two bars exist.
  EXPECT_EQ(3, w.GetNextProgressOperationID());
  EXPECT_EQ(nullptr, dialog->GetItem(2));
  EXPECT_FALSE(w.GetPendingProgressOperations().ContainsKey(2));
  EXPECT_EQ(-1, w.BeginProgressBarOperation(QStringLiteral("Web"), 7, false, kProgressPlain))
      << "no such link";
  // Restored before operation 0 ends, because its end marker goes out over this link.
  w.linkUp[kProjectServerLinkTag] = true;

  EXPECT_EQ(korvel::B_NO_ERROR, w.EndProgressBarOperation(0));
  // Id 2 was spent by the refused begin and 99 was never given out. Neither is pending, so ending
  // them fails, and the marker count below shows that nothing was sent for them.
  EXPECT_EQ(korvel::B_ERROR, w.EndProgressBarOperation(2));
  EXPECT_EQ(korvel::B_ERROR, w.EndProgressBarOperation(99));
  const auto markers = w.Markers();
  // Begin 0, begin 1 and end 0. The refused begins and the failed ends leave no marker, so a stray
  // send would show up here as a fourth entry.
  ASSERT_EQ(3u, markers.size());
  EXPECT_TRUE(markers[0].link == kProjectServerLinkTag && markers[0].begin && markers[0].id == 0);
  EXPECT_TRUE(markers[1].link == kMixerLinkTag && markers[1].begin && markers[1].id == 1);
  EXPECT_TRUE(markers[2].link == kProjectServerLinkTag && !markers[2].begin && markers[2].id == 0);

  // Echoes: a begin echo is a marker and changes nothing; another pong is no marker.
  EXPECT_EQ(korvel::B_NO_ERROR,
            w.CheckForProgressReports(*ProgressRecordingWindow::Echo(kProgressBeginField, 0)(), true));
  // The result tells a marker echo from any other pong: a pong without the progress fields gives
  // B_ERROR, while the begin echo above gave B_NO_ERROR.
  EXPECT_EQ(korvel::B_ERROR,
            w.CheckForProgressReports(korvel::Message(korvel::PR_RESULT_PONG), true));
  // Operation 0 has already sent its end marker, yet it is not complete: completion waits for the
  // echo of that marker, not for the send.
  EXPECT_TRUE(w.completed.empty());
  // The end echo through the project link's receive handler.
  w.MessageReceivedFromAutomation(ProgressRecordingWindow::Echo(kProgressEndField, 0));
  EXPECT_EQ((Completed{{0, true}}), w.completed);
  EXPECT_TRUE(dialog->GetItem(0)->IsDone());
  EXPECT_FALSE(dialog->GetItem(1)->IsDone());
  // The same echo again, and a completion of what is no longer pending, are ignored.
  EXPECT_EQ(korvel::B_NO_ERROR,
            w.CheckForProgressReports(*ProgressRecordingWindow::Echo(kProgressEndField, 0)(), true));
  // Completing an operation takes it out of the pending table, so a second completion finds no
  // entry, returns B_ERROR and adds nothing to the completed list.
  EXPECT_EQ(korvel::B_ERROR, w.ProgressBarCompleted(0, true));
  EXPECT_EQ(1u, w.completed.size());

  // Dropping the server links fails whatever is pending; later echoes are ignored.
  w.DisconnectFromServers();
  // Operation 1 had sent its begin marker but no end. The disconnect still answers it, with false,
  // so that no bar is left waiting for an echo that cannot come.
  EXPECT_EQ((Completed{{0, true}, {1, false}}), w.completed);
  EXPECT_TRUE(dialog->GetItem(1)->IsDone());
  EXPECT_TRUE(w.GetPendingProgressOperations().IsEmpty());
  // Operation 1 was answered by the disconnect, so its late echo must neither turn the failure
  // into a success nor add a third entry.
  w.MessageReceivedFromMixer(ProgressRecordingWindow::Echo(kProgressEndField, 1));
  EXPECT_EQ(2u, w.completed.size());
}

// Runs the same begin, end and echo sequence over three links, calling each link's handler through
// a member pointer. A handler that failed to hand its pongs to the progress check would leave the
// completed list empty.
TEST(VexoStandardWindowProgressTest, EachLinksReceiveHandlerPassesTheEchoesOn) {
  if (testing::RunInOwnProcess()) return;
  RecordingSetup s;
  ASSERT_NE(s.window, nullptr);
  ProgressRecordingWindow& w = *s.window;
  using Handler = void (ProgressRecordingWindow::*)(korvel::MessageRef);
  const struct {
    NetworkLinkTag link;
    Handler handler;
  } cases[] = {{kMixerLinkTag, &ProgressRecordingWindow::MessageReceivedFromMixer},
               {kProjectServerLinkTag, &ProgressRecordingWindow::MessageReceivedFromAutomation},
               {kHostDaemonLinkTag, &ProgressRecordingWindow::MessageReceivedFromHost}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // The window lives through the whole loop, so the ids go on counting from one round to the
    // next. The checks therefore use the returned id and not a constant.
    const long id = w.BeginProgressBarOperation(QStringLiteral("Op"), c.link, false, 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(korvel::B_NO_ERROR, w.EndProgressBarOperation(id));
    // Drops the completions of earlier rounds, so that the comparisons below see this round's
    // alone.
    w.completed.clear();
    (w.*c.handler)(ProgressRecordingWindow::Echo(kProgressBeginField, static_cast<int32>(id)));
    EXPECT_TRUE(w.completed.empty());
    (w.*c.handler)(ProgressRecordingWindow::Echo(kProgressEndField, static_cast<int32>(id)));
    EXPECT_EQ((Completed{{id, true}}), w.completed);
  }
}

// Calls UpdateProgressBarDialog by hand in place of the timer's ticks, so each tick's effect can
// be checked without waiting. Winding down takes two ticks: the first removes the finished bar and
// hides the dialog, the second stops the timer.
TEST(VexoStandardWindowProgressTest, TheDialogHidesAtTheTickAfterItsLastBarAndTheTimerStopsNext) {
  if (testing::RunInOwnProcess()) return;
  RecordingSetup s;
  ASSERT_NE(s.window, nullptr);
  ProgressRecordingWindow& w = *s.window;
  w.UpdateProgressBarDialog();  // no dialog yet: nothing
  const long id = w.BeginProgressBarOperation(QStringLiteral("Save"), 1, true, kProgressPlain);
  ASSERT_GE(id, 0);
  w.fractions[id] = 0.25f;
  w.UpdateProgressBarDialog();
  ProgressBarDialog* dialog = w.GetProgressBarDialog();
  // The bar counts in percent: a fraction of 0.25 shows as 25.
  EXPECT_EQ(25, dialog->GetItem(static_cast<int32>(id))->GetProgressBar()->value());
  ASSERT_EQ(korvel::B_NO_ERROR, w.ProgressBarCompleted(id, true));
  // Completion marks the bar as done but leaves it in place; the dialog stays up until the next
  // tick clears it.
  EXPECT_TRUE(dialog->isVisible());

  w.UpdateProgressBarDialog();
  EXPECT_TRUE(dialog->GetItems().IsEmpty());
  EXPECT_FALSE(dialog->isVisible());
  // The tick that hides the dialog leaves the timer running. Only a tick that finds no bars at its
  // start stops it, which is the next call.
  EXPECT_TRUE(w.GetProgressTimer()->isActive());
  w.UpdateProgressBarDialog();
  EXPECT_FALSE(w.GetProgressTimer()->isActive());

  // The next operation brings both back.
  ASSERT_GE(w.BeginProgressBarOperation(QStringLiteral("Save"), 1, true, kProgressPlain), 0);
  // The hidden dialog is used again and not replaced, so a pointer to it taken earlier stays valid
  // from one operation to the next.
  EXPECT_EQ(dialog, w.GetProgressBarDialog());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(w.GetProgressTimer()->isActive());
}

TEST(VexoStandardWindowProgressTest, TheExpectedCounterReachesEveryTrackFromTopBar) {
  if (testing::RunInOwnProcess()) return;
  RecordingSetup s;
  ASSERT_NE(s.window, nullptr);
  ProgressRecordingWindow& w = *s.window;
  // The value a window starts with, before any counter has been set.
  EXPECT_EQ(-666, w.GetExpectedTrackFromTopCounter());
  // Setting the counter must work while no dialog exists to pass it on to. The later 4 replaces
  // this 3 in the window and in the dialog.
  w.SetExpectedTrackFromTopCounter(3);  // no dialog yet
  const long plain = w.BeginProgressBarOperation(QStringLiteral("Save"), 1, true, kProgressPlain);
  const long first = w.BeginProgressBarOperation(QStringLiteral("Track"), 1, false,
                                                 kProgressTrackFromTop);
  const long second = w.BeginProgressBarOperation(QStringLiteral("Track"), 1, false,
                                                  kProgressTrackFromTop);
  ASSERT_GE(plain, 0);
  ProgressBarDialog* dialog = w.GetProgressBarDialog();
  w.SetExpectedTrackFromTopCounter(4);
  EXPECT_EQ(4, w.GetExpectedTrackFromTopCounter());
  EXPECT_EQ(4, dialog->GetExpectedTrackFromTopCounter());
  // Bars begun with kProgressTrackFromTop show the dialog's own text in place of the title given,
  // "Track". The expected text goes through the dialog's tr, so the check holds in a translated
  // run as well.
  for (long id : {first, second}) {
    EXPECT_TRUE(dialog->GetItem(static_cast<int32>(id))
                    ->GetTitleLabel()
                    ->text()
                    .startsWith(ProgressBarDialog::tr("Sending Data to DSPs")));
  }
  // A plain bar in the same dialog keeps the title it was begun with, whatever the counter says.
  EXPECT_EQ("Save", dialog->GetItem(static_cast<int32>(plain))->GetTitleLabel()->text().toStdString());
}

class VexoStandardWindowProgressLinksTest : public testing::WindowLinksTest {
 protected:
  // A recording window that passes its sends to its real links, connected to the instance.
  void ConnectRecordingWindow() {
    // A fatal assertion inside a helper only leaves that helper. Each call is wrapped so that this
    // function stops too, and the tests wrap their call to it for the same reason.
    ASSERT_NO_FATAL_FAILURE(StartServers());
    _deleter.reset(new testing::ApplicationDeleter);
    ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
    _recording = new ProgressRecordingWindow(true);
    _w.reset(_recording);
    _w->ReadyToRun();
    _w->show();
    _batches.reset(new testing::BatchCounter(*_w));
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  }
  // The first entry for id decides. If it has the other outcome the condition stays false, so a
  // wrong result shows as a wait that runs out and not as an immediate failure.
  bool WaitForCompletion(long id, bool success) {
    return WaitUntil(*_servers, [&] {
      for (const auto& c : _recording->completed) {
        if (c.first == id) return c.second == success;
      }
      return false;
    });
  }
  // Points at the window that _w owns and gives the tests its recording members; it must not be
  // deleted through this pointer.
  ProgressRecordingWindow* _recording = nullptr;
};

TEST_F(VexoStandardWindowProgressLinksTest, ABarFollowsALargeMessageToCuedUntilItsEchoReturns) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_NO_FATAL_FAILURE(ConnectRecordingWindow());
  ProgressRecordingWindow& w = *_recording;

  // The begin marker, the large ping and the end marker go out on one link in that order, so the
  // echo of the end marker comes back behind the ping's own traffic and the bar has a real
  // transfer to follow.
  const long id = w.BeginProgressBarOperation(QStringLiteral("Sending Project"),
                                              kProjectServerLinkTag, false, kProgressPlain);
  ASSERT_GE(id, 0);
  // A ping the server returns unchanged, large enough to take many writes.
  const std::string blob(8 * 1024 * 1024, 'p');
  korvel::MessageRef big(new korvel::Message(korvel::PR_COMMAND_PING));
  ASSERT_EQ(korvel::B_NO_ERROR,
            big()->AddData("blob", korvel::TYPE_CODE_RAW, blob.data(),
                           static_cast<uint32>(blob.size())));
  ASSERT_EQ(korvel::B_NO_ERROR, w.SendMessageToNetwork(big, kProjectServerLinkTag));
  ASSERT_EQ(korvel::B_NO_ERROR, w.EndProgressBarOperation(id));

  // Collects one fraction per poll. The bar's value is taken only while its item exists, since a
  // tick may already have removed it.
  std::vector<float> seen;
  std::vector<int> shown;
  ProgressBarDialog* dialog = w.GetProgressBarDialog();
  ASSERT_NE(dialog, nullptr);
  // The condition samples as a side effect, so each poll of WaitUntil adds a reading. It ends on
  // the first completion, successful or not, and the next check looks at which.
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    seen.push_back(w.GetProgressFor(id, kProjectServerLinkTag, false));
    if (const auto* item = dialog->GetItem(static_cast<int32>(id))) {
      shown.push_back(item->GetProgressBar()->value());
    }
    return !w.completed.empty();
  })) << _servers->Outputs();
  EXPECT_EQ((Completed{{id, true}}), w.completed);
  // The fraction can still be asked for after the operation has completed, and then reads as full.
  EXPECT_FLOAT_EQ(1.0f, w.GetProgressFor(id, kProjectServerLinkTag, false));
  // Progress may stand still between two polls but must not run backwards.
  for (size_t i = 1; i < seen.size(); i++) EXPECT_LE(seen[i - 1], seen[i]) << i;
  int between = 0;
  // This count is printed and not asserted, because a transfer that finishes between two polls
  // gives no reading strictly between 0 and 1.
  for (float f : seen) between += (f > 0.0f && f < 1.0f) ? 1 : 0;
  printf("transfer fractions seen: %zu (%d between 0 and 1), bar values shown: %zu\n",
         seen.size(), between, shown.size());
  // The finished bar goes at the next tick, and the dialog with it.
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return dialog->isHidden(); }));
  EXPECT_TRUE(dialog->GetItems().IsEmpty());
  // Waited for separately, as the timer stops one tick after the dialog has hidden.
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return !w.GetProgressTimer()->isActive(); }));

  // The mixer link's server echoes the markers as well.
  const long firmware = w.BeginProgressBarOperation(QStringLiteral("Firmware"), kMixerLinkTag,
                                                    false, kProgressPlain);
  ASSERT_GE(firmware, 0);
  // Both links draw from the same counter, so the mixer operation gets the id right after the
  // project one.
  EXPECT_EQ(id + 1, firmware);
  ASSERT_EQ(korvel::B_NO_ERROR, w.EndProgressBarOperation(firmware));
  EXPECT_TRUE(WaitForCompletion(firmware, true)) << _servers->Outputs();
}

TEST_F(VexoStandardWindowProgressLinksTest, ADisconnectFailsWhatIsPendingAndLaterEchoesAreIgnored) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_NO_FATAL_FAILURE(ConnectRecordingWindow());
  ProgressRecordingWindow& w = *_recording;
  const long a = w.BeginProgressBarOperation(QStringLiteral("Open"), kProjectServerLinkTag, false,
                                             kProgressChecksums);
  const long b = w.BeginProgressBarOperation(QStringLiteral("Firmware"), kMixerLinkTag, false,
                                             kProgressPlain);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Operation a has sent its end marker while b has sent only its begin. Both are still pending,
  // and the disconnect must fail them alike, in the order they were begun.
  ASSERT_EQ(korvel::B_NO_ERROR, w.EndProgressBarOperation(a));
  // The links go before either echo can be read.
  w.UserDisconnectFromServers();
  EXPECT_EQ((Completed{{a, false}, {b, false}}), w.completed);
  EXPECT_TRUE(w.GetPendingProgressOperations().IsEmpty());
  EXPECT_EQ(-1, w.BeginProgressBarOperation(QStringLiteral("Open"), kProjectServerLinkTag, false,
                                            kProgressPlain))
      << "the link is down";
  // Reconnected, the next operation's echo comes back and the old ones stay answered.
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  const long c = w.BeginProgressBarOperation(QStringLiteral("Merge"), kProjectServerLinkTag, false,
                                             kProgressPlain);
  // The begin refused while the link was down used up b + 1, so this operation gets b + 2: with a
  // = 0 and b = 1, c is 3.
  ASSERT_EQ(b + 2, c);
  ASSERT_EQ(korvel::B_NO_ERROR, w.EndProgressBarOperation(c));
  ASSERT_TRUE(WaitForCompletion(c, true)) << _servers->Outputs();
  // The earlier failures are still in the list unchanged, so no echo from the old connection was
  // taken for an answer on the new one.
  EXPECT_EQ((Completed{{a, false}, {b, false}, {c, true}}), w.completed);
}

}  // namespace
}  // namespace vexo
