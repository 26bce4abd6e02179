// OSCReceive.h: the receiving half of the OSC server: pooled packet buffers, the receive state
// with its time-tag queue, the acceptance of one packet and the invocation of what falls due.
//
// A packet is an OSC 1.0 message or bundle of at most 2048 bytes. Queued messages and bundles
// point into their packet's buffer, which they share by reference, so no packet byte is copied
// after reception; nothing reads past a packet's valid bytes. Every rejection is logged and costs
// only its packet, bundle or message.
//
// Everything here runs on one server thread: the receive state is not locked. The pools lock
// themselves (unless the process runs single-threaded).
#ifndef VEXO_OSC_OSCRECEIVE_H
#define VEXO_OSC_OSCRECEIVE_H

#include "app/osc/OSCAddressSpace.h"
#include "korvel/util/Queue.h"

namespace vexo {

// The capacity of every packet buffer.
constexpr uint32 kOSCPacketBufferSize = 2048;
// The most items the time-tag queue holds; a packet or bundle element beyond is dropped.
constexpr uint32 kOSCMaxQueuedItems = 1000;
// The most addresses one unknown-pattern report lists; further new addresses are only counted.
constexpr uint32 kOSCMaxUnknownPatterns = 256;
// Unknown patterns are reported at most this often (microseconds of the receive state's clock).
constexpr uint64 kOSCUnknownPatternReportInterval = 5000000;
// Alias resolution stops once the aliased address is this long.
constexpr uint32 kOSCMaxAliasedAddressLength = 128;

// OSCPacketBuffer: one packet, received or to be sent. Shared: the session that received it and
// every queued item that points into it hold references.
class OSCPacketBuffer : public korvel::RefCountable {
 public:
  char data[kOSCPacketBufferSize];
  uint32 size = 0;  // valid bytes in data, at most kOSCPacketBufferSize
  uint32 ip = 0;    // the peer's IPv4 address; for OSC over TCP the session's numeric ID
  uint16 port = 0;  // the peer's UDP port; 0 marks a packet of OSC over TCP
};
using OSCPacketBufferRef = korvel::Ref<OSCPacketBuffer>;

// OSCAllocPacketBuffer: a pooled buffer (at most 100 idle ones are kept) with the fields set, or
// a null reference after the out-of-memory line. size is the initial size field, not a capacity;
// a size above kOSCPacketBufferSize is refused (level 2).
OSCPacketBufferRef OSCAllocPacketBuffer(uint32 size, uint32 ip, uint16 port);

// OSCQueuedData: one item of the time-tag queue: a bundle or a message inside a packet. Pooled
// (at most 100 idle ones); going back to the pool drops the packet and the aliased address.
class OSCQueuedData : public korvel::RefCountable {
 public:
  enum Kind : uint8 { kMessage = 0, kBundle = 1 };

  OSCTimeTag timeTag = 0;
  OSCPacketBufferRef packet;
  Kind kind = kMessage;
  // A bundle: its first element (16 bytes after "#bundle") and the bytes of elements.
  // A message: its address and its whole size.
  const char* data = nullptr;
  uint32 length = 0;
  // The address after alias resolution; empty when no alias applies.
  korvel::String aliasedAddress;
};
using OSCQueuedDataRef = korvel::Ref<OSCQueuedData>;

// OSCQueue: the time-tag queue: items leave earliest time tag first, and among equal time tags
// in the order they were added.
class OSCQueue {
 public:
  // Add: 0, or -1 (out-of-memory line) when the queue cannot grow.
  status_t Add(const OSCQueuedDataRef& item);
  // RemoveEarliest: the item that leaves next, or a null reference when the queue is empty.
  OSCQueuedDataRef RemoveEarliest();
  // GetEarliestTimeTag: the smallest time tag queued; OSCTT_BiggestPossibleTimeTag when empty.
  OSCTimeTag GetEarliestTimeTag() const;
  uint32 GetNumItems() const { return _heap.GetNumItems(); }
  void Clear() { _heap.Clear(); }

 private:
  struct Entry {
    OSCTimeTag timeTag = 0;
    uint64 sequence = 0;
    OSCQueuedDataRef item;
  };
  static bool Before(const Entry& a, const Entry& b) {
    return (a.timeTag != b.timeTag) ? (a.timeTag < b.timeTag) : (a.sequence < b.sequence);
  }

  korvel::Queue<Entry> _heap;  // a binary min-heap in array order
  uint64 _nextSequence = 0;
};

// OSCReceiveState: the state of OSC reception, one per process, shared by every OSC session.
struct OSCReceiveState {
  OSCQueue queue;
  // The "now" of the last OSCInvokeMessagesThatAreReady; immediately at start.
  OSCTimeTag lastTimeTag = 1;
  // The clock of the unknown-pattern report spacing; korvel::GetRunTime64 unless a test sets one.
  uint64 (*clock)() = nullptr;
  // Clock time of the last unknown-pattern report; none was made while reportedYet is false.
  uint64 lastUnknownPatternReport = 0;
  bool reportedYet = false;
  // Each address that matched no method since the last report, with how often it came.
  korvel::Hashtable<korvel::String, uint32> unknownPatternCounts;
  // Messages to new unknown addresses that did not fit into the table since the last report.
  uint32 unknownPatternsLeftOut = 0;
  // Control-name aliases: name to replacement.
  korvel::Hashtable<korvel::String, korvel::String> controlNameAliases;
  // The names visited while one alias chain is followed; empty between lookups.
  korvel::Hashtable<korvel::String, bool> aliasChainGuard;
};

// AllocateOSCReceiveState: a new state (empty queue and tables, last time tag immediately), or
// null after the out-of-memory line. The caller owns it and frees it with FreeOSCReceiveState.
OSCReceiveState* AllocateOSCReceiveState();
// FreeOSCReceiveState: destroys state with everything queued; null is ignored.
void FreeOSCReceiveState(OSCReceiveState* state);

// OSCAcceptPacket: takes one complete packet: a size that is not a multiple of 4 is refused
// (level 2); otherwise its contents are queued as due immediately and everything due at the last
// time tag runs at once. container (may be null: nothing matches) is not owned.
void OSCAcceptPacket(OSCReceiveState* state, const OSCContainer* container,
                     const OSCPacketBufferRef& packet);

// OSCInvokeMessagesThatAreReady: remembers now as the last time tag and runs every item of the
// earliest time tag T when T is at or before now: a bundle's elements are queued (they run in the
// same call, after the items of T queued before them), a message goes to the methods its
// address matches, or is counted as an unknown pattern. True when more items are due at now.
bool OSCInvokeMessagesThatAreReady(OSCReceiveState* state, const OSCContainer* container,
                                   OSCTimeTag now);
// OSCInvokeAllMessagesThatAreReady: the above until nothing more is due.
void OSCInvokeAllMessagesThatAreReady(OSCReceiveState* state, const OSCContainer* container,
                                      OSCTimeTag now);

// OSCGetNextEventTime: the smallest time tag queued, or OSCTT_BiggestPossibleTimeTag (also for
// a null state).
OSCTimeTag OSCGetNextEventTime(const OSCReceiveState* state);

// PutOSCControlNameAlias: name now resolves to alias, replacing an earlier alias; an empty alias
// removes the name's alias (-1 when it had none). 0 or -1.
status_t PutOSCControlNameAlias(OSCReceiveState* state, const char* name, const char* alias);
// ClearOSCControlNameAliases: removes every alias.
void ClearOSCControlNameAliases(OSCReceiveState* state);

// ResolveOSCControlNameAlias: follows name's alias chain to a name without alias, or to a name
// already visited in this chain, and returns the last name reached (name itself without alias).
korvel::String ResolveOSCControlNameAlias(OSCReceiveState* state, const korvel::String& name);

// OSCResolveAliasedAddress: rewrites a message address through the aliases: the whole address,
// then each part between "/" and "." separators, until nothing changes, a form repeats or it
// reaches kOSCMaxAliasedAddressLength characters. False when the message is to be dropped (it
// resolved to "/null", or a part to "null"); otherwise aliased is the address to dispatch, or
// empty when it is the address as received.
bool OSCResolveAliasedAddress(OSCReceiveState* state, const char* address,
                              korvel::String& aliased);

// OSCCountUnknownPattern: counts a dispatched address that matched no method. The first one, and
// the first after kOSCUnknownPatternReportInterval has passed since the last report, reports every
// counted address but "/interface" with its count at level 3 (when the warnings are enabled) and
// clears the counts.
void OSCCountUnknownPattern(OSCReceiveState* state, const char* address);

// The process-wide switch for the unknown-pattern report, true at start. Changing it logs at
// level 4; setting the value it has logs nothing.
bool GetOSCUnknownPatternWarningsEnabled();
void SetOSCUnknownPatternWarningsEnabled(bool enabled);

}  // namespace vexo

#endif
