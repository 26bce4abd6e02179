// CueWindowParts.h: what the cue library and cue list windows have in common. Both put their
// main table beside the subcue entries of its cue, with the subcue editor host below them for
// the one selected subcue entry; both keep the splitters, the table layouts and the editor
// layout in their window archives, and both are made by the window factory. GUI thread only.
#ifndef VEXO_WINDOWS_CUEWINDOWPARTS_H
#define VEXO_WINDOWS_CUEWINDOWPARTS_H

#include <new>

#include "app/windows/VexoStandardWindow.h"
#include "korvel/message/Message.h"

class QBoxLayout;
class QMenu;

namespace vexo {

class SubcueEditorWidget;
class SubcueEntryTableWidget;
class VexoSplitter;
class VexoTableWidget;

// The window archive's fields both windows write after the base window's.
extern const char* const kCueLibraryPrimarySplitterField;    // "primarysplitter"
extern const char* const kCueLibrarySecondarySplitterField;  // "secondarysplitter"
extern const char* const kCueLibraryEntryTableLayoutField;   // "subcueentrytablelayout"
extern const char* const kCueLibraryEditorField;             // "editor"

// The window's project gateways (towards the project server and the host daemon) and its mixer
// gateway, each the dummy of its kind while the window has none.
struct CueWindowGateways {
  explicit CueWindowGateways(const VexoStandardWindow& window);

  IAutomationUpdateGateway* project;
  IAutomationUpdateGateway* host;
  IControlPointValueUpdateGateway* mixer;
};

// The panes: a vertical splitter whose upper pane is a horizontal one (the main table, then the
// subcue entries) and whose lower pane is the editor host. Owned by the window's content area;
// Delete lets the tables and the editor go before the window's gateways do.
struct CueWindowPanes {
  // The splitters, the primary one added to layout, both reporting their moves as window-state
  // changes; false (logged) without memory.
  bool BuildSplitters(VexoStandardWindow* window, QWidget* content, QBoxLayout* layout);
  // The main table (ready to run) in the upper pane, its layout changes reported; then the
  // subcue entry table beside it on the window's gateways, with its control menu, its layout
  // changes reported and its cue shown in the window's status.
  void AddTables(VexoStandardWindow* window, VexoTableWidget* mainTable,
                 const CueWindowGateways& gateways);
  // The editor host in the lower pane, in the window's time-code format, following the subcue
  // entry selection and contents; its layout changes reported.
  void AddEditor(VexoStandardWindow* window, const CueWindowGateways& gateways);
  // The editor shows the subcue of the one selected entry (for the table's cue and that entry);
  // with none or several selected it shows no subcue for the table's cue.
  void UpdateEditor() const;
  // Whether the window may offer the subcue entries' menu: connected with a cue shown.
  bool EntriesMenuAllowed(bool connected) const;
  // The splitters, the main table's layout under mainTableField, the entry table's layout and
  // the editor's layout; -1 at the first failure.
  status_t Save(korvel::Message& archive, const char* mainTableField) const;
  // What the archive holds of the same; a missing layout leaves its part as it was.
  void Restore(const korvel::Message& archive, const char* mainTableField);
  void Delete();

  VexoSplitter* primary = nullptr;
  VexoSplitter* secondary = nullptr;
  VexoTableWidget* mainTable = nullptr;
  SubcueEntryTableWidget* entryTable = nullptr;
  QMenu* entryMenu = nullptr;
  SubcueEditorWidget* editor = nullptr;
};

// The id of the one selected row; -1 with none or several selected.
int32 GetSingleSelectedID(const VexoTableWidget& table);

// A window factory's creator for a window class; null (logged) without memory.
template <typename Window>
VexoStandardWindow* NewCueWindow(const korvel::Queue<korvel::String>& arguments, uint32 mask) {
  VexoStandardWindow* w = new (std::nothrow) Window(arguments, mask);
  if (w == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return w;
}

}  // namespace vexo

#endif
