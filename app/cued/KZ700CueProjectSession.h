// KZ700CueProjectSession.h: the project session of cued as the frames see it. Beside everything
// the project session keeps, it follows which frames are online (the Frame ID points that mixerd
// reports), keeps the stack of target sets to which every frame message goes, declares one
// operation per kind of frame message (the sysex session below it builds them) and answers the
// standard wildcard lookup from the project, so that subcues with wildcard addresses expand to
// the frames' addresses.
//
// Target sets: the first entry of the stack is the base set, the frames that are online and were
// sent the project; the last entry is the current set. Publishing to particular frames pushes a
// set, publishes and pops it again.
//
// One thread, the server loop's: node notifications, control-point callbacks, frame replies and
// pulses never overlap, and nothing here is locked.
#ifndef VEXO_CUED_KZ700CUEPROJECTSESSION_H
#define VEXO_CUED_KZ700CUEPROJECTSESSION_H

#include <ctime>

#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/cued/CueProjectSession.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/SysexSubcueData.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoCueList.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/db/VexoSubcueTypeData.h"
#include "app/gateways/StandardWildcardLookup.h"
#include "app/kz700/LegacySysex.h"

namespace vexo {

// The frames' online points: (Frame, ID, frame), IDs 0 to 56 (DSP frames and the hub's own)
// and 64 to 120 (multitrack units).
constexpr korvel::int16 KZ700_LAST_FRAME_ID = 56;
constexpr korvel::int16 KZ700_FIRST_UNIT_ID = 64;
constexpr korvel::int16 KZ700_LAST_UNIT_ID = 120;

// The stored mixer configuration that goes to mixerd when its link comes up, and the flag added.
constexpr const char* CUE_PATH_CONFIG = "vtproj/default/config";
constexpr const char* CUE_NAME_IS_AUTO_SENT = "isautosent";

// A value of a run-time timer that means never.
constexpr korvel::uint64 KZ700_NEVER = ~static_cast<korvel::uint64>(0);
// The delay from the last scheduling of a resend to the resend, and the ping cycle, in
// microseconds.
constexpr korvel::uint64 KZ700_RESEND_DELAY = 4000000;
constexpr korvel::uint64 KZ700_PING_INTERVAL = 2000000;

class KZ700CueProjectSession : public CueProjectSession, public StandardWildcardLookup {
 public:
  using FrameTable = korvel::Hashtable<korvel::uint8, korvel::uint32>;
  using FrameSet = korvel::Hashtable<korvel::uint8, bool>;
  using ChannelSetCache = korvel::Hashtable<korvel::int32, VexoChannelSet*>;
  using AutoSelectRecord = korvel::Hashtable<ControlPointAddress, IndexRangeSetRef>;
  // Controller IPv4 address -> kind x 65536 + ID of what its restart recalls.
  using LemurControllerTable = korvel::Hashtable<korvel::uint32, korvel::uint32>;
  class IsolatesWatcher;

  // All arguments go to the project session; the target stack starts with one empty base set.
  KZ700CueProjectSession(const korvel::String& name, IControlPointValueUpdateGateway* mixerGateway,
                         korvel::uint64 serverID, korvel::Message& defaultProjectState,
                         korvel::Message& second, const char* projectName,
                         korvel::uint32 optionBits);
  // Frees the cached channel sets.
  ~KZ700CueProjectSession() override;

  // AttachedToServer: the project session's attach (its failure is -1), the isolates watcher on
  // the mixer gateway, then the subscription of the frames' online points on the mixer gateway,
  // whose status it returns.
  korvel::status_t AttachedToServer() override;
  // AboutToDetachFromServer: from now on nothing is published; then the project session's detach.
  void AboutToDetachFromServer() override;

  // ControlPointValueUpdated: (Frame, ID, n) with a non-zero 32-bit value: the firmware version
  // is asked for once per frame in the session's life, and a resend is scheduled with the value.
  // Zero (or a value of another type): the frame leaves the base target set and the project,
  // resend and pong tables.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

  // ---- Commands that need the frames or the mixer configuration
  // (KZ700CueProjectSessionCommands.cpp). MessageReceivedFromSession takes those codes and hands
  // every other one to the project session unchanged. Recall reports and support-file requests
  // are taken only from the mixer monitor session; from anyone else they are logged and dropped.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;
  // StartProjectPings: every frame of the table (values ignored) awaits a pong of a fresh ping
  // ID; the ping cycle becomes due at once unless one is already planned.
  virtual void StartProjectPings(const FrameTable& frames);
  // ---- The project report (KZ700CueProjectReport.cpp). Nothing fails and nothing is logged:
  // what is missing or does not read leaves out only the text that depends on it.
  // WriteReport: appends the whole report to out (the header's time from the report clock);
  // always 0.
  virtual korvel::status_t WriteReport(korvel::String& out);
  // The clock of the report's header; null (the default) reads the system time.
  using ReportClock = time_t (*)();
  void SetReportClock(ReportClock clock) { _reportClock = clock; }
  // File name -> the number of deck entries naming it.
  using ReportFileTable = korvel::Hashtable<korvel::String, korvel::uint32>;
  // The sections: the cue lists with their entries; the cues by ID or by name (with each cue's
  // subcue entries); the subcues by ID or by name, with files given also their payloads' texts,
  // counting the deck entries' files into files.
  void AddCueListsToReport(korvel::String& out) const;
  void AddCuesToReport(korvel::String& out, bool byName, bool withEntries) const;
  void AddSubcuesToReport(korvel::String& out, bool byName, ReportFileTable* files) const;
  // The sort orders: the nodes' "o_name" in byte order (missing reads as ""), node names as
  // decimal numbers, and strings without regard to case.
  static int CompareNames(const korvel::DataNode* a, const korvel::DataNode* b);
  static int CompareNumericNames(const korvel::String& a, const korvel::String& b);
  static int CompareStringsIgnoreCase(const korvel::String& a, const korvel::String& b);
  // GetSupportFileByName: the "sfd" message (with "filedata") of the enabled support file with
  // data whose name matches pattern (simple wildcards), the first name in byte order; a null
  // reference when none matches (KZ700CueProjectSupportFiles.cpp).
  virtual korvel::MessageRef GetSupportFileByName(const korvel::String& pattern);
  // The isolates watcher (null before attaching), and the Lemur controllers that have been sent
  // a project.
  IsolatesWatcher* GetIsolatesWatcher() const { return _isolatesWatcher(); }
  const LemurControllerTable& GetLemurControllers() const { return _lemurControllers; }
  // LemurHasBecomeAvailable: the controller at ip has come back; logged, and what was registered
  // for it (kind 1 a cue, kind 2 a subcue) is recalled through this session's own command
  // handler as a 'CueG' (KZ700CueProjectSupportFiles.cpp).
  void LemurHasBecomeAvailable(korvel::uint32 ip);
  // RegisterLemurController: what ip's return recalls (kind x 65536 + id); -1 out of memory.
  korvel::status_t RegisterLemurController(korvel::uint32 ip, korvel::uint16 kind,
                                           korvel::uint16 id) {
    return _lemurControllers.Put(ip, (static_cast<korvel::uint32>(kind) << 16) | id);
  }

  // ---- Change publishing (KZ700CueProjectPublishing.cpp).
  // The two tree hooks: the project session's notification first (the clients hear of every
  // change); then, unless a meta-data update is running, the frames hear of it.
  void NotifySubscribersThatNodeChanged(korvel::DataNode& node, const korvel::MessageRef& oldData,
                                        bool isBeingRemoved) override;
  void NotifySubscribersThatNodeIndexChanged(korvel::DataNode& node, char op, korvel::uint32 index,
                                             const char* key) override;
  // NotifyFramesThatNodeChanged: maps the node's place below vtproj/<project> (kind at depth 5,
  // numeric ID at depth 6, children below) to the frame operation that publishes it: a creation
  // (no old data) of a trajectory, map, cue list, cue or map node first, then the change itself
  // (null data for a removal). Also: the boot script node, the mixer configuration (to mixerd,
  // then kept deflated), the subcue payload rules (disabled subcues publish an empty payload of
  // the same code; payloads are kept deflated) and, while the current targets include the hub's
  // ID, the support-file mirror. A change of an object itself renumbers the waiting pings, so
  // that an older answer no longer matches. The output goes to the hub before it returns.
  // Nothing once the session detaches.
  virtual void NotifyFramesThatNodeChanged(korvel::DataNode& node, const korvel::MessageRef& oldData,
                                           bool isBeingRemoved);
  // NotifyFramesThatNodeIndexChanged: a trajectory's index ('c' clears the trajectory, anything
  // else inserts or removes the node at the position) or a cue list's index (the entry key is
  // "I<entry>"); other indices publish nothing.
  virtual void NotifyFramesThatNodeIndexChanged(korvel::DataNode& node, char op,
                                                korvel::uint32 position, const char* key);
  // EnsureNodeDataCompressed: the node's data replaced by its deflated form (level 6, whatever
  // its size), quietly, and logged at level 3; nothing without data, for data already holding
  // "_zlib", or when the deflate fails.
  void EnsureNodeDataCompressed(korvel::DataNode& node);
  // OperationsBatchEnds: the node writes deferred to the batch's end are stored, notified as any
  // change (a path whose node has gone is skipped); writes deferred meanwhile wait for the next
  // batch end. Then the clients' pending updates go out.
  void OperationsBatchEnds() override;
  // RepublishProject: the whole project to the current target set, as if every node had just
  // been created: the clear, then (in one whole-project batch with the batch-send option) every
  // node of vtproj/<project>, parents before children, each followed by its index entries. The
  // project format reads as the current one meanwhile. Nothing at all for an empty target set;
  // with log, one level-4 line names the targets.
  virtual void RepublishProject(bool log);
  // RepublishProjectAux: one node and its subtree; nothing for null.
  void RepublishProjectAux(korvel::DataNode* node);
  // UpdateSupportFile: brings the disk copy of the support file of headerNode up to date (removing:
  // the file is going): an enabled file whose data inflates is written, any other copy deleted;
  // an unsafe name touches nothing. Failures are logged (KZ700CueProjectSupportFiles.cpp).
  virtual void UpdateSupportFile(const korvel::DataNode& headerNode, bool removing);
  // The node writes deferred to the end of the running operation batch: path (below the session
  // node) -> the data to store there.
  korvel::Hashtable<korvel::String, korvel::MessageRef>& GetPendingNodeUpdates() {
    return _pendingNodeUpdates;
  }

  // MixerGatewayConnectionStateChanged: the project session's reaction; then, when the link is up
  // and vtproj/default/config holds data, that configuration, inflated and with "isautosent"
  // true, goes to mixerd.
  void MixerGatewayConnectionStateChanged() override;

  // Accessors: the object restored from its node (status of its SetFromArchive), or -1 with the
  // object unchanged when the node is missing or holds no data. A cue-list entry lives under
  // "I<entry>".
  korvel::status_t GetCue(korvel::int32 id, VexoCue& out) const;
  korvel::status_t GetCueList(korvel::int32 id, VexoCueList& out) const;
  korvel::status_t GetCueEntry(korvel::int32 list, korvel::int32 entry, VexoCueEntry& out) const;
  korvel::status_t GetSubcueHeader(korvel::int32 id, VexoSubcueHeader& out) const;
  korvel::status_t GetSubcueEntry(korvel::int32 cue, korvel::int32 entry,
                                  VexoSubcueEntry& out) const;

  // GetSystemConfig: the configuration the mixer monitor session last received; empty when there
  // is no such session or it has none.
  ConfigRef GetSystemConfig() const;

  // ---- The standard wildcard lookup's hooks.
  ConfigRef GetStandardLookupConfig() const override { return _lookupConfig; }
  // Always 1, "Override Index Sets".
  korvel::uint32 GetStandardLookupOperator() const override {
    return AUTO_SELECT_OPERATOR_OVERRIDE;
  }
  // The Select indices of the auto-select addresses whose leading keywords are those of address
  // (at most six of them); empty without auto-select addresses, for seven or eight keywords and
  // when none matches. A non-empty answer is also recorded when a record is set.
  IndexRangeSetRef GetStandardLookupAutoSelectRange(
      const ControlPointAddress& address) const override;
  const VexoSubcueTypeData* GetStandardLookupCurrentSubcueType() const override {
    return _currentSubcueType;
  }
  // The channel set of that ID, read from vtproj/default/csets/<id> at the first ask and kept
  // until ForgetLookupChannelSets: a change of the node meanwhile is not seen. Null (nothing
  // cached) when the node is missing, does not restore or memory runs out.
  const VexoChannelSet* GetStandardLookupChannelSet(korvel::int32 id) const override;

  // The lookup's inputs for the duration of one operation (set and cleared by the command that
  // runs it). The subcue type and the record are not owned and must outlive their use.
  void SetLookupConfig(const ConfigRef& config) { _lookupConfig = config; }
  void SetCurrentSubcueType(const VexoSubcueTypeData* type) { _currentSubcueType = type; }
  void SetAutoSelectAddresses(const ControlPointAddressSetRef& a) { _autoSelectAddresses = a; }
  void SetAutoSelectRangesRecord(AutoSelectRecord* record) { _autoSelectRangesRecord = record; }
  // ForgetLookupChannelSets: frees every cached channel set (the end of a command).
  void ForgetLookupChannelSets();

  // ---- Target sets.
  // PushTargetSet: the set becomes the current one; -1 when the stack cannot grow.
  korvel::status_t PushTargetSet(const TargetDSPSet& set);
  // PopTargetSet: the previous set becomes current again; the base set is never popped.
  void PopTargetSet();
  TargetDSPSet& GetBaseTargetSet() { return _targetStack.Head(); }
  const TargetDSPSet& GetCurrentTargetSet() const { return _targetStack.Tail(); }
  korvel::uint32 GetTargetStackDepth() const { return _targetStack.GetNumItems(); }

  // ---- Frame bookkeeping, read and filled by the resend and ping logic.
  const FrameSet& GetFirmwareVersionRequested() const { return _firmwareVersionRequested; }
  FrameTable& GetFramesWithProject() { return _framesWithProject; }
  FrameTable& GetPendingResends() { return _pendingResends; }
  FrameTable& GetPendingPongs() { return _pendingPongs; }
  bool IsDetaching() const { return _detaching; }
  bool IsSendConfigurationEnabled() const { return _sendConfigurationEnabled; }
  void SetSendConfigurationEnabled(bool enabled) { _sendConfigurationEnabled = enabled; }

  // ---- The resend and ping logic (KZ700CueProjectResend.cpp). A frame that comes online is
  // sent the whole project KZ700_RESEND_DELAY after the last scheduling (so a burst of frames is
  // served by one resend), then pinged with the project checksum every KZ700_PING_INTERVAL until
  // it answers; a "no" sends it the project again.
  // ScheduleProjectResend: plans a resend of the project to one frame (sendVersion: announce the
  // release version first; force: even when the frame holds the project with that online value).
  // The frame stops awaiting a pong. A failed table insertion plans nothing.
  virtual void ScheduleProjectResend(korvel::uint8 frame, bool sendVersion, bool force,
                                     korvel::uint32 onlineValue);
  // ScheduleProjectResend: a forced resend, without version, to a frame that holds the project
  // (with its recorded online value); -1 when it holds none.
  virtual korvel::status_t ScheduleProjectResend(korvel::uint8 frame);
  // CheckProjectPongReceived: a frame's (or unit's) answer to a project ping. Ignored unless the
  // frame awaits a pong of that ID; a mismatch is logged and schedules a resend.
  virtual void CheckProjectPongReceived(korvel::uint8 frame, korvel::uint32 pingID, bool matched);
  // RepublishToPendingDSPs: the frames waiting for the project join the base target set, are
  // recorded as holding it (with their online values), are sent it (unless automatic sending is
  // off: then one line per frame and online value says it was suppressed) and await a pong.
  void RepublishToPendingDSPs();
  // RepublishTo: the project to that target set, without the mixer configuration; -1 when the
  // set cannot be pushed.
  korvel::status_t RepublishTo(const TargetDSPSet& set, bool log);
  // The pulse: at once while multitrack bookkeeping waits, else the earliest of the project
  // session's, the resend's and the ping cycle's times.
  korvel::uint64 GetPulseTime(korvel::uint64 now, korvel::uint64 prevResult) override;
  void Pulse(korvel::uint64 now, korvel::uint64 scheduledTime) override;

  // The clock that plans the resend (GetRunTime64 unless a test sets one; null restores it).
  using RunTimeClock = korvel::uint64 (*)();
  void SetRunTimeClock(RunTimeClock clock);
  korvel::uint64 GetRunTimeNow() const { return _clock(); }
  korvel::uint64 GetResendTime() const { return _resendTime; }
  korvel::uint64 GetPingTime() const { return _pingTime; }
  korvel::uint32 GetNextPingID() const { return _nextPingID; }
  // The multitrack bookkeeping the pulse drives: deck subcues whose cues are still to be found,
  // cues whose channel summary is to be recomputed.
  korvel::Hashtable<korvel::int16, bool>& GetTapeloomSubcuesToTag() { return _tapeloomSubcuesToTag; }
  korvel::Hashtable<korvel::int16, bool>& GetTapeloomCuesToRefresh() {
    return _tapeloomCuesToRefresh;
  }

  // UpdateAllSubcuesInCurrentCue: the frame asks for the subcues of the cue that player is on
  // to be captured again: the mixer is asked for the player's active cue (tagged with the flags
  // and the player); its answer does the capture.
  virtual korvel::status_t UpdateAllSubcuesInCurrentCue(bool inPlace, bool counted, bool blanksOnly,
                                                        int player);

  // ---- The frame messages. Operations without a frame or unit argument send to the current
  // target set. A message pointer is the node's data, null when the node was removed; a message
  // reference is the data of a newly created node.
  virtual void SendVersionSysex(korvel::uint8 frame) = 0;
  virtual void SendClearProject() = 0;
  virtual void SendNewTrajectory(korvel::int32 trajectory, const korvel::Message& msg) = 0;
  virtual void SendUpdateTrajectory(korvel::int32 trajectory, const korvel::Message* msg) = 0;
  virtual void SendClearTrajectory(korvel::int32 trajectory) = 0;
  virtual void SendUpdateTrajectoryNode(korvel::int32 trajectory, korvel::int32 node,
                                        korvel::uint32 position, const korvel::Message* msg) = 0;
  virtual void SendUpdateTrajectoryNodeIndex(korvel::int32 trajectory, korvel::int32 node,
                                             korvel::uint32 position,
                                             const korvel::Message* msg) = 0;
  virtual void SendNewSonoplot(korvel::int32 map, const korvel::Message& msg) = 0;
  virtual void SendUpdateSonoplot(korvel::int32 map, const korvel::Message* msg) = 0;
  virtual void SendNewSpaceNode(korvel::int32 map, korvel::int32 node,
                                const korvel::Message& msg) = 0;
  virtual void SendUpdateSpaceNode(korvel::int32 map, korvel::int32 node,
                                   const korvel::Message* msg) = 0;
  virtual void SendUpdateSpaceLink(korvel::int32 map, korvel::int32 node, korvel::int32 link,
                                   const korvel::Message* msg) = 0;
  virtual void SendUpdateTriset(korvel::int32 map, korvel::int32 set,
                                const korvel::Message* msg) = 0;
  virtual void SendNewCueList(korvel::int32 list, const korvel::Message& msg) = 0;
  virtual void SendUpdateCueList(korvel::int32 list, const korvel::Message* msg) = 0;
  virtual void SendUpdateCueEntry(korvel::int32 list, korvel::int32 entry,
                                  const korvel::Message* msg) = 0;
  virtual void SendUpdateCueListIndex(korvel::int32 list, korvel::int32 entry, char op,
                                      korvel::uint32 position, const korvel::Message* msg) = 0;
  virtual void SendNewCue(korvel::int32 cue, const korvel::Message& msg) = 0;
  virtual void SendUpdateCue(korvel::int32 cue, const korvel::Message* msg) = 0;
  virtual void SendUpdateSubcueEntry(korvel::int32 cue, korvel::int32 entry,
                                     const korvel::Message* msg) = 0;
  virtual void SendUpdateSubcue(korvel::int32 subcue, const korvel::MessageRef& payload) = 0;
  virtual void SendUpdateTapeloomSubcueName(korvel::int32 subcue,
                                            const korvel::MessageRef& header) = 0;
  virtual void SendBootPreferences(const korvel::MessageRef& prefs) = 0;
  virtual void SendCheckProjectPing(korvel::uint8 frame, korvel::uint32 ping,
                                    korvel::uint32 checksum) = 0;
  virtual void SendMessageToTapeloom(korvel::uint8 unit, const korvel::MessageRef& msg) = 0;
  virtual void RequestLogFirmwareVersion(korvel::uint8 frame) = 0;
  virtual korvel::uint32 RecalculateProjectChecksum() const = 0;
  virtual void SendSoftSetCurrentCueEntry(korvel::int32 player, korvel::int32 list,
                                          korvel::int32 entry, korvel::int32 counter) = 0;

 protected:
  // ReadObject: node path's data restored into out, as the accessors answer.
  korvel::status_t ReadObject(const korvel::String& path, VexoDBObject& out) const;
  // FrameWentOffline: the frame out of the base target set and the frame tables.
  void FrameWentOffline(korvel::uint8 frame);
  // FlushOutputToHub: what the hub link's gateway holds is written now (unless a republish holds
  // the flush for its end).
  void FlushOutputToHub();

  korvel::uint32 _nextPingID = 0;
  korvel::uint64 _resendTime = KZ700_NEVER;
  korvel::uint64 _pingTime = KZ700_NEVER;
  korvel::int32 _softCueEntrySequence = 666;
  korvel::Hashtable<korvel::int16, bool> _tapeloomSubcuesToTag;
  korvel::Hashtable<korvel::int16, bool> _tapeloomCuesToRefresh;

 private:
  FrameSet _firmwareVersionRequested;
  FrameTable _framesWithProject;
  FrameTable _pendingResends;
  FrameTable _pendingPongs;
  korvel::Queue<TargetDSPSet> _targetStack;
  bool _sendConfigurationEnabled = true;
  RunTimeClock _clock;
  // The online value each frame was last told of a suppressed automatic send with.
  FrameTable _suppressionLogged;
  ConfigRef _lookupConfig;
  // The subcue rules of NotifyFramesThatNodeChanged: a header (data null: removed) and its
  // payload child; the support-file rename or delete of a header change.
  void PublishSubcueHeader(const korvel::DataNode& node, korvel::int32 id,
                           const korvel::MessageRef& oldData, const korvel::Message* data);
  void PublishSubcuePayload(korvel::DataNode& node, korvel::int32 id, const korvel::Message* data);
  void MirrorSupportFileName(const korvel::DataNode& node, const korvel::Message* oldData,
                             const korvel::Message* data, bool isBeingRemoved);

  korvel::Hashtable<korvel::String, korvel::MessageRef> _pendingNodeUpdates;
  // While above 0 (a republish), a change leaves its output queued for the one flush at the end.
  korvel::uint32 _outputFlushHold = 0;
  mutable ChannelSetCache _channelSetCache;
  const VexoSubcueTypeData* _currentSubcueType = nullptr;
  ControlPointAddressSetRef _autoSelectAddresses;
  AutoSelectRecord* _autoSelectRangesRecord = nullptr;
  bool _detaching = false;
  korvel::Ref<IsolatesWatcher> _isolatesWatcher;
  LemurControllerTable _lemurControllers;
  ReportClock _reportClock = nullptr;

  // The report's pieces: one subcue payload's text (and its deck files counted), the send
  // assignments of every cue list, and one send-assignment row for unit u.
  void AddPayloadToReport(korvel::String& out, const korvel::DataNode* payloadNode,
                          ReportFileTable& files) const;
  void AddSendAssignmentsToReport(korvel::String& out) const;
  korvel::String SendAssignmentRow(korvel::uint32 p, korvel::int32 cueID, korvel::uint32 u,
                                   korvel::Hashtable<korvel::uint32, bool>& unitsInUse,
                                   bool& hasContent) const;

  // The commands' handlers (KZ700CueProjectSessionCommands.cpp).
  void HandleSupportFileRequest(const korvel::Message& msg);
  void HandleFactoryDefault(korvel::AbstractReflectSession& from);
  void HandleSubcuesRecalled(const korvel::Message& msg);
  void HandleCuesRecalled(const korvel::Message& msg);

  // ---- Multitrack bookkeeping (KZ700CueProjectMultitrack.cpp): indexes derived from the deck
  // subcues' payloads, and the tree kept consistent with them: each deck's channel summary, each
  // cue's "c_tlch" (the merged summaries of the decks it plays), the "(units,decks)" suffix of
  // deck type strings and the file-length hints. Nothing here logs; a node, field or parse that
  // is missing or fails skips its item.
 public:
  // A deck payload counted in (delta +1) or out (-1): the base session's counts, the file-length
  // hint index, inside a command batch the type-string suffix, then the deck's channel summary
  // (unit x 256 + play channel : uses, in the order of first use). A summary that changed for a
  // subcue some cue plays marks that subcue for the next pulse, which finds its cues.
  void UpdateTapeloomSubcueReferences(korvel::int16 subcueID, const TapeloomDeckData& deck,
                                      korvel::int32 delta) override;
  // A cue entry before or after its change: its cue is refreshed when it plays a deck that has a
  // summary.
  void UpdateTapeloomSubcueEntryReferences(korvel::int16 cueID,
                                           const korvel::MessageRef& entryMsg) override;
  // The cue's "c_tlch" is recomputed at the next pulse.
  void UpdateTapeloomCueReferences(korvel::int16 cueID) override;
  // UpdateTapeloomFileLengthHints: the deck's entries' hint keys (for its lowest unit) gain
  // (add) or lose one use by the subcue; a key without uses goes.
  void UpdateTapeloomFileLengthHints(korvel::int16 subcueID, const TapeloomDeckData& deck,
                                     bool add);
  // TapeloomFileLengthHintsReceived: the multitrack daemon's length hints go into every stored
  // deck entry that plays the same material the same way (same key, loops and play length, equal
  // base); each deck changed is stored once.
  void TapeloomFileLengthHintsReceived(const TapeloomDeckData& hints);
  // GetTapeloomInputChannel: the mixer input that track track of multitrack unit unit feeds, by
  // the configuration's (Tapeloom, Input, Channel) ranges; -1 when it feeds none.
  virtual korvel::int16 GetTapeloomInputChannel(const Config& config, korvel::int16 unit,
                                        korvel::int16 track) const;
  // The traversal callbacks; each returns the node's depth, so that a walk always goes on.
  // TagTLTDCuesCallback: a cue entry that plays a marked deck marks its cue for a refresh.
  int TagTLTDCuesCallback(korvel::DataNode& node, void* userData);
  // ReplaceTapeloomFileNamesCallback: userData is a korvel::String[2], the search text and its
  // replacement; every occurrence (case-sensitive) in the deck's file names is replaced and a
  // changed deck stored again. An empty search text changes and stores nothing.
  virtual int ReplaceTapeloomFileNamesCallback(korvel::DataNode& node, void* userData);
  // UpdateTapeloomSubcueSendsCallback: a deck payload node goes, as 'tlc0' with "subcueid" and
  // without the recall caches, to the multitrack unit of the frame its lowest unit maps to.
  virtual int UpdateTapeloomSubcueSendsCallback(korvel::DataNode& node, void* userData);
  static int TagTLTDCuesCallbackFunc(korvel::StorageReflectSession* s, korvel::DataNode& n,
                                     void* ud);
  static int ReplaceTapeloomFileNamesCallbackFunc(korvel::StorageReflectSession* s,
                                                  korvel::DataNode& n, void* ud);
  static int UpdateTapeloomSubcueSendsCallbackFunc(korvel::StorageReflectSession* s,
                                                   korvel::DataNode& n, void* ud);
  // The indexes: subcue -> channel summary; hint key -> the subcues using it, once per use.
  using TapeloomHintTable = korvel::Hashtable<korvel::String, korvel::Queue<korvel::int16>>;
  const korvel::Hashtable<korvel::int16, korvel::String>& GetTapeloomSubcueChannels() const {
    return _tapeloomSubcueChannels;
  }
  const TapeloomHintTable& GetFileLengthHintSubcues() const { return _fileLengthHintSubcues; }
  void ClearFileLengthHintSubcues() { _fileLengthHintSubcues.Clear(); }

 protected:
  // RunTapeloomPulseWork: the pulse's part: the cues of marked decks found, then every cue to
  // refresh given its merged summary (stored only when it differs).
  void RunTapeloomPulseWork();

 private:
  // RefreshTapeloomTypeSuffix: the "(units,decks)" ending of the deck subcue's type string (and
  // of its name when that ends the same way) rewritten at the batch's end.
  void RefreshTapeloomTypeSuffix(korvel::int16 subcueID, const TapeloomDeckData& deck);

  korvel::Hashtable<korvel::int16, korvel::String> _tapeloomSubcueChannels;
  TapeloomHintTable _fileLengthHintSubcues;

  // KZ700CueProjectTapeloomCommands.cpp.
  void HandleReplaceTapeloomFileNames(const korvel::Message& msg);
  void HandleSwapTapeloomChannels(korvel::AbstractReflectSession& from, const korvel::Message& msg,
                                  void* userData);

  // ---- Track from top (KZ700CueProjectTrackFromTop.cpp).
 public:
  // HandleTrackFromTop: the 'Cuej' command of from: stops the player, points it at the list,
  // folds the subcues of the list's entries up to "cueentryidx" into one mixer batch (values,
  // auto-selects to the consoles, externals) and moves the player's next entry past them; the
  // frames get a soft set of the last tracked entry and from the new counter ("tftc").
  void HandleTrackFromTop(korvel::AbstractReflectSession& from, const korvel::MessageRef& msg);
  // CreateTrackFromTopSet: the state the subcues of subcueIDs (firing order; a negative ID is an
  // occurrence a later one supersedes) leave behind. -1 with errorCode set (see the TFT_ERROR_
  // bases) at the first failure; the sets stay as far as they were built.
  korvel::status_t CreateTrackFromTopSet(MixerParameterSubcueData& mixerSet,
                                         SysexSubcueData& externalsSet,
                                         const korvel::Queue<korvel::int32>& subcueIDs,
                                         korvel::int32& errorCode);
  // MarkSupersededSubcues: every ID but its last occurrence becomes its negative.
  static void MarkSupersededSubcues(korvel::Queue<korvel::int32>& ids);
  // FoldDeckIntoTrackFromTopSet: a deck's media entry (the stored payload, still compressed) and,
  // when header names the subcue, its deck labels folded into mixerSet.
  korvel::status_t FoldDeckIntoTrackFromTopSet(MixerParameterSubcueData& mixerSet,
                                               const TapeloomDeckData& deck,
                                               const korvel::MessageRef& stored,
                                               const korvel::DataNode* header);
  korvel::int32 GetTrackFromTopCounter() const { return _softCueEntrySequence; }
  void SetTrackFromTopCounter(korvel::int32 counter) { _softCueEntrySequence = counter; }

  // ---- A new subcue from a subcue type (KZ700CueProjectTypedSubcue.cpp).
  // HandleNewSubcueByType: the 'Cueb' command of from: the type ("subcuetypeid", else the first
  // named "ststr") becomes a mixer-settings subcue of address-only entries, expanded for the
  // channels of "a" (every mapped channel without one); nothing without a configuration. The
  // lookup context and the channel-set cache are emptied whatever happens.
  void HandleNewSubcueByType(korvel::AbstractReflectSession& from, const korvel::Message& msg);
  // BuildTypedSubcuePayload: the entries of every parameter set of type (its address sets last
  // first) into out, the auto-select ranges handed out recorded in out.
  korvel::status_t BuildTypedSubcuePayload(const VexoSubcueTypeData& type,
                                           MixerParameterSubcueData& out);

  // ---- Edits the frames start (KZ700CueProjectFrameEdits.cpp).
  // ControlPointValuesRequestResultsReturned: the project session's handling, then the answers
  // of UpdateAllSubcuesInCurrentCue ("CUCC<a>_<b>_<c>_<player>"): the player's active cue, when
  // the answer holds it as an int32, has its subcues re-captured with those flags.
  void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                const IControlPointAddressSet* addresses,
                                                const IControlPointValueSet* values) override;
};

using KZ700CueProjectSessionRef = korvel::Ref<KZ700CueProjectSession>;

// GetArchivePermissions: the first int32 "o_per" of the archive; -1 (all bits) for null or
// without one.
korvel::int32 GetArchivePermissions(const korvel::Message* archive);
// IsArchiveEnabled: whether the enabled bit (value 4) of those permissions is set.
bool IsArchiveEnabled(const korvel::Message* archive);

// IsSafeSupportFileName: whether a support file of this name stays inside the support-files
// folder: not empty, not beginning with "/", no path component "..".
bool IsSafeSupportFileName(const korvel::String& name);

// GetNameWithComment: the object's name; with a comment, the name, a blank when the name is not
// empty, and "{comment}".
korvel::String GetNameWithComment(const VexoDBObject& object);

// IsFrameOnlineAddress: whether the address's first two slots are Frame and ID.
bool IsFrameOnlineAddress(const ControlPointAddress& address);

}  // namespace vexo

#endif
