// SubcueTypeHeadersTableWidget.cpp: the subcue types table.
#include "app/widgets/SubcueTypeHeadersTableWidget.h"

#include <QCoreApplication>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/db/VexoSubcueTypeData.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/qtsupport/GUIFunctions.h"

namespace vexo {

namespace {

// Adds two columns, category and display order, to a base table that shows one row per subcue
// type. The per-column overrides answer for these two and pass other columns on to
// MappedColumnsTableWidget, so the enum, the column mapping and the switches have to agree. Typed
// text enters an object through UpdateObjectFromText, and GetTextForCell turns the stored field
// back into text. Rows arrive as plain VexoDBObject references; the cast here gives null for an
// object of another class, so its result is tested before use.
const VexoSubcueTypeHeader* AsType(const VexoDBObject* object) {
  return dynamic_cast<const VexoSubcueTypeHeader*>(object);
}

// strcmp promises only the sign of its result, not its size, so this reduces it to -1, 0 or 1.
int Sign(int c) { return (c < 0) ? -1 : ((c > 0) ? 1 : 0); }

}  // namespace

static QString Tr(const char* text) {
  return QCoreApplication::translate("SubcueTypeHeadersTableWidget", text);
}

// The 9 counts the base's seven columns and the two added here; a further column means changing it
// together with the enum and the mapping.
SubcueTypeHeadersTableWidget::SubcueTypeHeadersTableWidget(IAutomationUpdateGateway* projectGateway,
                                                           IAutomationUpdateGateway* hostGateway,
                                                           bool readOnly, QWidget* parent)
    : MappedColumnsTableWidget(9, Tr("Subcue Type"), Tr("Subcue Types"), true, projectGateway,
                               hostGateway, readOnly, parent, 0) {}

// Relies on the two own columns standing directly after "Name", at 2 and 3. Moving either enum
// value would put this mapping at odds with the switches below.
uint32 SubcueTypeHeadersTableWidget::GetBaseClassColumnIndex(uint32 col) const {
  return MapTwoOwnColumnsAfterName(col);
}

// The nothrow form of new yields null instead of throwing, so the caller gets null after the
// message when memory runs out.
VexoDBObject* SubcueTypeHeadersTableWidget::CreateObject() const {
  auto* header = new (std::nothrow) VexoSubcueTypeHeader;
  if (header == nullptr) printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
  return header;
}

QString SubcueTypeHeadersTableWidget::GetColumnName(uint32 col) const {
  switch (col) {
    case kColumnCategory:
      return Tr("Category");
    case kColumnDisplayOrder:
      return Tr("Display Order");
    default:
      return MappedColumnsTableWidget::GetColumnName(col);
  }
}

QString SubcueTypeHeadersTableWidget::GetTextForCell(uint32 col, int32 id,
                                                     const VexoDBObject& object) const {
  const VexoSubcueTypeHeader* type = AsType(&object);
  switch (col) {
    case kColumnCategory:
      return (type != nullptr) ? QString::fromUtf8(type->GetCategory().Cstr()) : QString();
    case kColumnDisplayOrder: {
      if (type == nullptr) return QString();
      char buf[64];
      // %g keeps six significant digits and drops trailing zeros: 1.5 gives "1.5", 1000 gives
      // "1000" and 3.4e38 gives "3.4e+38".
      snprintf(buf, sizeof(buf), "%g", static_cast<double>(type->GetDisplayOrder()));
      return QString::fromLatin1(buf);
    }
    default:
      return MappedColumnsTableWidget::GetTextForCell(col, id, object);
  }
}

Qt::Alignment SubcueTypeHeadersTableWidget::GetAlignmentForColumn(uint32 col) const {
  if (col == kColumnDisplayOrder) return Qt::AlignRight | Qt::AlignVCenter;
  return MappedColumnsTableWidget::GetAlignmentForColumn(col);
}

Qt::TextElideMode SubcueTypeHeadersTableWidget::GetTextElideModeForColumn(uint32 col) const {
  // An elided number could be read as a different one, so this column is never shortened with
  // dots.
  if (col == kColumnDisplayOrder) return Qt::ElideNone;
  return MappedColumnsTableWidget::GetTextElideModeForColumn(col);
}

QString SubcueTypeHeadersTableWidget::GetExpectedCellContents(uint32 col) const {
  switch (col) {
    case kColumnCategory:
      return Tr("My Category Name");
    case kColumnDisplayOrder:
      return QStringLiteral("88.88");
    default:
      return MappedColumnsTableWidget::GetExpectedCellContents(col);
  }
}

bool SubcueTypeHeadersTableWidget::IsCellEditable(uint32, uint32 col) const {
  // These are table indices, not the base's, and the base is not asked, so a change in column
  // order has to be carried over here by hand.
  return (col != 0) && (col != 5) && (col != 6);
}

int SubcueTypeHeadersTableWidget::CompareFields(int32 idA, const VexoDBObject& a, int32 idB,
                                                const VexoDBObject& b, uint32 col,
                                                const QString* text) const {
  const VexoSubcueTypeHeader* ta = AsType(&a);
  const VexoSubcueTypeHeader* tb = AsType(&b);
  if ((col == kColumnCategory) || (col == kColumnDisplayOrder)) {
    // An object equals itself without its fields being read, and one that is not a subcue type
    // compares equal to everything in the two own columns.
    if ((&a == &b) || (ta == nullptr) || (tb == nullptr)) return 0;
    // Bytes are compared, so capitals come before small letters: "Zeta" sorts ahead of "alpha".
    if (col == kColumnCategory) return Sign(strcmp(ta->GetCategory().Cstr(), tb->GetCategory().Cstr()));
    // Compared as numbers, 2 comes before 10, while their texts would sort the other way round.
    const float fa = ta->GetDisplayOrder(), fb = tb->GetDisplayOrder();
    return (fa < fb) ? -1 : ((fa > fb) ? 1 : 0);
  }
  return MappedColumnsTableWidget::CompareFields(idA, a, idB, b, col, text);
}

status_t SubcueTypeHeadersTableWidget::UpdateObjectFromText(uint32 col, VexoDBObject& object,
                                                            const QString& text) {
  auto* type = dynamic_cast<VexoSubcueTypeHeader*>(&object);
  switch (col) {
    case kColumnCategory:
      // The temporary byte array lives until the end of the statement, which keeps the pointer
      // valid while the String is built. Blanks are not trimmed.
      if (type != nullptr) (void)type->SetCategory(korvel::String(text.toUtf8().constData()));
      return korvel::B_NO_ERROR;
    case kColumnDisplayOrder: {
      const QByteArray utf8 = text.toUtf8();
      // strtod skips leading blanks and also accepts "nan" and "inf", hence the finite check.
      // "1e39" is finite as a double and is caught only by the comparison with FLT_MAX, which must
      // come before the cast to float.
      const double v = strtod(utf8.constData(), nullptr);
      // A float cannot hold these; storing them would break the order's sort.
      if (!std::isfinite(v) || (std::fabs(v) > FLT_MAX)) return korvel::B_ERROR;
      if (type != nullptr) type->SetDisplayOrder(static_cast<float>(v));
      return korvel::B_NO_ERROR;
    }
    default:
      return MappedColumnsTableWidget::UpdateObjectFromText(col, object, text);
  }
}

// Three sources work together: the table's selection decides whether there are choices, _objects
// supplies them, and the objects passed in decide which one is marked.
status_t SubcueTypeHeadersTableWidget::GetContextMenu(
    const korvel::Hashtable<int32, VexoDBObject*>& objects, int32 column,
    korvel::Hashtable<korvel::String, QString>& items, int32& current, const QPoint& pos) {
  korvel::Hashtable<int32, VexoDBObject*> selected;
  (void)GetSelectedIDs(selected);
  if ((column != kColumnCategory) || selected.IsEmpty()) {
    return MappedColumnsTableWidget::GetContextMenu(objects, column, items, current, pos);
  }
  for (uint32 i = 0; i < _objects.GetNumItems(); i++) {
    const VexoSubcueTypeHeader* type = AsType(*_objects.GetValueAt(i));
    // The first type with a category adds it and later ones are skipped, so two types in "Fx" give
    // one entry.
    if ((type == nullptr) || items.ContainsKey(type->GetCategory())) continue;
    // The key stays the raw category while the label is escaped for the menu, where a single "&"
    // would mark a shortcut: "R&B" is the key of "R&&B".
    if (items.Put(type->GetCategory(), EscapeMenuChars(type->GetCategory().Cstr())) != 0) {
      printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
      return korvel::B_ERROR;
    }
  }
  (void)items.SortByKey([](const korvel::String& a, const korvel::String& b, void*) {
    return strcmp(a.Cstr(), b.Cstr());
  });
  // The passed table may be empty, in which case the key is null and nothing gets marked.
  const int32* firstID = objects.GetKeyAt(0);
  VexoDBObject* const* firstObject = (firstID != nullptr) ? objects.GetValue(*firstID) : nullptr;
  const VexoSubcueTypeHeader* first = (firstObject != nullptr) ? AsType(*firstObject) : nullptr;
  // Has to follow the sort, because current is a position: with Band, Fx and R&B, a first object
  // in "Fx" gives 1. Without a first object the caller's value stays.
  if (first != nullptr) current = items.IndexOfKey(first->GetCategory());
  return korvel::B_NO_ERROR;
}

QMenu* SubcueTypeHeadersTableWidget::CreateControlMenu() {
  return CreateNewDuplicateDeleteMenu(Tr("&New Type"), Tr("&Duplicate Type"), Tr("&Delete Type"));
}

// The base creates the type first, since the child's path refers to that new object. Nothing
// returns between begin and end, so the batch is closed even when the data message cannot be made
// and its upload is skipped.
void SubcueTypeHeadersTableWidget::NewItemRequested() {
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  gw->BeginGatewayOperationBatch(korvel::String(Tr("Create Subcue Type").toUtf8().constData()));
  MappedColumnsTableWidget::NewItemRequested();
  korvel::MessageRef data = korvel::GetMessageFromPool();
  if (data.IsValid() && (VexoSubcueTypeData().SaveToArchive(*data) == korvel::B_NO_ERROR)) {
    (void)gw->UploadAutomationNodeValue(GetNewObjectChildPath("stdata"), data, 0, nullptr, nullptr);
  }
  (void)gw->EndGatewayOperationBatch();
}

}  // namespace vexo
