/*
 * Tests the cue library window with no server connected. Each test installs the window's creator,
 * asks the factory for the window by its type code and then drives it directly: by archives, by
 * host messages and by key events handed to its filter. Together they cover the widget tree and
 * menus of a new window, what a save and restore carries from one window to another, and which
 * keys the window takes for its cue table.
 */
#include "app/windows/CueLibraryWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <memory>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/qtsupport/VexoSplitter.h"
#include "app/widgets/CueLibraryTableWidget.h"
#include "app/widgets/SubcueEditorWidget.h"
#include "app/widgets/SubcueEntryTableWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/CueWindowsTestSupport.h"
#include "app/windows/VexoWindowFactory.h"

namespace vexo {
namespace testing {
namespace {

// The creator has to be installed before a window can be asked for by type. Installing it on each
// call keeps every test independent of the others.
std::unique_ptr<CueLibraryWindow> Made() {
  InstallCueLibraryWindowCreator();
  return MadeCueWindow<CueLibraryWindow>(kCueLibraryWindowType);
}

TEST(CueLibraryWindowTest, TheFactoryMakesTheTablesEditorAndMenusDisabledWhileDisconnected) {
  if (RunInOwnProcess(60)) return;
  // Declared before the window, so it is destroyed after it: locals go in reverse order.
  ApplicationDeleter deleter;
  std::unique_ptr<CueLibraryWindow> w = Made();
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(kCueLibraryWindowType, w->TypeCode());
  // Restored without a position, the window takes its default size.
  uint32 mode = 0;
  // This archive holds only the type code, so no position, splitter state or layout is there to
  // restore.
  ASSERT_EQ(0, w->SetFromArchive(korvel::Message(kCueLibraryWindowType), mode));
  EXPECT_TRUE(WaitFor([&] { return w->size() == QSize(950, 500); })) << w->width() << "x"
                                                                     << w->height();
  // The primary splitter holds the two tables above the editor host, which shows its
  // placeholder while no entry is selected.
  ASSERT_EQ(2, w->GetPrimarySplitter()->count());
  EXPECT_EQ(w->GetSecondarySplitter(), w->GetPrimarySplitter()->widget(0));
  EXPECT_EQ(w->GetSubcueEditor(), w->GetPrimarySplitter()->widget(1));
  EXPECT_EQ(w->GetCueTable(), w->GetSecondarySplitter()->widget(0));
  EXPECT_EQ(w->GetSubcueEntryTable(), w->GetSecondarySplitter()->widget(1));
  EXPECT_EQ(Qt::Vertical, w->GetPrimarySplitter()->orientation());
  EXPECT_EQ(Qt::Horizontal, w->GetSecondarySplitter()->orientation());
  EXPECT_EQ(nullptr, w->GetSubcueEditor()->GetCurrentEditor());
  // -1 stands for no subcue, in step with the null current editor above.
  EXPECT_EQ(-1, w->GetSubcueEditor()->GetSubcueID());

  QAction* cues = MenuTitled(w.get(), QStringLiteral("&Cues"));
  QAction* entries = MenuTitled(w.get(), QStringLiteral("&Subcue Entries"));
  ASSERT_NE(nullptr, cues);
  ASSERT_NE(nullptr, entries);
  EXPECT_EQ(w->GetCueMenu(), cues->menu());
  EXPECT_EQ(w->GetSubcueEntryMenu(), entries->menu());
  // A status update runs once the window was made: neither menu while disconnected.
  EXPECT_TRUE(WaitFor([&] { return !cues->isEnabled() && !entries->isEnabled(); }));

  // Nothing selected: the capture IDs stay as the caller set them.
  int32 player = 7, list = 8, cue = 9;
  // The three starting values differ, so an ID written to the wrong argument would show as well as
  // one that was overwritten.
  w->GetCurrentCaptureIDs(player, list, cue);
  EXPECT_EQ(7, player);
  EXPECT_EQ(8, list);
  EXPECT_EQ(9, cue);

  // A 'ClW0' without its field, or of another type, selects nothing.
  korvel::MessageRef bare = korvel::GetMessageFromPool(kShowCueMessage);
  w->MessageReceivedFromHost(bare);
  korvel::MessageRef mistyped = korvel::GetMessageFromPool(kShowCueMessage);
  ASSERT_EQ(0, mistyped()->AddString(kShowCueIDField, "3"));
  w->MessageReceivedFromHost(mistyped);
  // One check covers both messages: a selection made by either would still be here.
  korvel::Hashtable<int32, VexoDBObject*> selected;
  ASSERT_EQ(0, w->GetCueTable()->GetSelectedIDs(selected));
  EXPECT_EQ(0u, selected.GetNumItems());
}

TEST(CueLibraryWindowTest, TheArchiveRestoresSplittersLayoutsAndKeepsWhatItLacks) {
  if (RunInOwnProcess(60)) return;
  ApplicationDeleter deleter;
  std::unique_ptr<CueLibraryWindow> a = Made();
  ASSERT_NE(nullptr, a);
  ASSERT_NO_FATAL_FAILURE(ArrangeLayouts(*a, *a->GetCueTable()));
  korvel::Message archive(kCueLibraryWindowType);
  ASSERT_EQ(0, a->SaveToArchive(archive));
  for (const char* field : {kCueLibraryPrimarySplitterField, kCueLibrarySecondarySplitterField}) {
    EXPECT_TRUE(archive.HasName(field)) << field;
  }
  // 177 and 133 are the widths expected from ArrangeLayouts. They differ from each other, so a
  // table saved under the other one's field would be noticed.
  EXPECT_EQ(177, LayoutColumnWidth(archive, kCueLibraryCueTableLayoutField, 1));
  EXPECT_EQ(133, LayoutColumnWidth(archive, kCueLibraryEntryTableLayoutField, 1));
  korvel::MessageRef editor;
  ASSERT_EQ(0, archive.FindMessage(kCueLibraryEditorField, editor));
  EXPECT_TRUE(editor()->HasName("editorgui_1"));

  std::unique_ptr<CueLibraryWindow> b = Made();
  ASSERT_NE(nullptr, b);
  uint32 mode = 0;
  // The second window was never arranged, so any match with the first must come from the archive.
  ASSERT_EQ(0, b->SetFromArchive(archive, mode));
  ExpectArrangedLayouts(*a, *b, *b->GetCueTable());

  // Without "editor" (and with the table layouts missing or mistyped) those parts stay as they
  // were, even beside a present entry table layout.
  struct Case {
    const char* name;
    bool keepEntryLayout;
    bool mistypeCueLayout;
  };
  // The cue table layout is removed in both cases, and the second puts an int32 in its place. The
  // first expects widths 91 and 133, the second 91 and 92.
  const Case cases[] = {{"entry layout kept", true, false}, {"cue layout mistyped", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case cuts down a fresh copy, so fields removed for one case are present again for the
    // next.
    korvel::Message partial(archive);
    (void)partial.RemoveName(kCueLibraryEditorField);
    (void)partial.RemoveName(kCueLibraryCueTableLayoutField);
    if (c.mistypeCueLayout) {
      ASSERT_EQ(0, partial.AddInt32(kCueLibraryCueTableLayoutField, 4));
    }
    if (!c.keepEntryLayout) (void)partial.RemoveName(kCueLibraryEntryTableLayoutField);
    // Narrowing first tells a kept width from a restored one: without it the cue table would still
    // be at 177 from the full restore, and 91 could not be expected.
    NarrowColumns(*b, *b->GetCueTable());
    ASSERT_EQ(0, b->SetFromArchive(partial, mode));
    EXPECT_EQ(91, b->GetCueTable()->columnWidth(1));
    EXPECT_EQ(c.keepEntryLayout ? 133 : 92, b->GetSubcueEntryTable()->columnWidth(1));
    ExpectEditorLayoutKept(*b);
  }

  // An archive of another window type is refused by the base window.
  korvel::Message other(archive);
  // The copy keeps every field, so only the changed type code can be the cause of the refusal.
  other.what = WindowTypeCode('<');
  EXPECT_NE(0, b->SetFromArchive(other, mode));
}

TEST(CueLibraryWindowTest, ThePagingKeysAreTakenForTheCueTableAndOthersAreNot) {
  if (RunInOwnProcess(60)) return;
  ApplicationDeleter deleter;
  std::unique_ptr<CueLibraryWindow> w = Made();
  ASSERT_NE(nullptr, w);
  w->ShowWindow();
  ASSERT_TRUE(WaitFor([&] { return w->isActiveWindow(); }));
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  // The events go straight to the filter and not through the event loop. True means the key was
  // used up; false lets it travel on to the widget.
  EXPECT_TRUE(w->eventFilterFromApp(w->GetCueTable(), &f5));
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  EXPECT_FALSE(w->eventFilterFromApp(w->GetCueTable(), &other));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
