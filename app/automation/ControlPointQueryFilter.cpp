/*
 * Decides whether a node of the project tree leads to a mixer subcue that fits one of the filter's
 * patterns. Matches starts MatchesAux, which picks a route by what code, follows the reference or
 * the children, and ends at a subcue payload. DoesSubcueMatch stores each result by subcue ID in
 * _cache, which every route consults first, and DoesSubcueMatchAux unpacks the payload and lays
 * each entry against the patterns with PatternFits. Cached results depend on the operator and
 * patterns, so both must be in place before the first Matches; SetFromArchive replaces both and
 * empties the cache.
 */
#include "app/automation/ControlPointQueryFilter.h"

#include <cstdio>

#include "app/controlpoints/KZTokens.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoDBObject.h"
#include "app/db/VexoSubcueEntry.h"
#include "korvel/reflector/DataNode.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/StringTokenizer.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

const char* const CONTROL_POINT_QUERY_FILTER_FIELD_OPERATOR = "cpq_op";
const char* const CONTROL_POINT_QUERY_FILTER_FIELD_PATTERNS = "cpq_s";

namespace {

const char* const kDefaultNodeName = "default";
const char* const kCuesNodeName = "cues";
const char* const kSubcuesNodeName = "subcues";
const char* const kPayloadNodeName = "scd";

// The child name of category below the nearest ancestor (or node itself) called "default".
const korvel::DataNode* GetCategoryNode(const korvel::DataNode* node, const char* category) {
  // The walk begins at node itself and climbs: from default/cuelists/x it passes x and cuelists,
  // stops at default and returns that node's child. A null node skips the loop and gives null.
  for (; node != nullptr; node = node->GetParent()) {
    if (node->GetName() == kDefaultNodeName) return node->GetChild(category);
  }
  return nullptr;
}

// Children are named by their ID in decimal. A null parent gives null, so the result of
// GetCategoryNode can be passed in unchecked. The longest int64 text has 20 characters, well
// within the 32-byte buffer.
const korvel::DataNode* GetChildByID(const korvel::DataNode* parent, int64 id) {
  if (parent == nullptr) return nullptr;
  char name[32];
  snprintf(name, sizeof(name), "%lli", static_cast<long long>(id));
  return parent->GetChild(name);
}

// An empty pattern slot acts as a wildcard. Otherwise one shared value is enough: 1-4 fits an
// entry slot holding 2.
bool SlotFits(const IndexRangeSet& pattern, const IndexRangeSet& entry) {
  return pattern.IsEmpty() || pattern.Intersects(entry);
}

bool HoldsUnknownWord(const IndexedBlockAddressSet& block) {
  const korvel::Queue<IndexRangeSet>& slots = block.GetSlots();
  for (uint32 i = 0; i < slots.GetNumItems(); i++) {
    for (uint32 r = 0; r < slots[i].GetNumRanges(); r++) {
      const IndexRange& range = slots[i].GetRangeAt(r);
      // Only the two ends of a range are compared, so the unknown token is noticed when it stands
      // alone or bounds a range.
      if (range.first == kz::Unknown || range.last == kz::Unknown) return true;
    }
  }
  return false;
}

}  // namespace

ControlPointQueryFilter::~ControlPointQueryFilter() = default;

status_t ControlPointQueryFilter::AddPattern(const IndexedBlockAddressSet& pattern) {
  return _patterns.AddTail(pattern);
}

status_t ControlPointQueryFilter::SaveToArchive(korvel::Message& archive) const {
  if (QueryFilter::SaveToArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Leaving out a zero operator loses nothing, because SetFromArchive reads a missing field as 0.
  if (_operator != 0 && archive.AddInt32(CONTROL_POINT_QUERY_FILTER_FIELD_OPERATOR, _operator) !=
                            korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // The order of the items is the order of the patterns. A failure part way leaves the earlier
  // fields in archive, so the caller must discard it.
  for (uint32 i = 0; i < _patterns.GetNumItems(); i++) {
    if (archive.AddFlat(CONTROL_POINT_QUERY_FILTER_FIELD_PATTERNS, _patterns[i]) !=
        korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

status_t ControlPointQueryFilter::SetFromArchive(const korvel::Message& archive) {
  // The base check comes first, so a refused archive leaves the operator, patterns and cache as
  // they were.
  if (QueryFilter::SetFromArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  int32 op = 0;
  if (archive.FindInt32(CONTROL_POINT_QUERY_FILTER_FIELD_OPERATOR, op) != korvel::B_NO_ERROR)
    op = 0;
  _operator = op;
  _patterns.Clear();
  // Results worked out with the old patterns or operator would otherwise be returned for the new
  // ones.
  _cache.Clear();
  const uint32 n = archive.GetNumValuesInName(CONTROL_POINT_QUERY_FILTER_FIELD_PATTERNS,
                                              INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
  for (uint32 i = 0; i < n; i++) {
    IndexedBlockAddressSet pattern;
    if (archive.FindFlat(CONTROL_POINT_QUERY_FILTER_FIELD_PATTERNS, i, pattern) !=
        korvel::B_NO_ERROR) {
      // An unreadable item costs only itself, while running out of memory fails the whole call and
      // leaves the patterns read so far in place.
      continue;
    }
    if (_patterns.AddTail(pattern) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

bool ControlPointQueryFilter::Matches(const korvel::Message& msg,
                                      const korvel::DataNode* optNode) const {
  return MatchesAux(msg, optNode, 0);
}

bool ControlPointQueryFilter::MatchesAux(const korvel::Message& msg, const korvel::DataNode* node,
                                         uint32 depth) const {
  if (node == nullptr) return false;
  // A regular chain uses depth 0 for the list entry, 1 for the cue and 2 for the subcue entry.
  // Reaching 8 therefore means that the references do not have that shape, for instance a cue-list
  // entry stored under cues that names itself.
  if (depth >= kMaxQueryFilterDepth) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "ControlPointQueryFilter:  references nest deeper than %lu below [%s]; "
                    "not followed\n",
                    static_cast<unsigned long>(kMaxQueryFilterDepth), node->GetName().Cstr());
    return false;
  }
  switch (msg.what) {
    case VEXO_DB_TYPE_CUE_ENTRY: {
      int32 cueID = -1;
      // A missing field and a negative ID are both treated as no reference.
      if (msg.FindInt32(VEXO_CUE_ENTRY_FIELD_CUE_ID, cueID) != korvel::B_NO_ERROR || cueID < 0) {
        return false;
      }
      const korvel::DataNode* cue = GetChildByID(GetCategoryNode(node, kCuesNodeName), cueID);
      // The data is dereferenced on the next line, so a node without a message has to be turned
      // away here.
      if (cue == nullptr || !cue->GetData().IsValid()) return false;
      // The target's own what code selects the next case; nothing here assumes that the node under
      // cues really is a cue.
      return MatchesAux(*cue->GetData()(), cue, depth + 1);
    }
    case VEXO_DB_TYPE_CUE: {
      const korvel::DataNode::ChildTable* children = node->GetChildren();
      if (children == nullptr) return false;
      for (auto it = children->GetIterator(); it.HasData();) {
        it.GetNextKey();
        const korvel::DataNodeRef* child = it.GetNextValue();
        if (child == nullptr || !child->IsValid()) continue;
        const korvel::MessageRef& data = (*child)()->GetData();
        // Only subcue entries lead to subcues; following anything else could loop back.
        if (!data.IsValid() || data()->what != VEXO_DB_TYPE_SUBCUE_ENTRY) continue;
        // The first matching entry settles the cue, so subcues named by later entries stay
        // unevaluated until another query step asks for them.
        if (MatchesAux(*data(), (*child)(), depth + 1)) return true;
      }
      return false;
    }
    case VEXO_DB_TYPE_SUBCUE_HEADER: {
      // The node name is the subcue ID, the same key that the subcue entry case uses, so a header
      // and the entries naming it share one cached result.
      const int64 id = korvel::Atoll(node->GetName().Cstr());
      const bool* cached = _cache.GetValue(id);
      if (cached != nullptr) return *cached;
      const korvel::DataNode* payload = node->GetChild(kPayloadNodeName);
      return (payload != nullptr) && DoesSubcueMatch(id, payload->GetData());
    }
    case VEXO_DB_TYPE_SUBCUE_ENTRY: {
      int32 id = -1;
      if (msg.FindInt32(VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID, id) != korvel::B_NO_ERROR || id < 0) {
        return false;
      }
      // Looking here first spares the climb to default and the child lookups as well as the
      // evaluation.
      const bool* cached = _cache.GetValue(id);
      if (cached != nullptr) return *cached;
      const korvel::DataNode* subcue = GetChildByID(GetCategoryNode(node, kSubcuesNodeName), id);
      const korvel::DataNode* payload =
          (subcue != nullptr) ? subcue->GetChild(kPayloadNodeName) : nullptr;
      // A subcue that is absent or has no payload gives false without a cache entry, since
      // DoesSubcueMatch is not reached.
      return (payload != nullptr) && DoesSubcueMatch(id, payload->GetData());
    }
    default:
      return false;
  }
}

bool ControlPointQueryFilter::DoesSubcueMatch(int64 id, const korvel::MessageRef& payload) const {
  // Negative results are stored too, so a damaged payload is not decoded again. A failed Put is
  // ignored because it merely means another evaluation later.
  const bool result = DoesSubcueMatchAux(payload);
  (void)_cache.Put(id, result);
  return result;
}

bool ControlPointQueryFilter::DoesSubcueMatchAux(const korvel::MessageRef& payload) const {
  // Mixer payloads carry what code 0; other kinds are refused before they count as an evaluation.
  if (!payload.IsValid() || payload()->what != 0) return false;
  _numEvaluations++;
  korvel::MessageRef plain = payload;
  const void* block = nullptr;
  uint32 blockSize = 0;
  if (payload()->FindData(korvel::GetZLibFieldName(), korvel::TYPE_CODE_RAW, 0, &block,
                          &blockSize) == korvel::B_NO_ERROR) {
    // The compressed block states its inflated size in bytes 4 to 7; it is checked before any
    // memory is set aside for it.
    const uint32 stated =
        (blockSize >= 8) ? korvel::ReadLE32(static_cast<const uint8*>(block) + 4) : 0xFFFFFFFF;
    // A block shorter than 8 bytes has no size field and was given 0xFFFFFFFF, so it is refused
    // here as well. A stated size of exactly 16777216 bytes still passes.
    if (stated > kMaxQueryFilterPayloadSize) {
      korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                      "ControlPointQueryFilter:  a subcue payload inflates to %lu bytes, more than "
                      "the %lu allowed; not examined\n",
                      static_cast<unsigned long>(stated),
                      static_cast<unsigned long>(kMaxQueryFilterPayloadSize));
      return false;
    }
    plain = korvel::InflateMessage(payload);
    if (!plain.IsValid()) return false;
  }
  MixerParameterSubcueData data;
  if (data.SetFromArchive(*plain()) != korvel::B_NO_ERROR) return false;
  for (uint32 i = 0; i < data.entries.GetNumItems(); i++) {
    if (!data.entries[i].IsValid()) continue;
    // Patterns are kept in user-friendly slot order, so the entry must be brought into that order
    // before comparing. This is done once per entry, outside the pattern loop.
    const IndexedBlockAddressSet friendly = data.entries[i]()->addresses.ToUserFriendly();
    for (uint32 p = 0; p < _patterns.GetNumItems(); p++) {
      if (PatternFits(_patterns[p], friendly, _operator)) return true;
    }
  }
  return false;
}

bool ControlPointQueryFilter::PatternFits(const IndexedBlockAddressSet& pattern,
                                          const IndexedBlockAddressSet& entry, int32 op) {
  const korvel::Queue<IndexRangeSet>& ps = pattern.GetSlots();
  const korvel::Queue<IndexRangeSet>& es = entry.GetSlots();
  const uint32 p = ps.GetNumItems();
  const uint32 e = es.GetNumItems();
  // An empty pattern fits nothing, and the default case needs ps[0] to exist. Refusing p > e also
  // keeps the unsigned e - p from wrapping.
  if (p == 0 || p > e) return false;
  uint32 offset = 0;
  switch (op) {
    case CPQ_OPERATOR_EXACT:
      if (p != e) return false;
      break;
    case CPQ_OPERATOR_PREFIX:
      break;
    case CPQ_OPERATOR_SUFFIX:
      // With entry Input 2 Aux 3 Level and pattern 3 Level, e is 5 and p is 2, so the comparison
      // starts at slot 3.
      offset = e - p;
      break;
    // Operator 0 and values without a case of their own land here. For pattern 2 Aux on Input 2
    // Aux 3 Level, slot 0 does not fit 2 but slot 1 does, so the offset becomes 1. Later offsets
    // are not tried if the rest then fails.
    default: {
      uint32 k = 0;
      while (k <= e - p && !SlotFits(ps[0], es[k])) k++;
      // Stopping at e - p leaves room for the whole pattern, which keeps offset + i below e in the
      // loop that follows.
      if (k > e - p) return false;
      offset = k;
      break;
    }
  }
  for (uint32 i = 0; i < p; i++) {
    if (!SlotFits(ps[i], es[offset + i])) return false;
  }
  return true;
}

ControlPointQueryFilterRef CreateControlPointQueryFilter(const korvel::String& text, uint32 op) {
  ControlPointQueryFilter* filter = korvel::TryNew<ControlPointQueryFilter>(static_cast<int32>(op));
  if (filter == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointQueryFilterRef();
  }
  // The reference takes ownership at once, so the early return below releases the filter.
  const ControlPointQueryFilterRef ref(filter);
  const korvel::String trimmed = text.Trim();
  korvel::StringTokenizer tok(trimmed.Cstr(), ";");
  for (const char* token = tok(); token != nullptr; token = tok()) {
    IndexedBlockAddressSet pattern;
    // A piece that cannot be used is dropped without failing the call, so the other pieces still
    // take effect.
    if (pattern.FromString(korvel::String(token), true) != korvel::B_NO_ERROR ||
        pattern.GetNumSlots() == 0 || HoldsUnknownWord(pattern)) {
      continue;
    }
    // Tidying comes before AddPattern because the queue stores its own copy. It can also change
    // the number of slots, which PatternFits uses for its offsets.
    if (pattern.MergeAdjacentNumericIndices(false) != korvel::B_NO_ERROR ||
        pattern.MergeRedundantRanges() != korvel::B_NO_ERROR ||
        filter->AddPattern(pattern) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return ControlPointQueryFilterRef();
    }
  }
  return ref;
}

}  // namespace vexo
