#include "app/osc/OSCReceive.h"

#include <gtest/gtest.h>

#include "app/osc/OSCTestSupport.h"
#include "korvel/util/ObjectPool.h"

namespace vexo {
namespace {

using testing::Bundle;
using testing::Bytes;
using testing::Message;
using testing::OSCLogRecorder;
using testing::PutBE32;
using Names = std::vector<std::string>;

constexpr OSCTimeTag kLater = 0xE000000000000000ULL;  // far in the future of the start time tag

class OSCReceive : public testing::OSCReceiveFixture {};

TEST_F(OSCReceive, PingWithEmptyTypeTagsIsDispatchedAtOnce) {
  const Bytes ping = Message("/ping");
  ASSERT_EQ(12u, ping.size());
  Feed(ping, {}, 0x7F000002, 4242);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("ping", calls[0].method);
  EXPECT_EQ((Bytes{',', 0, 0, 0}), calls[0].arguments);
  EXPECT_EQ(OSCTT_Immediately(), calls[0].timeTag);
  EXPECT_EQ(0x7F000002u, calls[0].ip);
  EXPECT_EQ(4242, calls[0].port);
  EXPECT_EQ(0u, state->queue.GetNumItems());
}

TEST_F(OSCReceive, ArgumentsReachTheMethodUnchanged) {
  Bytes data;
  PutBE32(data, 7);
  data.insert(data.end(), {'h', 'i', 0, 0});
  Feed(Message("/set", ",is", data));
  ASSERT_EQ(Names{"set"}, CalledNames());
  Bytes expected = {',', 'i', 's', 0};
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(expected, calls[0].arguments);
}

// Each malformed packet costs only itself: its line is logged, no method runs, and the next good
// packet is dispatched. The tail bytes stand in the buffer after the valid bytes: a reader that
// looked past the packet's size would find a well-formed message there.
struct BadPacket {
  const char* what;
  Bytes bytes;
  Bytes tail;
  int level;
  std::string line;
};

Bytes Raw(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes ElementWithSize(uint32 size, const Bytes& body) {
  Bytes b;
  PutBE32(b, size);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes BundleBytes(const Bytes& elements) {
  Bytes b = Bundle(OSCTT_Immediately(), {});
  b.insert(b.end(), elements.begin(), elements.end());
  return b;
}

TEST_F(OSCReceive, MalformedPacketsAreRefusedWithTheirLine) {
  const std::vector<BadPacket> cases = {
      {"size not a multiple of 4", Raw(std::string("/ping\0\0\0,\0\0\0x", 13)), {}, 2,
       "OSC packet size (13 bytes) not a multiple of 4."},
      {"bundle without its time tag", Raw(std::string("#bundle\0\0\0\0\0", 12)),
       {0, 0, 0, 1}, 2, "Bundle message too small (12 bytes) for time tag."},
      {"element size not a multiple of 4", BundleBytes(ElementWithSize(6, Message("/go"))), {}, 2,
       "Bad size count 6 in bundle (not a multiple of 4)."},
      {"element larger than the bundle", BundleBytes(ElementWithSize(64, Message("/go"))), {}, 2,
       "Bad size count 64 in bundle (only 8 bytes left in entire bundle)."},
      {"element size beyond the valid bytes", BundleBytes(ElementWithSize(8, {})),
       Message("/go"), 2, "Bad size count 8 in bundle (only 0 bytes left in entire bundle)."},
      {"address without its NUL", Raw("/pin"), Raw(std::string("g\0\0\0,\0\0\0", 8)), 2,
       "Bad message name string: DataAfterAlignedString: Unreasonably long string"},
      {"non-zero pad byte", Raw(std::string("/stop\0\0", 7) + "x"), {}, 2,
       "Bad message name string: Incorrectly padded string."},
      {"padding past the valid bytes", Raw("/abc"), Raw(std::string("\0\0\0\0", 4)), 2,
       "Bad message name string: DataAfterAlignedString: Unreasonably long string"},
      {"address without /", Message("go"), {}, 2, "Invalid address: \"go\" does not begin with /"},
      {"unterminated {", Message("/moveb{"), {}, 3, "Unterminated { in pattern \".../{/...\""},
      {"spurious }", Message("/mo}y"), {}, 3, "Spurious } in pattern \".../}y/...\""},
      {"trailing backslash", Message("/go\\"), {}, -1, ""},
  };
  for (const BadPacket& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    OSCLogRecorder log;
    Feed(c.bytes, c.tail);
    EXPECT_TRUE(calls.empty());
    if (c.level >= 0) {
      EXPECT_EQ(1, log.Count(c.level, c.line));
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
    Feed(Message("/go"));
    EXPECT_EQ(Names{"go"}, CalledNames());
    EXPECT_EQ(0u, state->queue.GetNumItems());
  }
}

TEST_F(OSCReceive, EmptyBundleDoesNothing) {
  OSCLogRecorder log;
  const Bytes empty = Bundle(OSCTT_Immediately(), {});
  ASSERT_EQ(16u, empty.size());
  Feed(empty);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(0u, state->queue.GetNumItems());
}

TEST_F(OSCReceive, NullAddressIsDroppedWithoutAnyAlias) {
  OSCLogRecorder log;
  Feed(Message("/null"));
  Feed(Message("/nullx"));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(0, log.CountContaining("\"/null\""));
  EXPECT_EQ(1, log.CountContaining("\"/nullx\""));
}

TEST_F(OSCReceive, BadElementDropsTheRestOfItsBundleOnly) {
  Bytes elements;
  for (const Bytes& e : {Message("/go"), Message("/stop")}) {
    elements.insert(elements.end(), {0, 0, 0, static_cast<uint8>(e.size())});
    elements.insert(elements.end(), e.begin(), e.end());
  }
  const Bytes bad = ElementWithSize(5, Message("/log"));
  elements.insert(elements.end(), bad.begin(), bad.end());
  OSCLogRecorder log;
  Feed(BundleBytes(elements));
  EXPECT_EQ((Names{"go", "stop"}), CalledNames());
  EXPECT_EQ(1, log.Count(2, "Bad size count 5 in bundle (not a multiple of 4)."));
}

TEST_F(OSCReceive, FutureBundleWaitsWhileImmediateMessagesRun) {
  Feed(Bundle(kLater, {Message("/go")}));
  Feed(Message("/stop"));
  EXPECT_EQ(Names{"stop"}, CalledNames());
  EXPECT_EQ(kLater, OSCGetNextEventTime(state));
  EXPECT_FALSE(OSCInvokeMessagesThatAreReady(state, &container, kLater - 1));
  EXPECT_EQ(Names{"stop"}, CalledNames());
  OSCInvokeAllMessagesThatAreReady(state, &container, kLater);
  EXPECT_EQ((Names{"stop", "go"}), CalledNames());
  EXPECT_EQ(kLater, calls[1].timeTag);
  EXPECT_EQ(OSCTT_BiggestPossibleTimeTag(), OSCGetNextEventTime(state));
}

TEST_F(OSCReceive, EqualFutureTagsRunInArrivalOrderAfterBothBundlesAreUnpacked) {
  Feed(Bundle(kLater, {Message("/go"), Message("/stop")}));
  Feed(Bundle(kLater, {Message("/log"), Message("/ping")}));
  ASSERT_EQ(2u, state->queue.GetNumItems());
  OSCInvokeAllMessagesThatAreReady(state, &container, kLater + 5);
  ASSERT_EQ((Names{"go", "stop", "log", "ping"}), CalledNames());
  // When the first element runs, both bundles have been unpacked: the other three wait.
  EXPECT_EQ(3u, calls[0].queuedDuringCall);
  EXPECT_EQ(0u, calls[3].queuedDuringCall);
}

TEST_F(OSCReceive, SubBundleTagsDecideWhenItsElementsRun) {
  // Tagged 0 or 1 the sub-bundle runs at once, before the rest of its enclosing bundle; tagged
  // like its bundle it runs after the bundle's other elements.
  struct Case {
    OSCTimeTag subTag;
    Names atOuterTime;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {0, {"go", "stop"}, false},
      {OSCTT_Immediately(), {"go", "stop"}, false},
      {kLater, {"stop", "go"}, false},
      {kLater - 1, {"stop"}, true},
      {kLater + 5, {"stop"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subTag);
    calls.clear();
    OSCLogRecorder log;
    Feed(Bundle(kLater, {Bundle(c.subTag, {Message("/go")}), Message("/stop")}));
    OSCInvokeAllMessagesThatAreReady(state, &container, kLater);
    EXPECT_EQ(c.atOuterTime, CalledNames());
    const std::string line = "Time tag of sub-bundle (" + std::to_string(c.subTag) +
                             ") is before time tag of enclosing bundle (" +
                             std::to_string(kLater) + ").";
    EXPECT_EQ(c.dropped ? 1 : 0, log.Count(2, line));
    OSCInvokeAllMessagesThatAreReady(state, &container, OSCTT_BiggestPossibleTimeTag() - 1);
    state->lastTimeTag = OSCTT_Immediately();
  }
}

TEST_F(OSCReceive, FullQueueDropsFurtherPacketsAndKeepsWhatWaits) {
  for (uint32 i = 0; i < kOSCMaxQueuedItems; i++) Feed(Bundle(kLater + i, {Message("/go")}));
  ASSERT_EQ(kOSCMaxQueuedItems, state->queue.GetNumItems());
  OSCLogRecorder log;
  Feed(Message("/stop"));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(1, log.Count(2, "OSC time-tag queue is full (1000 items); dropped 12 bytes of OSC "
                            "data."));
  OSCInvokeAllMessagesThatAreReady(state, &container, kLater + kOSCMaxQueuedItems);
  EXPECT_EQ(kOSCMaxQueuedItems, calls.size());
  EXPECT_EQ(kLater + kOSCMaxQueuedItems - 1, calls.back().timeTag);
}

TEST_F(OSCReceive, BundleMeetingTheFullQueueDropsItsRestWithOneLine) {
  for (uint32 i = 0; i + 2 < kOSCMaxQueuedItems; i++) Feed(Bundle(kLater + 1, {Message("/go")}));
  Feed(Bundle(kLater, {Message("/stop"), Message("/log"), Message("/ping"), Message("/get")}));
  OSCLogRecorder log;
  OSCInvokeAllMessagesThatAreReady(state, &container, kLater);
  EXPECT_EQ((Names{"stop", "log"}), CalledNames());
  EXPECT_EQ(1, log.Count(2, "OSC time-tag queue is full (1000 items); dropped 32 bytes of OSC "
                            "data."));
  EXPECT_EQ(kOSCMaxQueuedItems - 2, state->queue.GetNumItems());
}

TEST_F(OSCReceive, PacketSizeBeyondTheBufferIsRefused) {
  OSCPacketBufferRef p = OSCAllocPacketBuffer(12, 0, 0);
  ASSERT_TRUE(p.IsValid());
  std::memcpy(p->data, Message("/go").data(), 12);
  p->size = kOSCPacketBufferSize + 4;
  OSCLogRecorder log;
  OSCAcceptPacket(state, &container, p);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(1, log.Count(2, "OSC packet size (2052 bytes) is larger than its buffer (2048 "
                            "bytes)."));
}

TEST_F(OSCReceive, QueueRemovesEarliestTagFirstAndEqualTagsInArrivalOrder) {
  OSCQueue queue;
  const std::vector<OSCTimeTag> tags = {9, 3, 7, 3, 1, 9, 3};
  for (size_t i = 0; i < tags.size(); i++) {
    OSCQueuedDataRef item(new OSCQueuedData);
    item->timeTag = tags[i];
    item->length = static_cast<uint32>(i);
    ASSERT_EQ(0, queue.Add(item));
  }
  std::vector<std::pair<OSCTimeTag, uint32>> order;
  while (queue.GetNumItems() > 0) {
    OSCQueuedDataRef item = queue.RemoveEarliest();
    order.push_back({item->timeTag, item->length});
  }
  const std::vector<std::pair<OSCTimeTag, uint32>> expected = {{1, 4}, {3, 1}, {3, 3}, {3, 6},
                                                               {7, 2}, {9, 0}, {9, 5}};
  EXPECT_EQ(expected, order);
  EXPECT_FALSE(queue.RemoveEarliest().IsValid());
  EXPECT_EQ(OSCTT_BiggestPossibleTimeTag(), queue.GetEarliestTimeTag());
}

// Makes the next allocation fail; the pools are emptied first, so an obtain really allocates.
class FailNextAllocation {
 public:
  FailNextAllocation() {
    korvel::AbstractObjectRecycler::GlobalFlushAllCachedObjects();
    korvel::SetFailingAllocations(1);
  }
  ~FailNextAllocation() { korvel::SetFailingAllocations(0); }
};

TEST_F(OSCReceive, ExhaustedItemPoolDropsOnlyTheNewItem) {
  Feed(Bundle(kLater, {Message("/go")}));
  Feed(Bundle(kLater, {Message("/stop")}));
  OSCPacketBufferRef packet = OSCAllocPacketBuffer(12, 0, 0);
  ASSERT_TRUE(packet.IsValid());
  std::memcpy(packet->data, Message("/log").data(), 12);
  OSCLogRecorder log;
  {
    FailNextAllocation failing;
    OSCAcceptPacket(state, &container, packet);
  }
  EXPECT_EQ(1, log.CountContaining("ERROR--OUT OF MEMORY!"));
  EXPECT_EQ(1, log.Count(2, "Not enough memory for queued data!"));
  EXPECT_TRUE(calls.empty());
  OSCInvokeAllMessagesThatAreReady(state, &container, kLater);
  EXPECT_EQ((Names{"go", "stop"}), CalledNames());
}

TEST_F(OSCReceive, ExhaustedNodePoolSkipsOnlyThatMethod) {
  korvel::AbstractObjectRecycler::GlobalFlushAllCachedObjects();
  // Puts one queued item into its pool's cache: only the callback node must allocate below.
  Feed(Message("/nothing"));
  OSCLogRecorder log;
  {
    korvel::SetFailingAllocations(1);
    Feed(Message("/set*"));
    korvel::SetFailingAllocations(0);
  }
  EXPECT_EQ((Names{"setblockwf", "setblock", "setwf"}), CalledNames());
  EXPECT_EQ(1, log.Count(1, "No memory for callback node; not invoking set"));
}

TEST_F(OSCReceive, PacketBuffersNeverExceedTheirCapacity) {
  OSCLogRecorder log;
  EXPECT_FALSE(OSCAllocPacketBuffer(kOSCPacketBufferSize + 4, 0, 0).IsValid());
  EXPECT_EQ(1, log.Count(2, "OSC packet buffer of 2052 bytes asked for; buffers hold 2048."));
  OSCPacketBufferRef p = OSCAllocPacketBuffer(kOSCPacketBufferSize, 1, 2);
  ASSERT_TRUE(p.IsValid());
  EXPECT_EQ(kOSCPacketBufferSize, p->size);
  EXPECT_EQ(1u, p->ip);
  EXPECT_EQ(2, p->port);
}

}  // namespace
}  // namespace vexo
