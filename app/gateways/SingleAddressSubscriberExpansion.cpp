// The gang expansion of a single-address subscriber: which channel-strip index list a control
// stands in, the addresses and values a change is applied to while modifiers are held, the
// strip-free category key, and the address/value pairs a control contributes to a subcue.
#include <cassert>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/IndexedPageController.h"
#include "app/gateways/SingleAddressSubscriber.h"

namespace vexo {

namespace {

// Only slot 0 decides: with 0 there an address counts as empty, whatever the later slots hold.
bool IsEmptyAddress(const ControlPointAddress& a) { return a[0] == 0; }

bool IsNonEmptyDelta(const ControlPointAddress& delta) { return delta.GetSignificantLength() > 0; }

bool HasToken(const ControlPointAddress& a, int16 token) {
  for (int i = 0; i < kControlPointAddressSlots; i++) {
    if (a[i] == token) return true;
  }
  return false;
}

// The first slot in which delta is not 0; -1 when there is none.
int32 FirstNonZeroSlot(const ControlPointAddress& delta) {
  for (int i = 0; i < kControlPointAddressSlots; i++) {
    if (delta[i] != 0) return i;
  }
  return -1;
}

// True when list holds value, compared as the 16-bit index the page controller makes of it.
bool ListContains(const StripIndexList& list, int16 value) {
  for (uint32 i = 0; i < list.GetNumItems(); i++) {
    // Narrowing both ways makes an entry of 65535 match a slot value of -1.
    if (static_cast<int16>(static_cast<uint16>(list[i])) == value) return true;
  }
  return false;
}

uint32 NumValues(const ListValueSet& values) { return values.GetValues().GetNumItems(); }

}  // namespace

// Finds the index list and reports in position which page delta steps from strip to strip. A level
// above 0 asks the stripe provider first, one level lower, and falls back to this control's own
// page controller when that yields nothing. Without an IndexedPageController or a usable delta the
// result is null. The list belongs to the controller, so callers copy what they need.
const StripIndexList* SingleAddressSubscriber::GetChannelStripeIndex(
    uint32 level, int32& position, const ControlPointAddress* address, uint32 modifierBits) const {
  if (_stripeProvider != nullptr && level != 0) {
    const StripIndexList* outer =
        _stripeProvider->GetChannelStripeIndex(level - 1, position, address, modifierBits);
    if (outer != nullptr) return outer;
  }
  const IndexedPageController* controller =
      dynamic_cast<const IndexedPageController*>(GetPageController());
  if (controller == nullptr) return nullptr;

  int32 stripe;
  // A configured position of 0 or more is binding: if it is above 1 or its delta is empty, no
  // other is tried. A negative one means automatic choice, with delta 1 preferred over delta 0.
  if (_stripeDeltaPosition >= 0) {
    if (_stripeDeltaPosition > 1 || !IsNonEmptyDelta(_pageDeltas[_stripeDeltaPosition])) {
      return nullptr;
    }
    stripe = _stripeDeltaPosition;
  } else if (IsNonEmptyDelta(_pageDeltas[1])) {
    stripe = 1;
  } else if (IsNonEmptyDelta(_pageDeltas[0])) {
    stripe = 0;
  } else {
    return nullptr;
  }

  bool addressGiven = (address != nullptr);
  const StripIndexList* ownList = addressGiven ? controller->GetControllerIndex(true) : nullptr;
  if (ownList != nullptr) {
    // The first slot the delta changes is the one that holds the strip number, so that slot of the
    // address is compared with the list.
    const int32 slot = FirstNonZeroSlot(_pageDeltas[stripe]);
    const bool outside = (slot < 0) || (modifierBits & kModifierIgnoreMembership) != 0 ||
                         !ListContains(*ownList, (*address)[slot]);
    if (outside) {
      // A control whose strip is not in the list expands only when the user asks for it, or
      // when it is a Select button (selecting across strips is what a Select gang means).
      if ((modifierBits & kModifierIgnoreMembership) == 0 && !HasToken(*address, kz::Select)) {
        return nullptr;
      }
      // From here on the control is treated as if no address had been given, which makes the final
      // call ask for the controller's other list.
      addressGiven = false;
    }
  }
  position = stripe;
  return controller->GetControllerIndex(addressGiven);
}

// Starts from the base address and adds both page deltas, scaled by their current offsets, except
// the one at stripePosition. Position 1 thus gives base plus the delta 0 part, and a position of
// -1 or 2 leaves out neither. The flag is set again from the base address at the end.
ControlPointAddress SingleAddressSubscriber::GetStripFreeAddress(int32 stripePosition) const {
  ControlPointAddress result(_baseAddress);
  for (uint32 p = 0; p < 2; p++) {
    if (static_cast<int32>(p) == stripePosition) continue;
    result = AddScaled(result, _pageDeltas[p], _pageOffsets.GetIndexOffset(p));
  }
  result.SetFlag(_baseAddress.GetFlag());
  return result;
}

// Delivers the pieces from which callers build addresses: a strip-free address, the delta to
// overlay, and the indices to overlay it with. Indices are appended, so the caller passes an empty
// list. Without pair or all only the first two are filled in.
status_t SingleAddressSubscriber::GetChannelStripeIndexListForModifiers(
    ControlPointAddress& stripFreeAddress, ControlPointAddress& stripeDelta,
    StripIndexList& indices, uint32 modifierBits) const {
  const bool pair = (modifierBits & kModifierPair) != 0;
  const bool all = (modifierBits & kModifierAll) != 0;
  // Pair and all together select the other index list.
  const bool level = (pair && all) ? !_preferProvider : _preferProvider;
  int32 position = -1;
  // The address is passed for all only, so the membership test does not apply to pair alone.
  const StripIndexList* list = GetChannelStripeIndex(
      level ? 1 : 0, position, all ? &_subscribedAddress : nullptr, modifierBits);
  if (list == nullptr || position < 0 || position > 2) return korvel::B_ERROR;

  stripFreeAddress = GetStripFreeAddress(position);
  // Position 2 can only come from the provider, as the local code reports 0 or 1. It has no page
  // delta, so the delta stays empty.
  stripeDelta = (position < 2) ? _pageDeltas[position] : ControlPointAddress();
  if (!pair && !all) return korvel::B_NO_ERROR;

  if (all) {
    for (uint32 i = 0; i < list->GetNumItems(); i++) {
      if (indices.AddTail((*list)[i]) != korvel::B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return korvel::B_ERROR;
      }
    }
    return korvel::B_NO_ERROR;
  }

  const uint32 n = list->GetNumItems();
  for (uint32 i = 0; i < n; i++) {
    const uint32 v = static_cast<uint32>((*list)[i]);
    // Finds this control's own entry by rebuilding the address for each index. If none matches,
    // indices stays empty and the call still succeeds.
    if (stripFreeAddress.GetDeltaOverlay(stripeDelta, v) != _subscribedAddress) continue;
    // Partners are neighbours by place in the list, not by strip number: places 0 and 1 belong
    // together, then 2 and 3. In a list of 5 the entry at place 4 would have partner 5, which is
    // out of range, so it is added alone.
    const uint32 partner = ((i % 2) == 1) ? i - 1 : i + 1;
    if (indices.AddTail((*list)[i]) != korvel::B_NO_ERROR ||
        (partner < n && indices.AddTail((*list)[partner]) != korvel::B_NO_ERROR)) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
    break;
  }
  return korvel::B_NO_ERROR;
}

// Fills two lists that are read side by side. Addresses come from the provider, else from the
// strip list, else from the control's own paged address. Values are either the control's own,
// possibly with a mirrored one, or the current local value of each address. Failed appends do not
// end the call at once but make it return B_ERROR.
status_t SingleAddressSubscriber::GetExpandedAddressesAndValues(ListAddressSet& addresses,
                                                                ListValueSet& values,
                                                                uint32 flags) const {
  status_t result = korvel::B_NO_ERROR;
  // Logs a failed append and remembers it.
  auto check = [&result](status_t r) {
    if (r != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      result = korvel::B_ERROR;
    }
    return r == korvel::B_NO_ERROR;
  };
  const bool ownValue = (flags & kExpandFlagOwnValue) != 0;
  // Added first, so that the mirrored pan value lands at index 1, where the swap further down
  // expects it.
  if (ownValue) (void)check(values.AddValue(_rawValue));

  const IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  const ControlPointAddress paged = GetPagedAddress(_baseAddress, true);
  IControlChangeModifiersProvider* provider = GetControlChangeModifiersProvider();
  uint32 bits = 0;
  // The bits stay 0 without a provider, which is why the provider can be used unchecked once pair
  // or all is set.
  if ((flags & kExpandFlagNoModifiers) == 0 && IsAllowExpandAddresses() && provider != nullptr) {
    bits = provider->GetCurrentSASModifierBits();
  }
  const bool pair = (bits & kModifierPair) != 0;
  const bool all = (bits & kModifierAll) != 0;
  const bool shownOnly = (bits & kModifierShownOnly) != 0;

  if (pair || all) {
    // The strip list is used only if the provider declines. If that fails too, addresses stays
    // empty and the control's own address is tried below.
    if (provider->ExpandAddressList(this, addresses) != korvel::B_NO_ERROR) {
      ControlPointAddress stripFree, delta;
      StripIndexList indices;
      if (GetChannelStripeIndexListForModifiers(stripFree, delta, indices, bits) ==
          korvel::B_NO_ERROR) {
        for (uint32 i = 0; i < indices.GetNumItems(); i++) {
          const ControlPointAddress a =
              stripFree.GetDeltaOverlay(delta, static_cast<uint32>(indices[i]));
          if (shownOnly && gateway->GetSubscribedLocalValue(a) == nullptr) continue;
          if (!gateway->IsAccessAllowed(kAccessRightSetControlPoints, &a)) continue;
          (void)check(addresses.AddAddress(a));
        }
      }
    }
    // A pan change on a pair is mirrored on the partner strip.
    if (pair && ownValue && HasToken(_baseAddress, kz::Pan) &&
        _rawValue.GetType() == CPV_TYPE_FLOAT) {
      // A pan of 0.3 gives the values 0.3 and -0.3, one for each strip of the pair.
      ControlPointValue mirrored(_rawValue);
      mirrored.SetFloat(-_rawValue.GetFloat());
      (void)check(values.AddValue(mirrored));
    }
    if (pair && all) {
      // Over all strips the values alternate, beginning with the mirrored one on an odd strip.
      values.SetRestartIndex(0);
      values.SetCountLimit(-1);
      // With 0.3 on strip 5 the list 0.3, -0.3 becomes -0.3, 0.3. An even strip keeps its own
      // value first.
      if (NumValues(values) > 1 && (paged[2] % 2) != 0) values.GetValues().Swap(0, 1);
    }
  }

  // An empty paged address names no control point (no base address, or a missing strip).
  if (addresses.GetSize() == 0 && !IsEmptyAddress(paged)) {
    // The fallback obeys the same two filters as the expanded addresses, so the result may hold no
    // address at all.
    if (!(shownOnly && gateway->GetSubscribedLocalValue(paged) == nullptr) &&
        gateway->IsAccessAllowed(kAccessRightSetControlPoints, &paged)) {
      (void)check(addresses.AddAddress(paged));
    }
  }

  if (!ownValue) {
    const korvel::Queue<ControlPointAddress>& list = addresses.GetAddresses();
    for (uint32 i = 0; i < list.GetNumItems(); i++) {
      // An address without a local value gets a default value, which keeps both lists the same
      // length and in step.
      const ControlPointValue* current = gateway->GetSubscribedLocalValue(list[i]);
      if (!check(values.AddValue(current ? *current : ControlPointValue()))) break;
    }
  }
  return result;
}

// Mode 2 has no key, mode 1 uses the list that is not preferred, and other modes use the preferred
// one. Controls that differ only in their strip offset get the same key, because that part is left
// out. An empty address is returned when there is no strip list.
ControlPointAddress SingleAddressSubscriber::GetCategoryKey() const {
  if (_categoryMode == 2) return ControlPointAddress();
  const bool level = (_categoryMode == 1) ? !_preferProvider : _preferProvider;
  int32 position = -1;
  // No address is passed, so the key does not depend on whether this strip is in the controller's
  // list.
  const StripIndexList* list = GetChannelStripeIndex(level ? 1 : 0, position, nullptr,
                                                     kModifierAll | kModifierIgnoreMembership);
  if (list == nullptr || position < 0 || position > 2) return ControlPointAddress();
  return GetStripFreeAddress(position);
}

// Expands the control and stores the result as address and value pairs. The table may already hold
// some pairs when the call fails.
status_t SingleAddressSubscriber::AddValuesForSubcue(AddressValueTable& table, uint32 flags) const {
  ListAddressSet addresses;
  ListValueSet values;
  const status_t expanded = GetExpandedAddressesAndValues(addresses, values, flags);
  ControlPointAddressSetIterator ait;
  ControlPointValueSetIterator vit;
  if (addresses.GetIterator(ait) != korvel::B_NO_ERROR ||
      values.GetIterator(vit) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  // When the values run out, the last one is repeated: three addresses with one value all get that
  // value. Addresses that come before any value are skipped.
  const ControlPointValue* last = nullptr;
  for (const ControlPointAddress* a; (a = ait.GetNextAddress()) != nullptr;) {
    const ControlPointValue* v = vit.GetNextValue();
    if (v != nullptr) last = v;
    if (last == nullptr) continue;
    if (table.Put(*a, *last) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
  }
  // A failure during expansion is reported only here, after the pairs that could be collected were
  // stored.
  return expanded;
}

}  // namespace vexo
