// Config.h: the mixer configuration mapping: which indices exist in each index category, which
// indices of one family go with which of another, and per-range values. The mixer side builds it
// and sends it inside a configuration value; consoles answer wildcard lookups with it.
#ifndef VEXO_CONTROLPOINTS_CONFIG_H
#define VEXO_CONTROLPOINTS_CONFIG_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/DoubleMapping.h"
#include "app/controlpoints/DoubleValueRangeMapping.h"
#include "app/controlpoints/IndexRange.h"
#include "app/controlpoints/WildcardLookup.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/RefCount.h"

namespace vexo {

// Four insertion-ordered tables keyed by category addresses without indices, such as (Input) or
// (Aux, Type). A mapping is built (by SetFromArchive or by its builder through the table
// accessors), then shared read-only by reference (ConfigRef): a new configuration is a new
// mapping, never a change to one already shared. Not locked.
class Config : public korvel::RefCountable, public IWildcardLookup {
 public:
  using SingleMappingTable = korvel::Hashtable<ControlPointAddress, IndexRangeSet>;
  using DoubleMappingTable = korvel::Hashtable<ControlPointAddress, DoubleMappingRef>;
  using SingleValueRangeTable = korvel::Hashtable<ControlPointAddress, korvel::MessageRef>;
  using DoubleValueRangeTable = korvel::Hashtable<ControlPointAddress, DoubleValueRangeMappingRef>;

  Config() = default;

  // The tables, open to the configuration's builder and to the views that read them.
  SingleMappingTable& GetSingleMappings() { return _singleMappings; }
  const SingleMappingTable& GetSingleMappings() const { return _singleMappings; }
  DoubleMappingTable& GetDoubleMappings() { return _doubleMappings; }
  const DoubleMappingTable& GetDoubleMappings() const { return _doubleMappings; }
  SingleValueRangeTable& GetSingleValueRangeMappings() { return _singleValueRangeMappings; }
  const SingleValueRangeTable& GetSingleValueRangeMappings() const {
    return _singleValueRangeMappings;
  }
  DoubleValueRangeTable& GetDoubleValueRangeMappings() { return _doubleValueRangeMappings; }
  const DoubleValueRangeTable& GetDoubleValueRangeMappings() const {
    return _doubleValueRangeMappings;
  }

  // IWildcardLookup.
  const IndexRangeSet* GetSingleMapping(const ControlPointAddress& address) const override;
  DoubleMappingRef GetDoubleMapping(const ControlPointAddress& address) const override;

  // Replaces all four tables by the archive's "single", "double", "singlevr" and "doublevr"
  // sub-messages. Entries whose names do not parse as numeric addresses, or whose fields do not
  // read, are skipped (an entry that cannot be allocated is logged and skipped); a missing
  // sub-message leaves its table empty. Always 0.
  status_t SetFromArchive(const korvel::Message& archive);

  // Adds the four sub-messages to archive, in that order, each entry named by its address
  // printed with the null translator ('-112 -38'). -1 on the first failing add; the archive may
  // then be partly filled. Null message references have no archive form and are left out.
  status_t SaveToArchive(korvel::Message& archive) const;

  // Merges the ranges of every single mapping and every double mapping.
  void MergeRedundantRanges();

  // Debug print-out of all four tables to standard output.
  void PrintToStream() const;

 private:
  SingleMappingTable _singleMappings;
  DoubleMappingTable _doubleMappings;
  SingleValueRangeTable _singleValueRangeMappings;
  DoubleValueRangeTable _doubleValueRangeMappings;
};

using ConfigRef = korvel::Ref<Config>;

}  // namespace vexo

#endif
