// Control-name aliases and the report of unknown patterns: the parts of the receive state that
// decide under which address a message is dispatched and what is said when it reaches nothing.
#include <cstring>

#include "app/osc/OSCReceive.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"

namespace vexo {

namespace {

// Belongs to the process and not to an OSCReceiveState, so switching it affects all receive
// states.
bool gUnknownPatternWarningsEnabled = true;

// Both characters split an address into parts: "/a/x.b" has the parts a, x and b.
bool IsSeparator(char c) { return c == '/' || c == '.'; }

// Rewrites each part of address between separators through its alias. Returns false when a part
// resolves to "null"; otherwise address is the rewritten form, and changed tells whether any part
// had an alias.
bool ResolveParts(OSCReceiveState* state, korvel::String& address, bool& changed) {
  changed = false;
  // Stays empty until the first part that really changes, so an address without aliases is never
  // rebuilt.
  korvel::String rewritten;
  korvel::String part;
  const char* text = address.Cstr();
  const uint32 length = address.Length();
  uint32 start = 0;
  while (start <= length) {
    uint32 end = start;
    while (end < length && !IsSeparator(text[end])) end++;
    const char separator = (end < length) ? text[end] : '\0';
    // Empty parts, such as the one before the leading "/", are not looked up, but their separator
    // is still copied.
    if (end > start) {
      (void)part.SetFromString(address, start, end);
      const korvel::String alias = ResolveOSCControlNameAlias(state, part);
      // One such part drops the whole address. A part without an alias resolves to itself, so a
      // literal "null" part, as in "/null", ends here too.
      if (alias == "null") return false;
      // The first changed part copies everything before it. With x to y and b to c, "/a/x.b"
      // copies "/a/" on reaching x, then adds "y", "." and "c".
      if (!changed && alias != part) {
        (void)rewritten.SetFromString(address, 0, start);
        changed = true;
      }
      if (changed) rewritten += (alias != part) ? alias : part;
    }
    if (changed) rewritten += separator;
    start = end + 1;
  }
  if (changed) address.SwapContents(rewritten);
  return true;
}

}  // namespace

status_t PutOSCControlNameAlias(OSCReceiveState* state, const char* name, const char* alias) {
  // An empty or null alias means removal, and the result is then that of Remove: an error when the
  // name had no alias.
  if (alias == nullptr || alias[0] == '\0') return state->controlNameAliases.Remove(name);
  return state->controlNameAliases.Put(name, alias);
}

void ClearOSCControlNameAliases(OSCReceiveState* state) { state->controlNameAliases.Clear(); }

// Follows a chain of aliases to its end, or to the first name seen twice. With /a to /b and /b to
// /a, the name /a leads to /b and back to /a, which is returned.
korvel::String ResolveOSCControlNameAlias(OSCReceiveState* state, const korvel::String& name) {
  const korvel::String* alias = state->controlNameAliases.GetValue(name);
  if (alias == nullptr) return name;
  korvel::String reached = name;
  while (alias != nullptr && !state->aliasChainGuard.ContainsKey(reached)) {
    // If the guard cannot grow, the chain ends at the name reached so far.
    if (state->aliasChainGuard.Put(reached, true) != korvel::B_NO_ERROR) break;
    reached = *alias;
    alias = state->controlNameAliases.GetValue(reached);
  }
  // The guard is shared through state and must be empty between calls; a leftover name would cut a
  // later chain short.
  state->aliasChainGuard.Clear();
  return reached;
}

// Returns false when the address resolves to null. On true, an empty aliased means that the
// original address stands.
bool OSCResolveAliasedAddress(OSCReceiveState* state, const char* address,
                              korvel::String& aliased) {
  aliased = "";
  // An address without its "/" is refused at dispatch; aliases do not repair it.
  if (address[0] != '/') return true;
  korvel::String current(address);
  korvel::Hashtable<korvel::String, bool> visited;
  // The whole address is tried before its parts, and each change starts another round. The length
  // limit ends aliases that keep growing, such as x to "y.x", where no address ever repeats.
  while (current.Length() < kOSCMaxAliasedAddressLength) {
    const korvel::String whole = ResolveOSCControlNameAlias(state, current);
    if (whole != current) {
      current = whole;
    } else {
      bool changed = false;
      if (!ResolveParts(state, current, changed)) return false;
      if (!changed) break;
    }
    // Ends loops that mix both kinds of alias. With "/a" to "/b" and the part b to a, the address
    // goes /b, /a, /b and stops there.
    if (visited.ContainsKey(current) || visited.Put(current, true) != korvel::B_NO_ERROR) break;
  }
  // A whole alias may be written without "/", which dispatch would refuse.
  if (current.CharAt(0) != '/') current = current.Prepend("/");
  if (current == "/null") return false;
  if (current != address) aliased.SwapContents(current);
  return true;
}

void OSCCountUnknownPattern(OSCReceiveState* state, const char* address) {
  korvel::Hashtable<korvel::String, uint32>& counts = state->unknownPatternCounts;
  const korvel::String key(address);
  uint32* count = counts.GetValue(key);
  // Counting comes before the interval check, so the message that sets off a report is included in
  // it. A new pattern that finds the table full only raises the left-out total.
  if (count != nullptr) {
    (*count)++;
  } else if (counts.GetNumItems() >= kOSCMaxUnknownPatterns || counts.Put(key, 1) != 0) {
    state->unknownPatternsLeftOut++;
  }
  const uint64 now = (state->clock != nullptr) ? state->clock() : korvel::GetRunTime64();
  // The first unknown message reports at once, as does a clock reading earlier than the last
  // report. No timer is involved: counts wait until another unknown message arrives after the
  // interval.
  if (state->reportedYet && now >= state->lastUnknownPatternReport &&
      now - state->lastUnknownPatternReport < kOSCUnknownPatternReportInterval) {
    return;
  }
  if (gUnknownPatternWarningsEnabled) {
    korvel::Hashtable<korvel::String, uint32>::Iterator it(counts);
    const korvel::String* pattern;
    const uint32* n;
    while (it.GetNextKeyAndValue(pattern, n) == korvel::B_NO_ERROR) {
      // Counted and given a place in the table like the others, but never listed.
      if (*pattern == "/interface") continue;
      korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                      "Message pattern \"%s\" did not correspond to any address in the OSC "
                      "subsystem (%lu instances of this error).\n",
                      pattern->Cstr(), static_cast<unsigned long>(*n));
    }
    if (state->unknownPatternsLeftOut > 0) {
      korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                      "%lu further messages to unknown OSC control patterns were left out of this "
                      "report (it lists at most %u patterns).\n",
                      static_cast<unsigned long>(state->unknownPatternsLeftOut),
                      kOSCMaxUnknownPatterns);
    }
  }
  // Cleared even when warnings are off, so switching them on later does not bring up old counts.
  counts.Clear();
  state->unknownPatternsLeftOut = 0;
  state->lastUnknownPatternReport = now;
  state->reportedYet = true;
}

bool GetOSCUnknownPatternWarningsEnabled() { return gUnknownPatternWarningsEnabled; }

void SetOSCUnknownPatternWarningsEnabled(bool enabled) {
  // Setting the current value again logs nothing.
  if (enabled == gUnknownPatternWarningsEnabled) return;
  gUnknownPatternWarningsEnabled = enabled;
  korvel::LogTime(korvel::LOG_LEVEL_INFO,
                  "%s generation of warnings about unknown OSC control patterns.\n",
                  enabled ? "Enabling" : "Disabling");
}

}  // namespace vexo
