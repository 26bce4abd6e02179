// CueClientSession.h: the server side of one console connection on cued's console port. It runs
// the storage command protocol for its console and hands every project command ('Cue?' codes) to
// the project session after moving the paths in it below the project's root "vtproj/" (the
// "!SnKy" strings, and the item names of set, restore and reorder requests); it
// brackets named storage batches with begin and end markers for the undo history, registers the
// console as a GUI client on its hello, keeps the console's hardware-configuration wish, drops
// the change notifications of the console's own "suppressreply" requests, and tells every session
// when it leaves.
//
// A session belongs to the thread of its server's loop. Messages it receives from its console are
// its own (a gateway's fresh copy) and are rewritten in place before they are passed on.
#ifndef VEXO_CUED_CUECLIENTSESSION_H
#define VEXO_CUED_CUECLIENTSESSION_H

#include "app/cued/CueServer.h"
#include "korvel/reflector/ReflectSessionFactory.h"

namespace vexo {

class CueClientSession : public CueSession {
 public:
  // The clock of the last message time: run time in microseconds.
  using RunTimeClock = korvel::uint64 (*)();

  CueClientSession();
  ~CueClientSession() override;

  // AboutToDetachFromServer: broadcasts an empty 'CdIs' to every session, this one included
  // (with this session as sender and as user data), then detaches as a storage session.
  void AboutToDetachFromServer() override;

  // MessageReceivedFromSession: a reply or notice from another session goes on to the console,
  // except the internal codes ('CdIn' and up), which are dropped. A null message is ignored.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;

  const char* GetTypeName() const override { return "Cue Client"; }

  // MessageReceivedFromGateway: one message from the console. Storage commands run here; a named
  // storage batch (one with "undotitle") is bracketed by 'CdIo' and 'CdIp' passed on to the
  // project session; project commands are rewritten and passed on. A null message is ignored. A
  // rewriting step that fails leaves the message as far as it got, and it is still passed on.
  void MessageReceivedFromGateway(const korvel::MessageRef& msg, void* userData) override;

  // NodeChanged, NodeIndexChanged: dropped while a "suppressreply" request of this console is
  // being handled and no suppression override is in force; otherwise passed to the base.
  void NodeChanged(korvel::DataNode& node, const korvel::MessageRef& oldData,
                   bool isBeingRemoved) override;
  void NodeIndexChanged(korvel::DataNode& node, char op, korvel::uint32 index,
                        const char* key) override;

  CueRequestContext* GetCurrentRequestContext() override { return _currentContext; }

  // The clock is read once per input batch: every message of one read counts as sent then.
  void BeginMessageReceivedFromGatewayBatch() override;
  void EndMessageReceivedFromGatewayBatch() override;

  // The suppression override, raised and lowered in pairs by the project session while its own
  // changes must reach consoles that asked for silence.
  void RaiseSuppressionOverride() { _suppressionOverride++; }
  void LowerSuppressionOverride() { _suppressionOverride--; }
  korvel::int32 GetSuppressionOverride() const { return _suppressionOverride; }
  korvel::int32 GetSuppressionDepth() const { return _suppressionDepth; }

  // The run time of the last message from the console (0 before the first one); the project
  // session picks, per console computer, the GUI client that talked last.
  korvel::uint64 GetLastMessageTime() const { return _lastMessageTime; }
  // SetRunTimeClock: the clock read for the last message time (GetRunTime64 by default); tests
  // inject one.
  void SetRunTimeClock(RunTimeClock clock) { _clock = clock; }

  // The nodes inserted by this console's last insert, by full path, in insertion order.
  NewNodeTable& GetLastInsertedNodes() { return _lastInsertedNodes; }

  // GetVersionString: "v%li.%li.%li" of a packed release version (major in bits 16 to 23, minor
  // 8 to 15, patch 0 to 7); "(Unspecified)" for 0 or less.
  static korvel::String GetVersionString(korvel::int32 version);

 private:
  // PassOnToProjectSession: hands msg to the project session (and to no other session, even one
  // that made a "vtproj" node of its own) with this session as the sender and context (may be
  // null) as the current request context.
  void PassOnToProjectSession(const korvel::MessageRef& msg, CueRequestContext* context);
  // RewriteProjectCommand: the rewriting of one project command in place, by code.
  void RewriteProjectCommand(korvel::Message& msg, CueRequestContext& context);
  void HandleHello(const korvel::Message& msg);
  // PrefixFieldNames: every field of the type but "!SnKy" renamed to "vtproj/" and its name; -1
  // at the first that cannot be (the ones before stay renamed).
  korvel::status_t PrefixFieldNames(korvel::Message& msg, korvel::uint32 typeCode);

  NewNodeTable _lastInsertedNodes;
  korvel::uint64 _lastMessageTime;
  korvel::uint64 _batchTime;
  bool _inInputBatch;
  korvel::int32 _suppressionDepth;
  korvel::int32 _suppressionOverride;
  CueRequestContext* _currentContext;
  RunTimeClock _clock;
};

using CueClientSessionRef = korvel::Ref<CueClientSession>;

// CueClientSessionFactory: one CueClientSession per accepted console connection.
class CueClientSessionFactory : public korvel::ReflectSessionFactory {
 public:
  CueClientSessionFactory() = default;
  // A null reference (logged as out of memory) refuses the connection.
  korvel::AbstractReflectSessionRef CreateSession(const korvel::String& clientHostIP) override;
};

}  // namespace vexo

#endif
