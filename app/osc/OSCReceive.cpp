/*
 * Turns each accepted packet into items of a time-ordered heap and runs those items when their
 * time tag falls due. A message goes from the heap to the callbacks its address matches, while a
 * bundle is unpacked only when due, its elements going back through the same queueing step and
 * heap. Items carry pointers into the packet buffer, and the reference stored beside them keeps
 * that buffer alive. Accepting a packet reads no clock: it reuses the last "now" given to the
 * invoke functions.
 */
#include "app/osc/OSCReceive.h"

#include <cstring>

#include "app/osc/OSCStrings.h"
#include "korvel/system/Log.h"
#include "korvel/util/ObjectPool.h"

namespace vexo {

namespace {

constexpr uint32 kMaxIdlePacketBuffers = 100;
constexpr uint32 kMaxIdleQueuedItems = 100;
const char kBundleMarker[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};

korvel::ObjectPool<OSCPacketBuffer>& GetPacketBufferPool() {
  static korvel::ObjectPool<OSCPacketBuffer> pool(kMaxIdlePacketBuffers);
  return pool;
}

// Runs as an item goes back to its pool. Without it an idle item would keep its packet buffer from
// returning to the other pool.
void ResetQueuedData(OSCQueuedData* item, void* /*userData*/) {
  item->packet.Reset();
  item->data = nullptr;
  item->length = 0;
  item->aliasedAddress = "";
}

korvel::ObjectPool<OSCQueuedData>& GetQueuedDataPool() {
  static korvel::ObjectPool<OSCQueuedData> pool(kMaxIdleQueuedItems, ResetQueuedData);
  return pool;
}

// Builds the value from unsigned bytes, so it needs no alignment and sign extension cannot spoil
// it: 00 00 00 14 gives 20.
uint32 ReadBE32(const char* p) {
  const uint8* b = reinterpret_cast<const uint8*>(p);
  return (static_cast<uint32>(b[0]) << 24) | (static_cast<uint32>(b[1]) << 16) |
         (static_cast<uint32>(b[2]) << 8) | static_cast<uint32>(b[3]);
}

// The first word is the high half, the seconds of an OSC time tag, so comparing two results as
// integers compares their times.
uint64 ReadBE64(const char* p) {
  return (static_cast<uint64>(ReadBE32(p)) << 32) | ReadBE32(p + 4);
}

// Whether the time-tag queue is at its limit; logs that bytes of OSC data are dropped when it is.
bool QueueIsFull(const OSCReceiveState* state, uint32 bytes) {
  if (state->queue.GetNumItems() < kOSCMaxQueuedItems) return false;
  korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                  "OSC time-tag queue is full (%u items); dropped %u bytes of OSC data.\n",
                  kOSCMaxQueuedItems, bytes);
  return true;
}

// Queues data (a whole packet or one bundle element, inside packet) as due at enclosingTag, or
// at a bundle's own tag. 0, or -1 when the data was dropped (logged).
status_t OSCQueuePacketData(OSCReceiveState* state, const char* data, uint32 size,
                            const OSCPacketBufferRef& packet, OSCTimeTag enclosingTag) {
  // The size test comes first so that memcmp stays inside the data. The eighth byte compared is
  // the NUL, so "#bundles" counts as a message.
  const bool isBundle = (size >= 8) && (std::memcmp(data, kBundleMarker, 8) == 0);
  if (isBundle && size < 16) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Bundle message too small (%d bytes) for time tag.\n",
                    static_cast<int>(size));
    return korvel::B_ERROR;
  }
  OSCTimeTag tag = enclosingTag;
  korvel::String aliased;
  if (isBundle) {
    tag = ReadBE64(data + 8);
    // Tags 0 and "immediately" are exempt from the order rule. Inside a bundle tagged 1000, a
    // sub-bundle tagged 999 is refused, while 1000 or "immediately" is accepted.
    if (tag != 0 && tag != OSCTT_Immediately() && tag < enclosingTag) {
      korvel::LogTime(
          korvel::LOG_LEVEL_ERROR,
          "Time tag of sub-bundle (%llu) is before time tag of enclosing bundle (%llu).\n",
          static_cast<unsigned long long>(tag), static_cast<unsigned long long>(enclosingTag));
      return korvel::B_ERROR;
    }
  } else if (std::memchr(data, '\0', size) != nullptr) {
    // An address without its NUL inside the message is refused when the message falls due.
    if (state->controlNameAliases.HasItems()) {
      // Aliases are applied on queueing, so a later alias change leaves waiting messages as they
      // are. A message resolved to null is dropped on purpose and counts as success.
      if (!OSCResolveAliasedAddress(state, data, aliased)) return korvel::B_NO_ERROR;
    } else if (std::strcmp(data, "/null") == 0) {
      // With no aliases the resolver is skipped, so its "/null" rule has to be applied here. The
      // NUL found above bounds the strcmp.
      return korvel::B_NO_ERROR;
    }
  }
  if (QueueIsFull(state, size)) return korvel::B_ERROR;
  OSCQueuedDataRef item = GetQueuedDataPool().ObtainObjectRef();
  if (!item.IsValid()) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Not enough memory for queued data!\n");
    return korvel::B_ERROR;
  }
  item->timeTag = tag;
  item->packet = packet;
  item->kind = isBundle ? OSCQueuedData::kBundle : OSCQueuedData::kMessage;
  item->data = isBundle ? data + 16 : data;
  item->length = isBundle ? size - 16 : size;
  item->aliasedAddress.SwapContents(aliased);
  return state->queue.Add(item);
}

// Queues the elements of a bundle that fell due at tag; a bad element size drops the rest.
void UnpackBundle(OSCReceiveState* state, const OSCQueuedData& bundle, OSCTimeTag tag) {
  const char* p = bundle.data;
  uint32 left = bundle.length;
  // Every bundle length is a multiple of 4 (packet sizes and element sizes are checked), so a
  // size word always fits; the test only guards the reads.
  while (left >= 4) {
    const uint32 size = ReadBE32(p);
    p += 4;
    left -= 4;
    // Taking only multiples of 4 keeps the bytes left a multiple of 4 too, which later size words
    // rely on.
    if ((size % 4) != 0) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Bad size count %d in bundle (not a multiple of 4).\n",
                      static_cast<int>(size));
      return;
    }
    // The comparison is unsigned, so a size word of FF FF FF FC is refused here as too large,
    // although the log line prints it as -4.
    if (size > left) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Bad size count %d in bundle (only %d bytes left in entire bundle).\n",
                      static_cast<int>(size), static_cast<int>(left));
      return;
    }
    // A full queue drops the rest of the bundle with one line, not one line per element.
    if (QueueIsFull(state, left + 4)) return;
    (void)OSCQueuePacketData(state, p, size, bundle.packet, tag);
    // Moves on even when the element was refused, so one bad element does not cost its siblings.
    // With 32 bytes left, a size word of 12 leaves 28, then 16 after the element.
    p += size;
    left -= size;
  }
}

void InvokeMessage(OSCReceiveState* state, const OSCContainer* container,
                   const OSCQueuedData& message, OSCTimeTag tag) {
  const char* end = message.data + message.length;
  const char* error = "";
  const char* arguments = OSCDataAfterAlignedString(message.data, end, &error);
  if (arguments == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Bad message name string: %s\n", error);
    return;
  }
  // Only the address is replaced by an alias; the arguments still come from the packet as
  // received.
  const char* address =
      message.aliasedAddress.HasChars() ? message.aliasedAddress.Cstr() : message.data;
  // Stays null without a container, so the message is counted as unknown. Otherwise it holds the
  // callback list for the whole loop below.
  OSCCallbackListRef callbacks;
  if (container != nullptr) callbacks = container->DispatchMessage(address);
  if (!callbacks.IsValid()) {
    OSCCountUnknownPattern(state, address);
    return;
  }
  // Type tags and padding are included: a 32-byte message whose address "/set" fills 8 bytes
  // passes on 24.
  const int argumentLength = static_cast<int>(end - arguments);
  const OSCPacketBuffer& packet = *message.packet;
  for (const OSCCallbackList* node = callbacks(); node != nullptr; node = node->next()) {
    node->callback(node->context, argumentLength, arguments, tag, packet.ip, packet.port);
  }
}

}  // namespace

OSCPacketBufferRef OSCAllocPacketBuffer(uint32 size, uint32 ip, uint16 port) {
  if (size > kOSCPacketBufferSize) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "OSC packet buffer of %u bytes asked for; buffers hold %u.\n", size,
                    kOSCPacketBufferSize);
    return OSCPacketBufferRef();
  }
  OSCPacketBufferRef packet = GetPacketBufferPool().ObtainObjectRef();
  if (!packet.IsValid()) return packet;  // the pool logged the out-of-memory line
  packet->size = size;
  packet->ip = ip;
  packet->port = port;
  return packet;
}

// Appends the entry and lifts it while it goes before its parent. Adding tag 5 to 10, 20, 30 puts
// it at index 3, swaps it with 20 at index 1, then with 10 at index 0. A failed append leaves only
// a gap in the sequence numbers, which is harmless because just their order counts.
status_t OSCQueue::Add(const OSCQueuedDataRef& item) {
  Entry e;
  e.timeTag = item->timeTag;
  e.sequence = _nextSequence++;
  e.item = item;
  if (_heap.AddTail(e) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  uint32 i = _heap.GetNumItems() - 1;
  while (i > 0) {
    const uint32 parent = (i - 1) / 2;
    if (!Before(_heap[i], _heap[parent])) break;
    _heap.Swap(i, parent);
    i = parent;
  }
  return korvel::B_NO_ERROR;
}

// Moves the last entry to the root and sinks it below any earlier child. From 5, 10, 30, 20 the
// root becomes 20, which swaps with 10 and leaves 10, 20, 30.
OSCQueuedDataRef OSCQueue::RemoveEarliest() {
  const uint32 n = _heap.GetNumItems();
  if (n == 0) return OSCQueuedDataRef();
  OSCQueuedDataRef earliest = _heap[0].item;
  _heap.Swap(0, n - 1);
  (void)_heap.RemoveTail();
  const uint32 count = n - 1;
  uint32 i = 0;
  while (true) {
    const uint32 left = 2 * i + 1;
    if (left >= count) break;
    uint32 smallest = left;
    // The earlier child has to rise; lifting the other would place it above a sibling that should
    // leave first.
    if (left + 1 < count && Before(_heap[left + 1], _heap[left])) smallest = left + 1;
    if (!Before(_heap[smallest], _heap[i])) break;
    _heap.Swap(i, smallest);
    i = smallest;
  }
  return earliest;
}

OSCTimeTag OSCQueue::GetEarliestTimeTag() const {
  return _heap.HasItems() ? _heap[0].timeTag : OSCTT_BiggestPossibleTimeTag();
}

OSCReceiveState* AllocateOSCReceiveState() {
  OSCReceiveState* state = korvel::TryNew<OSCReceiveState>();
  if (state == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return state;
}

void FreeOSCReceiveState(OSCReceiveState* state) { delete state; }

void OSCAcceptPacket(OSCReceiveState* state, const OSCContainer* container,
                     const OSCPacketBufferRef& packet) {
  if (state == nullptr || !packet.IsValid()) return;
  const uint32 size = packet->size;
  // Receivers fill in the size field after allocation, so the check made there does not cover it.
  if (size > kOSCPacketBufferSize) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "OSC packet size (%u bytes) is larger than its buffer (%u bytes).\n", size,
                    kOSCPacketBufferSize);
    return;
  }
  if ((size % 4) != 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "OSC packet size (%d bytes) not a multiple of 4.\n",
                    static_cast<int>(size));
    return;
  }
  (void)OSCQueuePacketData(state, packet->data, size, packet, OSCTT_Immediately());
  OSCInvokeAllMessagesThatAreReady(state, container, state->lastTimeTag);
}

bool OSCInvokeMessagesThatAreReady(OSCReceiveState* state, const OSCContainer* container,
                                   OSCTimeTag now) {
  if (state == nullptr) return false;
  state->lastTimeTag = now;
  const OSCTimeTag due = state->queue.GetEarliestTimeTag();
  // The count is tested as well because an empty queue reports the biggest tag, which a caller may
  // also pass as now.
  if (state->queue.GetNumItems() == 0 || due > now) return false;
  // The heap is read again each round because unpacking adds items. If a bundle due at 1000 holds
  // an "immediately" sub-bundle, that one becomes earliest and ends this loop; the result is then
  // true and the next call runs it.
  while (state->queue.GetNumItems() > 0 && state->queue.GetEarliestTimeTag() == due) {
    // This reference keeps the item and its packet alive after they have left the heap, until its
    // callbacks return.
    OSCQueuedDataRef item = state->queue.RemoveEarliest();
    if (item->kind == OSCQueuedData::kBundle) {
      UnpackBundle(state, *item, due);
    } else {
      InvokeMessage(state, container, *item, due);
    }
  }
  return state->queue.GetNumItems() > 0 && state->queue.GetEarliestTimeTag() <= now;
}

// Nested bundles cannot keep this going, since every element is smaller than the bundle it came
// from.
void OSCInvokeAllMessagesThatAreReady(OSCReceiveState* state, const OSCContainer* container,
                                      OSCTimeTag now) {
  while (OSCInvokeMessagesThatAreReady(state, container, now)) {
  }
}

// Looks only at the root of the heap and removes nothing, so the cost does not grow with the
// queue.
OSCTimeTag OSCGetNextEventTime(const OSCReceiveState* state) {
  return (state != nullptr) ? state->queue.GetEarliestTimeTag() : OSCTT_BiggestPossibleTimeTag();
}

}  // namespace vexo
