// The console's column, its aux send cells, the aux labels and the header strip.
#include <qdrawutil.h>

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/widgets/MasterSelectToggleButtonWidget.h"
#include "app/widgets/TextWidgetSetups.h"
#include "app/widgets/VexoButtonWidget.h"
#include "app/widgets/VexoKnobWidget.h"
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"
#include "app/widgets/VexoSetValueButtonWidget.h"
#include "app/windows/BusAssignsView.h"
#include "app/windows/ConsoleWindow.h"

namespace vexo {

// Replaces a null gateway by the dummy one, so that widgets can be built and batches opened
// without a null test at each use.
static IControlPointValueUpdateGateway* OrDummy(IControlPointValueUpdateGateway* g) {
  return (g != nullptr) ? g : GetDummyMixerGateway();
}

// A page delta that lets a page offset move one slot. SlotDelta(3) on {Input, Aux, Level} pages
// the channel and SlotDelta(4) the aux. A slot out of range gives an empty delta, which pages
// nothing.
static ControlPointAddress SlotDelta(uint32 slot) {
  ControlPointAddress d;
  if (slot < kControlPointAddressSlots) d.SetSlot(slot, 1);
  return d;
}

// address with its slots moved one to the right behind a new first slot.
static ControlPointAddress Prefixed(int16 first, const ControlPointAddress& address) {
  // {Input, Pan} behind kz::WaitTime becomes {WaitTime, Input, Pan}. The last slot of address has
  // no room left and is dropped.
  ControlPointAddress out(first);
  for (uint32 i = 0; i + 1 < kControlPointAddressSlots; i++) out.SetSlot(i + 1, address[i]);
  return out;
}

// Moves a page delta along with an address that went through Prefixed: SlotDelta(2) becomes
// SlotDelta(3). The first slot stays unset, so paging leaves the kind alone.
static ControlPointAddress Shifted(const ControlPointAddress& delta) {
  ControlPointAddress out;
  for (uint32 i = 0; i + 1 < kControlPointAddressSlots; i++) out.SetSlot(i + 1, delta[i]);
  return out;
}

// {Input, Aux, p, 0, aux}: a send's point with the channel's slot left for paging.
static ControlPointAddress SendAddress(int16 parameter, int16 aux) {
  ControlPointAddress a(kz::Input, kz::Aux, parameter);
  // The aux is fixed in the base address because the column's own controls page by channel alone.
  a.SetSlot(4, aux);
  return a;
}

// The address by which ConsoleAuxWidget::SetBaseAddress recognises a cell that shows a send level.
static const ControlPointAddress& SendLevelBase() {
  static const ControlPointAddress a(kz::Input, kz::Aux, kz::Level);
  return a;
}

// ---- Aux send cell

ConsoleAuxWidget::ConsoleAuxWidget(ConsoleMastersColumn* column,
                                   IControlPointValueUpdateGateway* gateway,
                                   IControlPointValueUpdateGateway* selectGateway,
                                   IPageController* pc, QWidget* parent)
    : SelectWatcherTextWidget(gateway, selectGateway, pc, parent),
      _column(column),
      _prePost(this, gateway, pc, kDisableBitHidden) {
  // Pages like the send itself, channel in slot 3 and aux in slot 4, so that the pre/post point
  // belongs to the same send as the value in the cell.
  _prePost.SetPageDelta(0, SlotDelta(3));
  _prePost.SetPageDelta(1, SlotDelta(4));
  if ((column != nullptr) && (column->GetConsoleView() != nullptr)) {
    SetStripeIndexProvider(&column->GetConsoleView()->GetPlaceholderSubscriber());
    _prePost.SetStripeIndexProvider(&column->GetConsoleView()->GetPlaceholderSubscriber());
  }
  SetBackgroundBlend(0.5f);
  (void)GetSelectWatcher(0).SetSelectBase(ControlPointAddress(kz::Input, kz::Select), 0);
  (void)GetSelectWatcher(1).SetSelectBase(ControlPointAddress(kz::Aux, kz::Select), 1);
  // Gives the cell its first base address and page deltas. Without a column or view it returns
  // early and the cell stays unbound.
  UpdateMode();
}

// The subscriber reports to this cell and, as a member, outlives the destructor's body. Cutting
// the link first keeps it from calling into a half-destroyed cell.
ConsoleAuxWidget::~ConsoleAuxWidget() { _prePost.SetTarget(nullptr); }

// Page level 0 is the channel, level 1 the aux.
int16 ConsoleAuxWidget::GetAux() const { return GetPages().GetIndexOffset(1); }

// Sets the cell up in two steps: the text format from the kind of aux, then address and colour
// from the flip state. A stereo pair uses its left cell for the pan and its right cell for the
// level; a mono aux shows its level.
void ConsoleAuxWidget::UpdateMode() {
  ConsoleMastersView* view = (_column != nullptr) ? _column->GetConsoleView() : nullptr;
  if (view == nullptr) return;
  const int16 aux = GetAux();
  const uint16 kind = view->GetAuxKind(aux);
  const uint32 colour = view->GetAuxColor(aux);
  // The format is set up again only when the kind changes. Address and colour below are worked out
  // on every call, since paging or a flip can change them while the kind stays the same.
  if (kind != _mode) {
    _mode = kind;
    if ((kind == kAuxKindMono) || (kind == kAuxKindRight)) {
      (void)SetupTextWidgetForDecibels(this, true, 1, nullptr);
    } else if (kind == kAuxKindLeft) {
      (void)SetupTextWidgetForPan(this);
      SetNormalizer(GetPanNormalizer());
    }
    update();
  }
  const bool flipped = _column->GetFlipMode() != 0;
  const bool pan = (_mode == kAuxKindLeft);
  // A focused cell belongs to the aux that has taken over the channel's main controls. With flip
  // index 0 at 5, the mono cell of aux 5 is focused. The test for aux >= 0 keeps an index of -1,
  // meaning no aux, from matching a cell without one.
  const bool focused = flipped && (aux >= 0) && (aux == view->GetFlipIndex(pan ? 1 : 0));
  if (!focused) {
    SetBaseAddress(ControlPointAddress(kz::Input, kz::Aux, pan ? kz::Pan : kz::Level));
    SetPageDelta(0, SlotDelta(3));
    SetPageDelta(1, SlotDelta(4));
    SetBackgroundColor(GetCategoryColor(colour, 1));
  } else {
    // The exchange: the cell shows the channel's own level or pan, {Input, Level, channel}. That
    // address has no aux slot, so page level 1 gets an empty delta.
    SetBaseAddress(ControlPointAddress(kz::Input, pan ? kz::Pan : kz::Level));
    SetPageDelta(0, SlotDelta(2));
    SetPageDelta(1, ControlPointAddress());
    SetBackgroundColor(GetCategoryColor(pan ? 3 : 1, 1));
  }
}

// Keeps the pre/post subscriber in step with the cell: {Input, Aux, Level} brings {Input, Aux,
// EffectPre} with it. For a pan or the channel's own level it gets an empty address and follows
// nothing.
void ConsoleAuxWidget::SetBaseAddress(const ControlPointAddress& address) {
  SelectWatcherTextWidget::SetBaseAddress(address);
  _prePost.SetBaseAddress((address == SendLevelBase())
                              ? ControlPointAddress(kz::Input, kz::Aux, kz::EffectPre)
                              : ControlPointAddress());
}

// The base class goes first, since UpdateMode reads the aux from the stored pages. A new aux may
// be of another kind, have another colour or be the flipped one.
void ConsoleAuxWidget::PagesChanged(const PageIndexOffsets& offsets) {
  SelectWatcherTextWidget::PagesChanged(offsets);
  UpdateMode();
}

void ConsoleAuxWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                const ControlPointValue& value) {
  // Values of both points arrive here. A pre/post value only causes a repaint; handed on, it would
  // be taken for the cell's own value.
  if (_prePost.IsSubscribed() && (address == _prePost.GetSubscribedAddress()) &&
      (address != GetSubscribedAddress())) {
    if (HasAllNecessaryValueData()) update();
    return;
  }
  SelectWatcherTextWidget::ControlPointValueUpdated(address, value);
}

bool ConsoleAuxWidget::HasAllNecessaryValueData() const {
  if (!SelectWatcherTextWidget::HasAllNecessaryValueData()) return false;
  // A cell that follows no pre/post point (pan, own level) needs only its own value.
  return !_prePost.IsSubscribed() || (_prePost.GetRawValue().GetType() != CPV_TYPE_UNSET);
}

static const char kPrePostField[] = "ppp";

// The pre/post state goes into a message of its own, which keeps its fields apart from those of
// the cell's value. A pan cell, or one that follows no pre/post point, stores just its own value
// and still reports success.
status_t ConsoleAuxWidget::SaveValueToArchive(korvel::Message& archive, uint32 flags) const {
  if (SelectWatcherTextWidget::SaveValueToArchive(archive, flags) != korvel::B_NO_ERROR)
    return korvel::B_ERROR;
  if ((_mode == kAuxKindLeft) || !_prePost.IsSubscribed()) return korvel::B_NO_ERROR;
  korvel::MessageRef sub(new (std::nothrow) korvel::Message());
  if (!sub() || (_prePost.SaveValueToArchive(*sub(), flags) != korvel::B_NO_ERROR) ||
      (archive.AddMessage(kPrePostField, sub) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  return korvel::B_NO_ERROR;
}

// The result speaks for the cell's own value alone. The pre/post part is applied only after that
// succeeded and is optional: an archive without it is no error.
status_t ConsoleAuxWidget::SetValueFromArchive(const korvel::Message& archive, uint32 flags) {
  const status_t r = SelectWatcherTextWidget::SetValueFromArchive(archive, flags);
  korvel::MessageRef sub;
  if ((r == korvel::B_NO_ERROR) && (_mode != kAuxKindLeft) &&
      (archive.FindMessage(kPrePostField, sub) == korvel::B_NO_ERROR) && sub())
    (void)_prePost.SetValueFromArchive(*sub(), flags);
  return r;
}

// Leaves 12 pixels on the right for the pre/post indicator. paintEvent draws the indicator with
// the same 12, and mousePressEvent uses this rectangle to tell the two areas apart, so the numbers
// must change together.
QRect ConsoleAuxWidget::GetDrawRect() const { return rect().adjusted(0, 0, -12, 0); }

// Packs what the indicator's look depends on into a string that DrawPixmap takes apart again. An
// accepting cell set to pre, with a colour set other than 1, gives "ppdr" followed by the font. A
// value that is unset or not boolean counts as not pre. An empty key, for a pan cell, means no
// indicator.
korvel::String ConsoleAuxWidget::GetIndicatorKey() const {
  if (_mode == kAuxKindLeft) return korvel::String();
  const ControlPointValue& v = _prePost.GetRawValue();
  const bool pre = (v.GetType() == CPV_TYPE_BOOL) && v.GetBool();
  QByteArray key("p");
  key += _prePost.IsAcceptingUserInput() ? 'p' : 'd';
  key += pre ? 'd' : 'u';
  key += (GetVTColorSet() == 1) ? 'n' : 'r';
  // The letter's font belongs to the picture too.
  key += font().toString().toUtf8();
  return korvel::String(key.constData());
}

status_t ConsoleAuxWidget::DrawPixmap(const korvel::String& keyString, QPixmap& pixmap) const {
  const QByteArray key(keyString.Cstr(), static_cast<int>(keyString.Length()));
  // Keys of another shape are left to the base class. The four letters sit at fixed places and the
  // font starts at position 4, so a new letter in GetIndicatorKey moves mid(4) as well.
  if ((key.size() < 4) || (key[0] != 'p'))
    return SelectWatcherTextWidget::DrawPixmap(keyString, pixmap);
  const bool accepting = (key[1] == 'p');
  const bool pre = (key[2] == 'd');
  const bool dark = (key[3] == 'n');
  QFont f;
  if (!f.fromString(QString::fromUtf8(key.mid(4)))) f = font();
  QPainter p(&pixmap);
  const QRect all(0, 0, pixmap.width(), pixmap.height());
  // The border is drawn sunken for pre, so the state shows as a pressed button besides the colour.
  qDrawShadeRect(&p, all, palette(), pre, 1);
  QColor fill;
  if (accepting) {
    // The colour set makes a difference only for an accepting indicator that is not pre; the other
    // three fills are the same in both sets.
    fill = pre ? QColor(50, 50, 150) : (dark ? QColor(132, 132, 165) : QColor(205, 205, 255));
  } else {
    fill = pre ? QColor(Qt::darkGray) : QColor(Qt::lightGray);
  }
  p.fillRect(all.adjusted(1, 1, -1, -1), fill);
  p.setFont(f);
  p.setPen(pre ? Qt::white : Qt::black);
  p.drawText(all.adjusted(2, 2, -2, -2), Qt::AlignCenter, QStringLiteral("P"));
  return korvel::B_NO_ERROR;
}

void ConsoleAuxWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ConsoleMastersView* view = (_column != nullptr) ? _column->GetConsoleView() : nullptr;
  // Covers the whole widget first, because the text fills only its own rectangle and a pan cell
  // draws nothing in the strip on the right.
  p.fillRect(rect(), GetCategoryColor(view ? view->GetAuxColor(GetAux()) : 4, 1));
  PaintTextWidget(p, GetDrawRect());
  const korvel::String key = GetIndicatorKey();
  if (key.Length() == 0) return;
  QPixmap pm;
  if (GetPixmap(key, 12, height(), pm) == korvel::B_NO_ERROR) p.drawPixmap(width() - 12, 0, pm);
}

// A press on the text belongs to the text widget; a press on the strip to its right toggles
// pre/post.
void ConsoleAuxWidget::mousePressEvent(QMouseEvent* e) {
  if (GetDrawRect().contains(e->pos())) {
    SelectWatcherTextWidget::mousePressEvent(e);
    return;
  }
  if ((_mode == kAuxKindLeft) || !_prePost.IsSubscribed()) return;
  const ControlPointAddress& a = _prePost.GetSubscribedAddress();
  // Asks for the right on the very address about to be written, and a refusal drops the click
  // without a trace.
  if (!GetMixerGateway()->IsAccessAllowed(0, &a)) return;
  const ControlPointValue& v = _prePost.GetRawValue();
  ControlPointValue flipped;
  // A value that is unset or not boolean counts as false, so the first click then sends true.
  flipped.SetBool(!((v.GetType() == CPV_TYPE_BOOL) && v.GetBool()));
  _prePost.SetValueRaw(flipped, 0);
  update();
}

// The pre/post subscriber is no widget and gets no show or hide events, so the cell passes them on
// through the disable bit; hideEvent sets it again.
void ConsoleAuxWidget::showEvent(QShowEvent* e) {
  SelectWatcherTextWidget::showEvent(e);
  _prePost.ClearDisableBit(kButtonHiddenBitIndex);
}

void ConsoleAuxWidget::hideEvent(QHideEvent* e) {
  SelectWatcherTextWidget::hideEvent(e);
  _prePost.SetDisableBit(kButtonHiddenBitIndex);
}

// ---- The column

ConsoleMastersColumn::ConsoleMastersColumn(ConsoleMastersView* view, uint32 regionOptions,
                                           QWidget* parent)
    : MastersColumn(view, true, view->GetVGroupNormalizer(), regionOptions, parent), _cview(view) {}

QWidget* ConsoleMastersColumn::CreateCell(QWidget* parent) {
  auto* cell = new ConsoleAuxWidget(this, GetOwnGateway(), GetStripGateway(), this, parent);
  // Numbered by the cells already present, so the first one is cell_0.
  cell->setObjectName(QStringLiteral("cell_%1").arg(GetCells().size()));
  return cell;
}

// Builds the assigns and the pan box, all bound to the channel's own pan at first. FlipModeUpdated
// rebinds the pan widgets through the kept pointers. UpdateVisibleRegions finds the parts by
// object name, so a renamed part would no longer follow its region.
QWidget* ConsoleMastersColumn::CreateAboveButtonsContent(QWidget* parent) {
  IControlPointValueUpdateGateway* gw = OrDummy(GetOwnGateway());
  IPageController* pc = GetView();
  const ControlPointValueNormalizerRef none;
  auto* box = new QWidget(parent);
  QBoxLayout* layout = NewVBoxLayout(box, -1, -1);
  auto* assigns = new BusAssignsView(false, gw, pc, box);
  assigns->setObjectName(QStringLiteral("assigns"));
  layout->addWidget(assigns);

  auto* panbox = new VexoWidgetFrame(tr("Input Pan"), box);
  panbox->setObjectName(QStringLiteral("panbox"));
  QBoxLayout* pl = NewVBoxLayout(panbox, 2, 2);
  auto* row = new QWidget(panbox);
  QBoxLayout* rl = NewHBoxLayout(row, 1, 2);
  const ControlPointAddress pan(kz::Input, kz::Pan);
  _panKnob = new VexoKnobWidget(gw, pc, row);
  _panKnob->setObjectName(QStringLiteral("pan"));
  AddItem(rl, _panKnob, pan, 1, GetPanNormalizer(), -1, Qt::Alignment());
  // Writes 0.0 to whatever pan it is bound to, so after a flip it centres the aux pan instead of
  // the channel's.
  _centre =
      new VexoSetValueButtonWidget(true, QStringLiteral("C"), MakeFloatValue(0.0f), gw, pc, row);
  _centre->setObjectName(QStringLiteral("pancentre"));
  AddItem(rl, _centre, pan, 0, none, -1, Qt::Alignment());
  pl->addWidget(row);
  _panText = SetupTextWidgetForPan(new VexoTextWidget(gw, pc, panbox));
  _panText->setObjectName(QStringLiteral("pantext"));
  AddItem(pl, _panText, pan, 1, GetPanNormalizer(), -1, Qt::Alignment());
  _panWait = SetupTextWidgetForWaitFade(new VexoTextWidget(gw, pc, panbox));
  _panWait->setObjectName(QStringLiteral("pan_wait"));
  AddItem(pl, _panWait, Prefixed(kz::WaitTime, pan), 0, GetWaitFadeNormalizer(100), -1,
          Qt::Alignment());
  _panFade = SetupTextWidgetForWaitFade(new VexoTextWidget(gw, pc, panbox));
  _panFade->setObjectName(QStringLiteral("pan_fade"));
  AddItem(pl, _panFade, Prefixed(kz::FadeTime, pan), 0, GetWaitFadeNormalizer(100), -1,
          Qt::Alignment());
  layout->addWidget(panbox);
  return box;
}

QWidget* ConsoleMastersColumn::CreateBelowButtonsContent(QWidget* parent) {
  _extraLabel = new ExtraLabelTextWidget(false, OrDummy(GetOwnGateway()), GetView(), parent);
  _extraLabel->setObjectName(QStringLiteral("extralab"));
  _extraLabel->SetAlignment(Qt::AlignCenter);
  (void)SetChannelLabelWidgetWidth(_extraLabel);
  SetupItem(_extraLabel, ControlPointAddress(kz::Input, kz::Label),
            ControlPointValueNormalizerRef(), -1);
  return _extraLabel;
}

// The arrays need room for four entries: 0 is the trim control, 1 the main level, 2 its wait time
// and 3 its fade time. The base class fills in its own choice, and the entries are replaced when
// this column is flipped and an aux has been picked for the levels.
void ConsoleMastersColumn::GetFlipModeParameters(ControlPointAddress* addresses,
                                                 ControlPointAddress* deltas,
                                                 unsigned long* kinds) {
  MastersColumn::GetFlipModeParameters(addresses, deltas, kinds);
  const int f = (_cview != nullptr) ? _cview->GetFlipIndex(0) : -1;
  if ((GetFlipMode() == 0) || (f < 0)) return;
  const int16 aux = static_cast<int16>(f);
  const uint32 c = _cview->GetAuxColor(aux);
  // For aux 5 this is {Input, Aux, Level, channel, 5}, paged in slot 3. Its wait and fade
  // addresses have the kind in front, which is why they page in slot 4.
  addresses[1] = SendAddress(kz::Level, aux);
  deltas[1] = SlotDelta(3);
  addresses[2] = Prefixed(kz::WaitTime, addresses[1]);
  addresses[3] = Prefixed(kz::FadeTime, addresses[1]);
  deltas[2] = deltas[3] = SlotDelta(4);
  kinds[1] = kinds[2] = kinds[3] = c;
  // The level changes places with the aux send here, so the trim control keeps the trim.
  addresses[0] = ControlPointAddress(kz::Input, kz::Trim);
  deltas[0] = SlotDelta(2);
  kinds[0] = 2;
}

static void Rebind(SingleAddressSubscriber* item, const ControlPointAddress& address,
                   const ControlPointAddress& delta) {
  // The pan widgets do not exist until CreateAboveButtonsContent has run, and a flip may be
  // reported before that.
  if (item == nullptr) return;
  item->SetBaseAddress(address);
  item->SetPageDelta(0, delta);
}

void ConsoleMastersColumn::FlipModeUpdated() {
  IControlPointValueUpdateGateway* own = OrDummy(GetOwnGateway());
  IControlPointValueUpdateGateway* strip = OrDummy(GetStripGateway());
  // Rebinding touches many subscriptions on both gateways, and the batches gather them. Both must
  // be ended before the method returns, so an early return in between would leave them open.
  own->BeginGatewayOperationBatch(korvel::String());
  strip->BeginGatewayOperationBatch(korvel::String());
  MastersColumn::FlipModeUpdated();
  // Flip index 1 is the aux for the pans, -1 if there is none. With 4 the pan widgets go to
  // {Input, Aux, Pan, channel, 4} in that aux's colour; otherwise they return to {Input, Pan,
  // channel} and colour 3.
  const int p = ((GetFlipMode() != 0) && (_cview != nullptr)) ? _cview->GetFlipIndex(1) : -1;
  ControlPointAddress pan, delta;
  uint32 colour = 3;
  if (p < 0) {
    pan = ControlPointAddress(kz::Input, kz::Pan);
    delta = SlotDelta(2);
  } else {
    pan = SendAddress(kz::Pan, static_cast<int16>(p));
    delta = SlotDelta(3);
    colour = _cview->GetAuxColor(static_cast<int16>(p));
  }
  Rebind(_panKnob, pan, delta);
  if (_panKnob != nullptr) _panKnob->SetKnobColor(GetCategoryColor(colour, 0));
  Rebind(_panText, pan, delta);
  if (_panText != nullptr) _panText->SetBackgroundColor(GetCategoryColor(colour, 1));
  Rebind(_centre, pan, delta);
  Rebind(_panWait, Prefixed(kz::WaitTime, pan), Shifted(delta));
  Rebind(_panFade, Prefixed(kz::FadeTime, pan), Shifted(delta));
  for (VexoTextWidget* t : {_panWait, _panFade}) {
    if (t != nullptr) t->SetBackgroundColor(GetCategoryColor(colour, 1));
  }
  // The cells change over in the same batch, so the one for the flipped aux takes up the point
  // that the main controls have just given away.
  UpdateCellModes();
  (void)strip->EndGatewayOperationBatch();
  (void)own->EndGatewayOperationBatch();
}

void ConsoleMastersColumn::UpdateCellModes() {
  for (QWidget* w : GetCells()) {
    if (auto* cell = qobject_cast<ConsoleAuxWidget*>(w)) cell->UpdateMode();
  }
}

// A new configuration can change the kind or colour of an aux without any change of page, so the
// cells must read both again.
void ConsoleMastersColumn::MixerConfigurationUpdated(const Config& config) {
  MastersColumn::MixerConfigurationUpdated(config);
  UpdateCellModes();
}

void ConsoleMastersColumn::UpdateVisibleRegions() {
  MastersColumn::UpdateVisibleRegions();
  const uint32 v =
      (_cview != nullptr) ? _cview->GetVisibleRegions() : kConsoleDefaultVisibleRegions;
  // Takes a bit number, not a mask.
  auto bit = [v](uint32 b) { return (v & (1u << b)) != 0; };
  // The pan wait and fade fields share one bit and lie inside the pan box, so hiding the box hides
  // them whatever their own bit says.
  SetCellRegionHidden(!bit(kShowAuxSends));
  (void)SetWidgetVisible("assigns", bit(kShowBusAssigns));
  (void)SetWidgetVisible("panbox", bit(kShowPans));
  (void)SetWidgetVisible("pan_wait", bit(kShowPanWaitFades));
  (void)SetWidgetVisible("pan_fade", bit(kShowPanWaitFades));
  (void)SetWidgetVisible("extralab", bit(kShowExtraLabels));
}

// ---- Aux labels

ConsoleAuxLabel::ConsoleAuxLabel(ConsoleHeaderStrip* header, bool cellLabel,
                                 IControlPointValueUpdateGateway* gateway, IPageController* pc,
                                 QWidget* parent)
    : ChannelLabelTextWidget(false, gateway, pc, parent), _header(header), _cellLabel(cellLabel) {}

ConsoleMastersView* ConsoleAuxLabel::View() const {
  return (_header != nullptr) ? _header->GetConsoleView() : nullptr;
}

// Returns 0 when this aux is flipped onto the levels, 1 when it is flipped onto the pans and 2 for
// neither. The left aux of a pair can match the pan index alone, the other kinds the level index
// alone. The aux stands in slot 2 of {Aux, Label, aux}.
int ConsoleAuxLabel::GetFlipCategory() const {
  ConsoleMastersView* view = View();
  if ((view == nullptr) || !IsSubscribed()) return 2;
  const int16 aux = GetSubscribedAddress()[2];
  const bool left = view->GetAuxKind(aux) == kAuxKindLeft;
  if (left && (aux == view->GetFlipIndex(1))) return 1;
  if (!left && (aux == view->GetFlipIndex(0))) return 0;
  return 2;
}

// LEVELS or PANS belongs where the channels' own values are. With all columns flipped that is the
// aux cells, so the cell label says it; with none flipped it is the main controls, so the label in
// the flip row does. In a mixed state both keep the aux name.
bool ConsoleAuxLabel::ShowsFlipText(int category) const {
  ConsoleMastersView* view = View();
  if ((category > 1) || (view == nullptr)) return false;
  return _cellLabel ? view->AllFlipped() : !view->AnyFlipped();
}

QString ConsoleAuxLabel::GetStringFromValue(const ControlPointValue& raw) const {
  const int category = GetFlipCategory();
  if (ShowsFlipText(category)) return (category == 0) ? tr("LEVELS") : tr("PANS");
  return ChannelLabelTextWidget::GetStringFromValue(raw);
}

// Sets colour and editing to match the flip state. With some columns flipped, the flipped aux's
// cell label takes the channel colour but stays editable, while its flip row label has the aux
// colour and is read-only.
void ConsoleAuxLabel::UpdateFlipLook() {
  ConsoleMastersView* view = View();
  if (view == nullptr) return;
  const int category = GetFlipCategory();
  const bool any = view->AnyFlipped(), all = view->AllFlipped();
  uint32 colour = IsSubscribed() ? view->GetAuxColor(GetSubscribedAddress()[2]) : 4;
  if ((category < 2) && (_cellLabel ? any : !any)) colour = (category == 0) ? 1 : 3;
  SetBackgroundColor(GetCategoryColor(colour, 1));
  const bool readOnly = (category < 2) && (_cellLabel ? all : !all);
  // An open entry is given up first, so that it does not stay behind in a label that can no longer
  // be edited.
  if (readOnly && HasEntry()) CancelEdits();
  SetReadOnly(readOnly);
  // The text depends on the view's flip state too, so it must be refreshed even when no value has
  // changed.
  UpdateUserInterface();
}

void ConsoleAuxLabel::ChangeSubscribedAddressTo(const ControlPointAddress& address) {
  // -1 in slot 2 means no aux, which is where the header pages a flip row without one. The label
  // then follows nothing at all. The look is worked out afterwards because it reads the new
  // address.
  ChannelLabelTextWidget::ChangeSubscribedAddressTo((address[2] == -1) ? ControlPointAddress()
                                                                       : address);
  UpdateFlipLook();
}

void ConsoleAuxLabel::mouseDoubleClickEvent(QMouseEvent* e) {
  ChannelLabelTextWidget::mouseDoubleClickEvent(e);
  emit DoubleClicked();
}

// ---- The header

ConsoleHeaderStrip::ConsoleHeaderStrip(ConsoleMastersView* view, uint32 flags, QWidget* parent)
    : MastersHeaderStrip(view, flags, parent), _cview(view) {}

// Extends what the base class has set up, so that call comes first. Without a top area with a box
// layout the select button is left out.
void ConsoleHeaderStrip::ReadyToRun() {
  MastersHeaderStrip::ReadyToRun();
  QWidget* top = GetTopArea();
  auto* topLayout = (top != nullptr) ? qobject_cast<QBoxLayout*>(top->layout()) : nullptr;
  if (topLayout == nullptr) return;
  _auxSelect = CreateMasterSelectButton(kz::Aux, true, top);
  _auxSelect->setObjectName(QStringLiteral("auxselect"));
  if (auto* cells =
          (GetCellArea() != nullptr) ? qobject_cast<QBoxLayout*>(GetCellArea()->layout()) : nullptr)
    cells->addSpacing(2);
  topLayout->insertWidget(1, _auxSelect);
}

// The object name is what FlipModeUpdated looks for in the cells; under another name a label would
// miss changes of the flip state.
ChannelLabelTextWidget* ConsoleHeaderStrip::CreateLabelWidget(QWidget* parent) {
  auto* label = new ConsoleAuxLabel(this, true, OrDummy(GetOwnGateway()), this, parent);
  label->setObjectName(QStringLiteral("cal"));
  if (_cview != nullptr)
    connect(label, &ConsoleAuxLabel::DoubleClicked, _cview,
            qOverload<>(&ConsoleMastersView::AuxLabelDoubleClicked));
  return label;
}

// Makes two rows, each a select button and a label, for the auxes currently flipped. They are
// given no page controller, because FlipModeUpdated pages them itself.
QWidget* ConsoleHeaderStrip::CreateFlipRows(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
  QBoxLayout* layout = NewVBoxLayout(box, -1, -1);
  layout->addSpacing(5);
  // The row for the pans stands above the one for the levels. The number is also the argument for
  // GetFlipIndex and the index into both arrays.
  for (int which : {1, 0}) {
    auto* cell = new QWidget(box);
    QBoxLayout* cl = NewHBoxLayout(cell, 0, -1);
    auto* sel = new VexoPageLabelToggleButtonWidget(-1, 2, GetStripGateway(), nullptr, cell);
    sel->setObjectName(QStringLiteral("sel"));
    sel->SetBaseAddress(ControlPointAddress(kz::Aux, kz::Select));
    sel->SetPageDelta(1, SlotDelta(2));
    sel->SetColors(QColor(Qt::green), GetSelectButtonBackgroundColor());
    (void)SetUniformSelectButtonWidth(sel);
    cl->addWidget(sel);
    auto* label = new ConsoleAuxLabel(this, false, OrDummy(GetOwnGateway()), nullptr, cell);
    label->setObjectName(QStringLiteral("cal"));
    label->SetBaseAddress(ControlPointAddress(kz::Aux, kz::Label));
    label->SetPageDelta(1, SlotDelta(2));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (_cview != nullptr)
      connect(label, &ConsoleAuxLabel::DoubleClicked, _cview,
              qOverload<>(&ConsoleMastersView::AuxLabelDoubleClicked));
    cl->addWidget(label);
    layout->addWidget(cell);
    _flipSelects[which] = sel;
    _flipLabels[which] = label;
  }
  // The rows have no pages yet; this call, made once the arrays are filled, sets them.
  FlipModeUpdated();
  return box;
}

// Replaces three of the base class's labels: "eq" makes room for the flip rows, "pan" is kept
// because its text changes with the flip, and "pfl2" becomes a toggle for {Input, Listen, Hold}.
// Other names go to the base class.
QWidget* ConsoleHeaderStrip::CreateLabelWidget(const QString& text, const char* name,
                                               QWidget* parent) {
  const QString n = QString::fromLatin1(name);
  if (n == QLatin1String("eq")) return CreateFlipRows(parent);
  if (n == QLatin1String("pan")) {
    _panLabel = new QLabel(GetPansLabelText(), parent);
    _panLabel->setAlignment(Qt::AlignCenter);
    _panLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return _panLabel;
  }
  if (n == QLatin1String("pfl2")) {
    VexoToggleButtonWidget* hold =
        NewHeaderToggle(text, this, ControlPointAddress(kz::Input, kz::Listen, kz::Hold),
                        QColor(Qt::green), parent);
    hold->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return hold;
  }
  return MastersHeaderStrip::CreateLabelWidget(text, name, parent);
}

// Apart from HOLD, the names added here are those of the column's parts or of the label kept for
// the pan, so a rename has to be made in both places.
void ConsoleHeaderStrip::DoLabelUpdates() {
  MastersHeaderStrip::DoLabelUpdates();
  DoLabelUpdate(tr("Assigns"), "assigns");
  DoLabelUpdate(GetPansLabelText(), "pan");
  DoLabelUpdate(tr("Wait (sec)"), "pan_wait");
  DoLabelUpdate(tr("Fade (sec)"), "pan_fade");
  DoLabelUpdate(tr("HOLD"), "pfl2");
  MastersColumn* example = GetExample();
  // The aux labels follow the cell area of the example column and are hidden if there is none.
  // isHidden reports an explicit hide, so the answer is right even while the window itself is not
  // on screen.
  SetCellRegionHidden((example == nullptr) || (example->GetCellArea() == nullptr) ||
                      example->GetCellArea()->isHidden());
}

void ConsoleHeaderStrip::FlipModeUpdated() {
  MastersHeaderStrip::FlipModeUpdated();
  if (_cview == nullptr) return;
  for (int which = 0; which < 2; which++) {
    ConsoleAuxLabel* label = _flipLabels[which];
    VexoPageLabelToggleButtonWidget* sel = _flipSelects[which];
    // The rows are empty until CreateFlipRows has run.
    if ((label == nullptr) || (sel == nullptr)) continue;
    const int aux = _cview->GetFlipIndex(static_cast<unsigned long>(which));
    // The aux goes into page level 1, matching the delta given to both widgets in CreateFlipRows.
    const PageIndexOffsets pages(0, static_cast<int16>(aux), 0);
    if (aux >= 0) {
      sel->ClearDisableBit(0);
      label->ClearDisableBit(0);
      sel->SetPages(pages);
      label->SetPages(pages);
    } else {
      sel->SetDisableBit(0);
      label->SetDisableBit(0);
      // Paging to -1 makes the label drop its address, and unsetting the value removes the name of
      // the aux shown before.
      label->SetPages(pages);
      label->UnsetValue();
    }
    // Needed even when the aux is the same, since the look also depends on whether any or all
    // columns are flipped.
    label->UpdateFlipLook();
  }
  for (QWidget* cell : GetCells()) {
    if (auto* l = cell->findChild<ConsoleAuxLabel*>(QStringLiteral("cal"))) l->UpdateFlipLook();
  }
  if (_panLabel != nullptr) _panLabel->setText(GetPansLabelText());
}

// Speaks of the aux only when one is picked for the pans and at least one column is flipped: "Aux
// Pans" if all are, "Pans/Aux" if the columns differ.
QString ConsoleHeaderStrip::GetPansLabelText() const {
  if ((_cview == nullptr) || (_cview->GetFlipIndex(1) < 0) || !_cview->AnyFlipped())
    return tr("Pan");
  return _cview->AllFlipped() ? tr("Aux Pans") : tr("Pans/Aux");
}

// A flip without an aux for the levels trades them with the trims. All columns flipped then reads
// "Trim (dB)" and a mix "Level/Trim"; with an aux picked it is "Aux Sends" or "Level/Aux".
QString ConsoleHeaderStrip::GetLevelsLabelText() const {
  if ((_cview == nullptr) || !_cview->AnyFlipped()) return tr("Level (dB)");
  const bool aux = _cview->GetFlipIndex(0) >= 0;
  if (_cview->AllFlipped()) return aux ? tr("Aux Sends") : tr("Trim (dB)");
  return aux ? tr("Level/Aux") : tr("Level/Trim");
}

// With an aux picked, the trim control stays a trim even in flipped columns, as
// GetFlipModeParameters arranges, so the text is fixed.
QString ConsoleHeaderStrip::GetTrimsLabelText() const {
  if ((_cview != nullptr) && (_cview->GetFlipIndex(0) >= 0)) return tr("Trim (dB)");
  return MastersHeaderStrip::GetTrimsLabelText();
}

}  // namespace vexo
