// StandardWildcardLookup.h: the wildcard lookup that answers, for an open index slot of a subcue
// or capture pattern, the indices the user means: the configured indices of the mixer, narrowed
// by the channels selected live on the console (auto-select), by the current subcue type's
// selector state for that category (hand-picked ranges or an index set) and by the allowed
// indices of that index set.
//
// The class is abstract: the capture window and the project database server's frame session mix
// it in and answer its five hooks from their own state. It keeps nothing of its own but the
// results it has handed out through the plain-pointer form of the interface (see
// GetSingleMapping).
//
// Results are read-only. A result may point into the configuration, an index set or the subcue
// type (an uncounted reference, valid while the implementer leaves them unchanged) or be a set
// made here (a counted reference). One thread (the implementer's), no lock.
#ifndef VEXO_GATEWAYS_STANDARDWILDCARDLOOKUP_H
#define VEXO_GATEWAYS_STANDARDWILDCARDLOOKUP_H

#include "app/controlpoints/Config.h"
#include "app/controlpoints/WildcardLookup.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoSubcueTypeData.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

// Auto-select operators: how the live selection combines with the selector state.
enum : uint32 {
  AUTO_SELECT_OPERATOR_DISABLED = 0,      // "Disabled"
  AUTO_SELECT_OPERATOR_OVERRIDE = 1,      // "Override Index Sets"
  AUTO_SELECT_OPERATOR_INTERSECTION = 2,  // "Intersection with Index Sets"
  AUTO_SELECT_OPERATOR_UNION = 3,         // "Union with Index Sets"
};

class StandardWildcardLookup : public IWildcardLookup {
 public:
  StandardWildcardLookup() = default;
  ~StandardWildcardLookup() override = default;
  StandardWildcardLookup(const StandardWildcardLookup&) = delete;
  StandardWildcardLookup& operator=(const StandardWildcardLookup&) = delete;

  // IWildcardLookup. GetSingleMapping answers GetSingleMappingRef(key); the reference is kept
  // here, so the set stays valid until the next lookup of the same key (or ForgetResults()), or,
  // when it points into the configuration, an index set or the subcue type, while those stay.
  const IndexRangeSet* GetSingleMapping(const ControlPointAddress& key) const override;
  // The user's indices for a key whose indices depend on another slot's index; empty: none.
  DoubleMappingRef GetDoubleMapping(const ControlPointAddress& key) const override;

  // GetSingleMappingRef: the user's indices for the category key of one open slot, within the
  // configured ones and clipped to the chosen index set's allowed ranges; empty: no mapping
  // (no configuration, the configuration has none for key, or a set could not be made).
  IndexRangeSetRef GetSingleMappingRef(const ControlPointAddress& key) const;

  // GetUserSingleMapping: the user's choice for a category, or empty when the user chose nothing.
  // Sets allowed to the allowed ranges of the chosen index set when there is one (otherwise
  // allowed keeps what the caller put there).
  IndexRangeSetRef GetUserSingleMapping(const ControlPointAddress& key,
                                        IndexRangeSetRef& allowed) const;

  // ClipToAllowed: set itself when set or allowed is empty or allowed holds no range (an empty
  // allowed set restricts nothing); else a new copy of set intersected with allowed, or empty
  // (logged as an allocation failure) when that cannot be made.
  static IndexRangeSetRef ClipToAllowed(const IndexRangeSetRef& set,
                                        const IndexRangeSetRef& allowed);
  // ClipToAllowed: mapping itself when it is empty or neither allowed set is present and holds a
  // range; else a new mapping of the entries whose primary set, intersected with the allowed
  // primary ranges, and secondary set, intersected with the allowed secondary ranges, are both
  // non-empty. The mapping itself when the new one cannot be made; empty when an intersection or
  // entry fails.
  static DoubleMappingRef ClipToAllowed(const DoubleMappingRef& mapping,
                                        const IndexRangeSetRef& allowedPrimary,
                                        const IndexRangeSetRef& allowedSecondary);

  // Drops the references GetSingleMapping keeps.
  void ForgetResults() const { _keptResults.Clear(); }

  // ---- Hooks, answered by the implementer.
  // The mixer configuration in force; empty when none is known.
  virtual ConfigRef GetStandardLookupConfig() const = 0;
  // The auto-select operator (AUTO_SELECT_OPERATOR_*).
  virtual uint32 GetStandardLookupOperator() const = 0;
  // The indices of address's category selected live; empty when none.
  virtual IndexRangeSetRef GetStandardLookupAutoSelectRange(
      const ControlPointAddress& address) const = 0;
  // The current subcue type's data, or null; owned by the implementer.
  virtual const VexoSubcueTypeData* GetStandardLookupCurrentSubcueType() const = 0;
  // The index set with that ID, or null; owned by the implementer.
  virtual const VexoChannelSet* GetStandardLookupChannelSet(int32 id) const = 0;

 private:
  mutable korvel::Hashtable<ControlPointAddress, IndexRangeSetRef> _keptResults;
};

}  // namespace vexo

#endif
