// ChannelSetsTableWidget.cpp: the index sets table.
#include "app/widgets/ChannelSetsTableWidget.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/controlpoints/AddressCategories.h"
#include "app/db/VexoChannelSet.h"
#include "app/qtsupport/ClipboardTarget.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/ParameterSetsTableWidget.h"

namespace vexo {

using korvel::Hashtable;
using korvel::String;

namespace {

using ObjectTable = Hashtable<int32, VexoDBObject*>;

// The context is spelled out because this is a free function; it keeps the texts of this table
// under one translation context.
QString Tr(const char* text) { return QCoreApplication::translate("ChannelSetsTableWidget", text); }

// Null for an object of another class; the callers then fall back to the base class.
const VexoChannelSet* AsSet(const VexoDBObject& object) {
  return dynamic_cast<const VexoChannelSet*>(&object);
}

// strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
int Sign(int v) { return (v > 0) ? 1 : ((v < 0) ? -1 : 0); }

// The eight slots in order as signed numbers; the first that differs decides.
int CompareIndexTypes(const ControlPointAddress& a, const ControlPointAddress& b) {
  for (uint32 i = 0; i < 8; i++) {
    // As int16, a slot of 0xFFFF is -1 and sorts before 0. With slots {1, 5} and {1, 3}, slot 0
    // ties and slot 1 gives 1.
    const int16 x = a.GetSlot(i), y = b.GetSlot(i);
    if (x != y) return (x > y) ? 1 : -1;
  }
  return 0;
}

// The lower-cased texts in C string order.
int CompareLowered(const QString& a, const QString& b) {
  // This is text order, not number order: "10" comes before "9" because '1' is less than '9'. The
  // temporary byte arrays live until the whole expression is done, so the pointers stay valid
  // during strcmp.
  return Sign(strcmp(a.toLower().toUtf8().constData(), b.toLower().toUtf8().constData()));
}

}  // namespace

ChannelSetsTableWidget::ChannelSetsTableWidget(IAutomationUpdateGateway* gateway,
                                               IAutomationUpdateGateway* hostGateway,
                                               bool readOnly, QWidget* parent)
    : MappedColumnsTableWidget(kNumColumns, Tr("Index Set"), Tr("Index Sets"), true, gateway,
                               hostGateway, readOnly, parent, 0) {}

String ChannelSetsTableWidget::GetSubscriptionString() const { return String("default/csets/*"); }

VexoDBObject* ChannelSetsTableWidget::CreateObject() const {
  // A failed allocation ends in a printed line and a null result instead of an exception, so the
  // result needs a null check.
  VexoChannelSet* set = new (std::nothrow) VexoChannelSet;
  if (set == nullptr) printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
  return set;
}

QString ChannelSetsTableWidget::GetIndexTypeText(const ControlPointAddress& type) {
  return QString::fromUtf8(type.ToString(false, nullptr).Cstr());
}

QString ChannelSetsTableWidget::GetRangesText(const IndexRangeSet& ranges) {
  return QString::fromUtf8(ranges.ToString(true, true).Cstr());
}

// Translates this table's column numbers to the base class's. The index type and the two range
// columns have no counterpart there, so they fall to the default, and the methods below handle
// them before passing other columns on. A new column that the base should handle needs a case
// here.
uint32 ChannelSetsTableWidget::GetBaseClassColumnIndex(uint32 col) const {
  switch (col) {
    case kColumnID: return kTableColumnID;
    case kColumnName: return kTableColumnName;
    case kColumnComment: return kTableColumnComment;
    case kColumnCreated: return kTableColumnCreated;
    case kColumnModified: return kTableColumnModified;
    case kColumnLocked: return kTableColumnLocked;
    default: return kTableColumnNotBase;
  }
}

QString ChannelSetsTableWidget::GetColumnName(uint32 col) const {
  switch (col) {
    case kColumnIndexType: return Tr("Index Type");
    case kColumnDefaultIndices: return Tr("Default Indices");
    case kColumnAllowedIndices: return Tr("Allowed Indices");
    default: return MappedColumnsTableWidget::GetColumnName(col);
  }
}

QString ChannelSetsTableWidget::GetTextForCell(uint32 col, int32 id,
                                               const VexoDBObject& object) const {
  const VexoChannelSet* set = AsSet(object);
  // An object that is not an index set gets the base class's text, even in the three columns of
  // this table.
  if (set != nullptr) {
    switch (col) {
      case kColumnIndexType: return GetIndexTypeText(set->GetCategory());
      case kColumnDefaultIndices: return GetRangesText(set->GetDefaultRanges());
      case kColumnAllowedIndices: return GetRangesText(set->GetAllowedRanges());
      default: break;
    }
  }
  return MappedColumnsTableWidget::GetTextForCell(col, id, object);
}

Qt::Alignment ChannelSetsTableWidget::GetAlignmentForColumn(uint32 col) const {
  if (col == kColumnDefaultIndices || col == kColumnAllowedIndices) return Qt::AlignRight;
  return MappedColumnsTableWidget::GetAlignmentForColumn(col);
}

QString ChannelSetsTableWidget::GetExpectedCellContents(uint32 col) const {
  switch (col) {
    case kColumnIndexType: return QStringLiteral("AMBR EarlyReflections");
    case kColumnDefaultIndices:
    case kColumnAllowedIndices: return QStringLiteral("888-999");
    default: return MappedColumnsTableWidget::GetExpectedCellContents(col);
  }
}

// The answer depends on the column alone; the row, and so any lock on its object, is not looked at
// here.
bool ChannelSetsTableWidget::IsCellEditable(uint32, uint32 col) const {
  return col != kColumnID && col != kColumnCreated && col != kColumnModified;
}

// Orders two rows by one column. Index types compare by their slot numbers, so their order can
// differ from that of the texts shown, while ranges compare by the same text the cells show. The
// given text is used only when the base class does the comparing.
int ChannelSetsTableWidget::CompareFields(int32 idA, const VexoDBObject& a, int32 idB,
                                          const VexoDBObject& b, uint32 col,
                                          const QString* text) const {
  const VexoChannelSet* sa = AsSet(a);
  const VexoChannelSet* sb = AsSet(b);
  if (sa != nullptr && sb != nullptr) {
    switch (col) {
      case kColumnIndexType: return CompareIndexTypes(sa->GetCategory(), sb->GetCategory());
      case kColumnDefaultIndices:
        return CompareLowered(GetRangesText(sa->GetDefaultRanges()),
                              GetRangesText(sb->GetDefaultRanges()));
      case kColumnAllowedIndices:
        return CompareLowered(GetRangesText(sa->GetAllowedRanges()),
                              GetRangesText(sb->GetAllowedRanges()));
      default: break;
    }
  }
  return MappedColumnsTableWidget::CompareFields(idA, a, idB, b, col, text);
}

// Writes an edited text into the object. The columns handled here return success whatever the text
// was, and they return at once so that the base class is not asked to handle a column it does not
// have.
status_t ChannelSetsTableWidget::UpdateObjectFromText(uint32 col, VexoDBObject& object,
                                                      const QString& text) {
  VexoChannelSet* set = dynamic_cast<VexoChannelSet*>(&object);
  if (set != nullptr) {
    const String utf8(text.toUtf8().constData());
    switch (col) {
      case kColumnIndexType: {
        const String trimmed(text.trimmed().toUtf8().constData());
        // Parsed into a local address first, so a text that fails halfway cannot leave a partly
        // changed type in the set.
        ControlPointAddress parsed;
        if (parsed.FromString(trimmed, false, nullptr) == 0 && parsed.GetSlot(0) != 0) {
          set->SetCategory(parsed);
        }
        return korvel::B_NO_ERROR;
      }
      // The ranges are parsed in place and the result is dropped on purpose; the text goes in
      // untrimmed, unlike the index type.
      case kColumnDefaultIndices:
        (void)set->GetDefaultRanges().FromString(utf8, true);
        return korvel::B_NO_ERROR;
      case kColumnAllowedIndices:
        (void)set->GetAllowedRanges().FromString(utf8, true);
        return korvel::B_NO_ERROR;
      default: break;
    }
  }
  return MappedColumnsTableWidget::UpdateObjectFromText(col, object, text);
}

status_t ChannelSetsTableWidget::GetContextMenu(const ObjectTable& objects, int32 column,
                                                Hashtable<String, QString>& items,
                                                int32& current, const QPoint& pos) {
  ObjectTable selected;
  (void)GetSelectedIDs(selected);
  // The column is signed here and the enum is unsigned, hence the cast. Without a selection there
  // is nothing to give a type to, so the base menu is used.
  if (column != static_cast<int32>(kColumnIndexType) || selected.IsEmpty()) {
    return MappedColumnsTableWidget::GetContextMenu(objects, column, items, current, pos);
  }
  VexoDBObject* firstObject = nullptr;
  auto it = objects.GetIterator(ObjectTable::Iterator::HTIT_FLAG_NOREGISTER);
  // The first object in the table decides which item is marked as current. With no object, or one
  // that is not an index set, current keeps the value the caller gave it.
  const VexoChannelSet* first =
      (it.GetNextValue(firstObject) == 0 && firstObject != nullptr) ? AsSet(*firstObject) : nullptr;
  const korvel::Queue<ControlPointAddress>& categories = GetAllIndexCategories();
  for (uint32 i = 0; i < categories.GetNumItems(); i++) {
    const QString text = GetIndexTypeText(categories[i]);
    if (first != nullptr && first->GetCategory() == categories[i]) {
      // Taken before the Put below, so the count equals the index the new item will get: with 2
      // items already present, the match becomes item 2. The order of these two steps must stay.
      // The key holds the plain text, and only the displayed text is escaped for the menu.
      current = static_cast<int32>(items.GetNumItems());
    }
    (void)items.Put(String(text.toUtf8().constData()), EscapeMenuChars(text));
  }
  return korvel::B_NO_ERROR;
}

uint32 ChannelSetsTableWidget::GetAvailableClipboardActions(uint32& selectedCount,
                                                            uint32& markedCount) const {
  // The base class fills in both counts through the references; only the two action bits are
  // cleared from its result.
  return MappedColumnsTableWidget::GetAvailableClipboardActions(selectedCount, markedCount) &
         ~(kClipboardActionEnable | kClipboardActionDisable);
}

QMenu* ChannelSetsTableWidget::CreateControlMenu() { return CreateSetTableControlMenu(this); }

}  // namespace vexo
