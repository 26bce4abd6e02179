// A window connected to the simulator's cued run as a process: Save As writes the project the
// server holds, the server then names the file as this console's project, and the file opens
// back into the same project on a fresh server; reports land in the chosen file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using korvel::String;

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

}  // namespace
}  // namespace vexo
