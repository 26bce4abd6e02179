#include "app/windows/TransportWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <set>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/util/SetsCommand.h"
#include "app/widgets/CueListPlayerCommands.h"
#include "app/widgets/TimeCodeLabelWidget.h"
#include "app/widgets/TimeLeftButton.h"
#include "app/widgets/VexoTextWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/LogCallbackMultiplexer.h"
#include "app/windows/PageGroupView.h"
#include "app/windows/TransportTestSupport.h"
#include "app/windows/TransportView.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowsTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// A transport window whose links count as up, that records what reaches the mixer link and
// whose rights the test denies: whole rights, or right 13 for single players.
class RecordingTransportWindow : public TransportWindow {
 public:
  RecordingTransportWindow() : TransportWindow(ProgramArguments(), kAllWindowTypesMask) {
    LogCallbackMultiplexer::GetInstance().RemoveWindow(this);
    show();
    ReadyToRun();
    ConnectedToMixer();
    ConnectedToAutomation();
  }
  status_t SendMessageToNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) override {
    if (tag == kMixerLinkTag) mixer.push_back(msg);
    return korvel::B_NO_ERROR;
  }
  bool IsAccessAllowed(int32 right, const ControlPointAddress* address) const override {
    if (denied.count(right) != 0) return false;
    return !((right == kRightOperateTransportControls) && (address != nullptr) &&
             (deniedPlayers.count((*address)[0]) != 0));
  }
  // The player commands sent since the last call.
  std::vector<korvel::MessageRef> TakePlayerCommands() {
    std::vector<korvel::MessageRef> out;
    for (const korvel::MessageRef& m : mixer) {
      const uint32 w = m()->what;
      if ((w == kGoPlayersCommand) || (w == kStopPlayersCommand) || (w == kMovePlayersCommand))
        out.push_back(m);
    }
    mixer.clear();
    return out;
  }

  std::vector<korvel::MessageRef> mixer;
  std::set<int32> denied;
  std::set<int16> deniedPlayers;
};

// One value update from the mixer server, as the window's mixer link hands it on.
void DeliverToMixerGateway(VexoStandardWindow& w, const ControlPointAddress& address,
                           const ControlPointValue& value) {
  ListAddressSet addresses;
  ListValueSet values;
  ASSERT_EQ(0, addresses.AddAddress(address));
  ASSERT_EQ(0, values.AddValue(value));
  CompleteControlPointValueUpdateGateway* gw = w.GetMixerControlPointGateway();
  gw->BeginNetworkReceiveBatch(kMixerLinkTag);
  (void)gw->MessageReceivedFromNetwork(
      MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, &values), kMixerLinkTag);
  gw->EndNetworkReceiveBatch(kMixerLinkTag);
}

// The application and a recording window with players 0 to 3 and rows rows shown.
struct TransportRig {
  explicit TransportRig(int rows) : rows(rows) {
    app.reset(VexoApplication::CreateVexoApplication(ProgramArguments()));
    w.reset(new RecordingTransportWindow);
    w->resize(800, 300 * rows);
    // The view subscribes the configuration once it is shown, which its layout does from the
    // event loop. The rows are made with the configuration as the restored pager asks (no
    // server answers the view's round trip here, so they are not made again after it).
    EXPECT_TRUE(WaitFor([&] { return w->GetView()->isVisible(); }));
    uint32 mode = 0;
    EXPECT_EQ(0, w->SetFromArchive(Archive(), mode));
    DeliverToMixerGateway(*w, ConfigBuilder::Address(),
                          ConfigBuilder().Single(ControlPointAddress(kz::Automation), "0-3")
                              .BuildValue());
    EXPECT_TRUE(WaitFor([&] { return Rows().size() == rows; })) << Rows().size();
    EXPECT_TRUE(WaitFor([&] {
      for (int i = 0; i < Rows().size(); i++) {
        if (Rows()[i]->GetPlayer() != i) return false;
      }
      return true;
    }));
    w->mixer.clear();
  }
  QList<TransportRow*> Rows() const { return w->GetView()->GetRows(); }
  // A window archive whose view shows the rig's rows.
  korvel::Message Archive() const {
    korvel::MessageRef pager(new korvel::Message);
    korvel::MessageRef view(new korvel::Message);
    korvel::Message archive(kTransportWindowType);
    EXPECT_EQ(0, pager()->AddInt32("visiblecells", rows));
    EXPECT_EQ(0, view()->AddMessage("vpager", pager));
    EXPECT_EQ(0, archive.AddMessage(kTransportViewField, view));
    return archive;
  }
  bool Activate() {
    w->activateWindow();
    return WaitFor([&] { return w->isActiveWindow(); });
  }
  bool Key(QObject* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    return w->eventFilterFromApp(target, &press);
  }

  int rows;
  std::unique_ptr<VexoApplication> app;
  std::unique_ptr<RecordingTransportWindow> w;
};

QAction* MenuItem(QMenu* menu, int bit) {
  for (QAction* a : menu->actions()) {
    bool ok = false;
    if ((a->data().toInt(&ok) == bit) && ok) return a;
  }
  return nullptr;
}

TEST(TransportWindowTest, TheFactoryMakesTheHeaderViewAndPageGroupsWithTheDefaultDisplay) {
  if (RunInOwnProcess(60)) return;
  ApplicationDeleter deleter;
  InstallTransportWindowCreator();
  std::unique_ptr<TransportWindow> w(dynamic_cast<TransportWindow*>(
      CreateVexoWindow(ProgramArguments(), kTransportWindowType, kAllWindowTypesMask)));
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(kTransportWindowType, w->TypeCode());
  w->show();
  // Before any archive: the view's default bits, and only three items checked.
  EXPECT_EQ(kTransportDefaultDisplayBits, w->GetVisibleBits());
  EXPECT_EQ(kTransportDisplayMenuInitialBits, TransportDisplayBitsFromMenu(*w->GetDisplayMenu()));

  uint32 mode = 0;
  ASSERT_EQ(0, w->SetFromArchive(korvel::Message(kTransportWindowType), mode));
  EXPECT_TRUE(WaitFor([&] { return w->size() == QSize(800, 400); }))
      << w->width() << "x" << w->height();
  EXPECT_EQ(0xFFFFE6BFu, w->GetVisibleBits());
  EXPECT_EQ(0xFFFFE6BFu, w->GetView()->GetVisibleBits());
  EXPECT_EQ(0xFFFFE6BFu & 0x3FFFu, TransportDisplayBitsFromMenu(*w->GetDisplayMenu()));
  bool inserted = false;
  for (QAction* a : w->menuBar()->actions())
    inserted = inserted || ((a->text() == QStringLiteral("&Display")) && (a->menu() == w->GetDisplayMenu()));
  EXPECT_TRUE(inserted);

  // The header above the view above the page group row; the row hidden by default.
  QLayout* content = w->GetContentArea()->layout();
  ASSERT_NE(nullptr, content);
  ASSERT_EQ(3, content->count());
  EXPECT_EQ(w->GetHeader(), content->itemAt(0)->widget());
  EXPECT_EQ(w->GetView(), content->itemAt(1)->widget());
  EXPECT_EQ(w->GetPageGroupView(), content->itemAt(2)->widget());
  EXPECT_TRUE(w->GetPageGroupView()->isHidden());
  EXPECT_FALSE(w->GetTimeCodeLabel()->isHidden());
  EXPECT_EQ(QSizePolicy::Fixed, w->GetHeader()->sizePolicy().verticalPolicy());

  QToolButton* stop = w->GetMasterStopButton();
  EXPECT_FALSE(stop->isHidden());
  EXPECT_EQ(QStringLiteral("MASTER STOP"), stop->text());
  EXPECT_EQ(Qt::NoFocus, stop->focusPolicy());
  EXPECT_EQ(QSizePolicy::Fixed, stop->sizePolicy().horizontalPolicy());
  EXPECT_EQ(QColor(Qt::red), stop->palette().color(QPalette::Active, QPalette::Button));
  // The label fits the widest time code of its fixed-pitch font, as high as the button.
  TimeCodeLabelWidget* tc = w->GetTimeCodeLabel();
  EXPECT_TRUE(tc->font().fixedPitch());
  EXPECT_EQ(25, tc->font().pixelSize());
  EXPECT_EQ(QFontMetrics(tc->font()).horizontalAdvance(QStringLiteral("88:88:88.88 (88fps drop)")) + 10,
            tc->width());
  EXPECT_EQ(stop->sizeHint().height(), tc->height());
  // No rows without a configuration: player 0 for track from top, capture IDs untouched.
  EXPECT_EQ(nullptr, w->GetView()->GetFocusRow());
  EXPECT_EQ(0, w->GetCurrentCueListPlayerID());
  int32 player = 7, list = 8, cue = 9;
  w->GetCurrentCaptureIDs(player, list, cue);
  EXPECT_EQ(7, player);
  EXPECT_EQ(8, list);
  EXPECT_EQ(9, cue);
}

TEST(TransportWindowTest, ArchivesKeepTheDisplayAndOldOnesGetTheEnableBit) {
  if (RunInOwnProcess(60)) return;
  TransportRig rig(2);
  RecordingTransportWindow& w = *rig.w;
  struct Case {
    const char* what;
    bool hasWord;
    uint32 word;
    bool marked;
    uint32 bits;
  };
  const Case cases[] = {
      {"no display field: the default", false, 0, false, 0xFFFFE6BF},
      {"old archive with the buttons shown: enabled too", true, 0x80, false, 0x2080},
      {"marked archive: the buttons stay disabled", true, 0x80, true, 0x80},
      {"page groups, time code and master stop", true, 0x2504, true, 0x2504},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    korvel::Message archive = rig.Archive();
    if (k.hasWord) {
      ASSERT_EQ(0, archive.AddInt32(kTransportDisplayField, static_cast<int32>(k.word)));
    }
    if (k.marked) {
      ASSERT_EQ(0, archive.AddBool(kTransportKnowsEnableField, true));
    }
    uint32 mode = 0;
    ASSERT_EQ(0, w.SetFromArchive(archive, mode));
    EXPECT_EQ(k.bits, w.GetVisibleBits());
    EXPECT_EQ(k.bits & 0x3FFFu, TransportDisplayBitsFromMenu(*w.GetDisplayMenu()));
    for (TransportRow* row : rig.Rows()) EXPECT_EQ(k.bits, row->GetVisibleBits());
    EXPECT_EQ(HasTransportBit(k.bits, kTransportShowPageGroups), !w.GetPageGroupView()->isHidden());
    EXPECT_EQ(HasTransportBit(k.bits, kTransportShowTimeCode), !w.GetTimeCodeLabel()->isHidden());
    EXPECT_EQ(HasTransportBit(k.bits, kTransportShowMasterStop),
              !w.GetMasterStopButton()->isHidden());
    const bool enabled = HasTransportBit(k.bits, kTransportEnableControls);
    EXPECT_EQ(enabled, w.GetMasterStopButton()->isEnabled());
    EXPECT_EQ(enabled, rig.Rows()[0]->GetGoButton()->isEnabled());

    // Saved, the word comes back as it is, marked as knowing the enable bit.
    korvel::Message saved;
    ASSERT_EQ(0, w.SaveToArchive(saved));
    int32 word = 0;
    bool mark = false;
    korvel::Message view, groups;
    EXPECT_EQ(0, saved.FindInt32(kTransportDisplayField, word));
    EXPECT_EQ(k.bits, static_cast<uint32>(word));
    EXPECT_EQ(0, saved.FindBool(kTransportKnowsEnableField, mark));
    EXPECT_TRUE(mark);
    EXPECT_EQ(0, saved.FindMessage(kTransportViewField, view));
    EXPECT_EQ(0, saved.FindMessage(kTransportPageGroupsField, groups));
    EXPECT_EQ(2u, view.GetNumValuesInName(kTransportRowLayoutsField));
    EXPECT_EQ(k.bits, TransportDisplayBitsFromArchive(saved));
  }

  // The view's and the page group row's archives come back from the window archive.
  w.GetPageGroupView()->SetMode(PageGroupView::kMaster);
  korvel::Message saved;
  ASSERT_EQ(0, w.SaveToArchive(saved));
  w.GetPageGroupView()->SetMode(PageGroupView::kDisabled);
  uint32 mode = 0;
  ASSERT_EQ(0, w.SetFromArchive(saved, mode));
  EXPECT_EQ(PageGroupView::kMaster, w.GetPageGroupView()->GetMode());
  EXPECT_EQ(2u, w.GetView()->GetStoredArchive().GetNumValuesInName(kTransportRowLayoutsField));
}

TEST(TransportWindowTest, TheMenuTheEnableBitAndRight9GovernMasterStop) {
  if (RunInOwnProcess(60)) return;
  TransportRig rig(2);
  RecordingTransportWindow& w = *rig.w;
  QToolButton* stop = w.GetMasterStopButton();
  ASSERT_TRUE(stop->isEnabled());

  // MASTER STOP is the standard window's: a stop without players.
  stop->click();
  std::vector<korvel::MessageRef> sent = w.TakePlayerCommands();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kStopPlayersCommand, sent[0]()->what);
  EXPECT_FALSE(sent[0]()->HasName(kPlayerSetField));

  // Unchecking "Enable Transport Controls" disables it and every row's buttons.
  QAction* enable = MenuItem(w.GetDisplayMenu(), kTransportEnableControls);
  ASSERT_NE(nullptr, enable);
  EXPECT_EQ(QStringLiteral("Enable Transport Controls"), enable->text());
  enable->trigger();
  EXPECT_FALSE(enable->isChecked());
  // The word now comes from the menu's items: bits 14 and up, which no item has, are clear.
  EXPECT_EQ(0x06BFu, w.GetVisibleBits());
  EXPECT_EQ(w.GetVisibleBits(), w.GetView()->GetVisibleBits());
  EXPECT_FALSE(stop->isEnabled());
  for (TransportRow* row : rig.Rows()) {
    EXPECT_FALSE(row->GetGoButton()->isEnabled());
    EXPECT_FALSE(row->GetStopButton()->isEnabled());
  }
  enable->trigger();
  EXPECT_TRUE(stop->isEnabled());
  EXPECT_TRUE(rig.Rows()[1]->GetGoButton()->isEnabled());

  // Another item shows and hides its part; the enable state stays.
  QAction* showStop = MenuItem(w.GetDisplayMenu(), kTransportShowMasterStop);
  ASSERT_NE(nullptr, showStop);
  showStop->trigger();
  EXPECT_TRUE(stop->isHidden());
  showStop->trigger();
  EXPECT_FALSE(stop->isHidden());
  EXPECT_TRUE(stop->isEnabled());

  // Right 9 denied: disabled once the policies change; granted again: enabled.
  w.denied.insert(kRightMasterStopButton);
  w.AccessPoliciesChanged();
  EXPECT_FALSE(stop->isEnabled());
  w.denied.clear();
  w.MixerGatewayConnectionStateChanged();
  EXPECT_TRUE(stop->isEnabled());
}

TEST(TransportWindowTest, KeysActOnTheFocusRowOnlyWhileItsPlayerMayBeOperated) {
  if (RunInOwnProcess(60)) return;
  TransportRig rig(3);
  RecordingTransportWindow& w = *rig.w;
  ASSERT_TRUE(rig.Activate());
  TransportRow* second = rig.Rows()[1];
  second->setFocusPolicy(Qt::StrongFocus);
  second->setFocus();
  ASSERT_EQ(second, w.GetView()->GetFocusRow());
  EXPECT_EQ(1, w.GetCurrentCueListPlayerID());
  int32 player = -1, list = 5, cue = 6;
  w.GetCurrentCaptureIDs(player, list, cue);
  EXPECT_EQ(1, player);
  EXPECT_EQ(-1, list);  // the row's table shows no list yet
  EXPECT_EQ(6, cue);    // no active cue: left as it was

  // Return and Enter fire only the second row's player.
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(rig.Key(second, key));
    std::vector<korvel::MessageRef> sent = w.TakePlayerCommands();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kGoPlayersCommand, sent[0]()->what);
    EXPECT_EQ((std::vector<std::pair<int16, int16>>{{1, 1}}), PlayerSetRanges(*sent[0]()));
  }
  // Space copies the running time code into the focus row's display only.
  const ControlPointValue running = MakeInt32Value(3 * 108000 + 25 * 1800 + 7 * 30 + 12);
  DeliverToMixerGateway(w, ControlPointAddress(kz::TimeCode), running);
  ASSERT_EQ(running.GetInt32(), w.GetTimeCodeLabel()->GetTimeCode());
  EXPECT_TRUE(rig.Key(second, Qt::Key_Space));
  EXPECT_EQ(running, second->GetTimeCodeDisplay()->GetRawValue());
  EXPECT_NE(running, rig.Rows()[0]->GetTimeCodeDisplay()->GetRawValue());
  // The moves are taken (the row moves its own player locally: nothing to send here), and keys
  // that mean nothing pass.
  for (auto mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::AltModifier)})
    EXPECT_TRUE(rig.Key(second, Qt::Key_Up, mods));
  EXPECT_TRUE(rig.Key(second, Qt::Key_End));
  EXPECT_FALSE(rig.Key(second, Qt::Key_A));
  EXPECT_FALSE(rig.Key(second, Qt::Key_Return, Qt::AltModifier));
  EXPECT_TRUE(w.TakePlayerCommands().empty());

  // Nothing acts, and every key passes: while a menu is open, with the controls disabled, or
  // with right 13 denied for the focus row's player.
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<void()> undo;
  };
  QMenu* display = w.GetDisplayMenu();
  const Case cases[] = {
      {"menu open", [&] { QMetaObject::invokeMethod(display, "aboutToShow"); },
       [&] { QMetaObject::invokeMethod(display, "aboutToHide"); }},
      {"controls disabled", [&] { w.SetVisibleBits(0xFFFFE6BF & ~(1u << 13)); },
       [&] { w.SetVisibleBits(0xFFFFE6BF); }},
      {"right 13 denied for player 1", [&] { w.deniedPlayers.insert(1); },
       [&] { w.deniedPlayers.clear(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    k.set();
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Space), int(Qt::Key_Home)})
      EXPECT_FALSE(rig.Key(second, key)) << key;
    EXPECT_TRUE(w.TakePlayerCommands().empty());
    k.undo();
    EXPECT_TRUE(rig.Key(second, Qt::Key_Return));
    EXPECT_EQ(1u, w.TakePlayerCommands().size());
  }
  // Right 13 denied for another player leaves the focus row working.
  w.deniedPlayers.insert(0);
  EXPECT_TRUE(rig.Key(second, Qt::Key_Return));
  EXPECT_EQ(1u, w.TakePlayerCommands().size());
  w.deniedPlayers.clear();

  // The focus outside every row: no row takes keys and the window reports player 0.
  second->clearFocus();
  ASSERT_EQ(nullptr, w.GetView()->GetFocusRow());
  EXPECT_FALSE(rig.Key(second, Qt::Key_Return));
  EXPECT_TRUE(w.TakePlayerCommands().empty());
  EXPECT_EQ(0, w.GetCurrentCueListPlayerID());
}

TEST(TransportWindowTest, SpaceInADialogOfTheWindowTypesASpace) {
  if (RunInOwnProcess(60)) return;
  TransportRig rig(1);
  RecordingTransportWindow& w = *rig.w;
  TransportRow* row = w.GetView()->GetFocusRow();
  ASSERT_NE(nullptr, row);  // the only row
  DeliverToMixerGateway(w, ControlPointAddress(kz::TimeCode), MakeInt32Value(1234));

  QDialog dialog(&w);
  auto* field = new QLineEdit(&dialog);
  (new QVBoxLayout(&dialog))->addWidget(field);
  dialog.show();
  dialog.activateWindow();
  field->setFocus();
  ASSERT_TRUE(WaitFor([&] { return dialog.isActiveWindow() && field->hasFocus(); }));
  QTest::keyClick(field, Qt::Key_Space);
  QTest::keyClick(field, Qt::Key_A);
  EXPECT_EQ(QStringLiteral(" a"), field->text());
  EXPECT_NE(MakeInt32Value(1234), row->GetTimeCodeDisplay()->GetRawValue());

  // With the window itself active, a key meant for its dialog still passes, and one for the
  // window stabs.
  ASSERT_TRUE(rig.Activate());
  EXPECT_FALSE(rig.Key(field, Qt::Key_Space));
  EXPECT_NE(MakeInt32Value(1234), row->GetTimeCodeDisplay()->GetRawValue());
  EXPECT_TRUE(rig.Key(row, Qt::Key_Space));
  EXPECT_EQ(MakeInt32Value(1234), row->GetTimeCodeDisplay()->GetRawValue());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
