/*
 * Carries control-point writes from mixerd's clients to the frames and supplies the values that
 * the virtual points answer with. A client's set or add first loses its protected points, then
 * changes the virtual points, and then leaves through the SysexKZ700MixerIOGateway; with no such
 * gateway only the virtual change happens. Finished sysexes leave by SendSysex instead, which
 * diverts them into the capture buffer while one exists. _localSetDepth links the set path to
 * IsUpdateFromLocal, so code reached during a client's set can tell where the change came from.
 * The two filter methods at the end only read virtual points and never change them.
 */
#include "app/mixerd/SysexKZ700MixerSession.h"

#include <cstdlib>
#include <cstring>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/KZTokens.h"
#include "app/db/TapeloomDeckData.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

namespace {

constexpr uint8 kBatchCommandCompressed = 0x7F;
constexpr uint8 kBatchCommandPlain = 0x75;
constexpr uint64 kGatewayInputSliceMicros = 20000;
// A deck whose position equals this value counts as having none, and GetValueForAddress then hands
// out its Media value as stored.
constexpr int64 kNoDeckPosition = 0x7FFFFFFFFFFFFFFFLL;

// Appends count bytes to a capture buffer, growing its block by doubling.
status_t AppendCaptured(korvel::ByteBuffer& buffer, const uint8* bytes, uint32 count) {
  const uint32 old = buffer.GetSize();
  // Tested as a subtraction because old + count could wrap: with old at 0xFFFFFFF0 only 15 more
  // bytes are accepted.
  if (count > 0xFFFFFFFFu - old) return korvel::B_ERROR;
  const uint32 needed = old + count;
  if (needed > buffer.GetCapacity()) {
    // With a capacity of 100, needing 120 asks for 200, while needing 300 asks for exactly 300. If
    // the doubling wraps past 32 bits, the comparison in the next line falls back to needed.
    const uint32 grown = (buffer.GetCapacity() > needed / 2) ? buffer.GetCapacity() * 2 : needed;
    if (buffer.SetNumBytes((grown > needed) ? grown : needed, true) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__,
                      __LINE__);
      return korvel::B_ERROR;
    }
  }
  // The call above asked for spare room; this one sets the size to the bytes really in use, since
  // the size is also where the next append starts.
  if (buffer.SetNumBytes(needed, true) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // The data pointer is fetched only now because growing may have moved the block.
  memcpy(buffer.GetData() + old, bytes, count);
  return korvel::B_NO_ERROR;
}

}  // namespace

// _nextDriveFileTag starts at 1 because SendDriveActionSysex takes tag 0 to mean that no tag is
// sent. The clock and random source are plain function pointers, so SetClock and SetRandom can
// replace them later.
SysexKZ700MixerSession::SysexKZ700MixerSession(const korvel::String& sharedAreaName,
                                               const korvel::String& programPath, uint32 options,
                                               uint16 projectServerPort, uint16 mixerServerPort,
                                               int32 fakeModules, uint16 oscPort)
    : KZ700MixerSession(sharedAreaName, programPath, _batchSender, options),
      _batchSender(*this,
                   ((options & MIXER_OPTION_COMPRESSION) != 0) ? kBatchCommandCompressed
                                                               : kBatchCommandPlain,
                   (options & MIXER_OPTION_COMPRESSION) != 0),
      _nextRequestID(0),
      _primaryFrameID(127),
      _nextCopyID(0),
      _localSetDepth(0),
      _nextDriveFileTag(1),
      _projectServerPort(projectServerPort),
      _mixerServerPort(mixerServerPort),
      _fakeModules(fakeModules),
      _oscPort(oscPort),
      _numConfigSendRequests(0),
      _nextPingTime(0),
      _configSendTime(korvel::KORVEL_TIME_NEVER),
      _configSerial(0),
      _nextFakeMeterTime(0),
      _configStatusByte(0x7F),
      _clock(korvel::GetRunTime64),
      _random(rand),
      _addressFilter(*this),
      _valueFilter(*this) {}

SysexKZ700MixerSession::~SysexKZ700MixerSession() = default;

korvel::AbstractMessageIOGatewayRef SysexKZ700MixerSession::CreateGateway() {
  SysexKZ700MixerIOGateway* gateway = korvel::TryNew<SysexKZ700MixerIOGateway>();
  if (gateway == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__,
                    __LINE__);
    return korvel::AbstractMessageIOGatewayRef();
  }
  // A new gateway begins with no wait and no fade; SendControlPointValuesWithWaitFade stores
  // others just before the set that uses them.
  gateway->SetPendingWaitFade(0.0f, 0.0f);
  gateway->SetMaxTimeSlice(kGatewayInputSliceMicros);
  return korvel::AbstractMessageIOGatewayRef(gateway);
}

// The cast gives null both when there is no gateway and when it is of another type, so callers
// need a single null test before sending.
SysexKZ700MixerIOGateway* SysexKZ700MixerSession::GetSysexGateway() const {
  return dynamic_cast<SysexKZ700MixerIOGateway*>(GetGateway()());
}

// ---- The value road ----------------------------------------------------------------------------

bool SysexKZ700MixerSession::IsProtectedFromClients(const ControlPointAddress& a) const {
  // The order of these tests matters. The checksum point must pass before the general rule can
  // catch it, and (System, Type) is protected whatever that rule would say. Any other point has to
  // be both read-only and virtual; a read-only point with another affinity is not dropped here.
  if (a == ControlPointAddress(kz::Server, kz::Checksum, 0)) return false;
  if (a == ControlPointAddress(kz::System, kz::Type)) return true;
  return IsControlPointAddressReadOnly(a) &&
         GetControlPointAddressAffinity(a) == SCHEDULER_LOCATION_VIRTUAL;
}

// Works in two passes: the first only looks for a protected address, so a write without one is
// never copied, and the second copies the permitted pairs. A true result with empty lists means
// that nothing is to be written.
bool SysexKZ700MixerSession::DropProtectedWrites(const IControlPointAddressSet& addresses,
                                                 const IControlPointValueSet& values,
                                                 ListAddressSet& retAddresses,
                                                 ListValueSet& retValues) const {
  ControlPointAddressSetIterator ait;
  if (addresses.GetIterator(ait) != korvel::B_NO_ERROR) return false;
  bool any = false;
  for (const ControlPointAddress* a = ait.GetNextAddress(); a != nullptr && !any;
       a = ait.GetNextAddress()) {
    any = IsProtectedFromClients(*a);
  }
  if (!any) return false;
  ControlPointValueSetIterator vit;
  // The search above has moved the address iterator, so it is started again to run in step with
  // the values.
  if (addresses.GetIterator(ait) != korvel::B_NO_ERROR ||
      values.GetIterator(vit) != korvel::B_NO_ERROR) {
    return true;  // nothing is left
  }
  for (const ControlPointAddress* a = ait.GetNextAddress(); a != nullptr;
       a = ait.GetNextAddress()) {
    // The value is taken before the protection test so that a dropped address uses up its own
    // value. Addresses A, P, B with values 1, 2, 3 and P protected leave A, B with 1, 3.
    const ControlPointValue* v = vit.GetNextValue();
    if (v == nullptr) break;
    if (IsProtectedFromClients(*a)) continue;
    if (retAddresses.AddAddress(*a) != korvel::B_NO_ERROR ||
        retValues.AddValue(*v) != korvel::B_NO_ERROR) {
      // The address may have been added when its value failed, so both lists are emptied rather
      // than passed on out of step.
      retAddresses.Clear();
      retValues.Clear();
      break;
    }
  }
  return true;
}

status_t SysexKZ700MixerSession::SetControlPointValuesAux2(const IControlPointAddressSet& addresses,
                                                           IControlPointValueSet& values,
                                                           bool fromClient, uint32 flags) {
  // A counter rather than a flag lets one client set run inside another: the depth goes 1, 2, 1, 0
  // and the outer set stays local throughout. Every path must reach the decrement below, or
  // IsUpdateFromLocal would stay true, so add no early return between the two.
  if (fromClient) _localSetDepth++;
  // The virtual points are updated even during a virtual subcue recall; only the message to the
  // frames is held back then.
  SetVirtualControlPoints(addresses, values, false);
  status_t ret = korvel::B_NO_ERROR;
  SysexKZ700MixerIOGateway* gateway = GetSysexGateway();
  if (!IsInVirtualSubcueRecall() && gateway != nullptr) {
    ret = gateway->AddOutgoingSet(SYSEX_TARGET_ALL, MIXER_SYSEX_SET_VALUES, &addresses, &values, 0,
                                  static_cast<uint8>(flags & 0xFF));
  }
  if (fromClient) _localSetDepth--;
  return ret;
}

status_t SysexKZ700MixerSession::SetControlPointValues(const IControlPointAddressSet& addresses,
                                                       IControlPointValueSet& values,
                                                       IControlPointValueSubscriber* source,
                                                       uint32 flags) {
  // A null source marks a write by mixerd itself, which is neither filtered nor counted as local.
  if (source != nullptr) {
    ListAddressSet allowedAddresses;
    ListValueSet allowedValues;
    if (DropProtectedWrites(addresses, values, allowedAddresses, allowedValues)) {
      // A write made up of protected points alone is reported as done, and no empty set is sent.
      if (allowedAddresses.GetSize() == 0) return korvel::B_NO_ERROR;
      return SetControlPointValuesAux2(allowedAddresses, allowedValues, true, flags);
    }
  }
  return SetControlPointValuesAux2(addresses, values, source != nullptr, flags);
}

status_t SysexKZ700MixerSession::AddControlPointValues(const IControlPointAddressSet& addresses,
                                                       IControlPointValueSet& deltas,
                                                       const IControlPointValueSet* minimums,
                                                       const IControlPointValueSet* maximums,
                                                       IControlPointValueSubscriber* source) {
  // These pointers select either the given sets or the filtered copies, so the code below is the
  // same for both.
  const IControlPointAddressSet* a = &addresses;
  const IControlPointValueSet* d = &deltas;
  ListAddressSet allowedAddresses;
  ListValueSet allowedDeltas;
  if (source != nullptr &&
      DropProtectedWrites(addresses, deltas, allowedAddresses, allowedDeltas)) {
    if (allowedAddresses.GetSize() == 0) return korvel::B_NO_ERROR;
    // The bounds pair with positions of the original set: they no longer line up.
    a = &allowedAddresses;
    d = &allowedDeltas;
    // If the first of two addresses was dropped, the second would otherwise be held to the first
    // one's limits.
    minimums = nullptr;
    maximums = nullptr;
  }
  // The bounds act on the virtual points only; the frames receive the deltas as they are.
  AddVirtualControlPoints(*a, *d, minimums, maximums, false);
  SysexKZ700MixerIOGateway* gateway = GetSysexGateway();
  if (gateway == nullptr) return korvel::B_NO_ERROR;
  return gateway->AddOutgoingSet(SYSEX_TARGET_ALL, MIXER_SYSEX_ADD_VALUES, a, d, 0, 0);
}

status_t SysexKZ700MixerSession::SendControlPointValuesWithWaitFade(
    const IControlPointAddressSet& addresses, IControlPointValueSet& values, float waitSeconds,
    float fadeSeconds) {
  SysexKZ700MixerIOGateway* gateway = GetSysexGateway();
  // Must come before the set, whose flag tells the gateway to send the wait and fade stored here.
  if (gateway != nullptr) gateway->SetPendingWaitFade(waitSeconds, fadeSeconds);
  return SetControlPointValues(addresses, values, nullptr, MIXER_SYSEX_FLAG_WAIT_FADE);
}

status_t SysexKZ700MixerSession::SendMessageToGateway(const korvel::MessageRef&,
                                                      IUpdateGatewaySubscriber*) {
  return korvel::B_NO_ERROR;
}

bool SysexKZ700MixerSession::IsUpdateFromLocal() const {
  return _localSetDepth > 0 || MixerSession::IsUpdateFromLocal();
}

void SysexKZ700MixerSession::SendCommandToDSPs(uint8 target, uint32 command,
                                               const IControlPointAddressSet& addresses,
                                               uint8 flags) {
  SysexKZ700MixerIOGateway* gateway = GetSysexGateway();
  if (gateway == nullptr) return;
  switch (command) {
    case SCHEDULER_COMMAND_REMOVE_ALL:
      (void)gateway->AddOutgoingSet(target, MIXER_SYSEX_UNSUBSCRIBE_ALL, nullptr, nullptr, 0,
                                    flags);
      break;
    case SCHEDULER_COMMAND_SUBSCRIBE:
      (void)gateway->AddOutgoingSet(target, MIXER_SYSEX_SUBSCRIBE, &addresses, nullptr, 0, flags);
      break;
    case SCHEDULER_COMMAND_UNSUBSCRIBE:
      (void)gateway->AddOutgoingSet(target, MIXER_SYSEX_UNSUBSCRIBE, &addresses, nullptr, 0, flags);
      break;
    default:
      break;
  }
}

status_t SysexKZ700MixerSession::SendSysex(const LegacySysex& sysex) {
  // An invalid or empty sysex counts as sent.
  if (!sysex.IsValid() || sysex.GetNumBytes() == 0) return korvel::B_NO_ERROR;
  // Tested before the gateway is looked up, so an image can be captured without a connection.
  if (_captureBuffer()) {
    // A flash image is being built: nothing reaches the frames meanwhile.
    return AppendCaptured(*_captureBuffer(), sysex.GetBytes(), sysex.GetNumBytes());
  }
  // Asks for the general sysex gateway type rather than using GetSysexGateway, since only
  // AddOutgoingSysex is needed here.
  tqserverd::AbstractSysexIOGateway* gateway =
      dynamic_cast<tqserverd::AbstractSysexIOGateway*>(GetGateway()());
  if (gateway == nullptr) return korvel::B_NO_ERROR;
  const tqserverd::SysexBufferRef buffer = tqserverd::GetSysexBufferFromPool(sysex.GetBuffer());
  if (!buffer()) return korvel::B_ERROR;
  return gateway->AddOutgoingSysex(buffer, false);
}

status_t SysexKZ700MixerSession::SendMessageToAutomation(const korvel::MessageRef& msg) {
  const korvel::AbstractReflectSessionRef monitor =
      FindMatchingSession(korvel::String("/*/*/mixermonitor"), korvel::QueryFilterRef(), false);
  if (!monitor()) return korvel::B_ERROR;
  monitor()->MessageReceivedFromSession(*this, msg, nullptr);
  return korvel::B_NO_ERROR;
}

korvel::Queue<uint32> SysexKZ700MixerSession::ResolveOSCIPsFromSysex(const uint8* data) const {
  return ResolveIPsFromSysex(data, _aliases, "OSC");
}

// ---- The filters -------------------------------------------------------------------------------

bool SysexKZ700MixerSession::DoesAddressMatch(const ControlPointAddress& a) const {
  const int16 s0 = a.GetSlot(0);
  // Wait and fade points are decided by their value alone, before affinity is looked at: 0, a
  // missing value or another type does not match, 1 does. The type is checked before GetInt32
  // reads it.
  if (s0 == kz::WaitTime || s0 == kz::FadeTime) {
    const ControlPointValue* v = GetVirtualControlPoint(a, nullptr);
    return v != nullptr && v->GetType() == CPV_TYPE_INT32 && v->GetInt32() > 0;
  }
  return GetControlPointAddressAffinity(a) == SCHEDULER_LOCATION_VIRTUAL;
}

const ControlPointValue* SysexKZ700MixerSession::GetValueForAddress(
    const ControlPointAddress& a) const {
  const ControlPointValue* value = GetVirtualControlPoint(a, nullptr);
  // Only a deck's Media point holding a message goes further; every other value, null included, is
  // returned untouched.
  if (value == nullptr || value->GetType() != CPV_TYPE_MESSAGE || a.GetSlot(0) != kz::Tapeloom ||
      a.GetSlot(1) != kz::Deck || a.GetSlot(2) != kz::Media || !value->GetMessage()()) {
    return value;
  }
  // Slots 3 and 4 are carried over so that the position comes from the same deck as the media.
  const ControlPointAddress positionAddress(kz::Tapeloom, kz::Deck, kz::Position, a.GetSlot(3),
                                            a.GetSlot(4));
  const ControlPointValue* position = GetVirtualControlPoint(positionAddress, nullptr);
  if (position == nullptr || position->GetType() != CPV_TYPE_INT64 ||
      position->GetInt64() == kNoDeckPosition) {
    return value;
  }
  const int64 recallPosition = position->GetInt64();
  // The archive has to be inflated before the deck can be read from it. If a step from here on
  // fails, the stored value is returned without the position.
  const korvel::MessageRef inflated = korvel::InflateMessage(value->GetMessage());
  TapeloomDeckData deck;
  if (!inflated() || deck.SetFromArchive(*inflated()) != korvel::B_NO_ERROR) return value;
  deck.deckRecallPosition = recallPosition;
  ControlPointValue substituted;
  if (!ArchiveTapeloomDeckData(deck, substituted)) return value;
  // The result is a pointer, so the rebuilt value must outlive this call and is kept in a mutable
  // member. The next deck lookup that gets this far overwrites it: use or copy the value before
  // calling again.
  _deckScratch = substituted;
  return &_deckScratch;
}

}  // namespace vexo
