/*
 * Builds, links, stores and tears down the splitters, tables and editor that the cue windows
 * share. BuildSplitters has to come first, because AddTables fills the secondary splitter, and
 * AddEditor after both, because it connects to the entry table. From then on a change of the entry
 * table's selection or contents runs UpdateEditor, which passes the editor its ids. Splitter moves
 * and layout changes lead to the window's delayed state upload, and Save and Restore carry the
 * same state through an archive.
 */
#include "app/windows/CueWindowParts.h"

#include <QBoxLayout>
#include <QMenu>

#include "app/db/VexoSubcueEntry.h"
#include "app/qtsupport/VexoSplitter.h"
#include "app/widgets/SubcueEditorWidget.h"
#include "app/widgets/SubcueEntryTableWidget.h"

namespace vexo {

// Stored archives are read back by these names, so renaming one makes Restore pass over layouts
// saved under the old name. The caller's mainTableField must differ from all four.
const char* const kCueLibraryPrimarySplitterField = "primarysplitter";
const char* const kCueLibrarySecondarySplitterField = "secondarysplitter";
const char* const kCueLibraryEntryTableLayoutField = "subcueentrytablelayout";
const char* const kCueLibraryEditorField = "editor";

namespace {

void ReportLayoutChanges(VexoTableWidget* table, VexoStandardWindow* window) {
  QObject::connect(table, &VexoTableWidget::TableLayoutChanged, window,
                   &VexoStandardWindow::RequestDelayedWindowStateUpload);
}

// One layout message, filled by save, added to archive under field.
template <typename Save>
status_t AddLayoutMessage(korvel::Message& archive, const char* field, Save save) {
  korvel::MessageRef layout = korvel::GetMessageFromPool();
  if (layout() == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  // The layout joins the archive only once it is completely filled, so a failed save leaves no
  // partial message under field.
  if (save(*layout()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return archive.AddMessage(field, layout);
}

// The layout message under field handed to restore; nothing without a message there.
template <typename Restore>
void RestoreLayoutMessage(const korvel::Message& archive, const char* field, Restore restore) {
  korvel::MessageRef layout;
  // The result of restore is dropped on purpose: one unusable layout does not keep the others from
  // being restored.
  if ((archive.FindMessage(field, layout) == korvel::B_NO_ERROR) && layout.IsValid())
    (void)restore(*layout());
}

}  // namespace

CueWindowGateways::CueWindowGateways(const VexoStandardWindow& window)
    : project(window.GetProjectGateway()),
      host(window.GetHostProjectGateway()),
      mixer(window.GetMixerGatewayOrDummy()) {
  // The mixer getter supplies its own dummy, but these two may return null and are replaced here,
  // so users of the struct need no null checks. The pointers are read once; a gateway the window
  // gets later does not show up here.
  if (project == nullptr) project = GetDummyAutomationGateway();
  if (host == nullptr) host = GetDummyAutomationGateway();
}

bool CueWindowPanes::BuildSplitters(VexoStandardWindow* window, QWidget* content,
                                    QBoxLayout* layout) {
  primary = new (std::nothrow) VexoSplitter(Qt::Vertical, content);
  if (primary == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return false;
  }
  layout->addWidget(primary);
  // As a child of the primary splitter, it is destroyed along with it.
  secondary = new VexoSplitter(Qt::Horizontal, primary);
  primary->addWidget(secondary);
  for (VexoSplitter* s : {primary, secondary}) {
    QObject::connect(s, &QSplitter::splitterMoved, window,
                     &VexoStandardWindow::RequestDelayedWindowStateUpload);
  }
  return true;
}

void CueWindowPanes::AddTables(VexoStandardWindow* window, VexoTableWidget* table,
                               const CueWindowGateways& gateways) {
  mainTable = table;
  mainTable->ReadyToRun();
  secondary->addWidget(mainTable);
  ReportLayoutChanges(mainTable, window);
  // Created without a parent; adding it to the secondary splitter below makes that its parent.
  entryTable =
      new SubcueEntryTableWidget(gateways.project, gateways.host, gateways.mixer, false, nullptr);
  entryTable->ReadyToRun();
  secondary->addWidget(entryTable);
  entryMenu = entryTable->CreateControlMenu();
  ReportLayoutChanges(entryTable, window);
  // A new cue can change what EntriesMenuAllowed answers, hence the status update.
  QObject::connect(entryTable, &SubcueEntryTableWidget::CueIDChanged, window,
                   &VexoStandardWindow::ScheduleUpdateWindowStatus);
}

void CueWindowPanes::AddEditor(VexoStandardWindow* window, const CueWindowGateways& gateways) {
  // The lambdas hold this struct's address, so it must stay in place, neither moved nor destroyed,
  // while the entry table and the window both live.
  QObject::connect(entryTable, &VexoTableWidget::SelectedIDsChanged, window,
                   [this] { UpdateEditor(); });
  // An entry can change its subcue while the selection stays the same, so the selection signal
  // alone would leave the editor out of date.
  QObject::connect(entryTable, &VexoTableWidget::TableContentsChanged, window,
                   [this] { UpdateEditor(); });
  editor = new SubcueEditorWidget(window->GetSMPTEDisplayFormat(), gateways.project, gateways.mixer,
                                  nullptr);
  QObject::connect(editor, &SubcueEditorWidget::LayoutChanged, window,
                   &VexoStandardWindow::RequestDelayedWindowStateUpload);
  QObject::connect(window, &VexoStandardWindow::SMPTEDisplayFormatChanged, editor,
                   &SubcueEditorWidget::SetSMPTEDisplayFormat);
  // The secondary splitter was added in BuildSplitters, so the editor becomes the lower pane.
  primary->addWidget(editor);
  // Until a layout is restored, the tables take the larger part and the editor host the rest.
  primary->setSizes({300, 200});
}

// Safe to reach before the editor exists and during Delete, when the pointers are null. With cue 3
// shown and only entry 7 selected, holding subcue 12, the editor gets (12, 3, 7); with two entries
// selected it gets (-1, 3, -1).
void CueWindowPanes::UpdateEditor() const {
  if ((entryTable == nullptr) || (editor == nullptr)) return;
  const int32 cueID = entryTable->GetCueID();
  const int32 entryID = GetSingleSelectedID(*entryTable);
  const auto* entry = dynamic_cast<const VexoSubcueEntry*>(entryTable->GetObject(entryID));
  if ((entryID >= 0) && (entry != nullptr)) {
    editor->SetSubcueID(entry->GetSubcueID(), cueID, entryID);
  } else {
    editor->SetSubcueID(-1, cueID, -1);
  }
}

bool CueWindowPanes::EntriesMenuAllowed(bool connected) const {
  return connected && (entryTable != nullptr) && (entryTable->GetCueID() >= 0);
}

// Panes not yet built, or already deleted, count as success with nothing written. Only primary and
// mainTable are tested, so AddTables and AddEditor must both have run before a save. The chain
// stops at the first failure, and fields added before it remain in the archive.
status_t CueWindowPanes::Save(korvel::Message& archive, const char* mainTableField) const {
  if ((primary == nullptr) || (mainTable == nullptr)) return korvel::B_NO_ERROR;
  if ((primary->SaveToArchive(kCueLibraryPrimarySplitterField, archive) != korvel::B_NO_ERROR) ||
      (secondary->SaveToArchive(kCueLibrarySecondarySplitterField, archive) !=
       korvel::B_NO_ERROR) ||
      (AddLayoutMessage(archive, mainTableField,
                        [&](korvel::Message& m) { return mainTable->SaveLayoutToArchive(m); }) !=
       korvel::B_NO_ERROR) ||
      (AddLayoutMessage(archive, kCueLibraryEntryTableLayoutField,
                        [&](korvel::Message& m) { return entryTable->SaveLayoutToArchive(m); }) !=
       korvel::B_NO_ERROR) ||
      (AddLayoutMessage(archive, kCueLibraryEditorField, [&](korvel::Message& m) {
         return editor->SaveLayoutToArchive(m);
       }) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

void CueWindowPanes::Restore(const korvel::Message& archive, const char* mainTableField) {
  if ((primary == nullptr) || (mainTable == nullptr)) return;
  (void)primary->SetFromArchive(kCueLibraryPrimarySplitterField, archive, false);
  (void)secondary->SetFromArchive(kCueLibrarySecondarySplitterField, archive, false);
  RestoreLayoutMessage(archive, mainTableField, [&](const korvel::Message& m) {
    return mainTable->SetLayoutFromArchive(m);
  });
  RestoreLayoutMessage(archive, kCueLibraryEntryTableLayoutField, [&](const korvel::Message& m) {
    return entryTable->SetLayoutFromArchive(m);
  });
  RestoreLayoutMessage(archive, kCueLibraryEditorField,
                       [&](const korvel::Message& m) { return editor->SetLayoutFromArchive(m); });
}

void CueWindowPanes::Delete() {
  // Each is forgotten before it goes, so that nothing it reports on its way reaches it.
  SubcueEditorWidget* e = editor;
  // With the editor forgotten, UpdateEditor returns at once if the entry table still signals while
  // it is destroyed. The splitters are left to their parent.
  editor = nullptr;
  delete e;
  SubcueEntryTableWidget* entries = entryTable;
  entryTable = nullptr;
  delete entries;
  VexoTableWidget* table = mainTable;
  mainTable = nullptr;
  delete table;
}

int32 GetSingleSelectedID(const VexoTableWidget& table) {
  korvel::Hashtable<int32, VexoDBObject*> selected;
  // A failed query is treated like an empty selection. The count of one guarantees that there is a
  // first key to read.
  if ((table.GetSelectedIDs(selected) == korvel::B_NO_ERROR) && (selected.GetNumItems() == 1))
    return *selected.GetFirstKey();
  return -1;
}

}  // namespace vexo
