// FilterProjectFileDialog.h: the console window's project file dialogs.
//
// FilterProjectFileDialog (save as) is a file dialog with a bottom area holding "Apply Custom
// Project Filter" and, when asked for, "Verify Tape Loom Subcues". Checking the filter box opens
// a filter area beside the file list with one row per project folder: a check box and a field of
// IDs ("1-5,9", "(all)" or "(None)"). FilterProject then keeps only the chosen items of a project
// message, with everything the kept items refer to, so that the filtered project stays whole:
// the cues of kept cue lists, the subcues of kept cues, the parameter and channel sets of kept
// subcue types and the items that kept Externals subcues name. An unchecked row keeps nothing of
// its folder but what kept items refer to; a checked row whose field lists no ID keeps all.
// Every showing starts with the filter off.
//
// OpenProjectFileDialog (open, open default, merge) adds the verify box and four boxes that say
// what an open sends: "Load Project" and "Send Configuration" (checked), "Load Layout" and
// "Load Port Settings" (unchecked; the latter enabled only while Load Layout is checked).
//
// The verify box starts from the registry key "verify_tapeloom_subcues" (its bool "vts", or an
// older "vws" when there is no "vts"; checked when neither is there); the window writes it back
// after each open or merge (VexoStandardWindow::HandleTapeloomSubcuesVerification).
//
// Project message layout read and edited here: "kids" holds one message per folder; a folder's
// "kids" holds its items, each named by its decimal ID; an item's "kids" holds its child nodes;
// a child node's "data" holds its fields. A subcue's child "scd" carries its payload as "data".
//
// GUI thread only.
#ifndef VEXO_WINDOWS_FILTERPROJECTFILEDIALOG_H
#define VEXO_WINDOWS_FILTERPROJECTFILEDIALOG_H

#include <QCheckBox>
#include <QGridLayout>
#include <QString>

#include "app/controlpoints/IndexRange.h"
#include "app/qtsupport/VexoFileDialog.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/String.h"

namespace vexo {

// The registry key of the verify box's last state, and its field.
extern const char* const kVerifyTapeloomSubcuesKey;    // "verify_tapeloom_subcues"
extern const char* const kVerifyTapeloomSubcuesField;  // "vts"

// The highest project item ID a filter field keeps.
constexpr int16 kMaxProjectItemID = 16383;
constexpr uint32 kNumProjectFilterRows = 11;

// ProjectKeepTable: while one project is filtered, the IDs to keep per filtered folder. A folder
// that is not in the table is not filtered. IDs are signed 16-bit numbers.
class ProjectKeepTable {
 public:
  ProjectKeepTable();
  ~ProjectKeepTable();
  ProjectKeepTable(const ProjectKeepTable&) = delete;
  ProjectKeepTable& operator=(const ProjectKeepTable&) = delete;

  // SetFolder: folder (one of the filter rows' folders) becomes filtered, keeping the IDs of
  // ranges (none for an empty set). -1 for an unknown folder or when memory runs out.
  status_t SetFolder(const char* folder, const IndexRangeSet& ranges);
  bool IsFiltered(const char* folder) const;
  // HoldsNothing: filtered, and nothing of it kept so far.
  bool HoldsNothing(const char* folder) const;
  bool Contains(const char* folder, int16 id) const;
  // Add: true when id was not yet kept in the filtered folder and now is.
  bool Add(const char* folder, int16 id);
  // GetKeptIDs: the kept IDs as merged ranges (empty for a folder not filtered).
  IndexRangeSet GetKeptIDs(const char* folder) const;

 private:
  struct Folder {
    korvel::uint64* bits = nullptr;  // one bit per 16-bit ID, null while not filtered
    uint32 count = 0;
  };
  Folder* Find(const char* folder);
  const Folder* Find(const char* folder) const;

  Folder _folders[kNumProjectFilterRows];
};

// ParseProjectIDText: an ID field's text read as an index-range list with blanks taken as
// commas, cut to 0 .. kMaxProjectItemID and merged; no ranges for text that lists none.
IndexRangeSet ParseProjectIDText(const QString& text);

// FilterProjectMessage: follows the references from the items keep holds, pass by pass until a
// pass adds nothing, then removes from project every item of a filtered folder that keep does not
// hold. Missing parts of the project end the search where they are missing.
void FilterProjectMessage(korvel::Message& project, ProjectKeepTable& keep);
// AddProjectFilterReferences: keeps in toFolder the IDs that fromFolder's kept items name under
// field in their child nodes' data (an int32 per ID, or sub-messages marked by "sss_iuh" with the
// ID in "sss_id"); the number of IDs added. Nothing when toFolder is not filtered or fromFolder
// keeps nothing.
uint32 AddProjectFilterReferences(const korvel::Message& project, ProjectKeepTable& keep,
                                  const char* fromFolder, const char* field,
                                  const char* toFolder);
// AddProjectExternalReferences: keeps the items that the references of kept Externals subcues
// name (payloads stored compressed are inflated within the peer bound); the number added.
uint32 AddProjectExternalReferences(const korvel::Message& project, ProjectKeepTable& keep);

class FilterProjectFileDialog : public VexoFileDialog {
  Q_OBJECT

 public:
  // One filter row: its folder and its (untranslated) label.
  struct FilterRow {
    const char* folder;
    const char* label;
  };
  static const FilterRow kFilterRows[kNumProjectFilterRows];

  // verb names the action in the filter area's explanation ("save", "load", "merge"); id, filter,
  // mode and parent are the file dialog's.
  FilterProjectFileDialog(const QString& verb, bool withVerifyBox, const korvel::String& id,
                          const QString& filter, QFileDialog::FileMode mode, QWidget* parent);
  ~FilterProjectFileDialog() override;

  // FilterProject: unless the filter box is off, removes from project every item that the rows
  // and the references from kept items do not keep. 0; -1 (project unchanged) when memory ran
  // out.
  status_t FilterProject(korvel::Message& project) const;
  // AddFilterReferences, AddExternalReferences: AddProjectFilterReferences and
  // AddProjectExternalReferences.
  uint32 AddFilterReferences(const korvel::Message& project, ProjectKeepTable& keep,
                             const char* fromFolder, const char* field,
                             const char* toFolder) const;
  uint32 AddExternalReferences(const korvel::Message& project, ProjectKeepTable& keep) const;

  const QString& GetVerb() const { return _verb; }
  QWidget* GetBottomArea() const { return _bottomArea; }
  QGridLayout* GetBottomGrid() const { return _grid; }
  QCheckBox* GetVerifyBox() const { return _verifyBox; }
  QCheckBox* GetFilterBox() const { return _filterBox; }
  QWidget* GetFilterArea() const { return _filterArea; }
  // The rows' widgets by folder (empty until the filter area is built).
  QCheckBox* GetCategoryCheckBox(const char* folder) const;
  VexoLineEdit* GetCategoryLineEdit(const char* folder) const;

 public slots:
  void FilterAreaEnableToggled();
  // UserClickedCheckbox: Ctrl held sets every row's box as the clicked one; Shift (without Ctrl)
  // sets its partner row's box (rows pair 0-1, 2-3, ...; row 10 has none).
  void UserClickedCheckbox();
  // UpdateFilterStatus: each field enabled while its box is checked, showing its list normalised
  // ("(all)" or "(None)" when it lists nothing).
  void UpdateFilterStatus();
  void UpdateMinimumSize();

 protected:
  // eventFilter: while the dialog is active, Return, Enter and Tab on an ID field move to the
  // next enabled field (Backtab the previous one); the key is taken even without one.
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void BuildFilterArea();
  void AddFilterWidget(int& row, QWidget* parent, QGridLayout* grid, const QString& label,
                       const korvel::String& folder);
  QWidget* _bottomArea;
  QGridLayout* _grid;
  QCheckBox* _verifyBox;
  QCheckBox* _filterBox;
  QWidget* _filterArea;
  QString _verb;
  korvel::Hashtable<korvel::String, QCheckBox*> _checkBoxes;
  korvel::Hashtable<korvel::String, VexoLineEdit*> _lineEdits;
};

class OpenProjectFileDialog : public FilterProjectFileDialog {
  Q_OBJECT

 public:
  OpenProjectFileDialog(const QString& verb, const QString& filter, QWidget* parent);

  // SetOpenProjectCheckboxesVisible: the four boxes shown or hidden together (a merge hides them).
  void SetOpenProjectCheckboxesVisible(bool visible);

  QCheckBox* GetLoadProjectBox() const { return _loadProject; }
  QCheckBox* GetSendConfigurationBox() const { return _sendConfiguration; }
  QCheckBox* GetLoadPortSettingsBox() const { return _loadPortSettings; }
  QCheckBox* GetLoadLayoutBox() const { return _loadLayout; }

 public slots:
  void UpdateLoadPortsCheckbox();

 private:
  QCheckBox* _loadProject;
  QCheckBox* _sendConfiguration;
  QCheckBox* _loadPortSettings;
  QCheckBox* _loadLayout;
};

}  // namespace vexo

#endif
