/*
 * Makes a container widget act as a single archivable value made up of the value holders below it.
 * Saving, restoring, the type key and the description each walk the container's children; drags
 * and the clipboard carry the resulting archive. Restoring wraps the walk in an operation batch on
 * each distinct gateway found in the tree. The template adds keyboard focus, a focus frame and
 * pasting of plain text, while VexoWidgetGroup has just the archive, highlight and drag behaviour.
 */
#include "app/qtsupport/WidgetGroup.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QDropEvent>
#include <QFocusEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <set>
#include <vector>

#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/gateways/SingleAddressSubscriber.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/WidgetArchives.h"

namespace vexo {

namespace {

using GatewaySet = std::set<IControlPointValueUpdateGateway*>;

// Bit 0 of a group's archive flags leaves the strip's cell values out.
constexpr uint32 kStripAddressesOffFlag = 1;
// Field for the strip's cell addresses, kept apart from the "values" entries so that it does not
// shift their indexes.
const char kStripCellsField[] = "__stripcps";

// Calls f once on each distinct gateway of the subscribers at and below w.
template <typename F>
void ForEachDistinctGateway(QWidget* w, GatewaySet& met, F f) {
  // met is shared by the whole recursion, and insert() reports true just the first time, so ten
  // subscribers on one gateway lead to one call. A subscriber without a gateway counts under the
  // dummy gateway. The walk goes on below subscribers, but not below children that are not
  // widgets.
  if (const auto* s = dynamic_cast<const IControlPointValueSubscriber*>(w)) {
    IControlPointValueUpdateGateway* g = s->GetMixerGateway();
    if (g == nullptr) g = GetDummyMixerGateway();
    if (met.insert(g).second) f(*g);
  }
  for (QObject* child : w->children()) {
    if (auto* cw = qobject_cast<QWidget*>(child)) ForEachDistinctGateway(cw, met, f);
  }
}

// The group key's walk over the children of o.
void GatherKeys(const QObject* o, korvel::String& out) {
  for (const QObject* child : o->children()) {
    if (const auto* h = dynamic_cast<const IArchivableControlPointValueHolder*>(child)) {
      if (out.Length() > 0) out += ",";
      out += h->GetDataTypeKeyString();
    } else {
      korvel::String inner;
      GatherKeys(child, inner);
      out += inner;
    }
  }
}

// One line for each holder with a non-empty description. A holder's own children are not visited,
// so it has to describe them itself.
void GatherDescriptions(const QObject* o, korvel::String& out) {
  for (const QObject* child : o->children()) {
    if (const auto* h = dynamic_cast<const IArchivableControlPointValueHolder*>(child)) {
      const korvel::String d = h->GetTextDescription();
      if (d.Length() > 0) {
        out += d;
        out += "\n";
      }
    } else {
      GatherDescriptions(child, out);
    }
  }
}

// The drag events of every group: enter, drop and leave go to DoMixerWidgetDragOperation.
void HandleGroupDragEnter(IWidgetGroup& group, QDragEnterEvent* e) {
  // Accepting the enter event is what lets Qt deliver the later drop here; an ignored one is
  // offered to the parent widget.
  if (DoMixerWidgetDragOperation(kDragOpEnter, group, e->mimeData(), true)) {
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}
void HandleGroupDrop(IWidgetGroup& group, QDropEvent* e) {
  if (DoMixerWidgetDragOperation(kDragOpDrop, group, e->mimeData(), true)) {
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}
void HandleGroupDragLeave(IWidgetGroup& group) {
  (void)DoMixerWidgetDragOperation(kDragOpLeave, group, nullptr, true);
}

}  // namespace

// Each gateway gets a single Begin however many subscribers share it. Every call needs a matching
// RecursiveEndGatewayOperationBatch on the same root.
void RecursiveBeginGatewayOperationBatch(QWidget* root) {
  if (root == nullptr) return;
  GatewaySet met;
  ForEachDistinctGateway(root, met, [](IControlPointValueUpdateGateway& g) {
    g.BeginGatewayOperationBatch(korvel::String());
  });
}

// Gathers the gateways afresh instead of remembering them, so it balances the Begin as long as the
// tree holds the same gateways at both calls.
void RecursiveEndGatewayOperationBatch(QWidget* root) {
  if (root == nullptr) return;
  GatewaySet met;
  ForEachDistinctGateway(root, met, [](IControlPointValueUpdateGateway& g) {
    (void)g.EndGatewayOperationBatch();
  });
}

QColor GetWidgetGroupHighlightColor() { return QColor(Qt::green).lighter(150); }

// Calls into the container at once, so a class that passes itself needs its widget base
// constructed first. A null container is allowed; such a group has no values to save.
IWidgetGroup::IWidgetGroup(QWidget* container)
    : _highlightEnabled(true), _highlighted(false), _container(container), _proxyDepth(0) {
  if (_container != nullptr) _container->setAcceptDrops(true);
}

// If the strip cannot save its cells, they are left out and the save goes on; failing to add the
// finished message ends it. The flags are handed on to the holders. The walk leaves out the
// container itself, since this group already stands for it.
status_t IWidgetGroup::SaveValueToArchive(korvel::Message& archive, uint32 flags) const {
  archive.what = SINGLE_ADDRESS_VALUE_ARCHIVE_CODE;
  if (((flags & kStripAddressesOffFlag) == 0) && (_strip != nullptr)) {
    korvel::MessageRef cells(new korvel::Message(0));
    if ((cells() != nullptr) && (_strip->SaveStripCellAddresses(*cells()) == korvel::B_NO_ERROR) &&
        (archive.AddMessage(kStripCellsField, cells) != korvel::B_NO_ERROR)) {
      return korvel::B_ERROR;
    }
  }
  if (_container == nullptr) return korvel::B_NO_ERROR;
  return RecursiveSaveValuesToArchive(archive, flags, _container, false);
}

// The strip's addresses are applied before the batch begins, and their failure does not affect the
// result. The result is B_ERROR without a container or with another archive code; otherwise it is
// that of the walk, which succeeds even when the archive has fewer entries than holders.
status_t IWidgetGroup::SetValueFromArchive(const korvel::Message& archive, uint32 flags) {
  korvel::MessageRef cells;
  if (((flags & kStripAddressesOffFlag) == 0) && (_strip != nullptr) &&
      (archive.FindMessage(kStripCellsField, cells) == korvel::B_NO_ERROR) && (cells() != nullptr)) {
    (void)_strip->SetStripCellAddresses(*cells());
  }
  RecursiveBeginGatewayOperationBatch(_container);
  status_t result = korvel::B_ERROR;
  if (archive.what == SINGLE_ADDRESS_VALUE_ARCHIVE_CODE && _container != nullptr) {
    uint32 index = 0;
    result = RecursiveSetValuesFromArchive(archive, flags, _container, index, false);
  }
  // Reached on every path, so a skipped restore still closes the batch.
  RecursiveEndGatewayOperationBatch(_container);
  return result;
}

// Two int holders directly in the container give "iwg(int,int)"; a group without holders gives
// "iwg()".
korvel::String IWidgetGroup::GetDataTypeKeyString() const {
  korvel::String keys;
  if (_container != nullptr) GatherKeys(_container, keys);
  korvel::String out("iwg(");
  out += keys;
  out += ")";
  return out;
}

korvel::String IWidgetGroup::GetTextDescription() const {
  korvel::String out;
  if (_container != nullptr) GatherDescriptions(_container, out);
  return out;
}

// Calls nest: only the steps from 0 to 1 and from 1 to 0 can change the highlight, so two Begins
// need two Ends before it goes off.
void IWidgetGroup::BeginBeingHolderProxy() {
  if (_proxyDepth++ == 0) UpdateHighlightState();
}

void IWidgetGroup::EndBeingHolderProxy() {
  // A surplus End is ignored; counting it would throw off the next Begin.
  if (_proxyDepth == 0) return;
  if (_proxyDepth-- == 1) UpdateHighlightState();
}

// Flags 0 put the strip's cell addresses into the drag as well. A failed save or an archive
// without fields starts no drag.
bool IWidgetGroup::HandleDragEvent(const QMouseEvent&, QWidget* widget) {
  korvel::Message archive;
  if (SaveValueToArchive(archive, 0) != korvel::B_NO_ERROR || !archive.HasNames()) return false;
  QMimeData* mime = CreateMimeData(0, GetDataTypeKeyString(), archive,
                                   QString::fromUtf8(GetTextDescription().Cstr()));
  return StartDrag(widget, mime) == korvel::B_NO_ERROR;
}

bool IWidgetGroup::HandleDropEvent(const QDropEvent&, IArchivableControlPointValueHolder&,
                                   QWidget*) {
  return false;
}

void IWidgetGroup::SetHighlightEnabled(bool enabled) {
  if (enabled == _highlightEnabled) return;
  _highlightEnabled = enabled;
  UpdateHighlightState();
}

// Compares the wanted state with the last one applied, so the palette is touched only on a real
// change. Disabling the highlight while the group is a proxy removes it, and enabling it again
// brings it back.
void IWidgetGroup::UpdateHighlightState() {
  const bool on = _highlightEnabled && _proxyDepth > 0;
  if (on == _highlighted) return;
  _highlighted = on;
  if (_container == nullptr) return;
  if (on) {
    SetPaletteBackgroundColor(_container, GetWidgetGroupHighlightColor(), false);
  } else {
    UnsetPalette(_container);
  }
}

// Fills fields in address order, not layout order, and returns how many were filled. A run of
// separators counts as one, so "1, 2;;3" gives three tokens and an empty cell cannot be expressed.
int PasteTextIntoFields(QWidget* root, const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[,; |\\t\\r\\n]+"));
  const QStringList tokens = text.split(separators, Qt::SkipEmptyParts);
  std::vector<std::pair<ControlPointAddress, ITextPasteField*>> fields;
  if (root != nullptr) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
      auto* f = dynamic_cast<ITextPasteField*>(w);
      if ((f != nullptr) && f->AcceptsPastedText()) {
        fields.emplace_back(f->GetPasteFieldAddress(), f);
      }
    }
  }
  // Compares slot by slot as numbers, so 2 comes before 10; the first differing slot decides.
  // Fields with equal addresses keep the order in which findChildren returned them.
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
    for (int i = 0; i < kControlPointAddressSlots; i++) {
      const int16 x = a.first.GetSlot(static_cast<uint32>(i));
      const int16 y = b.first.GetSlot(static_cast<uint32>(i));
      if (x != y) return x < y;
    }
    return false;
  });
  int filled = 0;
  // Stops at the shorter list: five tokens for three fields fill three and drop two, and two
  // tokens leave the third field as it was.
  for (size_t i = 0; (i < fields.size()) && (i < static_cast<size_t>(tokens.size())); i++) {
    fields[i].second->PasteTextEntry(tokens[static_cast<int>(i)]);
    filled++;
  }
  return filled;
}

template <class QtBase>
ClipboardWidgetGroup<QtBase>::ClipboardWidgetGroup(const QString& typeName, QWidget* parent,
                                                   int focusFrameWidth)
    : QtBase(parent),
      IWidgetGroup(this),
      SimpleClipboardTarget(this, this, nullptr),
      _typeName(typeName),
      _textPasteEnabled(false),
      _focusFrameWidth(focusFrameWidth) {
  this->setFocusPolicy(Qt::ClickFocus);
}

template <class QtBase>
QString ClipboardWidgetGroup<QtBase>::GetClipboardItemTypeName(bool) const {
  return _typeName;
}

// With text paste enabled, Paste is offered without looking at the clipboard; PasteRequested finds
// out whether there is any text.
template <class QtBase>
uint32 ClipboardWidgetGroup<QtBase>::GetAvailableClipboardActions(uint32& selectedCount,
                                                                  uint32& markedCount) const {
  uint32 actions = SimpleClipboardTarget::GetAvailableClipboardActions(selectedCount, markedCount);
  if (_textPasteEnabled) actions |= kClipboardActionPaste;
  return actions;
}

// The archive paste has precedence, and text is tried only when it fails. Any non-empty text then
// counts as a success, whatever the number of fields filled.
template <class QtBase>
status_t ClipboardWidgetGroup<QtBase>::PasteRequested() {
  if (SimpleClipboardTarget::PasteRequested() == korvel::B_NO_ERROR) return korvel::B_NO_ERROR;
  if (!_textPasteEnabled) return korvel::B_ERROR;
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QString text = (clipboard != nullptr) ? clipboard->text() : QString();
  if (text.isEmpty()) return korvel::B_ERROR;
  (void)PasteTextIntoFields(this, text);
  return korvel::B_NO_ERROR;
}

template <class QtBase>
void ClipboardWidgetGroup<QtBase>::mousePressEvent(QMouseEvent* e) {
  if (IsRightClickEvent(e)) {
    (void)HandleDragEvent(*e, this);
    return;
  }
  // Accepting the press keeps Qt from passing it to the parent, where an enclosing group would
  // take the focus for itself.
  this->setFocus(Qt::OtherFocusReason);
  e->accept();
}

template <class QtBase>
void ClipboardWidgetGroup<QtBase>::focusInEvent(QFocusEvent* e) {
  QtBase::focusInEvent(e);
  // The focus frame is drawn in paintEvent, so both gaining and losing focus need a repaint.
  this->update();
  UpdateEditMenu();
}

template <class QtBase>
void ClipboardWidgetGroup<QtBase>::focusOutEvent(QFocusEvent* e) {
  QtBase::focusOutEvent(e);
  this->update();
}

// The base paints first so that the frame lies on top of it.
template <class QtBase>
void ClipboardWidgetGroup<QtBase>::paintEvent(QPaintEvent* e) {
  QtBase::paintEvent(e);
  if (!this->hasFocus()) return;
  QPainter p(this);
  QPen pen(QColor(Qt::blue).lighter(130));
  pen.setWidth(_focusFrameWidth);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The pen is centred on the line. With a width of 4 the left line is at 2 and its stroke covers
  // 0 to 4, so it is not cut off at the widget's edge.
  const int half = _focusFrameWidth / 2;
  p.drawRect(QRect(QPoint(half, half), QPoint(this->width() - 2, this->height() - 2)));
}

template <class QtBase>
void ClipboardWidgetGroup<QtBase>::dragEnterEvent(QDragEnterEvent* e) {
  HandleGroupDragEnter(*this, e);
}

template <class QtBase>
void ClipboardWidgetGroup<QtBase>::dragLeaveEvent(QDragLeaveEvent*) {
  HandleGroupDragLeave(*this);
}

template <class QtBase>
void ClipboardWidgetGroup<QtBase>::dropEvent(QDropEvent* e) {
  HandleGroupDrop(*this, e);
}

// The member definitions live in this source file, so a further base class needs its own line here
// to link from elsewhere. These lines must follow the definitions above.
template class ClipboardWidgetGroup<QGroupBox>;
template class ClipboardWidgetGroup<QFrame>;

// The title serves both as the box's caption and as the type name shown for clipboard items.
VexoWidgetGroupBox::VexoWidgetGroupBox(const QString& title, QWidget* parent)
    : ClipboardWidgetGroup<QGroupBox>(title, parent, 2) {
  setTitle(title);
}

VexoWidgetFrame::VexoWidgetFrame(const QString& typeName, QWidget* parent)
    : ClipboardWidgetGroup<QFrame>(typeName, parent, 4) {
  setFrameStyle(QFrame::Box);
}

// Takes no focus and is no clipboard target, unlike the two classes above.
VexoWidgetGroup::VexoWidgetGroup(QWidget* parent) : QWidget(parent), IWidgetGroup(this) {}

void VexoWidgetGroup::mousePressEvent(QMouseEvent* e) {
  if (IsRightClickEvent(e)) {
    (void)HandleDragEvent(*e, this);
    return;
  }
  // Other buttons get the default handling, which leaves the press to the parent widget.
  QWidget::mousePressEvent(e);
}

void VexoWidgetGroup::dragEnterEvent(QDragEnterEvent* e) { HandleGroupDragEnter(*this, e); }
void VexoWidgetGroup::dragLeaveEvent(QDragLeaveEvent*) { HandleGroupDragLeave(*this); }
void VexoWidgetGroup::dropEvent(QDropEvent* e) { HandleGroupDrop(*this, e); }

}  // namespace vexo
