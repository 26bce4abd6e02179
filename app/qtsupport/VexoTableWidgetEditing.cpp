// VexoTableWidgetEditing.cpp: editing cells in place. The editor's text is parsed into a copy of
// the row's object and the copy is uploaded; the row itself changes only with the server's echo.
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableWidget.h"
#include "korvel/message/Message.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

using korvel::MessageRef;
using korvel::String;

// ---------------------------------------------------------------------------------------------
// Model and delegate

bool VexoTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only a commit in the edit role goes further. The result tells whether the text differed from
  // the cell's, not whether an upload succeeded, and no dataChanged is emitted here because the
  // row still holds its old value.
  if (role != Qt::EditRole || !index.isValid()) return false;
  VexoTableWidget* t = Table();
  // A counter rather than a flag, so this pair and the one in setEditorData can nest. Each raise
  // needs its matching decrement on every path out.
  t->_editDepth++;
  const bool upDown = t->_delegate->TakeUpDown();
  t->setFocus();
  const QString before = t->GetTextForCell(index.row(), index.column());
  const QString text = value.toString();
  // Compared with the text the table gives for the cell, so committing an untouched editor uploads
  // nothing.
  const bool changed = (before != text);
  if (changed) {
    t->CellContentsChanged(static_cast<uint32>(index.row()), static_cast<uint32>(index.column()),
                           text);
  }
  t->_editDepth--;
  // The view has moved its current cell by then: the editor opens again in the new one.
  if (upDown) QTimer::singleShot(0, t, &VexoTableWidget::BeginEditWithCellTextSelected);
  return changed;
}

void VexoTableItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  QLineEdit* line = qobject_cast<QLineEdit*>(editor);
  if (line == nullptr) return;
  QPalette p = line->palette();
  MakeHighlightPalette(index, _table->currentIndex(), p);
  line->setPalette(p);
  _table->_editDepth++;
  line->setText(_table->GetTextForCell(index.row(), index.column()));
  _table->_editDepth--;
  line->setAlignment(_table->GetAlignmentForColumn(static_cast<uint32>(index.column())) |
                     Qt::AlignVCenter);
  // With everything selected, the first character typed replaces the old text.
  line->selectAll();
}

bool VexoTableItemDelegate::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Every key press overwrites the flag, so Down followed by a letter leaves it false. It is set
    // before the event is passed on because the commit that the key may cause ends in setData,
    // which reads it.
    _upDown = (key == Qt::Key_Up || key == Qt::Key_Down);
  }
  return QItemDelegate::eventFilter(object, event);
}

// ---------------------------------------------------------------------------------------------
// The table

void VexoTableWidget::CellEditBegins(QLineEdit*, int, int) {}

void VexoTableWidget::CellContentsChanged(uint32 row, uint32 col, const QString& text) {
  const int32 id = GetRowID(row);
  if (id < 0) return;
  VexoDBObject* copy = CreateObject();
  if (copy == nullptr) return;
  const VexoDBObject* obj = GetObject(id);
  // Going through an archive carries over the fields that are not being edited: renaming a cue
  // from "Alpha" to "Zulu" still uploads its creation time of 5000000.
  if (obj != nullptr) {
    korvel::Message archive;
    if (obj->SaveToArchive(archive) == 0) (void)copy->SetFromArchive(archive);
  }
  // A column that does not parse returns an error here, so nothing is uploaded. The upload takes
  // the copy by reference and ownership stays here, hence the delete below.
  if (UpdateObjectFromText(col, *copy, text) == 0) (void)UploadObjectForID(id, *copy);
  delete copy;
}

// The time of a Created or Modified text: empty is "not set".
static int64 TimeFromText(const QString& text) {
  if (text.isEmpty()) return 0;
  return static_cast<int64>(
      korvel::ParseHumanReadableTimeString(String(text.toUtf8().constData()), 1));
}

status_t VexoTableWidget::UpdateObjectFromText(uint32 col, VexoDBObject& object,
                                               const QString& text) {
  switch (col) {
    case kTableColumnName: return object.SetName(String(text.toUtf8().constData()));
    case kTableColumnComment: return object.SetComment(String(text.toUtf8().constData()));
    case kTableColumnCreated: object.SetCreationTime(TimeFromText(text)); return korvel::B_NO_ERROR;
    case kTableColumnModified:
      object.SetModificationTime(TimeFromText(text));
      return korvel::B_NO_ERROR;
    case kTableColumnEnabled:
      // Any beginning of the word (the empty text too) disables.
      object.SetEnabled(!tr("disabled").startsWith(text.toLower()));
      return korvel::B_NO_ERROR;
    case kTableColumnLocked:
      // Matches any beginning of the translated word, ignoring the case of the typed text: "l" and
      // "LOCK" lock, "open" unlocks. The empty text is a beginning too, so it locks.
      object.SetLocked(tr("locked").startsWith(text.toLower()));
      return korvel::B_NO_ERROR;
    default: return korvel::B_ERROR;
  }
}

status_t VexoTableWidget::UploadObjectForID(int32 id, const VexoDBObject& object) {
  MessageRef msg = korvel::GetMessageFromPool();
  // The archive is filled before the batch is opened, so a failure here leaves no batch to close.
  if (!msg.IsValid() || object.SaveToArchive(*msg) != 0) return korvel::B_ERROR;
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  const QString name = tr("Modify %1").arg(_singularName);
  gw->BeginGatewayOperationBatch(String(name.toUtf8().constData()));
  const bool sent = (gw->UploadAutomationNodeValue(GetPathForID(id), msg, 0, nullptr, nullptr) == 0);
  // Only an accepted upload is marked, since a refused one brings no echo to clear the mark. The
  // batch is ended in both cases.
  if (sent) MarkObjectAsPending(id);
  (void)gw->EndGatewayOperationBatch();
  return sent ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

void VexoTableWidget::BeginEditWithCellTextSelected() {
  const QModelIndex cur = currentIndex();
  if (!cur.isValid()) return;
  // After an arrow key the new current cell may be in a locked row; then no editor opens and the
  // sequence ends.
  if (IsCellEffectivelyEditable(static_cast<uint32>(cur.row()), static_cast<uint32>(cur.column()))) {
    edit(cur);
  }
}

void VexoTableWidget::TerminateCurrentCellEdit(bool acceptChanges) {
  QWidget* editor = _delegate->GetCurrentEditor();
  if (editor == nullptr || !IsEditing()) return;
  // The hint only tells the model's cache what to do: the typed text is not committed here.
  closeEditor(editor, acceptChanges ? QAbstractItemDelegate::SubmitModelCache
                                    : QAbstractItemDelegate::RevertModelCache);
}

void VexoTableWidget::DoubleClickedAux(const QModelIndex& index) {
  DoubleClicked(index.row(), index.column(), 1);
}

void VexoTableWidget::DoubleClicked(int row, int col, int button) {
  // DoubleClickedAux always passes button 1, as the index it receives says nothing about the
  // button.
  if (!IsDoubleClickSupported() || button != 1) return;
  if (AcceptsEdits() && row >= 0 && col >= 0 &&
      IsCellEffectivelyEditable(static_cast<uint32>(row), static_cast<uint32>(col))) {
    return;  // the double click edits the cell
  }
  // Reached when the cell opens no editor, for instance in a read-only table or for a negative row
  // or column.
  if (GetAutomationGateway()->IsAccessAllowed(36, nullptr)) RecallItemRequested();
}

int32 VexoTableWidget::ParseID(const char* text) {
  if (text == nullptr) return -1;
  while (isspace(static_cast<unsigned char>(*text))) text++;
  if (*text < '0' || *text > '9') return -1;
  int64 value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    value = value * 10 + (*text - '0');
    // Checked after each digit, so the value never exceeds 21474836479 and cannot overflow 64
    // bits, however long the input. "2147483647" passes and "2147483648" gives -1.
    if (value > INT32_MAX) return -1;
  }
  return static_cast<int32>(value);
}

double VexoTableWidget::ParseTime(const char* text) {
  if (text == nullptr) return 0.0;
  while (isspace(static_cast<unsigned char>(*text))) text++;
  // strtod would itself accept a sign, "inf" or "nan"; requiring a digit or a point first turns
  // "-2" into 0.
  if ((*text < '0' || *text > '9') && *text != '.') return 0.0;
  const double v = strtod(text, nullptr);
  // strtod stops at the first character that does not fit, so "1.5s" gives 1.5. "1e999" overflows
  // to infinity and becomes 0.
  return std::isfinite(v) ? v : 0.0;
}

}  // namespace vexo
