/*
 * Receives metering datagrams, one gateway per source, and passes changed levels on to
 * subscribers. Datagrams drained from the socket are parked by BroadcastUDPPacketReceived, and a
 * call with an empty reference then decodes them section by section. Each section header yields a
 * category key that finds a block, and the block matches the run of values against its subscribed
 * indices. Subscribers must be registered before they subscribe, and CategoryKeyOf splits their
 * addresses into that same kind of key and an index. The registry owns the gateways until a flush
 * finds them without registered subscribers.
 */
#include "app/gateways/UDPBroadcastUpdateGateway.h"

#include "korvel/system/Log.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

namespace {

constexpr uint32 kDatagramHeaderSize = 6;
constexpr uint32 kSectionHeaderSize = 10;
constexpr float kMinimumLevel = -90.0f;
// Lies below kMinimumLevel, so no decoded level can equal it.
constexpr float kNotAFloatLevel = -666.0f;

using GatewayRegistry = korvel::Hashtable<uint32, UDPBroadcastUpdateGatewayRef>;

GatewayRegistry& GetRegistry() {
  // The record pool is made first, so that it is destroyed after the registry, whose gateways
  // still hold records at exit.
  static GatewayRegistry* const registry = [] {
    (void)GetCallbackRecordFromPool(GetNullAddress());
    static GatewayRegistry table;
    return &table;
  }();
  return *registry;
}

// Dynamics bytes are signed levels as they stand; other bytes use their low seven bits, offset by
// 127. For the latter 0x7F gives 0, 100 gives -27, and 20 gives -107, which is raised to -90.
float DecodeLevel(uint8 byte, bool dynamics) {
  const float level = dynamics ? static_cast<float>(static_cast<int8>(byte))
                               : static_cast<float>(static_cast<int32>(byte & 0x7F) - 127);
  return (level < kMinimumLevel) ? kMinimumLevel : level;
}

}  // namespace

// The low ten bits of the source pick one of 1024 ports: a source ending in 0x105 gets the base
// port plus 261. Sources that agree in those bits share a port, which is why the receive loop also
// compares the sender.
uint16 GetUDPBroadcastMeteringPort(uint32 sourceAddress) {
  return static_cast<uint16>(kUDPBroadcastMeteringBasePort + (sourceAddress & 0x3FF));
}

// A negative port means the port derived from the source address; port 0 leaves the choice to the
// system, and boundPort then tells which one it was. The caller owns the returned socket; on
// failure it is closed here and -1 comes back.
int IBroadcastUDPSocketObject::CreateUDPBroadcastReceiveSocket(uint32 sourceAddress, int32 port,
                                                               uint16* boundPort) {
  const int sock = korvel::CreateUDPSocket();
  if (sock < 0) return -1;
  const uint16 usePort =
      (port < 0) ? GetUDPBroadcastMeteringPort(sourceAddress) : static_cast<uint16>(port);
  uint16 bound = 0;
  // The socket must not block, because the receive loop reads until nothing is pending and would
  // otherwise hang on its last read.
  if (korvel::BindUDPSocket(sock, usePort, &bound, 0, true) != korvel::B_NO_ERROR ||
      korvel::SetSocketBlockingEnabled(sock, false) != korvel::B_NO_ERROR) {
    korvel::CloseSocket(sock);
    return -1;
  }
  if (boundPort != nullptr) *boundPort = bound;
  return sock;
}

PosixBroadcastUDPSocketObject::PosixBroadcastUDPSocketObject(int socket, uint32 sourceAddress,
                                                             UDPBroadcastUpdateGateway* gateway)
    : _socket(socket), _source(sourceAddress), _gateway(gateway) {}

// The object owns the descriptor it was given, so no one else may close it.
PosixBroadcastUDPSocketObject::~PosixBroadcastUDPSocketObject() { korvel::CloseSocket(_socket); }

// Drains the socket and returns the number of datagrams from source that were passed on. The byte
// limit is tested before each read, so the last datagram may go past it: with a limit of 1000 and
// datagrams of 600 bytes, two are read and bytesRead is 1200.
uint32 ReceiveBroadcastDatagrams(int socket, uint32 source, UDPBroadcastUpdateGateway* gateway,
                                 uint32 maxBytes, uint32* bytesRead) {
  uint32 passed = 0;
  uint32 read = 0;
  korvel::ByteBufferRef buffer;
  while (read < maxBytes) {
    // A dropped datagram leaves its buffer for the next one.
    if (!buffer()) buffer = korvel::GetByteBufferFromPool(kUDPBroadcastDatagramBufferSize);
    if (!buffer()) break;
    (void)buffer->SetNumBytes(kUDPBroadcastDatagramBufferSize, false);
    uint32 sender = 0;
    const int32 got = korvel::ReceiveDataUDP(socket, buffer->GetData(), buffer->GetSize(), false,
                                             &sender, nullptr);
    if (got <= 0) break;
    // Counted before the sender is checked, so datagrams from other senders use up the limit too.
    read += static_cast<uint32>(got);
    if (sender != source || gateway == nullptr) continue;
    (void)buffer->SetNumBytes(static_cast<uint32>(got), true);
    (void)gateway->BroadcastUDPPacketReceived(buffer);
    // The gateway may have parked this buffer, so the next datagram needs one of its own.
    buffer.Reset();
    passed++;
  }
  // The empty reference starts the decoding, once for the whole batch, so that parked datagrams
  // replaced by later ones are not decoded at all.
  if (passed > 0 && gateway != nullptr) {
    (void)gateway->BroadcastUDPPacketReceived(korvel::ByteBufferRef());
  }
  if (bytesRead != nullptr) *bytesRead = read;
  return passed;
}

uint32 PosixBroadcastUDPSocketObject::ReceivePendingDatagrams() {
  return ReceiveBroadcastDatagrams(_socket, _source, _gateway, 0xFFFFFFFF);
}

// ---- MeterCategoryBlock ------------------------------------------------------------------------

UDPBroadcastUpdateGateway::MeterCategoryBlock::MeterCategoryBlock(const ControlPointAddress& key)
    : _key(key),
      _indexSlot(static_cast<int32>(key.GetNumLeadingTokens())),
      _count(0),
      _lowest(0),
      _highest(0) {
  // A link is the distance to the neighbouring subscribed index, not its position, and 0 means
  // there is no neighbour on that side.
  for (int32 i = 0; i < kNumIndices; i++) _next[i] = _previous[i] = 0;
}

int32 UDPBroadcastUpdateGateway::MeterCategoryBlock::GetNextSubscribedIndex(int32 index) const {
  if (index < 0 || index >= kNumIndices || _next[index] == 0) return -1;
  return index + _next[index];
}

// Takes index out of the chain of subscribed indices. _count must already be lowered and still be
// above 0, so that a neighbour exists. With 3, 7 and 12 linked, removing 7 has p = 4 and n = 5, so
// 3 and 12 are joined by a distance of 9.
void UDPBroadcastUpdateGateway::MeterCategoryBlock::Unlink(int32 index) {
  if (index == _highest) {
    _highest = static_cast<int16>(_highest - _previous[index]);
    _next[_highest] = 0;
  } else if (index == _lowest) {
    _lowest = static_cast<int16>(_lowest + _next[index]);
    _previous[_lowest] = 0;
  } else {
    const int32 p = _previous[index];
    const int32 n = _next[index];
    _next[index - p] = static_cast<uint16>(p + n);
    _previous[index + n] = static_cast<uint16>(p + n);
  }
  _next[index] = _previous[index] = 0;
}

// Puts index into the chain in ascending order. _count must already include it, and it must not be
// linked yet.
void UDPBroadcastUpdateGateway::MeterCategoryBlock::Link(int32 index) {
  // As the sole entry it resets both ends, which may still hold values from before the block
  // became empty.
  if (_count == 1) {
    _lowest = _highest = static_cast<int16>(index);
    _next[index] = _previous[index] = 0;
  } else if (index < _lowest) {
    _previous[index] = 0;
    _next[index] = static_cast<uint16>(_lowest - index);
    _previous[_lowest] = static_cast<uint16>(_lowest - index);
    _lowest = static_cast<int16>(index);
  } else if (index > _highest) {
    _next[index] = 0;
    _previous[index] = static_cast<uint16>(index - _highest);
    _next[_highest] = static_cast<uint16>(index - _highest);
    _highest = static_cast<int16>(index);
  } else {
    // The search stops before the end because index lies below _highest. Putting 7 between 3 and
    // 12 stores the distance 4 on one side and 5 on the other.
    int32 i = _lowest;
    while (i + _next[i] < index) i += _next[i];
    const int32 j = i + _next[i];
    _next[i] = _previous[index] = static_cast<uint16>(index - i);
    _previous[j] = _next[index] = static_cast<uint16>(j - index);
  }
}

// Adds or removes one subscription at index, keeping the rule that an index has a record exactly
// while it is counted and linked. Removing from an index without a record succeeds and changes
// nothing; an index out of range is an error.
status_t UDPBroadcastUpdateGateway::MeterCategoryBlock::SetSubscription(
    int32 index, IControlPointValueSubscriber* subscriber, bool add,
    BatchSubscriberTable* batchTable) {
  if (index < 0 || index >= kNumIndices) return korvel::B_ERROR;
  CallbackRecordRef& slot = _records[index];
  if (!add) {
    if (!slot()) return korvel::B_NO_ERROR;
    (void)slot->RemoveMixerSubscriber(subscriber);
    if (slot->GetNumSubscribers() > 0) return korvel::B_NO_ERROR;
    slot.Reset();
    // The last index needs no unlinking: its links are 0 already, and the next Link sets both ends
    // anew.
    if (--_count == 0) return korvel::B_NO_ERROR;
    Unlink(index);
    return korvel::B_NO_ERROR;
  }
  if (slot()) return slot->AddMixerSubscriber(subscriber, batchTable);
  ControlPointAddress address = _key;
  // The record needs the full address, so the index goes back into the slot that CategoryKeyOf set
  // to 0.
  address.SetSlot(static_cast<uint32>(_indexSlot), static_cast<int16>(index));
  CallbackRecordRef record = GetCallbackRecordFromPool(address);
  if (!record()) return korvel::B_ERROR;
  // The record is stored and linked after the subscriber is in it, so a failure leaves the block
  // as it was.
  if (record->AddMixerSubscriber(subscriber, batchTable) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  slot = record;
  _count++;
  Link(index);
  return korvel::B_NO_ERROR;
}

void UDPBroadcastUpdateGateway::MeterCategoryBlock::RemoveSubscriberEverywhere(
    IControlPointValueSubscriber* subscriber) {
  // An empty block may have a stale _lowest, so the walk must not start from it.
  if (_count == 0) return;
  int32 i = _lowest;
  while (i >= 0) {
    // The distance is read before the index is touched: unsubscribing it unlinks it.
    const int32 next = (_next[i] != 0) ? i + _next[i] : -1;
    CallbackRecordRef& slot = _records[i];
    if (slot()) {
      // Every subscription of the subscriber goes, whatever its count.
      (void)slot->RemoveMixerSubscriberEntirely(subscriber);
      if (slot->GetNumSubscribers() == 0) {
        slot.Reset();
        if (--_count > 0) Unlink(i);
      }
    }
    if (_count == 0) break;
    i = next;
  }
}

// Hands the run of values for firstIndex onwards to the subscribed indices it covers. With first
// index 10, count 5 and subscribed indices 3, 12 and 20, the range is 10 to 14, the walk skips 3,
// gives values[2] to 12 and ends at 20.
void UDPBroadcastUpdateGateway::MeterCategoryBlock::DeliverValues(int32 firstIndex,
                                                                  const uint8* values,
                                                                  uint32 count) {
  if (_count == 0 || count == 0) return;
  // 32-bit arithmetic: first index and count come from the datagram and may reach 32767 + 65535.
  const int32 last = firstIndex + static_cast<int32>(count) - 1;
  if (firstIndex > _highest || last < _lowest) return;
  const int32 lo = (firstIndex > _lowest) ? firstIndex : _lowest;
  const int32 hi = (last < _highest) ? last : _highest;
  const bool dynamics = (_key.GetSlot(1) == kDynamicsToken);
  // The chain can be entered at its lowest end only, so the walk steps up to the first index
  // inside the range.
  int32 i = _lowest;
  while (i < lo && _next[i] != 0) i += _next[i];
  while (i >= lo && i <= hi) {
    // Read before anyone is called back: a subscriber may unsubscribe this index meanwhile.
    const int32 next = (_next[i] != 0) ? i + _next[i] : -1;
    CallbackRecord* record = _records[i]();
    if (record == nullptr) {
      korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                      "UDPBroadcastUpdateGateway:  unexpected NULL CallbackRecord, i=%i, "
                      "useMin=%i, useMax=%i\n",
                      i, lo, hi);
    } else {
      const float level = DecodeLevel(values[i - firstIndex], dynamics);
      const ControlPointValue& cached = record->GetValue();
      // A cached value that is not a float counts as different from every level, so the first
      // level for a new record gets through even when it is -90.
      const float old = (cached.GetType() == CPV_TYPE_FLOAT) ? cached.GetFloat() : kNotAFloatLevel;
      // Subscribers hear of changes only; a repeated level stops here.
      if (level != old) {
        record->GetValue().SetFloat(level);
        record->ControlPointValueUpdated(nullptr, nullptr);
      }
    }
    // With _count at 0 the callback has removed the last subscription, and the chain must not be
    // followed any more.
    if (next < 0 || _count == 0) break;
    if (!_records[next]()) {
      // The callback unsubscribed the index that was to come: the links changed, so the walk
      // resumes at the first index still subscribed after this one.
      int32 j = _lowest;
      while (j <= i && _next[j] != 0) j += _next[j];
      if (j <= i) break;
      i = j;
      continue;
    }
    // An index that the callback linked between i and next is passed over for this section.
    i = next;
  }
}

// ---- UDPBroadcastUpdateGateway -----------------------------------------------------------------

UDPBroadcastUpdateGateway::UDPBroadcastUpdateGateway(uint32 sourceAddress)
    : _source(sourceAddress) {}

UDPBroadcastUpdateGateway::~UDPBroadcastUpdateGateway() = default;

// Splits an address into the key its block is stored under and the position within that block: the
// first index slot is set to 0 in the key and its value goes to index. Addresses that differ in
// that slot or in their flag alone thus share a block. Without an index slot it fails and leaves
// both outputs untouched.
status_t UDPBroadcastUpdateGateway::CategoryKeyOf(const ControlPointAddress& address,
                                                  ControlPointAddress& key, int32& index) {
  const int32 slot = address.GetNthIndexSlot(0);
  if (slot < 0) return korvel::B_ERROR;
  key = address;
  key.SetFlag(0);
  index = address.GetSlot(static_cast<uint32>(slot));
  key.SetSlot(static_cast<uint32>(slot), 0);
  return korvel::B_NO_ERROR;
}

void UDPBroadcastUpdateGateway::RegisterSubscriber(IControlPointValueSubscriber* subscriber,
                                                   bool /*flag*/) {
  if (subscriber != nullptr) (void)_subscribers.Put(subscriber, true);
}

void UDPBroadcastUpdateGateway::UnregisterSubscriber(IControlPointValueSubscriber* subscriber) {
  // This check also keeps null out, since null is never registered: passed on to
  // RemoveAllMixerSubscriptions it would drop the subscriptions of everyone. The subscriptions go
  // before the registration, because that method refuses an unregistered subscriber.
  if (!_subscribers.ContainsKey(subscriber)) return;
  (void)RemoveAllMixerSubscriptions(subscriber);
  (void)_subscribers.Remove(subscriber);
}

status_t UDPBroadcastUpdateGateway::AddMixerSubscription(const IControlPointAddressSet& addresses,
                                                         IControlPointValueSubscriber* subscriber) {
  return SetMixerSubscription(addresses, subscriber, true);
}

status_t UDPBroadcastUpdateGateway::RemoveMixerSubscription(
    const IControlPointAddressSet& addresses, IControlPointValueSubscriber* subscriber) {
  return SetMixerSubscription(addresses, subscriber, false);
}

// Applies the addresses one by one without rollback: when one fails, the changes made for those
// before it stay.
status_t UDPBroadcastUpdateGateway::SetMixerSubscription(const IControlPointAddressSet& addresses,
                                                         IControlPointValueSubscriber* subscriber,
                                                         bool add) {
  if (!_subscribers.ContainsKey(subscriber)) {
    korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                    "UDPBroadcastUpdateGateway:  SetMixerSubscription(%i) from a subscriber %p "
                    "that isn't registered!\n",
                    add ? 1 : 0, static_cast<void*>(subscriber));
    addresses.PrintToStream();
    return korvel::B_ERROR;
  }
  ControlPointAddressSetIterator it;
  if (addresses.GetIterator(it) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  const ControlPointAddress* address;
  while ((address = it.GetNextAddress()) != nullptr) {
    ControlPointAddress key;
    int32 index;
    // An address without an index slot is skipped and does not fail the call.
    if (CategoryKeyOf(*address, key, index) != korvel::B_NO_ERROR) continue;
    MeterCategoryBlockRef* existing = _blocks.GetValue(key);
    if (existing == nullptr) {
      // No block means that no one subscribed in this category, so there is nothing to remove.
      if (!add) continue;
      MeterCategoryBlockRef block(korvel::TryNew<MeterCategoryBlock>(key));
      if (!block()) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return korvel::B_ERROR;
      }
      // The block enters the table after its first subscription has succeeded, so a failure leaves
      // no empty block behind.
      if (block->SetSubscription(index, subscriber, true, nullptr) != korvel::B_NO_ERROR ||
          _blocks.Put(key, block) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      continue;
    }
    MeterCategoryBlockRef block = *existing;
    if (block->SetSubscription(index, subscriber, add, nullptr) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    // Empty blocks are dropped at once, so that a block in the table has at least one subscribed
    // index.
    if (block->GetCount() == 0) (void)_blocks.Remove(key);
  }
  return korvel::B_NO_ERROR;
}

status_t UDPBroadcastUpdateGateway::RemoveAllMixerSubscriptions(
    IControlPointValueSubscriber* subscriber) {
  // Null stands for all subscribers: their subscriptions go, but their registrations stay.
  if (subscriber == nullptr) {
    _blocks.Clear();
    return korvel::B_NO_ERROR;
  }
  if (!_subscribers.ContainsKey(subscriber)) {
    korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                    "UDPBroadcastUpdateGateway:  RemoveAllMixerSubscriptions from a subscriber %p "
                    "that isn't registered!\n",
                    static_cast<void*>(subscriber));
    return korvel::B_ERROR;
  }
  for (auto it = _blocks.GetIterator(); it.HasData();) {
    // The key is copied because Remove destroys the entry that the iterator's pointer refers to.
    const ControlPointAddress key = *it.GetNextKey();
    MeterCategoryBlockRef block = *it.GetNextValue();
    block->RemoveSubscriberEverywhere(subscriber);
    if (block->GetCount() == 0) (void)_blocks.Remove(key);
  }
  return korvel::B_NO_ERROR;
}

// The returned pointer is borrowed and may dangle once the category's last subscription is
// removed.
const UDPBroadcastUpdateGateway::MeterCategoryBlock* UDPBroadcastUpdateGateway::GetBlock(
    const ControlPointAddress& key) const {
  const MeterCategoryBlockRef* block = _blocks.GetValue(key);
  return (block != nullptr) ? (*block)() : nullptr;
}

status_t UDPBroadcastUpdateGateway::BroadcastUDPPacketReceived(
    const korvel::ByteBufferRef& buffer) {
  if (buffer()) {
    const uint8* b = buffer->GetData();
    // The length check guarantees the full six-byte header that DecodeDatagram skips. Byte 4 is
    // the key of the parking table, so a later datagram with the same byte replaces the earlier
    // one; anything else is ignored without an error.
    if (buffer->GetSize() > 5 && b[0] == 'M' && b[1] == 'T') {
      (void)_pendingDatagrams.Put(b[4], buffer);
    }
    return korvel::B_NO_ERROR;
  }
  // Decoding may reach subscribers, which may subscribe more; the table is taken over first.
  korvel::Hashtable<uint8, korvel::ByteBufferRef> pending;
  pending.SwapContents(_pendingDatagrams);
  for (auto it = pending.GetIterator(); it.HasData();) {
    (void)it.GetNextKey();
    DecodeDatagram(**it.GetNextValue());
  }
  return korvel::B_NO_ERROR;
}

// Reads the sections behind the datagram header: five little-endian 16-bit fields, then one byte
// per index. A datagram of 19 bytes has 13 left after its header, which is one section with a
// count of 3.
void UDPBroadcastUpdateGateway::DecodeDatagram(const korvel::ByteBuffer& datagram) {
  const uint8* p = datagram.GetData() + kDatagramHeaderSize;
  uint32 left = datagram.GetSize() - kDatagramHeaderSize;
  while (left > 0) {
    if (left < kSectionHeaderSize) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "UDP Broadcast metering:  Truncated section header, %lu bytes present, %lu "
                      "expected!\n",
                      static_cast<unsigned long>(left),
                      static_cast<unsigned long>(kSectionHeaderSize));
      return;
    }
    const int16 category = static_cast<int16>(korvel::ReadLE16(p));
    const int16 kind = static_cast<int16>(korvel::ReadLE16(p + 2));
    const int16 first = static_cast<int16>(korvel::ReadLE16(p + 4));
    const int16 slot4 = static_cast<int16>(korvel::ReadLE16(p + 6));
    uint32 count = korvel::ReadLE16(p + 8);
    p += kSectionHeaderSize;
    left -= kSectionHeaderSize;
    if (count > left) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "UDP Broadcast metering:  Truncated section payload!  Expected %u bytes, "
                      "have %u bytes!\n",
                      static_cast<unsigned>(count), static_cast<unsigned>(left));
      // The values that did arrive are still delivered; the payload then uses up the datagram and
      // the loop ends.
      count = left;
    }
    // This must equal the key that CategoryKeyOf built at subscription, with 0 in the index slot;
    // otherwise the section finds no block and its values go nowhere.
    const ControlPointAddress key(category, kind, (kind == kMeterToken) ? 0 : kMeterToken, 0,
                                  slot4);
    const MeterCategoryBlockRef* block = _blocks.GetValue(key);
    if (block != nullptr) {
      // A local reference: a subscriber called back may unsubscribe the block's last index.
      MeterCategoryBlockRef held = *block;
      held->DeliverValues(first, p, count);
    }
    // The payload is stepped over even when no one subscribed to it, so that p stands on the next
    // section header.
    p += count;
    left -= count;
  }
}

// ---- Registry ----------------------------------------------------------------------------------

UDPBroadcastUpdateGateway* GetUDPBroadcastMeteringReceptionGateway(
    uint32 sourceAddress, IBroadcastUDPSocketProvider* provider) {
  GatewayRegistry& registry = GetRegistry();
  UDPBroadcastUpdateGatewayRef* existing = registry.GetValue(sourceAddress);
  if (existing != nullptr) return (*existing)();
  if (provider == nullptr) return nullptr;
  UDPBroadcastUpdateGatewayRef gateway(korvel::TryNew<UDPBroadcastUpdateGateway>(sourceAddress));
  if (!gateway()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return nullptr;
  }
  BroadcastUDPSocketObjectRef socketObject =
      provider->CreateUDPSocketObject(gateway(), sourceAddress);
  if (!socketObject()) return nullptr;
  // Registered after the socket object exists, so a source whose socket could not be made is tried
  // afresh on the next call.
  if (registry.Put(sourceAddress, gateway) != korvel::B_NO_ERROR) return nullptr;
  gateway->SetSocketObject(socketObject);
  return gateway();
}

void FlushUnusedUDPBroadcastMeteringReceptionGateways() {
  GatewayRegistry& registry = GetRegistry();
  for (auto it = registry.GetIterator(); it.HasData();) {
    const uint32 source = *it.GetNextKey();
    const UDPBroadcastUpdateGatewayRef* gateway = it.GetNextValue();
    // A gateway with registered subscribers stays even when none of them has a subscription.
    if ((*gateway)->GetNumRegisteredSubscribers() == 0) (void)registry.Remove(source);
  }
}

}  // namespace vexo
