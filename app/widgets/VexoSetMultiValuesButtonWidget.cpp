/*
 * Keeps the further points under unpaged addresses and moves them by the page delta whenever they
 * are subscribed, written, archived or named in the tooltip. Incoming values take the way back:
 * the delta is subtracted, the kept value is replaced and the count of differing points is
 * adjusted, and that count helps decide whether the button takes input. The own point is compared
 * separately through its display value. A click writes the own point first, then the permitted
 * further points in one gateway call. Further addresses belong in before the button is bound,
 * because subscribing is what picks them up.
 */
#include "app/widgets/VexoSetMultiValuesButtonWidget.h"

#include <QMouseEvent>

#include "app/gateways/TableAddressSet.h"
#include "app/gateways/TableValueSet.h"
#include "app/widgets/VexoSetValueButtonWidget.h"

namespace vexo {

namespace {

// SetValue flags: skip an equal value and keep the change local.
constexpr uint32 kMirrorFlags = 10;

// a + sign * b slot by slot, in 16-bit wrapping arithmetic; a's flag byte stays.
ControlPointAddress Combine(const ControlPointAddress& a, const ControlPointAddress& b, int sign) {
  ControlPointAddress out(a);
  for (uint32 i = 0; i < kControlPointAddressSlots; i++) {
    // The casts make this arithmetic modulo 65536: 5 - 1 becomes 5 + 65535 = 65540, whose low 16
    // bits are 4. Adding a delta and subtracting it again therefore returns the original slot,
    // which the lookup of incoming values relies on.
    out.SetSlot(i, static_cast<int16>(static_cast<uint16>(a.GetSlot(i)) +
                                      static_cast<uint16>(sign * b.GetSlot(i))));
  }
  return out;
}

}  // namespace

VexoSetMultiValuesButtonWidget::VexoSetMultiValuesButtonWidget(
    unsigned long minimumDifferingCount, bool disableWhenSatisfied, const QString& label,
    const ControlPointValue& value, IControlPointValueUpdateGateway* gateway,
    IPageController* pageController, QWidget* parent)
    : VexoButtonWidget(label, gateway, pageController, parent),
      _minimumDifferingCount(minimumDifferingCount),
      _value(value),
      _disableWhenSatisfied(disableWhenSatisfied) {
  // SIGNAL and SLOT are matched as text at run time, so renaming Clicked without changing this
  // line still compiles but leaves clicks without effect.
  connect(this, SIGNAL(clicked()), this, SLOT(Clicked()));
  setAcceptDrops(false);
  setFocusPolicy(Qt::TabFocus);
}

// With the base at (Input, Solo, 0) and the subscription at (Input, Solo, 5) this gives (0, 0, 5).
// It is worked out anew on each call and so fits only the present base and subscription.
ControlPointAddress VexoSetMultiValuesButtonWidget::PageDelta() const {
  return Combine(GetSubscribedAddress(), GetBaseAddress(), -1);
}

bool VexoSetMultiValuesButtonWidget::Differs(const ControlPointValue& v) const {
  // A point without a value yet differs from any stored value.
  if (v.GetType() == CPV_TYPE_UNSET) return _value.GetType() != CPV_TYPE_UNSET;
  // Only the point's value passes through the normalizer; it then has to equal the stored value
  // exactly to count as satisfied.
  const ControlPointValueNormalizerRef& n = GetNormalizer();
  return (n() ? n->NormalizeValue(v) : v) != _value;
}

// Raises the count at once, in step with what Differs says of an unset value; with an unset stored
// value nothing is added, for the same reason. The address is only stored here and gets subscribed
// by the next AddMixerSubscription.
status_t VexoSetMultiValuesButtonWidget::PutAdditionalAddress(const ControlPointAddress& address) {
  if (_additional.Put(address, ControlPointValue()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Until its first value arrives a new address counts as differing.
  if (_value.GetType() != CPV_TYPE_UNSET) _differingCount++;
  return korvel::B_NO_ERROR;
}

// The target address is a parameter, so that AddMixerSubscription can ask for the address it is
// given. Entries are added to whatever table already holds, and after a failure those put so far
// remain in it.
status_t VexoSetMultiValuesButtonWidget::GetEffectiveAddressesFor(
    const ControlPointAddress& address, AddressValueTable& table) const {
  const ControlPointAddress delta = Combine(address, GetBaseAddress(), -1);
  for (auto it = _additional.GetIterator(); it.HasData();) {
    if (table.Put(Combine(*it.GetNextKey(), delta, 1), _value) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

bool VexoSetMultiValuesButtonWidget::HasAllNecessaryValueData() const {
  if (!VexoButtonWidget::HasAllNecessaryValueData()) return false;
  for (auto it = _additional.GetIterator(); it.HasData();) {
    (void)it.GetNextKey();
    if (it.GetNextValue()->GetType() == CPV_TYPE_UNSET) return false;
  }
  return true;
}

bool VexoSetMultiValuesButtonWidget::ShouldAcceptUserInput() const {
  if (!VexoButtonWidget::ShouldAcceptUserInput() || !HasAllNecessaryValueData()) return false;
  if (_disableWhenSatisfied) {
    // The own point adds one to the count of further points. With a minimum of 1 and all further
    // points satisfied, a differing own point gives 0 + 1 = 1, which passes; once it matches too,
    // 0 is below 1 and input is refused.
    const unsigned long differing =
        static_cast<unsigned long>(_differingCount) + ((GetDisplayValue() != _value) ? 1 : 0);
    if (differing < _minimumDifferingCount) return false;
  }
  const ControlPointAddress delta = PageDelta();
  const IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  for (auto it = _additional.GetIterator(); it.HasData();) {
    const ControlPointAddress a = Combine(*it.GetNextKey(), delta, 1);
    // One settable further point is enough, as Clicked leaves out the refused ones. With an empty
    // table the loop body never runs and the button stays disabled.
    if (gateway->IsAccessAllowed(kAccessRightSetControlPoints, &a)) return true;
  }
  return false;
}

void VexoSetMultiValuesButtonWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                              const ControlPointValue& value) {
  VexoButtonWidget::ControlPointValueUpdated(address, value);
  // Turns the paged address back into the table's key: with a delta of (0, 0, 5), (Input, Mute, 5)
  // finds the entry (Input, Mute, 0). Null means it is not a further point, and the own address is
  // tried next.
  ControlPointValue* kept = _additional.GetValue(Combine(address, PageDelta(), -1));
  if (kept != nullptr) {
    // The kept value is raw: both states are judged through the normalizer, so that a repeated
    // value cannot move the count.
    const bool wasDiffering = Differs(*kept);
    const bool differing = Differs(value);
    *kept = value;
    // Both states were taken before the overwrite, so only a real change counts. With false
    // stored, true after true leaves the count alone and false after true lowers it by one.
    if (wasDiffering != differing) _differingCount += differing ? 1 : -1;
    // Also without a change of state: the first value of the last silent point completes the
    // button's data.
    UpdateIsAcceptingUserInput();
    UpdateUserInterface();
  } else if (address == GetSubscribedAddress()) {
    UpdateIsAcceptingUserInput();
    UpdateUserInterface();
  }
}

void VexoSetMultiValuesButtonWidget::Clicked() {
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  const ControlPointAddress& own = GetSubscribedAddress();
  // The own point is checked apart from the others, so a refusal here does not keep the further
  // points from being written.
  if (gateway->IsAccessAllowed(kAccessRightSetControlPoints, &own)) {
    // Unset first, so that a value the point already holds is sent again.
    if (!_disableWhenSatisfied && (GetDisplayValue() == _value)) {
      SetValue(ControlPointValue(), kMirrorFlags);
    }
    SetValue(_value, 0);
  }
  AddressValueTable effective;
  AddressValueTable allowed;
  if (GetEffectiveAddressesFor(own, effective) == korvel::B_NO_ERROR) {
    for (auto it = effective.GetIterator(); it.HasData();) {
      const ControlPointAddress a = *it.GetNextKey();
      // Refused points are dropped one by one. When an entry cannot be stored the loop ends, and
      // the points gathered up to then are still sent.
      if (gateway->IsAccessAllowed(kAccessRightSetControlPoints, &a) &&
          (allowed.Put(a, _value) != korvel::B_NO_ERROR)) {
        break;
      }
    }
    if (allowed.HasItems()) {
      TableAddressSet<ControlPointValue> addresses(&allowed);
      TableValueSet values(&allowed);
      (void)gateway->SetControlPointValues(addresses, values, nullptr, 0);
    }
  }
  // The own value has changed locally by now, but the further points keep their old values until
  // new ones are delivered, so the button may stay enabled right after a click.
  UpdateIsAcceptingUserInput();
}

status_t VexoSetMultiValuesButtonWidget::AddMixerSubscription(const ControlPointAddress& address) {
  if (VexoButtonWidget::AddMixerSubscription(address) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  _subscribedAdditional.Clear();
  if (GetEffectiveAddressesFor(address, _subscribedAdditional) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if (!_subscribedAdditional.HasItems()) return korvel::B_NO_ERROR;
  TableAddressSet<ControlPointValue> addresses(&_subscribedAdditional);
  return GetMixerGateway()->AddMixerSubscription(addresses, this);
}

status_t VexoSetMultiValuesButtonWidget::RemoveMixerSubscription(
    const ControlPointAddress& address) {
  if (VexoButtonWidget::RemoveMixerSubscription(address) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // The further addresses subscribed with it: the base address may have changed since, so they
  // cannot be computed again from it.
  status_t r = korvel::B_NO_ERROR;
  // Example: the base has already moved from Solo 0 to Solo 1 while Solo 5 is being removed. A
  // fresh calculation would give a delta of 4 and drop Mute 4, although Mute 5 was subscribed.
  if (_subscribedAdditional.HasItems()) {
    TableAddressSet<ControlPointValue> addresses(&_subscribedAdditional);
    r = GetMixerGateway()->RemoveMixerSubscription(addresses, this);
  }
  // Cleared even when the gateway reports a failure, so a later removal does not hand over the
  // same addresses again; the failure is still returned.
  _subscribedAdditional.Clear();
  return r;
}

// The flag is up only while the base handler runs. A right press starts its drag and collects the
// values inside that call, so both archive methods answer then and add nothing at other times.
void VexoSetMultiValuesButtonWidget::mousePressEvent(QMouseEvent* e) {
  _pressing = true;
  VexoButtonWidget::mousePressEvent(e);
  _pressing = false;
}

// Outside a press this succeeds with the table untouched, so a capture across several widgets does
// not fail here. Access rights play no part, unlike in Clicked.
status_t VexoSetMultiValuesButtonWidget::AddValuesForSubcue(AddressValueTable& table,
                                                            uint32 flags) const {
  if (!_pressing) return korvel::B_NO_ERROR;
  if (PutOwnAddressesWithValue(*this, flags, _value, table) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return GetEffectiveAddressesFor(GetSubscribedAddress(), table);
}

status_t VexoSetMultiValuesButtonWidget::SaveValueToArchive(korvel::Message& archive,
                                                            uint32 flags) const {
  if (!_pressing) return korvel::B_NO_ERROR;
  return VexoButtonWidget::SaveValueToArchive(archive, flags);
}

QString VexoSetMultiValuesButtonWidget::GetToolTipText(const QPoint& pos) const {
  QString text = VexoButtonWidget::GetToolTipText(pos);
  // Unbound, only the base text is given. With the base and the subscribed address both zero the
  // delta would be zero too, and the unpaged further addresses would be listed as if they were in
  // use.
  if (GetSubscribedAddress()[0] == 0) return text;
  const ControlPointAddress delta = PageDelta();
  for (auto it = _additional.GetIterator(); it.HasData();) {
    const ControlPointAddress a = Combine(*it.GetNextKey(), delta, 1);
    if (a[0] == 0) continue;
    const QString more = GetToolTipTextForAddress(a);
    if (!more.isEmpty()) text += QLatin1Char('\n') + more;
  }
  return text;
}

}  // namespace vexo
