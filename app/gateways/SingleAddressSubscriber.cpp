/*
 * Turns a base address, two page deltas and the current page offsets into one subscribed address,
 * and keeps the value of that address in raw and display form. Changes of address, delta, page or
 * disable bits funnel into Resubscribe, which moves the subscription only when the paged result
 * differs. Values arrive through ControlPointValueUpdated, which stores them and redraws; user
 * edits enter through SetValue or SetValueRaw, which store first and then let SendUpdateToServer
 * expand and write them. The subscribed address ties both directions together: while it is empty,
 * incoming values are dropped and edits stay local.
 */
#include "app/gateways/SingleAddressSubscriber.h"

#include <cassert>
#include <cstdio>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/util/ValueParseNormalizer.h"

namespace vexo {

namespace {

// The provider is set and cleared by its owner on the thread that owns the subscribers.
IControlChangeModifiersProvider* gModifiersProvider = nullptr;

// The parse kind of value texts.
constexpr uint32 kValueTextParseKind = 5;

// Slot 0 alone decides: a zero there means no address, whatever the other slots hold. IsSubscribed
// applies the same test.
bool IsEmptyAddress(const ControlPointAddress& a) { return a[0] == 0; }

}  // namespace

ControlPointAddress SingleAddressSubscriber::AddScaled(const ControlPointAddress& a,
                                                       const ControlPointAddress& b, int16 m) {
  ControlPointAddress result(a);
  for (int i = 0; i < kControlPointAddressSlots; i++) {
    // Widening through int32 keeps the sign, and the unsigned arithmetic makes overflow wrap
    // instead of being undefined. With a = 10, b = -3 and m = 2 the slot becomes 4; 32767 + 1 * 1
    // wraps to -32768.
    const uint32 sum =
        static_cast<uint32>(static_cast<int32>(a[i])) +
        static_cast<uint32>(static_cast<int32>(b[i])) * static_cast<uint32>(static_cast<int32>(m));
    result[i] = static_cast<int16>(static_cast<uint16>(sum));
  }
  return result;
}

SingleAddressSubscriber::SingleAddressSubscriber(IControlPointValueUpdateGateway* gateway,
                                                 IPageController* pageController,
                                                 uint32 disableBits, bool registrationFlag)
    : IControlPointValueSubscriber(gateway, registrationFlag),
      _disableBits(disableBits),
      _stripeProvider(nullptr),
      _preferProvider(false),
      _categoryMode(0),
      _stripeDeltaPosition(-1),
      _acceptingInput(true),
      _readOnly(false) {
  // The base address is still empty here, so page offsets delivered while attaching are only
  // stored; Resubscribe finds empty equal to empty and leaves the gateway alone.
  SetPageController(pageController);
}

SingleAddressSubscriber::SingleAddressSubscriber()
    : SingleAddressSubscriber(nullptr, nullptr, 0, false) {}

SingleAddressSubscriber::~SingleAddressSubscriber() {
  _normalizer.Reset();
  SetPageController(nullptr);
}

void SingleAddressSubscriber::SetControlChangeModifiersProvider(
    IControlChangeModifiersProvider* provider) {
  gModifiersProvider = provider;
}

IControlChangeModifiersProvider* SingleAddressSubscriber::GetControlChangeModifiersProvider() {
  return gModifiersProvider;
}

uint32 SingleAddressSubscriber::GetHeldModifierBits() {
  return (gModifiersProvider != nullptr) ? gModifiersProvider->GetCurrentSASModifierBits() : 0;
}

// ---- Paging

void SingleAddressSubscriber::SetBaseAddress(const ControlPointAddress& address) {
  if (address == _baseAddress) return;
  _baseAddress = address;
  (void)Resubscribe();
}

void SingleAddressSubscriber::SetPageDelta(uint32 position, const ControlPointAddress& delta) {
  assert(position < 2 && "only page deltas 0 and 1 exist");
  // Repeats the range check because the assert disappears in release builds, where a bad position
  // would index past the array.
  if (position >= 2 || delta == _pageDeltas[position]) return;
  _pageDeltas[position] = delta;
  (void)Resubscribe();
}

void SingleAddressSubscriber::SetPages(const PageIndexOffsets& offsets) {
  if (offsets == _pageOffsets) return;
  _pageOffsets = offsets;
  (void)Resubscribe();
}

void SingleAddressSubscriber::PagesChanged(const PageIndexOffsets& offsets) { SetPages(offsets); }

const ControlPointAddress& SingleAddressSubscriber::GetPageDelta(uint32 position) const {
  assert(position < 2 && "only page deltas 0 and 1 exist");
  return _pageDeltas[position < 2 ? position : 0];
}

ControlPointAddress SingleAddressSubscriber::GetPagedAddress(const ControlPointAddress& address,
                                                             bool ignoreDisableBits) const {
  // A disabled control gets the empty address, so setting the first disable bit also ends its
  // subscription. Callers that need the address regardless pass ignoreDisableBits.
  if ((_disableBits != 0 && !ignoreDisableBits) ||
      _pageOffsets.GetIndexOffset(kMissingPageIndexPosition) != 0 || IsEmptyAddress(address)) {
    return ControlPointAddress();
  }
  // With slot 1 of the address at 1, delta 0 adding 8 there and offset 0 at 2, slot 1 becomes 1 +
  // 8 * 2 = 17; the second delta is then added to that result.
  ControlPointAddress paged = AddScaled(address, _pageDeltas[0], _pageOffsets.GetIndexOffset(0));
  paged = AddScaled(paged, _pageDeltas[1], _pageOffsets.GetIndexOffset(1));
  paged.SetFlag(address.GetFlag());
  return paged;
}

bool SingleAddressSubscriber::Resubscribe() {
  const ControlPointAddress paged = GetPagedAddress(_baseAddress, false);
  // The result tells SetDisableBits whether ChangeSubscribedAddressTo ran, which already
  // re-evaluates input acceptance.
  if (paged == _subscribedAddress) return false;
  ChangeSubscribedAddressTo(paged);
  return true;
}

void SingleAddressSubscriber::ChangeSubscribedAddressTo(const ControlPointAddress& address) {
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  // The unsubscribe and the subscribe leave in one batch, so that a netting gateway upstream
  // sends nothing for an address that both pages share.
  gateway->BeginGatewayOperationBatch(korvel::String());
  // Has to precede any change of _subscribedAddress, which still names the old subscription. On a
  // move between two addresses the old value is kept until one for the new address arrives.
  if (IsSubscribed()) (void)RemoveMixerSubscription(_subscribedAddress);
  if (!IsEmptyAddress(address)) {
    // Stored first: a gateway that knows the value delivers it before AddMixerSubscription
    // returns, and it must find the new address subscribed.
    _subscribedAddress = address;
    if (AddMixerSubscription(address) != korvel::B_NO_ERROR) {
      // After a failed subscribe the control must not look subscribed, or later edits would be
      // written to an address it receives no updates for.
      _subscribedAddress = ControlPointAddress();
      UnsetValue();
      UpdateUserInterface();
    }
  } else {
    // The old address may still be stored at this point, so it is the local-only flag in
    // UnsetValue that stops the unset value from being written to the server.
    UnsetValue();
    _subscribedAddress = ControlPointAddress();
    UpdateUserInterface();
  }
  // Runs once the address has settled, since both IsSubscribed and the access check read it.
  UpdateIsAcceptingUserInput();
  (void)gateway->EndGatewayOperationBatch();
}

status_t SingleAddressSubscriber::AddMixerSubscription(const ControlPointAddress& address) {
  const SingleReferenceAddressSet set(&address);
  return GetMixerGateway()->AddMixerSubscription(set, this);
}

status_t SingleAddressSubscriber::RemoveMixerSubscription(const ControlPointAddress& address) {
  // A copy: the caller may pass the subscribed address itself, which may change meanwhile.
  const ControlPointAddress copy(address);
  const SingleReferenceAddressSet set(&copy);
  return GetMixerGateway()->RemoveMixerSubscription(set, this);
}

// ---- Input acceptance

void SingleAddressSubscriber::SetDisableBits(uint32 bits) {
  if (bits == _disableBits) return;
  _disableBits = bits;
  // Going from 0 to 1 on a subscribed control moves the subscription, which re-evaluates input by
  // itself. Going from 1 to 3 leaves the address empty, so acceptance is evaluated here.
  if (!Resubscribe()) UpdateIsAcceptingUserInput();
}

void SingleAddressSubscriber::SetDisableBit(uint32 bit) {
  // Takes a bit index, not a mask: 1 sets mask 2, the value of kDisableBitHidden. The modulo keeps
  // the shift defined, so 33 acts like 1.
  SetDisableBits(_disableBits | (1u << (bit % 32)));
}

void SingleAddressSubscriber::ClearDisableBit(uint32 bit) {
  SetDisableBits(_disableBits & ~(1u << (bit % 32)));
}

void SingleAddressSubscriber::SetReadOnly(bool readOnly) {
  if (readOnly == _readOnly) return;
  _readOnly = readOnly;
  UpdateIsAcceptingUserInput();
}

void SingleAddressSubscriber::AccessPoliciesChanged() { UpdateIsAcceptingUserInput(); }

bool SingleAddressSubscriber::ShouldAcceptUserInput() const {
  if (_readOnly || _disableBits != 0) return false;
  const IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  // Without a server, controls still work locally.
  if (gateway == GetDummyMixerGateway()) return true;
  if (!IsSubscribed()) return false;
  return gateway->IsAccessAllowed(kAccessRightSetControlPoints, &_subscribedAddress);
}

void SingleAddressSubscriber::UpdateIsAcceptingUserInput() {
  const bool accepting = ShouldAcceptUserInput();
  // Only a change of the result redraws, so this may be called freely after anything that could
  // affect acceptance.
  if (accepting == _acceptingInput) return;
  _acceptingInput = accepting;
  FullUpdateUserInterface();
}

void SingleAddressSubscriber::UpdateUserInterface() {}

void SingleAddressSubscriber::FullUpdateUserInterface() { UpdateUserInterface(); }

// ---- Values

void SingleAddressSubscriber::ControlPointValueUpdated(const ControlPointAddress& address,
                                                       const ControlPointValue& value) {
  // Drops a value already stored by a local edit, and a late one for an address the control has
  // since left.
  if (value == _rawValue || !IsSubscribed() || address != _subscribedAddress) return;
  _rawValue = value;
  _displayValue = _normalizer() ? _normalizer->NormalizeValue(_rawValue) : _rawValue;
  // An unset value redraws at once. For a set one this class's own check passes, as the raw value
  // was just stored; an override waiting for further parts can hold the redraw back.
  if (value.GetType() != CPV_TYPE_UNSET && !HasAllNecessaryValueData()) return;
  UpdateUserInterface();
}

bool SingleAddressSubscriber::HasAllNecessaryValueData() const {
  return !IsSubscribed() || _rawValue.GetType() != CPV_TYPE_UNSET;
}

void SingleAddressSubscriber::SetValue(const ControlPointValue& value, uint32 flags) {
  // An equal value still goes out while modifiers are held, because the ganged strips may differ:
  // with this control at 0.5 and its neighbour at 0.2, setting 0.5 again brings the neighbour
  // along.
  if (value == _displayValue &&
      ((flags & kSetValueFlagNoResend) != 0 || GetHeldModifierBits() == 0)) {
    return;
  }
  _displayValue = value;
  // The display value stays exactly as given and only the raw one is derived; SetValueRaw works
  // the other way round. Both must be stored before sending, since the expansion takes the own raw
  // value.
  _rawValue = _normalizer() ? _normalizer->DenormalizeValue(_displayValue) : _displayValue;
  if ((flags & kSetValueFlagLocalOnly) == 0 && IsSubscribed()) SendUpdateToServer(flags);
}

void SingleAddressSubscriber::SetValueRaw(const ControlPointValue& value, uint32 flags) {
  if (value == _rawValue && ((flags & kSetValueFlagNoResend) != 0 || GetHeldModifierBits() == 0)) {
    return;
  }
  _rawValue = value;
  _displayValue = _normalizer() ? _normalizer->NormalizeValue(_rawValue) : _rawValue;
  if ((flags & kSetValueFlagLocalOnly) == 0 && IsSubscribed()) SendUpdateToServer(flags);
}

void SingleAddressSubscriber::UnsetValue() {
  SetValueRaw(ControlPointValue(), kSetValueFlagNoResend | kSetValueFlagLocalOnly);
}

// The caller's flags pass into the expansion, where kSetValueFlagNoResend and
// kExpandFlagNoModifiers share the value 2; a no-resend edit therefore writes without modifier
// expansion.
void SingleAddressSubscriber::SendUpdateToServer(uint32 flags) {
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  gateway->BeginGatewayOperationBatch(korvel::String());
  ListAddressSet addresses;
  ListValueSet values;
  // A partial expansion (logged) still sends what it holds, each address with its value.
  (void)GetExpandedAddressesAndValues(addresses, values, flags | kExpandFlagOwnValue);
  (void)SendValuesToServer(addresses, values);
  (void)gateway->EndGatewayOperationBatch();
}

status_t SingleAddressSubscriber::SendValuesToServer(const IControlPointAddressSet& addresses,
                                                     IControlPointValueSet& values) {
  return GetMixerGateway()->SetControlPointValues(addresses, values, this, 0);
}

void SingleAddressSubscriber::SetNormalizer(const ControlPointValueNormalizerRef& normalizer) {
  _normalizer = normalizer;
  // Recomputed from the raw value, not the old display value, so swapping normalizers adds no
  // conversion error. The caller has to redraw.
  _displayValue = _normalizer() ? _normalizer->NormalizeValue(_rawValue) : _rawValue;
}

bool SingleAddressSubscriber::IsAllowExpandAddresses() const { return true; }

// ---- Descriptions and keys

korvel::String SingleAddressSubscriber::GetValueDescription() const {
  // GetAddressInfo leaves the category alone for a few kinds; -1 then finds no normalizer.
  int32 category = -1;
  if (GetAddressInfo(_subscribedAddress, &category) >= 0) {
    const ControlPointValueNormalizerRef parse =
        GetValueParseNormalizer(category, kValueTextParseKind, false);
    if (parse()) {
      const ControlPointValue text = parse->NormalizeValue(_rawValue);
      // Anything but non-empty text falls through to the plain form of the raw value.
      if (text.GetType() == CPV_TYPE_STRING && text.GetString().Length() > 0) {
        return text.GetString();
      }
    }
  }
  return _rawValue.ToString();
}

korvel::String SingleAddressSubscriber::GetTextDescription() const {
  const int32 length = GetAddressInfo(_subscribedAddress);
  korvel::String text = _subscribedAddress.ToUserFriendly(length).ToString(true);
  if (text.Length() > 0) {
    text += ": ";
    text += GetValueDescription();
  }
  return text;
}

korvel::String SingleAddressSubscriber::GetDataTypeKeyString() const {
  int32 key = 0;
  if (_normalizer()) key = _normalizer->GetDataTypeKey();
  // A key of 0 counts as none, so a normalizer without a key and a missing normalizer both end at
  // the virtual default. A key of 7 gives "s7"; with no override the result is "s0".
  if (key == 0) key = GetDefaultDataTypeKey();
  // Large enough for any 32-bit key: the letter, up to 11 characters for -2147483648 and the
  // terminator take 13 bytes.
  char buf[24];
  std::snprintf(buf, sizeof(buf), "s%i", static_cast<int>(key));
  return korvel::String(buf);
}

int32 SingleAddressSubscriber::GetDefaultDataTypeKey() const { return 0; }

}  // namespace vexo
