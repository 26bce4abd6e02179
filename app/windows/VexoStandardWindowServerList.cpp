// The console window's list of known servers: the Select Server submenus built from it, picking
// an entry, and the server configuration dialog that edits the list.
#include <QAction>
#include <QMenu>

#include "app/qtsupport/GUIFunctions.h"
#include "app/windows/VexoServerConfigDialog.h"
#include "app/windows/VexoStandardWindow.h"

namespace vexo {

namespace {

// The one address shared by all windows of the process. It is created on first use and stays empty
// until SetDefaultFrameAddress is called.
korvel::String& DefaultFrameAddress() {
  static korvel::String address;
  return address;
}

// IndexOfSender: the integer data of the action that sent the signal; -1 when the sender is no
// action or its data is no integer.
int IndexOfSender(QObject* sender) {
  // The cast also gives null for a null sender, as when the slot is called directly and not by a
  // signal.
  const QAction* action = qobject_cast<QAction*>(sender);
  if (action == nullptr) return -1;
  bool ok = false;
  const int index = action->data().toInt(&ok);
  return ok ? index : -1;
}

}  // namespace

// Affects only default lists made afterwards; entries already handed out keep their copy of the
// old address.
void VexoStandardWindow::SetDefaultFrameAddress(const korvel::String& address) {
  DefaultFrameAddress() = address;
}

korvel::String VexoStandardWindow::GetDefaultFrameAddress() { return DefaultFrameAddress(); }

// While no frame address is set, the second entry is still in the list, but PopulateServerMenu
// makes no item for it.
korvel::Queue<ServerEntry> VexoStandardWindow::GetDefaultServerEntries() {
  korvel::Queue<ServerEntry> entries;
  (void)entries.AddTail(ServerEntry(tr("localhost"), korvel::String("127.0.0.1")));
  (void)entries.AddTail(ServerEntry(tr("Default Frame"), GetDefaultFrameAddress()));
  return entries;
}

void VexoStandardWindow::SetServerEntries(const korvel::Queue<ServerEntry>& entries) {
  // The old This Window Only submenu goes once the event loop is back (it may be the sender of
  // the call that brought us here); clearing only takes its entry out.
  if (_thisWindowOnlyMenu != nullptr) _thisWindowOnlyMenu->deleteLater();
  _serversMenu->clear();
  // Must come before the menus are filled, because PopulateServerMenu reads the member and not the
  // argument.
  _serverEntries = entries;
  PopulateServerMenu(_serversMenu, SLOT(ServerSelectedAux()));
  _serversMenu->addSeparator();
  _thisWindowOnlyMenu = new QMenu(tr("&This Window Only"), _serversMenu);
  _serversMenu->addMenu(_thisWindowOnlyMenu);
  WatchMenu(_thisWindowOnlyMenu);
  // The same entries with another slot: here a pick connects this window alone, while the outer
  // menu's slot also migrates the other windows.
  PopulateServerMenu(_thisWindowOnlyMenu, SLOT(SingleServerSelectedAux()));
  connect(_thisWindowOnlyMenu, SIGNAL(aboutToShow()), this, SLOT(UpdateServersMenuCheckboxes()));
  _serversMenu->addSeparator();
  QAction* specify = _serversMenu->addAction(tr("&Specify Servers") +
                                             GetSpecialChar(11, _serversMenu->fontMetrics()));
  connect(specify, &QAction::triggered, this, &VexoStandardWindow::ConfigureServers);
}

// Each action carries its position in _serverEntries as its data, and the selection slots read it
// back through IndexOfSender.
void VexoStandardWindow::PopulateServerMenu(QMenu* menu, const char* slot) {
  for (korvel::uint32 i = 0; i < _serverEntries.GetNumItems(); i++) {
    const ServerEntry& e = _serverEntries[i];
    // Skipping an entry does not renumber the rest: with the middle one of three empty, the
    // actions carry 0 and 2.
    if (e.GetAddress().IsEmpty()) continue;
    const QString address = QString::fromUtf8(e.GetAddress().Cstr());
    const QString label =
        e.GetName().isEmpty() ? address : QStringLiteral("%1 (%2)").arg(e.GetName(), address);
    (void)CreateNumberedMenuAction(menu, EscapeMenuChars(label), this, slot, QKeySequence(),
                                   static_cast<int>(i), -1, true);
  }
}

// Works on the menu that sent the signal, so one slot can serve any menu filled by
// PopulateServerMenu; called directly it does nothing.
void VexoStandardWindow::UpdateServersMenuCheckboxes() {
  QMenu* menu = qobject_cast<QMenu*>(sender());
  if (menu == nullptr) return;
  // With either link down no server is checked, even though _currentServerText may still name one.
  const bool connected = _mixerConnected && _projectConnected;
  for (QAction* action : menu->actions()) {
    bool ok = false;
    const int index = action->data().toInt(&ok);
    // Actions without an integer, such as separators, are passed over, and the range check comes
    // before the index is used on the list.
    if (!ok || index < 0 || static_cast<korvel::uint32>(index) >= _serverEntries.GetNumItems()) {
      continue;
    }
    // The comparison is by address text, so two entries with the same address are both checked.
    action->setChecked(connected &&
                       _serverEntries[static_cast<korvel::uint32>(index)].GetAddress() ==
                           _currentServerText);
  }
}

void VexoStandardWindow::ServerSelectedAux() { ServerSelected(IndexOfSender(sender())); }

void VexoStandardWindow::SingleServerSelectedAux() {
  SingleServerSelected(IndexOfSender(sender()));
}

void VexoStandardWindow::SingleServerSelected(int index) {
  // This also turns away the -1 that IndexOfSender gives for an unusable sender.
  if (index < 0 || static_cast<korvel::uint32>(index) >= _serverEntries.GetNumItems()) return;
  // A copy: connecting may reload the preferences, which replace the list.
  const korvel::String address = _serverEntries[static_cast<korvel::uint32>(index)].GetAddress();
  ConnectToPickedServer(address);
}

void VexoStandardWindow::ServerSelected(int index) {
  if (index < 0 || static_cast<korvel::uint32>(index) >= _serverEntries.GetNumItems()) return;
  // The copy is needed beyond the connect: MigrateWindows uses the address afterwards, when the
  // list may already have been replaced.
  const korvel::String address = _serverEntries[static_cast<korvel::uint32>(index)].GetAddress();
  ConnectToPickedServer(address);
  (void)MigrateWindows(nullptr, address.Cstr());
}

// Null until ConfigureServers has made the dialog.
VexoServerConfigDialog* VexoStandardWindow::GetServerConfigDialog() const {
  return _serverConfigDialog.data();
}

void VexoStandardWindow::ConfigureServers() {
  // The signal is connected only when the dialog is made, so opening it again does not make one
  // acceptance run the handler twice.
  if (_serverConfigDialog.isNull()) {
    _serverConfigDialog = new VexoServerConfigDialog(this);
    connect(_serverConfigDialog.data(), &VexoServerConfigDialog::ServerListConfigured, this,
            &VexoStandardWindow::ServerConfigDialogAccepted);
  }
  // Filled on each opening, so a reused dialog starts from the current list and not from earlier
  // edits.
  _serverConfigDialog->SetEntries(_serverEntries);
  ShowDialog(_serverConfigDialog.data());
}

void VexoStandardWindow::ServerConfigDialogAccepted(const korvel::Queue<ServerEntry>& entries,
                                                    int index) {
  // Installed before the pick, since the index counts in the new list and ServerSelected looks it
  // up in _serverEntries.
  SetServerEntries(entries);
  // An index outside the list means no connection: with two entries, 1 picks the second, while -1
  // or 2 only stores the list.
  if (index >= 0 && static_cast<korvel::uint32>(index) < entries.GetNumItems()) {
    ServerSelected(index);
  }
  (void)SaveGlobalPreferencesToRegistry(true);
}

}  // namespace vexo
