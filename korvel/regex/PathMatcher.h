// PathMatcher.h: node paths and the patterns that select them. A node path is a slash-separated
// list of node names ("host/session/a/b"); a path pattern is split at its slashes into one
// wildcard pattern per clause (StringMatcher.h), and may carry a query filter that the node's
// Message must pass as well.
//
// A PathMatcher is changed and read by one thread at a time, the thread of its owner; it locks
// nothing. Its users (the storage session's subscriptions and traversals) read its entry table and
// filter count directly.
#ifndef KORVEL_REGEX_PATHMATCHER_H
#define KORVEL_REGEX_PATHMATCHER_H

#include "korvel/regex/QueryFilter.h"
#include "korvel/regex/StringMatcher.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace korvel {

class DataNode;
class Message;

// GetPathDepth: the number of clauses of path (not null): one leading slash is skipped, an empty
// last clause is not counted but an empty inner one is. "/" and "" are 0, "a/b/" 2, "a//b" 3.
int GetPathDepth(const char* path);

// GetPathClause: a pointer into path just after its depth-th slash (path itself for 0), or null
// when path has fewer slashes. A leading slash is not special: clause 1 of "/a/b" is "a/b".
const char* GetPathClause(int depth, const char* path);

// GetPathClauseString: the text GetPathClause points at, up to its next slash; empty when there
// is no such clause.
String GetPathClauseString(int depth, const char* path);

// PathMatcherEntry: one stored pattern: its clause matchers (item i for clause i, null for "*")
// and its filter (null for none). Both are shared by reference; assignment copies the references.
class PathMatcherEntry {
 public:
  PathMatcherEntry() = default;
  PathMatcherEntry(const StringMatcherQueueRef& matchers, const QueryFilterRef& filter)
      : _matchers(matchers), _filter(filter) {}

  const StringMatcherQueueRef& GetMatchers() const { return _matchers; }
  const QueryFilterRef& GetFilter() const { return _filter; }

  bool operator==(const PathMatcherEntry& rhs) const {
    return _matchers == rhs._matchers && _filter == rhs._filter;
  }
  bool operator!=(const PathMatcherEntry& rhs) const { return !(*this == rhs); }

 private:
  StringMatcherQueueRef _matchers;
  QueryFilterRef _filter;
};

class PathMatcher : public RefCountable {
 public:
  PathMatcher() : _numFilters(0) {}
  ~PathMatcher() override = default;

  // PutPathString: splits pattern at every slash (a leading slash gives an empty first clause,
  // which no node path matches) and stores it with filter, replacing an entry stored under the
  // same text. -1, nothing stored, for an empty pattern, a clause that does not compile or
  // exhausted memory. The filter count grows by one whenever filter is not null.
  status_t PutPathString(const String& pattern, const QueryFilterRef& filter);

  // PutPathFromString: PutPathString of pattern adjusted by AdjustStringPrefix.
  status_t PutPathFromString(const String& pattern, const QueryFilterRef& filter,
                             const char* optPrefix = nullptr);

  // AdjustStringPrefix: an empty pattern stays; one beginning with "/" loses that slash; any other
  // becomes optPrefix + "/" + pattern when optPrefix is given.
  void AdjustStringPrefix(String& pattern, const char* optPrefix) const;

  // PutPathsFromMessage: stores every string of msg's field pathFieldName with PutPathFromString.
  // When optFilterFieldName is given, the Message at the same index of that field (if any) is
  // rebuilt by the global query filter factory and becomes the filter of this pattern and of the
  // following ones, until an index that has an archive of its own; an archive that cannot be
  // rebuilt gives no filter. -1 when any pattern failed (the others are still stored).
  status_t PutPathsFromMessage(const String& pathFieldName, const char* optFilterFieldName,
                               const Message& msg, const char* optPrefix = nullptr);

  // PutPathsFromMatcher: stores every entry of other under the same text, in its order, sharing
  // its matchers and filters; -1 at the first that cannot be stored (the earlier ones stay).
  status_t PutPathsFromMatcher(const PathMatcher& other);

  // RemovePathString: removes the entry stored under exactly pattern; -1 when there is none.
  status_t RemovePathString(const String& pattern);

  // MatchesPath: whether path (not null) matches a stored pattern clause by clause and, when
  // optMessage is given, passes that pattern's filter (given optNode). Empty names in path (from
  // doubled slashes) make it match nothing.
  bool MatchesPath(const char* path, const Message* optMessage = nullptr,
                   const DataNode* optNode = nullptr) const;

  // Clear: removes every entry; the filter count becomes 0.
  void Clear();

  // The entries, keyed by pattern text in insertion order.
  const Hashtable<String, PathMatcherEntry>& GetEntries() const { return _entries; }
  // Never lower than the number of stored entries that hold a filter.
  uint32 GetNumFilters() const { return _numFilters; }

 private:
  Hashtable<String, PathMatcherEntry> _entries;
  uint32 _numFilters;
};
using PathMatcherRef = Ref<PathMatcher>;

}  // namespace korvel

#endif
