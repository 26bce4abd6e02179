// SysexKZ700CueProjectSession.h: the frame-specific project session cued runs, one per server
// pass, on the TCP link to the hub. Every frame operation becomes one or more legacy sysexes
// (F0 1F 7E subsystem target command data checksum F7) to the current target set; they leave
// through the session's sysex gateway on the hub link, one by one, or collected in batch mode
// into one upload (LZRW1-compressed unless compression is off). While a flash capture buffer is
// installed every message is appended to it instead of being sent.
//
// Also here: the data encodings every publishing message uses (counted numbers, index lists,
// message blocks).
//
// One thread, the server loop's.
#ifndef VEXO_CUED_SYSEXKZ700CUEPROJECTSESSION_H
#define VEXO_CUED_SYSEXKZ700CUEPROJECTSESSION_H

#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/cued/KZ700CueProjectSession.h"
#include "app/db/SysexSubcueData.h"
#include "app/kz700/SysexCodecs.h"
#include "app/support/BatchSysexSender.h"

namespace vexo {

// The frames' subsystems the publishing messages address.
constexpr uint8 SX_SHOW_SUBSYSTEM = 0x11;     // cue lists, cues, entries, subcues
constexpr uint8 SX_SPATIAL_SUBSYSTEM = 0x12;  // the spatial map and trajectories
constexpr uint8 SX_HOST_SUBSYSTEM = VT4SUB;   // the host protocol

// Commands of this session's own messages.
constexpr uint8 SX_HUB_REGISTER = 0;
constexpr uint8 SX_HUB_VERSION_REQUEST = 10;
constexpr uint8 SX_HUB_CLIENT_CUED = 8;
constexpr uint8 SX_SYSTEM_FIRMWARE_REQUEST = 4;
constexpr uint8 SX_SHOW_NEW_DOCUMENT = 0;
constexpr uint8 SX_SHOW_SET_PROJECT_COUNT = 103;
constexpr uint8 SX_HOST_VERSION_ANNOUNCEMENT = 24;
constexpr uint8 SX_HOST_CHECK_PROJECT_PING = 34;

// Batch identifiers: ordinary batches, whole-project batches; uncompressed, compressed.
constexpr uint8 SX_BATCH_PLAIN = 116;
constexpr uint8 SX_BATCH_COMPRESSED = 126;
constexpr uint8 SX_PROJECT_BATCH_PLAIN = 114;
constexpr uint8 SX_PROJECT_BATCH_COMPRESSED = 124;

// The size a long message's part grows to before FlushSysex sends it.
constexpr uint32 SX_PART_LIMIT = 1011;
// The room asked for at the end of a long message, so that its last part always goes.
constexpr uint32 SX_PART_FINAL_ROOM = 1024;

// The show document's and host protocol's commands for cue lists, cues and entries.
constexpr uint8 SX_SHOW_NEW_CUE_LIST = 1;
constexpr uint8 SX_SHOW_NEW_CUE = 2;
constexpr uint8 SX_SHOW_PUT_SUBCUE_ENTRY = 5;
constexpr uint8 SX_SHOW_REMOVE_SUBCUE_ENTRY = 49;
constexpr uint8 SX_SHOW_DELETE_CUE_LIST = 98;
constexpr uint8 SX_SHOW_DELETE_CUE = 99;
constexpr uint8 SX_SHOW_PUT_CUE_LIST_ENTRY = 106;
constexpr uint8 SX_SHOW_REMOVE_CUE_LIST_ENTRY = 107;
constexpr uint8 SX_SHOW_UPDATE_ENTRY_INDEX = 108;
constexpr uint8 SX_SHOW_UPDATE_CUE = 109;
constexpr uint8 SX_HOST_SOFT_SET_CURRENT_ENTRY = 45;

// The message that carries whole sysexes to mixerd for the frames, and its fields.
constexpr korvel::uint32 SX_MIXER_RAW_SYSEX = korvel::FourCC("vxt6");
constexpr const char* SX_NAME_RAW_SYSEX_DATA = "d";
constexpr const char* SX_NAME_RAW_SYSEX_WHOLE = "vb";

// The number of distinct project counters.
constexpr korvel::int32 SX_PROJECT_COUNTER_RANGE = 20;

class SysexKZ700CueProjectSession : public KZ700CueProjectSession, public ISysexSender {
 public:
  // The batch sender uses identifier 126 when option bit 2 (compression) is set, else 116, and
  // compresses by the same bit. The project counter starts at rand() modulo 20.
  SysexKZ700CueProjectSession(const korvel::String& name,
                              IControlPointValueUpdateGateway* mixerGateway,
                              korvel::uint64 serverID, korvel::Message& defaultProjectState,
                              korvel::Message& second, const char* projectName,
                              korvel::uint32 optionBits);
  ~SysexKZ700CueProjectSession() override;

  // ---- The hub link.
  // CreateGateway: the frame reply gateway of this session (null, logged, when memory fails).
  korvel::AbstractMessageIOGatewayRef CreateGateway() override;
  // AttachedToServer: the frame session's attach (its failure is -1); then cued registers with
  // the hub as its client type 8 (30/0: 08 00 00) and asks for the hub's version (30/10), both to
  // target 63 through the batch sender.
  korvel::status_t AttachedToServer() override;
  // RequestLogFirmwareVersion: asks that one frame for its firmware text (0/4, no data), which
  // it answers with a log line.
  void RequestLogFirmwareVersion(korvel::uint8 frame) override;

  // ResolveIPsFromSysex: the console addresses the 12-byte client alias field stands for,
  // through the alias table the frames sent; logs when it stands for none.
  korvel::Queue<korvel::uint32> ResolveIPsFromSysex(const korvel::uint8* field) const;
  SysexAliasTable& GetClientAliases() { return _clientAliases; }

  // HardwareInfoReceived: one frame's card description (slot codes 0-2, frame cards 3-7, meter
  // codes 8-12, DSP IDs 13-16, ip, gateway and netmask from 17, 22 and 27) as a 'Cre{' for the
  // consoles that asked for it ("wantshwconfig"). -1, nothing sent, when a field cannot be added.
  korvel::status_t HardwareInfoReceived(korvel::uint8 frame, const korvel::uint8* data,
                                        korvel::uint32 length);

  // ---- What the frames' requests ask for. The defaults do nothing and give 0.
  // TellClientToOpenLayout: the console at ip opens the layout support file name.
  virtual korvel::status_t TellClientToOpenLayout(korvel::uint32 ip, bool moreLayout,
                                                  bool loadPorts, const korvel::String& name);
  // UpdateVoiceTrainingExternal: voice-training values for one matrix type of a subcue
  // (SysexKZ700CueProjectFrameEdits.cpp). The first enabled "Set Voice Detect Matrix Values"
  // entry of that "py_matrixtype" whose bytes (at most 256) hold "voicematrix_<type>" gets the
  // values after the marker's last place, checksum and F7 rebuilt, and the payload is stored
  // again; else a level-2 line.
  virtual void UpdateVoiceTrainingExternal(korvel::uint16 subcue, korvel::uint8 matrixType,
                                           const korvel::String& values);
  // ParseModifyCustomButtonsOptionsFromSysex: the options of a custom-button edit into target
  // as "cub_" fields, in the order the frame writes them; an unknown version byte logs and ends
  // the parsing with the fields read so far kept. Always 0.
  virtual korvel::status_t ParseModifyCustomButtonsOptionsFromSysex(const korvel::uint8* bytes,
                                                                    int count,
                                                                    korvel::Message* target);
  // DoTrackFromTop: tracks player's cue list up to the entry (-1: not known).
  virtual korvel::status_t DoTrackFromTop(korvel::int32 player, korvel::int32 cueList,
                                          korvel::int32 entryIndex);
  // (SysexKZ700CueProjectTrackFromTop.cpp.) With both known, the 'Cuej' of the entries before
  // entryIndex goes to this session; else the player's next entry and active list are asked
  // of the mixer under "TFT_<player>_<list>_<entry>", and the answer tracks from top.
  // ControlPointValuesRequestResultsReturned: those answers; other tags go to the frame session.
  void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                const IControlPointAddressSet* addresses,
                                                const IControlPointValueSet* values) override;
  // ---- The multitrack daemons (SysexKZ700CueProjectMultitrack.cpp).
  // MessageReceivedFromTapeloomDaemon: a message a multitrack unit's daemon sent: 'tlr0' (a
  // deck's corrected channel counts and start offsets, stored into the subcue it names) or
  // 'tlr2' (file-length hints); anything else, and anything that does not read, changes nothing.
  virtual void MessageReceivedFromTapeloomDaemon(korvel::uint8 unit, const korvel::MessageRef& msg);
  // SendMessageToTapeloom: msg as a message block in 49/0x24 to that one unit.
  void SendMessageToTapeloom(korvel::uint8 unit, const korvel::MessageRef& msg) override;
  // SendUpdateTapeloomSubcueName: 17/0x6F to the current target set: the subcue ID, the length
  // of the header's "o_name" (at most 127; empty without a header) and that many characters.
  void SendUpdateTapeloomSubcueName(korvel::int32 subcue, const korvel::MessageRef& header) override;
  // ---- The local frame's flash (SysexKZ700CueProjectFlash.cpp).
  // SaveProjectToFlash: managed, the project message 'CueJ' deflated at level 9 as flash file 1
  // (refused above 16 MiB); unmanaged, everything a republish to target 63 sends, captured, as
  // file 3, and then 'vxtK' to mixerd (nothing without a mixer link). Failures are logged.
  // LoadProjectFromFlash: asks the local frame for file 1.
  virtual korvel::status_t SaveProjectToFlash(bool managed);
  virtual korvel::status_t LoadProjectFromFlash();
  // UploadToLocalFrame: bytes as flash file kind of frame 59, every message sent directly.
  korvel::status_t UploadToLocalFrame(const korvel::uint8* bytes, korvel::uint32 count,
                                      korvel::uint8 kind);
  // The delayed start of the boot parameters rides on the pulse.
  korvel::uint64 GetPulseTime(korvel::uint64 now, korvel::uint64 prevResult) override;
  void Pulse(korvel::uint64 now, korvel::uint64 scheduledTime) override;
  korvel::uint64 GetBootTime() const { return _bootTime; }
  korvel::MessageRef& GetBootParamsAwaitingDelay() { return _bootParamsAwaitingDelay; }
  // ForgetProjectBoot: the next boot script of action 0 in this process counts as its first
  // again. For tests.
  static void ForgetProjectBoot();

  // SendSysex: one finished message: appended to the flash capture buffer when one is installed
  // (grown to twice what it needs when short), else queued (shared, not copied) on the normal
  // queue of the session's sysex gateway. -1 when the message is lost: no sysex gateway, the
  // capture buffer cannot grow, no pooled sysex buffer; a loss logs one line until a message goes
  // out again. A builder that is not valid or holds no bytes sends nothing (0).
  status_t SendSysex(const LegacySysex& sysex) override;

  // Batch mode (nesting; every End matches one Begin). The outermost Begin fixes the batch's
  // targets (the current set) and its identifier: 124 (114 without compression) for a whole
  // project, the default one otherwise. The outermost End uploads what was collected (nothing
  // when nothing was); every End then calls EnsureProjectChecksumSent.
  void BeginBatchSendMode(bool wholeProject) override;
  void EndBatchSendMode() override;

  // FinishAndSend: a builder that is open and holds bytes gets its tail and goes to the batch
  // sender; 0 when there was nothing to send, -1 when the tail or the send failed.
  status_t FinishAndSend(LegacySysex& sysex);

  // FlushSysex: while a long message is cut into parts: when room more bytes would take pending
  // past SX_PART_LIMIT and pending holds more than head, pending is finished and sent, then
  // restarted as a copy of head. The number of messages sent (0 or 1).
  uint32 FlushSysex(const LegacySysex& head, LegacySysex& pending, unsigned long room);

  // The frame messages this session builds.
  // SendVersionSysex: the release version, five 7-bit groups, to that one frame (49/24).
  void SendVersionSysex(korvel::uint8 frame) override;
  // SendClearProject: a new empty show document (17/0, data 00 00), then the project counter
  // (17/103, a 14-bit number), to the current target set.
  void SendClearProject() override;

  // ---- The project checksum (SysexKZ700CueProjectChecksum.cpp).
  // EnsureProjectChecksumSent: writes the project checksum to mixerd's Server Checksum 0 when it
  // differs from the one last written; nothing while batch sending is open or the mixer link is
  // down. A refused write is tried again at the next call.
  virtual void EnsureProjectChecksumSent();
  // RecalculateProjectChecksum: subcues + 1000 cues + 100000 cue lists + 1000000 maps + 10^7
  // trajectories + 10^8 the project counter, in 32 bits (it wraps); the frames sum their copy
  // the same way.
  korvel::uint32 RecalculateProjectChecksum() const override;
  // CountItemsUnder: the children of vtproj/default/<name>; 0 when it does not exist.
  korvel::int32 CountItemsUnder(const char* name) const;
  // SendCheckProjectPing: 49/34 to that one frame: the ping ID and the checksum, five groups each.
  void SendCheckProjectPing(korvel::uint8 frame, korvel::uint32 pingID,
                            korvel::uint32 checksum) override;
  // MixerGatewayConnectionStateChanged: the frame session's reaction, the pending boot-parameters
  // ping, then the checksum written again (a new link knows none).
  void MixerGatewayConnectionStateChanged() override;
  korvel::uint32 GetLastPublishedChecksum() const { return _lastPublishedChecksum; }

  // ---- Change publishing (SysexKZ700CueProjectPublishing.cpp).
  // NotifySubscribersThatNodeChanged: the frame session's publishing, then the checksum step.
  void NotifySubscribersThatNodeChanged(korvel::DataNode& node, const korvel::MessageRef& oldData,
                                        bool isBeingRemoved) override;
  // RepublishProject: the whole project as the frame session publishes it; then, unless a flash
  // save is capturing the output, the first republish of the process asks the local frame for its
  // boot parameters (flash file 0) and every later one sends the pending boot-parameters ping.
  void RepublishProject(bool log) override;
  // RequestFileFromFlash: asks the local frame for one of its flash files (49/0x10 to target 59,
  // the kind), logging it.
  virtual korvel::status_t RequestFileFromFlash(korvel::uint8 kind);
  // SendPendingBootParamsPing: with boot parameters awaiting mixerd, a frame online and the mixer
  // link up, a '!Pc9' holding them as "bootparams" to mixerd (whose answer runs them); they
  // leave the waiting place even when the ping cannot be built. Otherwise they keep waiting.
  virtual void SendPendingBootParamsPing();
  // ForgetFirstRepublish: the next republish in this process counts as its first again. For
  // tests.
  static void ForgetFirstRepublish();

  // ---- The spatial maps and trajectories (SysexKZ700CueProjectSpatialMessages.cpp), subsystem
  // 18, to the current target set (nothing with an empty one). IDs go as 14-bit numbers; an
  // archive that does not restore is sent with the fields of a newly built object. A change of a
  // map or trajectory object itself sends nothing: only its creation and removal are published.
  // SendNewTrajectory: 18/0 (the ID). SendUpdateTrajectory: removed, 18/29 (the ID).
  // SendClearTrajectory: 18/22 (the ID).
  void SendNewTrajectory(korvel::int32 trajectory, const korvel::Message& msg) override;
  void SendUpdateTrajectory(korvel::int32 trajectory, const korvel::Message* msg) override;
  void SendClearTrajectory(korvel::int32 trajectory) override;
  // SendUpdateTrajectoryNode: 18/35, the trajectory and the node data at position (it replaces
  // the node there); a removal sends nothing (the index change removes it). The node ID is not
  // sent.
  void SendUpdateTrajectoryNode(korvel::int32 trajectory, korvel::int32 node,
                                korvel::uint32 position, const korvel::Message* msg) override;
  // SendUpdateTrajectoryNodeIndex: an insert, 18/4 with the node data at position; a removal,
  // 18/8 (the trajectory, position and count 1 in five groups each). The node ID is not sent.
  void SendUpdateTrajectoryNodeIndex(korvel::int32 trajectory, korvel::int32 node,
                                     korvel::uint32 position, const korvel::Message* msg) override;
  // SendNewSonoplot: 18/1 (the ID). SendUpdateSonoplot: removed, 18/5 (the ID).
  void SendNewSonoplot(korvel::int32 map, const korvel::Message& msg) override;
  void SendUpdateSonoplot(korvel::int32 map, const korvel::Message* msg) override;
  // SendNewSpaceNode: 18/2, SendUpdateSpaceNode: 18/36 (map, node, then the type byte, the
  // output, x and y as coordinates, the attenuation as a fader position); removed, 18/6 (map,
  // node).
  void SendNewSpaceNode(korvel::int32 map, korvel::int32 node, const korvel::Message& msg) override;
  void SendUpdateSpaceNode(korvel::int32 map, korvel::int32 node,
                           const korvel::Message* msg) override;
  // SendUpdateSpaceLink: 18/14 for a derived link ("sl_typ" 1), else 18/13 (map, node, link, the
  // target node, the weight in hundredths); removed, as SendRemoveSpaceLink.
  void SendUpdateSpaceLink(korvel::int32 map, korvel::int32 node, korvel::int32 link,
                           const korvel::Message* msg) override;
  // SendRemoveSpaceLink: 18/37 (map, node, link): the frame removes the derived link of that ID,
  // or the virtual one when there is none.
  void SendRemoveSpaceLink(korvel::int32 map, korvel::int32 node, korvel::int32 link);
  // SendUpdateTriset: 18/3 (map, set, the three corner IDs); removed, 18/7 (map, set).
  void SendUpdateTriset(korvel::int32 map, korvel::int32 set, const korvel::Message* msg) override;
  // AddTrajectoryNodeData: a reserved 0 byte, x and y as coordinates, pan and divergence as pan
  // values, the level as a fader position, the duration in the frames' ticks (9.375 a unit, five
  // groups) and position (five groups). -1 when the builder cannot grow.
  status_t AddTrajectoryNodeData(LegacySysex& sysex, const korvel::Message* msg,
                                 korvel::uint32 position) const;
  // SendBootPreferences: a boot script, flattened as 'CdIu', uploaded as flash file 0; nothing
  // for a missing one or while a boot script read back from flash is being stored.
  void SendBootPreferences(const korvel::MessageRef& params) override;

  // ---- The show document's cue lists, cues and entries (to the current target set; with an
  // empty one nothing is sent). IDs go as 14-bit numbers. An archive that does not restore is
  // sent with the fields of a newly built object; "enabled" is bit value 4 of "o_per".
  // SendNewCueList: 17/1, the ID and two reserved 14-bit zeros; the archive is not read.
  void SendNewCueList(korvel::int32 list, const korvel::Message& msg) override;
  // SendUpdateCueList: nothing while the list exists; without an archive 17/98 (the ID).
  void SendUpdateCueList(korvel::int32 list, const korvel::Message* msg) override;
  // SendUpdateCueEntry: 17/106 (list, entry, cue (negative: 16383), time stamp in four groups,
  // auto-follow (-1: 16383, -2: 16382), delay in five groups, trigger byte, enabled); without an
  // archive 17/107 (list, entry).
  void SendUpdateCueEntry(korvel::int32 list, korvel::int32 entry,
                          const korvel::Message* msg) override;
  // SendUpdateCueListIndex: 17/108 (list, entry, the index operation byte 'i', 'r' or 'c', the
  // position). The archive is not read.
  void SendUpdateCueListIndex(korvel::int32 list, korvel::int32 entry, char op,
                              korvel::uint32 position, const korvel::Message* msg) override;
  // SendNewCue: 17/2 (cue, bit 0 of "c_flags", enabled).
  void SendNewCue(korvel::int32 cue, const korvel::Message& msg) override;
  // SendUpdateCue: 17/109 with the fields of SendNewCue; without an archive 17/99 (the cue).
  void SendUpdateCue(korvel::int32 cue, const korvel::Message* msg) override;
  // SendUpdateSubcueEntry: 17/5 (cue, subcue, entry, the wait in tenths of a second truncated
  // toward zero and held to 0..16383, fade 0, reserved 0, enabled); without an archive 17/49
  // (cue, entry).
  void SendUpdateSubcueEntry(korvel::int32 cue, korvel::int32 entry,
                             const korvel::Message* msg) override;
  // SendSoftSetCurrentCueEntry: 49/45 (list, entry, the track-from-top count in five groups, the
  // player byte), finished but not batched or captured: the framed message goes to mixerd as a
  // 'vxt6' {"d" raw, "vb" true} through the mixer gateway, which passes it on to the frames.
  void SendSoftSetCurrentCueEntry(korvel::int32 player, korvel::int32 list, korvel::int32 entry,
                                  korvel::int32 counter) override;

  // ---- Subcues. SendUpdateSubcue: without a payload 17/100 (the ID); otherwise the stored
  // payload (deflated or not) by its what code: 0 mixer settings, 1 externals, 2 sync map, 3
  // multitrack deck; another code is logged and sends nothing, and so does a payload that does
  // not inflate. While a project of an older format is loaded (GetLoadFormat 0 to 8) the payloads
  // are upgraded on the way and written back, deflated, to vtproj/default/subcues/<ID>/scd.
  void SendUpdateSubcue(korvel::int32 subcue, const korvel::MessageRef& payload) override;

  // SendMixerParameterSubcue: 17/104 (the ID and the counts of published entries by shape:
  // single, linear in the first index, linear in the second, planar), then the entries in 17/105
  // parts of about 1 KB, each part repeating the ID. Published are the enabled entries with a
  // value whose address has a legacy form and whose legacy value is an int32, string, int64 or
  // message; an AMBR Channel VGroup entry goes once for each of the halves 0 and 1 that its slot
  // 5 covers. payload is the inflated archive; stored, the node's own message, takes the recall
  // caches "__wf" and "__as" while target 56 is current (with upgrade false the payload is not
  // upgraded, as for a converted deck). Nothing is sent when payload does not restore.
  void SendMixerParameterSubcue(long subcue, const korvel::Message& payload,
                                const korvel::MessageRef& stored, bool upgrade = true);
  // SendTapeloomDeckSubcue: the deck as a one-entry mixer subcue at Tapeloom Deck Media <units>
  // <decks> whose value is the deck's archive deflated at level 9; formats 0 to 8 turn PlayNow
  // into Play and RecordNow into Record (written back).
  void SendTapeloomDeckSubcue(long subcue, const korvel::Message& payload,
                              const korvel::MessageRef& stored);
  // SendSyncMapSubcue: 17/101 with the group, enabled byte, offset and one record per active
  // entry.
  void SendSyncMapSubcue(long subcue, const korvel::Message& payload);
  // SendSysexSubcue: 17/4 (kind 18, the ID), then one 17/70 per active entry with bytes, by its
  // position in the list.
  void SendSysexSubcue(long subcue, const korvel::Message& payload);
  // SaveChangedSysexEntry: the payload's archive (what code 1, not deflated) stored quietly at
  // the subcue's scd node; -1 when it cannot be archived, else the store's result.
  korvel::status_t SaveChangedSysexEntry(long subcue, const SysexSubcueData& data);
  // EnsureAutoSelectsCacheMessage: "__as" in stored, the state's recall command deflated,
  // replacing an older one; nothing when one is there and regenerate is false, or when the state
  // gives no command.
  void EnsureAutoSelectsCacheMessage(korvel::Message& stored, const AutoSelectState& state,
                                     bool regenerate) const;

  BatchSysexSender& GetBatchSender() { return _batchSender; }

  // The flash capture buffer: installed (non-null) for the time of a flash save.
  void SetFlashCaptureBuffer(const korvel::ByteBufferRef& buffer) { _flashCapture = buffer; }
  const korvel::ByteBufferRef& GetFlashCaptureBuffer() const { return _flashCapture; }

  korvel::int32 GetProjectCounter() const { return _projectCounter; }
  // AdvanceProjectCounter: one on, modulo 20 (a project load).
  void AdvanceProjectCounter() {
    _projectCounter = (_projectCounter + 1) % SX_PROJECT_COUNTER_RANGE;
  }

  // ---- Older project formats and the clear (SysexKZ700CueProjectUpgrade.cpp).
  // DoneLoadingProject: the base's bookkeeping, then UpgradeLoadedProject of the load format.
  void DoneLoadingProject() override;
  // UpgradeLoadedProject: formats 0 to 2 get "Default <category> Analog Scales" subcues from the
  // legacy configuration at vtproj/default/config; 0 to 3 the locked channel sets "No Sonoplot
  // Buses" and "All Sonoplot Buses"; 0 to 4 "All Page Groups". Nothing for -1 or 5 and above.
  void UpgradeLoadedProject(korvel::int32 format);
  // ClearProject: the tree emptied without publishing each removal, the file-length hints and the
  // support-file folder (links removed, never followed) emptied, then the frames cleared.
  void ClearProject() override;

  // ---- The commands this session takes before the frame session (the recalls, the hardware
  // query, the multitrack subcue check, the web-page archive, the flash and boot commands and the
  // bookkeeping of a project load; SysexKZ700CueProjectSessionCommands.cpp).
  // MessageReceivedFromSession: the last-generated-ID tokens of the "!SnKy" paths expanded (a
  // failure is logged and nothing is done), then the command, then the project checksum written
  // when the command changed it. Boot parameters are taken only from this session's own flash
  // read-back, mixerd's answer to the boot ping only from the mixer monitor session; from anyone
  // else they are logged and dropped.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;
  // The recalls, to the current target set (nothing with an empty one); the player and bus bytes
  // keep their low seven bits. With noDelay the frame starts the item at once instead of
  // honouring its wait and fade times.
  void RecallCueList(korvel::int16 player, korvel::int32 cueList);
  void RecallCue(korvel::int16 player, korvel::int32 cue, bool noDelay);
  void RecallSubcue(korvel::int16 player, korvel::int32 subcue, bool noDelay);
  void RecallCueEntry(korvel::int16 player, korvel::int32 cue, korvel::int32 entry, bool noDelay);
  void RecallCueListEntry(korvel::int16 player, korvel::int32 cueList, korvel::int32 entry,
                          bool noDelay);
  void RecallTrajectory(korvel::int32 trajectory, korvel::int32 map, korvel::int16 bus);
  // LogSubcueRecall: "Recalled Subcue #<ID>: <name>" ("???" for a header that does not read) in
  // the project log as cued's, at severity 4; nothing when the subcue has no node.
  void LogSubcueRecall(korvel::int32 subcue);
  // UnpackHTML: the web-page archive is only kept in the frames' flash: nothing, -1.
  virtual korvel::status_t UnpackHTML(const korvel::Message& archive) const;
  // BootParametersFromFlash: the boot script the local frame's flash held, stored at
  // vtproj/bootscript (not uploaded again), then its "action": 0 loads the project from flash
  // (once a process), 1, 2 and other codes are logged. ExecuteBootParameters: once mixerd has
  // taken the project, the start-up cue and cue list on player 0, the cue list auto-go and the
  // completion text; a "startupdelay" of 1 s or more (with now false) waits for the pulse.
  virtual void BootParametersFromFlash(const korvel::MessageRef& params);
  virtual void ExecuteBootParameters(const korvel::MessageRef& params, bool now);
  // The boot parameters waiting for the project from flash, and then for mixerd.
  korvel::MessageRef& GetBootParamsAwaitingProject() { return _bootParamsAwaitingProject; }
  korvel::MessageRef& GetBootParamsAwaitingMixer() { return _bootParamsAwaitingMixer; }

 private:
  // StartMessage: the builder headed for the current target set; false (nothing to send) when
  // that set is empty or the head cannot be written.
  bool StartMessage(LegacySysex& sysex, uint8 subsystem, uint8 command) const;
  // SendNumbersMessage: a message of the subsystem's command with the 14-bit numbers, then the
  // bytes, to the current target set; nothing when that set is empty.
  void SendNumbersMessage(uint8 subsystem, uint8 command, std::initializer_list<uint32> numbers,
                          std::initializer_list<uint8> bytes = {});
  // SendUpdateSpaceNodeAux: the map node message of command with the node's fields.
  void SendUpdateSpaceNodeAux(uint8 command, korvel::int32 map, korvel::int32 node,
                              const korvel::Message& msg);
  // SendShowMessage: such a message of the show document.
  void SendShowMessage(uint8 command, std::initializer_list<uint32> numbers,
                       std::initializer_list<uint8> bytes = {}) {
    SendNumbersMessage(SX_SHOW_SUBSYSTEM, command, numbers, bytes);
  }
  status_t AppendToFlashCapture(const LegacySysex& sysex);
  // WriteBackSubcuePayload: an upgraded payload's archive, its what code set to type (deflated at
  // level 6 when deflate), stored quietly at vtproj/default/subcues/<subcue>/scd; the message
  // stored, or an empty reference when nothing was.
  korvel::MessageRef WriteBackSubcuePayload(long subcue, korvel::Message& archive,
                                            korvel::uint32 type, bool deflate);
  // IsHubTargeted: whether the current target set holds the hub's own ID (56), the only one for
  // which recall caches are kept.
  bool IsHubTargeted() const;
  // MessageLost: -1, with the loss logged unless one was logged since the last message went out.
  status_t MessageLost(const char* why);

  SysexAliasTable _clientAliases;
  BatchSysexSender _batchSender;
  korvel::ByteBufferRef _flashCapture;
  korvel::int32 _projectCounter;
  bool _lossLogged = false;
  korvel::uint32 _lastPublishedChecksum = ~0u;
  korvel::MessageRef _bootParamsAwaitingProject;
  korvel::MessageRef _bootParamsAwaitingMixer;
  korvel::MessageRef _bootParamsAwaitingDelay;
  korvel::uint64 _bootTime = ~static_cast<korvel::uint64>(0);
  bool _bootScriptUploadEnabled = true;
  void CreateAnalogScaleSubcues();
  void CreateLockedChannelSet(const char* name, const ControlPointAddress& category,
                              const char* ranges);
  // The recall step of MessageReceivedFromSession: every "!SnKy" path of a 'CueG' in order.
  void HandleRecallCommand(const korvel::Message& msg);
  // The web-page archive: stored in the local frame's flash.
  void HandleHTMLArchive(korvel::Message& msg);
};

using SysexKZ700CueProjectSessionRef = korvel::Ref<SysexKZ700CueProjectSession>;

// ReadFlaggedString: at position (below count) a presence byte; when it is not 0, out becomes the
// text after it up to its NUL or count, and position moves past the text and the NUL. 0 when a
// text was read, -1 otherwise (position still moves past a presence byte of 0).
korvel::status_t ReadFlaggedString(const korvel::uint8* bytes, korvel::uint32& position,
                                   korvel::uint32 count, korvel::String& out);

// ParseColourText: up to three decimal numbers r, g, b split at commas and blanks (missing ones
// 0) as (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF).
korvel::int32 ParseColourText(const korvel::String& text);

class TapeloomDeckData;

// SetTPLMDeckEntryAddress: the entry's block becomes Tapeloom Deck <parameter> <the deck's units>
// <its decks, or 511 when it names none>; -1 when memory runs out.
status_t SetTPLMDeckEntryAddress(MixerParameterAddressesEntry& entry, const TapeloomDeckData& deck,
                                 korvel::int16 parameter);

// ---- The encodings (each appends to a builder; -1 when the builder cannot grow).

// Restored: the object restored from the archive; one that does not restore keeps the fields it
// was built with.
template <typename T>
T Restored(const korvel::Message& archive) {
  T object;
  (void)object.SetFromArchive(archive);
  return object;
}

// ---- The spatial fields.
// SpatialCoordinate: (value + 1000) * 1000 truncated toward zero, held to the 21 bits of its
// three groups (below -1000 and not-a-number give 0).
uint32 SpatialCoordinate(float value);
// SpatialPanValue: (value + 1) * 8192 truncated; 16383 when that is not within 0 to 16383.
uint32 SpatialPanValue(float value);
// SpatialLevel: the fader position of the level in dB, truncated to 16 bits.
uint32 SpatialLevel(float dB);
// SpatialWeight: value * 100 rounded half away from zero, as 16 bits (held to the int16 range;
// not-a-number gives 0).
uint32 SpatialWeight(float value);
// SpatialDuration: value * 9.375 truncated, held to 0 .. 2^32 - 1.
korvel::uint64 SpatialDuration(float value);

// PutFourteenBitNumber: the low 7 bits, then bits 7 to 13.
status_t PutFourteenBitNumber(LegacySysex& sysex, uint32 value);
// PutSevenBitGroupsIntoSysex: n groups of 7 bits, least significant first (n at most 10).
status_t PutSevenBitGroupsIntoSysex(LegacySysex& sysex, korvel::uint64 value, uint32 n);

// GetCountedNumberSize: 1 + the smallest count of 7-bit groups that holds value (1 for 0, 2
// below 128, ... 11 for values of 2^63 and above).
uint32 GetCountedNumberSize(korvel::uint64 value);
// PutCountedNumber: the count byte (count - 1), then count - 1 groups of value; count is what
// GetCountedNumberSize gives (1 to 11).
status_t PutCountedNumber(LegacySysex& sysex, korvel::uint64 value, uint32 count);

// PutIndicesIntoSysex: the index list of one slot of set: the word count (14 bits), then each
// range as one word (equal ends) or first | 0x2000 and last. An invalid slot writes the one
// word fallback, or no word (00 00) for a negative fallback.
status_t PutIndicesIntoSysex(LegacySysex& sysex, const IndexedBlockAddressSet& set, int slot,
                             korvel::int16 fallback);
// IsMultiRangeSlot: whether slot is a valid slot of set holding more than one range.
bool IsMultiRangeSlot(const IndexedBlockAddressSet& set, int slot);
// GetMultiRangeFlags: bit 0 for a multi-range slot a, bit 1 for slot b.
uint32 GetMultiRangeFlags(const IndexedBlockAddressSet& set, int a, int b);

// PutSevenBitBlockIntoSysex: s bytes as a message block: s counted, e = s + ceil(s / 7) counted,
// then the low 7 bits of each byte and, per group of seven bytes, one byte of their top bits
// (bit j for byte j of the group). s 0 writes the single byte 00.
status_t PutSevenBitBlockIntoSysex(LegacySysex& sysex, const uint8* bytes, uint32 s);
// PutMessageIntoSysex: the flattened message as a message block; an empty reference (or one
// that cannot be flattened for want of memory) writes the single byte 00.
status_t PutMessageIntoSysex(LegacySysex& sysex, const korvel::MessageRef& msg);

}  // namespace vexo

#endif
