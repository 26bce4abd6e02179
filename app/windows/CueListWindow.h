// CueListWindow.h: the console window 'vxw:' a show's cue lists are programmed in. It shows one
// cue list at a time: a top bar chooses the list (the "&Cue Lists" menu button and a chooser,
// kept in step) and shows the live time code on demand; below it the list's entries stand beside
// the subcue entries of the selected entry's cue, with the subcue editor host under both. The
// entries' control menu ("C&ue Entries") gains "Stab Time Code" (Ctrl+G): the current time code
// becomes the time of every selected unlocked entry, in one undo step. Track from Top aims at the
// selected entry of the shown list. Other windows ask it to show a list and entry with 'CLW0'
// {int32 "cueListID", int32 "cueEntryID"}; a cue chosen from the subcue entries goes to the cue
// library windows as 'ClW0'. F5 to F8 page the entries table.
//
// A stab needs a time-code number: while the time code is hidden, unset or of another type, the
// stab waits for the first number to arrive (showing the time code first when hidden).
//
// GUI thread only.
#ifndef VEXO_WINDOWS_CUELISTWINDOW_H
#define VEXO_WINDOWS_CUELISTWINDOW_H

#include <QSize>

#include "app/controlpoints/ControlPointValue.h"
#include "app/windows/CueLibraryWindow.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;

namespace vexo {

class CueEntryTableWidget;
class CueListMenuWidget;
class VexoChooserWidget;

// The window archive's fields after the base window's (the splitters, the subcue entry table
// and the editor take the names of CueWindowParts.h).
extern const char* const kCueListEntryTableLayoutField;  // "cueentrytablelayout2"
extern const char* const kCueListShownListField;         // "listid"
extern const char* const kCueListShowTimeCodeField;      // "dtc"

class CueListWindow : public VexoStandardWindow {
  Q_OBJECT

 public:
  CueListWindow(const korvel::Queue<korvel::String>& arguments, uint32 availableTypesMask,
                QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // The tables, the editor and the top bar's project widgets go first: they unregister from the
  // window's gateways, which the standard window destroys before its children.
  ~CueListWindow() override;

  QSize GetDefaultWindowSize() const override { return QSize(950, 500); }

  void ReadyToRun() override;
  status_t SaveToArchive(korvel::Message& archive) const override;
  // Missing layouts leave their parts as they were; without "dtc" the time code is hidden;
  // without "listid" list 0 is shown, with a negative one the shown list stays.
  status_t SetFromArchive(const korvel::Message& archive, uint32& windowMode) override;
  bool eventFilterFromApp(QObject* object, QEvent* event) override;
  // The base's handling, then the time code while it is shown (running a waiting stab once a
  // number arrives).
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // The cue list becomes the shown one (-1 when none); the cue becomes the one selected entry's.
  void GetCurrentCaptureIDs(int32& playerID, int32& cueListID, int32& cueID) const override;
  // Retargets the track from top to the shown list, at the first selected entry; with no entry
  // selected only a notice is shown.
  void ShowTrackFromTopDialog(int32 player, int32 cueListID, int32 nextEntryIndex,
                              const QString& prefix) override;

  // Shows or hides the time code label, subscribing to the time code while shown.
  void SetShowTimeCode(bool show);
  bool IsTimeCodeShown() const { return _timeCodeShown; }
  bool IsStabPending() const { return _stabPending; }
  const ControlPointValue& GetTimeCode() const { return _timeCode; }

  CueEntryTableWidget* GetCueEntryTable() const { return _cueTable; }
  SubcueEntryTableWidget* GetSubcueEntryTable() const { return _panes.entryTable; }
  SubcueEditorWidget* GetSubcueEditor() const { return _panes.editor; }
  VexoSplitter* GetPrimarySplitter() const { return _panes.primary; }
  VexoSplitter* GetSecondarySplitter() const { return _panes.secondary; }
  CueListMenuWidget* GetCueListMenu() const { return _listMenu; }
  QPushButton* GetCueListButton() const { return _listButton; }
  VexoChooserWidget* GetChooser() const { return _chooser; }
  QLabel* GetTimeCodeLabel() const { return _timeCodeLabel; }
  QCheckBox* GetShowTimeCodeBox() const { return _showTimeCodeBox; }
  QMenu* GetCueEntryMenu() const { return _cueMenu; }
  QMenu* GetSubcueEntryMenu() const { return _panes.entryMenu; }
  QAction* GetStabAction() const { return _stabAction; }

 public slots:
  void MessageReceivedFromHost(korvel::MessageRef msg) override;
  void UpdateWindowStatus() override;
  void DisconnectFromServers() override;
  void UpdateEditor();
  void ToggleShowTimeCode();
  void SelectedCueEntriesChanged(const korvel::Hashtable<int32, VexoDBObject*>& selection);
  void StabTimeCode();
  // Shows every cue library window with the cue (or opens one from that type's saved state).
  void ShowCueLibraryWindow(int32 cueID);
  void SelectCueList(int32 cueListID);
  void CueListChooserChanged();
  void UpdateTimeCodeDisplay();

 private:
  void BuildTopBar(QWidget* content, const CueWindowGateways& gateways);
  void DeleteContents();
  // Stamps the selected entries with the number the time code holds.
  void StampSelectedEntries(int32 timeCodeWord);

  QWidget* _topBar = nullptr;
  QPushButton* _listButton = nullptr;
  CueListMenuWidget* _listMenu = nullptr;
  VexoChooserWidget* _chooser = nullptr;
  QFrame* _timeCodeFrame = nullptr;
  QLabel* _timeCodeLabel = nullptr;
  QCheckBox* _showTimeCodeBox = nullptr;
  CueWindowPanes _panes;
  CueEntryTableWidget* _cueTable = nullptr;  // the panes' main table
  QMenu* _cueMenu = nullptr;
  QAction* _stabAction = nullptr;
  ControlPointValue _timeCode;
  bool _stabPending = false;
  bool _timeCodeShown = false;
};

// Installs the window type's class in the window factory.
void InstallCueListWindowCreator();

}  // namespace vexo

#endif
