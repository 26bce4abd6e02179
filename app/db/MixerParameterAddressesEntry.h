// MixerParameterAddressesEntry.h: one entry of a mixer-settings subcue: a block of control-point
// addresses (an indexed block) that share one stored target: a value, a wait time, a fade time and
// an enabled flag.
#ifndef VEXO_DB_MIXERPARAMETERADDRESSESENTRY_H
#define VEXO_DB_MIXERPARAMETERADDRESSESENTRY_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "korvel/message/Message.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace vexo {

// Archive field names of an entry.
extern const char* const MIXER_ENTRY_FIELD_ENABLED_TARGET;   // "ae_t"
extern const char* const MIXER_ENTRY_FIELD_DISABLED_TARGET;  // "ae_d"

// Bytes of a target item before the flattened value: wait time, fade time (uint32 LE each).
constexpr uint32 kMixerTargetTimesSize = 8;

// MixerParameterValueTarget: a plain value; copied by value.
class MixerParameterValueTarget {
 public:
  MixerParameterValueTarget() = default;

  // Equal when enabled, fade, wait and value are; hasValue takes no part.
  bool operator==(const MixerParameterValueTarget& o) const {
    return enabled == o.enabled && fadeTime == o.fadeTime && waitTime == o.waitTime &&
           value == o.value;
  }
  bool operator!=(const MixerParameterValueTarget& o) const { return !(*this == o); }

  // Compare: -1, 0 or 1 by enabled (false first), fade, wait (unsigned) and value (its own order;
  // values neither less nor greater compare 0).
  int Compare(const MixerParameterValueTarget& o) const;

  // ToString: the value text (through the value parse normalizer of the address's category when
  // an address is given and has one) followed by " (wt=..s ft=..s (DISABLED))" for the times that
  // the address has and the disabled flag; without hasValue only the bracketed part. Any thread.
  korvel::String ToString(const ControlPointAddress* optAddress) const;

  // TimeString: " <label>=<seconds, %.02f>s"; "" when an address is given whose control point has
  // no time of that token (the address shifted right behind token is unknown to the grammar).
  static korvel::String TimeString(const ControlPointAddress* optAddress, int16 token,
                                   uint32 milliseconds, const char* label);

  uint32 waitTime = 0;
  uint32 fadeTime = 0;
  ControlPointValue value;
  bool hasValue = false;
  bool enabled = true;
};

// MixerParameterAddressesEntry: shared through korvel::Ref by the payloads that list it; whoever
// changes an entry in place must know that every payload sharing it sees the change (the update
// operations replace entries they change unless the payload owns them alone).
class MixerParameterAddressesEntry : public korvel::RefCountable {
 public:
  MixerParameterAddressesEntry() = default;
  MixerParameterAddressesEntry(const IndexedBlockAddressSet& block,
                               const MixerParameterValueTarget& t)
      : addresses(block), target(t) {}
  ~MixerParameterAddressesEntry() override;

  // SaveToArchive: the block's address-set archive (what 'csi5', "cpas"), then the target under
  // "ae_t" (enabled) or "ae_d" (disabled). -1 at the first failure (what was added stays).
  status_t SaveToArchive(korvel::Message& msg) const;

  // SetFromArchive: reads the block (a block that does not read is logged; the entry keeps what
  // was read) and the target: "ae_t" enabled, else "ae_d" disabled, neither: disabled with the
  // default target. An item of at least 8 bytes gives times, value and hasValue true; a shorter
  // one leaves the defaults. Always 0.
  status_t SetFromArchive(const korvel::Message& msg);

  // GetSuggestedTitle: the block in user-friendly text, trimmed or padded with (0) slots to the
  // slot count the grammar gives for its first address; "" for an empty block.
  korvel::String GetSuggestedTitle() const;

  // ToString: indent blanks, the block's text, " -> ", the target's text for the first address.
  korvel::String ToString(uint32 indent) const;
  // Prints " this=%p [%s] -> [%s]\n" to standard output.
  void PrintToStream() const;

  IndexedBlockAddressSet addresses;
  MixerParameterValueTarget target;
};

using MixerParameterAddressesEntryRef = korvel::Ref<MixerParameterAddressesEntry>;
using MixerParameterEntryList = korvel::Queue<MixerParameterAddressesEntryRef>;

// NewMixerParameterEntry: a new entry holding copies of block and target; empty reference when
// memory runs out (logged).
MixerParameterAddressesEntryRef NewMixerParameterEntry(const IndexedBlockAddressSet& block,
                                                       const MixerParameterValueTarget& target);

}  // namespace vexo

#endif
