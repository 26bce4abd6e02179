#include "app/windows/CueListWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/qtsupport/VexoSplitter.h"
#include "app/widgets/CueEntryTableWidget.h"
#include "app/widgets/CueListMenuWidget.h"
#include "app/widgets/SubcueEditorWidget.h"
#include "app/widgets/SubcueEntryTableWidget.h"
#include "app/widgets/VexoChooserWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/CueWindowsTestSupport.h"
#include "app/windows/VexoWindowFactory.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kTimeCode(kz::TimeCode);
// 01:02:03:04 as the frames report it, with rate code 3 (29.97 drop) and the valid flag.
constexpr int32 kOneTwoThreeFour = (1 << 25) | (2 << 19) | (3 << 13) | (4 << 8) | (3 << 3) | 2;

std::unique_ptr<CueListWindow> MadeCueListWindow() {
  InstallCueListWindowCreator();
  return MadeCueWindow<CueListWindow>(kCueListWindowType);
}

std::vector<std::string> ItemTexts(const QMenu& menu) {
  std::vector<std::string> texts;
  for (QAction* a : menu.actions()) {
    if (!a->isSeparator()) texts.push_back(a->text().toStdString());
  }
  return texts;
}

std::vector<VexoMessageBox*> BoxesTitled(const QString& title) {
  std::vector<VexoMessageBox*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<VexoMessageBox*>(w);
    if ((box != nullptr) && box->isVisible() && (box->windowTitle() == title)) found.push_back(box);
  }
  return found;
}

TEST(CueListWindowTest, TheFactoryMakesTheTopBarTablesEditorAndMenus) {
  if (RunInOwnProcess(60)) return;
  ApplicationDeleter deleter;
  std::unique_ptr<CueListWindow> w = MadeCueListWindow();
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(kCueListWindowType, w->TypeCode());
  // No list shown yet: the capture list is -1.
  int32 noList = 8, noCue = 9, noPlayer = 7;
  w->GetCurrentCaptureIDs(noPlayer, noList, noCue);
  EXPECT_EQ(-1, noList);
  uint32 mode = 0;
  ASSERT_EQ(0, w->SetFromArchive(korvel::Message(kCueListWindowType), mode));
  EXPECT_TRUE(WaitFor([&] { return w->size() == QSize(950, 500); }))
      << w->width() << "x" << w->height();
  // The top bar above the splitters; the entries beside the subcue entries, the editor below.
  QLayout* layout = w->GetContentArea()->layout();
  ASSERT_NE(nullptr, layout);
  ASSERT_EQ(2, layout->count());
  EXPECT_EQ(w->GetCueListButton()->parentWidget(), layout->itemAt(0)->widget());
  EXPECT_EQ(w->GetPrimarySplitter(), layout->itemAt(1)->widget());
  ASSERT_EQ(2, w->GetPrimarySplitter()->count());
  EXPECT_EQ(w->GetSecondarySplitter(), w->GetPrimarySplitter()->widget(0));
  EXPECT_EQ(w->GetSubcueEditor(), w->GetPrimarySplitter()->widget(1));
  EXPECT_EQ(w->GetCueEntryTable(), w->GetSecondarySplitter()->widget(0));
  EXPECT_EQ(w->GetSubcueEntryTable(), w->GetSecondarySplitter()->widget(1));
  EXPECT_EQ(nullptr, w->GetSubcueEditor()->GetCurrentEditor());

  // The cue list button's menu: the six commands on the chosen list and nothing to recall,
  // enable or disable.
  EXPECT_EQ(QStringLiteral("&Cue Lists"), w->GetCueListButton()->text());
  EXPECT_EQ(w->GetCueListMenu(), w->GetCueListButton()->menu());
  EXPECT_EQ((std::vector<std::string>{"&New Cue List", "Re&name Cue List", "D&uplicate Cue List",
                                      "&Delete Cue List", "&Lock Cue List", "&Unlock Cue List"}),
            ItemTexts(*w->GetCueListMenu()));
  EXPECT_EQ(26, w->GetCueListMenu()->GetEditAccessCode());
  EXPECT_TRUE(w->GetChooser()->HasNoneItem());
  EXPECT_EQ(QStringLiteral("(No Cue List Selected)"), w->GetChooser()->currentText());

  // The entries' menu ends with the stab, disabled while nothing is selected.
  QAction* entries = MenuTitled(w.get(), QStringLiteral("C&ue Entries"));
  QAction* subcueEntries = MenuTitled(w.get(), QStringLiteral("&Subcue Entries"));
  ASSERT_NE(nullptr, entries);
  ASSERT_NE(nullptr, subcueEntries);
  EXPECT_EQ(w->GetCueEntryMenu(), entries->menu());
  EXPECT_EQ(w->GetSubcueEntryMenu(), subcueEntries->menu());
  ASSERT_NE(nullptr, w->GetStabAction());
  EXPECT_EQ(w->GetStabAction(), w->GetCueEntryMenu()->actions().last());
  EXPECT_EQ(QStringLiteral("Stab Time Code"), w->GetStabAction()->text());
  EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_G), w->GetStabAction()->shortcut());
  EXPECT_FALSE(w->GetStabAction()->isEnabled());

  // Disconnected: nothing to choose or edit.
  EXPECT_TRUE(WaitFor([&] {
    return !entries->isEnabled() && !subcueEntries->isEnabled() &&
           !w->GetCueListButton()->isEnabled() && !w->GetChooser()->isEnabled();
  }));
  // The time code starts hidden.
  EXPECT_FALSE(w->GetShowTimeCodeBox()->isChecked());
  EXPECT_FALSE(w->GetTimeCodeLabel()->isVisible());
  EXPECT_FALSE(w->IsTimeCodeShown());

  // Restored without a shown list, list 0 is shown: the capture list is 0, and with no entry
  // selected the cue stays as the caller set it.
  int32 player = 7, list = 8, cue = 9;
  w->GetCurrentCaptureIDs(player, list, cue);
  EXPECT_EQ(7, player);
  EXPECT_EQ(0, list);
  EXPECT_EQ(9, cue);
}

TEST(CueListWindowTest, ShowListMessagesChooseTheListInTheMenuChooserAndTable) {
  if (RunInOwnProcess(60)) return;
  ApplicationDeleter deleter;
  std::unique_ptr<CueListWindow> w = MadeCueListWindow();
  ASSERT_NE(nullptr, w);
  struct Case {
    const char* name;
    bool addList;
    bool mistype;
    int32 expected;
  };
  // Each case starts where the one before left the window.
  const Case cases[] = {
      {"a list", true, false, 5},
      {"no list field", false, false, 5},
      {"a mistyped list field", true, true, 5},
      {"another list", true, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    korvel::MessageRef msg = korvel::GetMessageFromPool(kShowCueListEntryMessage);
    if (c.addList && c.mistype) {
      ASSERT_EQ(0, msg()->AddString(kShowCueListIDField, "4"));
    } else if (c.addList) {
      ASSERT_EQ(0, msg()->AddInt32(kShowCueListIDField, c.expected));
    }
    ASSERT_EQ(0, msg()->AddInt32(kShowCueListEntryIDField, 12));
    w->MessageReceivedFromHost(msg);
    EXPECT_EQ(c.expected, w->GetCueListMenu()->GetSelectedObject());
    EXPECT_EQ(c.expected, w->GetCueEntryTable()->GetCueListID());
    EXPECT_EQ(c.expected, w->GetChooser()->GetSelectedObject());
    int32 player = 0, list = 0, cue = 0;
    w->GetCurrentCaptureIDs(player, list, cue);
    EXPECT_EQ(c.expected, list);
  }
  // A 'ClW0' is not this window's: it changes nothing.
  korvel::MessageRef other = korvel::GetMessageFromPool(kShowCueMessage);
  ASSERT_EQ(0, other()->AddInt32(kShowCueIDField, 9));
  w->MessageReceivedFromHost(other);
  EXPECT_EQ(3, w->GetCueEntryTable()->GetCueListID());
}

TEST(CueListWindowTest, TheTimeCodeLabelShowsNumbersAndAStabWaitsForOne) {
  if (RunInOwnProcess(60)) return;
  ApplicationDeleter deleter;
  std::unique_ptr<CueListWindow> w = MadeCueListWindow();
  ASSERT_NE(nullptr, w);
  // Hidden, values are not kept.
  w->ControlPointValueUpdated(kTimeCode, MakeInt32Value(kOneTwoThreeFour));
  EXPECT_EQ(CPV_TYPE_UNSET, w->GetTimeCode().GetType());

  // The box's click shows the label; a number shows as time and format.
  w->GetShowTimeCodeBox()->click();
  EXPECT_TRUE(w->IsTimeCodeShown());
  EXPECT_TRUE(w->GetTimeCodeLabel()->isVisible());
  EXPECT_EQ(QString(), w->GetTimeCodeLabel()->text());
  w->ControlPointValueUpdated(kTimeCode, MakeInt32Value(kOneTwoThreeFour));
  EXPECT_EQ(QStringLiteral("01:02:03.04 (29.97DF)"), w->GetTimeCodeLabel()->text());
  // A value of another type empties it.
  w->ControlPointValueUpdated(kTimeCode, ControlPointValue("01:02:03:04"));
  EXPECT_EQ(QString(), w->GetTimeCodeLabel()->text());
  // Other control points are not the time code.
  w->ControlPointValueUpdated(ControlPointAddress(kz::System, kz::TimeCode, kz::Enable),
                              MakeInt32Value(kOneTwoThreeFour));
  EXPECT_EQ(QString(), w->GetTimeCodeLabel()->text());

  // Hidden again: the value is forgotten.
  w->GetShowTimeCodeBox()->click();
  EXPECT_FALSE(w->IsTimeCodeShown());
  EXPECT_FALSE(w->GetTimeCodeLabel()->isVisible());

  // A stab while hidden shows the time code and waits; a value of another type does not end
  // the wait; a disconnection does.
  w->StabTimeCode();
  EXPECT_TRUE(w->IsStabPending());
  EXPECT_TRUE(w->GetShowTimeCodeBox()->isChecked());
  EXPECT_TRUE(w->GetTimeCodeLabel()->isVisible());
  w->ControlPointValueUpdated(kTimeCode, ControlPointValue("soon"));
  EXPECT_TRUE(w->IsStabPending());
  w->DisconnectFromServers();
  EXPECT_FALSE(w->IsStabPending());
  // Shown but without a number, a stab waits too; the first number ends the wait.
  w->StabTimeCode();
  EXPECT_TRUE(w->IsStabPending());
  w->ControlPointValueUpdated(kTimeCode, MakeInt32Value(kOneTwoThreeFour));
  EXPECT_FALSE(w->IsStabPending());
  // With a number known, a stab of nothing selected does nothing and does not wait.
  w->StabTimeCode();
  EXPECT_FALSE(w->IsStabPending());
}

TEST(CueListWindowTest, TheArchiveRoundTripsAndMissingFieldsGiveTheDefaults) {
  if (RunInOwnProcess(60)) return;
  ApplicationDeleter deleter;
  std::unique_ptr<CueListWindow> a = MadeCueListWindow();
  ASSERT_NE(nullptr, a);
  ASSERT_NO_FATAL_FAILURE(ArrangeLayouts(*a, *a->GetCueEntryTable()));
  a->SelectCueList(6);
  a->SetShowTimeCode(true);
  korvel::Message archive(kCueListWindowType);
  ASSERT_EQ(0, a->SaveToArchive(archive));
  for (const char* field : {kCueLibraryPrimarySplitterField, kCueLibrarySecondarySplitterField}) {
    EXPECT_TRUE(archive.HasName(field)) << field;
  }
  int32 listID = -1;
  EXPECT_EQ(0, archive.FindInt32(kCueListShownListField, listID));
  EXPECT_EQ(6, listID);
  bool dtc = false;
  EXPECT_EQ(0, archive.FindBool(kCueListShowTimeCodeField, dtc));
  EXPECT_TRUE(dtc);
  EXPECT_EQ(177, LayoutColumnWidth(archive, kCueListEntryTableLayoutField, 1));
  EXPECT_EQ(133, LayoutColumnWidth(archive, kCueLibraryEntryTableLayoutField, 1));

  std::unique_ptr<CueListWindow> b = MadeCueListWindow();
  ASSERT_NE(nullptr, b);
  uint32 mode = 0;
  ASSERT_EQ(0, b->SetFromArchive(archive, mode));
  ExpectArrangedLayouts(*a, *b, *b->GetCueEntryTable());
  EXPECT_EQ(6, b->GetCueEntryTable()->GetCueListID());
  EXPECT_EQ(6, b->GetChooser()->GetSelectedObject());
  EXPECT_TRUE(b->IsTimeCodeShown());
  EXPECT_TRUE(b->GetTimeCodeLabel()->isVisible());

  // Hidden, the time code is not written.
  a->SetShowTimeCode(false);
  korvel::Message hidden(kCueListWindowType);
  ASSERT_EQ(0, a->SaveToArchive(hidden));
  EXPECT_FALSE(hidden.HasName(kCueListShowTimeCodeField));

  // Missing or mistyped fields: list 0 (a negative list keeps the shown one), the time code
  // hidden, the layouts and the editor as they were.
  struct Case {
    const char* name;
    bool removeList;
    bool mistypeList;
    int32 list;  // written when neither removed nor mistyped
    int32 expectedList;
  };
  const Case cases[] = {
      {"no list", true, false, 0, 0},       {"list -1", false, false, -1, 0},
      {"list 4", false, false, 4, 4},       {"list -1 again", false, false, -1, 4},
      {"mistyped list", false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    korvel::Message partial(archive);
    (void)partial.RemoveName(kCueLibraryEditorField);
    (void)partial.RemoveName(kCueListEntryTableLayoutField);
    (void)partial.RemoveName(kCueLibraryEntryTableLayoutField);
    (void)partial.RemoveName(kCueListShowTimeCodeField);
    (void)partial.RemoveName(kCueListShownListField);
    if (c.mistypeList) {
      ASSERT_EQ(0, partial.AddString(kCueListShownListField, "4"));
    } else if (!c.removeList) {
      ASSERT_EQ(0, partial.AddInt32(kCueListShownListField, c.list));
    }
    NarrowColumns(*b, *b->GetCueEntryTable());
    ASSERT_EQ(0, b->SetFromArchive(partial, mode));
    EXPECT_EQ(c.expectedList, b->GetCueEntryTable()->GetCueListID());
    EXPECT_FALSE(b->IsTimeCodeShown());
    EXPECT_FALSE(b->GetShowTimeCodeBox()->isChecked());
    EXPECT_EQ(91, b->GetCueEntryTable()->columnWidth(1));
    EXPECT_EQ(92, b->GetSubcueEntryTable()->columnWidth(1));
    ExpectEditorLayoutKept(*b);
  }

  // An archive of another window type is refused by the base window.
  korvel::Message other(archive);
  other.what = kCueLibraryWindowType;
  EXPECT_NE(0, b->SetFromArchive(other, mode));
}

TEST(CueListWindowTest, TrackFromTopWithoutASelectedEntryOnlyExplains) {
  if (RunInOwnProcess(60)) return;
  ApplicationDeleter deleter;
  std::unique_ptr<CueListWindow> w = MadeCueListWindow();
  ASSERT_NE(nullptr, w);
  // No list shown, then a list shown with nothing selected.
  for (int32 list : {-1, 2}) {
    SCOPED_TRACE(list);
    if (list >= 0) w->SelectCueList(list);
    w->ShowTrackFromTopDialog(0, 2, 3, QString());
    ASSERT_TRUE(WaitFor([&] { return BoxesTitled(QStringLiteral("Track-From-Top")).size() == 1; }));
    VexoMessageBox* box = BoxesTitled(QStringLiteral("Track-From-Top"))[0];
    EXPECT_EQ(QMessageBox::Information, box->icon());
    EXPECT_EQ(QStringLiteral("To do a Track-from-Top in the Cue List window, first select a Cue "
                             "List Entry to track to."),
              box->text());
    EXPECT_TRUE(BoxesTitled(QStringLiteral("Track from Top Confirmation")).empty());
    box->close();
    ASSERT_TRUE(WaitFor([&] { return BoxesTitled(QStringLiteral("Track-From-Top")).empty(); }));
  }
}

TEST(CueListWindowTest, ThePagingKeysAreTakenForTheEntriesTableAndOthersAreNot) {
  if (RunInOwnProcess(60)) return;
  ApplicationDeleter deleter;
  std::unique_ptr<CueListWindow> w = MadeCueListWindow();
  ASSERT_NE(nullptr, w);
  w->ShowWindow();
  ASSERT_TRUE(WaitFor([&] { return w->isActiveWindow(); }));
  QKeyEvent f8(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
  EXPECT_TRUE(w->eventFilterFromApp(w->GetCueEntryTable(), &f8));
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  EXPECT_FALSE(w->eventFilterFromApp(w->GetCueEntryTable(), &other));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
