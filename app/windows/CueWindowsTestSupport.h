// CueWindowsTestSupport.h: for the tests of the cue library and cue list windows: factory-made
// windows, their menu bar's menus, the layouts a window archive test stores and checks, and,
// against the daemons, a fixture that finds rows by name, gives a cue subcue entries and waits
// for the window that another window opens.
#ifndef VEXO_WINDOWS_CUEWINDOWSTESTSUPPORT_H
#define VEXO_WINDOWS_CUEWINDOWSTESTSUPPORT_H

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/VexoSplitter.h"
#include "app/widgets/SubcueEditorWidget.h"
#include "app/widgets/SubcueEntryTableTestSupport.h"
#include "app/widgets/SubcueEntryTableWidget.h"
#include "app/widgets/SubcueLibraryTableWidget.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowsTestSupport.h"

namespace vexo {
namespace testing {

// A shown window of the type, made by the window factory.
template <typename Window>
std::unique_ptr<Window> MadeCueWindow(uint32 type) {
  std::unique_ptr<Window> w(
      dynamic_cast<Window*>(CreateVexoWindow(ProgramArguments(), type, kAllWindowTypesMask)));
  EXPECT_NE(nullptr, w);
  if (w != nullptr) w->show();
  return w;
}

// The menu bar's menu of that title, or null.
inline QAction* MenuTitled(QMainWindow* w, const QString& title) {
  for (QAction* a : w->menuBar()->actions()) {
    if (a->text() == title) return a;
  }
  return nullptr;
}

// The width of column in the layout message under layoutField, or -1.
inline int32 LayoutColumnWidth(const korvel::Message& archive, const char* layoutField,
                               uint32 column) {
  korvel::MessageRef layout;
  int32 width = -1;
  if (archive.FindMessage(layoutField, layout) == korvel::B_NO_ERROR)
    (void)layout()->FindInt32("colwidth", column, width);
  return width;
}

// The layouts an archive test stores: the secondary splitter's other pane order, the primary
// splitter's sizes, column 1 of the main table 177 and of the subcue entries 133 pixels wide, and
// an editor layout "editorgui_1".
template <typename Window>
void ArrangeLayouts(Window& w, VexoTableWidget& mainTable) {
  w.GetSecondarySplitter()->SetUseAlternativeOrdering(true);
  w.GetPrimarySplitter()->setSizes({300, 150});
  mainTable.setColumnWidth(1, 177);
  w.GetSubcueEntryTable()->setColumnWidth(1, 133);
  korvel::Message editorLayouts;
  ASSERT_EQ(0, editorLayouts.AddMessage("editorgui_1", korvel::GetMessageFromPool(5)));
  ASSERT_EQ(0, w.GetSubcueEditor()->SetLayoutFromArchive(editorLayouts));
}

// What ArrangeLayouts stored in from, restored into to.
template <typename Window>
void ExpectArrangedLayouts(const Window& from, const Window& to, const VexoTableWidget& toMain) {
  EXPECT_TRUE(to.GetSecondarySplitter()->GetUseAlternativeOrdering());
  EXPECT_EQ(from.GetPrimarySplitter()->sizes(), to.GetPrimarySplitter()->GetRestoredSizes());
  EXPECT_EQ(177, toMain.columnWidth(1));
  EXPECT_EQ(133, to.GetSubcueEntryTable()->columnWidth(1));
  korvel::Message restoredEditor;
  ASSERT_EQ(0, to.GetSubcueEditor()->SaveLayoutToArchive(restoredEditor));
  EXPECT_TRUE(restoredEditor.HasName("editorgui_1"));
}

// Narrows both tables' column 1 (91 and 92 pixels) before a restore that should keep them.
template <typename Window>
void NarrowColumns(Window& w, VexoTableWidget& mainTable) {
  mainTable.setColumnWidth(1, 91);
  w.GetSubcueEntryTable()->setColumnWidth(1, 92);
}

// The editor still holds the arranged layout.
template <typename Window>
void ExpectEditorLayoutKept(const Window& w) {
  korvel::Message kept;
  ASSERT_EQ(0, w.GetSubcueEditor()->SaveLayoutToArchive(kept));
  EXPECT_TRUE(kept.HasName("editorgui_1"));
}

// The daemons' fixture of the cue window tests.
class CueWindowCuedTest : public WindowLinksTest {
 protected:
  void TearDown() override {
    for (VexoStandardWindow* other : _opened) delete other;
    _opened.clear();
    _batches.reset();
    _w.reset();
  }
  // The id of the row whose object has that name, or -1.
  static int32 IDOf(const VexoTableWidget& t, const char* name) {
    for (uint32 r = 0; r < t.GetModelRowCount(); r++) {
      const VexoDBObject* o = t.GetObject(t.GetRowID(r));
      if (o != nullptr && o->GetName() == name) return t.GetRowID(r);
    }
    return -1;
  }
  // Two new mixer-settings subcues of those names, and an entry of each in the cue.
  void GiveCueTwoSubcueEntries(int32 cueID, const char* first, const char* second) {
    IAutomationUpdateGateway* project = _w->GetProjectGateway();
    SubcueLibraryTableWidget subcues(project, nullptr, nullptr, nullptr, true, nullptr);
    subcues.ReadyToRun();
    for (const char* name : {first, second}) {
      ASSERT_EQ(0, project->UploadAutomationNodeValue(korvel::String("default/subcues/"),
                                                      SubcueHeaderArchive(name, "Mixer Settings"),
                                                      0, nullptr, nullptr));
    }
    ASSERT_TRUE(WaitUntil(*_servers, [&] {
      return IDOf(subcues, first) >= 0 && IDOf(subcues, second) >= 0;
    })) << _servers->Outputs();
    const korvel::String entryPath(("default/cues/" + std::to_string(cueID) + "/").c_str());
    for (int32 subcue : {IDOf(subcues, first), IDOf(subcues, second)}) {
      ASSERT_EQ(0, project->UploadAutomationNodeValue(entryPath, SubcueEntryArchive(subcue), 0,
                                                      nullptr, nullptr));
    }
  }
  // The window of the type that another window opened (kept to be deleted), with the start-up
  // message it was given; null when none opened.
  korvel::MessageRef WaitForOpenedWindow(uint32 type) {
    const bool opened = WaitFor([&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* other = dynamic_cast<VexoStandardWindow*>(top);
        if (other != nullptr && other->TypeCode() == type) {
          _opened.push_back(other);
          return true;
        }
      }
      return false;
    });
    return opened ? _opened.back()->GetInitialMessage() : korvel::MessageRef();
  }

  std::vector<VexoStandardWindow*> _opened;
};

}  // namespace testing
}  // namespace vexo

#endif
