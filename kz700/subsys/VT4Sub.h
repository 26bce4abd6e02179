// VT4Sub.h: the host protocol subsystem (number 49): how the servers reach the frame through the
// hub. The dispatcher reads the point lists that most commands carry and hands every point to a
// callback; the frame answers with frames addressed to the host (get replies, recall reports,
// echoes, pings, checksum results). VT4GetValue and VT4SetValue read and write one control point
// of any spec space for the host and for the recall code; value batches, report batches and the
// preload hints live in VT4Values.cpp.
//
// Subscriptions and their packing live in VT4Subscriptions.cpp, flash-file transfers and batch
// streams in VT4Flash.cpp, MIDI Show Control and the disk-track messages in VT4MSC.cpp. Spaces 3
// and 7 (the trajectory players and their host defaults) are reached through handlers that the
// spatial engine installs with VT4SUB_SetSpaceHandler; without them their points are unreadable
// and unwritable.
#ifndef KZ700_SUBSYS_VT4SUB_H
#define KZ700_SUBSYS_VT4SUB_H

#include <stdint.h>

#include "kz700/prax/PV44ControlPointSpec.h"
#include "kz700/prax/PraxHashtable.h"
#include "kz700/prax/PraxQueue.h"
#include "kz700/subsys/MIDISubSystemManager.h"

// Bytes of one answer frame at most (the inline buffer of a MIDISysEx).
constexpr int VT4_ANSWER_LIMIT = 512;
// Frames handed back into the dispatcher (targeted frames, batch streams) nest at most this deep.
constexpr int VT4_NESTING_LIMIT = 8;
// Get requests waiting for the output throttle at most; later ones are dropped with an alert.
constexpr int VT4_GET_QUEUE_LIMIT = 256;
// The subscription table is never pre-sized beyond this many entries.
constexpr uint32_t VT4_PRESIZE_LIMIT = 1000000;
// A text buffer whose first byte no reader writes (stored texts come from frame data, 7 bits a
// byte): a point without a text leaves it there.
constexpr char VT4_NO_TEXT = '\xFF';
// Flash-file ids (upload slots) and the bytes all pending uploads may hold together.
constexpr int VT4_FILE_IDS = 128;
constexpr uint64_t VT4_UPLOAD_TOTAL_LIMIT = 64u << 20;
// The largest single upload and the largest batch stream.
constexpr uint32_t VT4_UPLOAD_LIMIT = 16u << 20;
constexpr uint32_t VT4_BATCH_STREAM_LIMIT = 8u << 20;
// One two-address commit of a point list covers at most this many points.
constexpr uint64_t VT4_BOX_LIMIT = 1u << 20;

// The run of equal values that a get reply is collecting (direction 0 none, 1 index0 + 1,
// 2 index0 − 1, 3 index1 + 1, 4 index1 − 1).
struct VT4GetRun {
  uint16_t tag;
  bool pending;
  int32_t space;
  PV44ControlPointSpec first;
  PV44ControlPointSpec last;
  int direction;
  uint32_t value;
};

// One flash file being uploaded: a buffer of size + 4 bytes, where the next low bits and high
// bits are expected.
struct VT4UploadSlot {
  uint8_t* buffer;  // korvelAlloc'd; null when the slot is empty
  uint32_t size;
  uint32_t bytesOffset;
  uint32_t bitsOffset;
};

// One flash file being sent back (phase 0 low bits, 1 high bits, 2 the checksum).
struct VT4Download {
  uint8_t id;
  uint8_t* data;  // korvelAlloc'd
  uint32_t size;
  int32_t phase;
  uint32_t offset;
};

// The subsystem's record; the header comes first, as the manager expects.
struct VT4SubSystem {
  VT4SubSystem() = default;
  ~VT4SubSystem();  // frees the queued get requests
  VT4SubSystem(const VT4SubSystem&) = delete;
  VT4SubSystem& operator=(const VT4SubSystem&) = delete;

  MIDISubSystem header = {};
  prax::VT4Hashtable subscriptions{7};
  prax::VT4HashtableIterator* pollPosition = nullptr;  // where the next poll goes on; PraxNew'd
  uint8_t primaryFrame = 127;  // command 6; 127 none
  MIDISysEx subcueReport;
  int32_t subcueReportDepth = 0;
  MIDISysEx cueReport;
  int32_t cueReportDepth = 0;
  int32_t setValuesDepth = 0;
  int32_t recallDepth = 0;
  prax::JHashtable changedPlayers{7};  // bus -> bus, in the order they changed
  prax::JQueue getQueue{3};            // VT4GetRequest copies of command 4
  VT4GetRun run = {};
  MIDISysEx getAnswer;
  bool mscEnabled = false;
  uint8_t mscDevice = 127;
  uint8_t mscFormat = 127;
  bool preloadHintsPending = false;
  VT4UploadSlot uploads[VT4_FILE_IDS] = {};
  uint64_t uploadBytes = 0;   // bytes held by the upload slots together
  prax::JQueue downloads{3};  // VT4Download, owned
};

// The record, null until VT4SUB_Init has run.
extern VT4SubSystem* vt4sub_subsystem;

// VT4SUB_Init: a new record (replacing an earlier one) registered as "VT4SUB" version "1.0a",
// number 49; false when memory or registration fails. VT4SUB_Free releases it.
bool VT4SUB_Init(MIDISubSystemManager* mgr);
void VT4SUB_Free();

int VT4SUB_Sysex(MIDISubSystem* sub, MIDISubSystemManager* mgr, MIDISysEx* sysex, int source);
void VT4SUB_Poll(MIDISubSystem* sub, MIDISubSystemManager* mgr);

// GetVT4SubscriptionCount: the number of host subscriptions.
int GetVT4SubscriptionCount();

// VT4SUB_EnterNested / VT4SUB_LeaveNested: a frame handed back into the manager from inside the
// dispatcher counts one level; Enter answers false (with an alert, nothing counted) when
// VT4_NESTING_LIMIT levels are open already.
bool VT4SUB_EnterNested();
void VT4SUB_LeaveNested();

// VT4SUB_SetClock: the clock of the time-stamp checks, in microseconds (null: the time of day).
void VT4SUB_SetClock(uint64_t (*now)());

// ---- Point lists ------------------------------------------------------------------------------

// A point callback: spec null marks the end of the list (called once when any point was).
typedef void (*VT4PointCallback)(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec,
                                 uint32_t value, const char* text, MIDISysEx* answer, int flags);

// ParseCP: walks the point list from byte start to the end of the frame's data; returns the
// number of commits. Flag bit 0 skips the points whose channel is isolated.
int ParseCP(VT4SubSystem* sub, const MIDISysEx* sysex, int start, VT4PointCallback callback,
            int flags, MIDISysEx* answer);

// VT4ChannelIsolated: whether the point's channel is isolated. With recall, the isolates of a
// cue recall: categories 30, 2, 14, 45, 38 and 83 of space 0 also check their sub-index-1 flag.
bool VT4ChannelIsolated(int32_t space, const PV44ControlPointSpec& spec, bool recall);

// ---- Answers ----------------------------------------------------------------------------------

// VT4BeginHostReply: F0 1F 7E 31 3E own-id code into the emptied buffer.
void VT4BeginHostReply(MIDISysEx* buffer, int code);
// VT4FinishAndSend: checksum and F7, then the frame towards target (Velmor_Send_); with charge,
// its length is charged to throttle port 1 unless a subscribe command is being handled. The
// buffer is emptied.
void VT4FinishAndSend(MIDISysEx* buffer, int target, bool charge);
// AddValueToReply: a text (tag 1, at most 1,024 characters, masked to 7 bits) or an integer
// (tag 2); GetEncodedValueSize: its size in bytes.
void AddValueToReply(MIDISysEx* buffer, uint32_t value, const char* text);
int GetEncodedValueSize(uint32_t value, const char* text);
// AddAddressToReply: tag 0, category, index0 and index1 (two bytes each), space.
void AddAddressToReply(MIDISysEx* buffer, int32_t space, const PV44ControlPointSpec& spec);

// ---- Values (VT4Values.cpp) -------------------------------------------------------------------

// VT4GetValue: reads one point of any space; false (outputs untouched) when it is unreadable or
// the unconfigured mixer refuses it. text, when given, holds at least 1,025 bytes; a point
// without a text leaves it untouched.
bool VT4GetValue(int32_t space, const PV44ControlPointSpec& spec, uint32_t* value, char* text);
// VT4SetValue: writes one point; wait and fade in tenths of a second (−1 none); owner the
// writer's tag (a player's index, −1 for the host).
void VT4SetValue(int32_t space, const PV44ControlPointSpec& spec, uint32_t value, const char* text,
                 int32_t owner, int32_t wait, int32_t fade);

// Handlers of spaces 3 and 7: get answers whether the point is readable; set answers whether the
// write changed the player's output (its bus is then updated at the end of the value batch).
typedef bool (*VT4SpaceGetter)(const PV44ControlPointSpec& spec, uint32_t* value);
typedef bool (*VT4SpaceSetter)(const PV44ControlPointSpec& spec, uint32_t value, int32_t owner);
typedef void (*VT4PlayerUpdater)(int32_t bus);
// VT4SUB_SetSpaceHandler: installs the handlers of space 3 or 7 (null removes them).
void VT4SUB_SetSpaceHandler(int32_t space, VT4SpaceGetter get, VT4SpaceSetter set);
// VT4SUB_SetPlayerUpdater: what the end of the outermost value batch calls for each changed bus.
void VT4SUB_SetPlayerUpdater(VT4PlayerUpdater update);

void BeginVT4SetValuesBatch(bool recall);
void EndVT4SetValuesBatch(bool recall);
void BeginVT4NotifySubcueRecalledBatch();
void EndVT4NotifySubcueRecalledBatch();
void BeginVT4NotifyCueRecalledBatch();
void EndVT4NotifyCueRecalledBatch();
// Report entries: the player is its index (127 without one).
void VT4NotifyCueRecalled(int32_t playerIndex, int32_t cueID);
void VT4NotifySubcueRecalled(int32_t playerIndex, int32_t subcueID);
// VT4RecallReportTarget: 57 when the primary frame (command 6) is this frame, else 58.
int VT4RecallReportTarget();
// VT4SubcueReportBatchOpen: a subcue-recalled batch is open (the trajectory handlers ask).
bool VT4SubcueReportBatchOpen();
// SetPreloadHintsFlag: the expected next cues changed; the hints leave at the end of the
// outermost cue batch.
void SetPreloadHintsFlag();
// VT4BuildPreloadHints: the hints' data for the player (its index as a 2-byte number, then the
// subcue ID of every enabled subcue entry of its next cue with an ID of 0 or more), at most room
// bytes; the length, 0 when the player has no enabled next cue.
int VT4BuildPreloadHints(int32_t playerIndex, uint8_t* out, int room);
// The preload hints go to the disk-track processor through SendSysexToTapeloom (VT4MSC.h).

// The point callbacks of commands 3, 17, 18 and 4, and the server of the get queue.
void SetPointCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec,
                      uint32_t value, const char* text, MIDISysEx* answer, int flags);
void SetPointWithFadeCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec,
                              uint32_t value, const char* text, MIDISysEx* answer, int flags);
void IncrementPointCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec,
                            uint32_t value, const char* text, MIDISysEx* answer, int flags);
void DecrementPointCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec,
                            uint32_t value, const char* text, MIDISysEx* answer, int flags);
void GetPointCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec,
                      uint32_t value, const char* text, MIDISysEx* answer, int flags);
// VT4QueueGetRequest: a copy of a command-4 frame joins the get queue; false without memory.
bool VT4QueueGetRequest(VT4SubSystem* sub, const MIDISysEx* sysex);
// ProcessGetRequests: serves count requests, then more while throttle port 1 has room.
void ProcessGetRequests(VT4SubSystem* sub, int count);
// AddResultForGet: one result (an address, a second one for a run, the value) in the get reply,
// which is flushed first when the result would take it past 512 bytes.
void AddResultForGet(VT4SubSystem* sub, MIDISysEx* answer, uint16_t tag, int32_t space,
                     const PV44ControlPointSpec& first, const PV44ControlPointSpec* last,
                     uint32_t value, const char* text);
// FlushGetAnswer: sends the get reply being built (towards 57), if any.
void FlushGetAnswer(VT4SubSystem* sub, MIDISysEx* answer);

// ---- Subscriptions (VT4Subscriptions.cpp) ----------------------------------------------------

// VT4SubscriptionKey: space (3 bits), category (7), index0 (11) and index1 (11) in one word.
uint32_t VT4SubscriptionKey(int32_t space, const PV44ControlPointSpec& spec);
// The point callbacks of commands 0 and 1.
void SubscribePointCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec,
                            uint32_t value, const char* text, MIDISysEx* answer, int flags);
void UnsubscribePointCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec,
                              uint32_t value, const char* text, MIDISysEx* answer, int flags);
// PollSubscription: reports the point into answer when it is initial, or when it changed and
// its last report is more than 20 ms (760,000 timer counts) before now.
void PollSubscription(uint32_t key, prax::VT4SubscriptionRecord* record, MIDISysEx* answer,
                      uint32_t now);
// AddSubscriptionResult: one report entry; with no record, flushes the report (towards 57).
void AddSubscriptionResult(MIDISysEx* answer, uint32_t key, prax::VT4SubscriptionRecord* record,
                           const char* text);
// PollSubscriptions: the poll's turn: at most every subscription once, from where the last turn
// stopped, while throttle port 1 has room; the reports leave in frames of at most 512 bytes.
void PollSubscriptions(VT4SubSystem* sub);
// VT4NoteHostWrite: the host wrote the point: its subscription takes value as reported.
void VT4NoteHostWrite(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec& spec, uint32_t value);
// Raised while the poll's turn runs.
extern int _isInVT4SubscriptionPollCount;

// PackSubscriptionData: values (0 to 32,767) at ascending positions (null: 0, 1, 2 …) as a bit
// stream of runs, 7 bits a byte; the bytes written (at most VT4_PACKED_LIMIT: values that would
// pass it are left out). UnpackSubscriptionData: at most maximum values (and positions) back
// from at most VT4_PACKED_LIMIT bytes; the number read.
constexpr int VT4_PACKED_LIMIT = 292;
int PackSubscriptionData(const uint16_t* values, const uint16_t* positions, int count, uint8_t* out);
int UnpackSubscriptionData(const uint8_t* data, int length, uint16_t* values, uint16_t* positions,
                           int maximum);

// ---- Flash files and batch streams (VT4Flash.cpp) ---------------------------------------------

// GetFlashFileName: the name alerts use for a file id.
const char* GetFlashFileName(int id);
// GetFlashFilePath: $HOME/Vantrel_Settings/VirtualKZ_Flash/name (the bare name without HOME),
// valid until the next call; with create the folders are made (0700); null when a folder is
// missing (and not made) or is not a folder.
const char* GetFlashFilePath(const char* name, bool create);
// The upload commands 12 to 15, the delete command 39 and the download command 16.
void VT4BeginFileUpload(VT4SubSystem* sub, int id, uint32_t size);
void VT4FileUploadBytes(VT4SubSystem* sub, int id, uint32_t offset, const uint8_t* data, int n);
void VT4FileUploadBits(VT4SubSystem* sub, int id, uint32_t offset, const uint8_t* data, int n);
void VT4EndFileUpload(VT4SubSystem* sub, MIDISubSystemManager* mgr, int id, uint32_t checksum);
void VT4DeleteFile(MIDISubSystemManager* mgr, int id, int sender);
void VT4RequestFile(VT4SubSystem* sub, int id);
// VT4DownloadStep: one answer of the head download; false when the queue is empty.
bool VT4DownloadStep(VT4SubSystem* sub);
// ParseBatchSysexStream: every complete frame of the bytes through the manager, in order; false
// when the parser could not make room for a chunk.
bool ParseBatchSysexStream(const uint8_t* data, uint32_t length);
// VT4ReleaseTransfers: frees every upload slot and queued download.
void VT4ReleaseTransfers(VT4SubSystem* sub);

// The wait and fade (tenths of a second) of the last timed set command.
extern int32_t vt4_timed_wait;
extern int32_t vt4_timed_fade;
// The configuration stamp of command 38, reported by the ping.
extern uint32_t vt4_config_stamp;
// Non-zero while a subscribe command is handled: answers are not charged to the throttle then.
extern int32_t vt4_subscribe_depth;
// True when the last answer flushed was a get reply (the poll alternates with subscriptions).
extern bool vt4_last_flush_was_get;

#endif
