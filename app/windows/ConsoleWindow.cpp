// The console window and its view: the aux table, the flip indexes, the picks, the archive.
#include "app/windows/ConsoleWindow.h"

#include <QKeyEvent>
#include <QMenu>
#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/VexoWindowFactory.h"

namespace vexo {

// The left codes and the right codes below run in step, each right code being its left code plus
// one (2 and 3, 16 and 17), so a new stereo subtype has to be added to both lists. The -1 that
// GetChannelSubtype returns for an untyped aux is in neither list.
bool IsLeftAuxSubtype(int32 s) {
  return (s == 2) || (s == 5) || (s == 8) || (s == 11) || (s == 16) || (s == 19);
}

bool IsRightAuxSubtype(int32 s) {
  return (s == 3) || (s == 6) || (s == 9) || (s == 12) || (s == 17) || (s == 20);
}

// Built on the first call and then shared, so GetTypedAuxes and GetChannelSubtype look up the same
// mapping.
static const ControlPointAddress& AuxTypeKey() {
  static const ControlPointAddress key(kz::Aux, kz::Type);
  return key;
}

ConsoleMastersView::ConsoleMastersView(IControlPointValueUpdateGateway* stripGateway,
                                       IControlPointValueUpdateGateway* ownGateway,
                                       uint32 regionOptions, uint32 visibleRegions, QWidget* parent)
    : MastersView(ControlPointAddress(kz::Input, kz::Aux), stripGateway, ownGateway, regionOptions,
                  visibleRegions, parent) {
  connect(this, &VexoPageView::VisiblePagesChanged, this, &MastersView::FlipModeUpdated);
  // Ganged changes find the channel where the cells' send points hold it: {Input, Aux, p, ch, a}.
  ControlPointAddress channelSlot;
  // Slots count from zero, so slot 3 is ch in the address above.
  channelSlot.SetSlot(3, 1);
  GetPlaceholderSubscriber().SetPageDelta(0, channelSlot);
}

// Columns of another class fail the cast and are left out, so callers get no null entries.
QList<ConsoleMastersColumn*> ConsoleMastersView::GetConsoleColumns() const {
  QList<ConsoleMastersColumn*> out;
  for (MastersColumn* c : GetColumns()) {
    if (auto* cc = qobject_cast<ConsoleMastersColumn*>(c)) out.append(cc);
  }
  return out;
}

ConsoleHeaderStrip* ConsoleMastersView::GetConsoleHeader() const {
  return qobject_cast<ConsoleHeaderStrip*>(GetMastersHeader());
}

// GetConsoleColumns finds its columns by casting to the class made here; a column of another class
// would miss the cell mode update after a configuration change.
MastersColumn* ConsoleMastersView::CreateMastersColumn(QWidget* parent) {
  return new ConsoleMastersColumn(this, GetRegionOptions(), parent);
}

MastersHeaderStrip* ConsoleMastersView::CreateMastersHeaderStrip(QWidget* parent) {
  return new ConsoleHeaderStrip(this, 0x306, parent);
}

VexoToggleButtonWidget* ConsoleMastersView::CreateFlipButtonWidget(QWidget* parent,
                                                                   IPageController* pc) {
  auto* b = new ConsoleFlipButtonWidget(QStringLiteral("F"), pc, parent);
  return b;
}

QString ConsoleFlipButtonWidget::GetToolTipText(const QPoint&) const {
  return tr("Swap trim/level/aux controls");
}

// ---- The aux table

korvel::Queue<int16> ConsoleMastersView::GetTypedAuxes() const {
  // Stays empty both without a configuration and without a type mapping; RebuildAuxTable then
  // leaves the table empty.
  korvel::Queue<int16> out;
  if (!GetConfig()()) return out;
  const DoubleValueRangeMappingRef* types =
      GetConfig()->GetDoubleValueRangeMappings().GetValue(AuxTypeKey());
  if ((types == nullptr) || !(*types)()) return out;
  (void)(*types)()->UnpackRanges(out);
  return out;
}

// Returns the subtype code of an aux, or -1 if it has none. If partner is given it is always
// written: -1 for a mono or unpaired aux, otherwise the nearest aux of the other side, searched
// upward from a left one and downward from a right one. Auxes in between are skipped, so with 1
// left, 2 mono and 3 right, aux 1 gets partner 3.
int32 ConsoleMastersView::GetChannelSubtype(int16 aux, int16* partner) const {
  if (partner != nullptr) *partner = -1;
  if (!GetConfig()()) return -1;
  const DoubleValueRangeMappingRef* types =
      GetConfig()->GetDoubleValueRangeMappings().GetValue(AuxTypeKey());
  if ((types == nullptr) || !(*types)()) return -1;
  // Subtype of every typed aux, from the ranges' messages.
  QMap<int16, int32> subtypes;
  for (auto it = (*types)()->GetIterator(); it.HasData();) {
    const IndexRangeSet& ranges = *it.GetNextKey();
    const korvel::MessageRef& kind = *it.GetNextValue();
    const int32 s = kind() ? static_cast<int32>(kind()->what) : -1;
    for (uint32 i = 0; i < ranges.GetNumRanges(); i++) {
      const IndexRange& r = ranges.GetRangeAt(i);
      // The counter is wider than int16 so that a range ending at 32767 still terminates.
      for (int32 a = r.first; a <= r.last; a++) subtypes.insert(static_cast<int16>(a), s);
    }
  }
  if (!subtypes.contains(aux)) return -1;
  const int32 subtype = subtypes.value(aux);
  if ((partner != nullptr) && (IsLeftAuxSubtype(subtype) || IsRightAuxSubtype(subtype))) {
    const QList<int16> list = subtypes.keys();  // ascending
    const int at = list.indexOf(aux);
    const bool forward = IsLeftAuxSubtype(subtype);
    for (int i = at + (forward ? 1 : -1); (i >= 0) && (i < list.size()); i += (forward ? 1 : -1)) {
      const int32 s = subtypes.value(list[i]);
      if (forward ? IsRightAuxSubtype(s) : IsLeftAuxSubtype(s)) {
        *partner = list[i];
        break;
      }
    }
  }
  return subtype;
}

// Packs two values per aux: the kind in the low 16 bits and a colour from 4 to 7 in the high bits.
// The colour advances with each aux, except that a right one directly after a left one shares its
// colour. Subtypes 2, 3, 1, 2, 3 give colours 4, 4, 5, 6, 6.
void ConsoleMastersView::RebuildAuxTable() {
  _auxTable.clear();
  const korvel::Queue<int16> auxes = GetTypedAuxes();
  // Starting at 3 makes the first step wrap to 0, so the first aux gets colour 4.
  int counter = 3;
  uint16 previous = kAuxKindMono;
  for (uint32 i = 0; i < auxes.GetNumItems(); i++) {
    const int32 s = GetChannelSubtype(auxes[i], nullptr);
    // Only subtypes 2 and 3 get a side here; the other left and right codes are stored as mono and
    // so each takes a new colour.
    const uint16 kind = (s == 2) ? kAuxKindLeft : ((s == 3) ? kAuxKindRight : kAuxKindMono);
    if (!((kind == kAuxKindRight) && (previous == kAuxKindLeft))) counter = (counter + 1) % 4;
    _auxTable.insert(auxes[i], (static_cast<uint32>(counter + 4) << 16) | kind);
    previous = kind;
  }
}

uint16 ConsoleMastersView::GetAuxKind(int16 aux) const {
  const auto it = _auxTable.constFind(aux);
  return (it == _auxTable.constEnd()) ? kAuxKindUnknown : static_cast<uint16>(it.value() & 0xffff);
}

uint32 ConsoleMastersView::GetAuxColor(int16 aux) const {
  const auto it = _auxTable.constFind(aux);
  // An aux missing from the table gets 4, the same colour as the first typed aux.
  return (it == _auxTable.constEnd()) ? 4 : (it.value() >> 16);
}

void ConsoleMastersView::MixerConfigurationUpdated() {
  MastersView::MixerConfigurationUpdated();
  RebuildAuxTable();
  // The strips may have taken the configuration before the table was rebuilt.
  for (ConsoleMastersColumn* c : GetConsoleColumns()) c->UpdateCellModes();
  if (ConsoleHeaderStrip* h = GetConsoleHeader()) h->FlipModeUpdated();
}

// Index 1 answers only for a left aux, index 0 for a mono or right one. The kind is looked up on
// each call, so a pick whose aux has left the table yields -1 without _flip being changed.
int ConsoleMastersView::GetFlipIndex(unsigned long which) const {
  if (which > 1) return -1;
  const int16 aux = _flip[which];
  if (aux < 0) return -1;
  const uint16 kind = GetAuxKind(aux);
  if (which == 1) return (kind == kAuxKindLeft) ? aux : -1;
  return ((kind == kAuxKindMono) || (kind == kAuxKindRight)) ? aux : -1;
}

// ---- Picks

void ConsoleMastersView::AuxLabelDoubleClicked() {
  auto* label = dynamic_cast<SingleAddressSubscriber*>(sender());
  if ((label == nullptr) || !label->IsSubscribed()) return;
  // Slot 2 of the label's address holds the aux index.
  AuxLabelDoubleClicked(label->GetSubscribedAddress()[2]);
}

// Picks a whole stereo pair from either half: with 4 left and 5 right, a click on 4 or on 5 sets
// _flip to {5, 4}. A mono aux 7 gives {7, -1}. Both entries are set before the flip modes change
// and the signal goes out, so readers see a complete pick.
void ConsoleMastersView::AuxLabelDoubleClicked(int16 aux) {
  int16 partner = -1;
  const int32 subtype = GetChannelSubtype(aux, &partner);
  if (IsLeftAuxSubtype(subtype)) {
    _flip[1] = aux;
    _flip[0] = partner;
  } else {
    _flip[0] = aux;
    _flip[1] = partner;
  }
  SetAllFlipModes(1);
  emit FlipModeChanged();
}

void ConsoleMastersView::FlipAllToTrims() {
  _flip[0] = _flip[1] = -1;
  MastersView::FlipAllToTrims();
}

// Steps the pick through the configured auxes in ascending order, wrapping at both ends.
void ConsoleMastersView::MoveFlipFocus(int direction) {
  const IndexRangeSet* set =
      GetConfig()() ? GetConfig()()->GetSingleMapping(ControlPointAddress(kz::Aux)) : nullptr;
  if (set == nullptr) return;
  QList<int16> list;
  for (uint32 i = 0; i < set->GetNumRanges(); i++) {
    const IndexRange& r = set->GetRangeAt(i);
    for (int32 a = r.first; a <= r.last; a++) list.append(static_cast<int16>(a));
  }
  if (list.isEmpty()) return;
  std::sort(list.begin(), list.end());
  // For a pair, start from the half that lies in the direction of travel, or the step would land
  // on the other half and pick the same pair again. With 3 and 4 picked, forward goes from 4 to 5
  // and backward from 3 to 2.
  int16 current = _flip[0];
  if (_flip[1] >= 0)
    current = (direction < 1) ? std::min(_flip[0], _flip[1]) : std::max(_flip[0], _flip[1]);
  int position = static_cast<int>(list.indexOf(current)) + direction;
  // The remainder of a negative number stays negative in C++, so the size is added first: with six
  // auxes, index 0 going back becomes -1, then 5.
  if (position < 0) position += list.size();
  position %= list.size();
  AuxLabelDoubleClicked(list[position]);
}

bool ConsoleMastersView::eventFilter(QObject* watched, QEvent* e) {
  // The filter acts only while this view's window is active, so a console window in the background
  // keeps its pick. Returning true consumes the key.
  if ((e->type() == QEvent::KeyPress) && (window() != nullptr) && window()->isActiveWindow()) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if ((key == Qt::Key_F9) || (key == Qt::Key_F10)) {
      MoveFlipFocus((key == Qt::Key_F9) ? -1 : 1);
      return true;
    }
  }
  return MastersView::eventFilter(watched, e);
}

void ConsoleMastersView::showEvent(QShowEvent* e) {
  MastersView::showEvent(e);
  if (GetSecondaryPager() != nullptr) GetSecondaryPager()->SetMinVisibleCells(0);
}

// ---- Display menu

QMenu* ConsoleMastersView::CreateRegionDisplayMenu() {
  QMenu* menu = MastersView::CreateRegionDisplayMenu();
  if (menu == nullptr) return nullptr;
  auto insert = [&](const QString& text, int bit, int position, bool separator) {
    (void)CreateNumberedMenuAction(menu, text, this, SLOT(RegionDisplayToggled()), QKeySequence(),
                                   bit, position, true);
    if (!separator) return;
    // Read again after the insertion, so that position is the index of the new action and the
    // separator goes right behind it.
    const QList<QAction*> actions = menu->actions();
    if (position + 1 < actions.size()) {
      menu->insertSeparator(actions[position + 1]);
    } else {
      menu->addSeparator();
    }
  };
  // Positions count the entries and separators already inserted, so the calls must stay in
  // ascending order: the separator after position 4 takes 5, which puts the next entry at 6.
  insert(tr("Show Aux Sends"), kShowAuxSends, 0, false);
  insert(tr("Show Bus Assigns"), kShowBusAssigns, 4, true);
  insert(tr("Show Pans"), kShowPans, 6, false);
  insert(tr("Show Pan Wait/Fades"), kShowPanWaitFades, 7, true);
  insert(tr("Show Extra Labels"), kShowExtraLabels, 10, false);
  UpdateVisibleRegions();
  return menu;
}

// ---- Archive

static const char kFlipIndexField[] = "cmv_fi";

status_t ConsoleMastersView::SaveToArchive(korvel::Message& archive) const {
  if (MastersView::SaveToArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Both entries are written even when -1, because SetFromArchive tells them apart by their order
  // in the field.
  if ((archive.AddInt16(kFlipIndexField, _flip[0]) != korvel::B_NO_ERROR) ||
      (archive.AddInt16(kFlipIndexField, _flip[1]) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  return korvel::B_NO_ERROR;
}

status_t ConsoleMastersView::SetFromArchive(const korvel::Message& archive) {
  if (MastersView::SetFromArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (uint32 i = 0; i < 2; i++) {
    int16 v = -1;
    // An archive without the field restores as no pick.
    _flip[i] = (archive.FindInt16(kFlipIndexField, i, v) == korvel::B_NO_ERROR) ? v : -1;
  }
  // Runs after both entries are restored, so the update doesn't see half a pair.
  FlipModeUpdated();
  return korvel::B_NO_ERROR;
}

// ---- The window

ConsoleWindow::ConsoleWindow(const korvel::Queue<korvel::String>& arguments,
                             uint32 availableTypesMask, QWidget* parent, Qt::WindowFlags flags)
    : MastersWindow(kConsoleWindowType, kz::Input, arguments, availableTypesMask, kConsoleOptions,
                    parent, flags) {}

MastersView* ConsoleWindow::CreateMastersView(QWidget* parent) {
  // A fresh window shows what a restored one without a display set shows: the console's rows.
  return new ConsoleMastersView(GetHostControlPointGateway(), GetMixerGatewayOrDummy(),
                                kConsoleOptions, kConsoleDefaultVisibleRegions, parent);
}

ConsoleMastersView* ConsoleWindow::GetConsoleView() const {
  return qobject_cast<ConsoleMastersView*>(GetView());
}

void ConsoleWindow::SetViewRow(uint32 row) {
  if (ConsoleMastersView* v = GetConsoleView())
    v->SetPagerFirstVisibleIndex(v->GetSecondaryPager(), static_cast<int32>(row));
}

// A negative row puts all strips in flip mode 0; any other row takes the same path as a double
// click on its label, so a stereo partner is picked along with it.
void ConsoleWindow::SetFlipRow(int32 row) {
  ConsoleMastersView* v = GetConsoleView();
  if (v == nullptr) return;
  if (row < 0) {
    v->SetAllFlipModes(0);
  } else {
    v->AuxLabelDoubleClicked(static_cast<int16>(row));
  }
}

void InstallConsoleWindowCreator() {
  (void)SetDefaultVexoWindowCreator(kConsoleWindowType, &NewVexoWindowOf<ConsoleWindow>);
}

}  // namespace vexo
