// The console window's project files with a project of 10,000 nodes: the time from the save
// request to the file written (the window's answer handling: the layout, the file message at
// level 9 through a temporary file and rename), beside writing the same message straight as a
// settings file; and the time from Open to the last message handed to the link, beside reading
// the same file straight. The server's part is left out: the window's links are a counter here.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>
#include <QTemporaryDir>
#include <string>

#include "app/qtsupport/VexoApplication.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/LogCallbackMultiplexer.h"
#include "app/windows/VexoWindowTypes.h"
#include "app/windows/VexoStandardWindow.h"
#include "bench/BenchSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace {

using korvel::MessageRef;
using korvel::String;

constexpr int kNodes = 10000;

QTemporaryDir* gHome = nullptr;

korvel::Queue<korvel::String> Arguments() {
  korvel::Queue<korvel::String> args;
  (void)args.AddTail(korvel::String("ProjectFiles_bench"));
  return args;
}

// A window whose links count as up and only count what is sent.
class CountingWindow : public vexo::VexoStandardWindow {
 public:
  CountingWindow()
      : VexoStandardWindow(vexo::WindowTypeCode('9'), Arguments(), vexo::kAllWindowTypesMask,
                           nullptr, Qt::WindowFlags()) {
    vexo::LogCallbackMultiplexer::GetInstance().RemoveWindow(this);
  }
  vexo::status_t SendMessageToNetwork(const MessageRef&, vexo::NetworkLinkTag) override {
    sent++;
    return korvel::B_NO_ERROR;
  }
  long sent = 0;
};

// The server's tree of a project: kNodes cues under "cues", each with a few fields.
MessageRef ProjectKids() {
  MessageRef kids = korvel::GetMessageFromPool();
  MessageRef cues = korvel::GetMessageFromPool();
  MessageRef cueKids = korvel::GetMessageFromPool();
  for (int i = 0; i < kNodes; i++) {
    MessageRef node = korvel::GetMessageFromPool();
    MessageRef data = korvel::GetMessageFromPool(korvel::FourCC("dboa"));
    (void)data()->AddString("o_name", ("Cue " + std::to_string(i)).c_str());
    (void)data()->AddInt32("o_id", i);
    (void)data()->AddFloat("fade", 2.5f);
    (void)node()->AddMessage(korvel::PR_NAME_NODEDATA, data);
    (void)cueKids()->AddMessage(std::to_string(i).c_str(), node);
  }
  (void)cues()->AddMessage(korvel::PR_NAME_NODECHILDREN, cueKids);
  (void)kids()->AddMessage("cues", cues);
  return kids;
}

std::string FilePath(const char* name) { return gHome->path().toStdString() + "/" + name; }

void BM_SaveAnswerToFile(benchmark::State& state) {
  CountingWindow w;
  w.ReadyToRun();
  w.ConnectedToAutomation();
  const MessageRef kids = ProjectKids();
  const String path(FilePath("bench.okvProject").c_str());
  for (auto _ : state) {
    if (w.SaveProjectAux(path, false, false) != korvel::B_NO_ERROR) {
      state.SkipWithError("the save request was not sent");
      break;
    }
    MessageRef answer = korvel::GetMessageFromPool(korvel::FourCC("Creq"));
    (void)answer()->AddString("saveto", path);
    (void)answer()->AddMessage(korvel::PR_NAME_NODECHILDREN, kids);
    (void)answer()->AddInt32("proj_format", 9);
    w.MessageReceivedFromAutomation(answer);
  }
  w.AboutToDelete();
  state.counters["nodes"] = kNodes;
}

void BM_WriteSameMessageStraight(benchmark::State& state) {
  const MessageRef kids = ProjectKids();
  const std::string path = FilePath("straight.okvProject");
  for (auto _ : state) {
    korvel::Message file(vexo::VexoStandardWindow::kProjectFileCode);
    MessageRef project = korvel::GetMessageFromPool(vexo::VexoStandardWindow::kProjectMessageCode);
    (void)project()->AddMessage(korvel::PR_NAME_NODECHILDREN, kids);
    (void)file.AddMessage("project", project);
    if (vexo::WriteSettingsFile(path.c_str(), file, 9) != korvel::B_NO_ERROR) {
      state.SkipWithError("the file was not written");
      break;
    }
  }
}

void BM_OpenToLastMessageSent(benchmark::State& state) {
  CountingWindow w;
  w.ReadyToRun();
  w.ConnectedToAutomation();
  const String path(FilePath("bench.okvProject").c_str());
  long before = 0;
  for (auto _ : state) {
    before = w.sent;
    if (w.OpenProjectAux(path, 8) != korvel::B_NO_ERROR) {
      state.SkipWithError("run the save first: the file did not open");
      break;
    }
  }
  state.counters["messages"] = static_cast<double>(w.sent - before);
  w.AboutToDelete();
}

void BM_ReadSameFileStraight(benchmark::State& state) {
  const std::string path = FilePath("bench.okvProject");
  for (auto _ : state) {
    korvel::Message file;
    if (vexo::ReadSettingsFile(path.c_str(), file) != korvel::B_NO_ERROR) {
      state.SkipWithError("the file did not read");
      break;
    }
  }
}

BENCHMARK(BM_SaveAnswerToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSameMessageStraight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToLastMessageSent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSameFileStraight)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The settings and files of the run stay in a folder of its own.
  QTemporaryDir home;
  gHome = &home;
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject,
                                       nullptr, [] {
                                         (void)vexo::VexoApplication::CreateVexoApplication(
                                             Arguments());
                                       });
}
