// DumbReflectSession.h: the simplest concrete session, which passes every message from its client
// to all other sessions of the server, and its factory.
#ifndef KORVEL_REFLECTOR_DUMBREFLECTSESSION_H
#define KORVEL_REFLECTOR_DUMBREFLECTSESSION_H

#include "korvel/reflector/AbstractReflectSession.h"
#include "korvel/reflector/ReflectSessionFactory.h"

namespace korvel {

// DumbReflectSession: every message its client sends is queued, by reference and without
// copying, on every other session of the server, and on this one too when reflect-to-self is on
// (off by default).
class DumbReflectSession : public AbstractReflectSession {
 public:
  DumbReflectSession() : _reflectToSelf(false) {}
  ~DumbReflectSession() override = default;

  // Queues msg for this session's client.
  void MessageReceivedFromSession(AbstractReflectSession& from, const MessageRef& msg,
                                  void* userData) override;
  // "Dumb Session".
  const char* GetTypeName() const override;
  // Broadcasts msg to every session (this one only with reflect-to-self).
  void MessageReceivedFromGateway(const MessageRef& msg, void* userData) override;

  void SetReflectToSelf(bool reflect) { _reflectToSelf = reflect; }
  bool GetReflectToSelf() const { return _reflectToSelf; }

 private:
  bool _reflectToSelf;
};

// DumbReflectSessionFactory: makes a new DumbReflectSession for every connection.
class DumbReflectSessionFactory : public ReflectSessionFactory {
 public:
  DumbReflectSessionFactory() = default;
  // A null reference only when memory is exhausted (logged).
  AbstractReflectSessionRef CreateSession(const String& clientHostIP) override;
};

}  // namespace korvel

#endif
