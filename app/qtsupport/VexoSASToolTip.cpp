/*
 * Builds a tooltip from a control's subscribed address: first the address as text, then the labels
 * its gateway already holds for the index slots. DoTooltip is the entry point; it asks the virtual
 * GetToolTipText and falls back to the widget's own tooltip on a null string. Null, not empty, is
 * therefore the signal for "no text here".
 */
#include "app/qtsupport/VexoSASToolTip.h"

#include <QHelpEvent>
#include <algorithm>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/gateways/SingleAddressSubscriber.h"

namespace vexo {

namespace {
constexpr uint32 kSlots = kControlPointAddressSlots;
}  // namespace

QString VexoSASToolTip::GetToolTipText(const QPoint&) const {
  if (_subscriber == nullptr) return QString();
  const ControlPointAddress& base = _subscriber->GetBaseAddress();
  const ControlPointAddress& current = _subscriber->GetSubscribedAddress();
  // Keyword slots are negative, so a base starting with an index or with zero gives no text; a
  // zero first slot in the current address means nothing is bound.
  if (base[0] >= 0 || current[0] == 0) return QString();
  return GetToolTipTextForAddress(current);
}

QString VexoSASToolTip::GetToolTipTextForAddress(const ControlPointAddress& address) const {
  const int32 n = GetAddressInfo(address);
  // Trailing zero slots are not significant to the block; those of the type part still show.
  IndexedBlockAddressSet block(address);
  // The comparison is signed, so an n of zero or less adds nothing. If memory runs out, the text
  // is built from the slots present so far.
  while (static_cast<int32>(block.GetNumSlots()) < n) {
    IndexRangeSet zero;
    if (zero.AddRange(IndexRange(0, 0)) != korvel::B_NO_ERROR ||
        block.GetSlots().AddTail(zero) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      break;
    }
  }
  QString text = QString::fromUtf8(block.ToUserFriendly().ToString(true, true).Cstr());

  const korvel::Queue<ControlPointAddress>* owners = block.GetSubstitutionKeys();
  if (owners == nullptr) return text;
  const IControlPointValueUpdateGateway* gateway =
      (_subscriber != nullptr) ? _subscriber->GetMixerGateway() : nullptr;
  uint32 next = 0;
  const int32 numSlots = std::min<int32>(n, static_cast<int32>(kSlots));
  for (int32 i = 0; i < numSlots && next < owners->GetNumItems(); i++) {
    const int16 index = address[i];
    if (index < 0) continue;
    // The owner is consumed before the checks below can skip it, so later indexes keep their own
    // owners. For Input, Aux, Level, 4, 1, index 4 pairs with the first owner and 1 with the
    // second.
    ControlPointAddress label = (*owners)[next++];
    uint32 zeroSlot = 0;
    while (zeroSlot < kSlots && label[zeroSlot] != 0) zeroSlot++;
    // The label address needs two free slots after the owner: one for the Label keyword and one
    // for the index.
    if (zeroSlot + 1 >= kSlots || gateway == nullptr) continue;
    label.SetSlot(zeroSlot, kz::Label);
    label.SetSlot(zeroSlot + 1, index);
    const ControlPointValue* v = gateway->GetSubscribedLocalValue(label);
    if (v != nullptr && v->GetType() == CPV_TYPE_STRING && v->GetString().Length() > 0) {
      text += QStringLiteral("\n(%1)").arg(QString::fromUtf8(v->GetString().Cstr()));
    }
  }
  return text;
}

void VexoSASToolTip::DoTooltip(const QHelpEvent* event) const {
  if (_widget == nullptr || _subscriber == nullptr || event == nullptr) return;
  QString text = GetToolTipText(event->pos());
  if (text.isNull()) text = _widget->toolTip();
  if (text.isNull()) return;
  // The conversion escapes markup and turns the single newlines into line breaks, so each label
  // keeps its own line.
  QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(text), nullptr);
}

}  // namespace vexo
