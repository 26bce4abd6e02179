#include "app/windows/CueWindowParts.h"

#include "app/db/VexoSubcueEntry.h"
#include "app/qtsupport/VexoSplitter.h"
#include "app/widgets/SubcueEditorWidget.h"
#include "app/widgets/SubcueEntryTableWidget.h"

namespace vexo {

void ConnectSplitterToWindowState(VexoSplitter* splitter, VexoStandardWindow* window) {
  QObject::connect(splitter, &QSplitter::splitterMoved, window,
                   &VexoStandardWindow::RequestDelayedWindowStateUpload);
}

void ShowSubcueOfSelectedEntry(const SubcueEntryTableWidget& entries, SubcueEditorWidget& editor) {
  const int32 cueID = entries.GetCueID();
  const int32 entryID = GetSingleSelectedID(entries);
  const auto* entry = dynamic_cast<const VexoSubcueEntry*>(entries.GetObject(entryID));
  if ((entryID >= 0) && (entry != nullptr)) {
    editor.SetSubcueID(entry->GetSubcueID(), cueID, entryID);
  } else {
    editor.SetSubcueID(-1, cueID, -1);
  }
}

int32 GetSingleSelectedID(const VexoTableWidget& table) {
  korvel::Hashtable<int32, VexoDBObject*> selected;
  if ((table.GetSelectedIDs(selected) == korvel::B_NO_ERROR) && (selected.GetNumItems() == 1))
    return *selected.GetFirstKey();
  return -1;
}

}  // namespace vexo
