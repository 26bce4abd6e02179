/*
 * Shows the known servers as editable rows and hands them back in one signal. SetEntries fills the
 * rows, the buttons and search answers change them, and ApplyAux reads them back for Accept,
 * Connect and closing. The search thread lives between FindServers and StopSearch, and its answers
 * enter through UDPMessageReceived. The rows themselves are the only store of the list, so code
 * that adds or removes them calls UpdateButtons afterwards to keep Delete and Connect in step.
 */
#include "app/windows/VexoServerConfigDialog.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <array>
#include <new>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/windows/FindServersUDPSession.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

namespace {

constexpr Qt::ItemFlags kRowFlags = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;

// Surrounding blanks are ignored, as a typed cell may hold them.
bool IsDottedAddress(const QString& text) {
  return korvel::IsIPAddress(text.trimmed().toUtf8().constData());
}

// Meant for text that IsDottedAddress accepts; LessByAddress checks that before it compares
// numbers.
korvel::uint32 AddressValue(const QString& text) {
  return korvel::Inet_AtoN(text.trimmed().toUtf8().constData());
}

}  // namespace

// ---- ServerConfigListItem ----------------------------------------------------------------------

ServerConfigListItem::ServerConfigListItem(QTreeWidget* list, const ServerEntry& entry)
    : VexoListItem(list, QStringList()
                             << entry.GetName() << QString::fromUtf8(entry.GetAddress().Cstr())) {
  setFlags(kRowFlags);
}

// Reads the cells and not the entry given at construction, so edits made in place are included.
ServerEntry ServerConfigListItem::GetEntry() const {
  return ServerEntry(text(0), korvel::String(text(1).toUtf8().constData()));
}

bool ServerConfigListItem::LessByAddress(const QString& a, const QString& b) {
  const bool aIsAddress = IsDottedAddress(a);
  const bool bIsAddress = IsDottedAddress(b);
  if (aIsAddress != bIsAddress) return bIsAddress;  // the host name first
  if (aIsAddress) return AddressValue(a) < AddressValue(b);
  // Names differing only in case give false both ways, as a strict order requires of equal keys.
  return a.toUtf8().toLower() < b.toUtf8().toLower();
}

bool ServerConfigListItem::operator<(const QTreeWidgetItem& other) const {
  const QTreeWidget* list = treeWidget();
  // An item outside a tree has no sort column and is compared by name.
  const int column = (list != nullptr) ? list->sortColumn() : 0;
  switch (column) {
    case 0:
      return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;
    case 1:
      return LessByAddress(text(1), other.text(1));
    default:
      return false;
  }
}

// ---- VexoServerConfigDialog --------------------------------------------------------------------

VexoServerConfigDialog::VexoServerConfigDialog(QWidget* parent)
    : QDialog(parent), _search(this, "FindServers") {
  setWindowTitle(tr("Server Configuration"));
  QBoxLayout* layout = NewVBoxLayout(this, 5, 5);

  // A row of three buttons, each clicking one slot.
  using Slot = void (VexoServerConfigDialog::*)();
  // The buttons are passed as pointers to the member pointers, so the lambda both creates each
  // button and stores it in its field.
  const auto addRow = [&](const std::array<QPushButton**, 3>& buttons,
                          const std::array<QString, 3>& texts, const std::array<Slot, 3>& clicked) {
    QBoxLayout* row = new QHBoxLayout;
    for (size_t i = 0; i < buttons.size(); i++) {
      *buttons[i] = new QPushButton(texts[i], this);
      row->addWidget(*buttons[i]);
      connect(*buttons[i], &QPushButton::clicked, this, clicked[i]);
    }
    layout->addLayout(row);
  };
  addRow({&_add, &_find, &_delete},
         {tr("Add New Server"), tr("Find Available Servers"), tr("Delete Selected Server")},
         {&VexoServerConfigDialog::AddNewServer, &VexoServerConfigDialog::FindServers,
          &VexoServerConfigDialog::RemoveSelectedServer});

  const QStringList names = QStringList() << tr("Server Name") << tr("Server Address");
  const QStringList samples = QStringList()
                              << tr("My Nifty Server's Name") << QStringLiteral("255.255.255.255");
  _list = new VexoListWidget(false, 2, names, &samples, this, nullptr);
  _list->header()->setSectionsMovable(false);
  _list->header()->setSectionResizeMode(QHeaderView::Stretch);
  // The rows keep the list's order until the operator sorts them by a column.
  _list->sortByColumn(-1, Qt::AscendingOrder);
  layout->addWidget(_list, 1);
  connect(_list, &VexoListWidget::SelectionChanged, this,
          &VexoServerConfigDialog::SelectionChanged);

  addRow({&_connect, &_accept, &_cancel},
         {tr("Connect to Selected Server"), tr("Accept"), tr("Cancel")},
         {&VexoServerConfigDialog::Connect, &VexoServerConfigDialog::Apply,
          &VexoServerConfigDialog::Cancel});

  // Needs _delete and _connect, so it has to follow both addRow calls.
  UpdateButtons();
  connect(
      &_search, &korvel::QMessageTransceiverThread::MessageReceived, this,
      [this](const korvel::MessageRef& msg, const korvel::String&) { UDPMessageReceived(msg); });
}

VexoServerConfigDialog::~VexoServerConfigDialog() { StopSearch(); }

// Reset ends the thread and drops its session, so the next FindServers has to build a new socket
// and session.
void VexoServerConfigDialog::StopSearch() { _search.Reset(); }

void VexoServerConfigDialog::SetEntries(const korvel::Queue<ServerEntry>& entries) {
  _list->clear();
  for (korvel::uint32 i = 0; i < entries.GetNumItems(); i++) AddServerEntry(entries[i]);
  // An empty list has no first item, and then nothing is selected.
  if (QTreeWidgetItem* first = _list->topLevelItem(0)) first->setSelected(true);
  // Called directly so that the buttons are right even if refilling the list emitted no selection
  // change.
  UpdateButtons();
}

korvel::Queue<ServerEntry> VexoServerConfigDialog::GetEntries() const {
  korvel::Queue<ServerEntry> entries;
  for (int i = 0; i < _list->topLevelItemCount(); i++) {
    const ServerConfigListItem* row = dynamic_cast<ServerConfigListItem*>(_list->topLevelItem(i));
    if (row != nullptr) (void)entries.AddTail(row->GetEntry());
  }
  return entries;
}

// The list owns the new row and deletes it on clear. Duplicates are accepted here; only search
// answers are checked against the listed addresses.
void VexoServerConfigDialog::AddServerEntry(const ServerEntry& entry) {
  (void)new ServerConfigListItem(_list, entry);
}

// The placeholder texts are ordinary cell contents: left unedited, they are handed back like any
// other row.
void VexoServerConfigDialog::AddNewServer() {
  AddServerEntry(ServerEntry(tr("New Entry"),
                             korvel::String(tr("Enter IP Address Here").toUtf8().constData())));
  UpdateButtons();
}

void VexoServerConfigDialog::FindServers() {
  if (!_search.IsInternalThreadRunning()) {
    const FindServersUDPSessionRef session(new (std::nothrow) FindServersUDPSession());
    int sock = session() ? korvel::CreateUDPSocket() : -1;
    // Port 0 lets the system choose a free local port. Broadcasting must be enabled before a
    // datagram may go to a broadcast address, and the socket must not block the thread that serves
    // it.
    if (sock >= 0 && korvel::BindUDPSocket(sock, 0) == korvel::B_NO_ERROR &&
        korvel::SetUDPSocketBroadcastEnabled(sock, true) == korvel::B_NO_ERROR &&
        korvel::SetSocketBlockingEnabled(sock, false) == korvel::B_NO_ERROR) {
      if (_search.AddNewSession(sock, session) == korvel::B_NO_ERROR) {
        (void)_search.StartInternalThread();
      } else {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error adding FindServers session!\n");
      }
    }
    // A socket the session's stream took is closed with the session.
    if (sock >= 0 && session() && session->GetSessionSelectSocket() == sock) sock = -1;
    // Catches a failure at any step above. The socket is closed here only if the session did not
    // take it, which avoids closing one descriptor twice; StopSearch then discards a session that
    // was added but never ran.
    if (!_search.IsInternalThreadRunning()) {
      if (sock >= 0) korvel::CloseSocket(sock);
      StopSearch();
      return;
    }
  }
  // Reached by a repeated click too, so a running search asks again over the same socket.
  const korvel::MessageRef ping = korvel::GetMessageFromPool(korvel::PR_COMMAND_PING);
  if (ping.IsValid()) (void)_search.SendMessageToSessions(ping);
}

void VexoServerConfigDialog::RemoveSelectedServer() {
  // Deleting a tree item also removes it from its tree. selectedItems returns a separate list, so
  // the deletions do not disturb the loop.
  qDeleteAll(_list->selectedItems());
  UpdateButtons();
}

void VexoServerConfigDialog::ApplyAux(int index) {
  StopSearch();
  // Takes the focus away from an open cell editor. This and the next call must precede GetEntries,
  // or the text being typed would be missing from the emitted list.
  setFocus(Qt::OtherFocusReason);
  _list->FinalizeEditsInProgress(true);
  emit ServerListConfigured(GetEntries(), index);
  hide();
}

void VexoServerConfigDialog::Apply() { ApplyAux(-1); }

void VexoServerConfigDialog::Connect() {
  const QList<QTreeWidgetItem*> selected = _list->selectedItems();
  // The button is disabled without a selection, but the slot is public and can be called directly.
  if (selected.isEmpty()) return;
  // The first selected row in display order.
  int first = -1;
  // The selection need not come in row order, so the smallest index is sought: rows 2 and 0 give
  // 0. A first of -1 means none found yet.
  for (QTreeWidgetItem* item : selected) {
    const int i = _list->indexOfTopLevelItem(item);
    if (i >= 0 && (first < 0 || i < first)) first = i;
  }
  if (first >= 0) ApplyAux(first);
}

// Emits nothing. The edited rows stay in the hidden list until SetEntries replaces them.
void VexoServerConfigDialog::Cancel() {
  StopSearch();
  hide();
}

void VexoServerConfigDialog::UDPMessageReceived(const korvel::MessageRef& msg) {
  korvel::int32 ip = 0;
  if (!msg.IsValid() || msg->FindInt32(kFindServersAddressField, ip) != korvel::B_NO_ERROR) return;
  const korvel::uint32 address = static_cast<korvel::uint32>(ip);
  QString name;
  korvel::String title;
  // Loopback is tested before the title, so a local server is shown as localhost even when it
  // sends a title.
  if (address == korvel::KORVEL_LOOPBACK_IP) {
    name = tr("localhost");
  } else if (msg->FindString("title", title) == korvel::B_NO_ERROR) {
    name = QString::fromUtf8(title.Cstr());
  } else {
    name = tr("Server");
  }
  const korvel::String text = korvel::Inet_NtoA(address);
  const QString shown = QString::fromUtf8(text.Cstr());
  for (int i = _list->topLevelItemCount() - 1; i >= 0; i--) {
    if (_list->topLevelItem(i)->text(1) == shown) return;
  }
  AddServerEntry(ServerEntry(name, text));
  UpdateButtons();
}

void VexoServerConfigDialog::SelectionChanged() { UpdateButtons(); }

void VexoServerConfigDialog::UpdateButtons() {
  const int selected = static_cast<int>(_list->selectedItems().size());
  _delete->setEnabled(selected > 0);
  // Delete handles several rows at once, whereas Connect needs one definite target.
  _connect->setEnabled(selected == 1);
}

void VexoServerConfigDialog::closeEvent(QCloseEvent* event) {
  // Ignoring the event stops Qt from closing the dialog itself; ApplyAux hides it after emitting
  // the rows.
  event->ignore();
  ApplyAux(-1);
}

void VexoServerConfigDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  PaintNoirWindowBorder(this);
}

}  // namespace vexo
