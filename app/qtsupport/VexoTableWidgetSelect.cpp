// VexoTableWidgetSelect.cpp: Select All, the select dialog's condition evaluated on the rows, and
// the server-side select that asks the project server which objects match.
#include <QItemSelectionModel>
#include <cctype>
#include <cstdio>

#include "app/qtsupport/FilterCPsDialog.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableWidget.h"
#include "korvel/message/Message.h"
#include "korvel/regex/MultiQueryFilter.h"

namespace vexo {

using korvel::Hashtable;
using korvel::MessageRef;
using korvel::QueryFilterRef;
using korvel::String;

using ObjectTable = Hashtable<int32, VexoDBObject*>;

// Adds every cell to the selection as one rectangle from (0, 0) to the last row and column, so 12
// rows and 7 columns end at (11, 6). With no rows or no columns there is no bottom right cell, and
// the call fails without touching the selection.
status_t VexoTableWidget::SelectAllRequested() {
  if (_modelRowCount == 0 || _numColumns == 0) return korvel::B_ERROR;
  const QItemSelection all(_model->index(0, 0),
                           _model->index(static_cast<int>(_modelRowCount) - 1,
                                         static_cast<int>(_numColumns) - 1));
  selectionModel()->select(all, QItemSelectionModel::Select);
  return korvel::B_NO_ERROR;
}

SelectFilterDialog* VexoTableWidget::CreateSelectFilterDialog() {
  SelectFilterDialog* dlg = new SelectFilterDialog(this, _pluralName);
  // Pinning the height to the layout's minimum leaves the width as the one dimension the user can
  // change.
  dlg->setFixedHeight(dlg->minimumSizeHint().height());
  return dlg;
}

// Either pointer is null until its dialog is first asked for. The dialogs are hidden, not deleted,
// so their settings survive until they are shown again.
void VexoTableWidget::HideLocalDialogs() {
  if (_selectDialog != nullptr) _selectDialog->hide();
  if (_filterCPsDialog != nullptr) _filterCPsDialog->hide();
}

status_t VexoTableWidget::SelectRequested() {
  // The dialog is built and centred on the first request. Later requests show the same object
  // again, with its settings and without centring it anew.
  if (_selectDialog == nullptr) {
    _selectDialog = CreateSelectFilterDialog();
    if (_selectDialog == nullptr) return korvel::B_ERROR;
    CenterDialog(this, _selectDialog);
  }
  _selectDialog->Appear();
  return korvel::B_NO_ERROR;
}

// Works on a copy of the selection and applies it in one SetSelectedIDs call at the end. For
// example, with {1, 3, 6} selected, deselecting the names that are not equal to "Alpha" removes 1
// and 6 and leaves {3}.
void VexoTableWidget::DoSelectOperation() {
  SelectFilterDialog* dlg = _selectDialog;
  if (dlg == nullptr) return;
  const int operation = dlg->GetOperation();
  ObjectTable working;
  if (operation != kSelectOnly) (void)GetSelectedIDs(working);
  const bool selecting = (operation != kSelectDeselect);
  const bool wanted = (dlg->GetSenseIndex() == 0);
  const uint32 filter = static_cast<uint32>(dlg->GetFilterIndex());
  const QString value = dlg->GetValueText().trimmed();
  const String valueUtf8(value.toUtf8().constData());
  // The value's leading number stands for the id in the id column's comparisons.
  const int32 parsedNumber = ParseID(valueUtf8.Cstr());
  // Text that yields a negative number counts as 0, so the comparison never receives a negative
  // id.
  const int32 number = (parsedNumber < 0) ? 0 : parsedNumber;

  // A negative index means all columns.
  const int chosen = dlg->GetColumnIndex();
  // Entries beyond the table's columns belong to subclasses, which evaluate them themselves.
  if (chosen >= static_cast<int>(_numColumns)) return;
  const uint32 firstCol = (chosen >= 0) ? static_cast<uint32>(chosen) : 0;
  const uint32 endCol = (chosen >= 0) ? firstCol + 1 : _numColumns;
  for (uint32 col = firstCol; col < endCol; col++) {
    // Each column gets a fresh scratch object, so a value parsed for one column cannot leak into
    // the comparison for the next.
    VexoDBObject* scratch = CreateObject();
    if (scratch == nullptr) continue;
    const bool parsed = (UpdateObjectFromText(col, *scratch, value) == 0);
    // The test comes before the decrement, so the unsigned index visits n-1 down to 0 and an empty
    // table never enters the body.
    for (uint32 r = _rowIDs.GetNumItems(); r-- > 0;) {
      const int32 id = _rowIDs[r];
      // Skips ids already in the state this operation produces: present when selecting, absent
      // when deselecting. Over several columns, one column that satisfies the sense is therefore
      // enough, and the later columns do not compare that row again.
      if (working.ContainsKey(id) == selecting) continue;
      const VexoDBObject* obj = GetObject(id);
      if (obj == nullptr) continue;
      // Text that the column could parse is compared through the scratch object. Otherwise the raw
      // text is passed too, which is how "contains 1" on the id column finds 1, 10, 11 and 12.
      const bool match =
          DoCellValuesMatch(filter, number, *scratch, id, *obj, col, parsed ? nullptr : &value);
      if (match != wanted) continue;
      if (selecting) {
        (void)working.Put(id, const_cast<VexoDBObject*>(obj));
      } else {
        (void)working.Remove(id);
      }
    }
    delete scratch;
  }
  (void)SetSelectedIDs(working, true);

  if (working.HasItems()) {
    int32 lowest = -1, highest = -1;
    auto it = working.GetIterator(ObjectTable::Iterator::HTIT_FLAG_NOREGISTER);
    int32 id;
    while (it.GetNextKey(id) == 0) {
      const int32 row = GetRowForID(id);
      // An id can be in the set without having a row; it plays no part in the scrolling.
      if (row < 0) continue;
      if (lowest < 0 || row < lowest) lowest = row;
      if (row > highest) highest = row;
    }
    if (highest >= 0) {
      // The order matters: the lowest row is scrolled to last, so it is the one left in view when
      // both do not fit, and it also ends up holding the current cell.
      EnsureRowVisible(highest, QAbstractItemView::EnsureVisible);
      EnsureRowVisible(lowest, QAbstractItemView::EnsureVisible);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Server-side select

status_t StartControlPointServerSideQuery(VexoTableWidget* table, const char* tagPrefix,
                                          const QueryFilterRef& filter, uint32 operation,
                                          IAutomationUpdateGateway* gateway, const String& path,
                                          bool negate) {
  if (!filter.IsValid() || gateway == nullptr) return korvel::B_ERROR;
  QueryFilterRef sent = filter;
  if (negate) {
    // With a single child, NAND is plain negation, so the server returns the objects the filter
    // does not match.
    korvel::NandNotQueryFilter* nand = new korvel::NandNotQueryFilter;
    sent = QueryFilterRef(nand);
    if (nand->GetChildren().AddTail(filter) != 0) return korvel::B_ERROR;
  }
  char tag[128];
  // The operation travels in the tag, as in "CL_DSO_2", because the reply brings back nothing else
  // that tells it. The prefix must contain no digits: the reply handler takes the first digits it
  // finds as the operation.
  snprintf(tag, sizeof(tag), "%s_%lu", tagPrefix ? tagPrefix : "", static_cast<unsigned long>(operation));
  korvel::Queue<String> paths;
  korvel::Queue<QueryFilterRef> filters;
  if (paths.AddTail(path) != 0 || filters.AddTail(sent) != 0) return korvel::B_ERROR;
  return gateway->RequestAutomationNodeSubtrees(paths, filters, String(tag), 0, table);
}

void SelectControlPointServerSideIDs(VexoTableWidget* table, const String& tag,
                                     const MessageRef& reply) {
  if (table == nullptr || !reply.IsValid()) return;
  const char* digits = tag.Cstr();
  while (*digits != '\0' && !isdigit(static_cast<unsigned char>(*digits))) digits++;
  const int32 parsed = VexoTableWidget::ParseID(digits);
  const int32 operation = (parsed < 0) ? 0 : parsed;

  const String pattern = table->GetSubscriptionString();
  uint32 prefixLength = pattern.Length();
  while (prefixLength > 0 && pattern.Cstr()[prefixLength - 1] == '*') prefixLength--;
  const String prefix(pattern.Cstr(), prefixLength);

  ObjectTable working;
  // The selection is read when the reply arrives, so changes made while the request was under way
  // are kept.
  if (operation != kSelectOnly) (void)table->GetSelectedIDs(working);
  korvel::MessageFieldNameIterator it(*reply, korvel::TYPE_CODE_ANY, 2);
  const String* name;
  while ((name = it.GetNextFieldNameString()) != nullptr) {
    if (!name->StartsWith(prefix)) continue;
    const char* rest = name->Cstr() + prefix.Length();
    // Both "default/cues/I12" and "default/cues/12" give id 12. A name with no digit at this
    // point, such as "default/cues/x", is skipped.
    if (*rest == 'I') rest++;
    if (!isdigit(static_cast<unsigned char>(*rest))) continue;
    const int32 id = VexoTableWidget::ParseID(rest);
    if (id < 0) continue;
    if (operation == kSelectDeselect) {
      (void)working.Remove(id);
    } else {
      (void)working.Put(id, const_cast<VexoDBObject*>(table->GetObject(id)));
    }
  }
  (void)table->SetSelectedIDs(working, true);
}

}  // namespace vexo

namespace vexo {

// Handles the column box's last entry, which is evaluated by the server. False means another entry
// is chosen and nothing was sent.
bool StartLastEntryControlPointSelect(VexoTableWidget* table, SelectFilterDialog* dialog,
                                      const char* tagPrefix) {
  if ((table == nullptr) || (dialog == nullptr) ||
      (dialog->GetColumnIndex() != dialog->GetColumnBox()->count() - 1)) {
    return false;
  }
  (void)StartControlPointServerSideQuery(table, tagPrefix, dialog->CreateControlPointQueryFilter(),
                                         static_cast<uint32>(dialog->GetOperation()),
                                         table->GetAutomationGateway(),
                                         table->GetSubscriptionString(),
                                         dialog->GetSenseIndex() == 1);
  // True says that the entry was handled here, even when the request could not be sent; the
  // selection changes later, when the reply is applied.
  return true;
}

}  // namespace vexo
