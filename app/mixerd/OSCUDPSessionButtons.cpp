// OSCUDPSessionButtons.cpp: the button controls, the local bridges and the paging subscriber of
// the UDP session's user-mapped controls, and the resend of a device's whole state.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/mixerd/OSCUserControls.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::String;

namespace {

// The code of a cue or subcue update request to the project server.
constexpr uint32 kCueUpdateRequest = korvel::FourCC("CueU");

}  // namespace

// ---- OSCPagingSingleAddressSubscriber

OSCUDPSession::OSCPagingSingleAddressSubscriber::OSCPagingSingleAddressSubscriber(
    long pageGroup, const ControlPointAddress& address, IControlPointValueUpdateGateway* gateway)
    : SingleAddressSubscriber((gateway != nullptr) ? gateway : GetDummyMixerGateway(), nullptr,
                              1u << 0, false),
      _pageGroup(pageGroup) {
  SetBaseAddress(address);
}

// The position and size points of a page group differ only in their second slot; group and axis
// fill the last two. DoSubscribe and ControlPointValueUpdated both build their addresses here, so
// what is subscribed and what is recognised cannot drift apart.
ControlPointAddress OSCUDPSession::OSCPagingSingleAddressSubscriber::PagePositionAddress(
    long group, uint32 axis) {
  return ControlPointAddress(kz::PageGroup, kz::Position, static_cast<int16>(group),
                             static_cast<int16>(axis));
}

ControlPointAddress OSCUDPSession::OSCPagingSingleAddressSubscriber::PageSizeAddress(
    long group, uint32 axis) {
  return ControlPointAddress(kz::PageGroup, kz::Size, static_cast<int16>(group),
                             static_cast<int16>(axis));
}

// A null mapping or a negative page group means the control is not paged, and the page deltas stay
// as they were. Only axes 0 and 1 get a delta here.
void OSCUDPSession::OSCPagingSingleAddressSubscriber::SetupOSCPaging(const OSCMappingInfo* info) {
  if (info == nullptr || info->pageGroup < 0) return;
  SetPageDelta(0, info->pageDeltaA);
  SetPageDelta(1, info->pageDeltaB);
}

// Subscribes the position and size of both axes of the page group, four points in all. A negative
// group needs none and counts as success. The first subscription that fails ends the loop with an
// error, without taking back those already added.
status_t OSCUDPSession::OSCPagingSingleAddressSubscriber::DoSubscribe() {
  if (_pageGroup < 0) return korvel::B_NO_ERROR;
  for (uint32 axis = 0; axis < 2; axis++) {
    if (AddMixerSubscription(PagePositionAddress(_pageGroup, axis)) != korvel::B_NO_ERROR ||
        AddMixerSubscription(PageSizeAddress(_pageGroup, axis)) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

// Follows the page group's points and turns them into address offsets, size times position on each
// axis. With size 8 and position 2 on axis 0 the offset is 16, so a control based on Input 1 moves
// to Input 17. Page values of a type other than int32 are not used for paging.
void OSCUDPSession::OSCPagingSingleAddressSubscriber::ControlPointValueUpdated(
    const ControlPointAddress& address, const ControlPointValue& value) {
  if (_pageGroup >= 0 && value.GetType() == CPV_TYPE_INT32) {
    for (uint32 axis = 0; axis < 2; axis++) {
      int16* stored = nullptr;
      if (address == PagePositionAddress(_pageGroup, axis)) stored = &_positions[axis];
      if (address == PageSizeAddress(_pageGroup, axis)) stored = &_sizes[axis];
      // The comparison uses the value narrowed to int16, the form in which it is stored. A
      // repeated position or size therefore does not set the pages again.
      if (stored == nullptr || *stored == static_cast<int16>(value.GetInt32())) continue;
      *stored = static_cast<int16>(value.GetInt32());
      // The loop fills only axes 0 and 1, so the third product keeps whatever its two fields
      // already held.
      SetPages(PageIndexOffsets(static_cast<int16>(_sizes[0] * _positions[0]),
                                static_cast<int16>(_sizes[1] * _positions[1]),
                                static_cast<int16>(_sizes[2] * _positions[2])));
    }
  }
  // The base class gets every update, page points included, because it handles the values of the
  // control's own address.
  SingleAddressSubscriber::ControlPointValueUpdated(address, value);
}

// ---- OSCLocalAddressBridge

OSCUDPSession::OSCLocalAddressBridge::OSCLocalAddressBridge(
    long pageGroup, uint32 bits, OSCUserCommand* command, const ControlPointAddress& address,
    IControlPointValueUpdateGateway* gateway)
    : OSCPagingSingleAddressSubscriber(pageGroup, address, gateway),
      _bits(bits),
      _command(command) {}

// The old value is cleared before the address changes. ControlPointValueUpdated recognises a first
// value by the raw value being unset, so without this step the state of the new page's point would
// be passed on as a change.
void OSCUDPSession::OSCLocalAddressBridge::ChangeSubscribedAddressTo(
    const ControlPointAddress& address) {
  SetValueRaw(ControlPointValue(), kSetValueFlagLocalOnly);
  OSCPagingSingleAddressSubscriber::ChangeSubscribedAddressTo(address);
}

void OSCUDPSession::OSCLocalAddressBridge::ControlPointValueUpdated(
    const ControlPointAddress& address, const ControlPointValue& value) {
  // The point's first value after subscribing (or paging) is its state, not a change.
  const bool first = IsSubscribed() && address == GetSubscribedAddress() &&
                     GetRawValue().GetType() == CPV_TYPE_UNSET;
  // The counter is raised only around the base class call. UpdateUserInterface, when it runs
  // inside that call, sees it above zero and does not invoke the command, while the value itself
  // is still stored. The next update finds a set value and goes through.
  if (first) _suppress++;
  OSCPagingSingleAddressSubscriber::ControlPointValueUpdated(address, value);
  if (first) _suppress--;
}

// Carries a change of the local point to the bridge's command, with the raw value unconverted. A
// bridge without a command does nothing.
void OSCUDPSession::OSCLocalAddressBridge::UpdateUserInterface() {
  if (_suppress == 0 && _command != nullptr) _command->Invoke(GetRawValue());
}

// Bit value 1 in _bits marks the input direction. Only then is disable bit 0 cleared, and only
// after the page points were subscribed. A bridge with bits 2 keeps the disable bit, which later
// sends SendToLocalBridge down its direct path.
status_t OSCUDPSession::OSCLocalAddressBridge::DoSubscribe() {
  if (OSCPagingSingleAddressSubscriber::DoSubscribe() != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if ((_bits & 1) != 0) ClearDisableBit(0);
  return korvel::B_NO_ERROR;
}

// Carries a value out to the local point, for bridges with bit value 2 only. An enabled bridge
// sets it as its own value; a disabled one writes it through the gateway.
void OSCUDPSession::OSCLocalAddressBridge::SendToLocalBridge(const ControlPointValue& value) {
  if ((_bits & 2) == 0) return;
  if (GetDisableBits() == 0) {
    SetValueRaw(value, 0);
    return;
  }
  // An output-only bridge never subscribes its point: the value goes straight to it.
  const ControlPointAddress paged = GetPagedAddress(GetBaseAddress(), true);
  // A zero first slot means that paging gave no usable address, so the value is dropped.
  if (paged.GetSlot(0) == 0) return;
  SingleAddressSet address(paged);
  ListValueSet values(value);
  (void)GetMixerGateway()->SetControlPointValues(address, values, nullptr, 0);
}

// The direction bits must be equal, not merely overlap, so unmapping an input bridge leaves an
// in-and-out bridge of the same address alone. The base address is compared, so the current page
// has no influence on the match.
bool OSCUDPSession::OSCLocalAddressBridge::MatchesBridgeKeys(
    uint32 bits, const IndexedBlockAddressSet& set) const {
  return bits == _bits && set.Contains(GetBaseAddress(), false);
}

// ---- MapButtonOSCUserCommand

OSCUDPSession::MapButtonOSCUserCommand::MapButtonOSCUserCommand(
    IControlPointValueUpdateGateway* gateway, const Action& press, const Action& release,
    int16 player)
    : IControlPointValueSubscriber(gateway, false),
      _press(press),
      _release(release),
      _player(player) {}

// Turns a stream of values into press and release edges. An unset or default value, such as 0.0,
// counts as released and anything else as pressed. The values 1, 1, 0, 1 thus give a press,
// nothing, a release and a press.
void OSCUDPSession::MapButtonOSCUserCommand::Invoke(const ControlPointValue& value) {
  const bool pressed = value.GetType() != CPV_TYPE_UNSET && !value.IsDefaultValue();
  if (pressed == _pressed) return;
  _pressed = pressed;
  const Action& action = pressed ? _press : _release;
  DoRecall(action.kind, action.target, action.number);
}

// A button has no state to show its device, so it reports an unset value. The value is static
// because the caller gets a reference.
const ControlPointValue& OSCUDPSession::MapButtonOSCUserCommand::GetState() const {
  static const ControlPointValue unset;
  return unset;
}

// Kind 1 writes the number to the player's active cue or subcue point; kind 2 asks the project
// server to update that cue or subcue. Any other kind does nothing, which is how a button gets a
// press without a release action.
void OSCUDPSession::MapButtonOSCUserCommand::DoRecall(uint32 kind, uint32 target,
                                                      uint32 number) {
  if (kind == 1) {
    SingleAddressSet address(ControlPointAddress(kz::Automation, kz::Active,
                                                 (target == 0) ? kz::Cue : kz::Subcue, kz::ID,
                                                 _player));
    ControlPointValue value;
    value.SetInt32(static_cast<int32>(number));
    ListValueSet values(value);
    (void)GetMixerGateway()->SetControlPointValues(address, values, nullptr, 0);
  } else if (kind == 2 && target <= 1) {
    OSCPerClientUserMethod* method = GetMethod();
    if (method == nullptr) return;
    char path[64];
    // The longest result is 23 characters of path plus 10 digits of a 32-bit number, well within
    // the 64 bytes.
    snprintf(path, sizeof(path), "vtproj/default/%s/%lu", (target == 0) ? "cues" : "subcues",
             static_cast<unsigned long>(number));
    korvel::MessageRef msg = korvel::GetMessageFromPool(kCueUpdateRequest);
    if (!msg() || msg()->AddString("!SnKy", path) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
    // Without a link to the project server the request is lost.
    (void)method->GetClient().GetSession().SendMessageToAutomation(msg);
  }
}

// ---- The session's button, bridge and resend operations

void OSCUDPSession::MapButtonControl(uint32 ip, uint16 port, const String& name, int32 pressKind,
                                     int32 pressTarget, int16 pressNumber, int32 releaseKind,
                                     int32 releaseTarget, int16 releaseNumber, int16 player) {
  // A negative kind becomes a large unsigned number here, which matches no kind in DoRecall and so
  // does nothing.
  const MapButtonOSCUserCommand::Action press = {static_cast<uint32>(pressKind),
                                                 static_cast<uint32>(pressTarget),
                                                 static_cast<uint32>(pressNumber)};
  const MapButtonOSCUserCommand::Action release = {static_cast<uint32>(releaseKind),
                                                   static_cast<uint32>(releaseTarget),
                                                   static_cast<uint32>(releaseNumber)};
  // Each call makes a new command, so every bridged address has its own pressed state.
  const auto make = [&]() {
    OSCUserCommandRef command(new (std::nothrow)
                                  MapButtonOSCUserCommand(GetMixerGateway(), press, release, player));
    if (!command()) KORVEL_WARN_OUT_OF_MEMORY;
    return command;
  };
  OSCMappingInfo bridges;
  const uint32 bits = GetBridgeBitsFromString(name, bridges);
  if (bits == 0) {
    uint32 argumentIndex = 0;
    // A name without bridge bits is a plain OSC control. Its suffix picks the argument to watch:
    // "upd:1" listens to the second argument of /upd.
    const String method = SplitControlName(name, argumentIndex);
    // Without memory the null command only takes out what was mapped there.
    (void)SetOSCUserCommand(ip, port, method.Cstr(), argumentIndex, make());
    return;
  }
  ControlPointAddressSetIterator it;
  if (bridges.GetIterator(it) != korvel::B_NO_ERROR) return;
  for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr;) {
    const ControlPointAddress bridgeAddress = *a;
    const OSCUserCommandRef command = make();
    // Unlike the plain control above, a bridge address without a command is skipped, so its
    // existing mapping is not replaced.
    if (!command()) continue;
    (void)SetOSCUserCommand(ip, port, nullptr, bits, &bridgeAddress, 0, command, nullptr, false,
                            nullptr, nullptr);
  }
}

// Marks all controls of the matching devices as dirty. An ip of 0xFFFFFFFF stands for every
// address and a port of 0 for every port; the two filters are independent.
void OSCUDPSession::ResendOSCState(uint32 ip, uint16 port) {
  auto it = _clients.GetIterator();
  for (UDPClientRef* client; (client = it.GetNextValue()) != nullptr;) {
    MappedUDPClient* mapped = dynamic_cast<MappedUDPClient*>(client->GetItemPointer());
    if (mapped == nullptr || (ip != 0xFFFFFFFF && mapped->GetIP() != ip) ||
        (port != 0 && mapped->GetPort() != port)) {
      continue;
    }
    korvel::LogTime(korvel::LOG_LEVEL_INFO,
                    "Forced resend of %lu OSC control values to device at %s:%u\n",
                    static_cast<unsigned long>(mapped->GetNumMethods()),
                    korvel::Inet_NtoA(mapped->GetIP()).Cstr(),
                    static_cast<unsigned>(mapped->GetPort()));
    mapped->MarkAllDirty();
  }
}

// Only a SysexKZ700MixerSession can pass the message on. With another kind of mixer session, or
// none, the result is B_ERROR, which DoRecall ignores.
status_t OSCUDPSession::SendMessageToAutomation(const korvel::MessageRef& msg) {
  SysexKZ700MixerSession* frames = dynamic_cast<SysexKZ700MixerSession*>(GetMixerSession());
  return (frames != nullptr) ? frames->SendMessageToAutomation(msg) : korvel::B_ERROR;
}

}  // namespace vexo
