// The console window's Mixer menu: what each command sends and when its entry is enabled, and the
// track from top with its question and progress bar; first against a window that records its
// links, then against the simulator's mixerd and frame, whose reports the menu follows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/util/SetsCommand.h"
#include "app/windows/CommandRecordingTestSupport.h"
#include "app/windows/ProgressBarDialog.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::CommandRecordingWindow;

std::vector<ControlPointAddress> AddressesIn(const korvel::Message& m) {
  std::vector<ControlPointAddress> out;
  ControlPointAddressSetRef set = GetAddressSet(m);
  ControlPointAddressSetIterator it;
  if (!set() || set->GetIterator(it) != korvel::B_NO_ERROR) return out;
  for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr;) out.push_back(*a);
  return out;
}

// The first values of a write (a shorter value set repeats its last value without end).
std::vector<ControlPointValue> ValuesIn(const korvel::Message& m, size_t most = 1) {
  std::vector<ControlPointValue> out;
  ControlPointValueSetRef set = GetValueSet(m);
  ControlPointValueSetIterator it;
  if (!set() || set->GetIterator(it) != korvel::B_NO_ERROR) return out;
  for (const ControlPointValue* v; out.size() < most && (v = it.GetNextValue()) != nullptr;) {
    out.push_back(*v);
  }
  return out;
}

const ControlPointAddress kFades(kz::Automation, kz::Enable);
const ControlPointAddress kTimeCode(kz::System, kz::TimeCode, kz::Enable);
const ControlPointAddress kSystemMute(kz::System, kz::Mute);

TEST(VexoStandardWindowShowControlTest, EachEntrySendsItsCommandOnlyWithItsRight) {
  if (testing::RunInOwnProcess()) return;
  testing::CommandRecordingSetup s;
  ASSERT_NE(s.window, nullptr);
  CommandRecordingWindow& w = *s.window;
  using Slot = void (VexoStandardWindow::*)();
  const struct {
    const char* entry;
    Slot slot;
    int32 right;
    uint32 what;             // the command, or 'vxt4' for a value write
    const ControlPointAddress* address;  // the written address (first of a block)
    int addresses;
    int valueType;  // the written value's type
    int32 value;    // as int32 (bools as 0 / 1)
  } cases[] = {
      {"Master Stop", &VexoStandardWindow::MasterStop, 9, korvel::FourCC("vxt8"), nullptr, 0, 0, 0},
      {"Stop All Cue List Players", &VexoStandardWindow::StopAllCueListPlayers, 7,
       korvel::FourCC("vxtB"), nullptr, 0, 0, 0},
      {"Finish Fades", &VexoStandardWindow::FinishFades, 5, korvel::FourCC("vxtA"), nullptr, 0, 0,
       0},
      {"Cancel Fades", &VexoStandardWindow::CancelFades, 5, korvel::FourCC("vxt@"), nullptr, 0, 0,
       0},
      {"Pause Fades", &VexoStandardWindow::PauseFades, 5, MIXER_COMMAND_SET_VALUES, &kFades, 1,
       CPV_TYPE_BOOL, 0},
      {"Resume Fades", &VexoStandardWindow::ResumeFades, 5, MIXER_COMMAND_SET_VALUES, &kFades, 1,
       CPV_TYPE_BOOL, 1},
      {"Silence!", &VexoStandardWindow::Silence, 0, MIXER_COMMAND_SET_VALUES, &kSystemMute, 1,
       CPV_TYPE_BOOL, 1},
      {"Cancel Trajectories", &VexoStandardWindow::CancelTrajectories, 6,
       MIXER_COMMAND_SET_VALUES, nullptr, 256, CPV_TYPE_INT32, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    w.sent.clear();
    (w.*c.slot)();
    const auto commands = w.Commands(kMixerLinkTag);
    ASSERT_EQ(1u, commands.size());
    const korvel::Message& m = *commands[0].msg();
    EXPECT_EQ(c.what, m.what);
    if (c.what != MIXER_COMMAND_SET_VALUES) {
      // No player set: neither "clplayerid" nor "irs", nor anything else.
      EXPECT_FALSE(m.HasNames());
    } else {
      const auto addresses = AddressesIn(m);
      ASSERT_EQ(static_cast<size_t>(c.addresses), addresses.size());
      if (c.address != nullptr) {
        EXPECT_TRUE(addresses[0] == *c.address);
      }
      if (c.addresses == 256) {
        for (int16 b = 0; b < 256; b++) {
          EXPECT_TRUE(addresses[b] == ControlPointAddress(kz::Bus, kz::Trajectory, kz::Duration, b))
              << b;
        }
      }
      const auto values = ValuesIn(m);
      ASSERT_EQ(1u, values.size());
      EXPECT_EQ(c.valueType, values[0].GetType());
      EXPECT_EQ(c.value, (c.valueType == CPV_TYPE_BOOL) ? (values[0].GetBool() ? 1 : 0)
                                                        : values[0].GetInt32());
      int32 flags = -1;
      EXPECT_NE(korvel::B_NO_ERROR, m.FindInt32(MIXER_FIELD_FLAGS, flags)) << "flags 0";
    }
    ASSERT_TRUE(w.Refresh());
    // (Pause and Resume also follow the fades state, which the write itself just changed.)
    if (c.right != 5 || c.what != MIXER_COMMAND_SET_VALUES) {
      EXPECT_TRUE(w.Enabled(c.entry));
    }

    // Without the right the entry is disabled and the command sends nothing.
    w.denied = {c.right};
    w.sent.clear();
    (w.*c.slot)();
    EXPECT_TRUE(w.sent.empty());
    ASSERT_TRUE(w.Refresh());
    EXPECT_FALSE(w.Enabled(c.entry));
    w.denied.clear();
  }
  // Silence asks for the right of the address it writes.
  w.addressesAsked.clear();
  w.Silence();
  ASSERT_EQ(1u, w.addressesAsked.size());
  EXPECT_TRUE(w.addressesAsked[0] == kSystemMute);
}

TEST(VexoStandardWindowShowControlTest, FadesAndTimeCodeEntriesFollowTheMixersReports) {
  if (testing::RunInOwnProcess()) return;
  testing::CommandRecordingSetup s;
  ASSERT_NE(s.window, nullptr);
  CommandRecordingWindow& w = *s.window;
  ControlPointValue on, off;
  on.SetBool(true);
  off.SetBool(false);

  const struct {
    bool enabledReported;  // (Automation, Enable): fades run
    bool fadesRight;
    bool pause, resume;
  } fades[] = {{true, true, true, false},
               {false, true, false, true},
               {true, false, false, false},
               {false, false, false, false}};
  for (const auto& c : fades) {
    w.denied.clear();
    if (!c.fadesRight) w.denied = {5};
    w.ControlPointValueUpdated(kFades, c.enabledReported ? on : off);
    ASSERT_TRUE(w.Refresh());
    EXPECT_EQ(c.pause, w.Enabled("Pause Fades")) << c.enabledReported << c.fadesRight;
    EXPECT_EQ(c.resume, w.Enabled("Resume Fades")) << c.enabledReported << c.fadesRight;
  }
  w.denied.clear();

  // Two quick toggles send true and then false; the check mark then shows what the mixer last
  // reported, whatever was asked for.
  w.ControlPointValueUpdated(kTimeCode, off);
  w.sent.clear();
  w.ToggleEnableTimeCode();
  w.ToggleEnableTimeCode();
  const auto writes = w.CommandsOf(kMixerLinkTag, MIXER_COMMAND_SET_VALUES);
  ASSERT_EQ(2u, writes.size());
  for (size_t i = 0; i < 2; i++) {
    const auto addresses = AddressesIn(*writes[i].msg());
    const auto values = ValuesIn(*writes[i].msg());
    ASSERT_EQ(1u, addresses.size());
    EXPECT_TRUE(addresses[0] == kTimeCode);
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ(i == 0, values[0].GetBool());
  }
  w.ControlPointValueUpdated(kTimeCode, on);
  ASSERT_TRUE(w.Refresh());
  EXPECT_TRUE(w.GetMenuAction("Time Code Processing Enabled")->isChecked());

  // The entry asks for the right of its address.
  w.denied = {0};
  w.sent.clear();
  w.ToggleEnableTimeCode();
  EXPECT_TRUE(w.sent.empty());
  EXPECT_TRUE(w.IsTimeCodeEnabled());
  ASSERT_TRUE(w.Refresh());
  EXPECT_FALSE(w.Enabled("Time Code Processing Enabled"));
}

// The track-from-top question of the window, if one is shown.
VexoMessageBox* Question() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    VexoMessageBox* box = qobject_cast<VexoMessageBox*>(widget);
    if (box != nullptr && box->isVisible() &&
        box->windowTitle() == QStringLiteral("Track from Top Confirmation")) {
      return box;
    }
  }
  return nullptr;
}

class TrackingWindow : public CommandRecordingWindow {
 public:
  int32 GetCurrentCueListPlayerID() const override { return player; }
  int32 player = 0;
};

TEST(VexoStandardWindowShowControlTest, TrackFromTopAsksThenSendsTheEntryBelowInsideAProgressBar) {
  if (testing::RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app(
      VexoApplication::CreateVexoApplication(testing::ProgramArguments()));
  ASSERT_NE(app, nullptr);
  TrackingWindow w;
  w.show();
  w.player = 3;

  // The request: both values of player 3 under the player's tag.
  w.GetTrackFromTopInfo();
  const auto requests = w.CommandsOf(kMixerLinkTag, MIXER_COMMAND_REQUEST_VALUES);
  ASSERT_EQ(1u, requests.size());
  const char* tag = "";
  ASSERT_EQ(0, requests[0].msg()->FindString(MIXER_FIELD_TAG, tag));
  EXPECT_NE(std::string(tag).find("trackfromtop3"), std::string::npos) << tag;
  const auto asked = AddressesIn(*requests[0].msg());
  ASSERT_EQ(2u, asked.size());
  EXPECT_TRUE(asked[0] == ControlPointAddress(kz::Automation, kz::Next, kz::CueEntry, kz::Index, 3));
  EXPECT_TRUE(asked[1] == ControlPointAddress(kz::Automation, kz::Active, kz::CueList, kz::ID, 3));
  w.denied = {10};
  w.sent.clear();
  w.GetTrackFromTopInfo();
  EXPECT_TRUE(w.sent.empty());
  w.denied.clear();

  // No next entry: no question.
  w.ShowTrackFromTopDialog(3, 12, -1, QString());
  EXPECT_EQ(nullptr, Question());

  const struct {
    const char* what;
    QMessageBox::StandardButton answer;  // NoButton: the box is closed
    bool sends;
  } cases[] = {{"no", QMessageBox::No, false},
               {"closed", QMessageBox::NoButton, false},
               {"yes", QMessageBox::Yes, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w.sent.clear();
    w.SetExpectedTrackFromTopCounter(17);
    w.ShowTrackFromTopDialog(3, 12, 5, QStringLiteral("Careful! "));
    VexoMessageBox* box = Question();
    ASSERT_NE(nullptr, box);
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ("Careful! Are you sure you want to Track from Top to index 5 of Cue List 12?",
              box->text().toStdString());
    EXPECT_EQ(QMessageBox::Yes, box->standardButton(box->defaultButton()));
    if (c.answer == QMessageBox::NoButton) {
      box->close();
    } else {
      box->button(c.answer)->click();
    }
    ASSERT_TRUE(testing::WaitFor([&] { return Question() == nullptr; }));
    if (!c.sends) {
      EXPECT_TRUE(w.sent.empty());
      EXPECT_EQ(17, w.GetExpectedTrackFromTopCounter());
      EXPECT_TRUE(w.GetPendingProgressOperations().IsEmpty());
      continue;
    }
    // Begin marker, 'Cuej', end marker, all on the project link.
    const auto sent = w.Commands(kProjectServerLinkTag);
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(korvel::PR_COMMAND_PING, sent[0].msg()->what);
    EXPECT_EQ(korvel::PR_COMMAND_PING, sent[2].msg()->what);
    const korvel::Message& m = *sent[1].msg();
    EXPECT_EQ(korvel::FourCC("Cuej"), m.what);
    int32 list = 0, player = 0, entry = 0;
    EXPECT_EQ(0, m.FindInt32("cuelistid", list));
    EXPECT_EQ(0, m.FindInt32("clplayerid", player));
    EXPECT_EQ(0, m.FindInt32("cueentryidx", entry));
    EXPECT_EQ(12, list);
    EXPECT_EQ(3, player);
    EXPECT_EQ(4, entry) << "the entry shown is one above the one sent";
    EXPECT_EQ(-666, w.GetExpectedTrackFromTopCounter());
    const auto markers = w.Markers();
    ASSERT_EQ(2u, markers.size());
    EXPECT_TRUE(markers[0].begin && !markers[1].begin && markers[0].id == markers[1].id);
    ProgressBarDialog* dialog = w.GetProgressBarDialog();
    ASSERT_NE(nullptr, dialog);
    ProgressBarDialog::ProgressBarItem* bar = dialog->GetItem(markers[0].id);
    ASSERT_NE(nullptr, bar);
    EXPECT_EQ(kProgressTrackFromTop, bar->GetDSPMode());
    EXPECT_TRUE(w.GetPendingProgressOperations().ContainsKey(markers[0].id));
    EXPECT_TRUE(dialog->grab().save(testing::ScreenshotPath(QStringLiteral("track-from-top.png"))));
    // The server's echo of the end marker ends the bar.
    w.MessageReceivedFromAutomation(
        CommandRecordingWindow::Echo(kProgressEndField, markers[1].id));
    EXPECT_TRUE(bar->IsDone());
    EXPECT_TRUE(w.GetPendingProgressOperations().IsEmpty());
  }
}

// Against mixerd and the simulated frame: a second window on the same server shows the fades
// and time-code states that mixerd reports after the first window's commands.
class VexoStandardWindowShowControlMixerTest : public testing::WindowLinksTest {};

TEST_F(VexoStandardWindowShowControlMixerTest, AnotherWindowFollowsWhatMixerdReportsAfterTheCommands) {
  if (testing::RunInOwnProcess()) return;
  StartServers();
  StartWindow(true);
  ConnectAndWait();
  // mixerd configured with the simulated frame, which holds the states the commands set, once it
  // holds the project (a project it loads later would reset them).
  korvel::MessageRef frame = testing::GoldenOneFrame();
  frame()->what = MIXER_COMMAND_CONFIGURE;
  ASSERT_EQ(korvel::B_NO_ERROR, _w->SendMessageToNetwork(frame, kMixerLinkTag));
  {
    const testing::ProjectChecksumFields checksums(_w->GetMixerControlPointGateway(), _w.get());
    ASSERT_TRUE(WaitUntil(*_servers, [&] { return checksums.Same(); }, 30000))
        << _servers->Outputs();
  }
  std::unique_ptr<VexoStandardWindow> other = testing::MakeWindow(true);
  ASSERT_NE(other, nullptr);
  testing::BatchCounter otherBatches(*other);
  other->ConnectTo(testing::Text(_servers->Instance()).c_str());
  ASSERT_TRUE(WaitUntilBothDelivered(*_servers, *other, otherBatches));
  auto Refreshed = [&](const std::function<bool()>& cond) {
    return WaitUntil(*_servers, [&] {
      other->ScheduleUpdateWindowStatus();
      return cond();
    });
  };

  _w->GetMenuAction("Pause Fades")->trigger();
  ASSERT_TRUE(Refreshed([&] {
    return other->AreFadesPaused() && other->GetMenuAction("Resume Fades")->isEnabled() &&
           !other->GetMenuAction("Pause Fades")->isEnabled();
  })) << _servers->Outputs();
  _w->GetMenuAction("Resume Fades")->trigger();
  ASSERT_TRUE(Refreshed([&] {
    return !other->AreFadesPaused() && other->GetMenuAction("Pause Fades")->isEnabled();
  }));

  // Two quick toggles and a third behind them: the other window's mark ends where mixerd's last
  // report puts it.
  const bool before = other->IsTimeCodeEnabled();
  QAction* timeCode = other->GetMenuAction("Time Code Processing Enabled");
  for (int i = 0; i < 3; i++) _w->GetMenuAction("Time Code Processing Enabled")->trigger();
  ASSERT_TRUE(Refreshed([&] { return timeCode->isChecked() == !before; })) << _servers->Outputs();
  EXPECT_EQ(!before, _w->IsTimeCodeEnabled());
  _w->ToggleEnableTimeCode();
  ASSERT_TRUE(Refreshed([&] { return timeCode->isChecked() == before; }));

  // The commands without fields reach mixerd, which goes on serving.
  for (const char* entry : {"Master Stop", "Stop All Cue List Players", "Finish Fades",
                            "Cancel Fades", "Cancel Trajectories", "Silence!"}) {
    _w->GetMenuAction(entry)->trigger();
  }
  _w->GetMenuAction("Pause Fades")->trigger();
  ASSERT_TRUE(Refreshed([&] { return other->AreFadesPaused(); })) << _servers->Outputs();
  _w->GetMenuAction("Resume Fades")->trigger();
  ASSERT_TRUE(Refreshed([&] { return !other->AreFadesPaused(); }));
  other->AboutToDelete();
}

}  // namespace
}  // namespace vexo
