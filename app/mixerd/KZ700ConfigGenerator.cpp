/*
 * Turns a configuration message, nested as frames, slots, cards, rows and channels, into the
 * mapping tables of a Config. GetMixerConfig first writes the mappings that depend only on counts,
 * then walks the cards once, collecting channel indices per address in two working tables and
 * filling the affinity, unit and virtual value tables on the way. After the walk the working
 * tables are written out as single and double mappings and redundant ranges are merged. A failed
 * step returns an empty reference, by which time the caller's tables may be partly filled. The
 * remaining methods answer separate questions about the same kind of message.
 */
#include "app/mixerd/KZ700ConfigGenerator.h"

#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/mixerd/KZ700ConfigGeneratorFields.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using namespace configfields;

namespace {

using PatchTable = korvel::Hashtable<uint64, ControlPointAddress>;

// Input channels of these cards get no patch.
bool CardHasNoPatch(int32 t) {
  // Consulted only for channels that fall into the Input category; output and aux channels get no
  // patch whatever their card type.
  switch (t) {
    case 16:
    case 17:
    case 18:
    case 19:
    case 22:
    case 24:
    case 25:
    case 26:
    case 27:
    case 31:
    case 32:
    case 33:
      return true;
    default:
      return false;
  }
}

// Reads a count field, clamped to 0..kMaxConfigCount with a log line. -1 when absent.
status_t ReadCount(const Message& msg, const char* field, int32& out) {
  int32 v;
  // out is left untouched when the field is absent, so that PutSingleMapping can tell a missing
  // field from a count of 0.
  if (msg.FindInt32(field, v) != B_NO_ERROR) return B_ERROR;
  // Clamping here keeps later steps in range, as callers cast count - 1 to int16. A count of -3 is
  // taken as 0.
  if (v < 0 || v > kMaxConfigCount) {
    const int32 clamped = (v < 0) ? 0 : kMaxConfigCount;
    LogTime(korvel::LOG_LEVEL_WARNING, "Configuration field \"%s\" is %i: taken as %i.\n", field,
            static_cast<int>(v), static_cast<int>(clamped));
    v = clamped;
  }
  out = v;
  return B_NO_ERROR;
}

IndexRangeSet MakeRangeSet(int16 first, int16 last) {
  IndexRangeSet s;
  (void)s.AddRange(IndexRange(first, last));
  // A failed AddRange is not reported but leaves the set empty, which PutSingleMapping checks for.
  return s;
}

// Largest last of the set's ranges plus one; 0 for an empty set.
uint32 HighestIndexPlusOne(const IndexRangeSet& set) {
  // Starting at -1 makes an empty set come out as 0. The result is not the number of indices,
  // because gaps count as well: the ranges 0-3 and 8-11 give 12.
  int32 best = -1;
  for (uint32 i = 0; i < set.GetNumRanges(); i++) {
    if (set.GetRangeAt(i).last > best) best = set.GetRangeAt(i).last;
  }
  return static_cast<uint32>(best + 1);
}

// Patch or link groups of rows: the group address of each row key, and per category the next
// group number. Numbers are handed out densely from 0 per category, so the next one is always the
// smallest that no group of the category holds.
struct GroupTable {
  // Keyed by RowKey, so a row whose channels fall into two categories gets a separate group for
  // each.
  PatchTable groups;
  korvel::Hashtable<int16, int16> next;
};

// The patch or link address of a row: found under key, or made as (C, kind, n) with the next
// number of the category.
status_t FindOrMakeGroupAddress(GroupTable& table, uint64 key, int16 category, int16 kind,
                                ControlPointAddress& out) {
  const ControlPointAddress* found = table.groups.GetValue(key);
  if (found != nullptr) {
    out = *found;
    return B_NO_ERROR;
  }
  int16* next = table.next.GetValue(category);
  // The first group of a category starts its counter at 0.
  if (next == nullptr && (next = table.next.PutAndGet(category, 0)) == nullptr) return B_ERROR;
  out = ControlPointAddress(category, kind, *next);
  // The number is used up only once the group is stored, which keeps the numbering free of gaps.
  // next stays valid across this put because it points into the other table.
  if (table.groups.Put(key, out) != B_NO_ERROR) return B_ERROR;
  (*next)++;
  return B_NO_ERROR;
}

// A unit index of a card: used when 0 or more, and logged and left out when it lies beyond the
// index space.
bool UnitIndexFits(int32 u, int32 f, int32 s) {
  // A negative index means that the card has no unit, so it is passed over without a log line.
  if (u < 0) return false;
  if (u < kMaxConfigCount) return true;
  LogTime(korvel::LOG_LEVEL_ERROR,
          "Frame #%i slot %i: unit index %i is out of range; unit skipped.\n",
          static_cast<int>(f + 1), static_cast<int>(s), static_cast<int>(u));
  return false;
}

uint64 RowKey(int16 category, int32 rowSerial) {
  // The category ends up in bits 48 to 63 and the row serial in the low 32, so keys of different
  // categories cannot collide. Going through uint16 stops a negative category from spreading sign
  // bits. Category 2 with serial 5 gives 0x0002000000000005.
  const uint64 high = static_cast<uint64>(static_cast<uint16>(category)) << 16;
  return (high << 32) | static_cast<uint32>(rowSerial);
}

// The loopback partner of channel c of row r: (category, Channel, p), or false when absent.
bool FindLoopbackPartner(const Message& card, int32 r, int32 c, ControlPointAddress& out) {
  MessageRef row, channel;
  int32 p;
  // Row 0 is paired with row 1, and any other row with row 0. The partner is the channel at the
  // same position c in that row.
  const uint32 partnerRow = (r == 0) ? 1 : 0;
  if (card.FindMessage("row", partnerRow, row) != B_NO_ERROR || !row()) return false;
  if (row()->FindMessage("channel", static_cast<uint32>(c), channel) != B_NO_ERROR || !channel())
    return false;
  if (channel()->FindInt32("cdx", p) != B_NO_ERROR) return false;
  int16 category = kz::Input;
  int32 stp;
  // Only a partner looked up from row 0 can be an output or aux; seen from the other side the
  // partner is an input. The test on stp follows the same rule as the channel walk: 0 or less is
  // Output, more is Aux.
  if (r == 0 && channel()->FindInt32("stp", stp) == B_NO_ERROR) {
    category = (stp <= 0) ? kz::Output : kz::Aux;
  }
  out = ControlPointAddress(category, kz::Channel, static_cast<int16>(p));
  return true;
}

}  // namespace

status_t PutWaitFadeDefaults(KZ700ConfigGenerator::VirtualValueTable* virtualValues,
                             const ControlPointAddress& address, const IndexRangeSet& set,
                             int16 token) {
  // Callers without a virtual value table pass null, which counts as success.
  if (virtualValues == nullptr) return B_NO_ERROR;
  const uint32 len = address.GetSignificantLength();
  // Three slots are needed besides the address: the time kind in front, and the token and the
  // index behind.
  if (len + 3 > kControlPointAddressSlots) return B_ERROR;
  ControlPointAddress wait;
  // The address moves up one slot to make room for the time kind. For (Input) with token Level and
  // index 4 the two entries become (WaitTime, Input, Level, 4) and (FadeTime, Input, Level, 4).
  for (uint32 i = 0; i < len; i++) wait.SetSlot(i + 1, address.GetSlot(i));
  wait.SetSlot(len + 1, token);
  const uint32 indexSlot = len + 2;
  ControlPointValue zero;
  zero.SetInt32(0);
  for (uint32 r = 0; r < set.GetNumRanges(); r++) {
    const IndexRange& range = set.GetRangeAt(r);
    // The counter is wider than the int16 index stored below, so the loop still ends when a range
    // reaches the top of int16.
    for (int32 i = range.first; i <= range.last; i++) {
      // One address object is reused for each entry, so slot 0 has to be set again before each
      // put.
      wait.SetSlot(0, kz::WaitTime);
      wait.SetSlot(indexSlot, static_cast<int16>(i));
      if (virtualValues->Put(wait, zero) != B_NO_ERROR) return B_ERROR;
      wait.SetSlot(0, kz::FadeTime);
      if (virtualValues->Put(wait, zero) != B_NO_ERROR) return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

int CompareBlockKeys(const uint32& a, const uint32& b, void*) {
  // Only the low 16 bits decide the order. 0x00010003 sorts after 0x00050002, while 0x00010002 and
  // 0x00050002 compare as equal.
  const uint16 la = static_cast<uint16>(a & 0xFFFF);
  const uint16 lb = static_cast<uint16>(b & 0xFFFF);
  return (la > lb) ? 1 : ((la < lb) ? -1 : 0);
}

status_t KZ700ConfigGenerator::AddIndex(AddressSetTable& table, const ControlPointAddress& address,
                                        int16 index) const {
  IndexRangeSet* set = table.GetValue(address);
  // The stored set is widened in place, which saves copying it back into the table for each
  // channel.
  if (set != nullptr) return set->AddRange(IndexRange(index, index));
  IndexRangeSet fresh;
  if (fresh.AddRange(IndexRange(index, index)) != B_NO_ERROR) return B_ERROR;
  return table.Put(address, fresh);
}

status_t KZ700ConfigGenerator::AddIndexRangeSet(AddressSetTable& table,
                                                const ControlPointAddress& address,
                                                const IndexRangeSet& set) const {
  IndexRangeSet* existing = table.GetValue(address);
  // A union, so adding the same range again, as happens with the Deck range for each unit, leaves
  // the indices unchanged.
  if (existing != nullptr) return existing->Unify(set);
  return table.Put(address, set);
}

void KZ700ConfigGenerator::AddDSP(int32 dsp, IndexRangeSet& dspSet,
                                  AffinityMap* affinityMap) const {
  const int16 d = static_cast<int16>(dsp);
  (void)dspSet.AddRange(IndexRange(d, d));
  // Frames pass a map and get both of their link entries, 0 and 1, routed to themselves. DSPs
  // named by a card pass null and are only added to the set.
  if (affinityMap != nullptr) {
    const uint8 id = static_cast<uint8>(dsp & 0xFF);
    (void)affinityMap->Put(ControlPointAddress(kz::Frame, kz::Link, d, 0), id);
    (void)affinityMap->Put(ControlPointAddress(kz::Frame, kz::Link, d, 1), id);
  }
}

status_t KZ700ConfigGenerator::PutSingleMapping(Config& config, const Message& msg,
                                                const char* field,
                                                const ControlPointAddress& address,
                                                VirtualValueTable* virtualValues,
                                                int32 defaultCount) const {
  int32 count;
  if (ReadCount(msg, field, count) != B_NO_ERROR) {
    // A negative default marks the field as required. A default applies only to an absent field; a
    // field that is present with 0 keeps its 0.
    if (defaultCount < 0) return B_ERROR;
    count = defaultCount;
  }
  // A count of 0 succeeds without an entry, because a range of 0 to -1 could not describe it.
  if (count == 0) return B_NO_ERROR;
  // A count of 24 becomes the range 0-23.
  const IndexRangeSet set = MakeRangeSet(0, static_cast<int16>(count - 1));
  if (set.IsEmpty() || config.GetSingleMappings().Put(address, set) != B_NO_ERROR) return B_ERROR;
  if (virtualValues != nullptr) (void)PutWaitFadeDefaults(virtualValues, address, set, kz::Level);
  return B_NO_ERROR;
}

// Unites {index} into set, which is sorted with its ranges merged, as IndexRangeSet::Unify does;
// an index at or after the last range (the common case: channels come in ascending order) extends
// or appends without unpacking the set.
static status_t AddToSortedSet(IndexRangeSet& set, int16 index) {
  // An empty set or a none set has no last range that could be extended, so both go to Unify.
  if (!set.IsEmpty() && !set.IsNoneSet()) {
    IndexRange& last = set.GetRanges()[set.GetNumRanges() - 1];
    if (index >= last.first && index <= last.last) return B_NO_ERROR;
    // The range grows in place: 0-3 with index 4 becomes 0-4. Index 6 would instead be appended
    // below as a range of its own.
    if (index == last.last + 1) {
      last.last = index;
      return B_NO_ERROR;
    }
    if (index > last.last) return set.AddRange(IndexRange(index, index));
  }
  // An index in front of the last range may fall into a gap or touch two ranges, so the general
  // union has to sort it out.
  return set.Unify(MakeRangeSet(index, index));
}

// Finds the entry whose Message matches (delay or output type) and widens its key, or adds one.
static status_t GroupByValue(Config& config, const ControlPointAddress& address, int16 index,
                             bool byDelay, int32 value) {
  Config::DoubleValueRangeTable& table = config.GetDoubleValueRangeMappings();
  DoubleValueRangeMappingRef* mapping = table.GetValue(address);
  // The first value for an address creates its inner table; later ones find it here and share it.
  if (mapping == nullptr) {
    DoubleValueRangeMapping* fresh = new (std::nothrow) DoubleValueRangeMapping;
    if (fresh == nullptr) return B_ERROR;
    mapping = table.PutAndGet(address, DoubleValueRangeMappingRef(fresh));
    if (mapping == nullptr) return B_ERROR;
  }
  DoubleValueRangeMapping& m = *(*mapping)();
  for (auto it = m.GetIterator(); it.HasData();) {
    // Key and message are copied out because the entry they come from is removed below, before it
    // is put back under the wider key.
    const IndexRangeSet key = *it.GetNextKey();
    const MessageRef msg = *it.GetNextValue();
    if (!msg()) continue;
    // Delays are told apart by the field "delay", which counts as 0 when missing, and aux types by
    // the message's what code.
    const bool matches = byDelay ? (FindInt32Or(*msg(), "delay", 0) == value)
                                 : (static_cast<int32>(msg()->what) == value);
    if (!matches) continue;
    // The index set is the hash key, so it cannot be widened in place: the entry is taken out and
    // put back under the joined key. Delays of 10, 10, 20 and 10 for the channels 0 to 3 end as
    // {0-1, 3} with 10 and {2} with 20. Returning right after the put also avoids continuing the
    // walk over a changed table.
    IndexRangeSet joined = key;
    (void)m.Remove(key);
    if (AddToSortedSet(joined, index) != B_NO_ERROR) return B_ERROR;
    return m.Put(joined, msg);
  }
  // The what code carries the aux type; in delay mode it stays 0 and the value goes into a field.
  MessageRef fresh = korvel::GetMessageFromPool(byDelay ? 0 : static_cast<uint32>(value));
  if (!fresh()) return B_ERROR;
  if (byDelay && fresh()->AddInt32("delay", value) != B_NO_ERROR) return B_ERROR;
  return m.Put(MakeRangeSet(index, index), fresh);
}

status_t KZ700ConfigGenerator::AddDelay(Config& config, const ControlPointAddress& address,
                                        int16 index, uint32 delayMs) const {
  return GroupByValue(config, address, index, true, static_cast<int32>(delayMs));
}

status_t KZ700ConfigGenerator::AddMonitorAux(Config& config, const ControlPointAddress& address,
                                             int16 index, int32 auxType) const {
  // Types below 1 are not recorded, and that is not an error.
  if (auxType < 1) return B_NO_ERROR;
  return GroupByValue(config, address, index, false, auxType);
}

ConfigRef KZ700ConfigGenerator::GetMixerConfig(const Message& msg, AffinityMap& affinityMap,
                                               UnitMap& unitMap, VirtualValueTable& virtualValues,
                                               uint32& numBuses, uint32& numOutputs,
                                               uint32& numInputs, uint32& numAuxes,
                                               uint32& numScripts, uint32& ipAddress,
                                               uint32& netmask) const {
  // The counts start at 0, but ipAddress and netmask keep what the caller passed in. A nonzero
  // value there takes precedence over the cards, so callers who want the cards' values must pass
  // 0.
  numBuses = numOutputs = numInputs = numAuxes = numScripts = 0;
  Config* raw = new (std::nothrow) Config;
  if (raw == nullptr) return ConfigRef();
  // From here on the reference owns the object, so the early returns below release it.
  ConfigRef config(raw);
  Config& c = *raw;

  // The fixed mappings.
  if (PutSingleMapping(c, msg, "numbuses", ControlPointAddress(kz::Bus), &virtualValues, -1) !=
          B_NO_ERROR ||
      PutSingleMapping(c, msg, "numplayers", ControlPointAddress(kz::Automation), nullptr, 1) !=
          B_NO_ERROR ||
      PutSingleMapping(c, msg, "numbuses", ControlPointAddress(kz::Sonoplot, kz::Bus), nullptr,
                       -1) != B_NO_ERROR ||
      PutSingleMapping(c, msg, "numvgroups", ControlPointAddress(kz::VGroup), &virtualValues, -1) !=
          B_NO_ERROR ||
      PutSingleMapping(c, msg, "numassigns", ControlPointAddress(kz::Assign), nullptr, -1) !=
          B_NO_ERROR) {
    return ConfigRef();
  }
  const IndexRangeSet systemSet = MakeRangeSet(0, 0);
  if (c.GetSingleMappings().Put(ControlPointAddress(kz::System), systemSet) != B_NO_ERROR)
    return ConfigRef();
  (void)PutWaitFadeDefaults(&virtualValues, ControlPointAddress(kz::System), systemSet, kz::Level);
  if (c.GetSingleMappings().Put(ControlPointAddress(kz::VGroup, kz::Index), MakeRangeSet(0, 1)) !=
          B_NO_ERROR ||
      c.GetSingleMappings().Put(ControlPointAddress(kz::Script), MakeRangeSet(0, 31)) !=
          B_NO_ERROR) {
    return ConfigRef();
  }
  // Has to agree with the Script range 0-31 stored just above.
  numScripts = 32;

  IndexRangeSet dspSet;
  // The bare category addresses met in the walk. They later pick out of table a the sets that get
  // wait and fade defaults and feed the channel counts.
  korvel::Hashtable<ControlPointAddress, bool> categories;
  // Both map an address to the indices using it. Table a becomes single mappings as it stands; in
  // b slot 2 of the address holds a count, which becomes the second range of a double mapping.
  AddressSetTable a, b;
  GroupTable patches, links;
  // Runs across the frames, slots and cards, so that rows with the same number on different cards
  // still get separate patch and link groups.
  int32 rowSerial = 0;

  for (int32 f = 0;; f++) {
    bool exists;
    MessageRef state;
    if (!GetActiveFrameState(msg, f, exists, state)) {
      // Only a frame that does not exist ends the walk. One that exists but has no active state is
      // skipped, and the frames after it keep their numbers.
      if (!exists) break;
      continue;
    }
    // The host entry adds neither a DSP nor link affinities of its own.
    if (f < kHostEntry) AddDSP(f, dspSet, &affinityMap);
    MessageRef slot;
    for (int32 s = 0; state()->FindMessage("slot", static_cast<uint32>(s), slot) == B_NO_ERROR;
         s++) {
      MessageRef cardRef;
      if (!slot() || slot()->FindMessage("card", cardRef) != B_NO_ERROR || !cardRef()) continue;
      const Message& card = *cardRef();
      int32 dspid;
      if (card.FindInt32("dspid", dspid) == B_NO_ERROR && dspid >= 0) {
        // Tested before anything of the card is recorded, so a skipped card leaves no channels
        // behind. Its rows do not use up serials either.
        if (dspid >= kNumFrameIds) {
          LogTime(korvel::LOG_LEVEL_ERROR,
                  "Frame #%i slot %i: DSP identifier %i does not fit a frame target; card "
                  "skipped.\n",
                  static_cast<int>(f + 1), static_cast<int>(s), static_cast<int>(dspid));
          continue;
        }
        AddDSP(dspid, dspSet, nullptr);
      }
      const int32 cardType = FindInt32Or(card, "cardType", 0);
      const bool analog =
          cardType == kCardAnalogIn || cardType == kCardAnalogOut || cardType == kCardMicLine;
      const bool micLine = cardType == kCardMicLine;
      // Units of the host entry are filed under the fixed host frame identifier, not under their
      // position in the frame list.
      const uint8 unitFrame = (f == kHostEntry) ? kHostFrameId : static_cast<uint8>(f);

      if (IsNetworkAudioCard(cardType)) {
        const char* ip;
        if (card.FindString("ip", ip) == B_NO_ERROR) {
          const uint32 addr = korvel::Inet_AtoN(ip);
          if (addr != 0) {
            // The first usable address becomes the overall one, while each frame's own address is
            // still recorded below.
            if (ipAddress == 0) ipAddress = addr;
            // The address travels as the what code of an otherwise empty message. The entry is
            // keyed by frame, so a later network card of the same frame replaces it.
            MessageRef server = korvel::GetMessageFromPool(addr);
            if (server()) {
              (void)c.GetSingleValueRangeMappings().Put(
                  ControlPointAddress(kz::Tapeloom, kz::Server, kz::Assign, static_cast<int16>(f)),
                  server);
            }
          }
        }
        const char* mask;
        // A mask that converts to 0 leaves netmask at 0, so a later card can still supply it.
        if (netmask == 0 && card.FindString("netmask", mask) == B_NO_ERROR) {
          netmask = korvel::Inet_AtoN(mask);
        }
        int32 u;
        if (cardType != kCardNetworkAudio && card.FindInt32("tplmid", u) == B_NO_ERROR &&
            UnitIndexFits(u, f, s)) {
          MessageRef chans = korvel::GetMessageFromPool(0);
          if (!chans()) return ConfigRef();
          Config::DoubleValueRangeTable& vr = c.GetDoubleValueRangeMappings();
          const ControlPointAddress unitAddr(kz::Tapeloom, kz::Input, kz::Channel);
          DoubleValueRangeMappingRef* mapping = vr.GetValue(unitAddr);
          // The units share one inner table under this address, created when the first unit is
          // met.
          if (mapping == nullptr) {
            DoubleValueRangeMapping* fresh = new (std::nothrow) DoubleValueRangeMapping;
            if (fresh == nullptr) return ConfigRef();
            mapping = vr.PutAndGet(unitAddr, DoubleValueRangeMappingRef(fresh));
            if (mapping == nullptr) return ConfigRef();
          }
          int16 n = 0;
          MessageRef row, channel;
          for (uint32 r = 0; card.FindMessage("row", r, row) == B_NO_ERROR; r++) {
            if (!row()) continue;
            for (uint32 ch = 0; row()->FindMessage("channel", ch, channel) == B_NO_ERROR; ch++) {
              int32 cdx;
              if (channel() && channel()->FindInt32("cdx", cdx) == B_NO_ERROR &&
                  chans()->AddInt32("chans", cdx) != B_NO_ERROR) {
                return ConfigRef();
              }
              // Counts each channel position, even one without a "cdx", so n can be larger than
              // the number of "chans" values collected.
              n++;
            }
          }
          const int16 unit = static_cast<int16>(u);
          (void)(*mapping)()->Put(MakeRangeSet(unit, unit), chans);
          // The 32 and n in the keys for table b are counts: they become the ranges 0-31 and 0 to
          // n - 1 after the walk. The unit number itself is the index being collected.
          if (AddIndex(a, ControlPointAddress(kz::Tapeloom), unit) != B_NO_ERROR ||
              AddIndexRangeSet(a, ControlPointAddress(kz::Tapeloom, kz::Deck),
                               MakeRangeSet(0, 31)) != B_NO_ERROR ||
              AddIndex(b, ControlPointAddress(kz::Tapeloom, kz::Deck, 32), unit) != B_NO_ERROR ||
              AddIndex(b, ControlPointAddress(kz::Tapeloom, kz::Channel, n), unit) != B_NO_ERROR ||
              c.GetSingleMappings().Put(ControlPointAddress(kz::Tapeloom, kz::Frame, unit),
                                        MakeRangeSet(unitFrame, unitFrame)) != B_NO_ERROR ||
              unitMap.Put(unit, unitFrame) != B_NO_ERROR) {
            return ConfigRef();
          }
        }
      } else if (cardType == kCardRoomAcousticsA || cardType == kCardRoomAcousticsB) {
        int32 u;
        if (card.FindInt32("ambrid", u) == B_NO_ERROR && UnitIndexFits(u, f, s)) {
          const int16 unit = static_cast<int16>(u);
          // Each unit is entered with 16 channels and 16 early reflections, turned into the range
          // 0-15 later. The Reverb indices 0 and 1 do not depend on the unit, so repeating them
          // for further units adds nothing new.
          if (AddIndex(a, ControlPointAddress(kz::AMBR), unit) != B_NO_ERROR ||
              AddIndex(b, ControlPointAddress(kz::AMBR, kz::Channel, 16), unit) != B_NO_ERROR ||
              AddIndex(b, ControlPointAddress(kz::AMBR, kz::EarlyReflection, 16), unit) !=
                  B_NO_ERROR ||
              AddIndex(a, ControlPointAddress(kz::AMBR, kz::Reverb), 0) != B_NO_ERROR ||
              AddIndex(a, ControlPointAddress(kz::AMBR, kz::Reverb), 1) != B_NO_ERROR) {
            return ConfigRef();
          }
        }
      }

      MessageRef rowRef;
      for (int32 r = 0; card.FindMessage("row", static_cast<uint32>(r), rowRef) == B_NO_ERROR;
           r++) {
        // Taken before the row is checked, so an empty row uses up a number. That does no harm,
        // since the serials only need to differ.
        const int32 serial = rowSerial++;
        if (!rowRef()) continue;
        const Message& row = *rowRef();
        int32 eqCount = 0, compType = 0, dynKind = 0, delayMs = 0;
        bool hasDelay = false;
        MessageRef plugins;
        if (row.FindMessage("plugins", plugins) == B_NO_ERROR && plugins()) {
          if (FindFlag(*plugins(), "eq")) eqCount = FindInt32Or(*plugins(), "numeqs", 0);
          if (FindFlag(*plugins(), "dynamics")) {
            compType = FindInt32Or(*plugins(), "comptype", 0);
            // This is a count for table b: comptype 2 gives the range 0-1, anything else just 0.
            // With comptype 0 the row still has dynamics, but its channels get no Dynamics Type
            // entry.
            dynKind = (compType == 2) ? 2 : 1;
          }
          if (FindFlag(*plugins(), "delay")) {
            // Kept apart from the time because a delay of 0 ms still needs its mapping.
            hasDelay = true;
            delayMs = FindInt32Or(*plugins(), "delayms", 0);
          }
        }
        uint8 executeFrame = static_cast<uint8>(f);
        uint8 controlFrame = executeFrame;
        int32 executeOn;
        bool hasExecuteOn;
        // A false result drops the whole row, before any of its channels has been recorded.
        if (!ReadRowFrame(row, f, s, r, hasExecuteOn, executeOn)) continue;
        if (hasExecuteOn) {
          executeFrame = static_cast<uint8>(executeOn);
          // Control moves to the executing frame only for host rows and for remote mode 2.
          // Otherwise Meter and Clip stay with the frame that holds the card, while the dynamics
          // meter follows the executing frame in either case.
          if (f == kHostEntry || FindInt32Or(row, "remotemode", 0) == 2)
            controlFrame = executeFrame;
        }

        MessageRef chRef;
        for (int32 ci = 0; row.FindMessage("channel", static_cast<uint32>(ci), chRef) == B_NO_ERROR;
             ci++) {
          if (!chRef()) continue;
          const Message& ch = *chRef();
          int32 cdx;
          // A channel without an index, or with a negative one, is unused and skipped without a
          // log line, unlike an index that is too large.
          if (ch.FindInt32("cdx", cdx) != B_NO_ERROR || cdx < 0) continue;
          if (cdx >= kMaxConfigCount) {
            LogTime(korvel::LOG_LEVEL_ERROR,
                    "Frame #%i slot %i row %i: channel index %i is out of range; channel "
                    "skipped.\n",
                    static_cast<int>(f + 1), static_cast<int>(s), static_cast<int>(r),
                    static_cast<int>(cdx));
            continue;
          }
          const int16 i = static_cast<int16>(cdx);
          int16 cat = kz::Input;
          int32 stp = 0;
          const bool hasStp = ch.FindInt32("stp", stp) == B_NO_ERROR;
          if (hasStp) {
            // No "stp" at all means Input, 0 or less means Output and a positive value means Aux.
            cat = (stp > 0) ? kz::Aux : kz::Output;
            if (stp > 0) (void)AddMonitorAux(c, ControlPointAddress(kz::Aux, kz::Type), i, stp);
          }
          // Aux channels of the types 1 to 3 are listed under Aux and the others under Listen.
          // Both kinds also enter (Aux, Listen) below, and their remaining entries use the Aux
          // category.
          const bool listen = cat == kz::Aux && !(stp >= 1 && stp <= 3);
          if (AddIndex(a, ControlPointAddress(listen ? kz::Listen : cat), i) != B_NO_ERROR)
            return ConfigRef();
          if (cat == kz::Aux &&
              AddIndex(a, ControlPointAddress(kz::Aux, kz::Listen), i) != B_NO_ERROR)
            return ConfigRef();
          (void)categories.Put(ControlPointAddress(cat), true);
          // A mic/line card counts as analog too, so its channels appear here and again under the
          // doubled Analog address.
          if (analog && AddIndex(a, ControlPointAddress(kz::Analog, cat), i) != B_NO_ERROR)
            return ConfigRef();
          if (micLine &&
              AddIndex(a, ControlPointAddress(kz::Analog, kz::Analog, cat), i) != B_NO_ERROR)
            return ConfigRef();
          if (compType != 0 &&
              AddIndex(a, ControlPointAddress(cat, kz::Dynamics, kz::Type), i) != B_NO_ERROR)
            return ConfigRef();
          if (cat == kz::Input && !CardHasNoPatch(cardType)) {
            ControlPointAddress patch;
            // The row key gives the input channels of one row the same patch. The first row that
            // needs one gets (Input, Patch, 0), the next gets number 1, wherever its card sits.
            if (FindOrMakeGroupAddress(patches, RowKey(cat, serial), kz::Input, kz::Patch, patch) !=
                    B_NO_ERROR ||
                AddIndex(a, patch, i) != B_NO_ERROR)
              return ConfigRef();
          }
          // The 1 is again a count and yields the single index 0; the time itself goes into the
          // delay table through AddDelay.
          if (hasDelay && (AddIndex(b, ControlPointAddress(cat, kz::Delay, 1), i) != B_NO_ERROR ||
                           AddDelay(c, ControlPointAddress(cat, kz::Delay), i,
                                    static_cast<uint32>(delayMs)) != B_NO_ERROR))
            return ConfigRef();
          if (eqCount != 0 &&
              AddIndex(b, ControlPointAddress(cat, kz::EQ, static_cast<int16>(eqCount)), i) !=
                  B_NO_ERROR)
            return ConfigRef();
          if (dynKind != 0) {
            ControlPointAddress link;
            if (AddIndex(b, ControlPointAddress(cat, kz::Dynamics, static_cast<int16>(dynKind)),
                         i) != B_NO_ERROR ||
                FindOrMakeGroupAddress(links, RowKey(cat, serial), cat, kz::Link, link) !=
                    B_NO_ERROR ||
                AddIndex(a, link, i) != B_NO_ERROR)
              return ConfigRef();
          }
          (void)affinityMap.Put(ControlPointAddress(cat, kz::Meter, i), controlFrame);
          (void)affinityMap.Put(ControlPointAddress(cat, kz::Clip, i), controlFrame);
          (void)affinityMap.Put(ControlPointAddress(cat, kz::Dynamics, kz::Meter, i), executeFrame);

          ControlPointValue position;
          // Packs the place of the channel into one number: card type from bit 24, frame from bit
          // 16, slot from bit 8, and below that the position with 8 channels to a row. Card type
          // 3, frame 1, slot 2, row 1 and channel 4 give 0x0301020C.
          position.SetInt32(static_cast<int32>(
              (static_cast<uint32>(cardType) << 24) | (static_cast<uint32>(f) << 16) |
              (static_cast<uint32>(s) << 8) | static_cast<uint32>(8 * r + ci)));
          (void)virtualValues.Put(ControlPointAddress(cat, kz::Channel, kz::Position, i), position);
          ControlPointValue loopback;
          ControlPointAddress partner;
          // Without a partner the value stays unset but is stored all the same, so each channel
          // has a Loopback entry.
          if (cardType == kCardLoopback && FindLoopbackPartner(card, r, ci, partner)) {
            loopback.SetAddress(partner);
          }
          (void)virtualValues.Put(ControlPointAddress(cat, kz::Channel, kz::Loopback, i), loopback);
        }
      }
    }
  }

  int32 busCount = 0;
  for (auto it = a.GetIterator(); it.HasData();) {
    const ControlPointAddress addr = *it.GetNextKey();
    const IndexRangeSet& set = *it.GetNextValue();
    if (c.GetSingleMappings().Put(addr, set) != B_NO_ERROR) return ConfigRef();
    // Addresses such as (Listen) or (Analog, Input) end here: they have their single mapping but
    // take no defaults and set no count.
    if (!categories.ContainsKey(addr)) continue;
    (void)PutWaitFadeDefaults(&virtualValues, addr, set, kz::Level);
    const int16 cat = addr.GetSlot(0);
    if (cat == kz::Input) {
      (void)PutWaitFadeDefaults(&virtualValues, addr, set, kz::Pan);
      // The highest index plus one, so unused indices in between are included in the count.
      numInputs = HighestIndexPlusOne(set);
    } else if (cat == kz::Output) {
      // The bus count is filled in only when output channels were found; otherwise it stays 0.
      if (ReadCount(msg, "numbuses", busCount) == B_NO_ERROR)
        numBuses = static_cast<uint32>(busCount);
      numOutputs = HighestIndexPlusOne(set);
    } else if (cat == kz::Aux) {
      numAuxes = HighestIndexPlusOne(set);
    }
  }

  for (auto it = b.GetIterator(); it.HasData();) {
    ControlPointAddress base = *it.GetNextKey();
    const IndexRangeSet& set = *it.GetNextValue();
    const int16 n = base.GetSlot(2);
    // A count of 0 or less has no range to describe, for instance a network unit without channels.
    if (n <= 0) continue;
    // Removing the count lets addresses that differ only in it share one double mapping. (Input,
    // EQ, 4) and (Input, EQ, 6) both land under (Input, EQ), each with its own channel set.
    base.SetSlot(2, 0);
    DoubleMappingRef* mapping = c.GetDoubleMappings().GetValue(base);
    if (mapping == nullptr) {
      DoubleMapping* fresh = new (std::nothrow) DoubleMapping;
      if (fresh == nullptr) {
        LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
        return ConfigRef();
      }
      mapping = c.GetDoubleMappings().PutAndGet(base, DoubleMappingRef(fresh));
      if (mapping == nullptr) return ConfigRef();
    }
    // The channels 0-23 collected under a count of 4 become the pair 0-23 and 0-3.
    if ((*mapping)()->Put(set, MakeRangeSet(0, static_cast<int16>(n - 1))) != B_NO_ERROR)
      return ConfigRef();
  }

  // Written last because DSPs are gathered from the frames as well as from the cards during the
  // walk.
  if (c.GetSingleMappings().Put(ControlPointAddress(kz::Frame), dspSet) != B_NO_ERROR)
    return ConfigRef();
  // Runs after the last put, since the sets were built index by index and mappings added later
  // would be missed.
  c.MergeRedundantRanges();
  return config;
}

status_t KZ700ConfigGenerator::GetHostFrameInfo(const Message& msg, uint32 dsp, uint8& hostFrame,
                                                uint8& expansionSlot) const {
  // The table is built from the message anew on each call, so a caller with many lookups pays for
  // that each time.
  return HostFrameTable(msg).Find(dsp, hostFrame, expansionSlot) ? B_NO_ERROR : B_ERROR;
}

int32 KZ700ConfigGenerator::FindLinkChannelAt(const Message& msg, int32 f, int32 s, int32 r) const {
  bool exists;
  MessageRef state, slot, card, row;
  // Negative positions are refused first, because the casts to uint32 below would turn them into
  // very large ones.
  if (f < 0 || s < 0 || r < 0 || !GetActiveFrameState(msg, f, exists, state)) return -1;
  // Each step relies on the one before it, so the order of these tests matters: a reference is
  // checked for null before it is searched.
  if (state()->FindMessage("slot", static_cast<uint32>(s), slot) != B_NO_ERROR || !slot() ||
      slot()->FindMessage("card", card) != B_NO_ERROR || !card() ||
      card()->FindMessage("row", static_cast<uint32>(r), row) != B_NO_ERROR || !row()) {
    return -1;
  }
  // A row without the field also gives -1, so the caller cannot tell it from a row that was not
  // found.
  return FindInt32Or(*row(), "_linkBase", -1);
}

bool KZ700ConfigGenerator::HasAnyInCommon(const ChannelTable& a, const ChannelTable& b) const {
  // Saves walking a when nothing can match.
  if (b.IsEmpty()) return false;
  // Walks a and looks each key up in b, so the cost follows the size of a; it is cheaper to pass
  // the smaller table first.
  for (auto it = a.GetIterator(); it.HasData();) {
    if (b.ContainsKey(*it.GetNextKey())) return true;
  }
  return false;
}

}  // namespace vexo
