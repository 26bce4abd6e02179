// MixerParameterSubcueData.h: the payload of a mixer-settings subcue (payload type 0): an ordered
// list of entries, each a block of control-point addresses with one stored target, plus the
// auto-selects of its base. Its archive (what 'dbon') is what the project tree stores below a
// subcue; the expanded table (one row per concrete address) is the working form of every
// operation that changes which addresses it holds, and the rebuild compacts the table back into
// few entries in target order.
//
// Plain data: no lock, no I/O; every operation runs on the caller's thread. An address may lie in
// several entries; wherever one target per address is needed, the later entry wins. Copies share
// the entries (counted references): operations that change an entry's block or target in place
// (batch edits, index swaps) first give the payload its own copy of that entry, so a copy of a
// payload is never changed through another.
#ifndef VEXO_DB_MIXERPARAMETERSUBCUEDATA_H
#define VEXO_DB_MIXERPARAMETERSUBCUEDATA_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValueNormalizer.h"
#include "app/controlpoints/ControlPointValueSet.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/db/AutoSelectState.h"
#include "app/db/MixerParameterAddressesEntry.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace vexo {

class IWildcardLookup;
class MixerParameterSubcueData;
using MixerParameterSubcueDataRef = korvel::Ref<MixerParameterSubcueData>;

// Archive field of the entries (one Message item per entry, in list order).
extern const char* const MIXER_SUBCUE_FIELD_ENTRY;  // "mpsd_ae"

// What code of the wait-and-fade recall command.
constexpr uint32 RECALL_WAIT_FADE_COMMAND_CODE = korvel::FourCC("vxtO");

// Largest number of blocks MergeSets tries in all pairs; a larger table gets the adjacent pass
// only (logged), so the memory of the pairs' record stays bounded (n * n bits).
constexpr uint32 kMaxAllPairsMergeBlocks = 4096;

// One row per concrete address.
using MixerParameterExpandedTable =
    korvel::Hashtable<ControlPointAddress, MixerParameterValueTarget>;

// Position -> indexed block, the working table of the merging steps.
using MixerParameterBlockTable = korvel::Hashtable<uint32, IndexedBlockAddressSet>;

// Batch edit operation codes, as the batch dialog lists them.
enum : uint32 {
  MIXER_BATCH_ENABLE = 0,
  MIXER_BATCH_DISABLE,
  MIXER_BATCH_DELETE,
  MIXER_BATCH_SET,
  MIXER_BATCH_INCREASE,
  MIXER_BATCH_DECREASE,
  MIXER_BATCH_MULTIPLY,
  MIXER_BATCH_DIVIDE,
  NUM_MIXER_BATCH_OPERATIONS
};

// IBatchModifyMaster: lets the subcue editor restrict a batch edit to the rows it allows.
class IBatchModifyMaster {
 public:
  virtual ~IBatchModifyMaster() = default;
  // True when the entry at entryIndex (in the payload's list) may be changed.
  virtual bool IsRowBatchModifiable(uint32 entryIndex) const = 0;
};

class MixerParameterSubcueData : public korvel::RefCountable, public AutoSelectState {
 public:
  MixerParameterSubcueData() = default;
  // Copies the auto-select table and the list of entry references (entries shared).
  MixerParameterSubcueData(const MixerParameterSubcueData& other) = default;
  MixerParameterSubcueData& operator=(const MixerParameterSubcueData& other) = default;
  ~MixerParameterSubcueData() override;

  // GetSize: the number of addresses over all entries' blocks.
  uint32 GetSize() const;

  // SaveToArchive: what 'dbon', one "mpsd_ae" Message per entry, then the auto-select fields. -1
  // at the first failure (what was added stays in msg).
  status_t SaveToArchive(korvel::Message& msg) const;
  // SetFromArchive: replaces entries and auto-selects (missing or short items give default
  // targets; see MixerParameterAddressesEntry::SetFromArchive). -1 (logged), payload unchanged,
  // only when memory runs out before every entry is read.
  status_t SetFromArchive(const korvel::Message& msg);

  // SortEntries: stable sort by block (IndexedBlockAddressSet::CompareAux).
  void SortEntries();
  // RemoveEntriesAux: removes the entries whose value is unset (removeUnset) or set (!removeUnset).
  status_t RemoveEntriesAux(bool removeUnset);
  // RemoveMatchingEntries: removes every entry whose block starts with prefix's slots exactly.
  status_t RemoveMatchingEntries(const IndexedBlockAddressSet& prefix);
  // EnsureProperIndexCount: pads block with (0) slots, or trims it from the end, to the slot count
  // the grammar gives for its first address; nothing for an unknown address. -1 when a pad fails.
  static status_t EnsureProperIndexCount(IndexedBlockAddressSet& block);

  // Simplify: compacts the entries (whole targets). -1 leaves them sorted but otherwise unchanged.
  status_t Simplify();
  // SimplifyAux: compacts list in place: entries of one category with equal targets (with
  // timesOnly: equal enabled, fade and wait) become as few blocks as possible, in target order.
  // The new entries are new objects (the old ones are not changed). -1 leaves list sorted but
  // otherwise unchanged.
  static status_t SimplifyAux(MixerParameterEntryList& list, bool timesOnly);

  // SaveToExpandedTable: puts one row per address of every entry into table (later entries win;
  // a present address keeps its position). Wildcard blocks expand through optLookup (and set
  // optRetExpanded) or are skipped without one. -1 when a put or an expansion fails.
  status_t SaveToExpandedTable(MixerParameterExpandedTable& table, const IWildcardLookup* optLookup,
                               bool* optRetExpanded) const;
  // SetFromExpandedTable: rebuilds the entries from table: rows grouped by equal target, in target
  // order, each group merged into few blocks. The new list replaces the entries only on success;
  // on -1 the payload is unchanged.
  status_t SetFromExpandedTable(const MixerParameterExpandedTable& table);

  // FinalizeSets: merges one group's blocks (BlockAddressSets) and appends one new entry holding
  // target per resulting indexed block (proper slot count, split where tokens and indices mix).
  static status_t FinalizeSets(MixerParameterEntryList& out,
                               korvel::Queue<ControlPointAddressSetRef>& blocks,
                               const MixerParameterValueTarget& target);
  // MergeSets: merges the blocks of table (keys 0 .. n-1) into as few as it can, removing the
  // merged-away keys; the all-pairs pass only up to kMaxAllPairsMergeBlocks blocks.
  static void MergeSets(MixerParameterBlockTable& table);

  // GetSuggestedTitle: the title of the one entry left when the entries are compacted by times;
  // "" when more than one (or none) is left.
  korvel::String GetSuggestedTitle() const;
  // ToString: every entry's text (see the entry), each followed by a newline.
  korvel::String ToString(uint32 indent) const;
  void PrintToStream() const;

  // GenerateRecallWaitFadeMessage: the command 'vxtO': "a" a multi set of the recalled entries'
  // blocks behind WaitTime (largest wait first), then behind FadeTime (largest fade first), then
  // (with includeScriptAndDeck) the enabled Script and Tapeloom entries unchanged; "v" the matching
  // single-value members, runs of equal values sharing one member. No fields when nothing is
  // recalled. With deflate the deflated form (level 1, forced; same what code). Empty reference
  // when building fails. The result is the caller's own.
  korvel::MessageRef GenerateRecallWaitFadeMessage(bool includeScriptAndDeck, bool deflate) const;

  // ----- Updates.

  // UpdateFromControlPoints: stores the values of addresses (values paired by position) into the
  // payload. WaitTime / FadeTime addresses set the times of the control point they time; times
  // alone never change the payload. Without addNew only addresses the payload holds change. The
  // entries change only through a successful rebuild, and only when something changed (reported
  // in optRetChanged, which is also set when a wildcard block was expanded). -1 on failure with
  // the payload unchanged.
  status_t UpdateFromControlPoints(const IControlPointAddressSet& addresses,
                                   const IControlPointValueSet& values, bool addNew,
                                   const IWildcardLookup* optLookup, bool* optRetChanged);

  // UpdateFromNewData: replaces the categories other holds (its enabled entries' categories, or
  // all its entries' with includeDisabled): their entries leave their places, take other's values
  // and times, and go to the end of the list; other's auto-select rows replace this payload's rows
  // of the same categories. -1 on failure with the payload as it was before the call.
  status_t UpdateFromNewData(const MixerParameterSubcueData& other, bool addNew,
                             bool includeDisabled, const IWildcardLookup* optLookup,
                             bool* optRetChanged);

  // Intersect: keeps only the addresses of keep (an empty keep clears the entries). The
  // auto-selects stay. -1 on failure with the payload unchanged.
  status_t Intersect(const IControlPointAddressSet& keep, const IWildcardLookup* optLookup,
                     bool* optRetChanged);

  // BatchModifyEntries: applies operation to the entries whose user-friendly blocks lie inside the
  // patterns (with invert: outside), splitting the ones that lie partly inside. text is the
  // operand of operations 3-7, parsed per entry by its category's value parse normalizer with
  // parseKind. 0 when something changed; -1 when nothing changed, on failure, or when an integer
  // division by zero was refused (those entries stay unchanged; others may have changed).
  status_t BatchModifyEntries(uint32 operation, bool invert,
                              const korvel::Queue<IndexedBlockAddressSet>& patterns,
                              const korvel::String& text, uint32 parseKind,
                              const IBatchModifyMaster* optMaster);

  // BatchModifyEntriesAux: one operation on the entry at entryIndex (changed in place), clamped
  // through optClamp's 0.0 and 1.0 values. -1 for a bad index or operation, and for an integer
  // division by zero (value unchanged); retChanged tells whether the entry changed.
  status_t BatchModifyEntriesAux(uint32 entryIndex, uint32 operation,
                                 const ControlPointValue& operand,
                                 const IControlPointValueNormalizer* optClamp, bool& retChanged);

  // SwapIndexAssignments: exchanges indices a and b in the index slot number ordinal of every
  // entry that holds token in one of the slots first .. first+count-1, and moves token's
  // auto-select between a and b when exactly one is selected. 0 when anything changed, else -1.
  status_t SwapIndexAssignments(int32 first, int32 count, int16 token, int16 a, int16 b,
                                int32 ordinal);

  // SeparateMessageValues: splits every entry whose value is a Message into one-address payloads
  // (appended to retPayloads, each with its title " (i,j)" of 1-based indices in retTitles) and
  // removes it. -1 on failure (produced payloads stay; the entry being split stays here).
  status_t SeparateMessageValues(korvel::Queue<MixerParameterSubcueDataRef>& retPayloads,
                                 korvel::Queue<korvel::String>& retTitles);

  // GetAllAddresses: a new multi set of the (enabled, or all with includeDisabled) entries' blocks,
  // each followed by its capture-time set with withTimes. Without copy the members refer to the
  // entries' own blocks without owning them: the result is valid only while those entries live
  // unchanged. Empty reference on failure.
  ControlPointAddressSetRef GetAllAddresses(bool withTimes, bool copy, bool includeDisabled) const;
  // GetAllValues: the values that pair with GetAllAddresses by position. Empty on failure.
  ControlPointValueSetRef GetAllValues(bool withTimes, bool includeDisabled) const;

  MixerParameterEntryList entries;

 private:
  // Makes entries[index] an entry of this payload's own (a copy when another holder shares it).
  status_t MakeEntryUnique(uint32 index);
};

// NewMixerParameterSubcueData: a new empty payload; empty reference when memory runs out (logged).
MixerParameterSubcueDataRef NewMixerParameterSubcueData();

}  // namespace vexo

#endif
