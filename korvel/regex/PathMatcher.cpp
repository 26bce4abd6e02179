/*
 * Splits slash-separated patterns into one matcher per clause and tests node paths against them.
 * Every way of adding a pattern text ends in PutPathString, which compiles the clauses first and
 * touches the entry table last; PutPathsFromMatcher instead copies finished entries. MatchesPath
 * walks the table in order and stops at the first entry whose clause count, clauses and filter all
 * accept. The filter count is kept beside the table, so each method that changes the entries must
 * adjust it too.
 */
#include "korvel/regex/PathMatcher.h"

#include "korvel/message/Message.h"
#include "korvel/regex/QueryFilterFactory.h"
#include "korvel/system/Log.h"

namespace korvel {

int GetPathDepth(const char* path) {
  if (*path == '/') path++;
  int depth = 0;
  while (*path != '\0') {
    depth++;
    const char* slash = std::strchr(path, '/');
    if (slash == nullptr) break;
    // After a trailing slash this lands on the terminator and the loop ends, so "a/b/" gives 2; in
    // "a//b" it lands on the second slash, which counts as an empty clause.
    path = slash + 1;
  }
  return depth;
}

const char* GetPathClause(int depth, const char* path) {
  for (int i = 0; i < depth; i++) {
    path = std::strchr(path, '/');
    if (path == nullptr) return nullptr;
    path++;
  }
  return path;
}

String GetPathClauseString(int depth, const char* path) {
  const char* clause = GetPathClause(depth, path);
  if (clause == nullptr) return String();
  const char* slash = std::strchr(clause, '/');
  // The last clause has no slash after it, so the length is left at the uint32 maximum and the
  // text runs to the end of the path.
  return String(clause, (slash != nullptr) ? static_cast<uint32>(slash - clause) : 0xFFFFFFFF);
}

status_t PathMatcher::PutPathString(const String& pattern, const QueryFilterRef& filter) {
  // Without this check the loop below would treat the empty text as one empty clause and store it.
  if (pattern.IsEmpty()) return B_ERROR;
  StringMatcherQueueRef matchers = GetStringMatcherQueuePool().ObtainObjectRef();
  if (!matchers.IsValid()) return B_ERROR;

  const char* clause = pattern.Cstr();
  while (true) {
    const char* slash = std::strchr(clause, '/');
    uint32 clauseLen = (slash != nullptr) ? static_cast<uint32>(slash - clause)
                                          : static_cast<uint32>(std::strlen(clause));
    StringMatcherRef matcher;
    // A clause that is just "*" keeps a null matcher, which MatchesPath takes as accepting any
    // name, so no pattern is compiled or run for it.
    if (clauseLen != 1 || clause[0] != '*') {
      String clauseText;
      if (clauseText.SetCstr(clause, clauseLen) != B_NO_ERROR) return B_ERROR;
      matcher = GetStringMatcherPool().ObtainObjectRef();
      if (!matcher.IsValid() || matcher->SetPattern(clauseText, true) != B_NO_ERROR) {
        return B_ERROR;
      }
    }
    // Null matchers are appended as well: item i must stay clause i, and the queue's length is
    // compared with the path's depth.
    if (matchers->AddTail(matcher) != B_NO_ERROR) return B_ERROR;
    if (slash == nullptr) break;
    clause = slash + 1;
  }

  // Storing comes last, so that a failure in any clause leaves the table and the count as they
  // were.
  if (_entries.Put(pattern, PathMatcherEntry(matchers, filter)) != B_NO_ERROR) return B_ERROR;
  // Replacing an entry does not take off the old entry's filter, so the count is an upper bound:
  // putting "a" twice with a filter leaves one entry and a count of 2.
  if (filter.IsValid()) _numFilters++;
  return B_NO_ERROR;
}

status_t PathMatcher::PutPathFromString(const String& pattern, const QueryFilterRef& filter,
                                        const char* optPrefix) {
  String adjusted(pattern);
  AdjustStringPrefix(adjusted, optPrefix);
  return PutPathString(adjusted, filter);
}

void PathMatcher::AdjustStringPrefix(String& pattern, const char* optPrefix) const {
  if (pattern.IsEmpty()) return;
  if (pattern.CharAt(0) == '/') {
    (void)pattern.SetFromString(pattern, 1);
  } else if (optPrefix != nullptr) {
    String adjusted(optPrefix);
    adjusted += '/';
    adjusted += pattern;
    pattern.SwapContents(adjusted);
  }
}

status_t PathMatcher::PutPathsFromMessage(const String& pathFieldName,
                                          const char* optFilterFieldName, const Message& msg,
                                          const char* optPrefix) {
  status_t result = B_NO_ERROR;
  // Lives outside the loop so that an index without an archive reuses the filter of the index
  // before it.
  QueryFilterRef filter;
  const String filterFieldName(optFilterFieldName);
  const char* pattern;
  for (uint32 i = 0; msg.FindString(pathFieldName, i, pattern) == B_NO_ERROR; i++) {
    MessageRef filterArchive;
    if (optFilterFieldName != nullptr &&
        msg.FindMessage(filterFieldName, i, filterArchive) == B_NO_ERROR &&
        filterArchive.IsValid()) {
      filter = GetGlobalQueryFilterFactory()->CreateQueryFilter(*filterArchive);
    }
    // A failure is only remembered; returning here would drop the patterns that follow.
    if (PutPathFromString(pattern, filter, optPrefix) != B_NO_ERROR) result = B_ERROR;
  }
  return result;
}

status_t PathMatcher::PutPathsFromMatcher(const PathMatcher& other) {
  Hashtable<String, PathMatcherEntry>::Iterator iter = other._entries.GetIterator();
  const String* pattern;
  const PathMatcherEntry* entry;
  while (iter.GetNextKeyAndValue(pattern, entry) == B_NO_ERROR) {
    if (_entries.Put(*pattern, *entry) != B_NO_ERROR) return B_ERROR;
    if (entry->GetFilter().IsValid()) _numFilters++;
  }
  return B_NO_ERROR;
}

status_t PathMatcher::RemovePathString(const String& pattern) {
  // Receives the entry as it leaves the table, since its filter decides whether the count goes
  // down.
  PathMatcherEntry removed;
  if (_entries.Remove(pattern, removed) != B_NO_ERROR) return B_ERROR;
  // The count is unsigned, so the test against 0 keeps it from wrapping round.
  if (removed.GetFilter().IsValid() && _numFilters > 0) _numFilters--;
  return B_NO_ERROR;
}

void PathMatcher::Clear() {
  _entries.Clear();
  _numFilters = 0;
}

bool PathMatcher::MatchesPath(const char* path, const Message* optMessage,
                              const DataNode* optNode) const {
  const uint32 depth = static_cast<uint32>(GetPathDepth(path));
  if (depth == 0) return false;  // every stored pattern has at least one clause

  // The names of path, each NUL-terminated in a working copy so that regexec can read them. The
  // copy is made only once an entry of the right depth turns up.
  char localBuffer[256];
  // Null until the copy is made. The copy is shared by all later entries, and copyFailed stops a
  // failed allocation from being tried again for each of them.
  char* names = nullptr;
  char* heapBuffer = nullptr;
  uint32 namesLen = 0;
  bool copyFailed = false;
  bool matched = false;

  // Nothing changes the table while it is walked, so the iterator need not register with it.
  Hashtable<String, PathMatcherEntry>::Iterator iter =
      _entries.GetIterator(Hashtable<String, PathMatcherEntry>::Iterator::HTIT_FLAG_NOREGISTER);
  const PathMatcherEntry* entry;
  while (!matched && (entry = iter.GetNextValue()) != nullptr) {
    const StringMatcherQueue* matchers = entry->GetMatchers().GetItemPointer();
    // The cheap depth check comes before the copy, so a path that fits no entry's depth costs no
    // copying.
    if (matchers == nullptr || matchers->GetNumItems() != depth) continue;
    if (names == nullptr && !copyFailed) {
      const char* start = (*path == '/') ? path + 1 : path;
      namesLen = static_cast<uint32>(std::strlen(start));
      // Strictly less, to leave room for the terminator: 255 characters fit the local buffer, 256
      // go to the heap.
      if (namesLen < sizeof(localBuffer)) {
        names = localBuffer;
      } else {
        heapBuffer = static_cast<char*>(TryMalloc(namesLen + 1));
        if (heapBuffer == nullptr) {
          KORVEL_WARN_OUT_OF_MEMORY;
          copyFailed = true;
        }
        names = heapBuffer;
      }
      if (names != nullptr) {
        // Runs up to and including namesLen to copy the terminator. "a/b" becomes "a", NUL, "b",
        // NUL with namesLen 3.
        for (uint32 i = 0; i <= namesLen; i++) names[i] = (start[i] == '/') ? '\0' : start[i];
      }
    }
    if (names == nullptr) continue;  // without the copy the entry has no names and fails

    const char* next = names;
    const char* end = names + namesLen;
    bool clausesMatch = true;
    for (uint32 i = 0; i < depth && clausesMatch; i++) {
      while (next < end && *next == '\0') next++;  // doubled slashes act as one separator
      // Depth counts empty inner names but this walk skips them, so the names run out early:
      // "a//b" has depth 3 and two names, and the third turn fails here.
      if (next >= end) {
        clausesMatch = false;
        break;
      }
      const StringMatcher* matcher = (*matchers)[i].GetItemPointer();
      if (matcher != nullptr && !matcher->Match(next)) clausesMatch = false;
      // Stops on the NUL after the name; the skip at the top of the next turn steps over it.
      next += std::strlen(next);
    }
    if (!clausesMatch) continue;
    const QueryFilter* filter = entry->GetFilter().GetItemPointer();
    // A filter that rejects leaves matched false, so the walk goes on and a later entry can still
    // accept the path.
    matched = (filter == nullptr || optMessage == nullptr || filter->Matches(*optMessage, optNode));
  }
  // Frees heapBuffer and not names, which may point at the local array.
  TryFree(heapBuffer);
  return matched;
}

}  // namespace korvel
