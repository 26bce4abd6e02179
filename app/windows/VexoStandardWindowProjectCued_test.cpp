// A window connected to the simulator's cued run as a process: Save As writes the project the
// server holds, the server then names the file as this console's project, and the file opens
// back into the same project on a fresh server; reports land in the chosen file.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/util/ReleaseVersion.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "korvel/iogateway/AbstractGatewayMessageReceiver.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using korvel::String;

// ListeningPeer: a loopback listener on port that keeps every connection open and, with record,
// keeps what the first one sends.
class ListeningPeer {
 public:
  ListeningPeer(korvel::uint16 port, bool record) : _record(record) {
    _fd = korvel::CreateAcceptingSocket(port, 5, nullptr, korvel::Inet_AtoN("127.0.0.1"));
    if (_fd >= 0) _thread = std::thread([this] { Serve(); });
  }
  ~ListeningPeer() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
    for (int c : _open) korvel::CloseSocket(c);
    if (_fd >= 0) korvel::CloseSocket(_fd);
  }
  bool IsOk() const { return _fd >= 0; }
  // The messages received so far, batches opened up.
  std::vector<MessageRef> Received() {
    korvel::MessageIOGateway gw;
    korvel::testing::ScriptedDataIO* in = new korvel::testing::ScriptedDataIO;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      in->AddChunk(_bytes);
    }
    gw.SetDataIO(korvel::DataIORef(in));
    korvel::QueueGatewayMessageReceiver q;
    while (gw.DoInput(q) > 0) {
    }
    std::vector<MessageRef> out;
    for (uint32 i = 0; i < q.GetNumItems(); i++) Open(q[i], out);
    return out;
  }

 private:
  static void Open(const MessageRef& m, std::vector<MessageRef>& out) {
    MessageRef sub;
    if (m()->what != korvel::PR_COMMAND_BATCH) {
      out.push_back(m);
      return;
    }
    for (uint32 i = 0; m()->FindMessage(korvel::PR_NAME_KEYS, i, sub) == 0; i++) Open(sub, out);
  }
  void Serve() {
    while (!_stop) {
      std::vector<struct pollfd> fds = {{_fd, POLLIN, 0}};
      for (int c : _open) fds.push_back({c, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int c = korvel::Accept(_fd);
        if (c >= 0) _open.push_back(c);
      }
      for (size_t i = 1; i < fds.size(); i++) {
        if (!(fds[i].revents & POLLIN)) continue;
        char buf[4096];
        const ssize_t n = read(fds[i].fd, buf, sizeof(buf));
        if (n > 0 && _record && i == 1) {
          std::lock_guard<std::mutex> lock(_mutex);
          _bytes.append(buf, static_cast<size_t>(n));
        }
      }
    }
  }

  const bool _record;
  int _fd = -1;
  std::atomic<bool> _stop{false};
  std::vector<int> _open;
  std::mutex _mutex;
  std::string _bytes;
  std::thread _thread;
};

class VexoStandardWindowProjectCuedTest : public testing::WindowLinksTest {
 protected:
  // The server's project tree as a file written by the window holds it.
  static MessageRef Kids(const std::string& path) {
    MessageRef file, project, kids;
    if (VexoStandardWindow::ReadProjectFile(path.c_str(), file, project) != 0 ||
        project()->FindMessage(korvel::PR_NAME_NODECHILDREN, kids) != 0) {
      return MessageRef();
    }
    return kids;
  }
  bool Saved(const std::string& path) {
    return WaitUntil(*_servers, [&] {
      return _w->GetAwaitedProjectFile().IsEmpty() && QFileInfo::exists(QString::fromStdString(path));
    });
  }
};

TEST_F(VexoStandardWindowProjectCuedTest, ASavedProjectOpensBackIntoTheSameProjectOnAFreshServer) {
  if (testing::RunInOwnProcess(180)) return;
  VexoStandardWindow::SetTemplatesFolderCheckPending(false);
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->GetClientHostText().HasChars(); }));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->IsAccessPingAnswered(); }));

  IAutomationUpdateGateway* gw = _w->GetProjectGateway();
  gw->BeginGatewayOperationBatch(String("New Cues"));
  for (const char* name : {"Doors", "Overture"}) {
    ASSERT_EQ(0, gw->UploadAutomationNodeValue(String("default/cues/"), testing::CueArchive(name), 0,
                                               nullptr, nullptr));
  }
  ASSERT_EQ(0, gw->EndGatewayOperationBatch());

  const std::string folder = QDir::homePath().toStdString() + "/shows";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  const std::string file = folder + "/opening.night.okvProject";
  _w->SaveProjectAs(QStringList() << QString::fromStdString(folder + "/opening.night"));
  ASSERT_TRUE(Saved(file)) << _servers->Outputs();
  // The server now names the file as this console's project, titled by its name.
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->GetProjectFileName() == file.c_str(); }));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return _w->GetStatusString().contains(QStringLiteral("Project is opening.night"));
  })) << _w->GetStatusString().toStdString();
  const MessageRef saved = Kids(file);
  ASSERT_TRUE(saved.IsValid());

  // The report lands in the file chosen for it.
  const std::string report = folder + "/report.txt";
  _w->GenerateProjectReportAs(QStringList() << QString::fromStdString(folder + "/report"));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return QFileInfo(QString::fromStdString(report)).size() > 0; }));

  // A fresh server: the file opens into the same project.
  _w->UserDisconnectFromServers();
  _servers.reset();
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  ASSERT_EQ(0, _w->OpenProjectAux(String(file.c_str()), 8));
  const std::string again = folder + "/again.okvProject";
  ASSERT_EQ(0, _w->SaveProjectAux(String(again.c_str()), false, false));
  ASSERT_TRUE(Saved(again)) << _servers->Outputs();
  const MessageRef reopened = Kids(again);
  ASSERT_TRUE(reopened.IsValid());
  MessageRef cues, savedCues;
  ASSERT_EQ(0, reopened()->FindMessage("cues", cues));
  ASSERT_EQ(0, saved()->FindMessage("cues", savedCues));
  EXPECT_TRUE(*cues() == *savedCues());
  // Every other node of the project comes back the same; the undo and redo steps' names are the
  // server's account of how it got there (the open is a step of its own).
  korvel::MessageFieldNameIterator it = saved()->GetFieldNameIterator();
  for (const String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
    if (*name == "undo" || *name == "redo") continue;
    MessageRef a, b;
    ASSERT_EQ(0, saved()->FindMessage(*name, a)) << name->Cstr();
    ASSERT_EQ(0, reopened()->FindMessage(*name, b)) << name->Cstr();
    EXPECT_TRUE(*a() == *b()) << name->Cstr();
  }
}

// What a window says on each connection of its project link, in order: the parameters and the
// project root asked for, its hello with the release, then the access ping.
TEST_F(VexoStandardWindowProjectCuedTest, TheProjectLinksFirstMessagesGoInOrder) {
  if (testing::RunInOwnProcess()) return;
  const korvel::uint32 instance = testing::FreeInstance();
  ASSERT_NE(instance, 0u);
  const kzgrxd::InstancePorts ports = kzgrxd::GetInstancePorts(instance);
  ListeningPeer mixer(ports.mixerd, false);
  ListeningPeer project(ports.cued, true);
  ASSERT_TRUE(mixer.IsOk() && project.IsOk());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  _w->ConnectTo(testing::Text(instance).c_str());
  const uint32 hello = korvel::FourCC("CueV");
  std::vector<MessageRef> firsts;
  ASSERT_TRUE(testing::WaitFor([&] {
    firsts.clear();
    for (const MessageRef& m : project.Received()) {
      const uint32 w = m()->what;
      if (w == korvel::PR_COMMAND_GETPARAMETERS || w == korvel::PR_COMMAND_GETDATA || w == hello ||
          (w == korvel::PR_COMMAND_PING && m()->HasName("accessping"))) {
        firsts.push_back(m);
      }
    }
    return firsts.size() >= 4;
  }));
  std::vector<uint32> codes;
  for (const MessageRef& m : firsts) codes.push_back(m()->what);
  EXPECT_EQ((std::vector<uint32>{korvel::PR_COMMAND_GETPARAMETERS, korvel::PR_COMMAND_GETDATA,
                                 hello, korvel::PR_COMMAND_PING}),
            codes);
  String root;
  EXPECT_EQ(0, firsts[1]()->FindString(korvel::PR_NAME_KEYS, root));
  EXPECT_STREQ("vtproj/default", root.Cstr());
  int32 version = 0;
  EXPECT_EQ(0, firsts[2]()->FindInt32("version", version));
  EXPECT_EQ(static_cast<int32>(GetKZReleaseVersion()), version);
  _w->UserDisconnectFromServers();
}

}  // namespace
}  // namespace vexo
