// CuedTestSupport.h: for the tests of this folder only: a project server built on the test's own
// thread (no loop: the tests call the sessions and the pulse directly), console sessions with a
// host of their own that record what they would send to their console, and a project session
// that records the requests it receives.
#ifndef VEXO_CUED_CUEDTESTSUPPORT_H
#define VEXO_CUED_CUEDTESTSUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/CueClientSession.h"
#include "app/cued/CueProjectSession.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/CueServer.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace testing {

// A clock that moves one microsecond a reading, so "talked last" is well defined.
inline korvel::uint64 SteppingClock() {
  static korvel::uint64 now = 1000;
  return ++now;
}

// TestConsole: a console session without a connection: its host is given, and what it would
// send to its console is kept in sent.
class TestConsole : public CueClientSession {
 public:
  explicit TestConsole(const char* host) : _host(host) { SetRunTimeClock(&SteppingClock); }
  korvel::String GetDefaultHostName() const override { return _host; }
  korvel::status_t AddOutgoingMessage(const korvel::MessageRef& msg) override {
    sent.push_back(msg);
    return korvel::B_NO_ERROR;
  }
  // Received: the messages of that code sent to the console.
  std::vector<korvel::MessageRef> Received(korvel::uint32 what) const {
    std::vector<korvel::MessageRef> out;
    for (const korvel::MessageRef& m : sent) {
      if (m.IsValid() && m->what == what) out.push_back(m);
    }
    return out;
  }
  // Send: msg as if it came from the console.
  void Send(const korvel::MessageRef& msg) {
    MessageReceivedFromGateway(msg, nullptr);
    AfterMessageReceivedFromGateway(msg, nullptr);
  }
  std::vector<korvel::MessageRef> sent;

 private:
  korvel::String _host;
};

// RecordingProject: a project session that keeps every request with the request context it came
// with, and (for 'CueB') stores each Message field at its path, as the item writer will; for
// 'CueC' it files the path "/host/session/vtproj/inserted" in the context's table.
class RecordingProject : public CueProjectSession {
 public:
  RecordingProject(korvel::Message& projectState, korvel::Message& logState,
                   korvel::uint32 options = CUE_DEFAULT_OPTIONS)
      : CueProjectSession("", nullptr, 42, projectState, logState, "default", options) {}
  // With passThrough every request is still recorded, then handled by the real command table.
  bool passThrough = false;
  struct Request {
    korvel::MessageRef msg;
    korvel::uint32 what;  // at arrival: the message may be changed afterwards
    korvel::AbstractReflectSession* from;
    // A copy of the context the request came with (the context lives only during the request).
    bool hadContext;
    CueRequestContext context;
  };
  std::vector<Request> requests;

 protected:
  void DispatchProjectMessage(korvel::AbstractReflectSession& from, const korvel::MessageRef& msg,
                              void* userData) override {
    CueRequestContext* current = GetCurrentRequestContext();
    requests.push_back({msg, msg->what, &from, current != nullptr,
                        current != nullptr ? *current : CueRequestContext()});
    if (passThrough) {
      CueProjectSession::DispatchProjectMessage(from, msg, userData);
      return;
    }
    if (msg->what == CUE_COMMAND_SET_ITEMS) {
      korvel::MessageFieldNameIterator it(*msg, korvel::TYPE_CODE_MESSAGE);
      const korvel::String* name;
      while ((name = it.GetNextFieldNameString()) != nullptr) {
        korvel::MessageRef item;
        if (msg->FindMessage(*name, item) == korvel::B_NO_ERROR) {
          EXPECT_EQ(0, SetDataNode(*name, item, true, true, false));
        }
      }
      return;
    }
    CueRequestContext* context = GetCurrentRequestContext();
    if (msg->what == CUE_COMMAND_INSERT_ITEMS && context != nullptr &&
        context->lastInsertedNodes != nullptr) {
      korvel::String path("/host/");
      path += from.GetSessionIDString();
      path += "/vtproj/default/cues/7";
      EXPECT_EQ(0, context->lastInsertedNodes->Put(path, korvel::DataNodeRef()));
      return;
    }
    CueProjectSession::DispatchProjectMessage(from, msg, userData);
  }
};

// CueFixture: a CueServer with the recording project session attached and consoles added on
// demand, all without sockets.
class CueFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    project.SetRef(new RecordingProject(projectState, logState, projectOptions));
    ASSERT_EQ(0, server.AddNewSession(project, -1));
  }
  // TearDown also forgets the kept project and log, so a test that sets the fixture up again
  // starts from an empty project (the states outlive a session as they outlive a hub link).
  void TearDown() override {
    server.Cleanup();
    projectState.Clear();
    logState.Clear();
  }

  TestConsole* AddConsole(const char* host) {
    korvel::Ref<TestConsole> console(new TestConsole(host));
    EXPECT_EQ(0, server.AddNewSession(console, -1));
    return console();
  }
  void PulseProject() {
    const korvel::uint64 now = 1;
    project->Pulse(now, now);
  }
  bool HasNode(const char* path) const { return project->GetDataNode(path) != nullptr; }
  // The ordered index of the node at path (empty without node or index).
  std::vector<std::string> IndexOf(const std::string& path) const {
    std::vector<std::string> out;
    const korvel::DataNode* node = project->GetDataNode(path.c_str());
    if (node == nullptr || node->GetIndex() == nullptr) return out;
    for (korvel::uint32 i = 0; i < node->GetIndex()->GetNumItems(); i++) {
      out.push_back((*node->GetIndex())[i]);
    }
    return out;
  }
  // The names below vtproj/dirty, in child order.
  std::vector<std::string> DirtyHosts() const {
    std::vector<std::string> out;
    const korvel::DataNode* dirty = project->GetDataNode(CUE_PATH_DIRTY);
    if (dirty == nullptr || dirty->GetChildren() == nullptr) return out;
    auto it = dirty->GetChildren()->GetIterator();
    const char* name;
    while (it.GetNextKey(name) == korvel::B_NO_ERROR) out.push_back(name);
    return out;
  }

  korvel::uint32 projectOptions = CUE_DEFAULT_OPTIONS;  // a derived fixture may change it
  korvel::Message projectState;
  korvel::Message logState;
  CueServer server;
  korvel::Ref<RecordingProject> project;
};

// SessionRig: a project session of class P (built from the two state Messages) on a server of its
// own, with one console at host; for tests of the subclass hooks.
template <class P>
struct SessionRig {
  explicit SessionRig(const char* host = "10.0.0.1")
      : project(new P(projectState, logState)), console(new TestConsole(host)) {
    ok = server.AddNewSession(project, -1) == 0 && server.AddNewSession(console, -1) == 0;
  }
  ~SessionRig() { server.Cleanup(); }
  korvel::Message projectState;
  korvel::Message logState;
  CueServer server;
  korvel::Ref<P> project;
  korvel::Ref<TestConsole> console;
  bool ok = false;
};

// Command: a Message of code what with the "!SnKy" strings given.
inline korvel::MessageRef Command(korvel::uint32 what, std::vector<const char*> keys = {}) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(what);
  for (const char* k : keys) EXPECT_EQ(0, msg->AddString(korvel::PR_NAME_KEYS, k));
  return msg;
}

// FirstString: the first string of the field, or "<none>".
inline std::string FirstString(const korvel::Message& msg, const char* name) {
  const char* s = nullptr;
  return (msg.FindString(name, s) == korvel::B_NO_ERROR) ? std::string(s) : std::string("<none>");
}

}  // namespace testing
}  // namespace vexo

#endif
