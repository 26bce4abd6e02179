// FilterSessionFactory.h: a session factory that guards another one with session limits and
// require and ban patterns on the client's address.
#ifndef KORVEL_REFLECTOR_FILTERSESSIONFACTORY_H
#define KORVEL_REFLECTOR_FILTERSESSIONFACTORY_H

#include "korvel/reflector/AbstractSessionIOPolicy.h"
#include "korvel/reflector/ReflectSessionFactory.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/regex/StringMatcher.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/String.h"

namespace korvel {

// FilterSessionFactory: attached to a port in place of the wrapped factory, which is never
// attached itself and is only asked to create the sessions this factory admits. A client host is
// its dotted address as the server passes it (loopback appears as the local address). Admitted
// sessions get the factory's input and output policies. Holds the wrapped factory and the
// matchers by counted references. Used only by the thread of its server.
class FilterSessionFactory : public ReflectSessionFactory {
 public:
  // maxSessionsPerHost 0xFFFFFFFF means no limit per host.
  FilterSessionFactory(const ReflectSessionFactoryRef& wrapped, uint32 maxSessionsPerHost,
                       uint32 totalMaxSessions);
  ~FilterSessionFactory() override = default;

  // MessageReceivedFromSession: applies PR_COMMAND_ADDBANS, PR_COMMAND_REMOVEBANS,
  // PR_COMMAND_ADDREQUIRES and PR_COMMAND_REMOVEREQUIRES, one pattern per string of the
  // PR_NAME_KEYS field; other what codes and a null message are ignored.
  void MessageReceivedFromSession(AbstractReflectSession& from, const MessageRef& msg,
                                  void* userData) override;

  // CreateSession: the admission decision (total, per host, require, ban, in that order; each
  // refusal logged at the debug level); the wrapped factory's session with the policies, or a
  // null reference.
  AbstractReflectSessionRef CreateSession(const String& clientHostIP) override;

  // Put*: adds a simple wildcard pattern (0, nothing logged, when already present; -1 when it
  // does not compile or cannot be stored). Remove*: removes the pattern with exactly that text
  // (-1 when absent). RemoveMatching*: removes every pattern whose text expression matches.
  status_t PutBanPattern(const String& pattern);
  status_t RemoveBanPattern(const String& pattern);
  void RemoveMatchingBanPatterns(const String& expression);
  status_t PutRequirePattern(const String& pattern);
  status_t RemoveRequirePattern(const String& pattern);
  void RemoveMatchingRequirePatterns(const String& expression);

  // The policies given to every session made from now on; a null reference clears.
  void SetInputPolicy(const AbstractSessionIOPolicyRef& policy) { _inputPolicy = policy; }
  void SetOutputPolicy(const AbstractSessionIOPolicyRef& policy) { _outputPolicy = policy; }
  const AbstractSessionIOPolicyRef& GetInputPolicy() const { return _inputPolicy; }
  const AbstractSessionIOPolicyRef& GetOutputPolicy() const { return _outputPolicy; }

  using PatternTable = Hashtable<String, StringMatcherRef>;
  const PatternTable& GetBanPatterns() const { return _bans; }
  const PatternTable& GetRequirePatterns() const { return _requires; }
  uint32 GetMaxSessionsPerHost() const { return _maxSessionsPerHost; }
  uint32 GetTotalMaxSessions() const { return _totalMaxSessions; }

 private:
  status_t PutPattern(PatternTable& table, const String& pattern, const char* verb);
  status_t RemovePattern(PatternTable& table, const String& pattern, const char* verb);
  void RemoveMatchingPatterns(PatternTable& table, const String& expression, const char* verb);

  ReflectSessionFactoryRef _wrapped;
  PatternTable _bans;
  PatternTable _requires;
  uint32 _maxSessionsPerHost;
  AbstractReflectSession* _commandingSession;
  AbstractSessionIOPolicyRef _inputPolicy;
  AbstractSessionIOPolicyRef _outputPolicy;
  uint32 _totalMaxSessions;
};

}  // namespace korvel

#endif
