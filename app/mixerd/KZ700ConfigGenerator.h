// KZ700ConfigGenerator.h: turns the console's hardware configuration ('vxt5') into the mixer
// configuration mapping that every client of the mixer server receives, with the affinity map,
// the unit map and the initial virtual values the subscription scheduler takes, and into the
// sysex stream that configures the frames: the I/O points with their HSB channels, the global
// settings, the DSP plug-ins, meter subchains, mix-point budgets and summaries, and the card
// settings. Keeps no state besides its sender.
#ifndef VEXO_MIXERD_KZ700CONFIGGENERATOR_H
#define VEXO_MIXERD_KZ700CONFIGGENERATOR_H

#include "app/controlpoints/Config.h"
#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/IndexRange.h"
#include "app/kz700/LegacySysex.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

namespace vexo {

// The largest count taken from a configuration ("numbuses", "numvgroups", "numassigns",
// "numplayers"): the 14-bit index space. Counts outside 0 to this are clamped with a log line.
constexpr int32 kMaxConfigCount = 16384;

// HSB channels that work, and the low ones among them.
constexpr int32 kNumHSBChannels = 400;
constexpr int32 kNumLowHSBChannels = 280;

// How much an I/O point needs a low HSB channel; lower is more demanding.
enum : int32 {
  kAffinityNeedsLow = 0,
  kAffinityPreferLow = 1,
  kAffinityAnywhere = 2,
  kAffinityNotUsed = 3,
};

// One audio channel that enters or leaves a DSP: where it is processed, which HSB channel carries
// it, where it is metered and whether it passes an expansion path. 127 in a frame or slot field
// means none; -1 in a channel field means none.
struct IOPoint {
  uint8 praxFrame = 0;          // frame identifier of the DSP that processes the channel
  uint8 subchainID = 0;         // that DSP's subchain counter when the point was made
  uint8 subchainPosition = 0;   // running number of the point within its subchain
  int16 linkChannel = -1;       // HSB channel
  uint8 channelType = 0;
  uint8 channelSubtype = 0;     // the channel's "stp" or a forced subtype (255: none)
  uint8 attenuation = 0;
  uint8 dynamicsCode = 0;       // 0 none, 1 dynamics, 2 dynamics with compressor type 2
  uint16 delay = 0;             // tenths of a millisecond
  uint16 praxIndex = 0;         // the channel's "cdx"
  uint8 slot = 127;
  uint8 cardChannel = 0;        // channel index + 8 x row index
  uint8 physicalFrame = 127;
  uint8 expansionFrame = 127;
  uint8 expansionSlot = 0;
  int16 expansionChannel = -1;
  uint8 linkXmitFrame = 127;
  int16 linkXmitChannel = -1;
  uint8 meterFrame = 127;
  uint8 meterSubchainID = 0;
  uint8 tplmMeterFrame = 127;
  int32 lowChannelAffinity = kAffinityNotUsed;
  int32 channelGroupID = 0;     // the block the point belongs to
  bool hidden = false;          // takes an HSB channel, never sent to the frames
};

using IOPointList = korvel::Queue<IOPoint>;

// Runs on the mixer server's thread; every operation is const and works on local or given tables.
class KZ700ConfigGenerator {
 public:
  using AddressSetTable = korvel::Hashtable<ControlPointAddress, IndexRangeSet>;
  using AffinityMap = korvel::Hashtable<ControlPointAddress, uint8>;
  using UnitMap = korvel::Hashtable<int16, uint8>;
  using VirtualValueTable = korvel::Hashtable<ControlPointAddress, ControlPointValue>;
  using ChannelTable = korvel::Hashtable<int16, bool>;
  using ChannelMap = korvel::Hashtable<uint32, int16>;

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

  // Sends the hardware configuration to the frames and DSPs of targets: the I/O points (card
  // settings go out while they are made), the global settings, every row's DSP plug-ins, the
  // meter subchains, the mix-point budgets and a summary per DSP, and with start the start
  // command. A configuration without fields sends nothing. sendOptions (may be null) selects the
  // network audio cards whose network settings are sent; with announce the send is logged;
  // networkFrame (may be null) receives the first frame that holds a network audio card.
  void ConfigureMixer(const TargetDSPSet& targets, const korvel::Message& config,
                      const korvel::Message* sendOptions, bool start, bool announce,
                      uint8* networkFrame);

  // Every frame index below 32 that takes part, and every "dspid" of their cards.
  TargetDSPSet GetAllDSPsInConfig(const korvel::Message& config) const;

  // Appends the I/O points of config, writing each row's channel bases into it, and sends the
  // card settings of the frames in targets.
  void GenerateIOPoints(const TargetDSPSet& targets, korvel::Message& config,
                        const korvel::Message* sendOptions, IOPointList& points);
  // Joins blocks that share HSB channels, smooths their affinities and renumbers the channels
  // so that blocks are contiguous, the most demanding first; the bases in config follow.
  void RescheduleIOPoints(IOPointList& points, korvel::Message& config) const;
  // Each point takes the lowest affinity of its block; true when a point lowered the value
  // recorded for its block.
  bool SmoothBlocks(IOPointList& points) const;
  // The same per HSB channel.
  bool SmoothChannels(IOPointList& points) const;
  // Moves the points of the first two blocks that share a channel into one; false when none do.
  bool JoinIntersectingBlocks(IOPointList& points) const;
  // Puts every HSB channel of the block's points into channels.
  void GetChannelsInBlock(const IOPointList& points, int32 groupID, ChannelTable& channels) const;
  // Renumbers the points' link, expansion and link transmit channels, then the bases in config;
  // true when a base changed.
  bool MoveChannels(const ChannelMap& channelMap, IOPointList& points,
                    korvel::Message& config) const;
  // Renumbers "_linkBase", "_expBase" and "_passthroughBase" in msg and every Message below it;
  // true when one changed.
  bool MoveChannelsInMessage(const ChannelMap& channelMap, korvel::Message& msg) const;
  // Logs the points at debug level, ordered by CompareIOPoints.
  void LogPointList(const IOPointList& points, const char* title) const;

  // One sysex each.
  void SendIOPointSysex(const TargetDSPSet& targets, const IOPoint& point);
  void SendCobranetBundleAssignment(const TargetDSPSet& targets, int32 bundleIndex,
                                    int32 bundleNumber);
  // Sent only when frame is in targets, and then to that frame alone.
  void SendNetspoolSetParameterMessage(const TargetDSPSet& targets, int32 frame, const char* name,
                                       const char* value);

 protected:
  ISysexSender& GetSysexSender() const { return _sender; }

 private:
  // The card settings of the card in slotNumber of frame (in targets): network settings when
  // sendOptions select the card, the CobraNet address, the clock source.
  void SendCardSettings(const TargetDSPSet& targets, int32 frame, int32 slotNumber,
                        const korvel::Message& card, const korvel::Message* sendOptions);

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

// I/O points by link channel, then channel group, then first control-layer index, ascending: the
// difference of the first fields that differ.
int CompareIOPoints(const IOPoint& a, const IOPoint& b, void* context = nullptr);

// The wait/fade defaults of every index of set: (WaitTime, <address>, token, i) and
// (FadeTime, <address>, token, i), each int32 0. -1 when a put fails or the address is too long.
status_t PutWaitFadeDefaults(KZ700ConfigGenerator::VirtualValueTable* virtualValues,
                             const ControlPointAddress& address, const IndexRangeSet& set,
                             int16 token);

}  // namespace vexo

#endif
