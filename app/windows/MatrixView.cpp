/*
 * Builds a paged grid whose strips follow the channel type in slot 0 of a header base address and
 * whose columns follow the type in slot 1. The view holds that address, both gateways and a
 * placeholder subscriber. Strips read them through their view pointer, and a strip's head is built
 * in the constructor while its cell area waits for ReadyToRun. The header strip makes one button
 * and label per column and finds a column again by the button's object name and parent. Dragging
 * such a button packs the column's values and addresses into one message, which the drop handler
 * unpacks on the target column.
 */
#include "app/windows/MatrixView.h"

#include <QBoxLayout>
#include <QDropEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QToolButton>
#include <algorithm>
#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/ChannelLabelTextWidget.h"
#include "app/widgets/MasterSelectToggleButtonWidget.h"
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"
#include "app/widgets/VexoPatchablePageLabelToggleButtonWidget.h"
#include "app/widgets/VexoSimpleWidget.h"

namespace vexo {

// The drag writes this field and the drop looks it up first: when it is present, the column values
// in the same message are not applied.
const char* const kMatrixColumnAddressesField = "__mhscp";

// The what code of a column drag, so that a group that takes the drop as its own restores
// nothing from it.
static constexpr uint32 kColumnDragCode = korvel::FourCC("vmcd");
// Holds one entry per strip, added in strip order, so entry i belongs to strip i when the column
// is dropped.
static const char kColumnValuesField[] = "values";
// Marks the header cells' buttons. FindColumn rejects a widget without this name, and the width
// update after a configuration change finds the buttons by it.
static const QLatin1String kHeaderButtonName("sel");

// Glyphs of the master select caption: a down and a right arrow.
static constexpr uint32 kGlyphDownArrow = 8;
static constexpr uint32 kGlyphRightArrow = 6;

// ---- The view

MatrixView::MatrixView(const ControlPointAddress& headerBase,
                       IControlPointValueUpdateGateway* stripGateway,
                       IControlPointValueUpdateGateway* ownGateway, uint32 flags,
                       long horizontalPagerFirst, unsigned long horizontalPagerCount,
                       long verticalPagerFirst, unsigned long verticalPagerCount, QWidget* parent)
    : VexoPageView(stripGateway, ownGateway, (flags & kMatrixViewScrollArea) != 0,
                   (flags & kMatrixViewHorizontalPager) != 0, horizontalPagerFirst,
                   horizontalPagerCount, (flags & kMatrixViewVerticalPager) != 0,
                   verticalPagerFirst, verticalPagerCount, parent),
      _headerBase(headerBase),
      _flags(flags),
      _stripGateway(stripGateway),
      _ownGateway(ownGateway),
      _placeholder(ownGateway, this, kDisableBitNotApplicable, false) {
  // The channel goes into the slot after the header base's last one; a base that fills the
  // address leaves no such slot, and the placeholder then pages nothing.
  const uint32 slot = headerBase.GetSignificantLength();
  // With a header base of {Bus, Output, Level} the significant length is 3, so the delta has a 1
  // in slot 3, right after Level.
  if (slot < kControlPointAddressSlots) {
    ControlPointAddress delta;
    delta.SetSlot(slot, 1);
    _placeholder.SetPageDelta(0, delta);
  }
}

// For {Bus, Output, Level} this gives {Bus} for 0 and {Output} for 1. The category argument is
// left as the caller set it.
ControlPointAddress MatrixView::GetIndexKey(unsigned long which, long&) const {
  if (which == 0) return ControlPointAddress(_headerBase[0]);
  if (which == 1) return ControlPointAddress(_headerBase[1]);
  return ControlPointAddress();
}

// HandleDragEvent writes a column's addresses through this method and HandleDropEvent reads them
// through its counterpart below, so an override that changes the archive's content has to be
// matched in the other one.
status_t MatrixView::SaveColumnAddressesToArchive(korvel::Message& archive,
                                                  unsigned long position) {
  return SaveCrossStripAddressesToArchiveAux(archive, position);
}

status_t MatrixView::SetColumnAddressesFromArchive(const korvel::Message& archive,
                                                   unsigned long position) {
  return SetCrossStripAddressesFromArchive(archive, position);
}

// ---- Strips

static ControlPointAddress StripSelectBase(MatrixView* view, uint32 flags) {
  // A free function taking the view and flags, because its result goes to the base class
  // constructor, which runs before the strip's own _view and _flags are set. With slot 0 being Bus
  // the result is {Bus, Select}; a strip of no channel, or one without a view, gets an empty
  // address.
  if ((view == nullptr) || (flags & kMatrixStripNoChannel)) return ControlPointAddress();
  return ControlPointAddress(view->GetHeaderBaseAddress()[0], kz::Select);
}

// The channel number sits in slot 2 of both {X, Select, n} and {X, Label, n}, so one delta serves
// the buttons and the labels.
static ControlPointAddress ChannelDelta() {
  ControlPointAddress delta;
  delta.SetSlot(2, 1);
  return delta;
}

MatrixStrip::MatrixStrip(MatrixView* view, uint32 flags, QWidget* parent)
    : VexoIndexedPageStrip(StripSelectBase(view, flags), 0,
                           (view != nullptr) ? view->GetMatrixStripGateway() : nullptr,
                           (view != nullptr) ? view->GetMatrixOwnGateway() : nullptr, view, parent),
      _flags(flags),
      _view(view) {
  // Without a head, _selectButton and _label stay null, which is why later code tests both before
  // use.
  if (!(flags & kMatrixStripHead)) return;
  _selectButton =
      CreateStripSelectButton(this, (flags & kMatrixStripPatchable) != 0, GetIndexType());
  _label = new ChannelLabelTextWidget((flags & kMatrixStripLabelPosition) != 0, GetOwnGateway(),
                                      view, this);
  (void)SetChannelLabelWidgetWidth(_label);
  // A strip of no channel still shows its head if asked to, but the label gets no address and both
  // widgets are disabled.
  if (!(flags & kMatrixStripNoChannel)) {
    if (view != nullptr) {
      _label->SetBaseAddress(ControlPointAddress(view->GetHeaderBaseAddress()[0], kz::Label));
      _label->SetPageDelta(0, ChannelDelta());
    }
  } else {
    _label->setEnabled(false);
    _selectButton->setEnabled(false);
    // The bit is added to those already set, so other reasons for being disabled are kept.
    _selectButton->SetDisableBits(_selectButton->GetDisableBits() | kDisableBitNotApplicable);
  }
}

// For {Bus, Output, Level} an ordinary strip gets Bus, while a strip of no channel gets Output.
// The constructor calls this from its body, where _flags and _view are already set.
short MatrixStrip::GetIndexType() const {
  if (!(_flags & kMatrixStripIndexType) || (_view == nullptr)) return -1;
  return _view->GetHeaderBaseAddress()[(_flags & kMatrixStripNoChannel) ? 1 : 0];
}

// The layout is built here and not in the constructor because DataHasBorder and IsHorizontal are
// virtual: during construction a subclass's override would not be reached. The nesting is strip,
// group, cells, and the head widgets are placed in front of the group.
void MatrixStrip::ReadyToRun() {
  VexoIndexedPageStrip::ReadyToRun();
  const bool border = DataHasBorder();
  if (border) {
    _group = new VexoWidgetFrame(tr("Mixer Control Points"), this);
  } else {
    _group = new VexoWidgetGroup(this);
  }
  // _group is held as a plain QWidget because it may be either of two classes; the cast recovers
  // the group interface that the select button needs.
  if (auto* group = dynamic_cast<IWidgetGroup*>(_group)) {
    if (_selectButton != nullptr) _selectButton->SetWidgetGroup(group);
  }
  const bool horizontal = IsHorizontal();
  auto* cells = new QWidget(_group);
  cells->setObjectName(QStringLiteral("cells"));
  const int margin = border ? 2 : 0;
  QBoxLayout* cellLayout =
      horizontal ? NewHBoxLayout(cells, margin, 0) : NewVBoxLayout(cells, margin, 0);
  _groupLayout = horizontal ? NewHBoxLayout(_group, margin, -1) : NewVBoxLayout(_group, margin, -1);
  QBoxLayout* own = horizontal ? NewHBoxLayout(this, -1, -1) : NewVBoxLayout(this, -1, -1);
  if (_selectButton != nullptr) {
    _selectButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    own->addWidget(_selectButton);
  }
  if (_label != nullptr) {
    if (horizontal) {
      own->addWidget(_label, 0, Qt::AlignRight | Qt::AlignVCenter);
    } else {
      own->addWidget(_label, 0, Qt::AlignHCenter);
    }
  }
  own->addWidget(_group);
  // The stretch of 1 lets the cells take the spare room inside the group.
  _groupLayout->addWidget(cells, 1);
  SetCellArea(cells, cellLayout);
}

// The cast yields null for a strip without a head as well as for a button of the plain kind, and
// the call then does nothing.
void MatrixStrip::SetPatchHighlightBuddy(QWidget* widget) {
  if (auto* p = dynamic_cast<VexoPatchablePageLabelToggleButtonWidget*>(_selectButton)) {
    p->SetPatchHighlightBuddy(widget);
  }
}

int MatrixStrip::SetChannelLabelWidgetWidth(VexoTextWidget* label) {
  const QString& sample = GetChannelLabelWidthTemplateString();
  // A sample 60 pixels wide gives a width of 66. The height below uses QFontInfo because QFont
  // reports a pixel size of -1 when the font was set in points.
  const int w = QFontMetrics(font()).horizontalAdvance(sample) + 6;
  if (label == nullptr) return w;
  label->SetMaxString(sample);
  label->setMinimumSize(w, QFontInfo(font()).pixelSize() + 6);
  return w;
}

// Any negative value in _maxNumberWidth means not measured yet. Without a view the width of a
// single digit 8 stands in, and it is cached in the same way.
int MatrixStrip::GetMaxChannelNumberWidth() const {
  if (_maxNumberWidth >= 0) return _maxNumberWidth;
  _maxNumberWidth = (_view != nullptr) ? VexoPageStrip::GetMaxChannelNumberWidth(*_view)
                                       : fontMetrics().horizontalAdvance(QLatin1Char('8'));
  return _maxNumberWidth;
}

// A widest number of 21 pixels gives every button passed in a fixed width of 29, so the buttons
// line up whatever number each one shows.
int MatrixStrip::SetUniformSelectButtonWidth(QWidget* widget) {
  const int w = GetMaxChannelNumberWidth() + 8;
  if (widget != nullptr) widget->setFixedWidth(w);
  return w;
}

void MatrixStrip::MixerConfigurationUpdated(const Config& config) {
  VexoIndexedPageStrip::MixerConfigurationUpdated(config);
  // The cached width has to be dropped before the button is sized again, or the button would keep
  // the width measured for the previous configuration.
  _maxNumberWidth = -1;
  if (IsHorizontal() && (_selectButton != nullptr))
    (void)SetUniformSelectButtonWidth(_selectButton);
}

// Walks up the parents, so a child widget inside the button or label counts as head too. The walk
// ends at this strip, and null gives false.
bool MatrixStrip::IsInHead(const QWidget* w) const {
  for (; w != nullptr; w = w->parentWidget()) {
    if ((w == _selectButton) || (w == _label)) return true;
    if (w == this) return false;
  }
  return false;
}

// The cell area test comes first and looks at the origin only. After that, a target in the head is
// reachable only from the head, so moving on from a cell never lands on the select button or the
// label.
bool MatrixStrip::CanJumpTo(QWidget* from, QWidget* to, bool cellAreaOnly) const {
  if (cellAreaOnly && !IsInCellArea(from)) return false;
  if (IsInHead(to)) return IsInHead(from);
  return true;
}

// ---- The header strip

MatrixHeaderStrip::MatrixHeaderStrip(MatrixView* view, uint32 flags, QWidget* parent)
    : MatrixStrip(view, flags, parent), IWidgetGroup(this) {
  SetHighlightEnabled(false);
}

// Each cell stacks its button and label across the header's direction: one above the other in a
// horizontal header, side by side in a vertical one. Without a view there is no address to bind
// to, so no cell is made.
QWidget* MatrixHeaderStrip::CreateCell(QWidget* parent) {
  MatrixView* view = GetView();
  if (view == nullptr) return nullptr;
  const ControlPointAddress& header = view->GetHeaderBaseAddress();
  const bool horizontal = IsHorizontal();
  auto* cell = new QWidget(parent);
  QBoxLayout* layout = horizontal ? NewVBoxLayout(cell, 0, -1) : NewHBoxLayout(cell, 0, -1);
  const short indexType = (GetFlags() & kMatrixStripIndexType) ? header[1] : -1;
  auto* button = new VexoPageLabelToggleButtonWidget(indexType, 2, GetStripGateway(), this, cell);
  // The button must carry this name and stay a direct child of the cell, since FindColumn relies
  // on both.
  button->setObjectName(kHeaderButtonName);
  button->SetBaseAddress(ControlPointAddress(header[1], kz::Select));
  // Columns page along dimension 1, whereas a strip's own label uses dimension 0. With Output in
  // slot 1, the button's addresses run through {Output, Select, n}.
  button->SetPageDelta(1, ChannelDelta());
  // The button and the label below share the view's placeholder as their index provider, so both
  // take the index list for ganged changes from one place.
  button->SetStripeIndexProvider(&view->GetPlaceholderSubscriber());
  button->SetWidgetGroup(this);
  button->SetColors(QColor(Qt::green), GetSelectButtonBackgroundColor());
  connect(button, &VexoPageLabelToggleButtonWidget::PageLabelContextMenuRequested, this,
          &VexoPageStrip::PageLabelContextMenuRequested);
  if (!horizontal) {
    (void)SetUniformSelectButtonWidth(button);
    // In a vertical header the width is fixed to the number width, and the ignored height hint
    // lets the button follow the height of its cell.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  }
  layout->addWidget(button);
  ChannelLabelTextWidget* label = CreateLabelWidget(cell);
  label->SetBaseAddress(ControlPointAddress(header[1], kz::Label));
  label->SetPageDelta(1, ChannelDelta());
  label->SetStripeIndexProvider(&view->GetPlaceholderSubscriber());
  if (!horizontal) {
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  } else {
    label->SetAlignment(Qt::AlignCenter);
  }
  layout->addWidget(label);
  return cell;
}

ChannelLabelTextWidget* MatrixHeaderStrip::CreateLabelWidget(QWidget* parent) {
  return new ChannelLabelTextWidget((GetFlags() & kMatrixStripLabelPosition) != 0, GetOwnGateway(),
                                    this, parent);
}

void MatrixHeaderStrip::MixerConfigurationUpdated(const Config& config) {
  MatrixStrip::MixerConfigurationUpdated(config);
  // Only a vertical header gives its buttons a fixed width. The base call above has already reset
  // the cached number width, so the first button measures anew and the rest reuse the result.
  if (IsHorizontal()) return;
  for (QToolButton* b : findChildren<QToolButton*>(kHeaderButtonName)) {
    (void)SetUniformSelectButtonWidth(b);
  }
}

MasterSelectToggleButtonWidget* MatrixHeaderStrip::CreateMasterSelectButton(short indexType,
                                                                            bool down,
                                                                            QWidget* parent) {
  MatrixView* view = GetView();
  const QString caption =
      tr("Select") + GetSpecialChar(down ? kGlyphDownArrow : kGlyphRightArrow, fontMetrics());
  // The configuration comes from the view's own (mixer) gateway, the select states from the
  // strip gateway.
  auto* button = new MasterSelectToggleButtonWidget(
      (view != nullptr) ? view->GetMatrixOwnGateway() : nullptr, caption,
      (view != nullptr) ? view->GetMatrixStripGateway() : nullptr, nullptr, parent);
  button->SetBaseAddress(ControlPointAddress(kz::Master, indexType, kz::Select));
  button->SetColors(QColor(Qt::green), GetSelectButtonBackgroundColor());
  return button;
}

int MatrixHeaderStrip::FindColumn(const QWidget* widget) const {
  // Only the header button itself identifies a column; the label or the cell's background gives
  // -1, and then neither drag nor drop is handled.
  if ((widget == nullptr) || (widget->objectName() != kHeaderButtonName)) return -1;
  const QList<QWidget*>& cells = GetCells();
  for (int j = static_cast<int>(cells.size()) - 1; j >= 0; j--) {
    if (widget->parentWidget() == cells[j]) return j;
  }
  return -1;
}

// The value holder of strip's cell j, or null.
static IArchivableControlPointValueHolder* ColumnCell(VexoPageStrip* strip, int j) {
  // A strip that is not indexed, has too few cells or holds a cell without an archivable value
  // gives null, which stops a drag altogether and ends a drop at that strip.
  auto* indexed = dynamic_cast<VexoIndexedPageStrip*>(strip);
  if ((indexed == nullptr) || (j < 0) || (j >= indexed->GetCells().size())) return nullptr;
  return dynamic_cast<IArchivableControlPointValueHolder*>(indexed->GetCells()[j]);
}

bool MatrixHeaderStrip::HandleDragEvent(const QMouseEvent&, QWidget* widget) {
  const int j = FindColumn(widget);
  MatrixView* view = GetView();
  if ((j < 0) || (view == nullptr)) return false;
  korvel::Message drag(kColumnDragCode);
  korvel::String text;
  for (VexoPageStrip* strip : view->GetStrips()) {
    IArchivableControlPointValueHolder* cell = ColumnCell(strip, j);
    // One missing cell abandons the whole drag. Skipping it instead would shift the later values,
    // as they are matched to strips purely by their position.
    if (cell == nullptr) return false;
    korvel::MessageRef value(new (std::nothrow) korvel::Message());
    if (!value() || (cell->SaveValueToArchive(*value(), 0) != korvel::B_NO_ERROR) ||
        (drag.AddMessage(kColumnValuesField, value) != korvel::B_NO_ERROR)) {
      return false;
    }
    // The text collects one line per strip, in the same order as the values, and travels in the
    // mime data beside the message.
    text += cell->GetTextDescription();
    text += "\n";
  }
  // The addresses are optional: if they cannot be allocated or saved, the drag goes ahead with the
  // values alone, and the drop then takes its value path.
  korvel::MessageRef addresses(new (std::nothrow) korvel::Message());
  if (addresses() && (view->SaveColumnAddressesToArchive(
                          *addresses(), static_cast<unsigned long>(j)) == korvel::B_NO_ERROR)) {
    (void)drag.AddMessage(kMatrixColumnAddressesField, addresses);
  }
  QMimeData* mime = CreateMimeData(0, GetDataTypeKeyString(), drag, QString::fromUtf8(text.Cstr()));
  return VexoSimpleWidget::RunDrag(widget, mime) == korvel::B_NO_ERROR;
}

bool MatrixHeaderStrip::HandleDropEvent(const QDropEvent& event,
                                        IArchivableControlPointValueHolder& holder,
                                        QWidget* widget) {
  const int j = FindColumn(widget);
  MatrixView* view = GetView();
  if ((j < 0) || (view == nullptr) || (event.mimeData() == nullptr)) return false;
  const DragOpData op(kDragOpDrop, *event.mimeData());
  korvel::MessageRef drop;
  int32 modifiers = 0;
  // The type key is compared before the message is extracted, and the what code is checked last,
  // so a message of another kind under the same key is also handed on.
  if ((op.typeKey != GetDataTypeKeyString()) ||
      (GetDroppedDataMessage(op, drop, modifiers) != korvel::B_NO_ERROR) || !drop() ||
      (drop()->what != kColumnDragCode)) {
    return false;
  }
  korvel::MessageRef addresses;
  if (drop()->FindMessage(kMatrixColumnAddressesField, addresses) == korvel::B_NO_ERROR) {
    if (addresses()) {
      (void)view->SetColumnAddressesFromArchive(*addresses(), static_cast<unsigned long>(j));
    }
    // Returned even when the addresses could not be restored, so the drop is still open to other
    // handling and the values are not tried as a fallback.
    return false;
  }
  // Counts the cells that accepted a value. Three values dropped on a view of five strips set
  // strips 0 to 2, the lookup for strip 3 fails, and the result is true. Cells set before a stop
  // keep their new values.
  uint32 applied = 0;
  const QList<VexoPageStrip*>& strips = view->GetStrips();
  for (int i = 0; i < strips.size(); i++) {
    IArchivableControlPointValueHolder* cell = ColumnCell(strips[i], j);
    korvel::MessageRef value;
    if ((cell == nullptr) ||
        (drop()->FindMessage(kColumnValuesField, static_cast<uint32>(i), value) !=
         korvel::B_NO_ERROR) ||
        !value() ||
        (cell->SetValueFromArchive(*value(), kDropArchiveFlags) != korvel::B_NO_ERROR)) {
      break;
    }
    // The leave operation is sent to the holder once, after the first value has been accepted, so
    // a drop that applies nothing returns false without having sent it.
    if (applied++ == 0) (void)DoMixerWidgetDragOperation(kDragOpLeave, holder, nullptr, true);
  }
  return applied > 0;
}

}  // namespace vexo
