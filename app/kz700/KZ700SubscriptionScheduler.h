// KZ700SubscriptionScheduler.h: decides where the value of every subscribed control point comes
// from: one DSP of the frames (which is then told to report it), the scheduler itself (a virtual
// control point), or nowhere while no suitable DSP is active. Placement changes are gathered as
// planned moves and executed as per-DSP subscribe ('scd1') and unsubscribe ('scd2') commands
// through the owner's SendCommandToDSPs.
//
// Location codes (uint8): 0 to 127 a DSP (63 all of them, 64 + f the drive and multitrack
// processor of frame f), 253 planned removal, 254 virtual, 255 not placed (as an affinity: any
// DSP).
//
// The same object holds the virtual control points and the two packed wait/fade tables. The
// owner (the frame session) implements the pure operations; everything runs on its server
// thread and nothing is locked. The pure operations may call back into the scheduler.
#ifndef VEXO_KZ700_KZ700SUBSCRIPTIONSCHEDULER_H
#define VEXO_KZ700_KZ700SUBSCRIPTIONSCHEDULER_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValueSet.h"
#include "app/controlpoints/IndexRange.h"
#include "app/controlpoints/VirtualControlPoint.h"
#include "app/db/TapeloomDeckData.h"
#include "app/kz700/TPLMRunTimeBase.h"
#include "app/gateways/TableAddressSet.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"
#include "korvel/message/Message.h"
#include "korvel/system/Time.h"
#include "korvel/util/RefCount.h"

namespace vexo {

// The byte-indexed table address set: a view of a table from address to location code.
using ByteTableAddressSet = TableAddressSet<unsigned char>;

// The commands passed to SendCommandToDSPs.
constexpr uint32 SCHEDULER_COMMAND_REMOVE_ALL = korvel::FourCC("scd0");
constexpr uint32 SCHEDULER_COMMAND_SUBSCRIBE = korvel::FourCC("scd1");
constexpr uint32 SCHEDULER_COMMAND_UNSUBSCRIBE = korvel::FourCC("scd2");

// Location codes.
constexpr uint8 SCHEDULER_ALL_DSPS = 63;
constexpr uint8 SCHEDULER_DEFAULT_DSP = 56;
constexpr uint8 SCHEDULER_DRIVE_DSP_BASE = 64;
constexpr uint8 SCHEDULER_LOCATION_REMOVE = 253;
constexpr uint8 SCHEDULER_LOCATION_VIRTUAL = 254;
constexpr uint8 SCHEDULER_LOCATION_NONE = 255;

// ArchiveTapeloomDeckData: the deck data archived and deflated at level 9, as a message value in
// out; false when memory fails.
bool ArchiveTapeloomDeckData(const TapeloomDeckData& data, ControlPointValue& out);

class KZ700SubscriptionScheduler {
 public:
  // The addresses placed on one DSP (every value true).
  class DSPSubscriptionSet : public korvel::RefCountable,
                             public korvel::Hashtable<ControlPointAddress, bool> {};
  using DSPSubscriptionSetRef = korvel::Ref<DSPSubscriptionSet>;
  using LocationTable = korvel::Hashtable<ControlPointAddress, uint8>;
  using MoveTable = korvel::Hashtable<uint8, DSPSubscriptionSetRef>;

  // A packed table of wait and fade times: a wait plane and a fade plane of rows x columns
  // int32 cells, with a count per row of its non-zero cells in either plane.
  class PackedWaitFadeArray {
   public:
    // pattern: slot 0 WaitTime, then the table's category keywords.
    explicit PackedWaitFadeArray(const ControlPointAddress& pattern);
    ~PackedWaitFadeArray();
    PackedWaitFadeArray(const PackedWaitFadeArray&) = delete;
    PackedWaitFadeArray& operator=(const PackedWaitFadeArray&) = delete;

    // Frees the cells and makes rows x columns zero cells; -1 (logged, size 0 x 0) when memory
    // fails.
    status_t SetSize(uint32 rows, uint32 columns);
    uint32 GetNumRows() const { return _rows; }
    uint32 GetNumColumns() const { return _columns; }
    int32 GetNumNonZeroRows() const { return _nonZeroRows; }
    int32 GetRowCount(uint32 row) const { return (row < _rows) ? _rowCounts[row] : 0; }
    bool IsDirty() const { return _dirty; }

    // The cell that address names, or null when it names none.
    const int32* GetCell(const ControlPointAddress& address) const;
    // -1 when address is no cell; else stores value (optChanged becomes true when it differed).
    status_t SetValue(const ControlPointAddress& address, uint32 value, bool* optChanged);
    // Rebuilds the row set when dirty.
    void RegenerateRowSets() const;
    const IndexRangeSet& GetRowSet() const { return _rowSet; }
    // set with its row slot trimmed to the non-zero rows: null when no row is non-zero, set
    // itself when it is not a block of this table's cells or every row is non-zero.
    ControlPointAddressSetRef RemoveZeroRows(const ControlPointAddressSetRef& set) const;

   private:
    int32* CellFor(const ControlPointAddress& address) const;
    bool BeginsWithPattern(const ControlPointAddress& address) const;

    ControlPointAddress _pattern;
    uint32 _patternLength;
    int32* _cells = nullptr;
    int32* _rowCounts = nullptr;
    uint32 _rows = 0;
    uint32 _columns = 0;
    int32 _nonZeroRows = 0;
    mutable bool _dirty = false;
    mutable IndexRangeSet _rowSet;
  };

  // A cue (recall 0 or above) or the complement of a subcue ID to recall at a deck position.
  struct OffsetAndRecallID {
    int64 offset = 0;
    int32 recall = 0;
  };
  using CueTable = korvel::Hashtable<uint8, OffsetAndRecallID>;

  KZ700SubscriptionScheduler();
  virtual ~KZ700SubscriptionScheduler();
  KZ700SubscriptionScheduler(const KZ700SubscriptionScheduler&) = delete;
  KZ700SubscriptionScheduler& operator=(const KZ700SubscriptionScheduler&) = delete;

  // The owner's side.
  virtual void BatchSendBeginning() {}
  virtual void SendCommandToDSPs(uint8 dsp, uint32 command,
                                 const IControlPointAddressSet& addresses, uint8 flags) = 0;
  virtual void BatchSendEnded() {}
  virtual void ClearCachedValues(const IControlPointAddressSet& addresses) = 0;
  virtual void ControlPointsChangedLocally(const IControlPointAddressSet& addresses,
                                           const IControlPointValueSet& values) = 0;
  virtual void BeginHandleScriptUpdateBatch() {}
  virtual void HandleScriptUpdate(const ControlPointAddress&, const ControlPointValue&) {}
  virtual void EndHandleScriptUpdateBatch() {}
  virtual void RecallCue(int16 player, uint32 cueID) = 0;
  virtual void RecallSubcue(int16 player, uint32 subcueID) = 0;
  virtual void InvalidateSchedulerPulseTime() = 0;
  virtual bool IsInVirtualSubcueRecall() const = 0;
  // The run time in microseconds that starts and re-anchors the simulated decks.
  virtual uint64 GetSchedulerRunTime() const { return korvel::GetRunTime64(); }

  // Placement. Add: 0, or -1 when the set cannot be walked or an address could not be recorded.
  status_t AddDSPSubscription(const IControlPointAddressSet& addresses);
  // 0, or -1 when the set cannot be walked.
  status_t RemoveDSPSubscription(const IControlPointAddressSet& addresses);
  // One scd0 to all DSPs; forgets every placement; the DSPs stay active.
  status_t RemoveAllDSPSubscriptions();
  // Places every subscribed address anew by the current affinities.
  status_t ResubscribeAllSubscriptions();
  void RethinkSubscriptions();
  // The owner opens a batch at the start of each gateway operation batch; planned moves wait
  // until the outermost batch ends.
  void BeginSchedulerOperationBatch() { _batchDepth++; }
  void EndSchedulerOperationBatch();
  // A null status means the DSP went offline. Online: 0 when d was newly activated, else -1.
  // Offline: 0, or -1 when d was not active. d of 128 or more: logged, -1.
  status_t SetDSPActive(uint8 dsp, const korvel::Queue<uint16>* status, bool rethink);

  uint8 GetControlPointAddressAffinity(const ControlPointAddress& address) const;
  uint8 GetDefaultDSP() const;
  uint8 GetCurrentLocationOf(const ControlPointAddress& address) const;
  uint8 GetPlannedLocationOf(const ControlPointAddress& address) const;
  bool IsDSPActive(uint8 dsp) const { return _dsps.ContainsKey(dsp); }
  const DSPSubscriptionSet* GetDSPSubscriptionSet(uint8 dsp) const;
  uint32 GetNumSubscriptions() const { return _current.GetNumItems(); }

  // Filled by the configuration mapping: address to DSP, and multitrack unit to frame.
  LocationTable& GetAffinityMap() { return _affinityMap; }
  korvel::Hashtable<int16, uint8>& GetUnitMap() { return _unitMap; }

  // Virtual control points. Get: a wait/fade cell (as int32 in a scratch value valid until the
  // next such read), else the stored value, else optDefault stored and returned (null when none
  // is given or it cannot be stored).
  const ControlPointValue* GetVirtualControlPoint(const ControlPointAddress& address,
                                                  const ControlPointValue* optDefault) const;
  // Addresses whose affinity is not 254 are ignored.
  void SetVirtualControlPoints(const IControlPointAddressSet& addresses,
                               const IControlPointValueSet& values, bool notify);
  void SetVirtualControlPoint(const ControlPointAddress& address, const ControlPointValue& value,
                              bool notify);
  void AddVirtualControlPoints(const IControlPointAddressSet& addresses,
                               const IControlPointValueSet& amounts,
                               const IControlPointValueSet* optMinimums,
                               const IControlPointValueSet* optMaximums, bool notify);
  status_t PutVirtualControlPointAux(const ControlPointAddress& address,
                                     const ControlPointValue& value,
                                     ControlPointValueTable* optChanged, bool notify);
  void DeleteLabelControlPoints();
  bool IsPureVirtualKZ() const;
  ControlPointAddressSetRef RemoveWaitFadeZeroRows(const ControlPointAddressSetRef& set) const;
  const ControlPointValueTable& GetVirtualControlPointTable() const { return _virtual; }

  PackedWaitFadeArray& GetBusOutputWaitFadeArray() { return _busOutputWaitFade; }
  PackedWaitFadeArray& GetInputAuxWaitFadeArray() { return _inputAuxWaitFade; }

  // Simulated disk decks (pure-virtual mode). Pulse every 100 ms while a deck runs.
  uint64 GetPulseTime(uint64 now, uint64 previous) const;
  void Pulse(uint64 now, uint64 scheduledTime);
  void StopFakePlayback();
  void ResetFakeTapeloomDecks();
  void FlushOfflineTplmData();
  void FakeControlDecksByKey(uint8 action, uint8 entry, int64 position,
                             const korvel::String& keyPattern, const korvel::String& keyString,
                             const korvel::String& deckList);
  void StopFakeDeck(uint32 deckKey, int64 position);
  bool IsFakeDeckRunning(int16 unit, int16 deck) const;
  // The folder of the .okvDisk files, ending with '/'; empty: the program's folder, else the
  // current folder.
  void SetOKVDiskFolder(const korvel::String& folder) { _okvDiskFolder = folder; }
  uint32 GetNumDiskListings() const { return _diskListings.GetNumItems(); }
  // Reads the virtual drives of unit u whose files changed since they were last read.
  void EnsureOKVDiskUpToDate(uint8 unit);
  // Fills length, name and channels for an entry of unit u; unchanged when nothing is found.
  void GetVirtualFileInfo(int16 unit, const TapeloomDeckEntry& entry, int64& length,
                          korvel::String& name, uint32& channels) const;

  // The listing an .okvDisk file's bytes hold (one flattened message, deflated or not), or null
  // when they do not read.
  static korvel::MessageRef ParseOKVDiskBytes(const uint8* bytes, uint32 numBytes);

  // The value a virtual address reports when subscribed while nothing is stored for it.
  static ControlPointValue GetInitialVirtualValue(const ControlPointAddress& address);
  // The default search folders of the multitrack decks' sound files and of their recordings.
  static korvel::String GetDefaultMediaSearchPath();
  static korvel::String GetDefaultRecordingSearchPath();

 protected:
  status_t PlanMove(const ControlPointAddress& address, uint8 location);
  void RethinkDSPMap();
  void ExecutePlannedMoves(bool send);
  void ExecuteMoves(MoveTable& moves, uint32 command);
  status_t PutAddress(uint8 dsp, MoveTable& moves, const ControlPointAddress& address);
  void UpdateOfflineTapeloomDeckData(int16 unit, int16 deck, const TapeloomDeckData& data,
                                     ControlPointValueTable& changed, bool recall);
  void PutOfflineUpdate(ControlPointValueTable& changed, const ControlPointAddress& address,
                        const ControlPointValue& value);

 private:
  const PackedWaitFadeArray* WaitFadeArrayOf(const ControlPointAddress& address) const;
  // Reports a non-empty changed table in one ControlPointsChangedLocally.
  void ReportChanged(ControlPointValueTable& changed);
  // Stores a batch of values with notification inside one script-update batch.
  void SetVirtualTable(const ControlPointValueTable& values, bool notify);
  // The deck handling that follows a stored Tapeloom deck point.
  void HandleDeckPointSet(const ControlPointAddress& address, const ControlPointValue& value,
                          ControlPointValueTable* optChanged);
  void StartFakeDeck(uint32 deckKey, const ControlPointValue* position);
  static korvel::MessageRef ReadOKVDiskFile(const korvel::String& path, int64 size);

  int32 _batchDepth = 0;
  bool _rethinkPending = false;

  mutable ControlPointValueTable _virtual;
  PackedWaitFadeArray _busOutputWaitFade;
  PackedWaitFadeArray _inputAuxWaitFade;
  mutable ControlPointValue _scratch;
  int32 _scriptUpdateDepth = 0;

  korvel::Hashtable<uint8, DSPSubscriptionSetRef> _dsps;
  LocationTable _current;
  LocationTable _planned;
  LocationTable _affinityMap;
  korvel::Hashtable<int16, uint8> _unitMap;

  korvel::Hashtable<uint16, korvel::MessageRef> _diskListings;
  korvel::Hashtable<uint32, tplmd::TPLMRunTimeBase> _runningDecks;
  korvel::Hashtable<uint32, TapeloomDeckDataRef> _deckData;
  int32 _keepPositionCount = 0;
  korvel::Hashtable<uint32, CueTable> _deckCueTables;
  korvel::String _okvDiskFolder;
};

}  // namespace vexo

#endif
