// CueProjectSession.h: the project session of cued, the one storage session that owns the project
// tree below its node "vtproj" (layout in CueProtocol.h's paths: vtproj/default is the project
// proper, vtproj/log the log, vtproj/dirty/<host> the unsaved marks, vtproj/logi/<host> the log
// indicators). In cued it runs on the TCP connection to the hub kztcpcomd: that link closing ends
// the server pass.
//
// This class holds the core: attaching and detaching (the project and the log outlive a pass in
// two Messages that cuedmain owns), the pulse, the dirty marks, the queue of the process's own
// log lines, messages to consoles, replies to the requester and clearing the project. Requests
// arrive through MessageReceivedFromSession, which keeps the requester stack around
// DispatchProjectMessage; the command table overrides DispatchProjectMessage, and the
// frame-publishing subclass overrides CreateGateway and HubSysexReceived for the hub link.
//
// Threads: the session, like its server, belongs to the thread of the server loop; the log-line
// callback runs on whatever thread logs, but cued logs on that one thread only.
#ifndef VEXO_CUED_CUEPROJECTSESSION_H
#define VEXO_CUED_CUEPROJECTSESSION_H

#include "app/cued/CueServer.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/VexoLogEntry.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "korvel/system/Log.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"

namespace vexo {

class CueClientSession;
class SysexEntry;
class SysexSubcueData;
class TapeloomDeckData;

// The option word's bits (all set but bit 3 by default: 0xFFFFFFF7).
constexpr korvel::uint32 CUE_OPTION_AUTO_PROJECT = 1u << 0;
constexpr korvel::uint32 CUE_OPTION_BATCH_SEND = 1u << 1;
constexpr korvel::uint32 CUE_OPTION_COMPRESS_BATCHES = 1u << 2;
constexpr korvel::uint32 CUE_OPTION_DEBUG_EXTERNALS = 1u << 3;
constexpr korvel::uint32 CUE_OPTION_AUTO_MOD_TIMES = 1u << 4;
constexpr korvel::uint32 CUE_DEFAULT_OPTIONS = 0xFFFFFFF7;

// The log keeps between these many entries: trimmed to the lower figure once an insert takes it
// above the upper one.
constexpr korvel::uint32 CUE_LOG_KEEP_ENTRIES = 1000;
constexpr korvel::uint32 CUE_LOG_TRIM_ABOVE = 1049;

// The text of the log entry made when the session detaches.
constexpr const char* CUE_RESET_LOG_TEXT =
    "Automation daemon (cued) has lost its connection to kztpcomd and is now resetting itself!";

class CueProjectSession : public CueSession, public IControlPointValueSubscriber {
 public:
  using DirtyTable = korvel::Hashtable<korvel::String, bool>;
  using LogLineQueue = korvel::Queue<VexoLogEntry>;

  // name: the allow-list base name (cued's shmem word). mixerGateway (not owned, may be null): the
  // session registers with it here and unregisters in the destructor. projectState and logState
  // are cuedmain's pass-spanning Messages (read at attach, emptied, written at detach); they must
  // outlive the session. projectName may be null (empty).
  CueProjectSession(const korvel::String& name, IControlPointValueUpdateGateway* mixerGateway,
                    korvel::uint64 serverID, korvel::Message& projectState,
                    korvel::Message& logState, const char* projectName, korvel::uint32 options);
  ~CueProjectSession() override;

  // AttachedToServer: storage attach, vtproj/default with the int64 "serverid", vtproj/log
  // restored from the log state (when it holds saved data), the project state loaded
  // (LoadProjectState), the log-line callback registered, the templates folder's version checked
  // (a mismatch is only logged). -1 when the storage attach or the server ID node fails.
  korvel::status_t AttachedToServer() override;
  // AboutToDetachFromServer: the reset log entry, the callback unregistered, the project saved
  // into the project state (SaveProjectState), vtproj/log saved into the log state, then the
  // storage detach; modification dates are held meanwhile.
  void AboutToDetachFromServer() override;

  // MessageReceivedFromSession: one request. Unless from is this session, from is the requester
  // on top of the stack while DispatchProjectMessage runs (held by a counted reference); outside
  // a command batch the pending date touches are flushed after it. A null message is ignored.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;

  // ClientConnectionClosed: the hub link is gone; ends the session and the whole server pass.
  bool ClientConnectionClosed() override;

  const char* GetTypeName() const override { return "Cue Project"; }

  // AddOutgoingMessage: a reply goes to the requester on top of the stack (through its
  // MessageReceivedFromSession, with this session as the sender); dropped with an empty stack.
  // Always 0: the hub link is never written through here.
  korvel::status_t AddOutgoingMessage(const korvel::MessageRef& msg) override;

  // CreateGateway: the hub link's sysex framing; what the hub sends goes to HubSysexReceived.
  korvel::AbstractMessageIOGatewayRef CreateGateway() override;

  korvel::uint64 GetPulseTime(korvel::uint64 now, korvel::uint64 prevResult) override;
  // Pulse: the queued log lines become log entries, the log is trimmed when flagged, the dirty
  // table is applied; then the consoles hear of the changes.
  void Pulse(korvel::uint64 now, korvel::uint64 scheduledTime) override;

  // MixerGatewayConnectionStateChanged: no earlier request will be answered; the outstanding
  // request table is emptied.
  void MixerGatewayConnectionStateChanged() override;

  // ClearProject: removes everything below vtproj/default, holding modification dates.
  virtual void ClearProject();

  // LogLine: one complete log line of the process. Levels 5 and 6 are ignored; any other becomes
  // a log entry (severity = level, source cued) queued for the next pulse. Never logs.
  virtual void LogLine(long when, int level, const char* text);

  // SetDirty: records a dirty change under session's host name (empty for null), moving that
  // host to the end of the table, and asks for a pulse. true: the project changed for everyone;
  // false: session's computer (every computer for null) now holds it saved. Applied at the pulse.
  void SetDirty(const korvel::AbstractReflectSession* session, bool dirty);

  // MakeAllClientsDirty: vtproj/dirty/<host> for the host of every other session, created where
  // missing (never overwritten), inside a reply-suppression override.
  void MakeAllClientsDirty();

  // AddLogEntry: asks this session itself to append the entry's archive to vtproj/log (a 'CueC'
  // with "!SnKy" "vtproj/log" and the archive under "append", from this session). 0 once handed
  // to the dispatcher, -1 when the archive or the request cannot be built.
  korvel::status_t AddLogEntry(const VexoLogEntry& entry);
  // AddLogEntryToRequest: entry's archive appended under "append" to request, which is made (the
  // 'CueC' of AddLogEntry) when it is null; -1 when memory fails. AddLogEntries: hands such a
  // request to this session itself, so that many entries take one insert; -1 for a null one.
  static korvel::status_t AddLogEntryToRequest(const VexoLogEntry& entry,
                                               korvel::MessageRef& request);
  korvel::status_t AddLogEntries(const korvel::MessageRef& request);

  // SendMessageToGUIClients: msg (shared) to the consoles at address (IPv4, host order;
  // 0xFFFFFFFF for all), one session per console computer: the GUI client ("guiclient" node)
  // that talked last; on equal times the first found. The number sent to, or 0xFFFFFFFF when the
  // search fails.
  korvel::uint32 SendMessageToGUIClients(korvel::uint32 address, const korvel::MessageRef& msg);

  // The reply-suppression override: while it is in force, the console sessions on the requester
  // stack receive the notifications of their own "suppressreply" requests. Nestable; every Begin
  // is paired with an End inside one request.
  void BeginOverrideReplySuppression();
  void EndOverrideReplySuppression();

  // The modification-date hold (raised while the project is cleared and while detaching).
  void BeginDateTouchHold() { _dateTouchHold++; }
  void EndDateTouchHold() { _dateTouchHold--; }
  bool IsDateTouchHeld() const { return _dateTouchHold > 0; }

  // The requester on top of the stack (null when empty), and what it handed over with its
  // request (null for none).
  korvel::AbstractReflectSession* GetCurrentRequester() const;
  CueRequestContext* GetCurrentRequestContext() override;
  korvel::uint32 GetRequesterDepth() const { return _requesters.GetNumItems(); }

  // SetLogTrimNeeded: the next pulse trims the log (set by the change notification of an insert
  // that takes the log above CUE_LOG_TRIM_ABOVE entries).
  void SetLogTrimNeeded() {
    _logTrimNeeded = true;
    InvalidatePulseTime();
  }

  // ---- Tree writes (CueTreeWrites.cpp). Every change of the tree passes the two notification
  // overrides: while a command batch is open it is recorded in the newest undo step; object
  // dates are stamped with GetBatchChangeTime; a log entry gets its requester's address.
  void NotifySubscribersThatNodeChanged(korvel::DataNode& node, const korvel::MessageRef& oldData,
                                        bool isBeingRemoved) override;
  void NotifySubscribersThatNodeIndexChanged(korvel::DataNode& node, char op, korvel::uint32 index,
                                             const char* key) override;
  // SetDataNode: the storage write, refusing below vtproj/ a node name with wildcard characters
  // and a new project object (vtproj/default/<folder>/<ID>) with an ID above 16382 (logged).
  korvel::status_t SetDataNode(const korvel::String& nodePath, const korvel::MessageRef& data,
                               bool overwrite, bool create, bool quiet, bool addToIndex = false,
                               const char* optInsertBefore = nullptr) override;
  // FlushPendingModificationDateTouches: renews the modification date of every object whose
  // entries changed since the last flush, as a metadata update; then forgets them.
  void FlushPendingModificationDateTouches();
  // The metadata bracket: the server's own bookkeeping changes, not date-stamped and shown even
  // to consoles that asked for "suppressreply". Nestable, paired within one request.
  void BeginMetaDataUpdate();
  void EndMetaDataUpdate();
  // PreprocessItemPath: outPath := path with last-generated-ID tokens (in a batch only) and
  // "%clientip%"/"%clientid%" of the newest requester expanded; a path ending in '/' gets a
  // free child ID of that folder ("I<ID>" when indexed). The item's ID, or -1 (empty path, a
  // token outside a batch, no free ID).
  korvel::int32 PreprocessItemPath(const korvel::String& path, korvel::String& outPath,
                                   bool indexed);
  // SetProjectItem: writes item at the preprocessed path (a generated indexed child entered in
  // the index before optInsertBefore); a string "autoname" becomes "o_name" with the ID (and
  // optNameSuffix) appended. The ID, or -1 when nothing was written.
  korvel::int32 SetProjectItem(const korvel::String& path, const korvel::MessageRef& item,
                               bool indexed = false, const char* optInsertBefore = nullptr,
                               const char* optNameSuffix = nullptr);
  // SetProjectTree: restores a node-tree archive at the preprocessed path.
  void SetProjectTree(const korvel::String& path, const korvel::Message* tree);
  // GetLastGeneratedID: the ID last generated in this batch for typePath ("default/cues"), or -1.
  korvel::int32 GetLastGeneratedID(const korvel::String& typePath) const;
  // ExpandLastGeneratedIDTokensInMessage: the tokens of every "!SnKy" path of msg expanded as an
  // item path's are, in order; -1 at the first failure (the paths before it stay expanded).
  korvel::status_t ExpandLastGeneratedIDTokensInMessage(korvel::Message& msg) const;

  // ---- Command batches, undo and redo (CueUndo.cpp).
  // UndoOp: one record. Opcode 0: a node's message changed (message: the one before, null when
  // the node was created); 1: an index entry was removed (or the index cleared); 2: an entry was
  // inserted (message: one int32 field named by the child, holding the position). path starts
  // with "vtproj/".
  struct UndoOp {
    korvel::int32 opcode = 0;
    korvel::String path;
    korvel::MessageRef message;
    korvel::status_t SaveToArchive(korvel::Message& archive) const;
    korvel::status_t SetFromArchive(const korvel::Message& archive, korvel::uint32 index);
  };
  // UndoOperation: one step, counted against the session's undo byte total while it exists.
  class UndoOperation : public korvel::RefCountable {
   public:
    UndoOperation(korvel::int32 token, const korvel::String& owner, const korvel::String& title,
                  korvel::uint32& byteTotal, bool countSelf);
    ~UndoOperation() override;
    // AddOp: appends a copy of op, counting its message's flattened size.
    korvel::status_t AddOp(const UndoOp& op);
    // ResetSize: no records, nothing counted.
    void ResetSize();
    korvel::Queue<UndoOp> records;
    korvel::int32 token;
    korvel::String owner;
    korvel::String title;
    korvel::uint32 GetByteSize() const { return _byteSize; }

   private:
    korvel::uint32 _byteSize;
    korvel::uint32& _byteTotal;
  };
  using UndoOperationRef = korvel::Ref<UndoOperation>;
  using UndoStack = korvel::Queue<UndoOperationRef>;

  // BeginCommandBatch / EndCommandBatch: the bracket of one console batch; the outermost begin
  // empties redo and opens a step under optTitle, the outermost end flushes date touches and,
  // for a titled batch, drops an empty step, limits the history and updates vtproj/default/undo.
  void BeginCommandBatch(const korvel::String& owner, const char* optTitle);
  void EndCommandBatch();
  // GetBatchChangeTime: the batch's start while one is open, else the local time now (us).
  korvel::uint64 GetBatchChangeTime() const;
  // UpdateUndoStatus: rewrites vtproj/default/redo (redo) or vtproj/default/undo from the newest
  // step, or removes it when the stack is empty.
  void UpdateUndoStatus(bool redo);
  // LimitUndoStackSize: drops the oldest undo steps while the total exceeds the limit, keeping
  // the newest undo step whatever its size.
  void LimitUndoStackSize();
  void ClearUndoStacks();
  korvel::status_t SaveUndoStack(const UndoStack& stack, korvel::Message& msg,
                                 const char* fieldName) const;
  korvel::status_t LoadUndoStack(UndoStack& stack, const korvel::Message& msg,
                                 const char* fieldName, const korvel::String& owner);
  // ApplyUndoRedo: a 'CueR' (redo false) or 'CueS' of requester with its "undotoken".
  void ApplyUndoRedo(const korvel::AbstractReflectSession& requester, const korvel::Message& msg,
                     bool redo);

  UndoStack& GetUndoStack() { return _undoStack; }
  UndoStack& GetRedoStack() { return _redoStack; }
  korvel::uint32 GetUndoByteTotal() const { return _undoByteTotal; }
  korvel::int32 GetBatchDepth() const { return _batchDepth; }

  // ---- References and use counts (CueUseCounts.cpp). Counts follow the tree's change
  // notifications: a referencing node's old references are taken away and its new ones added.
  // Cues and subcues carry theirs as the int32 "o_uc" (absent for 0), which the server owns.
  using UseCountTable = korvel::Hashtable<korvel::uint32, korvel::uint32>;
  using UseChangeTable = korvel::Hashtable<korvel::uint32, bool>;
  // UpdateUseCount: id's count moved by delta (ids below 0 are none); an underflow is logged and
  // clamped; id goes into changes when given.
  void UpdateUseCount(const char* name, UseCountTable& counts, UseChangeTable* changes,
                      korvel::int32 id, korvel::int32 delta);
  // UpdateUseCount: the int32 references under fieldName (selectors for "cps_cs") of oldMsg
  // taken away and of newMsg added; flushed at once outside a batch.
  void UpdateUseCount(const char* name, const korvel::Message* oldMsg,
                      const korvel::Message* newMsg, const char* fieldName, UseCountTable& counts,
                      UseChangeTable* changes);
  // UpdateSubcueReferences: the references of a stored subcue payload (externals: the
  // reference lists of its active entries; deck: active entries of action 9 or 10).
  void UpdateSubcueReferences(korvel::int16 subcueID, const korvel::MessageRef& payload,
                              korvel::int32 delta);
  // UpdateSysexSubcueReferences: delta on the use counts of the cues and subcues that the
  // active entries of an externals payload reference.
  void UpdateSysexSubcueReferences(const SysexSubcueData& data, korvel::int32 delta);
  // ReprocessSysexEntry: runs the entry's template again so that its bytes follow the project;
  // 0 when the entry came out different (and was replaced), -1 when it is unchanged or the
  // template could not run. Without an interpreter in the process nothing runs: the critical line
  // "ReprocessSysexEntry:  Can't reprocess externals in subcue #<id>, Python interpreter isn't
  // loaded!" and -1.
  korvel::status_t ReprocessSysexEntry(long subcueID, SysexEntry& entry, bool forced);
  // FlushUseCountChanges: writes the changed cue and subcue counts into their nodes.
  void FlushUseCountChanges();
  // SetNodeUseCount: puts node's count into its message (a copy, stored quietly) and forgets the
  // change.
  void SetNodeUseCount(korvel::DataNode& node, const UseCountTable& counts,
                       UseChangeTable& changes);
  // RedirectSubcueEntry: makes entry entryID of cue cueID name subcue subcueID; -1 when the cue,
  // the entry or its "se_scid" is missing.
  korvel::status_t RedirectSubcueEntry(korvel::int32 cueID, korvel::int32 entryID,
                                       korvel::int32 subcueID);
  const UseCountTable& GetCueUseCounts() const { return _cueUseCounts; }
  const UseCountTable& GetSubcueUseCounts() const { return _subcueUseCounts; }
  const UseCountTable& GetParameterSetUseCounts() const { return _psetUseCounts; }
  const UseCountTable& GetChannelSetUseCounts() const { return _csetUseCounts; }

  // ---- Object IDs, names and copies (CueObjectNames.cpp). A scope is a node-path pattern below
  // this session's node ("vtproj/default/subcues/*"); names are the objects' "o_name" strings,
  // compared exactly.

  // GetUnusedID: a child number free below folderPath (neither "N" nor "IN" taken), searched from
  // the folder's highest known child number upward modulo 16383; the folder is created when
  // missing. -1 when it cannot be created or all 16383 numbers are taken (logged as critical).
  korvel::status_t GetUnusedID(const char* folderPath, korvel::uint32& idOut);
  // DoesNameExist: whether an object matched by scope has exactly the name name.
  bool DoesNameExist(const korvel::String& scope, const korvel::String& name) const;
  // MakeObjectNameUnique: changes name (always at least once) until no object of scope has it:
  // a trailing "#<digits>" (or a name of digits only) counts up, anything else gets " #2".
  void MakeObjectNameUnique(const korvel::String& scope, korvel::String& name) const;
  // GenerateUniqueObjectName: baseName when no object of scope has a name starting with it;
  // otherwise baseName, a space and one more than the highest trailing number of those names (a
  // name without one counts as 1).
  korvel::String GenerateUniqueObjectName(const korvel::String& scope,
                                          const korvel::String& baseName) const;

  // StripArgs: how StripPermissionsAndDate treats a copied node.
  struct StripArgs {
    CueProjectSession* session = nullptr;
    bool rename = false;
    korvel::String nameScope;        // where a new name must be unique
    korvel::uint32 objectDepth = 0;  // the path clauses of the nodes that are renamed
    korvel::int32 targetCueID = -1;  // the cue whose name prefixes new names; -1 for none
  };
  // StripPermissionsAndDate: the message to store for a copied node at path: the same reference
  // when msg is null or holds none of "o_cdate", "o_per" and "o_name"; otherwise a copy without
  // "o_per", with a creation time of now (and a modification time of now when modification times
  // are on), renamed as args ask when path is empty or has the object depth.
  korvel::MessageRef StripPermissionsAndDate(const korvel::String& path,
                                             const korvel::MessageRef& msg,
                                             const StripArgs& args) const;
  // DuplicateNode: copies the object node at path with its subtree to a free ID of its folder
  // ("I<ID>" in an ordered folder, entered before the source), its messages passed through
  // StripPermissionsAndDate when strip (name made unique in the folder, or prefixed with cue
  // cueID's name). -1 for a missing node, a path without '/' or no free ID; otherwise the
  // clone's result (nodes already cloned stay).
  korvel::status_t DuplicateNode(const korvel::String& path, korvel::uint32& newIDOut, bool strip,
                                 korvel::int32 cueID);

  // ---- Subcue capture from the mixer (CueSubcueCapture.cpp). A re-capture asks the mixer
  // gateway for the current values of every control point a subcue stores, under a request key
  // that says what to do with the answer:
  //   "US<subcue>:<copy cue>:<count cue>:<requester>:" then "PROG_<key>" when a programming key
  //   is given. Copy cue -1 writes the subcue in place, a cue ID gives that cue a subcue of its
  //   own; count cue: a cue ID counts the write for that cue's summary, -1 nothing, -2 one log
  //   line for this subcue; requester: the session ID told by 'Crez' once applied, -1 nobody.
  //   "ENDUC" + 'U' (in place) or 'D' (capture differences) + cue ID: the end of one cue's
  //   re-capture, answered after its subcue requests, which logs the cue's summary.
  // Status results: 0 success, -1 failure.

  // RequestControlPointValues: one value request through the mixer gateway (the dummy one when
  // none), counted under key in the outstanding request table when the gateway took it.
  korvel::status_t RequestControlPointValues(const korvel::String& key,
                                             const ControlPointAddressSetRef& addresses);
  // UpdateSubcue: asks for the values of the mixer-settings subcue's addresses (only its blank
  // entries with blanksOnly); programmingKey may be null. -1 without a request.
  korvel::status_t UpdateSubcue(unsigned long subcueID, long copyCue, long countCue,
                                long requester, const char* programmingKey, bool blanksOnly);
  // UpdateAllSubcuesInCue: one request per distinct subcue of the cue's entries, then the cue
  // end key; nothing at all for a cue without entries.
  korvel::status_t UpdateAllSubcuesInCue(unsigned long cueID, bool inPlace, bool counted,
                                         bool blanksOnly);
  // ControlPointValuesRequestResultsReturned: every answer of the mixer; either set may be null.
  void ControlPointValuesRequestResultsReturned(const korvel::String& key,
                                                const IControlPointAddressSet* addresses,
                                                const IControlPointValueSet* values) override;
  // UpdateMixerParameterSubcue: stores data (compressed) at payloadNode, in place or for cue
  // copyCue through FindOrCreateSubcue and the re-pointing of that cue's entries.
  void UpdateMixerParameterSubcue(const char* inPlaceVerb, const char* copyVerb,
                                  korvel::DataNode* payloadNode,
                                  const MixerParameterSubcueData& data, long subcueID,
                                  long copyCue, long countCue);
  // LogSubcueUpdate: "<verb> Subcue #<new>[ (was #<old>)][: <name>]"; nothing without a verb.
  void LogSubcueUpdate(const korvel::DataNode* headerNode, const char* verb, long oldID,
                       long newID);
  // FindOrCreateSubcue: the first subcue matched by payloadPattern with the same compressed
  // payload and type string, or a new one named after the cue cueSelector selects (or
  // proposedName made unique). The subcue ID, or negative on failure.
  korvel::int32 FindOrCreateSubcue(const korvel::String& payloadPattern,
                                   const korvel::MessageRef& payload,
                                   const korvel::Message& cueSelector,
                                   const korvel::String& typeString,
                                   korvel::String* proposedName);
  // UpdateSubcueDataWithNewSubcueData: captured merged into existing by the existing payload's
  // kind; falls back to existing (or captured when there is none).
  korvel::MessageRef UpdateSubcueDataWithNewSubcueData(const korvel::MessageRef& existing,
                                                       const korvel::MessageRef& captured) const;
  // DoFilterCPs: the batch modification 'Cuep'. DoFilterCPsAux: one subcue, copied for cueID
  // when it is shared and reached through that cue.
  korvel::status_t DoFilterCPs(const korvel::Message& request);
  korvel::status_t DoFilterCPsAux(unsigned long subcueID, long cueID, unsigned long kind,
                                  bool invert, const korvel::Queue<IndexedBlockAddressSet>& bases,
                                  const korvel::String& text, unsigned long timeFormat);
  // The cue update count table: subcues written so far by each cue's running re-capture.
  const korvel::Hashtable<korvel::uint32, korvel::uint32>& GetCueUpdateCounts() const {
    return _cueUpdateCounts;
  }

  // ---- Subcue scans and updates by type (CueSubcueScans.cpp). Per-node operations for visits
  // of the project tree: each takes the visited node and its record and returns the walk's
  // continuation (the node's depth to go on, below it to end the walk); each has a static
  // companion with the storage traversal signature.
  using TraversalCallback = korvel::StorageReflectSession::NodePathMatcher::TraversalCallback;
  // The records.
  struct SubcueTypesArgs {  // GetSubcueTypesInCueCallback
    korvel::Message* result = nullptr;
    bool listSubcueIDs = false;  // false: entry IDs
  };
  using SubcueIDSet = korvel::Hashtable<korvel::uint32, bool>;  // FindSubcueIDsCallback
  struct OverwriteArgs {  // OverwriteMatchingSubcueDataCallback
    korvel::MessageRef payload;
    korvel::String typeString;
    korvel::DataNode* subcues = nullptr;
    korvel::uint32 replaced = 0;
  };
  struct RepointArgs {  // UpdateSubcueEntriesCallback
    korvel::int32 oldID = -1;
    korvel::int32 newID = -1;
  };
  struct CopyOnWriteArgs {  // UpdateSubcueEntriesCOW
    korvel::int32 oldID = -1;
    korvel::String cowKey;
    korvel::int32 newID = -1;
    korvel::uint32 remainingUses = 0;
  };
  using NameSet = korvel::Hashtable<korvel::String, bool>;  // RemoveKnownMixerSubcueEntries...
  struct MatchingPayloadArgs {  // FindMatchingSubcueDataCallback
    korvel::MessageRef payload;
    korvel::int32* foundID = nullptr;
    korvel::String typeString;
    korvel::Queue<korvel::int32>* ids = nullptr;  // null: end at the first match
  };
  struct AddCueEntryArgs {  // AddCueEntryCallback
    const char* insertBefore = nullptr;
  };
  struct CaptureArgs {  // AddSubcueEntryCallback
    korvel::int32 subcueID = -1;  // below 0: unify-merge, each cue its own subcue
    korvel::String typeString;
    const VexoSubcueEntry* entryTemplate = nullptr;
    bool replaceByType = true;
    korvel::String payloadPattern;
    korvel::MessageRef payload;
    const korvel::Message* request = nullptr;
  };

  // UpdateSubcuesByType: 'CueX' (copyForCue false) and 'CueY': re-captures the subcues of the
  // selected cues whose type strings the request names; 'Crey' to requester when any started.
  korvel::status_t UpdateSubcuesByType(const korvel::Message& request, bool copyForCue,
                                       korvel::AbstractReflectSession* requester);
  // UpdateItemsCallback: record a korvel::uint32 of update flags (bit 0 in place, bit 1 quiet,
  // bit 2 blanks only).
  int UpdateItemsCallback(korvel::DataNode& node, void* userData);
  int GetSubcueTypesInCueCallback(korvel::DataNode& node, void* userData);
  int FindSubcueIDsCallback(korvel::DataNode& node, void* userData);  // SubcueIDSet
  int OverwriteMatchingSubcueDataCallback(korvel::DataNode& node, void* userData);
  int UpdateSubcueEntriesCallback(korvel::DataNode& node, void* userData);
  int UpdateSubcueEntriesCOW(korvel::DataNode& node, void* userData);
  int GetSubcuesInCueCallback(korvel::DataNode& node, void* userData);  // korvel::Message
  int RemoveKnownMixerSubcueEntriesCallback(korvel::DataNode& node, void* userData);  // NameSet
  int FindMatchingSubcueDataCallback(korvel::DataNode& node, void* userData);
  int AddCueEntryCallback(korvel::DataNode& node, void* userData);
  int AddSubcueEntryCallback(korvel::DataNode& node, void* userData);
  static int UpdateItemsCallbackFunc(korvel::StorageReflectSession* s, korvel::DataNode& n,
                                     void* ud);
  static int GetSubcueTypesInCueCallbackFunc(korvel::StorageReflectSession* s,
                                             korvel::DataNode& n, void* ud);
  static int FindSubcueIDsCallbackFunc(korvel::StorageReflectSession* s, korvel::DataNode& n,
                                       void* ud);
  static int OverwriteMatchingSubcueDataCallbackFunc(korvel::StorageReflectSession* s,
                                                     korvel::DataNode& n, void* ud);
  static int UpdateSubcueEntriesCallbackFunc(korvel::StorageReflectSession* s,
                                             korvel::DataNode& n, void* ud);
  static int UpdateSubcueEntriesCOWFunc(korvel::StorageReflectSession* s, korvel::DataNode& n,
                                        void* ud);
  static int GetSubcuesInCueCallbackFunc(korvel::StorageReflectSession* s, korvel::DataNode& n,
                                         void* ud);
  static int RemoveKnownMixerSubcueEntriesCallbackFunc(korvel::StorageReflectSession* s,
                                                       korvel::DataNode& n, void* ud);
  static int FindMatchingSubcueDataCallbackFunc(korvel::StorageReflectSession* s,
                                                korvel::DataNode& n, void* ud);
  static int AddCueEntryCallbackFunc(korvel::StorageReflectSession* s, korvel::DataNode& n,
                                     void* ud);
  static int AddSubcueEntryCallbackFunc(korvel::StorageReflectSession* s, korvel::DataNode& n,
                                        void* ud);
  // VisitPattern: cb over the nodes below this session's node that pattern matches (filter may
  // be null). VisitRequestPaths: the same over request's "!SnKy" paths with their "!SnFl"
  // filters. -1 when no pattern could be set up.
  korvel::status_t VisitPattern(const korvel::String& pattern, TraversalCallback cb,
                                void* userData);
  korvel::status_t VisitRequestPaths(const korvel::Message& request, TraversalCallback cb,
                                     void* userData);

  // ---- Subcue capture and query commands (CueCaptureCommands.cpp).
  // DispatchCaptureCommand: runs 'CueT', 'CueL', 'CueQ', 'Cue`', 'Cuea', 'CueX', 'CueY',
  // 'CueZ', 'Cuep', 'Cuen' and 'Cueo' of the requester from; false for any other code.
  bool DispatchCaptureCommand(korvel::AbstractReflectSession& from, const korvel::MessageRef& msg);
  // ---- Hooks for the frame-publishing subclass: empty here, and nothing here relies on a
  // result of theirs. Around a project load; around sending to the frames in batches during a
  // load (with the batch-send option); around every outermost command batch (the end hook runs
  // before the batch's date touches are flushed).
  virtual void AboutToStartLoadingProject() {}
  virtual void DoneLoadingProject() {}
  // Batch send mode around a whole-project send (wholeProject true) or another run of frame
  // messages: nesting, every End matching one Begin; the frame session collects.
  virtual void BeginBatchSendMode(bool /*wholeProject*/) {}
  virtual void EndBatchSendMode() {}
  virtual void OperationsBatchBegins() {}
  virtual void OperationsBatchEnds() {}
  // The reference hooks: a deck payload of subcue subcueID counted in (delta +1) or out (-1); a
  // subcue entry of cue cueID before (old message) or after its change; a cue node changed. The
  // deck hook counts the deck's active cue and subcue actions; subclasses call it first.
  virtual void UpdateTapeloomSubcueReferences(korvel::int16 subcueID, const TapeloomDeckData& deck,
                                              korvel::int32 delta);
  virtual void UpdateTapeloomSubcueEntryReferences(korvel::int16 /*cueID*/,
                                                   const korvel::MessageRef& /*entryMsg*/) {}
  virtual void UpdateTapeloomCueReferences(korvel::int16 /*cueID*/) {}

  // ---- The project message (CueProjectMessage.cpp): the whole project as one Message.
  // SaveProjectToMessage: msg gets "kids" (the node trees of vtproj/default's children, replacing
  // earlier ones), "index" when vtproj/default keeps one, with includeUndo "proj_undos" and
  // "proj_redos", and "proj_format" 9; its code and other fields stay. -1 without vtproj/default
  // or when a field cannot be written (what was written stays).
  korvel::status_t SaveProjectToMessage(korvel::Message& msg, bool includeUndo) const;
  // LoadProjectFromMessage: reads msg into vtproj/default (with replace: the project and the
  // history cleared first; with a non-empty owner the saved history is loaded too, its steps
  // owned by owner). Formats other than 9 are logged; during the load GetLoadFormat gives the
  // format and no date is touched. The status of restoring the tree.
  korvel::status_t LoadProjectFromMessage(const korvel::String& owner, const korvel::Message& msg,
                                          bool replace);
  // GetLoadFormat: the format of the project being loaded, -1 outside a load.
  korvel::int32 GetLoadFormat() const { return _loadFormat; }
  // SetLoadFormat: the format the payload upgrades go by (a republish publishes as the current
  // format, a load as the file's).
  void SetLoadFormat(korvel::int32 format) { _loadFormat = format; }
  // GetMetaDataDepth: above 0 while a metadata update runs.
  korvel::int32 GetMetaDataDepth() const { return _metaDataDepth; }
  // GetLogRelayDepth: above 0 while entries relayed from the mixer server are being logged.
  korvel::int32 GetLogRelayDepth() const { return _logRelayDepth; }

  const korvel::String& GetName() const { return _name; }
  const korvel::String& GetProjectName() const { return _projectName; }
  korvel::uint64 GetServerID() const { return _serverID; }
  korvel::uint32 GetOptions() const { return _options; }
  const DirtyTable& GetDirtyTable() const { return _dirtyTable; }
  const LogLineQueue& GetLogLineQueue() const { return _logLines; }
  korvel::Hashtable<korvel::String, korvel::uint32>& GetOutstandingRequests() {
    return _outstandingRequests;
  }

 protected:
  // DispatchProjectMessage: executes one request of the requester on top of the stack: the
  // batch bracket ('CdIo', 'CdIp'), 'CueD' as the storage reorder command, 'CueI', undo, redo
  // and 'Cue['; every other message takes the default path back to its sender.
  virtual void DispatchProjectMessage(korvel::AbstractReflectSession& from,
                                      const korvel::MessageRef& msg, void* userData);

  // LoadProjectState / SaveProjectState: the project message taken from the project state at
  // attach (replacing the project, owner none; an empty state loads nothing) and written into it
  // at detach (with undo and redo). 0 on success.
  virtual korvel::status_t LoadProjectState(korvel::Message& state);
  virtual korvel::status_t SaveProjectState(korvel::Message& state);

  // ---- The commands of the table (CueEditCommands.cpp, CueProjectMessage.cpp); from is the
  // requester, request the message as it arrived.
  void HandleSetItems(korvel::AbstractReflectSession& from, const korvel::Message& request);
  void HandleInsertItems(korvel::AbstractReflectSession& from, const korvel::MessageRef& request);
  void HandleDuplicate(korvel::AbstractReflectSession& from, const korvel::Message& request);
  void HandleRemove(korvel::AbstractReflectSession& from, const korvel::MessageRef& request,
                    void* userData);
  void HandleAddCueToLists(korvel::AbstractReflectSession& from, const korvel::Message& request);
  void HandleUpdateItems(korvel::AbstractReflectSession& from, const korvel::Message& request);
  void HandleSaveProject(korvel::AbstractReflectSession& from, const korvel::Message& request);
  void HandleLoadProject(korvel::AbstractReflectSession& from, const korvel::Message& request);
  void HandleMergeProject(korvel::AbstractReflectSession& from, const korvel::Message& request);
  void HandleEvictSessions();
  void HandleRelayToConsoles(const korvel::Message& request);
  void HandleSessionLeaving(korvel::AbstractReflectSession& from);
  void HandleRelayedLogEntries(const korvel::Message& request);
  // RunAsStorageCommand: request, its code already a storage command's, run on this session's
  // own subtree as if it came from this session's client.
  void RunAsStorageCommand(const korvel::MessageRef& request, void* userData);

  // CopySharedSubcueOnWrite: before item itemPath (below vtproj/default/subcues/<ID>) is written
  // for the entry whose full path ends with cowKey: when two or more entries use that subcue, it
  // is duplicated (the copy keeps the old content under a new ID, the original gets a fresh name
  // and dates) and every other entry is pointed at the copy (UpdateSubcueEntriesCOW), so the write
  // reaches the edited entry alone. Nothing happens for another path or a subcue used once; a
  // failed duplication leaves the write to reach every user.
  virtual void CopySharedSubcueOnWrite(const korvel::String& itemPath, const korvel::String& cowKey);
  // UpdateItemFromMixer: re-captures the matched subcue, or every subcue of the matched cue,
  // from the mixer with the 'CueU' flags (bit 0 in place, 1 quiet, 2 blanks only), through
  // UpdateItemsCallback.
  virtual void UpdateItemFromMixer(korvel::DataNode& node, korvel::uint32 flags);

  // HubSysexReceived: one message from the hub (bytes and mode as the sysex gateway gives
  // them, valid during the call). The base ignores it.
  virtual void HubSysexReceived(const korvel::uint8* data, korvel::uint32 length,
                                korvel::int32 mode);

 private:
  class LogForwarder;
  class HubLinkGateway;

  // Pulse steps.
  void FlushLogLines();
  void TrimLog();
  void ApplyDirtyTable();
  void RemoveDirtyNode(const korvel::String& host);
  // The console session on the stack at i, or null for another kind of session.
  CueClientSession* ConsoleOnStack(korvel::uint32 i) const;

  korvel::String _name;
  korvel::uint64 _serverID;
  korvel::Message& _projectState;
  korvel::Message& _logState;
  korvel::String _projectName;
  korvel::uint32 _options;
  korvel::Queue<korvel::AbstractReflectSessionRef> _requesters;
  bool _logTrimNeeded;
  DirtyTable _dirtyTable;
  korvel::Hashtable<korvel::String, korvel::uint32> _outstandingRequests;
  LogLineQueue _logLines;
  korvel::int32 _overrideDepth;
  korvel::int32 _dateTouchHold;
  korvel::LogCallbackRef _logForwarder;
  // The highest child number each folder (by path) has been seen with by GetUnusedID.
  korvel::Hashtable<korvel::String, korvel::uint32> _childIDHints;
  // Batches and the history.
  korvel::uint32 _undoByteTotal = 0;  // before the stacks: their steps count against it
  UndoStack _undoStack;
  UndoStack _redoStack;
  korvel::int32 _nextUndoToken = 0;
  korvel::int32 _batchDepth = 0;
  korvel::uint64 _batchTime = 0;
  korvel::String _batchTitle;
  // Use counts.
  UseCountTable _cueUseCounts;
  UseCountTable _subcueUseCounts;
  UseCountTable _psetUseCounts;
  UseCountTable _csetUseCounts;
  UseChangeTable _cueUseChanges;
  UseChangeTable _subcueUseChanges;
  // Tree-write bookkeeping.
  korvel::int32 _metaDataDepth = 0;
  korvel::int32 _loadFormat = -1;
  korvel::int32 _logRelayDepth = 0;
  // The objects with IDs beyond the frames' range that the running load kept (logged once each).
  korvel::Hashtable<korvel::String, bool> _keptHighIDObjects;
  korvel::Hashtable<korvel::String, bool> _pendingTouches;
  korvel::Hashtable<korvel::String, korvel::uint32> _lastGeneratedIDs;
  // Subcue capture: cue ID -> subcues written by its running re-capture.
  korvel::Hashtable<korvel::uint32, korvel::uint32> _cueUpdateCounts;
};

using CueProjectSessionRef = korvel::Ref<CueProjectSession>;

}  // namespace vexo

#endif
