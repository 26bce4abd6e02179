/*
 * Decides whether a new connection gets a session, then leaves the making of it to a wrapped
 * factory. CreateSession applies the session limits and two tables of patterns, and refuses by
 * returning a null reference. The tables are edited by direct calls or by command messages from a
 * session, and both ways end in the same put and remove helpers. While a message is handled,
 * _commandingSession points at its sender, so that the helpers can log who made the change. Edits
 * touch only the tables, so they count for later connections and leave open sessions alone.
 */
#include "korvel/reflector/FilterSessionFactory.h"

#include "korvel/reflector/ReflectServer.h"
#include "korvel/system/Log.h"

namespace korvel {

namespace {
const char* const kBanning = "banning";
const char* const kRemovingBan = "removing ban";
const char* const kRequiring = "requiring";
const char* const kRemovingRequirement = "removing requirement";

// LogPatternChange: tells which session (when a session commanded it) changed a pattern, and how.
void LogPatternChange(const AbstractReflectSession* optSession, const char* verb,
                      const String& pattern) {
  // Changes made by a direct call, with no message in progress, have no session to name and are
  // not logged.
  if (optSession == nullptr) return;
  LogTime(LOG_LEVEL_DEBUG, "Session [%s/%s] is %s [%s] on port %u\n",
          optSession->GetHostName().Cstr(), optSession->GetSessionIDString(), verb, pattern.Cstr(),
          static_cast<unsigned>(optSession->GetPort()));
}
}  // namespace

FilterSessionFactory::FilterSessionFactory(const ReflectSessionFactoryRef& wrapped,
                                           uint32 maxSessionsPerHost, uint32 totalMaxSessions)
    : _wrapped(wrapped),
      _maxSessionsPerHost(maxSessionsPerHost),
      _commandingSession(nullptr),
      _totalMaxSessions(totalMaxSessions) {}

AbstractReflectSessionRef FilterSessionFactory::CreateSession(const String& clientHostIP) {
  // Checked before the new session exists, hence >=: with a limit of 10, a newcomer that finds 9
  // sessions passes and one that finds 10 is refused.
  if (GetNumSessions() >= _totalMaxSessions) {
    LogTime(LOG_LEVEL_DEBUG, "Connection from [%s] refused (all %lu sessions slots are in use).\n",
            clientHostIP.Cstr(), static_cast<unsigned long>(_totalMaxSessions));
    return AbstractReflectSessionRef();
  }
  // This value switches the per-host limit off and saves the walk over the sessions.
  if (_maxSessionsPerHost != 0xFFFFFFFF) {
    uint32 count = 0;
    for (SessionTable::Iterator it = GetSessions(); it.HasData();) {
      AbstractReflectSessionRef* s = it.GetNextValue();
      (void)it.GetNextKey();
      if (s == nullptr || !s->IsValid() || (*s)->GetHostName() != clientHostIP) continue;
      // With 2 allowed, the second open session found from this host refuses the newcomer and ends
      // the walk.
      if (++count >= _maxSessionsPerHost) {
        LogTime(LOG_LEVEL_DEBUG,
                "Connection from [%s] refused (host already has %lu sessions open).\n",
                clientHostIP.Cstr(), static_cast<unsigned long>(_maxSessionsPerHost));
        return AbstractReflectSessionRef();
      }
    }
  }
  if (!_wrapped.IsValid()) return AbstractReflectSessionRef();
  // An empty table demands nothing; once it has entries, one match is enough.
  if (_requires.HasItems()) {
    bool matched = false;
    for (PatternTable::Iterator it = _requires.GetIterator(); it.HasData();) {
      StringMatcherRef* m = it.GetNextValue();
      (void)it.GetNextKey();
      if (m != nullptr && m->IsValid() && (*m)->Match(clientHostIP.Cstr())) {
        matched = true;
        break;
      }
    }
    if (!matched) {
      LogTime(LOG_LEVEL_DEBUG,
              "Connection from [%s] doesn't match any require pattern, access denied.\n",
              clientHostIP.Cstr());
      return AbstractReflectSessionRef();
    }
  }
  // Bans are tried even after a require pattern matched, so a ban wins over a requirement.
  for (PatternTable::Iterator it = _bans.GetIterator(); it.HasData();) {
    StringMatcherRef* m = it.GetNextValue();
    const String* pattern = it.GetNextKey();
    if (m != nullptr && m->IsValid() && (*m)->Match(clientHostIP.Cstr())) {
      LogTime(LOG_LEVEL_DEBUG, "Connection from [%s] matches ban pattern [%s], access denied.\n",
              clientHostIP.Cstr(), pattern->Cstr());
      return AbstractReflectSessionRef();
    }
  }
  // The wrapped factory is lent the peer address for this call only; setting it back to 0 keeps a
  // later call from picking up an old one.
  _wrapped->SetPendingPeerIPAddress(GetPendingPeerIPAddress());
  AbstractReflectSessionRef session = _wrapped->CreateSession(clientHostIP);
  _wrapped->SetPendingPeerIPAddress(0);
  if (session.IsValid()) {
    // A policy set here replaces what the wrapped factory gave the session; an unset one leaves
    // that in place.
    if (_inputPolicy.IsValid()) session->SetInputPolicy(_inputPolicy);
    if (_outputPolicy.IsValid()) session->SetOutputPolicy(_outputPolicy);
  }
  return session;
}

void FilterSessionFactory::MessageReceivedFromSession(AbstractReflectSession& from,
                                                      const MessageRef& msg, void* /*userData*/) {
  if (!msg.IsValid()) return;
  _commandingSession = &from;
  const char* pattern = nullptr;
  // Ends at the first index without a string, so a message lacking the field changes nothing. A
  // pattern that can't be added doesn't stop the ones after it.
  for (uint32 i = 0; msg->FindString(PR_NAME_KEYS, i, pattern) == B_NO_ERROR; i++) {
    const String p(pattern);
    switch (msg->what) {
      case PR_COMMAND_ADDBANS:
        (void)PutBanPattern(p);
        break;
      // The text is an expression matched against the stored patterns, so one may remove several;
      // RemoveBanPattern needs the exact text.
      case PR_COMMAND_REMOVEBANS:
        RemoveMatchingBanPatterns(p);
        break;
      case PR_COMMAND_ADDREQUIRES:
        (void)PutRequirePattern(p);
        break;
      case PR_COMMAND_REMOVEREQUIRES:
        RemoveMatchingRequirePatterns(p);
        break;
      default:
        break;
    }
  }
  // Cleared so that later direct calls are not logged under this session and the pointer can't
  // outlive it.
  _commandingSession = nullptr;
}

status_t FilterSessionFactory::PutPattern(PatternTable& table, const String& pattern,
                                          const char* verb) {
  // A pattern already present counts as success, with no new matcher and no log line.
  if (table.ContainsKey(pattern)) return B_NO_ERROR;
  StringMatcherRef matcher(TryNew<StringMatcher>());
  if (!matcher.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  // The matcher must accept the pattern before it enters the table, so a failure leaves the table
  // as it was.
  if (matcher->SetPattern(pattern, true) != B_NO_ERROR) return B_ERROR;
  if (table.Put(pattern, matcher) != B_NO_ERROR) return B_ERROR;
  LogPatternChange(_commandingSession, verb, pattern);
  return B_NO_ERROR;
}

status_t FilterSessionFactory::RemovePattern(PatternTable& table, const String& pattern,
                                             const char* verb) {
  if (table.Remove(pattern) != B_NO_ERROR) return B_ERROR;
  LogPatternChange(_commandingSession, verb, pattern);
  return B_NO_ERROR;
}

void FilterSessionFactory::RemoveMatchingPatterns(PatternTable& table, const String& expression,
                                                  const char* verb) {
  StringMatcher matcher;
  // An expression that can't be set removes nothing, and the caller isn't told.
  if (matcher.SetPattern(expression, true) != B_NO_ERROR) return;
  // The registered iterator moves on safely when the entry it just returned is removed.
  for (PatternTable::Iterator it = table.GetIterator(); it.HasData();) {
    const String* key = it.GetNextKey();
    (void)it.GetNextValue();
    if (key == nullptr) continue;
    const String text = *key;  // the key goes with the entry
    if (matcher.Match(text.Cstr())) (void)RemovePattern(table, text, verb);
  }
}

status_t FilterSessionFactory::PutBanPattern(const String& pattern) {
  return PutPattern(_bans, pattern, kBanning);
}

status_t FilterSessionFactory::RemoveBanPattern(const String& pattern) {
  return RemovePattern(_bans, pattern, kRemovingBan);
}

void FilterSessionFactory::RemoveMatchingBanPatterns(const String& expression) {
  RemoveMatchingPatterns(_bans, expression, kRemovingBan);
}

// The first pattern put here changes the rule for everyone: from then on, hosts that match no
// require pattern are refused.
status_t FilterSessionFactory::PutRequirePattern(const String& pattern) {
  return PutPattern(_requires, pattern, kRequiring);
}

status_t FilterSessionFactory::RemoveRequirePattern(const String& pattern) {
  return RemovePattern(_requires, pattern, kRemovingRequirement);
}

void FilterSessionFactory::RemoveMatchingRequirePatterns(const String& expression) {
  RemoveMatchingPatterns(_requires, expression, kRemovingRequirement);
}

}  // namespace korvel
