// The I/O points of a hardware configuration: one record per audio channel that enters or leaves
// a DSP, each with the HSB channel that carries it, then the blocks of points rescheduled so that
// the channels that must be low get the low numbers.
#include <new>

#include "app/mixerd/KZ700ConfigGenerator.h"
#include "app/mixerd/KZ700ConfigGeneratorFields.h"

namespace vexo {

using namespace configfields;

namespace {

// Two-bit use marks and subchain counters of frame identifiers 0 to 63; identifiers above have
// neither (their counter reads 0 and marks are dropped).
struct SubchainCounters {
  // The value read as a frame's subchain ID. It starts at 0 and moves only in Advance, so points
  // built between two Advance calls read the same number.
  uint8 counter[kNumFrameIds] = {};
  // Bit 1 is set for frames that a row's first points involve, bit 2 for frames that carry a
  // second point. Repeated marking is harmless because the bits are ORed: eight channels of a row
  // still count as one.
  uint8 marks[kNumFrameIds] = {};

  uint8 Get(int32 id) const { return (id >= 0 && id < kNumFrameIds) ? counter[id] : 0; }
  void Mark(int32 id, uint8 bit) {
    if (id >= 0 && id < kNumFrameIds) marks[id] |= bit;
  }
  void ClearMarks() {
    for (uint8& m : marks) m = 0;
  }
  // Every frame carrying bit 0, then every one carrying bit 1, counts one subchain more.
  void Advance() {
    // A frame holding both bits is counted twice, once per pass. This matches the second points,
    // which use Get + 1 when they sit on the same frame as the first: with the counter at 4 the
    // row uses 4 and 5, and the next row must start at 6.
    for (uint8 bit = 1; bit <= 2; bit <<= 1) {
      for (int32 i = 0; i < kNumFrameIds; i++) {
        if (marks[i] & bit) counter[i]++;
      }
    }
    ClearMarks();
  }
};

// Control-layer indices in use, per kind 0 to 2, with the smallest free one of each kind.
struct IndexUse {
  korvel::Hashtable<int32, bool> used[3];
  // A cursor that only moves up. Entries are not removed from used, so all indices below the
  // cursor stay taken and the search need not restart at 0.
  int32 lowestFree[3] = {0, 0, 0};

  // The smallest index >= 0 of the kind not yet used, marked used; -1 when memory runs out.
  int32 TakeLowestFree(int32 kind) {
    while (used[kind].ContainsKey(lowestFree[kind])) lowestFree[kind]++;
    // The cursor itself is not advanced here; the next call steps over the index because it is
    // then in used. With 0, 1 and 3 in use, the first call returns 2 and the next one 4.
    const int32 idx = lowestFree[kind];
    if (used[kind].Put(idx, true) != B_NO_ERROR) return -1;
    return idx;
  }
};

// a + b as the 16-bit fields take it: biases come from the configuration and may be anything.
int32 Wrapped(int32 a, int32 b) {
  // The sum is formed in unsigned arithmetic because signed overflow is undefined behaviour, and a
  // bias read from the configuration could cause it.
  return static_cast<int32>(static_cast<uint32>(a) + static_cast<uint32>(b));
}

// "stp" + 1 limited to 0..2.
int32 KindOfSubtype(int32 stp) { return (stp < 0) ? 0 : ((stp == 0) ? 1 : 2); }

// "defaultchantype" can hold any number, but the result indexes the three-element arrays of
// IndexUse, so it has to be limited before it is used as a kind.
int32 ClampKind(int32 v) { return (v < 0) ? 0 : ((v > 2) ? 2 : v); }

// Channels of these types draw a number of their own from the counter L in GenerateIOPoints; the
// others get link channel -1 and are passed over when blocks are joined and renumbered.
bool TakesHSBChannel(int32 type) { return type == 0 || type == 3 || type == 5 || type == 7; }

// Removing the field first keeps a single value in it when a configuration is generated again. A
// plain add would leave the old value in front, and that is the one FindInt32 without an index
// would read.
void WriteRowBase(Message& row, const char* field, int32 value) {
  (void)row.RemoveName(field);
  (void)row.AddInt32(field, value);
}

// A block's sort key (channel group high, affinity low) with the group it stands for.
struct BlockKey {
  // The group number times 65536 plus the affinity. The group is stored separately as well, so
  // that after sorting the block can be looked up without unpacking the key.
  uint32 key;
  int32 group;
};

int CompareBlockKeyItems(const BlockKey& a, const BlockKey& b, void*) {
  return CompareBlockKeys(a.key, b.key);
}

int CompareChannels(const int16& a, const int16& b, void*) {
  return (a < b) ? -1 : ((a > b) ? 1 : 0);
}

// Every point with a key (keyOf true) takes the lowest affinity among the points of its key;
// true when a point lowered the value already recorded for its key.
template <typename KeyOf>
bool SmoothAffinities(IOPointList& points, KeyOf keyOf) {
  // Two passes are needed: the first finds the lowest affinity of each key, the second writes it
  // back to the points. Points that keyOf rejects are neither read nor changed.
  korvel::Hashtable<int32, int32> lowest;
  bool changed = false;
  const uint32 n = points.GetNumItems();
  int32 key;
  for (uint32 i = 0; i < n; i++) {
    const IOPoint& p = points[i];
    if (!keyOf(p, key)) continue;
    int32* rec = lowest.GetValue(key);
    if (rec == nullptr) {
      (void)lowest.Put(key, p.lowChannelAffinity);
    } else if (*rec > p.lowChannelAffinity) {
      *rec = p.lowChannelAffinity;
      // Set only when a later point undercuts an earlier one. Affinities 3 then 1 under one key
      // give true; 1 then 3 give false, although the second point is still set to 1 below.
      changed = true;
    }
  }
  for (uint32 i = 0; i < n; i++) {
    if (!keyOf(points[i], key)) continue;
    const int32* rec = lowest.GetValue(key);
    // A key has no record if its Put failed; its points then keep the affinity they had.
    if (rec != nullptr) points[i].lowChannelAffinity = *rec;
  }
  return changed;
}

// Joins every set of blocks that share channels, directly or through other blocks, in one pass:
// the result of repeating the single join until no two blocks share a channel. Each joined set
// keeps the identifier of its block met first walking from the end of the list, the one that a
// single join never moves. False when nothing was joined or memory ran out.
bool JoinAllIntersectingBlocks(IOPointList& points) {
  // This is a union-find over groups. Each group gets a position when it is first met, parent
  // links positions into trees, and owner remembers one position per channel, which is enough
  // because later users of the channel are joined to it.
  korvel::Hashtable<int32, uint32> order;  // group -> position met walking from the end
  korvel::Queue<int32> groups;
  korvel::Queue<uint32> parent;
  korvel::Hashtable<int16, uint32> owner;  // channel -> position of a group using it
  // Returns the root of a position and shortens the path on the way. For the chain 3 -> 2 -> 1 ->
  // 0, find(3) points 3 at 1, moves to 1 and ends at 0.
  const auto find = [&parent](uint32 x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  bool joined = false;
  const uint32 n = points.GetNumItems();
  // The test runs before the decrement, so the unsigned index stops correctly at 0 and an empty
  // list is not entered.
  for (uint32 i = n; i-- > 0;) {
    const IOPoint& p = points[i];
    const uint32* known = order.GetValue(p.channelGroupID);
    uint32 pos;
    if (known != nullptr) {
      pos = *known;
    } else {
      pos = groups.GetNumItems();
      // Running out of memory here or below returns before the list has been touched; identifiers
      // are rewritten only in the last loop.
      if (order.Put(p.channelGroupID, pos) != B_NO_ERROR ||
          groups.AddTail(p.channelGroupID) != B_NO_ERROR || parent.AddTail(pos) != B_NO_ERROR)
        return false;
    }
    // A point without a channel still registers its group above, so the lookup in the last loop
    // finds a position for it.
    if (p.linkChannel < 0) continue;
    const uint32* other = owner.GetValue(p.linkChannel);
    if (other == nullptr) {
      if (owner.Put(p.linkChannel, pos) != B_NO_ERROR) return false;
      continue;
    }
    const uint32 a = find(*other), b = find(pos);
    if (a == b) continue;
    // With groups met in the order 7, 4, 9 (positions 0, 1, 2), joining 9 with 4 and then 9 with 7
    // leaves 0 as the root, so all three become group 7.
    parent[(a < b) ? b : a] = (a < b) ? a : b;  // the earlier position stays the root
    joined = true;
  }
  if (!joined) return false;
  for (uint32 i = 0; i < n; i++) {
    IOPoint& p = points[i];
    p.channelGroupID = groups[find(*order.GetValue(p.channelGroupID))];
  }
  return true;
}

const char* AffinityName(int32 a) {
  switch (a) {
    case kAffinityNeedsLow:
      return "NeedsLow";
    case kAffinityPreferLow:
      return "PreferLow";
    case kAffinityAnywhere:
      return "Anywhere";
    case kAffinityNotUsed:
      return "NotUsed";
    default:
      return "???";
  }
}

}  // namespace

// Orders by link channel, then group, then index, so points without a channel (-1) come first. The
// group identifiers are compared instead of subtracted because a difference of two 32-bit values
// could overflow.
int CompareIOPoints(const IOPoint& a, const IOPoint& b, void*) {
  if (a.linkChannel != b.linkChannel) return a.linkChannel - b.linkChannel;
  if (a.channelGroupID != b.channelGroupID) return (a.channelGroupID < b.channelGroupID) ? -1 : 1;
  return static_cast<int>(a.praxIndex) - static_cast<int>(b.praxIndex);
}

// Walks frames, slots, rows and channels, appending points with provisional channel numbers. It
// also writes "_" fields into the rows of config: the channel bases among them must be renumbered
// together with the points, which RescheduleIOPoints does through MoveChannels. An early return on
// lack of memory leaves both points and config partly filled.
void KZ700ConfigGenerator::GenerateIOPoints(const TargetDSPSet& targets, Message& config,
                                            const Message* sendOptions, IOPointList& points) {
  int32 L = 0;  // HSB channel counter
  int32 G = 0;  // channel group counter
  // One set of counters serves the whole configuration, since a row in one frame can put points on
  // another frame and so use up a subchain there.
  SubchainCounters sub;
  const HostFrameTable hosts(config);

  // The control-layer indices the configuration already uses, per kind.
  IndexUse use;
  // This pass has to finish before the main walk. Otherwise a channel with a negative "cdx" could
  // be handed an index that a later row names explicitly.
  ForEachTakingPartFrame(config, [&use](int32, const Message& state) {
    ForEachCard(state, 0, [&use](uint32, Message& card) {
      MessageRef row, channel;
      for (uint32 r = 0; card.FindMessage("row", r, row) == B_NO_ERROR; r++) {
        if (!row()) continue;
        for (uint32 c = 0; row()->FindMessage("channel", c, channel) == B_NO_ERROR; c++) {
          int32 cdx, stp;
          if (!channel() || channel()->FindInt32("cdx", cdx) != B_NO_ERROR || cdx < 0) continue;
          const int32 kind =
              (channel()->FindInt32("stp", stp) == B_NO_ERROR) ? KindOfSubtype(stp) : 0;
          (void)use.used[kind].Put(cdx, true);
        }
      }
    });
  });

  MessageRef state, slot, card, row, channel;
  // The zeros go out before the walk, so that a row's own bundle assignment, sent further down, is
  // the later message for its frame.
  for (int32 b = 2; b <= 9; b++) SendCobranetBundleAssignment(targets, b, 0);

  for (int32 f = 0;; f++) {
    bool exists;
    if (!GetActiveFrameState(config, f, exists, state)) {
      // A frame that exists but takes no part is skipped, while the first index without an entry
      // ends the walk.
      if (!exists) break;
      continue;
    }
    LogTime(korvel::LOG_LEVEL_DEBUG, " Begin I/O points for frame %lu...\n",
            static_cast<unsigned long>(f));
    // F starts as the frame's own index, but a row of the host entry can replace it with its
    // execute frame. It is declared outside the slot loop, so the new value also holds for the
    // rows and slots that follow.
    int32 F = f;
    for (int32 s = 0; state()->FindMessage("slot", static_cast<uint32>(s), slot) == B_NO_ERROR;
         s++) {
      if (GetSlotCard(slot, card) == nullptr) continue;
      Message& cardMsg = *card();
      int32 dspid;
      const bool hasDSP = cardMsg.FindInt32("dspid", dspid) == B_NO_ERROR && dspid >= 0;
      if (hasDSP && dspid >= kNumFrameIds) continue;  // the mapping logged and skipped it
      // Slots above 3 count one lower, as in HostFrameTable: slot 5 becomes 4. Slot 3 and the
      // slots of the host entry become 127, and slots 0 to 2 of other frames stay as they are.
      const int32 slotNumber = (s == 3 || f == kHostEntry) ? 127 : ((s > 3) ? s - 1 : s);
      const int32 defaultType = FindInt32Or(cardMsg, "defaultchantype", 0);
      // A row with "nosubchainid" leaves its marks standing for the next row. Clearing here stops
      // the marks of a card's last row from being counted in the next card.
      sub.ClearMarks();
      // Leaves eight numbers per row for the first points and puts the separately numbered second
      // points behind them. With L = 40 and two rows, 40 to 55 are left for the rows and the bank
      // starts at 56.
      const int32 bankStart = L + 8 * static_cast<int32>(cardMsg.GetNumValuesInName("row"));
      int32 B = bankStart;
      bool secondPoints = false;

      for (int32 r = 0; cardMsg.FindMessage("row", static_cast<uint32>(r), row) == B_NO_ERROR;
           r++) {
        if (!row()) continue;
        Message& rowMsg = *row();
        bool hasExecuteOn;
        int32 executeOn = 0;
        if (!ReadRowFrame(rowMsg, f, s, r, hasExecuteOn, executeOn)) continue;

        // The row's settings.
        uint8 dynamics = 0;
        int32 delayMs = 0;
        MessageRef plugins;
        if (rowMsg.FindMessage("plugins", plugins) == B_NO_ERROR && plugins()) {
          // The code is 0 without dynamics, 2 for "comptype" 2 and 1 for other compressor types.
          if (FindFlag(*plugins(), "dynamics"))
            dynamics = (FindInt32Or(*plugins(), "comptype", 0) == 2) ? 2 : 1;
          if (FindFlag(*plugins(), "delay")) delayMs = FindInt32Or(*plugins(), "delayms", 0);
        }
        // The mode decides how many points a channel yields: two for 1, 2, 4, 5 and from 6 up,
        // otherwise one. It also selects the frames, groups and channel numbers below.
        const int32 mode = FindInt32Or(rowMsg, "remotemode", 0);
        const bool disableExpansion = FindFlag(rowMsg, "disableexpansion");
        const bool disableLinkXmit = FindFlag(rowMsg, "disablelinkxmit");
        const bool forceMeterFrame = FindFlag(rowMsg, "forcemeterframe");
        const bool disablePassthroughs = FindFlag(rowMsg, "disablepassthroughs");
        const bool disableChannels = FindFlag(rowMsg, "disablechannels");
        int32 v;
        // An absent field and a field of 0 differ: absent gives a bias of 0, while a stored 0
        // gives 8 and a stored -8 gives 0.
        const int32 expBias =
            (rowMsg.FindInt32("expansionchannelbias", v) == B_NO_ERROR) ? Wrapped(v, 8) : 0;
        const int32 xmitBias = FindInt32Or(rowMsg, "linkxmitchannelbias", 8);
        const int32 rowSubtype = FindInt32Or(rowMsg, "forcechannelsubtype", -1);
        const int32 meterBias = FindInt32Or(rowMsg, "fixmetersubchainbias", 0);

        // Written before the channels draw their numbers, so it holds the number the row's first
        // channel will take if its type takes one.
        WriteRowBase(rowMsg, "_linkBase", L);

        // The processing frame P and the partner frame Q.
        int32 P = F, Q = F;
        // In modes 3 and 5 the card's own DSP processes and "executeon" names the partner Q. In
        // modes 1 and 4 P stays at F. In the remaining modes "executeon" moves the processing
        // itself.
        if (mode == 3 || mode == 5) {
          if (hasDSP) P = dspid;
          if (hasExecuteOn) Q = executeOn;
        } else if (mode != 1 && mode != 4 && hasExecuteOn) {
          P = executeOn;
          if (f == kHostEntry) F = P;
        }
        // In mode 4 "executeon" does not move the processing; it only names this meter frame.
        const uint8 tplmMeter = (mode == 4 && hasExecuteOn) ? static_cast<uint8>(executeOn) : 127;
        LogTime(korvel::LOG_LEVEL_DEBUG, "   Begin I/O points for frame %lu, slot %lu, bank %lu...\n",
                static_cast<unsigned long>(F), static_cast<unsigned long>(slotNumber),
                static_cast<unsigned long>(r));

        const bool remote = mode != 0 || P != F || f == kHostEntry;
        // 127 and 2 are what remains when P has no host in the table, and also for rows that are
        // not remote, where no lookup is made.
        uint8 X = 127, Y = 2;
        if (remote) {
          if (!hosts.Find(static_cast<uint32>(P), X, Y)) {
            X = 127;
            Y = 2;
          }
          if (mode == 1) Y = static_cast<uint8>(slotNumber);
        }

        uint8 position = 0;
        // Counts only channels without an HSB number of their own. L stands still for those, so
        // this offset is what gives them successive expansion channels.
        int32 rowCounter = 0;
        if (!disableChannels) {
          for (int32 c = 0;
               rowMsg.FindMessage("channel", static_cast<uint32>(c), channel) == B_NO_ERROR; c++) {
            int32 cdx;
            // A channel without "cdx" yields no point and uses up neither a channel number nor a
            // subchain position.
            if (!channel() || channel()->FindInt32("cdx", cdx) != B_NO_ERROR) continue;
            const Message& ch = *channel();
            const int32 chanSubtype = FindInt32Or(ch, "forcechannelsubtype", rowSubtype);
            int32 stp;
            const bool hasStp = ch.FindInt32("stp", stp) == B_NO_ERROR;
            // When no forced subtype applies, this -1 ends up as 255 in the 8-bit subtype field.
            if (!hasStp) stp = -1;
            int32 type = hasStp ? KindOfSubtype(stp) : defaultType;
            if (cdx < 0) {
              cdx = use.TakeLowestFree(ClampKind(type));
              if (cdx < 0) {
                LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__,
                        __LINE__);
                return;
              }
            }
            const bool takes = TakesHSBChannel(type);
            const int32 link = takes ? L++ : -1;
            // Type 3 can only come from the card's default type, because KindOfSubtype yields 0 to
            // 2. In these modes the second point carries type 3 instead.
            if ((mode == 2 || mode == 4) && type == 3) type = 0;
            sub.Mark(P, 1);
            if (type != 5) sub.Mark(F, 1);

            IOPoint pt;
            pt.praxFrame = static_cast<uint8>(P);
            // The counter is read before the row's Advance, so the ID is the same for all first
            // points of the row.
            pt.subchainID = sub.Get(P);
            pt.subchainPosition = position;
            pt.linkChannel = static_cast<int16>(link);
            pt.channelType = static_cast<uint8>(mode == 5 ? 6 : type);
            pt.channelSubtype = static_cast<uint8>(chanSubtype >= 0 ? chanSubtype : stp);
            pt.attenuation = hasStp ? 0 : 2;
            pt.dynamicsCode = dynamics;
            // Stored as ten units per millisecond in 16 bits: 6553 ms gives 65530, the largest
            // that fits, and 6554 ms wraps to 4.
            pt.delay = static_cast<uint16>(10u * static_cast<uint32>(delayMs));
            // In mode 5 the first point carries index 0, and the real index goes to the second
            // point on the partner frame.
            pt.praxIndex = static_cast<uint16>(mode == 5 ? 0 : cdx);
            const bool local = mode == 0 && f != kHostEntry;
            pt.slot = local ? static_cast<uint8>(slotNumber) : 127;
            pt.physicalFrame = local ? static_cast<uint8>(F) : 127;
            // Rows are eight channels wide on the card, so channel 3 of row 2 is 19. The row index
            // counts skipped rows too.
            pt.cardChannel = static_cast<uint8>(c + 8 * r);
            pt.expansionFrame = disableExpansion ? 127 : X;
            pt.expansionSlot = Y;
            int32 exp = expBias;
            if (remote && !disableExpansion) {
              // With link 20 and a bias of 8 the result is 28. For channels without a number, L =
              // 16 and no bias give 16, 17, 18 in turn. Local rows keep the bare bias.
              exp = Wrapped(takes ? link : L + (rowCounter++), expBias);
            }
            pt.expansionChannel = static_cast<int16>(exp);
            if (c == 0) WriteRowBase(rowMsg, "_expBase", exp);
            pt.linkXmitFrame = (takes && mode == 0 && !disableLinkXmit) ? static_cast<uint8>(F) : 127;
            // A local row transmits on the link channel itself; a remote one shifts it by the
            // bias, so link 20 becomes 28 with the default of 8. Without a transmit frame the
            // channel is -1.
            pt.linkXmitChannel = (pt.linkXmitFrame == 127 || mode != 0)
                                     ? -1
                                     : static_cast<int16>(Wrapped(link, remote ? xmitBias : 0));
            int32 meter;
            if (mode == 2 || mode == 4 || forceMeterFrame) {
              meter = P;
            } else if (mode == 0) {
              meter = pt.physicalFrame;
            } else if (mode == 5) {
              meter = Q;
            } else {
              meter = 127;
            }
            pt.meterFrame = static_cast<uint8>(meter);
            // A meter frame of 127 means none and has no counter, so its subchain ID is 0.
            pt.meterSubchainID = (meter < kNumFrameIds) ? sub.Get(meter) : 0;
            pt.tplmMeterFrame = tplmMeter;
            // Modes 2 and 4 put the first point in group G + 1. The second point goes to G in mode
            // 2 and to G + 1 in the other two-point modes, so in mode 4 both share one block.
            pt.channelGroupID = (mode == 2 || mode == 4) ? G + 1 : G;
            pt.lowChannelAffinity = takes ? kAffinityNeedsLow : kAffinityNotUsed;
            if (mode == 5) pt.lowChannelAffinity = kAffinityPreferLow;
            if (meterBias != 0) {
              // The bias is relative to the point about to be added, so only negative values reach
              // an existing one: with 24 points in the list, -8 changes point 16. The sum is
              // 64-bit so that an extreme bias cannot overflow it.
              const int64 at = static_cast<int64>(points.GetNumItems()) + meterBias;
              if (at >= 0 && at < static_cast<int64>(points.GetNumItems()))
                points[static_cast<uint32>(at)].meterSubchainID = pt.meterSubchainID;
            }
            if (points.AddTail(pt) != B_NO_ERROR) {
              LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__,
                      __LINE__);
              return;
            }

            if (mode == 1 || mode == 2 || mode == 4 || mode >= 6) {
              IOPoint second = pt;
              second.channelGroupID = (mode == 2) ? G : G + 1;
              sub.Mark(F, 2);
              // The second point needs a subchain of its own when it runs on the same frame as the
              // first, hence the + 1; the bit 2 mark makes Advance count that extra subchain.
              second.subchainID = static_cast<uint8>(sub.Get(F) + (P == F ? 1 : 0));
              if (mode == 2 || mode == 4) {
                second.praxFrame = static_cast<uint8>(F);
                // In mode 4 this is the number the first point has just drawn, so both points use
                // one channel. In mode 2 the second point gets a fresh number from the card's
                // bank.
                const int32 ch2 = (mode == 4) ? L - 1 : B++;
                second.linkChannel = static_cast<int16>(ch2);
                second.expansionChannel = static_cast<int16>(ch2);
                second.expansionFrame = static_cast<uint8>(F);
                second.expansionSlot = static_cast<uint8>(slotNumber);
                second.channelType = 3;
              } else if (mode == 1) {
                // The link channel copied from the first point stays, so the two points share it,
                // and JoinAllIntersectingBlocks will merge their groups.
                second.channelType = 0;
                second.expansionFrame = 127;
                second.expansionChannel = 0;
              }
              second.lowChannelAffinity = kAffinityPreferLow;
              if (points.AddTail(second) != B_NO_ERROR) return;
              secondPoints = true;
            } else if (mode == 5) {
              IOPoint second = pt;
              uint8 qx = 127, qy = 2;
              if (!hosts.Find(static_cast<uint32>(Q), qx, qy)) {
                qx = 127;
                qy = 2;
              }
              second.expansionFrame = qx;
              second.expansionSlot = qy;
              second.channelGroupID = G + 1;
              second.channelType = 0;
              second.channelSubtype = 255;
              sub.Mark(Q, 2);
              second.praxFrame = static_cast<uint8>(Q);
              second.subchainID = static_cast<uint8>(sub.Get(Q) + (Q == P ? 1 : 0));
              const int16 bank = static_cast<int16>(B++);
              // The second point listens, expands and transmits on one bank number, replacing all
              // three channels copied from the first point.
              second.linkChannel = second.expansionChannel = second.linkXmitChannel = bank;
              second.linkXmitFrame = qx;
              second.meterFrame = static_cast<uint8>(Q);
              // Takes the adjusted subchain ID, not the bare counter, so that metering follows the
              // second point when Q and P are the same frame.
              second.meterSubchainID = (Q < kNumFrameIds) ? second.subchainID : 0;
              second.praxIndex = static_cast<uint16>(cdx);
              second.lowChannelAffinity = kAffinityNeedsLow;
              if (points.AddTail(second) != B_NO_ERROR) return;
              secondPoints = true;
            }
            // Advanced after both points have been added, so the two points of a channel hold the
            // same position.
            position++;
          }
        }

        // A mode 0 row closes its group at once. Rows of other modes leave G alone, so successive
        // ones within a card collect in the same pair G and G + 1, which is closed after the last
        // row.
        if (mode == 0) G++;
        // Must be written before the hidden points below advance L: in mode 0 it is the number the
        // first of them takes. The other modes step back over the last eight numbers, so a bank
        // grown from 56 to 64 gives 56.
        WriteRowBase(rowMsg, "_passthroughBase", (mode == 0) ? L : ((mode == 4) ? L - 8 : B - 8));

        if (remote && mode == 0 && !disablePassthroughs && !disableLinkXmit) {
          IOPoint pass;
          pass.praxFrame = pass.subchainID = pass.subchainPosition = 0;
          pass.channelType = 0;
          pass.channelSubtype = 127;
          pass.slot = pass.physicalFrame = pass.expansionFrame = pass.expansionSlot = 0;
          pass.expansionChannel = pass.linkXmitChannel = -1;
          pass.linkXmitFrame = pass.meterFrame = pass.meterSubchainID = 0;
          pass.tplmMeterFrame = 127;
          pass.lowChannelAffinity = kAffinityAnywhere;
          // G has already moved past the row's own group, so the eight hidden points form a
          // separate block that can be scheduled apart from the row. With L = 32 they hold 32 to
          // 39 and L continues at 40.
          pass.channelGroupID = G;
          pass.hidden = true;
          for (int i = 0; i < 8; i++) {
            pass.linkChannel = static_cast<int16>(L++);
            if (points.AddTail(pass) != B_NO_ERROR) return;
          }
          G++;
        }

        int32 bundleIndex, bundle;
        if (F >= 0 && F < kNumFrameIds && targets.IsDSPTargetted(static_cast<uint8>(F)) &&
            rowMsg.FindInt32("bundleindex", bundleIndex) == B_NO_ERROR &&
            rowMsg.FindInt32("bundle", bundle) == B_NO_ERROR) {
          TargetDSPSet one;
          one.SetDSPTargetted(static_cast<uint8>(F), true);
          SendCobranetBundleAssignment(one, bundleIndex, bundle);
        }

        // Both identifiers must be stored before Advance below, or they would name the next row's
        // subchain and not the one the points carry.
        WriteRowBase(rowMsg, "_subchainID",
                     (mode == 5) ? sub.Get(Q) + (Q == P ? 1 : 0) : sub.Get(F));
        WriteRowBase(rowMsg, "_remotesubchainID", sub.Get(P));

        // With the flag set, the counters stay and the next row of the card shares this row's
        // subchain; the marks stay too and are counted when a later row advances.
        if (!FindFlag(rowMsg, "nosubchainid")) sub.Advance();
      }

      // Moves past both G and G + 1, which the card's second points may have used, so that the
      // next card starts with unused groups.
      if (secondPoints) G += 2;
      if (F >= 0 && F < kNumFrameIds && targets.IsDSPTargetted(static_cast<uint8>(F)))
        SendCardSettings(targets, F, slotNumber, cardMsg, sendOptions);
      // Continues after the bank if it was used. A single row of four channels from 0 then holds 0
      // to 3 and 8 to 11, and L becomes 12; the gap 4 to 7 closes in RescheduleIOPoints, which
      // numbers only channels in use.
      if (B > bankStart) L = B;
    }
  }

  if (L < kNumHSBChannels + 1) {
    LogTime(korvel::LOG_LEVEL_INFO,
            "KZ700ConfigGenerator:  %lu HSB channels allocated for this config.\n",
            static_cast<unsigned long>(L));
  } else {
    LogTime(korvel::LOG_LEVEL_CRITICAL,
            "KZ700ConfigGenerator:  Config contains uses %lu HSB channels!  Channels above %lu "
            "won't work!\n",
            static_cast<unsigned long>(L), static_cast<unsigned long>(kNumHSBChannels - 1));
  }
}

bool KZ700ConfigGenerator::SmoothBlocks(IOPointList& points) const {
  return SmoothAffinities(points, [](const IOPoint& p, int32& key) {
    key = p.channelGroupID;
    return true;
  });
}

bool KZ700ConfigGenerator::SmoothChannels(IOPointList& points) const {
  return SmoothAffinities(points, [](const IOPoint& p, int32& key) {
    key = p.linkChannel;
    return p.linkChannel >= 0;
  });
}

// Merges at most one pair of groups per call and returns true if it did, so the caller repeats it
// until it returns false. It also returns false when memory runs out, with the list unchanged.
bool KZ700ConfigGenerator::JoinIntersectingBlocks(IOPointList& points) const {
  // The groups in the order met walking from the end of the list, and for every channel the
  // positions in that order of the groups that use it (ascending, each once).
  korvel::Hashtable<int32, uint32> order;
  korvel::Queue<int32> groups;
  korvel::Hashtable<int16, korvel::Queue<uint32>> users;
  const uint32 n = points.GetNumItems();
  for (uint32 i = n; i-- > 0;) {
    const IOPoint& p = points[i];
    uint32* pos = order.GetValue(p.channelGroupID);
    if (pos == nullptr) {
      if (order.Put(p.channelGroupID, groups.GetNumItems()) != B_NO_ERROR ||
          groups.AddTail(p.channelGroupID) != B_NO_ERROR)
        return false;
      pos = order.GetValue(p.channelGroupID);
    }
    if (p.linkChannel < 0) continue;
    korvel::Queue<uint32>* u = users.GetValue(p.linkChannel);
    if (u == nullptr && (u = users.PutAndGet(p.linkChannel)) == nullptr) return false;
    bool known = false;
    for (uint32 k = 0; k < u->GetNumItems() && !known; k++) known = (*u)[k] == *pos;
    if (!known) {
      // A group met early can use a channel for the first time late in the walk. Sorted insertion
      // keeps u[0] the earliest user and u[1] the next, which the search below relies on.
      uint32 at = 0;
      while (at < u->GetNumItems() && (*u)[at] < *pos) at++;
      if (u->InsertItemAt(at, *pos) != B_NO_ERROR) return false;
    }
  }
  // The first pair (A, B) in that order that shares a channel: A is the earliest group with any
  // partner, B the earliest of A's partners.
  uint32 a = 0xFFFFFFFF;
  for (auto it = users.GetIterator(); it.HasData();) {
    it.GetNextKey();
    const korvel::Queue<uint32>& u = *it.GetNextValue();
    if (u.GetNumItems() >= 2 && u[0] < a) a = u[0];
  }
  if (a == 0xFFFFFFFF) return false;
  uint32 b = 0xFFFFFFFF;
  for (auto it = users.GetIterator(); it.HasData();) {
    it.GetNextKey();
    const korvel::Queue<uint32>& u = *it.GetNextValue();
    // Checking the front is enough: a is the smallest front of all shared channels, so it cannot
    // stand behind a smaller position in one of them.
    if (u.GetNumItems() < 2 || u[0] != a) continue;
    if (u[1] < b) b = u[1];
  }
  const int32 into = groups[a];
  const int32 from = groups[b];
  for (uint32 i = 0; i < n; i++) {
    if (points[i].channelGroupID == from) points[i].channelGroupID = into;
  }
  return true;
}

// Adds to the table without clearing it first; a channel used by several points of the group
// appears once.
void KZ700ConfigGenerator::GetChannelsInBlock(const IOPointList& points, int32 groupID,
                                              ChannelTable& channels) const {
  const uint32 n = points.GetNumItems();
  for (uint32 i = 0; i < n; i++) {
    const IOPoint& p = points[i];
    if (p.channelGroupID == groupID && p.linkChannel >= 0) (void)channels.Put(p.linkChannel, true);
  }
}

bool KZ700ConfigGenerator::MoveChannelsInMessage(const ChannelMap& channelMap,
                                                 Message& msg) const {
  // Rows hold these bases at some depth of the configuration, so the method handles the fields of
  // its own Message and then descends into the child Messages.
  static const char* const kBases[] = {"_linkBase", "_expBase", "_passthroughBase"};
  bool changed = false;
  for (const char* field : kBases) {
    int32 v;
    if (msg.FindInt32(field, v) != B_NO_ERROR) continue;
    // A negative base becomes a large unsigned key that matches no channel. A base whose number no
    // point uses has no entry either and keeps its value.
    const int16* moved = channelMap.GetValue(static_cast<uint32>(v));
    if (moved != nullptr && *moved != v) {
      (void)msg.ReplaceInt32(false, field, *moved);
      changed = true;
    }
  }
  auto it = msg.GetFieldNameIterator(korvel::TYPE_CODE_MESSAGE);
  for (const korvel::String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
    MessageRef child;
    for (uint32 i = 0; msg.FindMessage(*name, i, child) == B_NO_ERROR; i++) {
      if (child() && MoveChannelsInMessage(channelMap, *child())) changed = true;
    }
  }
  return changed;
}

bool KZ700ConfigGenerator::MoveChannels(const ChannelMap& channelMap, IOPointList& points,
                                        Message& config) const {
  // Each field is looked up once by its old number, so exchanges work: with 3 -> 5 and 5 -> 3, a 3
  // becomes 5 and is not mapped back.
  const auto move = [&channelMap](int16& ch) {
    if (ch < 0) return;
    const int16* moved = channelMap.GetValue(static_cast<uint32>(ch));
    if (moved != nullptr) ch = *moved;
  };
  const uint32 n = points.GetNumItems();
  for (uint32 i = 0; i < n; i++) {
    move(points[i].linkChannel);
    move(points[i].expansionChannel);
    move(points[i].linkXmitChannel);
  }
  // The result tells only whether a base in the configuration changed; moved points do not count.
  return MoveChannelsInMessage(channelMap, config);
}

void KZ700ConfigGenerator::RescheduleIOPoints(IOPointList& points, Message& config) const {
  // Joining all sharing blocks at once first leaves the single joins below nothing to do, so
  // that a configuration of many blocks does not cost a pass over the list per join.
  (void)JoinAllIntersectingBlocks(points);
  // The loop ends because each join removes a group and each reported smoothing lowers an
  // affinity. Blocks must be joined and smoothed before keys are built, since a block is then
  // represented by its first point alone.
  for (;;) {
    const bool joined = JoinIntersectingBlocks(points);
    const bool channels = SmoothChannels(points);
    const bool blocks = SmoothBlocks(points);
    if (!joined && !channels && !blocks) break;
  }

  // The blocks in order of first appearance, each with its channels; then their keys ordered by
  // affinity alone, so equal affinities keep that order.
  korvel::Hashtable<int32, ChannelTable> blocks;
  korvel::Queue<BlockKey> keys;
  const uint32 n = points.GetNumItems();
  for (uint32 i = 0; i < n; i++) {
    const IOPoint& p = points[i];
    ChannelTable* channels = blocks.GetValue(p.channelGroupID);
    if (channels == nullptr) {
      channels = blocks.PutAndGet(p.channelGroupID);
      // Group 3 with affinity 1 gives 196609. The product is unsigned, so a large group number
      // wraps instead of overflowing.
      const BlockKey key = {static_cast<uint32>(p.channelGroupID) * 65536u +
                                static_cast<uint32>(p.lowChannelAffinity),
                            p.channelGroupID};
      if (channels == nullptr || keys.AddTail(key) != B_NO_ERROR) {
        LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__,
                __LINE__);
        // No channel has been renumbered yet at this point, but joined groups and smoothed
        // affinities remain in the list.
        return;
      }
    }
    if (p.linkChannel >= 0) (void)channels->Put(p.linkChannel, true);
  }
  keys.Sort(CompareBlockKeyItems);

  // New numbers: each block's channels in ascending order, block after block.
  ChannelMap channelMap;
  // The next free number and, at the end, the count of channels in use. If block {8, 9} sorts
  // ahead of {0, 1}, the map is 8 -> 0, 9 -> 1, 0 -> 2, 1 -> 3. Since sharing blocks were joined,
  // a channel belongs to one block and is numbered once.
  int32 N = 0;
  for (uint32 k = 0; k < keys.GetNumItems(); k++) {
    ChannelTable* channels = blocks.GetValue(keys[k].group);
    if (channels == nullptr) continue;
    (void)channels->SortByKey(CompareChannels);
    for (auto it = channels->GetIterator(); it.HasData();) {
      const int16 ch = *it.GetNextKey();
      it.GetNextValue();
      (void)channelMap.Put(static_cast<uint32>(ch), static_cast<int16>(N));
      N++;
    }
  }
  (void)MoveChannels(channelMap, points, config);

  // The points already carry their new numbers here, so they can be checked against the low range
  // directly. Each of the two messages is logged at most once, however many points are affected.
  if (N > kNumLowHSBChannels) {
    bool outOfLow = false, slow = false;
    for (uint32 i = 0; i < n; i++) {
      const IOPoint& p = points[i];
      if (p.linkChannel < kNumLowHSBChannels) continue;
      if (p.lowChannelAffinity == kAffinityNeedsLow && !outOfLow) {
        LogTime(korvel::LOG_LEVEL_ERROR, "Ran out of low HSB channels\n");
        outOfLow = true;
      } else if (p.lowChannelAffinity == kAffinityPreferLow && !slow) {
        LogTime(korvel::LOG_LEVEL_WARNING, "Slow HSB channels in use\n");
        slow = true;
      }
    }
  }
}

void KZ700ConfigGenerator::LogPointList(const IOPointList& points, const char* title) const {
  // Sorting a copy leaves the caller's list in its generated order, which decides the order of
  // equal blocks in RescheduleIOPoints.
  IOPointList sorted(points);
  sorted.Sort(CompareIOPoints);
  LogTime(korvel::LOG_LEVEL_DEBUG, "%s\n", title);
  LogTime(korvel::LOG_LEVEL_DEBUG, "| Displayed as: (Vantrel sending)\n");
  LogTime(korvel::LOG_LEVEL_DEBUG,
          "| {Prax Frame, SubChain ID, Prax Index 0, Link Channel, Type, SubType}\n");
  LogTime(korvel::LOG_LEVEL_DEBUG, "|  {Physical Frame, Slot, Card Channel, Attenuation}\n");
  LogTime(korvel::LOG_LEVEL_DEBUG, "|   {Expansion Frame, Expansion Channel, Expansion Slot}\n");
  LogTime(korvel::LOG_LEVEL_DEBUG, "|    {Link Xmit Frame, Link Xmit Channel}\n");
  LogTime(korvel::LOG_LEVEL_DEBUG, "|     {Meter Frame, Meter SubChain ID, TPLM Meter Frame}\n");
  LogTime(korvel::LOG_LEVEL_DEBUG, "|      <LowChannelAffinity, ChannelGroupID>\n");
  for (uint32 i = 0; i < sorted.GetNumItems(); i++) {
    const IOPoint& p = sorted[i];
    LogTime(korvel::LOG_LEVEL_DEBUG,
            "| IOPt: {%3u,%3u,%3u,%3i,%3u,%3u} {%3u,%3u,%3u,%3u} {%3u,%3i,%3u} {%3u,%3i} "
            "{%3u,%3u,%3u} <%s,%i>%s nd=%u dly=%u\n",
            p.praxFrame, p.subchainID, p.praxIndex, p.linkChannel, p.channelType,
            p.channelSubtype, p.physicalFrame, p.slot, p.cardChannel, p.attenuation,
            p.expansionFrame, p.expansionChannel, p.expansionSlot, p.linkXmitFrame,
            p.linkXmitChannel, p.meterFrame, p.meterSubchainID, p.tplmMeterFrame,
            AffinityName(p.lowChannelAffinity), static_cast<int>(p.channelGroupID),
            p.hidden ? " HIDDEN" : "", p.dynamicsCode, p.delay);
  }
  LogTime(korvel::LOG_LEVEL_DEBUG, "---------------------------------------------------------\n");
}

}  // namespace vexo
