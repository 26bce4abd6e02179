// CueWindowParts.h: what the cue library and cue list windows have in common: their splitters
// and layouts report to the window-state upload, the layout messages of their window archives,
// the editor host that follows the one selected subcue entry, and the one selected row of a
// table. GUI thread only.
#ifndef VEXO_WINDOWS_CUEWINDOWPARTS_H
#define VEXO_WINDOWS_CUEWINDOWPARTS_H

#include "app/windows/VexoStandardWindow.h"
#include "korvel/message/Message.h"

namespace vexo {

class SubcueEditorWidget;
class SubcueEntryTableWidget;
class VexoSplitter;
class VexoTableWidget;

// A moved splitter asks the window for a delayed window-state upload.
void ConnectSplitterToWindowState(VexoSplitter* splitter, VexoStandardWindow* window);

// One layout message, filled by save, added to archive under field; -1 when the message cannot
// be had, save fails or the field cannot be added.
template <typename Save>
status_t AddLayoutMessage(korvel::Message& archive, const char* field, Save save) {
  korvel::MessageRef layout = korvel::GetMessageFromPool();
  if (layout() == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  if (save(*layout()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return archive.AddMessage(field, layout);
}

// The layout message under field, handed to restore; nothing when the archive has no message
// there.
template <typename Restore>
void RestoreLayoutMessage(const korvel::Message& archive, const char* field, Restore restore) {
  korvel::MessageRef layout;
  if ((archive.FindMessage(field, layout) == korvel::B_NO_ERROR) && layout.IsValid())
    (void)restore(*layout());
}

// The editor shows the subcue of the one selected entry (for the table's cue and that entry);
// with none or several selected it shows no subcue for the table's cue.
void ShowSubcueOfSelectedEntry(const SubcueEntryTableWidget& entries, SubcueEditorWidget& editor);

// The id of the one selected row; -1 with none or several selected.
int32 GetSingleSelectedID(const VexoTableWidget& table);

}  // namespace vexo

#endif
