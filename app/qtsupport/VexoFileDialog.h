// VexoFileDialog.h: the console's file chooser, a file dialog that is never run modally. The
// owner builds it with a registry id, connects FilesSelected and Cancelled and shows it. Per id the
// settings registry keeps the last choice (which gives the next starting folder) with the window
// position ("dir_" + id), five folder buttons ("dir_" + id + "_hot") and the five most recent
// choices ("dir_" + id + "_recent"), shown in a row and a list below the dialog's own controls.
// In save mode the dialog asks before replacing existing files, without a modal loop. While it is
// the active window, Ctrl+1 to Ctrl+6 select a recent row (pressed twice quickly: choose it) and
// Return chooses the selected row.
//
// The widget-based dialog is always used: the extras go into its grid layout.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOFILEDIALOG_H
#define VEXO_QTSUPPORT_VEXOFILEDIALOG_H

#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidgetItem>
#include <functional>

#include "korvel/message/Message.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

class QTreeWidget;

namespace vexo {

using korvel::MessageRef;

// A folder button: a right click reports RightButtonClicked and never toggles it.
class VexoFileDialogHotButton : public QPushButton {
  Q_OBJECT

 public:
  explicit VexoFileDialogHotButton(QWidget* parent) : QPushButton(parent) {}

 signals:
  void RightButtonClicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

// A row of the recent list; remembers whether every file of its entry was readable.
class RecentFileTreeWidgetItem : public QTreeWidgetItem {
 public:
  RecentFileTreeWidgetItem(QTreeWidget* parent, bool allReadable)
      : QTreeWidgetItem(parent, 0), _allReadable(allReadable) {}
  ~RecentFileTreeWidgetItem() override = default;
  bool AllReadable() const { return _allReadable; }

 private:
  bool _allReadable;
};

class VexoFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  static constexpr int kNumHotButtons = 5;
  static constexpr int kMaxRecentEntries = 5;
  // Two presses of one hotkey within this many microseconds choose the row.
  static constexpr korvel::uint64 kHotkeyDoublePressMicros = 250000;

  using RecentEntry = korvel::Queue<korvel::String>;

  // filters are followed by "Any File (*)"; a null filter adds none.
  VexoFileDialog(const korvel::String& id, const QStringList& filters, QFileDialog::FileMode mode,
                 QWidget* parent);
  VexoFileDialog(const korvel::String& id, const QString& filter, QFileDialog::FileMode mode,
                 QWidget* parent);

  // SetSelection: name into the file-name field; refreshes the folder buttons.
  void SetSelection(const QString& name);
  void SetDefaultExtension(const korvel::String& ext) { _defaultExtension = ext; }
  // AddRightWidget, AddBottomWidget: w in a new column after the last (spanning all rows) or a
  // new row below the last (spanning all columns) of the dialog's grid.
  void AddRightWidget(QWidget* w, Qt::Alignment a);
  void AddBottomWidget(QWidget* w, Qt::Alignment a);
  korvel::Queue<korvel::String> GetSelectedFilesList() const;

  // The time source of the hotkeys (run-time microseconds); tests inject their own.
  void SetClock(std::function<korvel::uint64()> clock) { _clock = std::move(clock); }

  QSize sizeHint() const override;

  // For owners and tests that look at the extras.
  VexoFileDialogHotButton* GetHotButton(int i) const { return _hotButtons[i]; }
  const korvel::String& GetHotButtonLocation(int i) const { return _hotLocations[i]; }
  QTreeWidget* GetRecentList() const { return _recentWidget; }
  const korvel::Queue<RecentEntry>& GetRecentEntries() const { return _recent; }
  QWidget* GetExtrasArea() const { return _extras; }
  bool IsChangeCheckPending() const { return _changeCheckPending; }
  const korvel::String& GetRegistryKeyBase() const { return _keyBase; }

 signals:
  void Cancelled();
  void CurrentDirectoryChanged(QDir dir);
  void SelectedFilesChanged();
  void FilesSelected(QStringList sl);

 public slots:
  // RereadDir: the recent list, the folder buttons and the starting folder and names from the
  // registry again; owners that keep a dialog call it before showing it again.
  void RereadDir();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void reject() override;

 private slots:
  void SaveSettingsToRegistry(const QStringList& files);
  void RecentFileActivated(QTreeWidgetItem* item, int column);
  void RecentFileSelectionChanged();
  void ItemClicked(QTreeWidgetItem* item, int column);
  void HotButtonToggled();
  void HotButtonRightClicked();
  void PopupMenuResult(int a, int whichButton, int menuID);
  void UpdateHotButtons();
  void AcceptedAux();
  void HandleSelectedFilesChanged();
  void OverwriteCheckResults(int button, const MessageRef& files);
  void CheckForOverwrite(const QStringList& files);
  void CheckForDirectoryChange();
  void CheckForDirectoryChangeAsync();
  void BaseFilesSelected(const QStringList& files);

 private:
  void SetUp(const QStringList& filters, QFileDialog::FileMode mode);
  void BuildExtras();
  void SetHotButton(int i, const QString& label, const korvel::String& location);
  void ResetHotButton(int i);
  // DefaultHotButton: false when the default of button i cannot be worked out.
  bool DefaultHotButton(int i, QString& label, korvel::String& location) const;
  void SaveHotButtons();
  void LoadHotButtons();
  void RecordChoice(const RecentEntry& entry);
  void SaveRecentList();
  void LoadRecentList();
  void RebuildRecentList();
  RecentEntry MakeEntry(const QStringList& files) const;
  void ActivateRow(int row);
  void ReturnFileResults(const QStringList& files);
  int RowOf(QTreeWidgetItem* item) const;

  korvel::String _keyBase;
  VexoFileDialogHotButton* _hotButtons[kNumHotButtons] = {};
  korvel::String _hotLocations[kNumHotButtons];
  QDir _rememberedDir = QDir(QString());
  QStringList _rememberedSelection;
  QWidget* _extras = nullptr;
  QTreeWidget* _recentWidget = nullptr;
  korvel::Queue<RecentEntry> _recent;
  korvel::uint32 _selectionSyncDepth = 0;
  korvel::uint32 _recentChoiceDepth = 0;
  korvel::String _defaultExtension;
  korvel::uint64 _lastHotkeyTime = 0;
  QTreeWidgetItem* _lastHotkeyRow = nullptr;
  bool _changeCheckPending = false;
  std::function<korvel::uint64()> _clock;
};

}  // namespace vexo

#endif
