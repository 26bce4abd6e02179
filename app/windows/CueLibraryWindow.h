// CueLibraryWindow.h: the console window 'vxw9' a show's cues are programmed in: the cue library
// table beside the subcue entries of the selected cue, the subcue editor host below them for the
// one selected entry, and the tables' control menus as "&Cues" and "&Subcue Entries". Other
// windows ask it to select a cue with 'ClW0' {int32 "cueID"}; a cue list chosen in the cue
// table's references menu goes to the cue list windows as 'CLW0'. F5 to F8 page the cue table.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_CUELIBRARYWINDOW_H
#define VEXO_WINDOWS_CUELIBRARYWINDOW_H

#include <QSize>

#include "app/windows/CueWindowParts.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowTypes.h"

class QMenu;

namespace vexo {

class CueLibraryTableWidget;
class SubcueEditorWidget;
class SubcueEntryTableWidget;
class VexoSplitter;

constexpr uint32 kCueLibraryWindowType = WindowTypeCode('9');
constexpr uint32 kCueListWindowType = WindowTypeCode(':');

// Selects a cue in the cue library: int32 "cueID".
constexpr uint32 kShowCueMessage = 0x436c5730;  // 'ClW0'
// Shows a cue list entry in the cue list windows: int32 "cueListID", int32 "cueEntryID".
constexpr uint32 kShowCueListEntryMessage = 0x434c5730;  // 'CLW0'
extern const char* const kShowCueIDField;            // "cueID"
extern const char* const kShowCueListIDField;        // "cueListID"
extern const char* const kShowCueListEntryIDField;   // "cueEntryID"

// The window archive's field of the cue table's layout (the others are in CueWindowParts.h).
extern const char* const kCueLibraryCueTableLayoutField;  // "cuetablelayout"

class CueLibraryWindow : public VexoStandardWindow {
  Q_OBJECT

 public:
  CueLibraryWindow(const korvel::Queue<korvel::String>& arguments, uint32 availableTypesMask,
                   QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // The tables and the editor go first: they unregister from the window's gateways, which the
  // standard window destroys before its children.
  ~CueLibraryWindow() override;

  QSize GetDefaultWindowSize() const override { return QSize(950, 500); }

  void ReadyToRun() override;
  status_t SaveToArchive(korvel::Message& archive) const override;
  // A missing table or editor layout leaves that part as it was.
  status_t SetFromArchive(const korvel::Message& archive, uint32& windowMode) override;
  bool eventFilterFromApp(QObject* object, QEvent* event) override;
  // The cue ID becomes the one selected cue's; nothing changes unless exactly one is selected.
  void GetCurrentCaptureIDs(int32& playerID, int32& cueListID, int32& cueID) const override;

  CueLibraryTableWidget* GetCueTable() const { return _cueTable; }
  SubcueEntryTableWidget* GetSubcueEntryTable() const { return _panes.entryTable; }
  SubcueEditorWidget* GetSubcueEditor() const { return _panes.editor; }
  VexoSplitter* GetPrimarySplitter() const { return _panes.primary; }
  VexoSplitter* GetSecondarySplitter() const { return _panes.secondary; }
  QMenu* GetCueMenu() const { return _cueMenu; }
  QMenu* GetSubcueEntryMenu() const { return _panes.entryMenu; }

 public slots:
  void MessageReceivedFromHost(korvel::MessageRef msg) override;
  void UpdateWindowStatus() override;
  void UpdateEditor();
  // Selects the cue's row now, or as soon as it arrives.
  void SelectCue(int32 cueID);
  // Shows every cue list window with the entry (or opens one from that type's saved state).
  void ShowCueListWindow(int32 cueListID, int32 cueEntryID);

 private:
  void DeleteContents();

  CueWindowPanes _panes;
  CueLibraryTableWidget* _cueTable = nullptr;  // the panes' main table
  QMenu* _cueMenu = nullptr;
};

// Installs the window type's class in the window factory.
void InstallCueLibraryWindowCreator();

}  // namespace vexo

#endif
