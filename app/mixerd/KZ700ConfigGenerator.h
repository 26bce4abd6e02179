// KZ700ConfigGenerator.h: turns the console's hardware configuration ('vxt5') into the mixer
// configuration mapping that every client of the mixer server receives, with the affinity map,
// the unit map and the initial virtual values the subscription scheduler takes, and answers the
// small frame queries used when configuring the frames. Keeps no state besides its sender.
#ifndef VEXO_MIXERD_KZ700CONFIGGENERATOR_H
#define VEXO_MIXERD_KZ700CONFIGGENERATOR_H

#include "app/controlpoints/Config.h"
#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/IndexRange.h"
#include "app/kz700/LegacySysex.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

// The largest count taken from a configuration ("numbuses", "numvgroups", "numassigns",
// "numplayers"): the 14-bit index space. Counts outside 0 to this are clamped with a log line.
constexpr int32 kMaxConfigCount = 16384;

// Runs on the mixer server's thread; every operation is const and works on local or given tables.
class KZ700ConfigGenerator {
 public:
  using AddressSetTable = korvel::Hashtable<ControlPointAddress, IndexRangeSet>;
  using AffinityMap = korvel::Hashtable<ControlPointAddress, uint8>;
  using UnitMap = korvel::Hashtable<int16, uint8>;
  using VirtualValueTable = korvel::Hashtable<ControlPointAddress, ControlPointValue>;
  using ChannelTable = korvel::Hashtable<int16, bool>;

  explicit KZ700ConfigGenerator(ISysexSender& sender) : _sender(sender) {}
  virtual ~KZ700ConfigGenerator() = default;
  KZ700ConfigGenerator(const KZ700ConfigGenerator&) = delete;
  KZ700ConfigGenerator& operator=(const KZ700ConfigGenerator&) = delete;

  // The mixer configuration mapping of the hardware configuration msg; an empty reference when
  // a required count is missing or memory runs out (counts and side tables then keep what was
  // written so far). The caller empties affinityMap and unitMap and zeroes counts 6 and 7;
  // counts 1 to 5 are zeroed here. Counts: buses (when any output exists), highest output + 1,
  // highest input + 1, highest aux + 1, scripts (32), first network audio address, netmask.
  ConfigRef GetMixerConfig(const korvel::Message& msg, AffinityMap& affinityMap, UnitMap& unitMap,
                           VirtualValueTable& virtualValues, uint32& numBuses, uint32& numOutputs,
                           uint32& numInputs, uint32& numAuxes, uint32& numScripts,
                           uint32& ipAddress, uint32& netmask) const;

  // Appends [index, index] to the address's set (a new set when the address is new). 0 or -1.
  status_t AddIndex(AddressSetTable& table, const ControlPointAddress& address, int16 index) const;
  // Unites set into the address's set, or puts a copy when the address is new. 0 or -1.
  status_t AddIndexRangeSet(AddressSetTable& table, const ControlPointAddress& address,
                            const IndexRangeSet& set) const;
  // Appends [dsp, dsp]; with a map, also puts (Frame, Link, dsp, 0) and (..., 1) to dsp.
  void AddDSP(int32 dsp, IndexRangeSet& dspSet, AffinityMap* affinityMap) const;
  // The single mapping address to 0..count-1 of the int32 field (defaultCount when absent; -1
  // when absent and defaultCount is negative). A count of 0 adds nothing. With virtualValues,
  // also the wait/fade defaults of each index.
  status_t PutSingleMapping(Config& config, const korvel::Message& msg, const char* field,
                            const ControlPointAddress& address, VirtualValueTable* virtualValues,
                            int32 defaultCount) const;
  // Groups channel index under the double value-range mapping address by its delay ("delay").
  status_t AddDelay(Config& config, const ControlPointAddress& address, int16 index,
                    uint32 delayMs) const;
  // Groups aux channel index under address by its output type (the Message's what-code); does
  // nothing for types below 1.
  status_t AddMonitorAux(Config& config, const ControlPointAddress& address, int16 index,
                         int32 auxType) const;

  // The frame that hosts DSP dsp and its expansion slot (2 for a frame's own DSP, s - 1 for a
  // DSP card in slot s from 4 up). 0 when found, else -1 with neither reference set.
  status_t GetHostFrameInfo(const korvel::Message& msg, uint32 dsp, uint8& hostFrame,
                            uint8& expansionSlot) const;
  // The "_linkBase" of row r of the card in slot s of frame f, or -1.
  int32 FindLinkChannelAt(const korvel::Message& msg, int32 f, int32 s, int32 r) const;
  // True when the two tables share a key.
  bool HasAnyInCommon(const ChannelTable& a, const ChannelTable& b) const;

 protected:
  ISysexSender& GetSysexSender() const { return _sender; }

 private:
  ISysexSender& _sender;
};

// A sender that drops every sysex, for callers that only build the mapping (which sends nothing).
class DiscardingSysexSender : public ISysexSender {
 public:
  status_t SendSysex(const LegacySysex&) override { return korvel::B_NO_ERROR; }
};

// Block keys (channel group high 16 bits, affinity class low 16 bits) by their low halves,
// unsigned: 1, -1 or 0.
int CompareBlockKeys(const uint32& a, const uint32& b, void* context = nullptr);

// The wait/fade defaults of every index of set: (WaitTime, <address>, token, i) and
// (FadeTime, <address>, token, i), each int32 0. -1 when a put fails or the address is too long.
status_t PutWaitFadeDefaults(KZ700ConfigGenerator::VirtualValueTable* virtualValues,
                             const ControlPointAddress& address, const IndexRangeSet& set,
                             int16 token);

}  // namespace vexo

#endif
