/*
 * Combines child filters by counting how many of them match a Message, then holding the count
 * against a threshold or testing its parity. The shared base class keeps and archives the
 * children; And/Or and Nand/Not call it first and then handle their own count field. Xor has no
 * setting, so the base's archive methods serve it unchanged.
 */
#include "korvel/regex/MultiQueryFilter.h"

#include "korvel/regex/QueryFilterFactory.h"

namespace korvel {

status_t MultiQueryFilter::SaveToArchive(Message& archive) const {
  if (QueryFilter::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  for (uint32 i = 0; i < _children.GetNumItems(); i++) {
    const QueryFilterRef& child = _children[i];
    if (!child.IsValid()) continue;
    MessageRef childArchive = GetMessageFromPool();
    if (!childArchive.IsValid()) return B_ERROR;
    if (child->SaveToArchive(*childArchive) != B_NO_ERROR) return B_ERROR;
    if (archive.AddMessage("kid", childArchive) != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t MultiQueryFilter::SetFromArchive(const Message& archive) {
  if (QueryFilter::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Cleared so that the restored children replace the old ones; an archive without any kid gives
  // an empty list and success.
  _children.Clear();
  QueryFilterFactoryRef factory = GetGlobalQueryFilterFactory();
  MessageRef childArchive;
  for (uint32 i = 0; archive.FindMessage("kid", i, childArchive) == B_NO_ERROR; i++) {
    if (!childArchive.IsValid()) return B_ERROR;
    QueryFilterRef child = factory->CreateQueryFilter(*childArchive);
    if (!child.IsValid() || _children.AddTail(child) != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t AndOrQueryFilter::SaveToArchive(Message& archive) const {
  if (MultiQueryFilter::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Casting to int32 and back keeps the bits: 0xFFFFFFFE is stored as -2 and restored as
  // 0xFFFFFFFE.
  if (_minMatches != 0xFFFFFFFF &&
      archive.AddInt32("min", static_cast<int32>(_minMatches)) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t AndOrQueryFilter::SetFromArchive(const Message& archive) {
  if (MultiQueryFilter::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  int32 minMatches;
  _minMatches = (archive.FindInt32("min", minMatches) == B_NO_ERROR)
                    ? static_cast<uint32>(minMatches)
                    : 0xFFFFFFFF;
  return B_NO_ERROR;
}

bool AndOrQueryFilter::Matches(const Message& msg, const DataNode* optNode) const {
  const Queue<QueryFilterRef>& kids = GetChildren();
  uint32 n = kids.GetNumItems();
  // Three children with a minimum of 2 give a threshold of 2; the default gives 3. Null children
  // count in n, so under the default a single null child prevents a match.
  uint32 threshold = (_minMatches < n) ? _minMatches : n;
  if (threshold == 0) return false;
  uint32 matched = 0;
  for (uint32 i = 0; i < n; i++) {
    const QueryFilterRef& kid = kids[i];
    if (kid.IsValid() && kid->Matches(msg, optNode) && ++matched == threshold) return true;
  }
  return false;
}

status_t NandNotQueryFilter::SaveToArchive(Message& archive) const {
  if (MultiQueryFilter::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (_maxMatches != 0 && archive.AddInt32("max", static_cast<int32>(_maxMatches)) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t NandNotQueryFilter::SetFromArchive(const Message& archive) {
  if (MultiQueryFilter::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  int32 maxMatches;
  _maxMatches =
      (archive.FindInt32("max", maxMatches) == B_NO_ERROR) ? static_cast<uint32>(maxMatches) : 0;
  return B_NO_ERROR;
}

bool NandNotQueryFilter::Matches(const Message& msg, const DataNode* optNode) const {
  const Queue<QueryFilterRef>& kids = GetChildren();
  uint32 n = kids.GetNumItems();
  if (n == 0) return false;
  // With three children and a maximum of 1, the second match fails the filter, while none or one
  // passes.
  uint32 threshold = (_maxMatches < n) ? _maxMatches : n;
  uint32 matched = 0;
  for (uint32 i = 0; i < n; i++) {
    const QueryFilterRef& kid = kids[i];
    if (kid.IsValid() && kid->Matches(msg, optNode) && ++matched > threshold) return false;
  }
  // Decides only when the maximum is n or more: the loop can then never fail, and just the case of
  // all children matching is turned down.
  return matched < n;
}

bool XorQueryFilter::Matches(const Message& msg, const DataNode* optNode) const {
  const Queue<QueryFilterRef>& kids = GetChildren();
  uint32 matched = 0;
  // No early exit is possible, since each further match flips the result: two matches give false,
  // three give true.
  for (uint32 i = 0; i < kids.GetNumItems(); i++) {
    const QueryFilterRef& kid = kids[i];
    if (kid.IsValid() && kid->Matches(msg, optNode)) matched++;
  }
  return (matched % 2) == 1;
}

}  // namespace korvel
