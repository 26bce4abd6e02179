// The tree walk of NodePathMatcher, and the storage session's walk callbacks that are not tied to
// one command file.
#include "korvel/reflector/StorageReflectSession.h"

namespace korvel {

StorageReflectSession::NodePathMatcher::~NodePathMatcher() = default;

namespace {

// A clause that names one child exactly, so that the child can be looked up instead of scanned.
bool IsPlainNameClause(const StringMatcher* matcher) {
  // A null clause accepts any name, so there is no one child to look up; negated, wildcard and
  // range clauses can fit several. The null test also lets the lookup loop of DoTraversalAux
  // dereference the clause unchecked.
  return matcher != nullptr && !matcher->IsNegate() && !matcher->HasRegexTokens() &&
         !matcher->IsRange();
}

}  // namespace

// Tests the node's whole path below startDepth against one entry. With startDepth 2, the entry a/b
// can only fit a node at depth 4: b is compared with the node's own name, then a with its
// parent's.
bool StorageReflectSession::NodePathMatcher::PathMatches(const DataNode& node,
                                                         const Message* optData,
                                                         const PathMatcherEntry& entry,
                                                         int startDepth) const {
  const StringMatcherQueue* matchers = entry.GetMatchers().GetItemPointer();
  if (matchers == nullptr) return false;
  const int numClauses = static_cast<int>(matchers->GetNumItems());
  if (static_cast<int>(node.GetDepth()) != startDepth + numClauses) return false;

  const DataNode* n = &node;
  for (int i = numClauses - 1; i >= 0; i--, n = n->GetParent()) {
    if (n == nullptr) return false;
    const StringMatcher* matcher = (*matchers)[static_cast<uint32>(i)].GetItemPointer();
    if (matcher != nullptr && !matcher->Match(n->GetName().Cstr())) return false;
  }
  const QueryFilter* filter = entry.GetFilter().GetItemPointer();
  // Null optData switches the filter off rather than failing it, so a walk without filters, or a
  // node without data, is judged by its path alone.
  return (filter == nullptr || optData == nullptr) ? true : filter->Matches(*optData, &node);
}

uint32 StorageReflectSession::NodePathMatcher::GetMatchCount(const DataNode& node,
                                                             const Message* optData,
                                                             int startDepth) const {
  uint32 count = 0;
  Hashtable<String, PathMatcherEntry>::Iterator iter =
      GetEntries().GetIterator(Hashtable<String, PathMatcherEntry>::Iterator::HTIT_FLAG_NOREGISTER);
  const PathMatcherEntry* entry;
  while ((entry = iter.GetNextValue()) != nullptr) {
    if (PathMatches(node, optData, *entry, startDepth)) count++;
  }
  return count;
}

bool StorageReflectSession::NodePathMatcher::MatchesNode(const DataNode& node,
                                                         const Message* optData,
                                                         int startDepth) const {
  Hashtable<String, PathMatcherEntry>::Iterator iter =
      GetEntries().GetIterator(Hashtable<String, PathMatcherEntry>::Iterator::HTIT_FLAG_NOREGISTER);
  const PathMatcherEntry* entry;
  while ((entry = iter.GetNextValue()) != nullptr) {
    if (PathMatches(node, optData, *entry, startDepth)) return true;
  }
  return false;
}

// The start node gets no callback itself: the first clause of each entry is held against its
// children. The result is start's depth when the walk runs to its end, or the value below it that
// a callback returned.
int StorageReflectSession::NodePathMatcher::DoTraversal(TraversalCallback cb,
                                                        StorageReflectSession* session,
                                                        DataNode& start, bool useFilters,
                                                        void* userData) {
  TraversalContext ctx = {cb, session, useFilters, userData, static_cast<int>(start.GetDepth())};
  return DoTraversalAux(ctx, start);
}

// Visits the children of node that an entry could lead to, and recurses through
// CheckChildForTraversal. The returned depth tells the caller where to carry on: node's own depth
// means with its siblings, a depth two or more smaller means further up.
int StorageReflectSession::NodePathMatcher::DoTraversalAux(TraversalContext& ctx, DataNode& node) {
  const int depth = static_cast<int>(node.GetDepth());
  // Index of the clause that applies to node's children: 0 at the start node, 1 one level below.
  // Entries with k or fewer clauses end at node or above it.
  const uint32 k = static_cast<uint32>(depth - ctx.startDepth);

  // The entries' table is never changed during a walk (callbacks change nodes, not matchers).
  using EntryIter = Hashtable<String, PathMatcherEntry>::Iterator;
  // Lookup by name works only if each entry that reaches this level has a plain clause here; a
  // single a* beside b forces the scan, since it can fit children that no lookup would find.
  bool byName = true;
  {
    EntryIter iter = GetEntries().GetIterator(EntryIter::HTIT_FLAG_NOREGISTER);
    const PathMatcherEntry* entry;
    while ((entry = iter.GetNextValue()) != nullptr) {
      const StringMatcherQueue* matchers = entry->GetMatchers().GetItemPointer();
      if (matchers == nullptr || matchers->GetNumItems() <= k) continue;
      if (!IsPlainNameClause((*matchers)[k].GetItemPointer())) {
        byName = false;
        break;
      }
    }
  }

  if (byName) {
    // At most one child per entry is handled here, so a short linear list does.
    Queue<DataNode*> handled;
    EntryIter iter = GetEntries().GetIterator(EntryIter::HTIT_FLAG_NOREGISTER);
    const PathMatcherEntry* entry;
    while ((entry = iter.GetNextValue()) != nullptr) {
      const StringMatcherQueue* matchers = entry->GetMatchers().GetItemPointer();
      if (matchers == nullptr || matchers->GetNumItems() <= k) continue;
      DataNode* child = node.GetChild((*matchers)[k]->GetPattern().Cstr());
      // Entries a/b and a/c both name a at this level. CheckChildForTraversal weighs all entries
      // for a child, so a second visit would repeat its callbacks.
      if (child == nullptr || handled.IndexOf(child) >= 0) continue;
      if (handled.AddTail(child) != B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return depth;
      }
      int result = depth;
      if (CheckChildForTraversal(ctx, child, result)) return result;
    }
  } else if (node.GetChildren() != nullptr) {
    // Registered, so that a callback that adds children to node does not upset the walk.
    DataNode::ChildTable::Iterator iter = node.GetChildren()->GetIterator();
    DataNodeRef* child;
    while ((child = iter.GetNextValue()) != nullptr) {
      // Held for its turn: a callback may take it out of the table.
      DataNodeRef hold(*child);
      int result = depth;
      if (CheckChildForTraversal(ctx, hold.GetItemPointer(), result)) return result;
    }
  }
  return depth;
}

// Handles one child for all entries together, with at most one callback and one descent however
// many of them fit. depth comes in as the parent's depth and changes only when true is returned,
// to the depth the walk must unwind to.
bool StorageReflectSession::NodePathMatcher::CheckChildForTraversal(TraversalContext& ctx,
                                                                    DataNode* child, int& depth) {
  if (child == nullptr) return false;
  const uint32 k = static_cast<uint32>(depth - ctx.startDepth);
  const int childDepth = static_cast<int>(child->GetDepth());
  bool calledBack = false;
  bool descended = false;

  using EntryIter = Hashtable<String, PathMatcherEntry>::Iterator;
  EntryIter iter = GetEntries().GetIterator(EntryIter::HTIT_FLAG_NOREGISTER);
  const PathMatcherEntry* entry;
  while (!(calledBack && descended) && (entry = iter.GetNextValue()) != nullptr) {
    const StringMatcherQueue* matchers = entry->GetMatchers().GetItemPointer();
    if (matchers == nullptr || matchers->GetNumItems() <= k) continue;
    const StringMatcher* clause = (*matchers)[k].GetItemPointer();
    if (clause != nullptr && !clause->Match(child->GetName().Cstr())) continue;

    if (matchers->GetNumItems() == k + 1) {
      if (calledBack) continue;
      bool matches;
      // With a sole entry, each clause above was checked on the way down, so reaching the last one
      // proves the path. With a/b and x/y, child y of a fits the last clause of x/y although a/y
      // fits neither entry.
      if (GetEntries().GetNumItems() == 1 && (!ctx.useFilters || !entry->GetFilter().IsValid())) {
        matches = true;
      } else {
        // Other entries may have led down to this child too, so the whole path is checked again.
        const Message* data = (ctx.useFilters) ? child->GetData().GetItemPointer() : nullptr;
        matches = MatchesNode(*child, data, ctx.startDepth);
      }
      if (matches) {
        const int d = ctx.callback(ctx.session, *child, ctx.userData);
        // From a child at depth 5, a callback result of 5 or 4 goes on here, while 3 abandons its
        // siblings and resumes with the next child of the depth 3 node.
        if (d < childDepth - 1) {
          depth = d;
          return true;
        }
        calledBack = true;
      }
    } else {
      if (descended) continue;
      // One descent serves all longer entries, since DoTraversalAux goes through the whole table
      // again.
      const int d = DoTraversalAux(ctx, *child);
      if (d < childDepth - 1) {
        depth = d;
        return true;
      }
      descended = true;
    }
  }
  return false;
}

}  // namespace korvel
