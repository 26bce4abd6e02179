// SubcueLibraryTableWidget.cpp: the subcue library table.
#include "app/widgets/SubcueLibraryTableWidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QKeySequence>
#include <QMenu>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/db/AutoSelectState.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/editors/VexoSubcueEditor.h"
#include "app/qtsupport/DroppedSubcueData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/util/SetsCommand.h"
#include "app/widgets/LibraryTableColumns.h"
#include "app/widgets/ReferencesMenu.h"
#include "korvel/regex/StringMatcher.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

// The user type's id is written after this prefix and comes back with the mixer's reply, so
// nothing about a running request has to be stored: "cuts_12" is the reply for type 12.
const char* const kSubcueTypeValuesTagPrefix = "cuts_";

namespace {

// AutomationNodesRequestReturned knows the replies to a control point select by this prefix; the
// base class gets the others.
const char* const kSelectTag = "SL_DSO";
// User types use their own ids, 0 and up, as menu data, so built-in types must stay below -1 for
// the slots to tell them apart. Index 3 is stored as -5 and read back as -2 - (-5) = 3.
constexpr int kFirstBuiltInData = -2;  // the data of built-in type i is -2 - i

// Null for null and for objects of another kind, so callers test the result before use.
const VexoSubcueHeader* AsSubcue(const VexoDBObject* object) {
  return dynamic_cast<const VexoSubcueHeader*>(object);
}

void LogOutOfMemory(const char* file, int line) {
  printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", file, line);
}

// Category, display order, then name; C string order for the texts.
int CompareTypeHeaders(VexoSubcueTypeHeader* const& a, VexoSubcueTypeHeader* const& b, void*) {
  // The category must stay the first key: AboutToShowUserTypes starts a new menu section whenever
  // the category differs from the previous type's, which needs equal categories side by side.
  int c = strcmp(a->GetCategory().Cstr(), b->GetCategory().Cstr());
  if (c != 0) return c;
  // Compared instead of subtracted, so that orders far apart cannot overflow or wrap.
  if (a->GetDisplayOrder() < b->GetDisplayOrder()) return -1;
  if (a->GetDisplayOrder() > b->GetDisplayOrder()) return 1;
  return strcmp(a->GetName().Cstr(), b->GetName().Cstr());
}

// With exact set the strings must be equal, so characters special to a pattern count as
// themselves. Otherwise the text is a pattern, and one that cannot be set matches nothing.
bool NameMatches(const korvel::String& name, const korvel::String& text, bool exact) {
  if (exact) return name == text;
  korvel::StringMatcher matcher;
  return (matcher.SetPattern(text, true) == korvel::B_NO_ERROR) && matcher.Match(name.Cstr());
}

// The type id after the tag prefix: decimal digits to the end, within int32; -1 otherwise.
int32 TypeIDFromTag(const korvel::String& tag) {
  // The caller must have checked the prefix already, otherwise this could point past the end of
  // the tag.
  const char* digits = tag.Cstr() + strlen(kSubcueTypeValuesTagPrefix);
  // strtoll would skip blanks and take a sign, so the first character is checked here; this also
  // rejects a tag with no digits.
  if ((*digits < '0') || (*digits > '9')) return -1;
  char* end = nullptr;
  const long long v = strtoll(digits, &end, 10);
  // The whole rest must be digits: "12" gives 12, "12x" gives -1. A number too long for strtoll
  // comes back as its largest value and fails the same upper limit.
  if ((end == nullptr) || (*end != '\0') || (v > INT32_MAX)) return -1;
  return static_cast<int32>(v);
}

}  // namespace

// Keeps all texts of this table in one translation context. The second text tells apart equal
// source texts, such as shortcuts.
static QString Tr(const char* text, const char* comment = nullptr) {
  return QCoreApplication::translate("SubcueLibraryTableWidget", text, comment);
}

// Two mixer gateways with separate jobs: mixerGateway feeds the follower of the mixer's Config,
// while requests for control point values go through hostMixerGateway. The extra subscription
// brings the user's subcue types, which arrive in AutomationEntryUpdated beside the table's own
// rows.
SubcueLibraryTableWidget::SubcueLibraryTableWidget(IAutomationUpdateGateway* projectGateway,
                                                   IAutomationUpdateGateway* hostGateway,
                                                   IControlPointValueUpdateGateway* mixerGateway,
                                                   IControlPointValueUpdateGateway* hostMixerGateway,
                                                   bool readOnly, QWidget* parent)
    : MappedColumnsTableWidget(9, Tr("Subcue"), Tr("Subcues"), true, projectGateway, hostGateway,
                               readOnly, parent, 0),
      IControlPointValueSubscriber(hostMixerGateway, false),
      _configFollower(nullptr, mixerGateway, nullptr, 0) {
  // Must match what GetConfig expects to read: the follower holds the value at this one address,
  // and without it the user types cannot be offered or created.
  _configFollower.SetBaseAddress(ControlPointAddress(kz::System, kz::Config));
  (void)GetAutomationGateway()->AddAutomationSubscription(korvel::String("default/stypes/*"),
                                                          korvel::QueryFilterRef(),
                                                          static_cast<IAutomationSubscriber*>(this),
                                                          false);
}

// The table owns the type headers through plain pointers, so they have to be deleted by hand.
SubcueLibraryTableWidget::~SubcueLibraryTableWidget() {
  ClearSubcueTypeHeaders();
  // The subscriber bases unregister from the host control-point and project gateways.
}

uint32 SubcueLibraryTableWidget::GetBaseClassColumnIndex(uint32 col) const {
  return MapTwoOwnColumnsAfterName(col);
}

// Builds the header from the pending fields, which is how name, type and suffix get through
// NewItemRequested, which has no parameters for them. UploadNewSubcue and TableDropEvent set them
// just for the duration of the call. Returns null when memory runs out.
VexoDBObject* SubcueLibraryTableWidget::CreateObject() const {
  auto* header = new (std::nothrow) VexoSubcueHeader;
  if (header == nullptr) {
    LogOutOfMemory(__FILE__, __LINE__);
    return nullptr;
  }
  if (_pendingName != nullptr) (void)header->SetName(*_pendingName);
  header->SetSubcueType(_pendingType);
  // The type string is the built-in type's name plus the suffix. Without a suffix it equals the
  // name, which is what lets NewRequested find the built-in type again from the commonest type
  // string.
  const QByteArray typeName = GetVexoSubcueEditorTypeName(_pendingType).toUtf8();
  (void)header->SetTypeString(korvel::String(typeName.constData()) + _pendingSuffix);
  return header;
}

QString SubcueLibraryTableWidget::GetColumnName(uint32 col) const {
  switch (col) {
    case kColumnType:
      return Tr("Type");
    case kColumnRefs:
      return Tr("Refs");
    default:
      return MappedColumnsTableWidget::GetColumnName(col);
  }
}

bool SubcueLibraryTableWidget::IsColumnVisibleByDefault(uint32 col) const {
  if ((col == kColumnType) || (col == kColumnRefs)) return true;
  return MappedColumnsTableWidget::IsColumnVisibleByDefault(col);
}

QString SubcueLibraryTableWidget::GetTextForCell(uint32 col, int32 id,
                                                 const VexoDBObject& object) const {
  const VexoSubcueHeader* subcue = AsSubcue(&object);
  switch (col) {
    case kColumnType:
      return (subcue != nullptr) ? QString::fromUtf8(subcue->GetTypeString().Cstr()) : QString();
    case kColumnRefs:
      return GetUseCountText(object);
    default:
      return MappedColumnsTableWidget::GetTextForCell(col, id, object);
  }
}

Qt::Alignment SubcueLibraryTableWidget::GetAlignmentForColumn(uint32 col) const {
  if (col == kColumnRefs) return Qt::AlignRight | Qt::AlignVCenter;
  return MappedColumnsTableWidget::GetAlignmentForColumn(col);
}

// Use counts are not shortened, since a number with digits cut off would be hard to tell from a
// smaller one.
Qt::TextElideMode SubcueLibraryTableWidget::GetTextElideModeForColumn(uint32 col) const {
  if (col == kColumnRefs) return Qt::ElideNone;
  return MappedColumnsTableWidget::GetTextElideModeForColumn(col);
}

QString SubcueLibraryTableWidget::GetExpectedCellContents(uint32 col) const {
  switch (col) {
    case kColumnType:
      return Tr("Misc. Mixer Settings");
    case kColumnRefs:
      return QStringLiteral("888");
    default:
      return MappedColumnsTableWidget::GetExpectedCellContents(col);
  }
}

// The type can be edited in each row without asking the base; the use count is not for typing.
bool SubcueLibraryTableWidget::IsCellEditable(uint32 row, uint32 col) const {
  switch (col) {
    case kColumnType:
      return true;
    case kColumnRefs:
      return false;
    default:
      return MappedColumnsTableWidget::IsCellEditable(row, col);
  }
}

int SubcueLibraryTableWidget::CompareFields(int32 idA, const VexoDBObject& a, int32 idB,
                                            const VexoDBObject& b, uint32 col,
                                            const QString* text) const {
  switch (col) {
    case kColumnType: {
      const VexoSubcueHeader* sa = AsSubcue(&a);
      const VexoSubcueHeader* sb = AsSubcue(&b);
      // Compared in lower case, so "mixer" and "Mixer" tie. An object that is no subcue counts as
      // empty text and comes before those with a type.
      const korvel::String ta = (sa != nullptr) ? sa->GetTypeString().ToLowerCase() : korvel::String();
      const korvel::String tb = (sb != nullptr) ? sb->GetTypeString().ToLowerCase() : korvel::String();
      const int c = strcmp(ta.Cstr(), tb.Cstr());
      return (c < 0) ? -1 : ((c > 0) ? 1 : 0);
    }
    case kColumnRefs:
      return CompareUseCounts(a, b);
    default:
      return MappedColumnsTableWidget::CompareFields(idA, a, idB, b, col, text);
  }
}

status_t SubcueLibraryTableWidget::UpdateObjectFromText(uint32 col, VexoDBObject& object,
                                                        const QString& text) {
  switch (col) {
    case kColumnType: {
      auto* subcue = dynamic_cast<VexoSubcueHeader*>(&object);
      // Changes the displayed type string alone. The numeric type set in CreateObject stays, so
      // renaming a type does not alter what kind of payload the subcue holds.
      if (subcue != nullptr) (void)subcue->SetTypeString(korvel::String(text.toUtf8().constData()));
      return korvel::B_NO_ERROR;
    }
    case kColumnRefs:
      SetUseCountFromText(object, text);
      return korvel::B_NO_ERROR;
    default:
      return MappedColumnsTableWidget::UpdateObjectFromText(col, object, text);
  }
}

uint32 SubcueLibraryTableWidget::GetAvailableClipboardActions(uint32& selectedCount,
                                                              uint32& markedCount) const {
  return AddSharingClipboardActions(MappedColumnsTableWidget::GetAvailableClipboardActions(selectedCount, markedCount));
}

void SubcueLibraryTableWidget::RightMouseButtonPressed(int row, int col, const QPoint& pos) {
  // The references have to be asked from the server, so without a link, or on a row with no id,
  // the press is left to the base. The menu has the table as parent and reports the chosen cue to
  // SubcueReferencesMenuResult.
  if ((col == kColumnRefs) && (row >= 0) && IsConnected()) {
    const int32 id = GetRowID(static_cast<uint32>(row));
    if (id >= 0) {
      auto* menu = new ReferencesMenu(GetAutomationGateway(), false, id, true, this,
                                      SLOT(SubcueReferencesMenuResult(int, int, int)), this);
      menu->Go(0, 0, -1);
      return;
    }
  }
  MappedColumnsTableWidget::RightMouseButtonPressed(row, col, pos);
}

void SubcueLibraryTableWidget::SubcueReferencesMenuResult(int, int, int menuID) {
  // A negative id means that no cue was chosen.
  if (menuID >= 0) emit ShowCue(menuID);
}

void SubcueLibraryTableWidget::DoubleClicked(int row, int col, int button) {
  // Double clicks count in the first column alone; in the others they are swallowed here and do
  // not reach the base.
  if (col == 0) MappedColumnsTableWidget::DoubleClicked(row, col, button);
}

// ---------------------------------------------------------------------------------------------
// Type counts and user types

void SubcueLibraryTableWidget::ObjectAddedToTable(int32, const VexoDBObject& object) {
  // Keeps the number of rows for each type string, from which NewRequested takes the commonest.
  // The strings are counted as written, so two that differ in case or suffix have separate counts.
  const VexoSubcueHeader* subcue = AsSubcue(&object);
  if (subcue == nullptr) return;
  uint32* count = _typeCounts.GetValue(subcue->GetTypeString());
  if (count != nullptr) {
    (*count)++;
  } else if (_typeCounts.Put(subcue->GetTypeString(), 1) != korvel::B_NO_ERROR) {
    LogOutOfMemory(__FILE__, __LINE__);
  }
}

void SubcueLibraryTableWidget::ObjectRemovedFromTable(int32, const VexoDBObject& object) {
  const VexoSubcueHeader* subcue = AsSubcue(&object);
  if (subcue == nullptr) return;
  uint32* count = _typeCounts.GetValue(subcue->GetTypeString());
  // A row may go after the counts were cleared by a change of link; stopping here keeps a missing
  // count from being touched.
  if (count == nullptr) return;
  // The key goes with its last row, so NewRequested weighs just the types that the table still
  // shows. This balances as long as an object leaves with the type string it was added with.
  if (--(*count) == 0) (void)_typeCounts.Remove(subcue->GetTypeString());
}

void SubcueLibraryTableWidget::AutomationEntryUpdated(const korvel::String& path,
                                                      const korvel::MessageRef& msg) {
  static const char prefix[] = "default/stypes/";
  // Type headers share this callback with the table's rows. Their paths end here, even when the id
  // is unusable, so the base does not take them for subcues.
  if (path.StartsWith(prefix)) {
    // sizeof counts the closing zero, hence the 1; digits then points at the id, "12" in
    // "default/stypes/12".
    const char* digits = path.Cstr() + sizeof(prefix) - 1;
    if ((*digits >= '0') && (*digits <= '9')) {
      const long long id = strtoll(digits, nullptr, 10);
      if (id <= INT32_MAX) SubcueTypeHeaderUpdated(static_cast<int32>(id), msg);
    }
    return;
  }
  MappedColumnsTableWidget::AutomationEntryUpdated(path, msg);
}

void SubcueLibraryTableWidget::SubcueTypeHeaderUpdated(int32 typeID,
                                                       const korvel::MessageRef& archive) {
  // The old header goes first in any case: an invalid archive means that the type was deleted, and
  // a valid one replaces it. If the new one cannot be built or stored, the type stays absent until
  // its next update.
  VexoSubcueTypeHeader* old = nullptr;
  if (_userTypes.Remove(typeID, old) == korvel::B_NO_ERROR) delete old;
  if (!archive.IsValid()) return;
  auto* header = new (std::nothrow) VexoSubcueTypeHeader;
  if ((header == nullptr) || (header->SetFromArchive(*archive) != korvel::B_NO_ERROR) ||
      (_userTypes.Put(typeID, header) != korvel::B_NO_ERROR)) {
    delete header;
    LogOutOfMemory(__FILE__, __LINE__);
  }
}

void SubcueLibraryTableWidget::ClearSubcueTypeHeaders() {
  // The table holds pointers, and Clear drops them without deleting what they point to, so the
  // headers are deleted first.
  for (uint32 i = 0; i < _userTypes.GetNumItems(); i++) delete *_userTypes.GetValueAt(i);
  _userTypes.Clear();
}

void SubcueLibraryTableWidget::AutomationGatewayConnectionStateChanged() {
  MappedColumnsTableWidget::AutomationGatewayConnectionStateChanged();
  // Types and counts belong to the link that has just changed. Keeping them could offer types that
  // the next server does not have.
  ClearSubcueTypeHeaders();
  _typeCounts.Clear();
}

const Config* SubcueLibraryTableWidget::GetConfig() const {
  // Null until the follower holds a value of the Config type, so each caller checks. The pointer
  // is borrowed from the follower's value and is not to be kept.
  const ControlPointValue& v = _configFollower.GetRawValue();
  return (v.GetType() == CPV_TYPE_CONFIG) ? v.GetConfig()() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// New subcues

status_t SubcueLibraryTableWidget::AddSubcueType(uint32 type) {
  korvel::MessageRef prototype;
  // A type without a prototype is left out, so a place in the lists need not equal the type
  // number. The number to use is the payload's what code, as UploadNewSubcue does.
  if (GetSubcueDataPrototype(static_cast<int>(type), prototype) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  const korvel::MessageRef deflated = korvel::DeflateMessage(prototype, 6, true);
  if (!deflated.IsValid() || (_typeNames.AddTail(GetVexoSubcueEditorTypeName(type)) != 0)) {
    return korvel::B_ERROR;
  }
  // Names and prototypes are two lists read with one index, so the name just added is taken back
  // if its prototype cannot be stored.
  if (_typePrototypes.AddTail(deflated) != korvel::B_NO_ERROR) {
    (void)_typeNames.RemoveTail();
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

void SubcueLibraryTableWidget::UploadNewSubcue(const QString& batchName,
                                               const korvel::MessageRef& payload, bool isNew,
                                               const korvel::String* name) {
  // Checked before the batch is opened, so an unusable payload leaves neither an empty batch nor a
  // subcue without data.
  if (!payload.IsValid()) return;
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  gw->BeginGatewayOperationBatch(korvel::String(batchName.toUtf8().constData()));
  // CreateObject reads these while NewItemRequested runs. They are reset straight after, because
  // name belongs to the caller and a later new item must not pick up this one's. The payload can
  // be uploaded only then, as its path "scd" lies under the item just created.
  _pendingType = payload->what;
  _pendingName = name;
  NewItemRequested(nullptr, isNew);
  _pendingName = nullptr;
  _pendingType = 0;
  (void)gw->UploadAutomationNodeValue(GetNewObjectChildPath("scd"), payload, 0, nullptr, nullptr);
  (void)gw->EndGatewayOperationBatch();
}

void SubcueLibraryTableWidget::UploadBuiltInType(uint32 index) {
  // Also covers an empty list, as in a read-only table, where no types are added: NewRequested
  // asks for index 0 without looking.
  if (index >= _typePrototypes.GetNumItems()) return;
  const korvel::MessageRef& prototype = _typePrototypes[index];
  // The upload gets a message of its own, so the stored prototype is still there for the next
  // subcue of this type.
  korvel::MessageRef copy(new (std::nothrow) korvel::Message(*prototype()));
  if (!copy.IsValid()) {
    LogOutOfMemory(__FILE__, __LINE__);
    return;
  }
  UploadNewSubcue(Tr("Create Subcue"), copy, true, nullptr);
}

void SubcueLibraryTableWidget::NewSubcueRequested() {
  // The slot serves all the built-in items and learns which one from the action's data. Called
  // other than by an action, it does nothing.
  auto* action = qobject_cast<QAction*>(sender());
  if (action == nullptr) return;
  bool ok = false;
  const int data = action->data().toInt(&ok);
  // Turns the data back into a list index, -4 giving 2. Values from -1 up are not built-in types.
  if (ok && (data < -1)) NewSubcueRequested(kFirstBuiltInData - data);
}

void SubcueLibraryTableWidget::NewSubcueRequested(int index) {
  if (index >= 0) UploadBuiltInType(static_cast<uint32>(index));
}

status_t SubcueLibraryTableWidget::NewRequested() {
  // Guesses the type wanted, in three steps: the commonest type string among the rows, then the
  // type filter as a pattern, then the first built-in type. With 5 rows of "Lights" and 3 of
  // "Mixer", "Lights" is tried first.
  const korvel::String* commonest = nullptr;
  uint32 best = 0;
  for (uint32 i = 0; i < _typeCounts.GetNumItems(); i++) {
    // Strictly greater, so of two types with equal counts the one met first is kept.
    if (*_typeCounts.GetValueAt(i) > best) {
      best = *_typeCounts.GetValueAt(i);
      commonest = _typeCounts.GetKeyAt(i);
    }
  }
  // A commonest string that is no type's name, for instance one with a suffix or typed by hand,
  // finds nothing here, and the filter gets its turn.
  if ((commonest != nullptr) && NewRequestedAux(*commonest, true)) return korvel::B_NO_ERROR;
  if (_typeFilter.HasChars() && NewRequestedAux(_typeFilter, false)) return korvel::B_NO_ERROR;
  UploadBuiltInType(0);
  return korvel::B_NO_ERROR;
}

bool SubcueLibraryTableWidget::NewRequestedAux(const korvel::String& text, bool exact) {
  // User types are searched before the built-in ones, so a user type wins when both have a
  // matching name. True says that a name matched, not that the subcue is there already: a user
  // type first waits for the mixer's values.
  for (uint32 i = 0; i < _userTypes.GetNumItems(); i++) {
    if (NameMatches((*_userTypes.GetValueAt(i))->GetName(), text, exact)) {
      CreateUserTypeSubcue(*_userTypes.GetKeyAt(i));
      return true;
    }
  }
  for (uint32 i = 0; i < _typeNames.GetNumItems(); i++) {
    if (NameMatches(korvel::String(_typeNames[i].toUtf8().constData()), text, exact)) {
      UploadBuiltInType(i);
      return true;
    }
  }
  return false;
}

void SubcueLibraryTableWidget::AboutToShowUserTypes() {
  // The menu is filled anew each time it opens, because user types and the mixer's Config come and
  // go while the table lives. It is null as long as no control menu with a New item was made.
  if (_newSubcueMenu == nullptr) return;
  (void)_userTypes.SortByValue(CompareTypeHeaders);
  // Also deletes the actions of the last opening, which belong to the menu.
  _newSubcueMenu->clear();
  for (uint32 i = 0; i < _typeNames.GetNumItems(); i++) {
    (void)CreateNumberedMenuAction(_newSubcueMenu, _typeNames[i], this, SLOT(NewSubcueRequested()),
                                   QKeySequence(), kFirstBuiltInData - static_cast<int>(i), -1,
                                   false);
  }
  // Creating a user type needs the Config, so without one the menu ends after the built-in types.
  if (GetConfig() == nullptr) return;
  const VexoSubcueTypeHeader* previous = nullptr;
  for (uint32 i = 0; i < _userTypes.GetNumItems(); i++) {
    const VexoSubcueTypeHeader* type = *_userTypes.GetValueAt(i);
    // The first user type gets a separator too, which sets it off from the built-in ones. For the
    // categories A, A, B the separators stand before the first and the third type.
    if ((previous == nullptr) || (previous->GetCategory() != type->GetCategory())) {
      _newSubcueMenu->addSeparator();
    }
    (void)CreateNumberedMenuAction(_newSubcueMenu, QString::fromUtf8(type->GetName().Cstr()), this,
                                   SLOT(CreateUserTypeSubcue()), QKeySequence(),
                                   *_userTypes.GetKeyAt(i), -1, false);
    previous = type;
  }
}

void SubcueLibraryTableWidget::CreateUserTypeSubcue() {
  auto* action = qobject_cast<QAction*>(sender());
  if (action == nullptr) return;
  bool ok = false;
  const int data = action->data().toInt(&ok);
  // The data is the type's own id; negative values belong to the built-in items.
  if (ok && (data >= 0)) CreateUserTypeSubcue(data);
}

void SubcueLibraryTableWidget::CreateUserTypeSubcue(int typeID) {
  // First half of the creation: the addresses come from the Config's single mappings, and their
  // values are asked from the mixer. The subcue is made when the reply reaches
  // ControlPointValuesRequestResultsReturned; without a Config or addresses nothing is asked.
  const Config* config = GetConfig();
  if (config == nullptr) return;
  const ControlPointAddressSetRef addresses =
      GetAddressSetFromSingleMappings(config->GetSingleMappings());
  if (!addresses()) return;
  // Room enough for any id: 5 characters of prefix, at most 11 for the number and the closing zero
  // make 17.
  char tag[32];
  snprintf(tag, sizeof(tag), "%s%i", kSubcueTypeValuesTagPrefix, typeID);
  (void)GetMixerGateway()->RequestControlPointValues(korvel::String(tag), addresses, 0, this);
}

// Second half of the creation: picks the addresses whose value came back as true and sends them
// with the type id to the project server, which makes the subcue. Replies under other tags, or
// without addresses or values, are ignored.
void SubcueLibraryTableWidget::ControlPointValuesRequestResultsReturned(
    const korvel::String& tag, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  if (!tag.StartsWith(kSubcueTypeValuesTagPrefix) || (addresses == nullptr) || (values == nullptr)) {
    return;
  }
  const int32 typeID = TypeIDFromTag(tag);
  if (typeID < 0) return;
  ListAddressSet chosen;
  ControlPointAddressSetIterator ai;
  ControlPointValueSetIterator vi;
  if ((addresses->GetIterator(ai) == korvel::B_NO_ERROR) &&
      (values->GetIterator(vi) == korvel::B_NO_ERROR)) {
    // Both sets are walked in step, the nth value belonging to the nth address, and the walk ends
    // with the shorter one. For true, false, true the first and third addresses are chosen; values
    // that are not bool are passed over.
    while (true) {
      const ControlPointAddress* a = ai.GetNextAddress();
      const ControlPointValue* v = vi.GetNextValue();
      if ((a == nullptr) || (v == nullptr)) break;
      if ((v->GetType() == CPV_TYPE_BOOL) && v->GetBool() &&
          (chosen.GetAddresses().AddTail(*a) != korvel::B_NO_ERROR)) {
        LogOutOfMemory(__FILE__, __LINE__);
        // Gives up altogether, as a subcue made from part of the addresses would look complete.
        return;
      }
    }
  }
  korvel::MessageRef cmd = MakeSetsCommand(PROJECT_COMMAND_NEW_SUBCUE_BY_TYPE, &chosen, nullptr);
  if (!cmd.IsValid() || (cmd->AddInt32("subcuetypeid", typeID) != korvel::B_NO_ERROR) ||
      (cmd->AddString("autoname", korvel::String(Tr("Subcue").toUtf8().constData())) !=
       korvel::B_NO_ERROR)) {
    return;
  }
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  gw->BeginGatewayOperationBatch(korvel::String(Tr("Create Subcue").toUtf8().constData()));
  // The command has to be sent between begin and end, so that the new subcue can be tied to this
  // request and selected. If the mode cannot be started nothing is sent, but the batch is still
  // closed below.
  if (BeginAutoSelectMode(GetNewItemAutoSelectTag()) == korvel::B_NO_ERROR) {
    (void)SendMessageToGateway(cmd, QString());
    (void)EndAutoSelectMode();
  }
  (void)gw->EndGatewayOperationBatch();
}

// ---------------------------------------------------------------------------------------------
// Menus, drops and select

QMenu* SubcueLibraryTableWidget::CreateControlMenu() {
  QMenu* m = CreateEmptyControlMenu();
  (void)CreateNumberedMenuAction(m, Tr("&Recall Subcue"), this, SLOT(RecallItemRequested()),
                                 QKeySequence(Tr("Ctrl+R", "Subcue|Recall")), 3, -1, false);
  (void)CreateNumberedMenuAction(m, Tr("&Instant Recall Subcue"), this,
                                 SLOT(InstantRecallItemRequested()),
                                 QKeySequence(Tr("Ctrl+T", "Subcue|InstantRecall")), 4, -1, false);
  m->addSeparator();
  // A read-only table keeps the two recall items and gets neither the New menu nor the list of
  // built-in types.
  if (IsReadOnly()) return m;
  _newSubcueMenu = m->addMenu(Tr("&New Subcue"));
  // Fills the lists behind the menu, the names and the prototypes. They grow with each call, so
  // the control menu is to be made once per table.
  for (uint32 type = 0; type <= kSubcueTypeSyncMap; type++) (void)AddSubcueType(type);
  // The items themselves are added when the menu opens, since the user types may not have arrived
  // yet.
  connect(_newSubcueMenu, SIGNAL(aboutToShow()), this, SLOT(AboutToShowUserTypes()));
  (void)CreateNumberedMenuAction(m, Tr("&Duplicate Subcue"), this, SLOT(DuplicateItemRequested()),
                                 QKeySequence(), 1, -1, false);
  m->addSeparator();
  (void)CreateNumberedMenuAction(m, Tr("&Delete Subcue"), this, SLOT(DeleteItemRequested()),
                                 QKeySequence(), 2, -1, false);
  return m;
}

bool SubcueLibraryTableWidget::TableDragEnterEvent(QDragEnterEvent* e) {
  if (IsReadOnly()) return false;
  if (MappedColumnsTableWidget::TableDragEnterEvent(e)) return true;
  bool dragged = false;
  // Beyond what the base takes, data from elsewhere is accepted if it can become a subcue. A drag
  // that started in this table is not, so moving rows about cannot create new subcues.
  return !IsOwnDrag(e) && (e->mimeData() != nullptr) &&
         CanParseAsDroppedSubcueData(*e->mimeData(), dragged);
}

bool SubcueLibraryTableWidget::TableDropEvent(QDropEvent* e) {
  const QMimeData* mime = e->mimeData();
  if (mime != nullptr) {
    const int16 unit = GetLowestTapeloomUnitFromConfig(GetConfig(), 0);
    QString batchName;
    korvel::String suffix, name;
    korvel::MessageRef payload;
    bool deck = false, dragged = false;
    if (ParseDroppedSubcueData(*mime, batchName, suffix, name, payload, unit, deck, dragged) ==
        korvel::B_NO_ERROR) {
      IAutomationUpdateGateway* gw = GetAutomationGateway();
      // Set before UploadNewSubcue, which leads to CreateObject, where the suffix is added to the
      // type string. The batch opened here surrounds the one in UploadNewSubcue, so that the deck
      // command below belongs to the same operation.
      _pendingSuffix = suffix;
      gw->BeginGatewayOperationBatch(korvel::String(batchName.toUtf8().constData()));
      UploadNewSubcue(batchName, payload, true, &name);
      // A deck's data is set up by a further command, which names the "scd" node just uploaded and
      // therefore has to follow the upload.
      if (deck && payload.IsValid() && (payload->what == kSubcueTypeTapeloomDeck)) {
        korvel::MessageRef init(new (std::nothrow) korvel::Message(PROJECT_COMMAND_INIT_DECK_DATA));
        if (init.IsValid() &&
            (init->AddString("!SnKy", GetNewObjectChildPath("scd")) == korvel::B_NO_ERROR)) {
          (void)SendMessageToGateway(init, QString());
        }
      }
      (void)gw->EndGatewayOperationBatch();
      // Left in place, the suffix would also end up in the type string of the next subcue created
      // from the menu.
      _pendingSuffix = korvel::String();
    }
  }
  return MappedColumnsTableWidget::TableDropEvent(e);
}

SelectFilterDialog* SubcueLibraryTableWidget::CreateSelectFilterDialog() {
  SelectFilterDialog* dlg = MappedColumnsTableWidget::CreateSelectFilterDialog();
  // Must stay the last entry, because the select operation recognises the control point search by
  // that place.
  if (dlg != nullptr) dlg->GetColumnBox()->addItem(Tr("Control Points"));
  return dlg;
}

void SubcueLibraryTableWidget::DoSelectOperation() {
  // True means that the search was taken over and its answer will come to
  // AutomationNodesRequestReturned. For an ordinary column it is false, and the base does the
  // matching.
  if (!StartLastEntryControlPointSelect(this, GetSelectFilterDialog(), kSelectTag)) {
    MappedColumnsTableWidget::DoSelectOperation();
  }
}

void SubcueLibraryTableWidget::AutomationNodesRequestReturned(const korvel::String& tag,
                                                              const korvel::MessageRef& msg) {
  // The answer to a control point select names the subcues to select; it must not reach the base,
  // which did not ask for it.
  if (tag.StartsWith(kSelectTag)) {
    SelectControlPointServerSideIDs(this, tag, msg);
    return;
  }
  MappedColumnsTableWidget::AutomationNodesRequestReturned(tag, msg);
}

}  // namespace vexo
