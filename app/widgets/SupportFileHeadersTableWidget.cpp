// SupportFileHeadersTableWidget.cpp: the support files table: columns, import, export, drops
// from a file manager and the painting of shared names.
#include "app/widgets/SupportFileHeadersTableWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <string>
#include <unordered_map>

#include "app/db/LastGeneratedIDToken.h"
#include "app/db/VexoSupportFileHeader.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoFileDialog.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/widgets/SupportFileTransfer.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::Hashtable;
using korvel::MessageRef;
using korvel::String;

namespace {

// The parent path of the header nodes: it builds the subscription, finds the last-generated-id
// token's type and picks the exported nodes out of a reply, so all three must go on using the same
// value.
const char kSupportFilesPath[] = "default/sfiles";
const char kDataChild[] = "sfd";
// Sent with the subtree request and compared when the reply comes back; it is how
// AutomationNodesRequestReturned tells an export from requests the base handles.
const char kExportTag[] = "export";
// The node id whose path, with the id replaced by the last-generated-id token, names the
// header created earlier in the same batch.
const int32 kPlaceholderID = 666;

// An object of another class counts as size 0 instead of failing, so display, sorting and
// filtering can call this on whatever object they are handed.
uint32 SizeHintOf(const VexoDBObject& object) {
  const auto* header = dynamic_cast<const VexoSupportFileHeader*>(&object);
  return (header != nullptr) ? header->GetExpandedSizeHint() : 0;
}

// A text safe to show and log: control characters become "?".
QString Printable(QString s) {
  // The loop edits the by-value copy, so the caller's string stays as it was. "a", newline, "b"
  // comes out as "a?b"; the length never changes.
  for (QChar& c : s) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control) {
      c = QLatin1Char('?');
    }
  }
  return s;
}

}  // namespace

// The base is given the full count of eight columns, File Size included. Both dialogs start null
// and are made on first use, which is what NewItemRequested and ExportItemRequested test for.
SupportFileHeadersTableWidget::SupportFileHeadersTableWidget(IAutomationUpdateGateway* gateway,
                                                             IAutomationUpdateGateway* hostGateway,
                                                             bool readOnly, QWidget* parent)
    : MappedColumnsTableWidget(kNumColumns, tr("Support File"), tr("Support Files"), true, gateway,
                      hostGateway, readOnly, parent, 0),
      _importDialog(nullptr),
      _exportDialog(nullptr),
      _duplicateColor(255, 200, 200, 255) {}

SupportFileHeadersTableWidget::~SupportFileHeadersTableWidget() = default;

String SupportFileHeadersTableWidget::GetSubscriptionString() const {
  return String(kSupportFilesPath) + "/*";
}

// Returns null when memory runs out, so callers must check. The caller owns the result;
// ImportOneFile also relies on its being a VexoSupportFileHeader when it downcasts.
VexoDBObject* SupportFileHeadersTableWidget::CreateObject() const {
  return new (std::nothrow) VexoSupportFileHeader;
}

// ---------------------------------------------------------------------------------------------
// Columns

uint32 SupportFileHeadersTableWidget::GetBaseClassColumnIndex(uint32 col) const {
  // Columns left of File Size keep their number and those right of it move down by one: 1 gives 1,
  // 2 has no base column, 3 gives 2 and 7 gives 6.
  if (col < kColumnFileSize) return col;
  if (col == kColumnFileSize) return kTableColumnNotBase;
  return col - 1;
}

QString SupportFileHeadersTableWidget::GetColumnName(uint32 col) const {
  if (col == kColumnFileSize) return tr("File Size");
  return MappedColumnsTableWidget::GetColumnName(col);
}

QString SupportFileHeadersTableWidget::GetTextForCell(uint32 col, int32 id,
                                                      const VexoDBObject& object) const {
  // The number is the size recorded in the header at import, so no contents need to be loaded to
  // show it.
  if (col == kColumnFileSize) return tr("%1 bytes").arg(SizeHintOf(object));
  return MappedColumnsTableWidget::GetTextForCell(col, id, object);
}

Qt::Alignment SupportFileHeadersTableWidget::GetAlignmentForColumn(uint32 col) const {
  if (col == kColumnFileSize) return Qt::AlignRight | Qt::AlignVCenter;
  return MappedColumnsTableWidget::GetAlignmentForColumn(col);
}

QString SupportFileHeadersTableWidget::GetExpectedCellContents(uint32 col) const {
  if (col == kColumnFileSize) return tr("8888888 bytes");
  return MappedColumnsTableWidget::GetExpectedCellContents(col);
}

int SupportFileHeadersTableWidget::CompareFields(int32 idA, const VexoDBObject& a, int32 idB,
                                                 const VexoDBObject& b, uint32 col,
                                                 const QString* text) const {
  // Compares the numbers, not the cell texts, because as text "1000 bytes" would sort before "9
  // bytes".
  if (col == kColumnFileSize) {
    const uint32 x = SizeHintOf(a), y = SizeHintOf(b);
    // Explicit comparisons instead of a subtraction: the sizes are unsigned, so 10 - 20 would wrap
    // to a huge positive value and reverse the order.
    return (x < y) ? -1 : ((y < x) ? 1 : 0);
  }
  return MappedColumnsTableWidget::CompareFields(idA, a, idB, b, col, text);
}

bool SupportFileHeadersTableWidget::DoCellValuesMatch(uint32 filter, int32 idA,
                                                      const VexoDBObject& a, int32 idB,
                                                      const VexoDBObject& b, uint32 col,
                                                      const QString* text) const {
  // Only these three filters have a numeric meaning for File Size; the others work on the cell's
  // text through the base.
  const bool numeric = (filter == kTableMatchEqual) || (filter == kTableMatchLessThan) ||
                       (filter == kTableMatchGreaterThan);
  // The base compares through the column operations above, which map: col goes unmapped.
  if (col != kColumnFileSize || !numeric) {
    return MappedColumnsTableWidget::DoCellValuesMatch(filter, idA, a, idB, b, col, text);
  }
  // A typed text supplies the wanted size; without one, row a's size is the reference. Both sides
  // are widened to int64 so that a size above 2147483647 does not turn negative in the comparison.
  const int64 want = (text != nullptr) ? static_cast<int64>(ParseID(text->toUtf8().constData()))
                                       : static_cast<int64>(SizeHintOf(a));
  const int64 have = SizeHintOf(b);
  // Row b is the one being tested. With "500" typed, less-than keeps a file of 499 bytes and drops
  // one of 500.
  if (filter == kTableMatchLessThan) return have < want;
  if (filter == kTableMatchGreaterThan) return have > want;
  return have == want;
}

QColor SupportFileHeadersTableWidget::GetColorForCell(const QModelIndex& index,
                                                      const VexoDBObject& object,
                                                      bool& useAsIs) const {
  // The set of shared names is keyed by id, not by row, so it stays right when sorting moves the
  // rows.
  const int32 id = GetRowID(static_cast<uint32>(index.row()));
  // The shared-name colour wins over whatever colour the base would choose. The set is rebuilt in
  // AutomationUpdateBatchEnding, so painting needs just a lookup.
  if (_duplicateIDs.ContainsKey(id)) {
    useAsIs = false;
    return _duplicateColor;
  }
  return MappedColumnsTableWidget::GetColorForCell(index, object, useAsIs);
}

// ---------------------------------------------------------------------------------------------
// Control menu

QMenu* SupportFileHeadersTableWidget::CreateControlMenu() {
  QMenu* menu = CreateEmptyControlMenu();
  // A read-only table gets the menu with no actions, and nothing is connected to it.
  if (IsReadOnly()) return menu;
  const QString dots = GetSpecialChar(11, menu->fontMetrics());
  (void)CreateNumberedMenuAction(menu, tr("&Import Files") + dots, this, SLOT(NewItemRequested()),
                                 QKeySequence(tr("Ctrl+I", "SupportFileHeader|Import")),
                                 kSupportFileMenuImport, -1, false);
  (void)CreateNumberedMenuAction(
      menu, tr("&Export Selected Files") + dots, this, SLOT(ExportItemRequested()),
      QKeySequence(tr("Ctrl+E", "SupportFileHeader|Export")), kSupportFileMenuExport, -1, false);
  (void)CreateNumberedMenuAction(menu, tr("&Duplicate File"), this, SLOT(DuplicateItemRequested()),
                                 QKeySequence(), kSupportFileMenuDuplicate, -1, false);
  (void)menu->addSeparator();
  (void)CreateNumberedMenuAction(menu, tr("&Delete File"), this, SLOT(DeleteItemRequested()),
                                 QKeySequence(), kSupportFileMenuDelete, -1, false);
  // The item states are worked out again each time the menu opens, so they match the selection and
  // rights of that moment.
  connect(menu, SIGNAL(aboutToShow()), this, SLOT(UpdateControlMenu()));
  CallUpdateTableState();
  return menu;
}

void SupportFileHeadersTableWidget::UpdateTableState(
    const Hashtable<int32, VexoDBObject*>& selected, const korvel::Queue<QMenu*>& menus) {
  // The base goes first, since the loop below must have the last word on the Export item.
  MappedColumnsTableWidget::UpdateTableState(selected, menus);
  // Export only reads the project, so it needs no edit right: a selection is enough.
  for (uint32 i = 0; i < menus.GetNumItems(); i++) {
    SetMenuItemEnabled(menus[i], kSupportFileMenuExport, selected.HasItems());
  }
}

void SupportFileHeadersTableWidget::UpdateControlMenu() { CallUpdateTableState(); }

// ---------------------------------------------------------------------------------------------
// Dialogs

VexoFileDialog* SupportFileHeadersTableWidget::MakeDialog(const char* id, int mode,
                                                          const char* slot, const QString& title) {
  // The table is passed as the parent, so Qt deletes the dialog along with it and no destructor
  // code is needed here.
  VexoFileDialog* dlg = new (std::nothrow)
      VexoFileDialog(String(id), QString(), static_cast<QFileDialog::FileMode>(mode), this);
  if (dlg == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__,
                    __LINE__);
    return nullptr;
  }
  // The slot arrives as the string made by SLOT(), so a wrong name or signature compiles and only
  // fails to connect at run time. It must take a const QStringList&.
  connect(dlg, SIGNAL(FilesSelected(const QStringList&)), this, slot);
  dlg->setWindowTitle(title);
  return dlg;
}

void SupportFileHeadersTableWidget::NewItemRequested() {
  // The dialog is made once and then reused. If making it fails the pointer stays null, so the
  // next request tries again.
  if (_importDialog == nullptr) {
    _importDialog = MakeDialog("importsupport", QFileDialog::ExistingFiles,
                               SLOT(ImportFilesChosen(const QStringList&)),
                               tr("Choose Files to Import into Project"));
    if (_importDialog == nullptr) return;
  } else {
    // A reused dialog still holds the listing from its last showing; files may have come or gone
    // on disk since then.
    _importDialog->RereadDir();
  }
  ShowDialog(_importDialog);
}

void SupportFileHeadersTableWidget::ExportItemRequested() {
  if (_exportDialog == nullptr) {
    // The toolkit's folder-only mode is Directory (DirectoryOnly is gone from it).
    _exportDialog = MakeDialog("exportsupport", QFileDialog::Directory,
                               SLOT(ExportDirectoryChosen(const QStringList&)),
                               tr("Choose Directory to save exported file(s) to"));
    if (_exportDialog == nullptr) return;
    _exportDialog->setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    _exportDialog->RereadDir();
  }
  ShowDialog(_exportDialog);
}

void SupportFileHeadersTableWidget::ImportFilesChosen(const QStringList& list) {
  AddFileStringList(list);
}

// ---------------------------------------------------------------------------------------------
// Import

bool SupportFileHeadersTableWidget::ImportOneFile(const QString& path) {
  MessageRef sfd;
  uint32 size = 0;
  // The file is read before anything is uploaded, so an unreadable one leaves the project
  // untouched.
  if (ReadSupportFileForImport(path, sfd, size) != korvel::B_NO_ERROR) return false;
  VexoSupportFileHeader header;
  // Keeps the part after the last slash: in "/tmp/notes.txt" the slash is at 4, so the name is
  // "notes.txt". A path without a slash is used whole.
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  const QByteArray name = ((slash >= 0) ? path.mid(slash + 1) : path).toUtf8();
  if (header.SetName(String(name.constData())) != korvel::B_NO_ERROR) return false;
  // The size goes into the header because the table shows it and the export hands it to
  // WriteExportedSupportFile along with the contents.
  header.SetExpandedSizeHint(size);

  IAutomationUpdateGateway* gw = GetAutomationGateway();
  // Looks for a row that already has this name, compared byte for byte, so "Notes.txt" and
  // "notes.txt" are different files. The first match in row order is replaced and the function
  // returns, leaving further rows of that name alone.
  for (uint32 i = 0; i < _rowIDs.GetNumItems(); i++) {
    const int32 id = _rowIDs[i];
    const VexoDBObject* existing = GetObject(id);
    if (existing == nullptr || strcmp(existing->GetName().Cstr(), name.constData()) != 0) continue;
    VexoDBObject* copy = CreateObject();
    if (copy == nullptr) return false;
    // The stored object is const here and is not edited in place. Passing it through an archive
    // gives a copy with its archived fields, of which only the size is then changed.
    MessageRef archive = korvel::GetMessageFromPool();
    bool ok = archive.IsValid() && existing->SaveToArchive(*archive) == korvel::B_NO_ERROR &&
              copy->SetFromArchive(*archive) == korvel::B_NO_ERROR;
    if (ok) {
      static_cast<VexoSupportFileHeader*>(copy)->SetExpandedSizeHint(size);
      // The && order matters: the contents are sent only if the header upload succeeded. Both go
      // to the same id, so the file is replaced without a new row.
      ok = UploadObjectForID(id, *copy) == korvel::B_NO_ERROR &&
           gw->UploadAutomationNodeValue(GetPathForID(id) + "/" + kDataChild, sfd, 0, nullptr,
                                         nullptr) == korvel::B_NO_ERROR;
    }
    // The copy belongs to this function whether or not the uploads worked; the upload takes it by
    // reference.
    delete copy;
    return ok;
  }

  // The new object is uploaded in auto-select mode so that its row becomes selected once it
  // appears. This upload must come before that of the contents, whose path refers to the id
  // generated last.
  if (BeginAutoSelectMode(GetNewItemAutoSelectTag()) == korvel::B_NO_ERROR) {
    (void)UploadNewObject(header, -1, QString());
    (void)EndAutoSelectMode();
  }
  // The new id is not known on this side yet. The path is built for the placeholder, as
  // "default/sfiles/666/sfd", and the token then takes the place of "666".
  String dataPath = GetPathForID(kPlaceholderID) + "/" + kDataChild;
  const String token = GetLastGeneratedIDTokenForType(String(kSupportFilesPath));
  if (token.IsEmpty()) return false;
  (void)dataPath.Replace(String("666"), token);
  return gw->UploadAutomationNodeValue(dataPath, sfd, 0, nullptr, nullptr) == korvel::B_NO_ERROR;
}

void SupportFileHeadersTableWidget::AddFileStringList(const QStringList& paths) {
  ImportFiles(paths, QStringList());
}

// The list of failures is taken by value and may already hold entries: AddFilesFromMimeData passes
// the URLs it refused, which therefore come first in the box.
void SupportFileHeadersTableWidget::ImportFiles(const QStringList& paths, QStringList failed) {
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  const QString batch =
      (paths.size() == 1) ? tr("Import Support File") : tr("Import Support Files");
  // One batch spans all the files, and ImportOneFile depends on it being open, since its token
  // stands for an id generated within the batch.
  gw->BeginGatewayOperationBatch(String(batch.toUtf8().constData()));
  for (const QString& path : paths) {
    // A failed file does not stop the loop; the remaining ones are still imported.
    if (!ImportOneFile(path)) failed.append(path);
  }
  (void)gw->EndGatewayOperationBatch();
  // The box is shown after the batch has ended, so the batch is not held open while the user reads
  // it.
  if (failed.isEmpty()) return;
  QString text =
      tr("There the following files were not imported, due to an error while reading them:\n\n");
  // With 13 failures the box lists ten and then "[...]"; with exactly ten it lists them all and
  // adds nothing.
  for (int i = 0; i < failed.size() && i < kSupportFileMaxListedFailures; i++) {
    text += failed[i] + QLatin1Char('\n');
  }
  if (failed.size() > kSupportFileMaxListedFailures) text += QStringLiteral("[...]");
  (void)VexoMessageBox::ShowMessage(tr("Couldn't import support files"), text,
                                    QMessageBox::Critical, this);
}

bool SupportFileHeadersTableWidget::AddFilesFromMimeData(const QMimeData& mime) {
  // False tells dropEvent that nothing was handled, so the drop stays unaccepted. When there are
  // URLs the result is true even if some or all of them fail, because the failure box reports
  // those.
  if (!mime.hasUrls()) return false;
  // Only local files are read; any other URL is listed as failed under its own text.
  QStringList paths, refused;
  for (const QUrl& url : mime.urls()) {
    if (url.isLocalFile()) {
      paths.append(url.toLocalFile());
    } else {
      refused.append(url.toString());
    }
  }
  ImportFiles(paths, refused);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Drops

bool SupportFileHeadersTableWidget::IsForeignURLDrag(const QMimeData* mime,
                                                     const QObject* source) const {
  // Qt gives a null source for a drag from another application, which passes both tests. A drag
  // begun in this table, whether its source is the table or its viewport, is left to the base.
  return mime != nullptr && mime->hasUrls() && source != this && source != viewport();
}

void SupportFileHeadersTableWidget::dragEnterEvent(QDragEnterEvent* e) {
  MappedColumnsTableWidget::dragEnterEvent(e);
  // The base has the first say; a drag is taken here only if the base did not accept it and the
  // rows may be edited.
  if (!e->isAccepted() && AcceptsEdits() && IsForeignURLDrag(e->mimeData(), e->source())) {
    e->acceptProposedAction();
  }
}

void SupportFileHeadersTableWidget::dragMoveEvent(QDragMoveEvent* e) {
  MappedColumnsTableWidget::dragMoveEvent(e);
  // Qt asks again on each move, so the test in dragEnterEvent has to be repeated here or the drop
  // could be refused on the way.
  if (!e->isAccepted() && AcceptsEdits() && IsForeignURLDrag(e->mimeData(), e->source())) {
    e->acceptProposedAction();
  }
}

void SupportFileHeadersTableWidget::dropEvent(QDropEvent* e) {
  // Cleared first so that isAccepted() after the base call tells whether the base itself took the
  // drop. A leftover accepted flag would make the import below be skipped.
  e->ignore();
  MappedColumnsTableWidget::dropEvent(e);
  // Edit rights are checked again because they can change while the drag is under way.
  if (e->isAccepted() || !AcceptsEdits() || !IsForeignURLDrag(e->mimeData(), e->source())) return;
  if (AddFilesFromMimeData(*e->mimeData())) e->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------------
// Export

void SupportFileHeadersTableWidget::ExportDirectoryChosen(const QStringList& list) {
  if (list.isEmpty()) return;
  Hashtable<int32, VexoDBObject*> selected;
  (void)GetSelectedIDs(selected);
  // With nothing selected no request is sent, and the folder of the previous export is kept.
  if (selected.IsEmpty()) return;
  korvel::Queue<String> paths;
  korvel::Queue<korvel::QueryFilterRef> filters;
  auto it = selected.GetIterator(Hashtable<int32, VexoDBObject*>::Iterator::HTIT_FLAG_NOREGISTER);
  int32 id;
  while (it.GetNextKey(id) == 0) {
    if (paths.AddTail(GetPathForID(id)) != korvel::B_NO_ERROR) return;
  }
  // Only sends the request; the files are written when the reply reaches
  // AutomationNodesRequestReturned. The filter queue stays empty, and no depth limit is set so
  // that the "sfd" child comes along with each header.
  if (GetAutomationGateway()->RequestAutomationNodeSubtrees(
          paths, filters, String(kExportTag), kNoSubtreeDepthLimit, this) != korvel::B_NO_ERROR) {
    return;
  }
  // Remembered only once the request has been accepted, since the reply handler reads it to know
  // where to write.
  _exportFolder = list.first();
  // File names are appended directly to the folder, so it must end in a slash: "/tmp/out" becomes
  // "/tmp/out/", while "/" stays as it is.
  if (!_exportFolder.endsWith(QLatin1Char('/'))) _exportFolder += QLatin1Char('/');
}

void SupportFileHeadersTableWidget::AutomationNodesRequestReturned(const String& tag,
                                                                   const MessageRef& msg) {
  // Replies with another tag, and any that come before a folder was chosen, belong to the base.
  if (tag != kExportTag || _exportFolder.isEmpty()) {
    MappedColumnsTableWidget::AutomationNodesRequestReturned(tag, msg);
    return;
  }
  if (!msg.IsValid()) return;
  const String prefix = String(kSupportFilesPath) + "/";
  uint32 exported = 0;
  korvel::MessageFieldNameIterator it(*msg, korvel::TYPE_CODE_MESSAGE, 2);
  for (const String* fieldName; (fieldName = it.GetNextFieldNameString()) != nullptr;) {
    const String& field = *fieldName;
    // The fields are named by node path, as in "default/sfiles/12". The slash at the end of the
    // prefix keeps out a sibling path that merely starts with the same letters.
    if (!field.StartsWith(prefix)) continue;
    MessageRef node, data, kids, child, sfd;
    // Each node holds its header under "data" and its children under "kids"; the contents are the
    // "data" of the child "sfd". A node lacking any of these is passed over without a box and is
    // not counted.
    if (msg->FindMessage(field, node) != korvel::B_NO_ERROR ||
        node->FindMessage("data", data) != korvel::B_NO_ERROR ||
        node->FindMessage("kids", kids) != korvel::B_NO_ERROR ||
        kids->FindMessage(kDataChild, child) != korvel::B_NO_ERROR ||
        child->FindMessage("data", sfd) != korvel::B_NO_ERROR) {
      continue;
    }
    VexoSupportFileHeader header;
    if (header.SetFromArchive(*data) != korvel::B_NO_ERROR) continue;
    // The stored name is not used as a file name directly: MakeExportFileName turns it into one,
    // and an empty result means that nothing is written for this node.
    const QString name = MakeExportFileName(QString::fromUtf8(header.GetName().Cstr()));
    // This path is for the error text only. When no file name could be made it shows the stored
    // name with control characters replaced, so that the box and the log stay readable.
    const QString target =
        _exportFolder +
        (name.isEmpty() ? Printable(QString::fromUtf8(header.GetName().Cstr())) : name);
    const ExportResult result =
        name.isEmpty()
            ? ExportResult::kWriteFailed
            : WriteExportedSupportFile(*sfd, header.GetExpandedSizeHint(), _exportFolder, name);
    // Only written files are counted and only kWriteFailed raises a box; any other result goes by
    // without either. One failure does not stop the remaining files.
    if (result == ExportResult::kWritten) {
      exported++;
    } else if (result == ExportResult::kWriteFailed) {
      (void)ShowAndLogErrorBox(this, tr("Export file write error"),
                               tr("Error writing exported support file to: %1").arg(target),
                               korvel::LOG_LEVEL_ERROR);
    }
  }
  // One box sums up the whole reply, and it appears only if at least one file was written.
  if (exported > 0) {
    (void)VexoMessageBox::ShowMessage(
        tr("File Export Complete"),
        tr("Successfully exported %1 files to\ndirectory %2").arg(exported).arg(_exportFolder),
        QMessageBox::Information, this);
  }
}

// ---------------------------------------------------------------------------------------------
// Shared names

void SupportFileHeadersTableWidget::AutomationUpdateBatchEnding() {
  // Two passes are needed, because whether a name is shared is known only after all objects have
  // been counted. The keys are the names' bytes, so upper and lower case differ.
  std::unordered_map<std::string, int> counts;
  auto it = _objects.GetIterator(Hashtable<int32, VexoDBObject*>::Iterator::HTIT_FLAG_NOREGISTER);
  int32 id;
  VexoDBObject* obj;
  while (it.GetNextKeyAndValue(id, obj) == 0) {
    if (obj != nullptr) counts[obj->GetName().Cstr()]++;
  }
  // The rows marked so far are repainted before the set is cleared; otherwise a row whose name has
  // become unique would keep its old colour on screen.
  auto old = _duplicateIDs.GetIterator(Hashtable<int32, bool>::Iterator::HTIT_FLAG_NOREGISTER);
  while (old.GetNextKey(id) == 0) {
    const int32 row = GetRowForID(id);
    if (row >= 0) InvalidateRow(row, -1);
  }
  _duplicateIDs.Clear();
  auto again =
      _objects.GetIterator(Hashtable<int32, VexoDBObject*>::Iterator::HTIT_FLAG_NOREGISTER);
  while (again.GetNextKeyAndValue(id, obj) == 0) {
    // With ids 4 and 9 named "a.txt" and id 7 named "b.txt", the counts are 2 and 1, so 4 and 9
    // are marked and 7 is not.
    if (obj == nullptr || counts[obj->GetName().Cstr()] < 2) continue;
    (void)_duplicateIDs.Put(id, true);
    // An object may have no row at the moment, which gives a negative number; its id stays marked
    // all the same, so it is coloured once it has one.
    const int32 row = GetRowForID(id);
    if (row >= 0) InvalidateRow(row, -1);
  }
  MappedColumnsTableWidget::AutomationUpdateBatchEnding();
}

}  // namespace vexo
