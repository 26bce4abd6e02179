// SingleAddressSubscriber.h: the base of every control bound to one control point (faders,
// knobs, meters, buttons, text fields, choosers ...). It turns a control on a strip of a paged
// view into one address subscribed at one control-point gateway: a base address plus up to two
// page deltas, times the offsets its page controller hands it. It keeps the last raw value of
// that address and its display form (through an optional normalizer), decides whether the
// control accepts user input (disable bits, read-only flag, the gateway's access policy), sends
// user changes as one set-values call expanded over ganged strips while the user holds modifier
// keys, and saves and restores its value in a 'vt4v' archive (drag and drop, copy and paste,
// capture into subcues).
//
// Ownership: the gateway and the page controller are not owned (plain pointers; the subscriber
// registers with both and unregisters when it goes; the gateway drops its subscriptions then).
// The normalizer is shared by reference. The stripe index provider is not owned. The process-wide
// modifiers provider is not owned; its owner installs and clears it.
//
// One thread (the one that owns the gateway), no lock. The gateway calls back synchronously; so do
// the operations here, which call the redraw hooks of the widget directly.
//
// Widgets override the virtual operations; every internal call of them goes through the table.
#ifndef VEXO_GATEWAYS_SINGLEADDRESSSUBSCRIBER_H
#define VEXO_GATEWAYS_SINGLEADDRESSSUBSCRIBER_H

#include "app/controlpoints/ControlPointValueNormalizer.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/gateways/ArchivableControlPointValueHolder.h"
#include "app/gateways/ChannelStripeIndexProvider.h"
#include "app/gateways/ControlChangeModifiersProvider.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/gateways/PageController.h"
#include "app/util/SetsCommand.h"

namespace vexo {

// Disable bits in use: the control does not apply (set by owners), the widget is hidden.
constexpr uint32 kDisableBitNotApplicable = 1;
constexpr uint32 kDisableBitHidden = 2;

// Flags of SetValue and SetValueRaw.
constexpr uint32 kSetValueFlagNoResend = 2;   // an equal value is never re-sent; no expansion
constexpr uint32 kSetValueFlagLocalOnly = 8;  // store, do not send

// Flags of the expansion (GetExpandedAddressesAndValues, AddValuesForSubcue, SaveValueToArchive).
constexpr uint32 kExpandFlagNoModifiers = 2;  // no modifier expansion
constexpr uint32 kExpandFlagOwnValue = 4;     // the values are the subscriber's own raw value

// Flag bit 0 of the archive: SaveValueToArchive always stores the raw value (never the address
// form); SetValueFromArchive applies the archived value as a user edit of this control only.
constexpr uint32 kArchiveFlagRawValue = 1;

// What code of the single-address value archive and its fields.
constexpr uint32 SINGLE_ADDRESS_VALUE_ARCHIVE_CODE = korvel::FourCC("vt4v");
extern const char* const SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES;  // "values"
extern const char* const SINGLE_ADDRESS_ARCHIVE_FIELD_SUBVAL;  // "subval"

// The access right to set control points.
constexpr int32 kAccessRightSetControlPoints = 0;

class SingleAddressSubscriber : public IControlPointValueSubscriber,
                                public IArchivableControlPointValueHolder,
                                public IPageChangeSubscriber,
                                public IChannelStripeIndexProvider {
 public:
  // Registers with gateway (when not null) with registrationFlag (true: batch completions as
  // well), then attaches to pageController (when not null). Nothing is subscribed until the owner
  // sets a base address.
  SingleAddressSubscriber(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                          uint32 disableBits, bool registrationFlag);
  SingleAddressSubscriber();
  // Releases the normalizer, detaches from the page controller and unregisters from the gateway
  // (which drops every subscription it still holds for this subscriber).
  ~SingleAddressSubscriber() override;

  // ---- Gateway hooks
  // A new value of the subscribed address: kept (and normalized) when it differs; redraws unless
  // it is set while HasAllNecessaryValueData() is false.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void AccessPoliciesChanged() override;

  // ---- Paging. Each does nothing when the value is unchanged (addresses by their slots), else
  // keeps it and resubscribes.
  virtual void SetBaseAddress(const ControlPointAddress& address);
  // position 0 or 1: how much one page step of that index position adds, per slot.
  virtual void SetPageDelta(uint32 position, const ControlPointAddress& delta);
  virtual void SetPages(const PageIndexOffsets& offsets);

  // ---- Input acceptance
  virtual void SetDisableBit(uint32 bit);
  virtual void ClearDisableBit(uint32 bit);

  // ---- Redraw hooks: nothing here; FullUpdateUserInterface calls UpdateUserInterface.
  virtual void UpdateUserInterface();
  virtual void FullUpdateUserInterface();

  // IPageChangeSubscriber: SetPages(offsets).
  void PagesChanged(const PageIndexOffsets& offsets) override;

  // SetNormalizer: keeps the reference (may be empty) and recomputes the display value; no redraw.
  virtual void SetNormalizer(const ControlPointValueNormalizerRef& normalizer);

  // IChannelStripeIndexProvider: the index list and index position of this control's strip.
  const StripIndexList* GetChannelStripeIndex(uint32 level, int32& position,
                                              const ControlPointAddress* address,
                                              uint32 modifierBits) const override;

  // IArchivableControlPointValueHolder.
  // "s%i" with the normalizer's data type key when it is not 0, else GetDefaultDataTypeKey().
  korvel::String GetDataTypeKeyString() const override;
  // Fills archive as a 'vt4v' (what code set first): "subval" ('cclA' of the expanded addresses
  // and their values) unless a disable bit other than the hidden one is set, then "values".
  // -1 when the subcue values cannot all be collected, "subval" cannot be built or added ("values"
  // is then not written) or "values" cannot be added.
  status_t SaveValueToArchive(korvel::Message& archive, uint32 flags) const override;
  // Restores from a 'vt4v': -1 and nothing changed for another what code or no readable "values".
  // Without flag 1, an address value asks the server to copy that control point's value here (0
  // and nothing done when this control has no address), and any other value into an unsubscribed
  // control is written straight to the server; both only when this control may be set (not
  // read-only, no disable bit but the hidden one, access right granted) and an address value
  // names a known control point, else -1 and nothing is sent. Otherwise the value is applied as
  // a user edit when the control accepts input, else -1.
  status_t SetValueFromArchive(const korvel::Message& archive, uint32 flags) override;
  // The subscribed address, user-friendly, then ": " and GetValueDescription(); "" when the
  // address text is empty.
  korvel::String GetTextDescription() const override;

  // ---- Values
  // True when nothing is subscribed or the raw value is set; multi-part widgets wait for all
  // their parts.
  virtual bool HasAllNecessaryValueData() const;
  // SetValueRaw(unset, 10): both values unset locally, nothing sent, modifiers ignored.
  virtual void UnsetValue();
  // Puts the expanded address -> value pairs into table (a later pair replaces an earlier one);
  // a value set that runs out repeats its last value. -1 (logged) when an address, a value or a
  // pair could not be stored for want of memory; the pairs stored stay.
  virtual status_t AddValuesForSubcue(AddressValueTable& table, uint32 flags) const;
  // The raw value as text: the value-parse normalizer of the subscribed address's category when it
  // gives non-empty text, else the value's debug text.
  virtual korvel::String GetValueDescription() const;
  // False while read-only or disabled; true without a gateway; false while unsubscribed; else the
  // gateway's access right 0 for the subscribed address.
  virtual bool ShouldAcceptUserInput() const;
  // Moves the subscription to address (empty: none), in one operation batch of the gateway.
  virtual void ChangeSubscribedAddressTo(const ControlPointAddress& address);
  // The data type key used when the normalizer gives none; 0 here.
  virtual int32 GetDefaultDataTypeKey() const;
  // Subscribe / unsubscribe one address at the gateway; its status.
  virtual status_t AddMixerSubscription(const ControlPointAddress& address);
  virtual status_t RemoveMixerSubscription(const ControlPointAddress& address);
  // True here; a widget returns false to opt out of modifier expansion.
  virtual bool IsAllowExpandAddresses() const;
  // The gateway's SetControlPointValues(addresses, values, this, 0); its status.
  virtual status_t SendValuesToServer(const IControlPointAddressSet& addresses,
                                      IControlPointValueSet& values);

  // ---- Non-virtual operations
  // SetValue takes a display value, SetValueRaw a raw value. An equal value is re-sent only while
  // a gang modifier is held and flag 2 is clear; flag 8 keeps the change local. Neither redraws.
  void SetValue(const ControlPointValue& value, uint32 flags);
  void SetValueRaw(const ControlPointValue& value, uint32 flags);
  // SetDisableBits: resubscribes and re-evaluates input acceptance when the bits change.
  void SetDisableBits(uint32 bits);
  void SetReadOnly(bool readOnly);
  // Evaluates ShouldAcceptUserInput(); a change of the result calls FullUpdateUserInterface().
  void UpdateIsAcceptingUserInput();
  // The paged form of address: empty when disabled (unless ignoreDisableBits), when page offset 2
  // is not 0 or when address is empty; else address + offset0 * delta0 + offset1 * delta1 per
  // slot (16-bit wrap), with address's flag byte.
  ControlPointAddress GetPagedAddress(const ControlPointAddress& address,
                                      bool ignoreDisableBits) const;
  // Subscribes the paged base address when it differs from the subscribed one; true when the
  // subscription moved.
  bool Resubscribe();

  // Gang expansion. GetChannelStripeIndexListForModifiers fills the strip-free address, the delta
  // of the strip slot and the strip indices to expand over (none without pair or all); -1 when
  // the control has no index list.
  status_t GetChannelStripeIndexListForModifiers(ControlPointAddress& stripFreeAddress,
                                                 ControlPointAddress& stripeDelta,
                                                 StripIndexList& indices,
                                                 uint32 modifierBits) const;
  // Appends the addresses this control writes (its own paged address, or the ganged ones while
  // modifiers are held; only those the access policy allows) and their values (flag 4: the own
  // raw value first; else the gateway's current value of each address, unset when it has none).
  // -1 (logged) when an address or a value could not be appended for want of memory.
  status_t GetExpandedAddressesAndValues(ListAddressSet& addresses, ListValueSet& values,
                                         uint32 flags) const;
  // The control's address without its strip index (the key by which strips link tab focus
  // between corresponding controls); empty when there is none.
  ControlPointAddress GetCategoryKey() const;

  // ---- Accessors
  uint32 GetDisableBits() const { return _disableBits; }
  bool IsReadOnly() const { return _readOnly; }
  bool IsAcceptingUserInput() const { return _acceptingInput; }
  const ControlPointAddress& GetBaseAddress() const { return _baseAddress; }
  // position 0 or 1 (asserted).
  const ControlPointAddress& GetPageDelta(uint32 position) const;
  const PageIndexOffsets& GetPages() const { return _pageOffsets; }
  const ControlPointAddress& GetSubscribedAddress() const { return _subscribedAddress; }
  bool IsSubscribed() const { return _subscribedAddress[0] != 0; }
  const ControlPointValue& GetRawValue() const { return _rawValue; }
  const ControlPointValue& GetDisplayValue() const { return _displayValue; }
  const ControlPointValueNormalizerRef& GetNormalizer() const { return _normalizer; }

  // The outer provider of channel-strip index lists (not owned, may be null).
  void SetStripeIndexProvider(IChannelStripeIndexProvider* provider) { _stripeProvider = provider; }
  IChannelStripeIndexProvider* GetStripeIndexProvider() const { return _stripeProvider; }
  // Selects the outer provider's list first.
  void SetPreferProvider(bool prefer) { _preferProvider = prefer; }
  bool GetPreferProvider() const { return _preferProvider; }
  // 0, 1 or 2: how GetCategoryKey chooses its index list (1 flips the preferred one, 2 gives no
  // key).
  void SetCategoryMode(int32 mode) { _categoryMode = mode; }
  int32 GetCategoryMode() const { return _categoryMode; }
  // Which page delta names the channel strip; -1 (default) the last non-empty one.
  void SetStripeDeltaPosition(int32 position) { _stripeDeltaPosition = position; }
  int32 GetStripeDeltaPosition() const { return _stripeDeltaPosition; }

  // The process-wide modifiers provider (not owned; null: no modifiers held).
  static void SetControlChangeModifiersProvider(IControlChangeModifiersProvider* provider);
  static IControlChangeModifiersProvider* GetControlChangeModifiersProvider();

 private:
  // The modifier bits held now; 0 without a provider.
  static uint32 GetHeldModifierBits();
  void SendUpdateToServer(uint32 flags);
  // True when the value may be written on the server for address (not read-only, no disable bit
  // but the hidden one, access right 0 granted); the guard of the archive's server paths.
  bool MayRestoreOnServer(const ControlPointAddress& address) const;
  // The base address plus offset * delta of every page delta but the one at stripePosition.
  ControlPointAddress GetStripFreeAddress(int32 stripePosition) const;
  // a + b * m per slot, in 16-bit wrapping arithmetic.
  static ControlPointAddress AddScaled(const ControlPointAddress& a, const ControlPointAddress& b,
                                       int16 m);

  uint32 _disableBits;
  ControlPointAddress _baseAddress;
  ControlPointAddress _pageDeltas[2];
  PageIndexOffsets _pageOffsets;
  ControlPointAddress _subscribedAddress;
  ControlPointValue _rawValue;
  ControlPointValue _displayValue;
  ControlPointValueNormalizerRef _normalizer;
  IChannelStripeIndexProvider* _stripeProvider;
  bool _preferProvider;
  int32 _categoryMode;
  int32 _stripeDeltaPosition;
  bool _acceptingInput;
  bool _readOnly;
};

}  // namespace vexo

#endif
