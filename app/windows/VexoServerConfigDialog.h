// VexoServerConfigDialog.h: the window's server configuration dialog, where the operator edits
// the console's list of known servers (one row per entry: name, address; cells edited in place),
// adds, deletes and connects to entries, and searches the local networks for project servers.
// The search runs a FindServersUDPSession in the dialog's own transceiver thread, started by the
// first search and stopped by Accept, Connect, Cancel, closing or destruction; each answer adds
// its server once (an address already listed adds nothing). Accept, Connect and closing emit the
// edited list; Cancel drops the edits.
//
// ServerConfigListItem: a row of the table; sorting by name ignores case, sorting by address puts
// host names (without regard to case) before dotted addresses (by value).
//
// GUI thread only; the search thread's answers arrive through its signal.
#ifndef VEXO_WINDOWS_VEXOSERVERCONFIGDIALOG_H
#define VEXO_WINDOWS_VEXOSERVERCONFIGDIALOG_H

#include <QDialog>

#include "app/qtsupport/VexoListWidget.h"
#include "app/windows/ServerEntry.h"
#include "korvel/qtsupport/QMessageTransceiverThread.h"
#include "korvel/util/Queue.h"

class QPushButton;

namespace vexo {

class ServerConfigListItem : public VexoListItem {
 public:
  // A row of list with the entry's name and address (UTF-8), selectable, editable and enabled.
  ServerConfigListItem(QTreeWidget* list, const ServerEntry& entry);

  // The entry the row holds now.
  ServerEntry GetEntry() const;

  // By the list's sort column: 0 the names without regard to case; 1 the addresses (a host name
  // before a dotted address, names without regard to case, addresses as numbers); otherwise no
  // order.
  bool operator<(const QTreeWidgetItem& other) const override;
  // LessByAddress: the address order of column 1.
  static bool LessByAddress(const QString& a, const QString& b);
};

class VexoServerConfigDialog : public QDialog {
  Q_OBJECT

 public:
  explicit VexoServerConfigDialog(QWidget* parent);
  // Stops the search.
  ~VexoServerConfigDialog() override;

  // SetEntries: the list holds entries in order, the first row selected.
  void SetEntries(const korvel::Queue<ServerEntry>& entries);
  // GetEntries: the rows' entries from top to bottom.
  korvel::Queue<ServerEntry> GetEntries() const;

  VexoListWidget* GetList() const { return _list; }
  QPushButton* GetAddButton() const { return _add; }
  QPushButton* GetFindButton() const { return _find; }
  QPushButton* GetDeleteButton() const { return _delete; }
  QPushButton* GetConnectButton() const { return _connect; }
  QPushButton* GetAcceptButton() const { return _accept; }
  QPushButton* GetCancelButton() const { return _cancel; }
  bool IsSearching() const { return _search.IsInternalThreadRunning(); }
  // The search's thread, whose MessageReceived carries each answer.
  korvel::QMessageTransceiverThread& GetSearchThread() { return _search; }

 signals:
  // The edited list, and the row to connect to (-1: none).
  void ServerListConfigured(const korvel::Queue<ServerEntry>& entries, int index);

 public slots:
  void AddServerEntry(const ServerEntry& entry);
  void AddNewServer();
  // FindServers: starts the search when it is not running, then sends one ping.
  void FindServers();
  void RemoveSelectedServer();
  void Connect();
  void Apply();
  void Cancel();
  // UDPMessageReceived: one answer of the search (needs the int32 "ip"): a row "localhost" for
  // 127.0.0.1, else named by its "title" (or "Server"), unless its address is listed already.
  void UDPMessageReceived(const korvel::MessageRef& msg);
  void SelectionChanged();
  void UpdateButtons();
  // ApplyAux: stops the search, ends an edit in progress, emits the rows and index, hides.
  void ApplyAux(int index);

 protected:
  // Closing keeps the edits: the dialog applies and hides.
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void StopSearch();

  korvel::QMessageTransceiverThread _search;
  VexoListWidget* _list;
  QPushButton* _add;
  QPushButton* _find;
  QPushButton* _delete;
  QPushButton* _connect;
  QPushButton* _accept;
  QPushButton* _cancel;
};

}  // namespace vexo

#endif
