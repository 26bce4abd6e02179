// SupportFileHeadersTableWidget.h: the table of the support files stored inside the project
// ("default/sfiles/<id>", one VexoSupportFileHeader each, the bytes in the child node "sfd").
// It imports files from the local disk (the import dialog, or files dropped from a file
// manager), exports the selected files into a chosen folder, and paints the rows whose names
// occur more than once. New opens the import dialog instead of making an empty row. Its base
// columns map through MappedColumnsTableWidget; File Size is its own.
//
// GUI thread only; the dialogs are the table's children.
#ifndef VEXO_WIDGETS_SUPPORTFILEHEADERSTABLEWIDGET_H
#define VEXO_WIDGETS_SUPPORTFILEHEADERSTABLEWIDGET_H

#include <QColor>
#include <QStringList>

#include "app/widgets/MappedColumnsTableWidget.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace vexo {

class VexoFileDialog;

// The control menu's item numbers beside the base's.
constexpr int kSupportFileMenuImport = 0;
constexpr int kSupportFileMenuDuplicate = 1;
constexpr int kSupportFileMenuDelete = 2;
constexpr int kSupportFileMenuExport = 555;

// The right that edits the rows ("Edit Support Files").
constexpr int32 kEditSupportFilesRight = 32;

// Failed imports listed by name in the failure box; more are shown as "[...]".
constexpr int kSupportFileMaxListedFailures = 10;

class SupportFileHeadersTableWidget : public MappedColumnsTableWidget {
  Q_OBJECT

 public:
  // Columns: 0 ID, 1 Name, 2 File Size (own), 3 Comment, 4 Created, 5 Modified, 6 Enabled,
  // 7 Locked.
  static constexpr uint32 kColumnFileSize = 2;
  static constexpr uint32 kNumColumns = 8;

  SupportFileHeadersTableWidget(IAutomationUpdateGateway* gateway,
                                IAutomationUpdateGateway* hostGateway, bool readOnly,
                                QWidget* parent);
  ~SupportFileHeadersTableWidget() override;

  korvel::String GetSubscriptionString() const override;
  int32 GetNewItemDefaultColumn() const override { return 1; }
  bool ItemsHaveChildren() const override { return true; }
  int32 GetEditTableRowsAccessCode() const override { return kEditSupportFilesRight; }
  VexoDBObject* CreateObject() const override;

  // The base column that col shows, kTableColumnNotBase for the File Size column.
  uint32 GetBaseClassColumnIndex(uint32 col) const override;

  using MappedColumnsTableWidget::GetTextForCell;
  QString GetColumnName(uint32 col) const override;
  QString GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const override;
  Qt::Alignment GetAlignmentForColumn(uint32 col) const override;
  QString GetExpectedCellContents(uint32 col) const override;
  int CompareFields(int32 idA, const VexoDBObject& a, int32 idB, const VexoDBObject& b, uint32 col,
                    const QString* text) const override;
  // File Size's numeric filters compare sizes (a typed text gives its leading number); every
  // other match is the base's on the table's own column.
  bool DoCellValuesMatch(uint32 filter, int32 idA, const VexoDBObject& a, int32 idB,
                         const VexoDBObject& b, uint32 col, const QString* text) const override;
  QColor GetColorForCell(const QModelIndex& index, const VexoDBObject& object,
                         bool& useAsIs) const override;
  void UpdateTableState(const korvel::Hashtable<int32, VexoDBObject*>& selected,
                        const korvel::Queue<QMenu*>& menus) override;

  void AutomationNodesRequestReturned(const korvel::String& tag,
                                      const korvel::MessageRef& msg) override;
  void AutomationUpdateBatchEnding() override;

  // The table's control menu: empty when read-only, else Import, Export, Duplicate, a
  // separator and Delete.
  QMenu* CreateControlMenu();

  // Imports the files at paths in one batch; the ones that failed are listed in one box after it.
  void AddFileStringList(const QStringList& paths);
  // Imports the local files among mime's URLs (other URLs are listed as failed); false when mime
  // holds no URLs.
  bool AddFilesFromMimeData(const QMimeData& mime);

  // For owners and tests.
  const QColor& GetDuplicateNameColor() const { return _duplicateColor; }
  const QString& GetExportFolder() const { return _exportFolder; }
  bool IsDuplicateName(int32 id) const { return _duplicateIDs.ContainsKey(id); }
  VexoFileDialog* GetImportDialog() const { return _importDialog; }
  VexoFileDialog* GetExportDialog() const { return _exportDialog; }

 public slots:
  void NewItemRequested() override;
  void ExportItemRequested();
  void ImportFilesChosen(const QStringList& list);
  void ExportDirectoryChosen(const QStringList& list);
  void UpdateControlMenu();

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  // Imports paths in one batch, then lists the ones that failed after those of failed.
  void ImportFiles(const QStringList& paths, QStringList failed);
  // Imports one file inside the open batch; false when it did not count as imported.
  bool ImportOneFile(const QString& path);
  // Whether a drag carries URLs from somewhere other than this table.
  bool IsForeignURLDrag(const QMimeData* mime, const QObject* source) const;
  VexoFileDialog* MakeDialog(const char* id, int mode, const char* slot, const QString& title);

  VexoFileDialog* _importDialog;
  VexoFileDialog* _exportDialog;
  QColor _duplicateColor;
  QString _exportFolder;
  korvel::Hashtable<int32, bool> _duplicateIDs;
};

}  // namespace vexo

#endif
