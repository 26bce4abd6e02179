/*
 * Extends Qt's widget-based file dialog with folder buttons, a list of recent choices, its own
 * overwrite question and settings kept between runs. Signals that hint at a new folder or
 * selection queue one deferred check, which updates the remembered state and then the buttons and
 * the list. A choice made in the dialog, by double click or by key goes through CheckForOverwrite
 * to ReturnFileResults, which stores the settings, emits FilesSelected and closes. The state lives
 * under three keys built from the dialog's id: the plain key for window position and last paths,
 * "_hot" for the buttons and "_recent" for the list.
 */
#include "app/qtsupport/VexoFileDialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/qtsupport/WidgetArchives.h"
#include "app/util/SettingsFolder.h"
#include "korvel/system/SystemInfo.h"
#include "korvel/system/Time.h"

namespace vexo {

using korvel::Message;
using korvel::String;
using korvel::uint32;
using korvel::uint64;

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("VexoFileDialog", text); }

// Paths are stored and compared as bytes in the file system's name encoding; Decode is the way
// back for display and for Qt calls.
String Encode(const QString& path) { return String(QFile::encodeName(path).constData()); }
QString Decode(const String& path) { return QFile::decodeName(QByteArray(path.Cstr())); }

// FileNameOf: the part after the last "/" (the whole text when it has none).
QString FileNameOf(const QString& path) { return path.mid(path.lastIndexOf(QChar('/')) + 1); }

// FolderNameOf: a folder's last path component; the root's empty name reads "Root".
QString FolderNameOf(const QDir& dir) {
  const QString name = FileNameOf(dir.absolutePath());
  return name.isEmpty() ? QStringLiteral("Root") : name;
}

// The unused third parameter belongs to the signature that Sort expects.
int CompareStrings(const String& a, const String& b, void*) { return a.CompareTo(b); }

void SortEntry(VexoFileDialog::RecentEntry& entry) { entry.Sort(CompareStrings); }

// QuotedNames: names joined by single blanks, each in double quotes when there is more than one.
QString QuotedNames(const QStringList& names) {
  // Two names a and b become "a" "b", the form that selectFile is given for several files;
  // RereadDir builds the same form.
  if (names.size() == 1) return names[0];
  QStringList quoted;
  for (const QString& n : names) quoted.append(QChar('"') + n + QChar('"'));
  return quoted.join(QChar(' '));
}

QPixmap EjectImage(const QColor& c) {
  // Row y of the triangle runs from 5 - y to 6 + y: pixels 5 and 6 at the top, 0 to 11 in row 5.
  // Row 6 stays transparent and rows 7 and 8 form the bar.
  QImage img(12, 9, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  const QRgb ink = c.rgb();
  for (int y = 0; y <= 5; y++)
    for (int x = qMax(0, 5 - y); x <= qMin(11, 6 + y); x++) img.setPixel(x, y, ink);
  for (int y = 7; y <= 8; y++)
    for (int x = 0; x < 12; x++) img.setPixel(x, y, ink);
  return QPixmap::fromImage(img);
}

// The eject icon of every recent row, made on first use and kept to the end of the process (its
// pixmaps must not be freed after the application object is gone).
const QIcon& EjectIcon() {
  static const QIcon* icon = [] {
    auto* i = new QIcon;
    i->addPixmap(EjectImage(QColor(0x70, 0x70, 0x70)), QIcon::Normal);
    i->addPixmap(EjectImage(QColor(0xFF, 0xFF, 0x90)), QIcon::Selected);
    return i;
  }();
  return *icon;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void VexoFileDialogHotButton::mousePressEvent(QMouseEvent* e) {
  // The event does not reach QPushButton, so a right click neither presses nor toggles the button.
  if (IsRightClickEvent(e)) {
    e->accept();
    emit RightButtonClicked();
    return;
  }
  QPushButton::mousePressEvent(e);
}

// ---------------------------------------------------------------------------------------------

VexoFileDialog::VexoFileDialog(const String& id, const QStringList& filters,
                               QFileDialog::FileMode mode, QWidget* parent)
    : QFileDialog(parent, QString(), QString(), QString()), _keyBase(String("dir_") + id) {
  QStringList all = filters;
  all.append(Tr("Any File") + " (*)");
  SetUp(all, mode);
}

VexoFileDialog::VexoFileDialog(const String& id, const QString& filter, QFileDialog::FileMode mode,
                               QWidget* parent)
    : QFileDialog(parent, QString(), QString(), QString()), _keyBase(String("dir_") + id) {
  QStringList all;
  // A null filter adds nothing, which leaves "Any File" as the sole choice; an empty text that is
  // not null would be added.
  if (!filter.isNull()) all.append(filter);
  all.append(Tr("Any File") + " (*)");
  SetUp(all, mode);
}

void VexoFileDialog::SetUp(const QStringList& filters, QFileDialog::FileMode mode) {
  // The time source for the double press test in eventFilter.
  _clock = [] { return korvel::GetRunTime64(); };
  // The extras need the widget-based dialog and its grid layout.
  setOption(QFileDialog::DontUseNativeDialog, true);

  // Everything that may reveal a change of folder or selection asks for one check.
  for (QComboBox* combo : findChildren<QComboBox*>()) {
    if (!combo->isEditable()) continue;
    connect(combo->lineEdit(), &QLineEdit::returnPressed, this,
            &VexoFileDialog::CheckForDirectoryChangeAsync);
    connect(combo->lineEdit(), &QLineEdit::textChanged, this,
            &VexoFileDialog::CheckForDirectoryChangeAsync);
    connect(combo, &QComboBox::currentIndexChanged, this,
            &VexoFileDialog::CheckForDirectoryChangeAsync);
    break;
  }
  // Beyond those: in this toolkit's dialog the model's root path, the folder combo, and the
  // text of the line edits (set by the dialog itself too, not only typed) tell of changes.
  for (QLineEdit* edit : findChildren<QLineEdit*>())
    connect(edit, &QLineEdit::textChanged, this, &VexoFileDialog::CheckForDirectoryChangeAsync);
  // Some widgets end up connected more than once. That costs nothing, since
  // CheckForDirectoryChangeAsync merges requests that arrive before the check runs.
  for (QComboBox* combo : findChildren<QComboBox*>())
    connect(combo, &QComboBox::currentIndexChanged, this,
            &VexoFileDialog::CheckForDirectoryChangeAsync);
  for (QFileSystemModel* model : findChildren<QFileSystemModel*>())
    connect(model, &QFileSystemModel::rootPathChanged, this,
            &VexoFileDialog::CheckForDirectoryChangeAsync);
  connect(this, &QFileDialog::directoryEntered, this, &VexoFileDialog::CheckForDirectoryChangeAsync);
  connect(this, &QFileDialog::currentChanged, this, &VexoFileDialog::CheckForDirectoryChangeAsync);
  connect(this, &QFileDialog::filterSelected, this, &VexoFileDialog::CheckForDirectoryChangeAsync);

  setViewMode(QFileDialog::Detail);
  // The file mode decides the direction: AnyFile, which may name a file that does not exist yet,
  // makes this a save dialog, and CheckForOverwrite tests for that later.
  if (mode == QFileDialog::AnyFile) setAcceptMode(QFileDialog::AcceptSave);
  // CheckForOverwrite asks its own question; with Qt's confirmation left on, the user would be
  // asked twice.
  setOption(QFileDialog::DontConfirmOverwrite, true);
  setNameFilters(filters);
  setFileMode(mode);

  connect(this, &QFileDialog::filesSelected, this, &VexoFileDialog::BaseFilesSelected);
  connect(this, &VexoFileDialog::SelectedFilesChanged, this,
          &VexoFileDialog::HandleSelectedFilesChanged);
  connect(this, &VexoFileDialog::CurrentDirectoryChanged, this, &VexoFileDialog::UpdateHotButtons);
  connect(this, &QDialog::accepted, this, &VexoFileDialog::AcceptedAux);

  // Must run before RereadDir, which fills the buttons and the list made here. The signals
  // connected above can only queue a check until then, so they do not touch missing widgets.
  BuildExtras();

  Message position;
  if (LoadMessageFromRegistry(_keyBase.Cstr(), position) == 0)
    (void)RestoreWindowPositionFromArchive(this, position, false, true);
  resize(sizeHint());
  RereadDir();
}

void VexoFileDialog::BuildExtras() {
  _extras = new QWidget(this);
  _extras->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  QBoxLayout* v = NewVBoxLayout(_extras, 0, 5);

  auto* row = new QWidget(_extras);
  QBoxLayout* h = NewHBoxLayout(row, 0, 5);
  for (int i = 0; i < kNumHotButtons; i++) {
    _hotButtons[i] = new VexoFileDialogHotButton(row);
    _hotButtons[i]->setCheckable(true);
    // The handler finds out which button was clicked from sender(), so the buttons share one slot.
    connect(_hotButtons[i], &QPushButton::clicked, this, &VexoFileDialog::HotButtonToggled);
    connect(_hotButtons[i], &VexoFileDialogHotButton::RightButtonClicked, this,
            &VexoFileDialog::HotButtonRightClicked);
    h->addWidget(_hotButtons[i]);
  }
  v->addWidget(row);

  _recentWidget = new QTreeWidget(_extras);
  _recentWidget->setColumnCount(3);
  _recentWidget->setHeaderLabels({Tr("Hotkey"), Tr("Recent Files"), QString()});
  QHeaderView* header = _recentWidget->header();
  header->setSectionsMovable(false);
  header->setSectionsClickable(false);
  header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(1, QHeaderView::Stretch);
  header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  header->setStretchLastSection(false);
  _recentWidget->setUniformRowHeights(true);
  _recentWidget->setSortingEnabled(false);
  _recentWidget->setRootIsDecorated(false);
  _recentWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A temporary row with text and icon gives the real row height while the list is still empty. It
  // is gone again before the list's signals are connected.
  auto* probe = new QTreeWidgetItem(_recentWidget, QStringList({"Ctrl+1", "Probe", QString()}));
  probe->setIcon(2, EjectIcon());
  const int rowHeight = qMax(_recentWidget->sizeHintForRow(0), 1);
  delete probe;
  // The height has room for a full list, so the dialog's layout does not change as entries come
  // and go.
  _recentWidget->setFixedHeight(kMaxRecentEntries * rowHeight + header->sizeHint().height() + 5);
  connect(_recentWidget, &QTreeWidget::itemSelectionChanged, this,
          &VexoFileDialog::RecentFileSelectionChanged);
  connect(_recentWidget, &QTreeWidget::itemClicked, this, &VexoFileDialog::ItemClicked);
  connect(_recentWidget, &QTreeWidget::itemDoubleClicked, this,
          &VexoFileDialog::RecentFileActivated);
  v->addWidget(_recentWidget);

  // An empty alignment lets the extras fill their whole cell.
  AddBottomWidget(_extras, Qt::Alignment());
}

QSize VexoFileDialog::sizeHint() const {
  const QSize base = QFileDialog::sizeHint();
  // Qt may ask for the size hint before BuildExtras has run, hence the null test.
  const int extras = (_extras != nullptr) ? _extras->sizeHint().height() : 0;
  return QSize(base.width() + 200, base.height() + extras);
}

void VexoFileDialog::paintEvent(QPaintEvent* e) {
  // The border is painted after the base class so that it lies on top.
  QFileDialog::paintEvent(e);
  PaintNoirWindowBorder(this);
}

void VexoFileDialog::AddRightWidget(QWidget* w, Qt::Alignment a) {
  auto* grid = qobject_cast<QGridLayout*>(layout());
  if (grid == nullptr) return;
  // The column count is read before the widget is added, so it is the index of a new column. The
  // widget spans the rows present at this moment, including the extras that the constructor adds
  // at the bottom.
  const int column = grid->columnCount();
  grid->addWidget(w, 0, column, grid->rowCount(), 1, a);
  grid->setColumnStretch(column, 0);
  grid->setColumnMinimumWidth(column, 0);
}

void VexoFileDialog::AddBottomWidget(QWidget* w, Qt::Alignment a) {
  auto* grid = qobject_cast<QGridLayout*>(layout());
  if (grid == nullptr) return;
  // As in AddRightWidget, the count is the index of the new row, and the widget spans the columns
  // that exist now.
  const int row = grid->rowCount();
  grid->addWidget(w, row, 0, 1, grid->columnCount(), a);
  grid->setRowStretch(row, 0);
  grid->setRowMinimumHeight(row, 0);
}

void VexoFileDialog::SetSelection(const QString& name) {
  selectFile(name);
  UpdateHotButtons();
}

korvel::Queue<String> VexoFileDialog::GetSelectedFilesList() const {
  korvel::Queue<String> files;
  for (const QString& f : selectedFiles()) (void)files.AddTail(Encode(f));
  return files;
}

// ---------------------------------------------------------------------------------------------
// Restoring

void VexoFileDialog::RereadDir() {
  // Runs first because both loaders rebuild their widgets from the stored state, whatever was
  // shown before.
  LoadRecentList();
  LoadHotButtons();
  Message record;
  QString text;
  if (LoadMessageFromRegistry(_keyBase.Cstr(), record) == 0) {
    bool folderSet = false;
    String path;
    for (uint32 i = 0; record.FindString("path", i, path) == 0; i++) {
      const QString decoded = Decode(path);
      const QFileInfo info(decoded);
      // The first stored path that still exists decides the folder; later ones add just their
      // names.
      if (!folderSet && info.exists()) {
        setDirectory(info.absolutePath());
        folderSet = true;
      }
      const QString name = FileNameOf(decoded);
      // For x, y and z the text starts as a bare x. The second name puts quotes around it and
      // appends its own, giving "x" "y"; the third finds the quotes in place and is only appended.
      if (i == 0) {
        text = name;
      } else {
        if (!text.startsWith(QChar('"'))) text = QChar('"') + text + QChar('"');
        text += QStringLiteral(" \"") + name + QChar('"');
      }
    }
  }
  if (text.isEmpty())
    setDirectory(QDir::homePath());
  else
    selectFile(text);
  CheckForDirectoryChangeAsync();
}

// ---------------------------------------------------------------------------------------------
// Change detection

void VexoFileDialog::CheckForDirectoryChangeAsync() {
  // A burst of signals leads to one check. The zero timer fires once control is back in the event
  // loop, after the dialog has finished the change that raised the signals, and it is dropped if
  // the dialog is destroyed first.
  if (_changeCheckPending) return;
  _changeCheckPending = true;
  QTimer::singleShot(0, this, &VexoFileDialog::CheckForDirectoryChange);
}

void VexoFileDialog::CheckForDirectoryChange() {
  // Cleared before the work, so that a change made by a handler below can queue another check.
  _changeCheckPending = false;
  const QDir now = directory();
  // The absolute paths alone are not enough: a relative folder such as "." has the same absolute
  // path as the working folder.
  if (now.isAbsolute() != _rememberedDir.isAbsolute() ||
      now.absolutePath() != _rememberedDir.absolutePath()) {
    // Stored before the signal, because UpdateHotButtons compares against the remembered folder.
    _rememberedDir = now;
    emit CurrentDirectoryChanged(now);
  }
  const QStringList selection = selectedFiles();
  if (selection != _rememberedSelection) {
    _rememberedSelection = selection;
    emit SelectedFilesChanged();
  }
  // Called even without a change, since the recent list may have been rebuilt or its highlight
  // moved while the selection stayed the same.
  HandleSelectedFilesChanged();
}

void VexoFileDialog::showEvent(QShowEvent* e) {
  QFileDialog::showEvent(e);
  // A dialog that chooses folders has no use for recent files.
  _recentWidget->setVisible(fileMode() != QFileDialog::Directory);
  // The filter sits on the application so that the hotkeys work whichever child has the focus.
  // hideEvent removes it, which limits it to the time the dialog is shown.
  qApp->installEventFilter(this);
  CheckForDirectoryChange();
}

void VexoFileDialog::hideEvent(QHideEvent* e) {
  qApp->removeEventFilter(this);
  QFileDialog::hideEvent(e);
}

void VexoFileDialog::reject() {
  QFileDialog::reject();
  // ReturnFileResults closes through done and does not pass here, so a completed choice does not
  // also report a cancel.
  emit Cancelled();
}

// ---------------------------------------------------------------------------------------------
// Hot buttons

bool VexoFileDialog::DefaultHotButton(int i, QString& label, String& location) const {
  // The order must match the cases of the switch below, which give the labels.
  static const uint32 folders[kNumHotButtons] = {
      korvel::SYSTEM_PATH_USERHOME, korvel::SYSTEM_PATH_DESKTOP, korvel::SYSTEM_PATH_DOCUMENTS,
      korvel::SYSTEM_PATH_EXECUTABLE, korvel::SYSTEM_PATH_ROOT};
  if (i < 0 || i >= kNumHotButtons) return false;
  // On failure label is left untouched, so callers supply their own text for an unassigned button.
  if (korvel::GetSystemPath(folders[i], location) != 0) return false;
  switch (i) {
    case 0:
      label = Tr("Home");
      break;
    case 1:
      label = Tr("Desktop");
      break;
    case 2:
      label = Tr("Documents");
      break;
    case 3: {
      const QStringList args = QCoreApplication::arguments();
      // A program started as /opt/desk/console gives the label "console".
      label = args.isEmpty() ? Tr("Program") : FileNameOf(args[0]);
      break;
    }
    default:
      label = Tr("Root");
      break;
  }
  return true;
}

void VexoFileDialog::SetHotButton(int i, const QString& label, const String& location) {
  VexoFileDialogHotButton* b = _hotButtons[i];
  b->setText(label);
  // An empty location means unassigned, shown by light grey text; an assigned button goes back to
  // the default palette.
  if (location.Length() > 0) {
    b->setPalette(QPalette());
  } else {
    QPalette p = b->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      p.setColor(g, b->foregroundRole(), QColor(Qt::lightGray));
    b->setPalette(p);
  }
  _hotLocations[i] = location;
  // Assigned locations end in "/", so /srv/mixes is kept as /srv/mixes/. UpdateHotButtons brings
  // the current folder to the same form before comparing.
  if (location.Length() > 0 && !location.EndsWith("/")) _hotLocations[i] += '/';
}

void VexoFileDialog::ResetHotButton(int i) {
  QString label;
  String location;
  if (DefaultHotButton(i, label, location))
    SetHotButton(i, label, location);
  else
    SetHotButton(i, Tr("Unassigned"), String());
}

void VexoFileDialog::UpdateHotButtons() {
  String here = Encode(_rememberedDir.absolutePath());
  if (!here.EndsWith("/")) here += '/';
  // More than one button may be checked, when several hold the current folder.
  for (int i = 0; i < kNumHotButtons; i++)
    _hotButtons[i]->setChecked(_rememberedDir.isAbsolute() && here == _hotLocations[i]);
}

void VexoFileDialog::HotButtonToggled() {
  int i = 0;
  while (i < kNumHotButtons && _hotButtons[i] != sender()) i++;
  // The click has already toggled the button. Unchecked here means that it stood for the current
  // folder, so there is nowhere to go and the update at the end checks it again.
  if (i < kNumHotButtons && _hotButtons[i]->isChecked()) {
    if (_hotLocations[i].Length() > 0) {
      const QFileInfo folder(Decode(_hotLocations[i]));
      if (folder.isDir() && folder.isReadable()) {
        setDirectory(folder.absoluteFilePath());
        // The remembered folder changes only in that later check, so the update below still works
        // with the old folder and the new button lights up once the check has run.
        CheckForDirectoryChangeAsync();
      } else {
        VexoMessageBox::ShowMessage(
            Tr("Unknown Directory"),
            Tr("The Directory\n\n%1\n\ndoes not exist, or is not readable.\n\nTo reassign this "
               "button to the current directory,\nright-click on the button.")
                .arg(folder.absoluteFilePath()),
            QMessageBox::Critical, this);
      }
    } else {
      VexoMessageBox::ShowMessage(
          Tr("Unassigned Button"),
          Tr("This button does not currently have a directory\nassociated with it.\n\nTo assign "
             "this button to the current directory,\nright-click on the button."),
          QMessageBox::Information, this);
    }
  }
  UpdateHotButtons();
}

void VexoFileDialog::HotButtonRightClicked() {
  int i = 0;
  while (i < kNumHotButtons && _hotButtons[i] != sender()) i++;
  // The sender was not one of the buttons.
  if (i == kNumHotButtons) return;
  QString defaultLabel;
  String defaultLocation;
  if (!DefaultHotButton(i, defaultLabel, defaultLocation)) {
    defaultLabel = Tr("Unassigned");
    defaultLocation = String();
  }
  const bool assigned = _hotLocations[i].Length() > 0;
  const bool dirExists = _rememberedDir.exists();
  auto* menu = new VexoPopupMenu(true, this, SLOT(PopupMenuResult(int, int, int)), _hotButtons[i]);
  // The item numbers 0, 1 and 2 come back as menuID in PopupMenuResult, together with the button
  // index handed to Go.
  menu->InsertItem((assigned ? Tr("Reassign Button to ") : Tr("Assign Button to ")) +
                       (dirExists ? FolderNameOf(_rememberedDir) : Tr("(Unknown Folder)")),
                   0, dirExists && _rememberedDir.isAbsolute());
  menu->InsertSeparator();
  menu->InsertItem(Tr("Reset Button to %1").arg(defaultLabel), 1,
                   defaultLocation != _hotLocations[i]);
  menu->InsertItem(Tr("Unassign Button"), 2, assigned);
  menu->Go(0, i, -1);
}

void VexoFileDialog::PopupMenuResult(int, int whichButton, int menuID) {
  // A negative menuID changes nothing, and a bad button index is refused before it reaches the
  // arrays.
  if (menuID < 0 || whichButton < 0 || whichButton >= kNumHotButtons) return;
  if (menuID == 0 && _rememberedDir.exists()) {
    QString label = FolderNameOf(_rememberedDir);
    const QFont font = _hotButtons[whichButton]->font();
    // A minimum width of 500 gives 500 / 5 - 16 = 84 pixels for the text. Characters are dropped
    // from the end until the rest plus "..." fits; in the extreme only the dots remain.
    const int limit = _extras->minimumSizeHint().width() / 5 - 16;
    if (GetStringWidth(font, label) > limit) {
      while (!label.isEmpty() && GetStringWidth(font, label + "...") > limit) label.chop(1);
      label += "...";
    }
    SetHotButton(whichButton, label, String(_rememberedDir.absolutePath().toUtf8().constData()));
  } else if (menuID == 1) {
    ResetHotButton(whichButton);
  } else {
    SetHotButton(whichButton, Tr("Unassigned"), String());
  }
  UpdateHotButtons();
  SaveHotButtons();
}

void VexoFileDialog::SaveHotButtons() {
  Message msg(0);
  // Label and location are two parallel lists matched by position, so an unassigned button writes
  // its empty location too. Without it the later buttons would read the wrong one.
  for (int i = 0; i < kNumHotButtons; i++) {
    (void)msg.AddString("hotlab", String(_hotButtons[i]->text().toUtf8().constData()));
    (void)msg.AddString("hotloc", _hotLocations[i]);
  }
  (void)SaveMessageToRegistry((_keyBase + "_hot").Cstr(), msg);
}

void VexoFileDialog::LoadHotButtons() {
  Message msg(0);
  // A failed load leaves an empty message, so the buttons get their defaults.
  if (LoadMessageFromRegistry((_keyBase + "_hot").Cstr(), msg) != 0) msg.Clear();
  for (int i = 0; i < kNumHotButtons; i++) {
    String label, location;
    // An unassigned button is found here with an empty location and stays unassigned; the default
    // is used only where a field is missing.
    if (msg.FindString("hotlab", i, label) == 0 && msg.FindString("hotloc", i, location) == 0)
      SetHotButton(i, QString::fromUtf8(label.Cstr()), location);
    else
      ResetHotButton(i);
  }
  UpdateHotButtons();
}

// ---------------------------------------------------------------------------------------------
// Recent files

VexoFileDialog::RecentEntry VexoFileDialog::MakeEntry(const QStringList& files) const {
  RecentEntry entry;
  for (const QString& f : files) {
    String path = Encode(f);
    // With ".mix" as the default extension, /a/x becomes /a/x.mix and /a/x.mix stays as it is.
    if (_defaultExtension.Length() > 0 && !path.EndsWith(_defaultExtension)) path += _defaultExtension;
    (void)entry.AddTail(path);
  }
  // Entries are compared as whole lists, so sorting makes the same files equal whatever order they
  // were chosen in.
  SortEntry(entry);
  return entry;
}

void VexoFileDialog::RecordChoice(const RecentEntry& entry) {
  bool listed = false;
  // A choice that is already listed keeps its place and so its hotkey.
  for (uint32 i = 0; i < _recent.GetNumItems() && !listed; i++) listed = (_recent[i] == entry);
  // The oldest entry is at the head. Removing down to one below the maximum makes room for the new
  // one at the tail.
  if (!listed) {
    while (_recent.GetNumItems() > kMaxRecentEntries - 1) (void)_recent.RemoveHead();
    (void)_recent.AddTail(entry);
  }
  RebuildRecentList();
  SaveRecentList();
}

void VexoFileDialog::SaveRecentList() {
  Message msg(0);
  for (uint32 i = 0; i < _recent.GetNumItems(); i++) {
    const RecentEntry& entry = _recent[i];
    // One nested message per entry keeps the files of a multiple choice together; entries without
    // files are not stored.
    if (entry.GetNumItems() == 0) continue;
    MessageRef sub = korvel::GetMessageFromPool(0);
    if (!sub()) continue;
    for (uint32 j = 0; j < entry.GetNumItems(); j++) (void)sub()->AddString("recent", entry[j]);
    (void)msg.AddMessage("recent", sub);
  }
  (void)SaveMessageToRegistry((_keyBase + "_recent").Cstr(), msg);
}

void VexoFileDialog::LoadRecentList() {
  _recent.Clear();
  Message msg(0);
  if (LoadMessageFromRegistry((_keyBase + "_recent").Cstr(), msg) == 0) {
    Message sub;
    // A stored list longer than the maximum is cut off there, which keeps the rows within the
    // height set in BuildExtras.
    for (uint32 i = 0; _recent.GetNumItems() < kMaxRecentEntries &&
                       msg.FindMessage("recent", i, sub) == 0;
         i++) {
      RecentEntry entry;
      String path;
      for (uint32 j = 0; sub.FindString("recent", j, path) == 0; j++) (void)entry.AddTail(path);
      (void)_recent.AddTail(entry);
    }
  }
  RebuildRecentList();
}

void VexoFileDialog::RebuildRecentList() {
  // Clearing the list deletes its items, so the remembered hotkey row must be forgotten or
  // eventFilter would compare against a dead pointer.
  _lastHotkeyRow = nullptr;
  _selectionSyncDepth++;  // emptying the list is no choice from it
  _recentWidget->clear();
  _selectionSyncDepth--;
  for (uint32 k = 0; k < _recent.GetNumItems(); k++) {
    const RecentEntry& entry = _recent[k];
    // One unreadable file marks the whole row as not readable.
    bool readable = true;
    QStringList names;
    for (uint32 j = entry.GetNumItems(); j-- > 0;) {
      const QString path = Decode(entry[j]);
      readable = readable && QFileInfo(path).isReadable();
      names.append(FileNameOf(path));
    }
    auto* item = new RecentFileTreeWidgetItem(_recentWidget, readable);
    // Row 0 shows Ctrl+1, row 1 Ctrl+2; eventFilter turns the key back into the row by the same
    // offset.
    item->setText(0, QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + int(k)))
                         .toString(QKeySequence::PortableText));
    item->setText(1, names.join(QStringLiteral(", ")));
    item->setIcon(2, EjectIcon());
  }
}

int VexoFileDialog::RowOf(QTreeWidgetItem* item) const {
  return (item != nullptr) ? _recentWidget->indexOfTopLevelItem(item) : -1;
}

void VexoFileDialog::HandleSelectedFilesChanged() {
  // Two depth counters keep the list and the dialog from driving each other in a circle: this one
  // is raised while a choice from the list is being put into the dialog, _selectionSyncDepth while
  // the program itself changes the list's highlight.
  if (_recentChoiceDepth > 0) return;
  _selectionSyncDepth++;
  RecentEntry selection;
  for (const QString& f : _rememberedSelection)
    (void)selection.AddTail(String(f.toUtf8().constData()));
  // Sorted like the stored entries, since the comparison depends on order.
  SortEntry(selection);
  _recentWidget->clearSelection();
  for (uint32 k = 0; k < _recent.GetNumItems(); k++) {
    if (_recent[k] == selection) {
      // The list reports this selection at once, and RecentFileSelectionChanged then skips its
      // main part because the depth is not zero.
      _recentWidget->topLevelItem(int(k))->setSelected(true);
      break;
    }
  }
  _selectionSyncDepth--;
}

void VexoFileDialog::RecentFileSelectionChanged() {
  if (_selectionSyncDepth == 0) {
    RecentEntry paths;
    // The files of several selected rows are merged, and a file that occurs in two of them is
    // taken once.
    for (QTreeWidgetItem* item : _recentWidget->selectedItems()) {
      const int row = RowOf(item);
      if (row < 0 || uint32(row) >= _recent.GetNumItems()) continue;
      const RecentEntry& entry = _recent[row];
      for (uint32 j = 0; j < entry.GetNumItems(); j++)
        if (paths.IndexOf(entry[j]) < 0) (void)paths.AddTail(entry[j]);
    }
    SortEntry(paths);
    _recentChoiceDepth++;
    // The old name is removed first, so it does not remain when nothing is selected or the folder
    // is gone.
    if (QLineEdit* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      field->clear();
    else
      selectFile(QString());
    if (paths.GetNumItems() > 0) {
      // The folder comes from the first path in sorted order: /a/b/x gives /a/b.
      const QString first = Decode(paths[0]);
      const int slash = first.lastIndexOf(QChar('/'));
      const QString folder = (slash < 0) ? first : first.left(slash);
      QStringList names;
      for (uint32 j = 0; j < paths.GetNumItems(); j++) names.append(FileNameOf(Decode(paths[j])));
      if (!folder.isEmpty() && QFileInfo(folder).exists()) {
        setDirectory(QFileInfo(folder).absoluteFilePath());
        selectFile(QuotedNames(names));
      }
    }
    // Lowered before the check is queued, so that the check may set the list's highlight again.
    _recentChoiceDepth--;
    CheckForDirectoryChangeAsync();
  }
  UpdateHotButtons();
}

void VexoFileDialog::ItemClicked(QTreeWidgetItem* item, int column) {
  // Column 2 holds the eject icon; clicks elsewhere in the row only select it.
  if (column != 2) return;
  const int row = RowOf(item);
  if (row < 0 || uint32(row) >= _recent.GetNumItems()) return;
  (void)_recent.RemoveItemAt(uint32(row));
  RebuildRecentList();
  SaveRecentList();
}

void VexoFileDialog::RecentFileActivated(QTreeWidgetItem* item, int column) {
  // A double click on the eject icon must not choose a file, as its clicks already remove rows.
  if (column != 2) ActivateRow(RowOf(item));
}

void VexoFileDialog::ActivateRow(int row) {
  // The paths are copied out of the entry first, because the choice can end in RecordChoice, which
  // may remove entries from _recent.
  QStringList files;
  if (row >= 0 && uint32(row) < _recent.GetNumItems())
    for (uint32 j = 0; j < _recent[row].GetNumItems(); j++) files.append(Decode(_recent[row][j]));
  if (files.isEmpty()) return;  // nothing to choose
  CheckForOverwrite(files);
}

bool VexoFileDialog::eventFilter(QObject* watched, QEvent* e) {
  // The filter sees the key presses of the whole application, so those meant for other windows are
  // let through here.
  if (e->type() == QEvent::KeyPress && QApplication::activeWindow() == this) {
    auto* k = static_cast<QKeyEvent*>(e);
    const int key = k->key();
    if ((k->modifiers() & Qt::ControlModifier) && key >= Qt::Key_1 && key <= Qt::Key_6) {
      const int row = key - Qt::Key_1;
      // A press for a row that does not exist is remembered too: it ends a double press.
      QTreeWidgetItem* item = _recentWidget->topLevelItem(row);
      if (item != nullptr) {
        _recentWidget->clearSelection();
        // Selecting the row fills in the dialog's file name at once through
        // RecentFileSelectionChanged, so a single press already prepares the choice.
        item->setSelected(true);
        _recentWidget->setFocus(Qt::OtherFocusReason);
      }
      const uint64 now = _clock();
      // A double press needs the same existing row twice within the limit. Ctrl+1, Ctrl+2, Ctrl+1
      // does not count however fast, since the second press replaced the remembered row.
      const bool twice = item != nullptr && item->isSelected() && item == _lastHotkeyRow &&
                         now - _lastHotkeyTime <= kHotkeyDoublePressMicros;
      _lastHotkeyRow = item;
      _lastHotkeyTime = now;
      if (twice) ActivateRow(row);  // may rebuild the list, which forgets the row
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      int bottom = -1;
      // With several rows selected, Return takes the lowest one. With none it falls through to the
      // dialog's normal handling.
      for (QTreeWidgetItem* item : _recentWidget->selectedItems()) bottom = qMax(bottom, RowOf(item));
      if (bottom >= 0) {
        ActivateRow(bottom);
        return true;
      }
    }
  }
  return QFileDialog::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Choosing files

void VexoFileDialog::BaseFilesSelected(const QStringList& files) {
  // In save mode the acceptance itself runs the check (AcceptedAux), once.
  if (acceptMode() != QFileDialog::AcceptSave) CheckForOverwrite(files);
}

void VexoFileDialog::AcceptedAux() {
  // The counterpart of BaseFilesSelected: between them a choice made in the dialog is checked once
  // in either mode.
  if (acceptMode() == QFileDialog::AcceptSave) CheckForOverwrite(selectedFiles());
}

void VexoFileDialog::CheckForOverwrite(const QStringList& files) {
  // Files to be opened need no overwrite check.
  if (acceptMode() != QFileDialog::AcceptSave) {
    ReturnFileResults(files);
    return;
  }
  int existing = 0;
  QString existingText, unwritableText;
  for (const QString& f : files) {
    const QFileInfo info(f);
    if (!info.exists()) continue;
    existing++;
    existingText += QChar('\n') + f;
    if (!info.isWritable()) unwritableText += QChar('\n') + f;
  }
  // One file that cannot be written stops the whole choice, before the user is asked about
  // replacing the others.
  if (!unwritableText.isEmpty()) {
    // When accepting led here the dialog has already been hidden, so it is brought back behind the
    // message and the user can choose again.
    ShowDialog(this);
    VexoMessageBox::ShowMessage(Tr("Can't write to file"),
                                Tr("Unable to write to the following file(s):\n\n%1").arg(unwritableText),
                                QMessageBox::Critical, this);
    return;
  }
  if (existing == 0) {
    ReturnFileResults(files);
    return;
  }
  // The answer arrives later in a slot, so the chosen files travel with the question as a message
  // and are read back in OverwriteCheckResults.
  MessageRef chosen = korvel::GetMessageFromPool(0);
  if (!chosen()) return;
  for (const QString& f : files) (void)chosen()->AddString("files", Encode(f));
  ShowDialog(this);
  const QString text =
      (existing == 1)
          ? Tr("The file\n%1\n\nalready exists.\n\nAre you sure you want to replace it?")
          : Tr("The following files already exist:\n%1\n\nAre you sure you want to replace them?");
  auto* box = new VexoMessageBox(true, this, SLOT(OverwriteCheckResults(int, const MessageRef&)),
                                 Tr("File Overwrite Check"), text.arg(existingText),
                                 QMessageBox::Question, kMessageBoxOk | kMessageBoxDefaultFlag,
                                 QMessageBox::Cancel | kMessageBoxEscapeFlag, 0, this,
                                 Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  box->Go(0, 0, chosen);
}

void VexoFileDialog::OverwriteCheckResults(int button, const MessageRef& files) {
  // Anything but OK leaves the dialog open, with nothing stored or emitted.
  if (button != kMessageBoxOk || !files()) return;
  QStringList decoded;
  String path;
  for (uint32 i = 0; files()->FindString("files", i, path) == 0; i++) decoded.append(Decode(path));
  ReturnFileResults(decoded);
}

void VexoFileDialog::ReturnFileResults(const QStringList& files) {
  // Saved before the signal and before closing, so the window position is taken while the dialog
  // is still in place and a receiver finds the settings stored.
  SaveSettingsToRegistry(files);
  emit FilesSelected(files);
  // The result 0 is Qt's Rejected code, so accepted is not emitted again and AcceptedAux does not
  // start a second check. Callers learn of the choice through FilesSelected, not through the
  // result code.
  done(0);
}

void VexoFileDialog::SaveSettingsToRegistry(const QStringList& files) {
  const RecentEntry entry = MakeEntry(files);
  RecordChoice(entry);
  SaveHotButtons();
  // Holds both the window position, which SetUp restores, and the paths, which RereadDir turns
  // back into folder and file names. They share one key and so must be written together.
  Message record(0);
  (void)SaveWindowPositionToArchive(this, record);
  for (uint32 i = 0; i < entry.GetNumItems(); i++) (void)record.AddString("path", entry[i]);
  (void)SaveMessageToRegistry(_keyBase.Cstr(), record);
}

}  // namespace vexo
