// ControlPointQueryFilter.h: the project query filter ('qvt4') that selects the cue-list entries,
// cues, subcues and subcue entries whose mixer-settings subcues touch given control-point
// patterns. The console builds it from the text the user types and archives it into a subtree
// request; the project database server rebuilds it (AutomationQueryFilterFactory.h) and applies it
// to its tree, walking from each node to the subcue payloads the node refers to.
//
// Unlike the library's filters this one keeps state while it runs: a cache of the result per
// subcue ID, so that each subcue is evaluated once per filter object (on the server, one query).
// A filter object therefore serves one thread at a time, and a query that must see changed
// subcues uses a new filter object.
#ifndef VEXO_AUTOMATION_CONTROLPOINTQUERYFILTER_H
#define VEXO_AUTOMATION_CONTROLPOINTQUERYFILTER_H

#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "korvel/message/Message.h"
#include "korvel/regex/QueryFilter.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

namespace vexo {

constexpr uint32 CONTROL_POINT_QUERY_FILTER_TYPE_CODE = korvel::FourCC("qvt4");

// Archive fields.
extern const char* const CONTROL_POINT_QUERY_FILTER_FIELD_OPERATOR;  // "cpq_op" (int32)
extern const char* const CONTROL_POINT_QUERY_FILTER_FIELD_PATTERNS;  // "cpq_s" ('csi5' items)

// How a pattern is laid against an entry's user-friendly slots.
enum : int32 {
  CPQ_OPERATOR_ANCHORED_RUN = 0,  // from the first slot the pattern's first slot fits
  CPQ_OPERATOR_EXACT,             // same slot count, slot by slot
  CPQ_OPERATOR_PREFIX,            // the pattern fits the entry's first slots
  CPQ_OPERATOR_SUFFIX,            // the pattern fits the entry's last slots
};

// Largest inflated size of a deflated subcue payload the filter examines; a larger one does not
// match (logged), so a hostile or damaged project cannot make the server inflate without bound.
constexpr uint32 kMaxQueryFilterPayloadSize = 16 * 1024 * 1024;

// Deepest chain of references (cue-list entry -> cue -> subcue entry) the filter follows.
constexpr uint32 kMaxQueryFilterDepth = 8;

class ControlPointQueryFilter : public korvel::QueryFilter {
 public:
  explicit ControlPointQueryFilter(int32 op = CPQ_OPERATOR_ANCHORED_RUN) : _operator(op) {}
  ~ControlPointQueryFilter() override;

  // SaveToArchive: what 'qvt4', "cpq_op" unless the operator is 0, one "cpq_s" per pattern. -1
  // when the base or a field fails.
  status_t SaveToArchive(korvel::Message& archive) const override;
  // SetFromArchive: -1 for another what code; otherwise the operator (0 when absent) and every
  // readable "cpq_s" pattern in order, replacing the patterns. The cache is emptied.
  status_t SetFromArchive(const korvel::Message& archive) override;
  uint32 TypeCode() const override { return CONTROL_POINT_QUERY_FILTER_TYPE_CODE; }

  // Matches: by msg's what code: a cue-list entry ('dboc') through its cue, a cue ('dbod') through
  // its subcue-entry children ('dbof'; others are not followed), a subcue header ('dboe') through
  // its payload child "scd", a subcue entry through the subcue it names (found below the
  // "default" ancestor's "subcues"). False without a node and for any other what code.
  bool Matches(const korvel::Message& msg, const korvel::DataNode* optNode) const override;

  int32 GetOperator() const { return _operator; }
  void SetOperator(int32 op) { _operator = op; }
  const korvel::Queue<IndexedBlockAddressSet>& GetPatterns() const { return _patterns; }
  // AddPattern: appends a pattern in user-friendly slot order; -1 when memory runs out.
  status_t AddPattern(const IndexedBlockAddressSet& pattern);

  // PatternFits: whether pattern fits entry (both in user-friendly slot order) under op.
  static bool PatternFits(const IndexedBlockAddressSet& pattern,
                          const IndexedBlockAddressSet& entry, int32 op);

  // The number of payloads examined since the filter was made (each subcue ID at most once).
  uint32 GetNumEvaluations() const { return _numEvaluations; }

 private:
  bool MatchesAux(const korvel::Message& msg, const korvel::DataNode* node, uint32 depth) const;
  bool DoesSubcueMatch(int64 id, const korvel::MessageRef& payload) const;
  bool DoesSubcueMatchAux(const korvel::MessageRef& payload) const;

  int32 _operator;
  korvel::Queue<IndexedBlockAddressSet> _patterns;
  mutable korvel::Hashtable<int64, bool> _cache;
  mutable uint32 _numEvaluations = 0;
};

using ControlPointQueryFilterRef = korvel::Ref<ControlPointQueryFilter>;

// CreateControlPointQueryFilter: a new filter with operator op and one pattern per ';'-separated
// piece of text (trimmed; empty pieces skipped), each read as an indexed block in 1-based text and
// tidied (adjacent index slots merged, redundant ranges merged). A piece that yields no slot, or
// holds a word the keyword table does not know, is dropped. Empty reference when memory runs out
// (logged). A text without any pattern gives a filter that matches nothing.
ControlPointQueryFilterRef CreateControlPointQueryFilter(const korvel::String& text, uint32 op);

}  // namespace vexo

#endif
