// CueServer.h: the server loop of one pass of the project server cued, and CueSession, the storage
// session every session of cued derives from.
#ifndef VEXO_CUED_CUESERVER_H
#define VEXO_CUED_CUESERVER_H

#include "korvel/reflector/ReflectServer.h"
#include "korvel/reflector/StorageReflectSession.h"

namespace vexo {

struct CueRequestContext;

// CueServer: a ReflectServer named "CueServer". Built once per pass and released at its end; the
// allocator (may be null, as cued passes it) is not owned and must outlive the server.
class CueServer : public korvel::ReflectServer {
 public:
  explicit CueServer(korvel::MemoryAllocator* allocator = nullptr)
      : korvel::ReflectServer(allocator) {}
  const char* GetServerName() const override { return "CueServer"; }
};

// CueSession: the storage session of cued: the project session, the console sessions and the
// project server's other sessions. Its one addition is the request context through which a
// session hands the project session what goes with the request it is passing on.
class CueSession : public korvel::StorageReflectSession {
 public:
  CueSession() = default;
  ~CueSession() override = default;

  // GetCurrentRequestContext: while this session is passing a request on to the project session
  // (and only then), what goes with it; null otherwise and for every session that passes none.
  // The context lives in this process only: nothing a peer sends can make it point anywhere.
  virtual CueRequestContext* GetCurrentRequestContext() { return nullptr; }
};

using CueSessionRef = korvel::Ref<CueSession>;

// CueRequestContext: what a console session hands over with one request.
struct CueRequestContext {
  // For an insert ('CueC'): the console session's last-inserted-nodes table, emptied before the
  // request; the project session puts there the full path (host, session, then the path from
  // "vtproj/" on) of every node it inserts for this request. Null for every other request.
  korvel::StorageReflectSession::NewNodeTable* lastInsertedNodes = nullptr;
};

}  // namespace vexo

#endif
