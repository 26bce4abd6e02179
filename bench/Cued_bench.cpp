// Cued_bench.cpp: storage commands per second from 10 consoles over loopback TCP against one cued
// (its console sessions and project session on one server loop), beside the same commands
// against a bare storage server; the round trip of a project command that cued's console
// session rewrites and hands to the project session, which sends it back; titled batches with
// their undo and redo; and the load and save of a 5,000-cue project beside the node-tree archives
// alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

#include "app/cued/CueClientSession.h"
#include "app/cued/CueProjectSession.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/KZ700CueProjectIsolatesWatcher.h"
#include "app/cued/KZ700CueProjectTrackFromTop.h"
#include "app/controlpoints/KZTokens.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/cued/LogClientSession.h"
#include "app/cued/LogHolderTestSupport.h"
#include "app/cued/SysexKZ700CueProjectIOGateway.h"
#include "app/cued/SupportFileTestData.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/kz700/LegacySysex.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "app/cued/UDPBroadcastSession.h"
#include "app/db/TapeloomDeckData.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoCueList.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/db/VexoSupportFileHeader.h"
#include "app/util/SupportFilesFolder.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/gateways/CompleteControlPointValueUpdateGateway.h"
#include "app/util/SetsCommand.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"
#include "bench/BenchSupport.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/Time.h"

namespace {

using namespace korvel;

// Times the cue server's main jobs and pairs many of them with a cheaper run of the same work as a
// yardstick: lim: counters carry the yardstick's rate, fig: counters the measured one. Rigs hold a
// server, its project session and, where needed, a mixer gateway whose far end answers or counts.
// They are filled before timing, and the benchmarks then call the session directly or go through
// sockets. Checks turn lost work into an error instead of a good figure. CuedReporter joins the
// pairs by benchmark name, so names, suffixes and time units must stay in step with it.
constexpr int kConsoles = 10;
constexpr int kBurst = 100;

// A server loop on its own thread with kConsoles connected consoles: bare storage sessions, or
// cued's console sessions beside a project session.
struct ConsoleRig {
  testing::StorageServer server;
  Message projectState;
  Message logState;
  std::vector<std::unique_ptr<testing::FramedTestClient>> consoles;

  // With cued false the factory reference stays empty and the server is started with it as it is,
  // which gives the bare storage sessions. With cued true the project session is added before the
  // first console connects, so no command can arrive ahead of it.
  bool Start(bool cued) {
    ReflectSessionFactoryRef factory;
    if (cued) factory.SetRef(new vexo::CueClientSessionFactory);
    if (!server.Start(factory)) return false;
    if (cued) {
      bool added = false;
      // The server loop already runs on its own thread, so the session is added there and not from
      // this thread. The outcome comes back through added, which is read only after RunOnServer
      // has reported success.
      if (!server.RunOnServer([&](ReflectServer& s) {
            AbstractReflectSessionRef project(new vexo::CueProjectSession(
                "", nullptr, 1, projectState, logState, "default", vexo::CUE_DEFAULT_OPTIONS));
            added = s.AddNewSession(project, -1) == B_NO_ERROR;
          }) ||
          !added) {
        return false;
      }
    }
    for (int i = 0; i < kConsoles; i++) {
      consoles.emplace_back(new testing::FramedTestClient);
      if (!consoles.back()->Connect(server.GetStoragePort())) return false;
      // Small commands go out at once, as a console's I/O thread sends them.
      (void)SetSocketNaglesAlgorithmEnabled(consoles.back()->GetSocket(), false);
    }
    return true;
  }
};

// Every console sends the burst, then each waits for the pong that follows its last command.
bool RunBurst(ConsoleRig& rig, const Message& command, uint32 replyWhat, int64& replies) {
  // The ping goes out behind the burst on the same connection, so its pong marks the point where
  // the console's commands have been taken in. All consoles send before any of them reads, which
  // keeps the server busy with 1,000 commands and 10 pings at once.
  Message ping(PR_COMMAND_PING);
  for (auto& c : rig.consoles) {
    for (int i = 0; i < kBurst; i++) {
      if (!c->Send(command)) return false;
    }
    if (!c->Send(ping)) return false;
  }
  // Consoles are read one after another. Messages other than the pong and replyWhat are dropped,
  // and an invalid Message means the link is gone and ends the run.
  for (auto& c : rig.consoles) {
    while (true) {
      MessageRef m = c->Receive();
      if (!m.IsValid()) return false;
      if (m->what == PR_RESULT_PONG) break;
      if (m->what == replyWhat) replies++;
    }
  }
  return true;
}

void StorageCommands(benchmark::State& state, bool cued) {
  ConsoleRig rig;
  if (!rig.Start(cued)) {
    state.SkipWithError("server did not start");
    return;
  }
  // One command Message is built before the loop and sent again each time, so its making is not
  // timed.
  Message set(PR_COMMAND_SETDATA);
  MessageRef value = GetMessageFromPool(1);
  (void)value->AddInt32("v", 1);
  (void)set.AddMessage("fader/3", value);
  int64 replies = 0;
  for (auto _ : state) {
    if (!RunBurst(rig, set, 0, replies)) {
      state.SkipWithError("a console lost its link");
      return;
    }
  }
  // A pass counts as 10 * 100 = 1,000 commands; the pings that close the bursts are left out.
  state.SetItemsProcessed(state.iterations() * kConsoles * kBurst);
  state.counters["commands/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kConsoles * kBurst), benchmark::Counter::kIsRate);
}

void BM_StorageCommands_BareStorageServer(benchmark::State& state) {
  StorageCommands(state, false);
}
void BM_StorageCommands_Cued(benchmark::State& state) { StorageCommands(state, true); }

// A project command no handler knows: rewritten, handed on and sent back by the default path.
void BM_ProjectCommandRoundTrip_Cued(benchmark::State& state) {
  ConsoleRig rig;
  if (!rig.Start(true)) {
    state.SkipWithError("server did not start");
    return;
  }
  Message cmd(vexo::CUE_COMMAND_LAST);
  (void)cmd.AddString(PR_NAME_KEYS, "default/cues/12");
  // Counts the commands that came back, not those sent, so the rate stands for complete round
  // trips.
  int64 replies = 0;
  for (auto _ : state) {
    if (!RunBurst(rig, cmd, vexo::CUE_COMMAND_LAST, replies)) {
      state.SkipWithError("a console lost its link");
      return;
    }
  }
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(replies), benchmark::Counter::kIsRate);
}

// The server works on another thread, whose time the CPU clock of the benchmark's thread would
// miss, so these run on real time. That also appends /real_time to the name, and CuedReporter
// looks the results up with this suffix.
BENCHMARK(BM_StorageCommands_BareStorageServer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StorageCommands_Cued)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectCommandRoundTrip_Cued)->Unit(benchmark::kMillisecond)->UseRealTime();

// One in-process project session (no sockets) for the batch figures.
struct BatchRig {
  vexo::CueServer server;
  Message projectState;
  Message logState;
  Ref<vexo::CueProjectSession> project;
  AbstractReflectSessionRef requester;

  // Two sessions without a socket: the project session under test, and a plain one that plays the
  // console whose host name and session the batch and undo calls need.
  bool Start() {
    project.SetRef(new vexo::CueProjectSession("", nullptr, 1, projectState, logState, "default",
                                               vexo::CUE_DEFAULT_OPTIONS));
    requester.SetRef(new vexo::CueSession);
    return server.AddNewSession(project, -1) == B_NO_ERROR &&
           server.AddNewSession(requester, -1) == B_NO_ERROR;
  }
  // The body runs before the members are destroyed, so the server lets go of its sessions while
  // both of them and the two state Messages still exist.
  ~BatchRig() { server.Cleanup(); }
  // Writes items cues, each with a name and dates, into one folder.
  void WriteItems(int items) {
    for (int i = 0; i < items; i++) {
      char path[48];
      std::snprintf(path, sizeof(path), "vtproj/default/cues/%d", i);
      MessageRef cue = GetMessageFromPool();
      (void)cue->AddString("o_name", "Cue");
      (void)cue->AddInt64("o_cdate", 0);
      (void)cue->AddInt64("o_cdate", 0);
      (void)project->SetProjectItem(path, cue);
    }
  }
};

// Used by the unbatched and the batched run alike; their rates compare only while both write the
// same number of items.
constexpr int kBatchItems = 1000;

// The same 1,000 writes outside any batch: the anchor of the batch figures.
void BM_ThousandWrites_NoBatch(benchmark::State& state) {
  BatchRig rig;
  if (!rig.Start()) return state.SkipWithError("no project session");
  for (auto _ : state) rig.WriteItems(kBatchItems);
  const double rate = static_cast<double>(state.iterations()) * kBatchItems;
  // One rate is stored under three names, so that the batch, undo and redo figures of the next
  // benchmark each find a yardstick with a matching name.
  state.counters["lim:batch_writes_per_s"] = benchmark::Counter(rate, benchmark::Counter::kIsRate);
  state.counters["lim:undo_writes_per_s"] = benchmark::Counter(rate, benchmark::Counter::kIsRate);
  state.counters["lim:redo_writes_per_s"] = benchmark::Counter(rate, benchmark::Counter::kIsRate);
}

// A titled batch of 1,000 writes, its undo and its redo, each timed on its own.
void BM_ThousandWrites_TitledBatchUndoRedo(benchmark::State& state) {
  BatchRig rig;
  if (!rig.Start()) return state.SkipWithError("no project session");
  double batchSeconds = 0, undoSeconds = 0, redoSeconds = 0;
  for (auto _ : state) {
    // Untimed reset: without it a pass would overwrite the cues of the one before and the history
    // would grow. With both cleared, each batch creates its 1,000 cues anew.
    state.PauseTiming();
    (void)rig.project->RemoveDataNodes("vtproj/default/cues");
    rig.project->ClearUndoStacks();
    state.ResumeTiming();
    const uint64 t0 = GetRunTime64();
    // The writes between Begin and End form one history entry, which is why a single token is
    // enough to undo them all.
    rig.project->BeginCommandBatch(rig.requester->GetHostName(), "Bench");
    rig.WriteItems(kBatchItems);
    rig.project->EndCommandBatch();
    const uint64 t1 = GetRunTime64();
    // The token is taken from the tail of the undo stack, where the batch just closed sits. The
    // redo token below can only be read after this undo has run, since the undo is what puts an
    // entry on the redo stack.
    Message undo(vexo::FourCC("CueR"));
    (void)undo.AddInt32("undotoken", rig.project->GetUndoStack().Tail()->token);
    rig.project->ApplyUndoRedo(*rig.requester, undo, false);
    const uint64 t2 = GetRunTime64();
    Message redo(vexo::FourCC("CueS"));
    (void)redo.AddInt32("undotoken", rig.project->GetRedoStack().Tail()->token);
    rig.project->ApplyUndoRedo(*rig.requester, redo, true);
    const uint64 t3 = GetRunTime64();
    // The clock counts microseconds: a difference of 250,000 becomes 0.25 seconds. The three sums
    // are kept apart because the benchmark's own timer covers batch, undo and redo together.
    batchSeconds += (t1 - t0) / 1e6;
    undoSeconds += (t2 - t1) / 1e6;
    redoSeconds += (t3 - t2) / 1e6;
  }
  const double items = static_cast<double>(state.iterations()) * kBatchItems;
  // A sum can stay at zero when the clock did not advance; the counter is then left out rather
  // than divided by zero.
  if (batchSeconds > 0) state.counters["fig:batch_writes_per_s"] = items / batchSeconds;
  if (undoSeconds > 0) state.counters["fig:undo_writes_per_s"] = items / undoSeconds;
  if (redoSeconds > 0) state.counters["fig:redo_writes_per_s"] = items / redoSeconds;
}

BENCHMARK(BM_ThousandWrites_NoBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThousandWrites_TitledBatchUndoRedo)->Unit(benchmark::kMillisecond);

// ---- Subcue re-capture: a cue of 200 subcues with 100 control points each, from the request to
// the written subcues, beside one value request of all 20,000 points through the same gateway.
constexpr int kCaptureSubcues = 200;
// 200 subcues of 100 points give the 20,000 points of a pass in both capture benchmarks.
constexpr int kCapturePoints = 100;

vexo::ControlPointValue FloatValue(float f) {
  vexo::ControlPointValue v;
  v.SetFloat(f);
  return v;
}
// Input Level point p of bank s.
vexo::ControlPointAddress LevelPoint(int p, int s = 0) {
  // The subcues use bank 0 only, so all 200 of them hold the same 100 points. The single large
  // request also varies s, which makes its 20,000 points distinct.
  return vexo::ControlPointAddress(-114, -94, static_cast<int16>(p), static_cast<int16>(s));
}

// The mixer side of the gateway: keeps the value requests; Answer gives each its values.
class AnsweringMixer : public vexo::INetworkTransmitter {
 public:
  void BeginNetworkSendBatch(vexo::NetworkLinkTag) override {}
  void EndNetworkSendBatch(vexo::NetworkLinkTag) override {}
  status_t SendMessageToNetwork(const MessageRef& msg, vexo::NetworkLinkTag) override {
    // Only value requests are kept for Answer. Everything else is dropped but reported as sent, so
    // the gateway carries on as if a mixer had taken it.
    if (msg->what == vexo::MIXER_COMMAND_REQUEST_VALUES) return _requests.AddTail(msg);
    return B_NO_ERROR;
  }
  bool IsOutputQueueEmpty(vexo::NetworkLinkTag) const override { return true; }
  // Answer: every waiting request answered with value for each of its points.
  void Answer(vexo::CompleteControlPointValueUpdateGateway& gateway, float value) {
    gateway.BeginNetworkReceiveBatch(vexo::kMixerLinkTag);
    // Each request is copied out and removed before its answer is delivered. A request that the
    // gateway sends while it handles an answer therefore lands in the same queue and is still
    // answered by this loop.
    while (!_requests.IsEmpty()) {
      const MessageRef request = _requests.Head();
      (void)_requests.RemoveHead();
      vexo::ControlPointAddressSetRef addresses = vexo::GetAddressSet(*request);
      vexo::ListValueSet values;
      // A request without a usable address set gets an answer with two empty sets, so it is not
      // left waiting.
      const uint32 n = addresses.IsValid() ? addresses->GetSize() : 0;
      for (uint32 i = 0; i < n; i++) (void)values.AddValue(FloatValue(value));
      const vexo::ListAddressSet none;
      MessageRef answer = vexo::MakeSetsCommand(vexo::MIXER_REPLY_REQUEST_RESULTS,
                                                addresses.IsValid() ? addresses() : &none,
                                                &values);
      // The tag is copied from the request, as the gateway needs it to match the answer to what
      // was asked; an answer that cannot carry it is not delivered. The pointer refers into the
      // request, which the local reference keeps alive.
      const char* tag = nullptr;
      if (!answer.IsValid() || request->FindString(vexo::MIXER_FIELD_TAG, tag) != B_NO_ERROR ||
          answer->AddString(vexo::MIXER_FIELD_TAG, tag) != B_NO_ERROR) {
        continue;
      }
      (void)gateway.MessageReceivedFromNetwork(answer, vexo::kMixerLinkTag);
    }
    gateway.EndNetworkReceiveBatch(vexo::kMixerLinkTag);
  }

 private:
  Queue<MessageRef> _requests;
};

// The order of the members matters: the gateway is given a pointer to mixer and the project one to
// gateway, so each is declared after what it points to and is destroyed before it.
struct CaptureRig {
  AnsweringMixer mixer;
  vexo::CompleteControlPointValueUpdateGateway gateway{nullptr, &mixer, vexo::kMixerLinkTag, 100};
  BatchRig rig;

  bool Start() {
    if (!rig.Start()) return false;
    // The project gets its gateway first and the link is reported as up afterwards, both before
    // any subcue is stored.
    rig.project->SetMixerGateway(&gateway, false);
    gateway.ConnectedToNetwork(vexo::kMixerLinkTag);
    (void)rig.project->SetDataNode("vtproj/default/cues/1", GetMessageFromPool(), true, true,
                                   false);
    for (int s = 0; s < kCaptureSubcues; s++) {
      vexo::MixerParameterSubcueData data;
      // One entry per point with its own float, so a subcue holds 100 separate entries and not one
      // block of 100 channels.
      for (int p = 0; p < kCapturePoints; p++) {
        vexo::MixerParameterValueTarget target;
        target.value = FloatValue(static_cast<float>(p));
        target.hasValue = true;
        (void)data.entries.AddTail(vexo::NewMixerParameterEntry(
            vexo::IndexedBlockAddressSet(LevelPoint(p)), target));
      }
      MessageRef plain = GetMessageFromPool();
      if (data.SaveToArchive(*plain) != B_NO_ERROR) return false;
      plain->what = 0;
      // Three writes per subcue, with the parent ahead of its child: the header, the deflated
      // settings under it as scd, and an entry in cue 1 that refers to the subcue by its id.
      char path[64];
      std::snprintf(path, sizeof(path), "vtproj/default/subcues/%d", s);
      (void)rig.project->SetDataNode(path, vexo::ArchiveObject(vexo::VexoSubcueHeader()), true,
                                     true, false);
      std::snprintf(path, sizeof(path), "vtproj/default/subcues/%d/scd", s);
      (void)rig.project->SetDataNode(path, DeflateMessage(plain, 6, true), true, true, false);
      vexo::VexoSubcueEntry entry;
      entry.SetSubcueID(s);
      std::snprintf(path, sizeof(path), "vtproj/default/cues/1/%d", s);
      (void)rig.project->SetDataNode(path, vexo::ArchiveObject(entry), true, true, false);
    }
    return true;
  }
  // The project outlives this body but must not keep a pointer to a gateway that is about to go,
  // so it is detached here.
  ~CaptureRig() { rig.project->SetMixerGateway(nullptr, false); }
};

void BM_CueRecapture_200SubcuesOf100Points(benchmark::State& state) {
  CaptureRig rig;
  if (!rig.Start()) return state.SkipWithError("no project");
  float value = 0.0f;
  for (auto _ : state) {
    // This call only sends the value requests; the subcues are written when Answer delivers the
    // values. Both belong to the timed pass. The value rises by 1 in each pass, so there is
    // something new to store every time.
    if (rig.rig.project->UpdateAllSubcuesInCue(1, true, true, false) != B_NO_ERROR) {
      return state.SkipWithError("no re-capture");
    }
    rig.mixer.Answer(rig.gateway, value += 1.0f);
  }
  // Nothing may be pending after the last answer, neither a cue still being updated nor an open
  // request; otherwise the rate would count points that were never written.
  if (!rig.rig.project->GetCueUpdateCounts().IsEmpty() ||
      rig.rig.project->GetOutstandingRequests().GetNumItems() != 0) {
    return state.SkipWithError("re-capture not answered");
  }
  const double points = static_cast<double>(state.iterations()) * kCaptureSubcues * kCapturePoints;
  state.counters["fig:points_per_s"] = benchmark::Counter(points, benchmark::Counter::kIsRate);
}

void BM_ValueRequest_20000Points(benchmark::State& state) {
  CaptureRig rig;
  if (!rig.Start()) return state.SkipWithError("no project");
  vexo::ListAddressSet all;
  for (int s = 0; s < kCaptureSubcues; s++) {
    for (int p = 0; p < kCapturePoints; p++) {
      (void)all.AddAddress(LevelPoint(p, s));
    }
  }
  // The set is built once and shared by every pass, so only the request and its answer are timed.
  const vexo::ControlPointAddressSetRef addresses(new vexo::ListAddressSet(all));
  for (auto _ : state) {
    if (rig.rig.project->RequestControlPointValues("bench", addresses) != B_NO_ERROR) {
      return state.SkipWithError("no request");
    }
    rig.mixer.Answer(rig.gateway, 1.0f);
  }
  const double points = static_cast<double>(state.iterations()) * kCaptureSubcues * kCapturePoints;
  state.counters["lim:points_per_s"] = benchmark::Counter(points, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CueRecapture_200SubcuesOf100Points)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueRequest_20000Points)->Unit(benchmark::kMillisecond);
// A project of 5,000 cues with 10 entries each, as the project Message a save makes of it.
constexpr int kProjectCues = 5000;
constexpr int kEntriesPerCue = 10;
// 5,000 * (1 + 10) = 55,000 nodes: the cues and their entries. Folder nodes are not counted.
constexpr double kProjectNodes = kProjectCues * (1 + kEntriesPerCue);

bool MakeProjectMessage(Message& out) {
  // The rig lives only for this call. What remains is the Message that the save at the end fills,
  // so any failure before it leaves out empty.
  BatchRig rig;
  if (!rig.Start()) return false;
  for (int c = 0; c < kProjectCues; c++) {
    char path[64];
    std::snprintf(path, sizeof(path), "vtproj/default/cues/%d", c);
    MessageRef cue = GetMessageFromPool(vexo::FourCC("dbod"));
    (void)cue->AddString("o_name", "Cue");
    (void)cue->AddInt64("o_cdate", 1);
    (void)cue->AddInt64("o_cdate", 2);
    if (rig.project->SetDataNode(path, cue, true, true, false) != B_NO_ERROR) return false;
    for (int e = 0; e < kEntriesPerCue; e++) {
      std::snprintf(path, sizeof(path), "vtproj/default/cues/%d/%d", c, e);
      MessageRef entry = GetMessageFromPool(vexo::FourCC("dbof"));
      (void)entry->AddInt32("se_scid", e);
      if (rig.project->SetDataNode(path, entry, true, true, false) != B_NO_ERROR) return false;
    }
  }
  return rig.project->SaveProjectToMessage(out, true) == B_NO_ERROR;
}

// Made once and kept to the end of the process: its pooled Messages must not go back to the pool
// while static objects are being destroyed at exit.
const Message& ProjectMessage() {
  static Message* const project = [] {
    // The result of the build is ignored here; the benchmarks recognise a failed build by a
    // Message without names.
    Message* m = new Message;
    (void)MakeProjectMessage(*m);
    return m;
  }();
  return *project;
}

// The node tree alone: a plain storage session restores and archives the same tree.
void BM_Project5000Cues_RestoreArchivesAlone(benchmark::State& state) {
  const Message& project = ProjectMessage();
  // The session here is a plain one, so the figures hold the tree work without what a project
  // session adds to it.
  vexo::CueServer server;
  Ref<vexo::CueSession> session(new vexo::CueSession);
  if (!project.HasNames() || server.AddNewSession(session, -1) != B_NO_ERROR) {
    return state.SkipWithError("no project");
  }
  double restoreSeconds = 0, archiveSeconds = 0;
  for (auto _ : state) {
    // The tree is removed off the clock, so each restore starts without the project folder.
    state.PauseTiming();
    (void)session->RemoveDataNodes("vtproj");
    state.ResumeTiming();
    const uint64 t0 = GetRunTime64();
    (void)session->RestoreNodeTreeFromMessage(project, "vtproj/default", false);
    const uint64 t1 = GetRunTime64();
    Message archive;
    (void)session->SaveNodeTreeToMessage(archive, session->GetDataNode("vtproj/default"),
                                         "vtproj/default", false, 0xFFFFFFFF);
    const uint64 t2 = GetRunTime64();
    restoreSeconds += (t1 - t0) / 1e6;
    archiveSeconds += (t2 - t1) / 1e6;
  }
  const double nodes = static_cast<double>(state.iterations()) * kProjectNodes;
  if (restoreSeconds > 0) state.counters["lim:load_nodes_per_s"] = nodes / restoreSeconds;
  if (archiveSeconds > 0) state.counters["lim:save_nodes_per_s"] = nodes / archiveSeconds;
  server.Cleanup();
}

// The project session's load (counts, hooks, history) and save of the same project.
void BM_Project5000Cues_LoadAndSave(benchmark::State& state) {
  const Message& project = ProjectMessage();
  BatchRig rig;
  if (!project.HasNames() || !rig.Start()) return state.SkipWithError("no project");
  double loadSeconds = 0, saveSeconds = 0;
  for (auto _ : state) {
    // The session still holds the project of the previous pass when it loads again, so from the
    // second pass on whatever the load does with the old tree is in its time.
    const uint64 t0 = GetRunTime64();
    (void)rig.project->LoadProjectFromMessage(rig.requester->GetHostName(), project, true);
    const uint64 t1 = GetRunTime64();
    Message saved;
    (void)rig.project->SaveProjectToMessage(saved, true);
    const uint64 t2 = GetRunTime64();
    loadSeconds += (t1 - t0) / 1e6;
    saveSeconds += (t2 - t1) / 1e6;
  }
  const double nodes = static_cast<double>(state.iterations()) * kProjectNodes;
  if (loadSeconds > 0) state.counters["fig:load_nodes_per_s"] = nodes / loadSeconds;
  if (saveSeconds > 0) state.counters["fig:save_nodes_per_s"] = nodes / saveSeconds;
}

BENCHMARK(BM_Project5000Cues_RestoreArchivesAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Project5000Cues_LoadAndSave)->Unit(benchmark::kMillisecond);

// ---- The frames' log lines on the hub link.

constexpr int kFrameLines = 100000;

// FrameLogStream: kFrameLines log lines of the frames as the hub sends them, in reads of the
// framing gateway's input size.
std::vector<std::string> FrameLogStream() {
  std::string all;
  for (int i = 0; i < kFrameLines; i++) {
    // The text of the longest line, &wFrame 7: fader 99999 moved, has 28 characters. It fits the
    // buffer, and the length byte written below stays under 128, as a data byte inside a sysex
    // message must.
    char text[64];
    const int n = snprintf(text, sizeof(text), "&wFrame %d: fader %d moved", i % 8, i);
    vexo::LegacySysex sx;
    (void)sx.PutHead(vexo::SYSEX_TARGET_HOST, vexo::SYSSUB, static_cast<uint8>(i % 8));
    const uint8 head[2] = {1, static_cast<uint8>(n)};
    (void)sx.PutData(head, 2);
    (void)sx.PutData(reinterpret_cast<const uint8*>(text), static_cast<uint32>(n));
    (void)sx.PutTail();
    // The messages are joined without gaps, so that the reads can be cut from one continuous
    // stream.
    all.append(reinterpret_cast<const char*>(sx.GetBytes()), sx.GetNumBytes());
  }
  std::vector<std::string> reads;
  const size_t size = tqserverd::TQSysexMessageIOGateway::kInputBufferSize;
  // The cuts fall at fixed distances and not at message ends, so a line can begin in one read and
  // finish in the next, as on a real link. The last piece is simply shorter.
  for (size_t at = 0; at < all.size(); at += size) reads.push_back(all.substr(at, size));
  return reads;
}

// The framing alone: the same stream cut into messages that nobody acts on.
class CountingSysexGateway : public tqserverd::TQSysexMessageIOGateway {
 public:
  status_t SysexReceived(AbstractGatewayMessageReceiver&, const uint8*, uint32, int32,
                         uint64*) override {
    // The message goes no further, which leaves the cost of finding its start and end.
    messages++;
    return B_NO_ERROR;
  }
  status_t ParseMessage(const MessageRef&) override { return B_NO_ERROR; }
  int64 messages = 0;
};

// The frame session's gateway, counting the reads that end with a subscription push.
class PushCountingGateway : public vexo::SysexKZ700CueProjectIOGateway {
 public:
  using SysexKZ700CueProjectIOGateway::SysexKZ700CueProjectIOGateway;
  void EndSysexReceivedBatch(AbstractGatewayMessageReceiver& receiver) override {
    // The pending flag is looked at before the base class runs, because handling the end of the
    // batch is what does the push.
    if (IsPushPending()) pushes++;
    SysexKZ700CueProjectIOGateway::EndSysexReceivedBatch(receiver);
  }
  int64 pushes = 0;
};

// Feed: every read through the gateway, with the pulse of the server loop (which trims the log)
// after each when given; the number of reads.
int64 Feed(AbstractMessageIOGateway& gateway, AbstractGatewayMessageReceiver& receiver,
           const std::vector<std::string>& reads, AbstractReflectSession* pulsed = nullptr) {
  // The reference io owns the object; the raw pointer is kept only to add the chunks and stays
  // valid as long as io does.
  testing::ScriptedDataIO* scripted = new testing::ScriptedDataIO;
  DataIORef io(scripted);
  for (const std::string& r : reads) scripted->AddChunk(r);
  gateway.SetDataIO(io);
  int64 n = 0;
  // Input ends when the script has no chunk left and DoInput returns nothing more. The read number
  // doubles as a clock for the pulse, so time rises by one with each read and does not depend on
  // the machine.
  while (gateway.DoInput(receiver) > 0) {
    n++;
    if (pulsed != nullptr) pulsed->Pulse(static_cast<uint64>(n), static_cast<uint64>(n));
  }
  return n;
}

void BM_FrameLogLines_FramingAlone(benchmark::State& state) {
  const std::vector<std::string> reads = FrameLogStream();
  int64 lines = 0;
  for (auto _ : state) {
    CountingSysexGateway gateway;
    testing::RecordingReceiver receiver;
    (void)Feed(gateway, receiver, reads);
    // The lines are taken from the gateway's own count, so messages it failed to cut out of the
    // stream would lower the rate.
    lines += gateway.messages;
  }
  state.counters["lim:lines_per_s"] = benchmark::Counter(static_cast<double>(lines),
                                                         benchmark::Counter::kIsRate);
}

// The frame session's gateway: every line becomes an entry of the project log, with one console
// subscribed to the log; one subscription push per read, and the server loop's pulse after each
// read, which keeps the log at its trimmed size. A fresh server for every pass.
void BM_FrameLogLines_IntoProjectLog(benchmark::State& state) {
  // Static, so that it outlives the sessions of every pass that are given its address.
  static vexo::ProxyControlPointValueUpdateGateway mixer(B_NO_ERROR);
  const std::vector<std::string> reads = FrameLogStream();
  int64 lines = 0, readCount = 0, pushes = 0;
  for (auto _ : state) {
    // Server, sessions and subscription are made anew for each pass with the clock stopped, so the
    // log starts empty every time.
    state.PauseTiming();
    std::unique_ptr<vexo::CueServer> server(new vexo::CueServer);
    Message projectState, logState;
    Ref<vexo::SysexKZ700CueProjectSession> project(new vexo::SysexKZ700CueProjectSession(
        "", &mixer, 1, projectState, logState, "default", vexo::CUE_DEFAULT_OPTIONS));
    Ref<vexo::CueClientSession> console(new vexo::CueClientSession);
    Message subscribe(PR_COMMAND_SETPARAMETERS);
    (void)subscribe.AddBool("SUBSCRIBE:/*/*/vtproj/log/*", true);
    if (server->AddNewSession(project, -1) != B_NO_ERROR ||
        server->AddNewSession(console, -1) != B_NO_ERROR) {
      state.SkipWithError("no session");
      break;
    }
    // The subscription is handed to the session as if it had come from its own console, since this
    // session has no socket. It must be in place before the first line, or there would be nothing
    // to push.
    console->MessageReceivedFromGateway(GetMessageFromPool(subscribe), nullptr);
    PushCountingGateway gateway(project());
    state.ResumeTiming();
    readCount += Feed(gateway, *project, reads, project());
    state.PauseTiming();
    lines += kFrameLines;
    pushes += gateway.pushes;
    // The sessions leave the server first and the project is then detached from the mixer, all off
    // the clock.
    server->Cleanup();
    project->SetMixerGateway(nullptr, false);
    state.ResumeTiming();
  }
  state.counters["fig:lines_per_s"] = benchmark::Counter(static_cast<double>(lines),
                                                         benchmark::Counter::kIsRate);
  // Both ratios fall back to 0 when nothing was pushed or read. With one push per read the second
  // is 1, and the first is then the mean number of lines in a read.
  state.counters["lines_per_push"] =
      (pushes > 0) ? static_cast<double>(lines) / static_cast<double>(pushes) : 0.0;
  state.counters["pushes_per_read"] =
      (readCount > 0) ? static_cast<double>(pushes) / static_cast<double>(readCount) : 0.0;
}

BENCHMARK(BM_FrameLogLines_FramingAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLogLines_IntoProjectLog)->Unit(benchmark::kMillisecond);

// ---- The log page and discovery.

// FillLogHolder: a log at the size it is trimmed from: 1,050 entries of usual length.
void FillLogHolder(vexo::testing::LogHolder& holder) {
  // Varied on purpose of the page: the first argument runs from 1 to 5, every third entry has a
  // second text, and the text contains quotes and angle brackets. The stamps rise by 1,000,000
  // from entry to entry, so no two are equal.
  for (int i = 0; i < 1050; i++) {
    (void)holder.Append(vexo::testing::LogEntry(
        static_cast<uint8>(1 + i % 5), "Cue 12 \"Opening <A>\" recalled from console 10.0.0.5",
        (i % 3 == 0) ? "fader moved while recalling" : "", 1767323045000000ll + i * 1000000ll));
  }
}

void BM_LogPageBuild_1050Entries(benchmark::State& state) {
  ReflectServer server;
  Ref<vexo::testing::LogHolder> holder(new vexo::testing::LogHolder);
  (void)server.AddNewSession(holder, -1);
  FillLogHolder(*holder);
  size_t bytes = 0;
  for (auto _ : state) {
    // The page string is new in each pass, so growing it to full size is part of the figure.
    std::string page;
    (void)vexo::BuildLogPageReply(*holder->GetLogNode(), "2026/12/27 10:00:00", page);
    bytes = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  server.Cleanup();
}

// Pages served on the log port, one connection per page, read to the end.
void BM_LogPageServed_1050Entries(benchmark::State& state) {
  testing::StoppableServer server;
  // Listens on the loopback address only.
  server.SetAcceptInterfaceAddress(Inet_AtoN("127.0.0.1"));
  Ref<vexo::testing::LogHolder> holder(new vexo::testing::LogHolder);
  (void)server.AddNewSession(holder, -1);
  FillLogHolder(*holder);
  ReflectSessionFactoryRef factory(new vexo::LogClientSessionFactory);
  // Port 0 lets the system choose a free port; the clients ask the factory for it. Session, log
  // and port are all set up before the loop thread starts, so this thread does not touch the
  // server while it runs.
  if (server.PutAcceptFactory(0, factory) != B_NO_ERROR) {
    state.SkipWithError("no log port");
    return;
  }
  testing::LoopThread loop(server);
  loop.Start();
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    const int s = Connect(Inet_AtoN("127.0.0.1"), factory->GetPort());
    if (s < 0) {
      state.SkipWithError("no connection");
      break;
    }
    // The page has no length that the client checks: it reads until the server closes the
    // connection, so the whole page is in the time.
    while (recv(s, buf.data(), buf.size(), 0) > 0) {
    }
    CloseSocket(s);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  (void)loop.Stop();
}

// Discovery: one ping out, its reply back, on loopback.
void BM_DiscoveryReply(benchmark::State& state) {
  testing::StoppableServer server;
  const int sock = CreateUDPSocket();
  uint16 port = 0;
  vexo::UDPBroadcastSessionRef session(new vexo::UDPBroadcastSession(""));
  // The system picks the port here too and stores it in port, which the pings are sent to. The
  // session then works on this bound socket.
  if (sock < 0 || BindUDPSocket(sock, 0, &port, Inet_AtoN("127.0.0.1")) != B_NO_ERROR ||
      server.AddNewSession(session, sock) != B_NO_ERROR) {
    CloseSocket(sock);
    state.SkipWithError("no discovery socket");
    return;
  }
  testing::LoopThread loop(server);
  loop.Start();
  const int console = CreateUDPSocket();
  (void)BindUDPSocket(console, 0, nullptr, Inet_AtoN("127.0.0.1"));
  Message ping(PR_COMMAND_PING);
  (void)ping.AddString("pingtag", "console 7");
  // The ping is flattened once, so the loop times the trip and the server's work but not the
  // making of the request.
  std::vector<uint8> flat(ping.FlattenedSize());
  ping.Flatten(flat.data());
  std::vector<uint8> reply(4096);
  // One ping is under way at a time, so the time of a pass is the delay of a single question and
  // its answer.
  for (auto _ : state) {
    (void)SendDataUDP(console, flat.data(), static_cast<uint32>(flat.size()), true,
                      Inet_AtoN("127.0.0.1"), port);
    if (ReceiveDataUDP(console, reply.data(), static_cast<uint32>(reply.size()), true) <= 0) {
      state.SkipWithError("no reply");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  CloseSocket(console);
  (void)loop.Stop();
}

// The three results are in microseconds; CuedReporter divides 1,000,000 by the last two to get
// rates, so a change of unit here would falsify its line.
BENCHMARK(BM_LogPageBuild_1050Entries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogPageServed_1050Entries)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DiscoveryReply)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- Recalled subcues' wait/fade commands through the isolates watcher: 1,000 commands, each
// with the wait and fade times of 128 inputs, forwarded to mixerd while 64 inputs are isolated,
// beside the same commands forwarded with nothing isolated (sent on as they are).
constexpr int kRecalledSubcues = 1000;
constexpr int kTimedInputs = 128;
constexpr int kIsolatedInputs = 64;

class CountingMixer : public vexo::INetworkTransmitter {
 public:
  void BeginNetworkSendBatch(vexo::NetworkLinkTag) override {}
  void EndNetworkSendBatch(vexo::NetworkLinkTag) override {}
  status_t SendMessageToNetwork(const MessageRef&, vexo::NetworkLinkTag) override {
    // The count is the only trace a message leaves, and the callers compare it with what they
    // expect.
    sent++;
    return B_NO_ERROR;
  }
  bool IsOutputQueueEmpty(vexo::NetworkLinkTag) const override { return true; }
  uint64 sent = 0;
};

void WaitFadeRecalls(benchmark::State& state, bool isolated) {
  CountingMixer mixer;
  vexo::CompleteControlPointValueUpdateGateway gateway(nullptr, &mixer, vexo::kMixerLinkTag, 100);
  gateway.ConnectedToNetwork(vexo::kMixerLinkTag);
  // The reference below takes ownership of the watcher. The plain pointer is kept for its own
  // methods, while the reference is what SendWaitFadeCommand wants as its filter.
  vexo::KZ700CueProjectSession::IsolatesWatcher* watcher =
      new vexo::KZ700CueProjectSession::IsolatesWatcher(&gateway);
  const vexo::AddressFilterRef filter(watcher);
  if (isolated) {
    // Isolates the even inputs 0, 2, up to 126, which is every second one of the 128 inputs that
    // the commands address. The watcher is told directly, without a mixer.
    for (int16 i = 0; i < kIsolatedInputs; i++) {
      watcher->ControlPointValueUpdated(vexo::ControlPointAddress(vexo::kz::Input,
                                                                  vexo::kz::Isolate, i * 2),
                                        vexo::MakeInt32Value(1));
    }
  }
  std::vector<MessageRef> commands;
  for (int s = 0; s < kRecalledSubcues; s++) {
    vexo::ListAddressSet addresses;
    vexo::ListValueSet values;
    for (int16 i = 0; i < kTimedInputs; i++) {
      // Two addresses for each input, one for each timing, so a command carries 256 address and
      // value pairs.
      for (int16 timing : {vexo::kz::WaitTime, vexo::kz::FadeTime}) {
        (void)addresses.AddAddress(
            vexo::ControlPointAddress(timing, vexo::kz::Input, vexo::kz::Level, i));
        (void)values.AddValue(vexo::MakeInt32Value(s + i));
      }
    }
    commands.push_back(DeflateMessage(
        vexo::MakeSetsCommand(vexo::RECALL_WAIT_FADE_COMMAND_CODE, &addresses, &values), 6));
  }
  // Whatever the set-up sent is forgotten, because the check after the loop needs the exact number
  // of commands.
  mixer.sent = 0;
  for (auto _ : state) {
    for (const MessageRef& c : commands) (void)watcher->SendWaitFadeCommand(c, filter);
  }
  // Each command must lead to exactly one message, also with 64 inputs isolated, since 64 others
  // are left in it: 10 passes have to give 10,000.
  if (mixer.sent != static_cast<uint64>(state.iterations()) * kRecalledSubcues) {
    state.SkipWithError("commands lost");
  }
  state.counters["commands_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecalledSubcues, benchmark::Counter::kIsRate);
}

void BM_WaitFadeRecalls_1000Subcues_NothingIsolated(benchmark::State& state) {
  WaitFadeRecalls(state, false);
}
void BM_WaitFadeRecalls_1000Subcues_64InputsIsolated(benchmark::State& state) {
  WaitFadeRecalls(state, true);
}
BENCHMARK(BM_WaitFadeRecalls_1000Subcues_NothingIsolated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitFadeRecalls_1000Subcues_64InputsIsolated)->Unit(benchmark::kMillisecond);

// ---- Multitrack bookkeeping: 1,000 deck subcues (4 sounding entries each, units 0 to 3)
// played by 2,000 cues (two decks each). The pulse that follows an edit of every deck finds the
// cues that play them and gives each its merged channel summary: once when every summary is
// already right (nothing stored), once when every cue must be stored again. The file-name
// replace over the 1,000 decks beside the least it must do: read, archive and deflate each deck.
constexpr int kBenchDecks = 1000;
constexpr int kBenchDeckCues = 2000;
// Four entries in each of 1,000 decks, all under the names that the replace benchmark looks for.
constexpr int kBenchDeckEntries = 4;

vexo::TapeloomDeckData BenchDeck(int d, const char* take) {
  vexo::TapeloomDeckData deck;
  (void)deck.units.AddRange(vexo::IndexRange(static_cast<int16>(d % 4), static_cast<int16>(d % 4)));
  (void)deck.decks.AddRange(vexo::IndexRange(0, 0));
  // Neighbouring entries share a channel and the numbers wrap at 64: deck 63 has 63 and 0 in its
  // first entry and 0 and 1 in its second. Merging the channels therefore has to deal with
  // duplicates.
  for (int e = 0; e < kBenchDeckEntries; e++) {
    vexo::TapeloomDeckEntryRef entry(new vexo::TapeloomDeckEntry);
    entry->channelMode = vexo::TAPELOOM_CHANNEL_MODE_FIXED;
    (void)entry->playChannels.AddTail(static_cast<int16>((d + e) % 64));
    (void)entry->playChannels.AddTail(static_cast<int16>((d + e + 1) % 64));
    char name[64];
    std::snprintf(name, sizeof(name), "show/%s_deck%d_%d.wav", take, d, e);
    // The take is the part of the name that the file-name replace swaps; deck and entry numbers
    // keep the names distinct.
    entry->argument = name;
    (void)deck.entries.Put(static_cast<uint8>(e), entry);
  }
  return deck;
}

MessageRef BenchDeckPayload(const vexo::TapeloomDeckData& deck) {
  MessageRef archive = GetMessageFromPool();
  (void)deck.SaveToArchive(*archive);
  // The type is stamped after the archive has been filled and before it is deflated.
  archive->what = vexo::VEXO_SUBCUE_TYPE_TAPELOOM_DECK;
  return DeflateMessage(archive, 6);
}

struct DeckRig {
  CountingMixer mixer;
  vexo::CompleteControlPointValueUpdateGateway gateway{nullptr, &mixer, vexo::kMixerLinkTag, 100};
  vexo::CueServer server;
  Message projectState;
  Message logState;
  Ref<vexo::SysexKZ700CueProjectSession> project;

  bool Start() {
    // The link is up before the project session exists, so the session meets a connected gateway
    // from the start.
    gateway.ConnectedToNetwork(vexo::kMixerLinkTag);
    project.SetRef(new vexo::SysexKZ700CueProjectSession(
        "", &gateway, 1, projectState, logState, "default", vexo::CUE_DEFAULT_OPTIONS));
    if (server.AddNewSession(project, -1) != B_NO_ERROR) return false;
    char path[64];
    for (int d = 0; d < kBenchDecks; d++) {
      std::snprintf(path, sizeof(path), "vtproj/default/subcues/%d/scd", d);
      if (project->SetDataNode(path, BenchDeckPayload(BenchDeck(d, "take1")), true, true,
                               false) != B_NO_ERROR) {
        return false;
      }
    }
    for (int c = 0; c < kBenchDeckCues; c++) {
      std::snprintf(path, sizeof(path), "vtproj/default/cues/%d", c);
      if (project->SetDataNode(path, GetMessageFromPool(vexo::FourCC("dbod")), true, true,
                               false) != B_NO_ERROR) {
        return false;
      }
      for (int e = 0; e < 2; e++) {
        std::snprintf(path, sizeof(path), "vtproj/default/cues/%d/%d", c, e);
        // Cue 5 plays decks 5 and 36. The two are never the same deck, and because 7 and 1,000
        // share no factor each deck is met twice by the first formula and twice by the second, so
        // four cues play it.
        MessageRef entry = GetMessageFromPool(vexo::FourCC("dbof"));
        (void)entry->AddInt32("se_scid", (e == 0) ? c % kBenchDecks : (c * 7 + 1) % kBenchDecks);
        if (project->SetDataNode(path, entry, true, true, false) != B_NO_ERROR) return false;
      }
    }
    // The first pulse gives the cues their summaries outside the timed loop. Start succeeds only
    // if no cue is left waiting after it, which the unchanged case relies on.
    Pulse();
    return project->GetTapeloomCuesToRefresh().IsEmpty();
  }
  ~DeckRig() { server.Cleanup(); }
  void Pulse() {
    const uint64 now = GetRunTime64();
    project->Pulse(now, now);
  }
  // Every deck edited: the next pulse finds their cues.
  void TagAllDecks() {
    // Puts the ids straight into the project's own list of edited decks, so no deck has to be
    // written to set off the work.
    for (int d = 0; d < kBenchDecks; d++) {
      (void)project->GetTapeloomSubcuesToTag().Put(static_cast<int16>(d), true);
    }
  }
  // Every cue without its summary, as if none had been given yet (the tree is not told).
  void ForgetCueSummaries() {
    DataNode* cues = project->GetDataNode("vtproj/default/cues");
    auto it = cues->GetChildren()->GetIterator();
    for (const DataNodeRef* cue; (cue = it.GetNextValue()) != nullptr;) {
      // The field is removed from a copy that then replaces the old Message, because others may
      // hold a reference to the stored one.
      MessageRef copy = GetMessageFromPool(*(*cue)->GetData());
      (void)copy->RemoveName(vexo::VEXO_CUE_FIELD_TAPELOOM_CHANNELS);
      (*cue)->SetData(copy, nullptr, false);
    }
  }
};

void TapeloomPulse(benchmark::State& state, bool store) {
  DeckRig rig;
  if (!rig.Start()) return state.SkipWithError("no project");
  for (auto _ : state) {
    // Without the summaries every cue has to be stored again; when store is false they are still
    // right from Start or the previous pass, and the pulse only finds that out.
    if (store) {
      state.PauseTiming();
      rig.ForgetCueSummaries();
      state.ResumeTiming();
    }
    rig.TagAllDecks();
    rig.Pulse();
  }
  // Cue 5 stands for all of them. When the summaries were taken away, the field can only be there
  // because the pulse put it back.
  const Message* cue = rig.project->GetDataNode("vtproj/default/cues/5")->GetData()();
  if (!cue->HasName(vexo::VEXO_CUE_FIELD_TAPELOOM_CHANNELS)) {
    return state.SkipWithError("no summary");
  }
  state.counters["fig:cues_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBenchDeckCues, benchmark::Counter::kIsRate);
}

void BM_TapeloomPulse_2000Cues_SummariesUnchanged(benchmark::State& state) {
  TapeloomPulse(state, false);
}
void BM_TapeloomPulse_2000Cues_EveryCueStored(benchmark::State& state) {
  TapeloomPulse(state, true);
}

void BM_FileNameReplace_1000Decks(benchmark::State& state) {
  DeckRig rig;
  if (!rig.Start()) return state.SkipWithError("no project");
  Message request;
  (void)request.AddString(PR_NAME_KEYS, "vtproj/default/subcues/*/scd");
  // Each pair is the text to look for and the text to put in its place. Alternating between them
  // gives every pass 1,000 decks to change; a repeated forward replace would find nothing after
  // the first.
  String forth[2] = {"take1", "take2"};
  String back[2] = {"take2", "take1"};
  bool odd = false;
  for (auto _ : state) {
    odd = !odd;
    (void)rig.project->VisitRequestPaths(
        request, vexo::KZ700CueProjectSession::ReplaceTapeloomFileNamesCallbackFunc,
        odd ? forth : back);
  }
  // Deck 3 is read back from the tree. After an odd number of passes its first name must contain
  // take2, after an even number take1.
  vexo::TapeloomDeckData deck;
  MessageRef stored = InflateMessage(rig.project->GetDataNode("vtproj/default/subcues/3/scd")
                                         ->GetData());
  if (!stored.IsValid() || deck.SetFromArchive(*stored) != B_NO_ERROR ||
      (*deck.entries.GetValue(0))->argument.IndexOf(odd ? "take2" : "take1") < 0) {
    return state.SkipWithError("names not replaced");
  }
  state.counters["fig:decks_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBenchDecks, benchmark::Counter::kIsRate);
}

// The least a replace does per deck: inflate and read it, archive and deflate it again.
void BM_DeckReadAndStoreAlone_1000Decks(benchmark::State& state) {
  // The payloads are made in advance and never changed, so each pass reads the same decks and
  // throws its result away.
  std::vector<MessageRef> payloads;
  for (int d = 0; d < kBenchDecks; d++) payloads.push_back(BenchDeckPayload(BenchDeck(d, "take1")));
  for (auto _ : state) {
    for (const MessageRef& p : payloads) {
      vexo::TapeloomDeckData deck;
      MessageRef inflated = InflateMessage(p);
      (void)deck.SetFromArchive(*inflated);
      // Uses the same function that made the payloads, so the deck is archived and deflated in the
      // same way; the tree and the replace itself are what this run leaves out.
      benchmark::DoNotOptimize(BenchDeckPayload(deck));
    }
  }
  state.counters["lim:decks_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBenchDecks, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TapeloomPulse_2000Cues_SummariesUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapeloomPulse_2000Cues_EveryCueStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileNameReplace_1000Decks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeckReadAndStoreAlone_1000Decks)->Unit(benchmark::kMillisecond);

// HubLinkRig: the sysex project session on a server, its hub link one end of a socket pair
// (theirs the other end), its mixer gateway a proxy that accepts everything.
struct HubLinkRig {
  vexo::CueServer server;
  Message projectState, logState;
  Ref<vexo::SysexKZ700CueProjectSession> project;
  int theirs = -1;
  bool Start() {
    // Shared by all rigs and never destroyed before them, since each session keeps its address.
    static vexo::ProxyControlPointValueUpdateGateway mixer(B_NO_ERROR);
    project.SetRef(new vexo::SysexKZ700CueProjectSession(
        "", &mixer, 1, projectState, logState, "default", vexo::CUE_DEFAULT_OPTIONS));
    // The session is added with ours as its socket, while theirs stays with the rig. The second
    // call is skipped when no pair could be made.
    int ours = -1;
    return CreateConnectedSocketPair(ours, theirs, false) == B_NO_ERROR &&
           server.AddNewSession(project, ours) == B_NO_ERROR;
  }
  ~HubLinkRig() {
    server.Cleanup();
    // Closed after the server has let go of the session, and only if Start got as far as opening
    // it.
    if (theirs >= 0) CloseSocket(theirs);
  }
};

// DrainHubLink: what the session's hub link holds is written and read back from theirs until
// both are empty; each chunk read goes to take(bytes, count).
template <typename Take>
void DrainHubLink(vexo::SysexKZ700CueProjectSession& project, int theirs, Take take) {
  static uint8 sink[1 << 16];
  for (;;) {
    // Asked before the write, so the loop ends only when nothing was waiting and nothing could be
    // read. Writing and reading take turns because the socket holds a limited amount: a large
    // output would otherwise stop halfway.
    const bool pending = project.GetGateway()->HasBytesToOutput();
    if (pending) (void)project.DoOutput(~0u);
    const ssize_t n = read(theirs, sink, sizeof(sink));
    if (n > 0) {
      take(sink, n);
    } else if (!pending) {
      return;
    }
  }
}

// ---- Recalls through the hub link: 1,000 'CueG' commands, each recalling one cue at once on
// frame 2, handled by the sysex project session until their bytes are on the hub link's socket.
constexpr int kRecallCommands = 1000;

// Recalls: through the command handler ('CueG' messages), or the recall operation called
// directly with the same cues and players (the frame messages alone).
void RecallsThroughTheHubLink(benchmark::State& state, bool commands) {
  HubLinkRig rig;
  vexo::TargetDSPSet frame;
  // Recalls go to the current targets, so frame 2 must be pushed before the first of them; it is
  // the one target and each recall then makes one message.
  frame.SetDSPTargetted(2, true);
  if (!rig.Start() || rig.project->PushTargetSet(frame) != B_NO_ERROR) {
    state.SkipWithError("no session");
    return;
  }
  const Ref<vexo::SysexKZ700CueProjectSession>& project = rig.project;
  const int theirs = rig.theirs;
  std::vector<MessageRef> recalls;
  for (int i = 0; i < kRecallCommands; i++) {
    MessageRef m = GetMessageFromPool(korvel::FourCC("CueG"));
    char path[48];
    // Cues 1 to 500 and players 0 to 3 in turn: command 501 recalls cue 2 on player 1. The direct
    // branch uses the same formulas, so both send the same recalls.
    std::snprintf(path, sizeof(path), "vtproj/default/cues/%i", 1 + i % 500);
    (void)m->AddString(PR_NAME_KEYS, path);
    (void)m->AddBool("nodelay", true);
    (void)m->AddInt32("clplayerid", i % 4);
    recalls.push_back(m);
  }
  uint64 bytes = 0;
  auto drain = [&]() {
    DrainHubLink(*project, theirs, [&](const uint8*, ssize_t n) { bytes += static_cast<uint64>(n); });
  };
  // Bytes from the session's start and the change of targets are taken off the link and forgotten,
  // as the total is checked exactly at the end.
  drain();
  bytes = 0;
  for (auto _ : state) {
    if (commands) {
      // The Messages are built before the loop and handed in again in each pass, so the difference
      // between the two branches is the handling of a command.
      for (const MessageRef& r : recalls) project->MessageReceivedFromSession(*project, r, nullptr);
    } else {
      for (int i = 0; i < kRecallCommands; i++) {
        project->RecallCue(static_cast<int16>(i % 4), 1 + i % 500, true);
      }
    }
    // Inside the timed loop, so a recall counts only once its bytes have gone through the socket.
    drain();
  }
  // One recall is 11 bytes on the link: F0 1F 7E, subsystem, target, command, cue, player,
  // checksum, F7.
  if (bytes != static_cast<uint64>(state.iterations()) * kRecallCommands * 11) {
    state.SkipWithError("recalls lost");
  }
  state.counters["recalls_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecallCommands, benchmark::Counter::kIsRate);
}
void BM_RecallCommands_1000CuesThroughTheHubLink(benchmark::State& state) {
  RecallsThroughTheHubLink(state, true);
}
void BM_RecallCommands_1000CuesRecalledDirectly(benchmark::State& state) {
  RecallsThroughTheHubLink(state, false);
}
BENCHMARK(BM_RecallCommands_1000CuesThroughTheHubLink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecallCommands_1000CuesRecalledDirectly)->Unit(benchmark::kMillisecond);

// ---- Flash: the managed save of a project of about 2 MB (2,000 cues with 1 KB comments that do
// not compress) to the local frame over the hub link, and its read-back: the frame's answer fed
// to the session, rebuilt, checked, inflated and loaded in place of the project.
constexpr int kFlashCues = 2000;

void FlashSaveAndReadBack(benchmark::State& state, bool readBack) {
  HubLinkRig rig;
  if (!rig.Start()) {
    state.SkipWithError("no session");
    return;
  }
  const Ref<vexo::SysexKZ700CueProjectSession>& project = rig.project;
  const int theirs = rig.theirs;
  uint32 seed = 12345;
  for (int i = 0; i < kFlashCues; i++) {
    vexo::VexoCue cue;
    char comment[1025];
    for (int c = 0; c < 1024; c++) {
      // A simple number generator with a fixed start, so every run saves the same text. The
      // characters lie between 33 and 122 and follow no pattern that deflating could use; 2,000
      // comments of 1,024 characters make 2,048,000 bytes.
      seed = seed * 1103515245u + 12345u;
      comment[c] = static_cast<char>(33 + (seed >> 16) % 90);
    }
    comment[1024] = '\0';
    (void)cue.SetComment(comment);
    char path[48];
    std::snprintf(path, sizeof(path), "vtproj/default/cues/%i", i + 1);
    (void)project->SetDataNode(path, vexo::ArchiveObject(cue), true, true, true);
  }
  std::vector<uint8> wire;
  auto drain = [&]() {
    DrainHubLink(*project, theirs, [&](const uint8* b, ssize_t n) { wire.insert(wire.end(), b, b + n); });
  };
  // Empties the link of what filling the project has sent, so that wire holds nothing but the save
  // that follows.
  drain();
  wire.clear();
  (void)project->SaveProjectToFlash(true);
  drain();
  // The frame's answer: each upload message again, from frame 59, with the answer's commands.
  std::vector<uint8> answer;
  for (size_t at = 0; at < wire.size();) {
    // Looks for the F7 that ends a message. An incomplete last message, or one too short to have a
    // command and a checksum, ends the conversion.
    size_t end = at;
    while (end < wire.size() && wire[end] != 0xF7) end++;
    if (end >= wire.size() || end - at < 8) break;
    vexo::LegacySysex sx;
    if (sx.PutHead(vexo::SYSEX_TARGET_HOST, vexo::VT4SUB, 59) != B_NO_ERROR) break;
    // The command is the sixth byte and is moved from the range starting at 12 to the one starting
    // at V: 12 becomes V, 13 becomes W.
    const uint8 command = static_cast<uint8>(wire[at + 5] - 12 + 'V');
    (void)sx.PutByte(command);
    (void)sx.PutData(&wire[at + 6], static_cast<uint32>(end - 1 - (at + 6)));
    (void)sx.PutTail();
    // The copied bytes start after the command and stop before the old checksum, which would not
    // fit the new head and command: with at 0 and end 20, these are bytes 6 to 18. PutTail closes
    // the message anew.
    answer.insert(answer.end(), sx.GetBytes(), sx.GetBytes() + sx.GetNumBytes());
    at = end + 1;
  }
  const size_t saved = wire.size();
  for (auto _ : state) {
    if (!readBack) {
      // The buffer is emptied in each pass, or it would collect every save.
      wire.clear();
      (void)project->SaveProjectToFlash(true);
      drain();
      continue;
    }
    size_t written = 0;
    // The answer is larger than the socket takes at once, so writing a part and letting the
    // session read take turns. A write that finds the socket full returns no bytes, leaves written
    // as it is and is tried again after the read.
    while (written < answer.size()) {
      const ssize_t w = write(theirs, answer.data() + written, answer.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      (void)project->DoInput(*project, ~0u);
    }
    // Reads what was still in the socket after the last write, which completes the answer.
    while (project->DoInput(*project, ~0u) > 0) {
    }
    drain();
  }
  // The last cue must be there after the read-back, which shows that the load did not stop early.
  if (project->GetDataNode("vtproj/default/cues/2000") == nullptr) state.SkipWithError("lost");
  state.counters["wire_MB"] = static_cast<double>(saved) / 1e6;
}
void BM_FlashManagedSave_2MBProject(benchmark::State& state) { FlashSaveAndReadBack(state, false); }
void BM_FlashReadBackAndLoad_2MBProject(benchmark::State& state) {
  FlashSaveAndReadBack(state, true);
}
// Three passes are enough for work this long. The fixed number adds /iterations:3 to the names,
// and CuedReporter asks for them in that form.
BENCHMARK(BM_FlashManagedSave_2MBProject)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlashReadBackAndLoad_2MBProject)->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints how much longer the same storage commands take through cued than on a bare server.
class CuedReporter : public vexo::bench::TimeKeepingReporter {
 public:
  // The base class finishes first. A comparison is printed only when its times are above zero,
  // which skips benchmarks that have no result and keeps the divisions valid.
  void Finalize() override {
    TimeKeepingReporter::Finalize();
    // The text must equal the registered name, suffix included; otherwise the line silently
    // disappears from the output.
    const double bare = TimeOf("BM_StorageCommands_BareStorageServer/real_time");
    const double cued = TimeOf("BM_StorageCommands_Cued/real_time");
    if (bare > 0 && cued > 0) {
      std::printf("cued / bare storage server, same storage commands: %.2f x the time\n",
                  cued / bare);
    }
    const double capture = TimeOf("BM_CueRecapture_200SubcuesOf100Points");
    const double request = TimeOf("BM_ValueRequest_20000Points");
    if (capture > 0 && request > 0) {
      std::printf("cue re-capture / one request of the same 20,000 points: %.2f x the time\n",
                  capture / request);
    }
    const double framing = TimeOf("BM_FrameLogLines_FramingAlone");
    const double logged = TimeOf("BM_FrameLogLines_IntoProjectLog");
    if (framing > 0 && logged > 0) {
      std::printf("100,000 frame log lines into the project log / framed alone: %.2f x the "
                  "time\n",
                  logged / framing);
    }
    const double plain = TimeOf("BM_WaitFadeRecalls_1000Subcues_NothingIsolated");
    const double filtered = TimeOf("BM_WaitFadeRecalls_1000Subcues_64InputsIsolated");
    if (plain > 0 && filtered > 0) {
      std::printf("1,000 wait/fade recalls with 64 isolated inputs / with none: %.2f x the time\n",
                  filtered / plain);
    }
    const double replace = TimeOf("BM_FileNameReplace_1000Decks");
    const double decks = TimeOf("BM_DeckReadAndStoreAlone_1000Decks");
    if (replace > 0 && decks > 0) {
      std::printf("file-name replace over 1,000 decks / reading and storing them alone: %.2f x "
                  "the time\n",
                  replace / decks);
    }
    const double unchanged = TimeOf("BM_TapeloomPulse_2000Cues_SummariesUnchanged");
    if (unchanged > 0) {
      // The time is in milliseconds: 40 ms for 2,000 cues gives 2000 * 1000 / 40 = 50,000 cues per
      // second.
      std::printf("multitrack pulse, 1,000 decks edited, 2,000 cues: %.2f ms (%.0f cues/s)\n",
                  unchanged, 2000.0 * 1000.0 / unchanged);
    }
    const double handled = TimeOf("BM_RecallCommands_1000CuesThroughTheHubLink");
    const double direct = TimeOf("BM_RecallCommands_1000CuesRecalledDirectly");
    if (handled > 0 && direct > 0) {
      std::printf("1,000 recall commands / the same recalls sent directly: %.2f x the time\n",
                  handled / direct);
    }
    const double save = TimeOf("BM_FlashManagedSave_2MBProject/iterations:3");
    const double back = TimeOf("BM_FlashReadBackAndLoad_2MBProject/iterations:3");
    if (save > 0 && back > 0) {
      std::printf("flash, 2 MB project: managed save %.2f s, read-back and load %.2f s\n",
                  save / 1000.0, back / 1000.0);
    }
    const double report = TimeOf("BM_ProjectReport_10000SubcuesOf2000Cues");
    const double payloads = TimeOf("BM_ReportPayloadsReadAlone_10000Subcues");
    if (report > 0 && payloads > 0) {
      std::printf("project report, 10,000 subcues of 2,000 cues: %.1f ms, %.2f x reading the "
                  "payloads alone\n",
                  report, report / payloads);
    }
    const double mirrored = TimeOf("BM_ProjectLoad_500SupportFilesMirrored");
    const double notMirrored = TimeOf("BM_ProjectLoad_500SupportFilesNotMirrored");
    if (mirrored > 0 && notMirrored > 0) {
      // The difference of the two loads is shared among the 500 files: 120 ms against 20 ms gives
      // 100 * 1000 / 500 = 200 microseconds for each.
      std::printf("project load with 500 support files: mirrored %.1f ms, not mirrored %.1f ms "
                  "(%.0f us per file written)\n",
                  mirrored, notMirrored, (mirrored - notMirrored) * 1000.0 / 500.0);
    }
    const double page = TimeOf("BM_LogPageServed_1050Entries/real_time");
    const double pong = TimeOf("BM_DiscoveryReply/real_time");
    if (page > 0 && pong > 0) {
      // These two times are in microseconds: 500 for a page is 2,000 pages per second, and 50 for
      // a reply is 20,000 replies, so 10 replies fit into one page.
      std::printf("log pages (1,050 entries) served: %.0f/s; discovery replies: %.0f/s; %.1f "
                  "replies per page\n",
                  1e6 / page, 1e6 / pong, page / pong);
    }
  }
};

}  // namespace

// The benchmarks defined below this function are run as well, because BENCHMARK registers them
// while static objects are initialised, before main starts.
int main(int argc, char** argv) {
  CuedReporter reporter;
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject,
                                       &reporter);
}

// ---- Track from top: a 500-entry cue list whose cues play 4 mixer-settings subcues each (2,000
// subcues of one fader each, 64 faders in all), tracked whole by a 'Cuej' from the values to the
// mixer gateway's batch, beside building the folded set alone.
constexpr int kTrackedEntries = 500;
constexpr int kSubcuesPerTrackedCue = 4;

// Builds the project once and then times either the full command or only the folding of its
// subcues; wholeCommand chooses.
void TrackFromTopOf500Entries(benchmark::State& state, bool wholeCommand) {
  CountingMixer mixer;
  vexo::CompleteControlPointValueUpdateGateway gateway(nullptr, &mixer, vexo::kMixerLinkTag, 100);
  gateway.ConnectedToNetwork(vexo::kMixerLinkTag);
  vexo::CueServer server;
  Message projectState, logState;
  Ref<vexo::SysexKZ700CueProjectSession> project(new vexo::SysexKZ700CueProjectSession(
      "", &gateway, 1, projectState, logState, "default", vexo::CUE_DEFAULT_OPTIONS));
  int ours = -1, theirs = -1;
  if (CreateConnectedSocketPair(ours, theirs, false) != B_NO_ERROR ||
      server.AddNewSession(project, ours) != B_NO_ERROR) {
    state.SkipWithError("no session");
    return;
  }
  auto num = [](int n) {
    char text[16];
    std::snprintf(text, sizeof(text), "%i", n);
    return String(text);
  };
  auto archived = [](vexo::VexoDBObject& o) {
    MessageRef m = GetMessageFromPool();
    (void)o.SaveToArchive(*m);
    return m;
  };
  vexo::VexoCueList list;
  // From here on stored carries the first failure through: both loops stop on it, and the check
  // before the timed part reports it once.
  bool stored = project->SetDataNode("vtproj/default/cuelists/7", archived(list), true, true,
                                     true) == B_NO_ERROR;
  korvel::Queue<int32> ids;
  for (int c = 1; stored && c <= kTrackedEntries; c++) {
    const String cuePath = vexo::FolderChildPath(vexo::CUE_PATH_CUES, c);
    vexo::VexoCue cue;
    stored = project->SetDataNode(cuePath, archived(cue), true, true, true) == B_NO_ERROR;
    for (int k = 0; stored && k < kSubcuesPerTrackedCue; k++) {
      // Ids are consecutive over the whole list: cue 1 has 1 to 4 and cue 500 has 1997 to 2000.
      const int id = (c - 1) * kSubcuesPerTrackedCue + k + 1;
      vexo::MixerParameterSubcueData data;
      vexo::MixerParameterValueTarget target;
      // The value goes by id % 100 and the channel by id % 64, so about 31 subcues move the same
      // fader. Folding them must leave one entry per fader, which is where the 64 expected below
      // comes from.
      target.value.SetFloat(static_cast<float>(id % 100) / 100.0f);
      target.hasValue = true;
      (void)data.entries.AddTail(vexo::NewMixerParameterEntry(
          vexo::IndexedBlockAddressSet(vexo::ControlPointAddress(vexo::kz::Input, vexo::kz::Level,
                                                                 static_cast<int16>(id % 64))),
          target));
      MessageRef payload = GetMessageFromPool();
      (void)data.SaveToArchive(*payload);
      payload->what = vexo::VEXO_SUBCUE_TYPE_MIXER_SETTINGS;
      vexo::VexoSubcueEntry entry;
      entry.SetSubcueID(id);
      entry.SetWaitTime(static_cast<float>(k));
      // Stores the settings, then the entry that plays them, and notes the id in playing order.
      // The list of ids is what the run without the command folds.
      stored = project->SetDataNode(vexo::FolderChildPath(vexo::CUE_PATH_SUBCUES, id, "scd"),
                                    DeflateMessage(payload, 6), true, true, true) == B_NO_ERROR &&
               project->SetDataNode(cuePath + "/" + num(k + 1), archived(entry), true,
                                    true, true) == B_NO_ERROR &&
               ids.AddTail(id) == B_NO_ERROR;
    }
    vexo::VexoCueEntry entry;
    entry.SetCueID(c);
    // The entry is stored under its key before the key goes into the list's index at c - 1, which
    // fixes the order of play: cue 1 at position 0, cue 500 at 499.
    const String key = String("I") + num(c);
    stored = stored &&
             project->SetDataNode(String("vtproj/default/cuelists/7/") + key, archived(entry),
                                  true, true, true) == B_NO_ERROR &&
             project->GetDataNode("vtproj/default/cuelists/7")
                     ->InsertIndexEntryAt(static_cast<uint32>(c - 1), project(), key.Cstr()) ==
                 B_NO_ERROR;
  }
  // List 7, player 0 and an entry index equal to the number of entries, so the command covers the
  // whole list.
  MessageRef command = GetMessageFromPool(vexo::CUE_COMMAND_TRACK_FROM_TOP);
  if (!stored || command->AddInt32(vexo::CUE_NAME_TFT_CUE_LIST, 7) != B_NO_ERROR ||
      command->AddInt32(vexo::CUE_NAME_TFT_ENTRY_INDEX, kTrackedEntries) != B_NO_ERROR ||
      command->AddInt32(vexo::CUE_NAME_TFT_PLAYER, 0) != B_NO_ERROR) {
    state.SkipWithError("no project");
    return;
  }
  // The handler returns no result, so this counter is compared after the loop: if it has not
  // moved, the command was turned away and the time means nothing.
  const int32 before = project->GetTrackFromTopCounter();
  for (auto _ : state) {
    if (wholeCommand) {
      project->MessageReceivedFromSession(*project, command, nullptr);
    } else {
      // Both sets start empty in each pass; with the previous content kept, later passes would
      // fold into a finished set.
      vexo::MixerParameterSubcueData mixerSet;
      vexo::SysexSubcueData externalsSet;
      int32 error = 0;
      if (project->CreateTrackFromTopSet(mixerSet, externalsSet, ids, error) != B_NO_ERROR ||
          mixerSet.GetSize() != 64) {
        state.SkipWithError("set not built");
        break;
      }
    }
  }
  if (wholeCommand && project->GetTrackFromTopCounter() == before) {
    state.SkipWithError("nothing tracked");
  }
  state.counters["subcues_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kTrackedEntries * kSubcuesPerTrackedCue,
      benchmark::Counter::kIsRate);
  // The server lets go of the session and its end of the pair before the other end is closed.
  server.Cleanup();
  CloseSocket(theirs);
}
void BM_TrackFromTop_500EntriesOf4Subcues_Command(benchmark::State& state) {
  TrackFromTopOf500Entries(state, true);
}
void BM_TrackFromTop_500EntriesOf4Subcues_SetAlone(benchmark::State& state) {
  TrackFromTopOf500Entries(state, false);
}
BENCHMARK(BM_TrackFromTop_500EntriesOf4Subcues_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackFromTop_500EntriesOf4Subcues_SetAlone)->Unit(benchmark::kMillisecond);

// ---- The project report: 2,000 cues playing 5 mixer-settings subcues each (10,000 subcues of 4
// faders, every one listed with its payload), one cue list of the 2,000 cues, written whole,
// beside reading the 10,000 payloads alone (inflated and read), the least its payload lines need.
constexpr int kReportCues = 2000;
constexpr int kSubcuesPerReportCue = 5;
constexpr int kReportSubcues = kReportCues * kSubcuesPerReportCue;

// A fixed time in place of the real clock, so the report does not change with the day it is
// written.
time_t FixedReportClock() { return 1234567890; }

// FillReportProject: the project above, stored as a console's writes store it (so the use
// counts of its cues and subcues are kept).
bool FillReportProject(vexo::SysexKZ700CueProjectSession& project) {
  char path[80];
  // The path is captured by reference, so put writes to whatever path holds when it is called.
  // Each call therefore needs its path printed first, and the order of the lines below must be
  // kept.
  auto put = [&](const vexo::VexoDBObject& o) {
    MessageRef m = GetMessageFromPool();
    return o.SaveToArchive(*m) == B_NO_ERROR &&
           project.SetDataNode(path, m, true, true, false) == B_NO_ERROR;
  };
  vexo::VexoCueList list;
  std::snprintf(path, sizeof(path), "vtproj/default/cuelists/1");
  if (list.SetName("Show") != B_NO_ERROR || !put(list)) return false;
  for (int c = 1; c <= kReportCues; c++) {
    vexo::VexoCue cue;
    char name[32];
    std::snprintf(name, sizeof(name), "Cue %d", c);
    std::snprintf(path, sizeof(path), "vtproj/default/cues/%d", c);
    if (cue.SetName(name) != B_NO_ERROR || !put(cue)) return false;
    for (int k = 1; k <= kSubcuesPerReportCue; k++) {
      // Cue 1 gets subcues 1 to 5 and cue 2000 gets 9996 to 10000, so no subcue is shared and the
      // ids have no gaps. The reading loop in ProjectReport counts on this.
      const int id = (c - 1) * kSubcuesPerReportCue + k;
      vexo::VexoSubcueEntry entry;
      entry.SetSubcueID(id);
      std::snprintf(path, sizeof(path), "vtproj/default/cues/%d/%d", c, k);
      if (!put(entry)) return false;
      vexo::VexoSubcueHeader header;
      // The name buffer is used again here; the cue has taken its name already.
      std::snprintf(name, sizeof(name), "Levels %d", id);
      std::snprintf(path, sizeof(path), "vtproj/default/subcues/%d", id);
      if (header.SetName(name) != B_NO_ERROR || header.SetTypeString("Mixer") != B_NO_ERROR ||
          !put(header)) {
        return false;
      }
      vexo::MixerParameterSubcueData data;
      for (int f = 0; f < 4; f++) {
        vexo::MixerParameterValueTarget target;
        // Four neighbouring faders, wrapping at 64: subcue 1 has 4 to 7 and subcue 16 has 0 to 3.
        target.value.SetFloat(static_cast<float>((id + f) % 100) / 100.0f);
        target.hasValue = true;
        (void)data.entries.AddTail(vexo::NewMixerParameterEntry(
            vexo::IndexedBlockAddressSet(vexo::ControlPointAddress(
                vexo::kz::Input, vexo::kz::Level, static_cast<int16>((id * 4 + f) % 64))),
            target));
      }
      MessageRef payload = GetMessageFromPool();
      if (data.SaveToArchive(*payload) != B_NO_ERROR) return false;
      payload->what = vexo::VEXO_SUBCUE_TYPE_MIXER_SETTINGS;
      std::snprintf(path, sizeof(path), "vtproj/default/subcues/%d/scd", id);
      if (project.SetDataNode(path, DeflateMessage(payload, 6), true, true, false) != B_NO_ERROR) {
        return false;
      }
    }
    vexo::VexoCueEntry entry;
    entry.SetCueID(c);
    char key[16];
    std::snprintf(key, sizeof(key), "I%d", c);
    std::snprintf(path, sizeof(path), "vtproj/default/cuelists/1/%s", key);
    // As the index refers to the entry by its key, the entry is stored first; the index call is
    // skipped when that fails.
    if (!put(entry) || project.GetDataNode("vtproj/default/cuelists/1")
                               ->InsertIndexEntryAt(static_cast<uint32>(c - 1), &project, key) !=
                           B_NO_ERROR) {
      return false;
    }
  }
  return true;
}

void ProjectReport(benchmark::State& state, bool whole) {
  HubLinkRig rig;
  if (!rig.Start() || !FillReportProject(*rig.project)) return state.SkipWithError("no project");
  rig.project->SetReportClock(FixedReportClock);
  size_t bytes = 0;
  for (auto _ : state) {
    if (whole) {
      String out;
      (void)rig.project->WriteReport(out);
      bytes = out.Length();
      continue;
    }
    int read = 0;
    // The yardstick: each payload is looked up, inflated and read into a fresh object. A missing
    // node or a failed step is not counted, and the pass then ends with an error.
    for (int id = 1; id <= kReportSubcues; id++) {
      const korvel::DataNode* node =
          rig.project->GetDataNode(vexo::FolderChildPath(vexo::CUE_PATH_SUBCUES, id, "scd"));
      const MessageRef m = node ? InflateMessage(node->GetData(), KORVEL_MAX_INFLATED_FILE_BYTES)
                                : MessageRef();
      vexo::MixerParameterSubcueData data;
      if (m.IsValid() && data.SetFromArchive(*m) == B_NO_ERROR) read++;
    }
    if (read != kReportSubcues) return state.SkipWithError("payloads not read");
  }
  // A rough lower bound of 40 bytes per subcue, 400,000 in all, which catches a report that leaves
  // the subcues out.
  if (whole && bytes < static_cast<size_t>(kReportSubcues) * 40) {
    return state.SkipWithError("report too short");
  }
  if (whole) state.counters["report_bytes"] = static_cast<double>(bytes);
  state.counters["subcues_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kReportSubcues, benchmark::Counter::kIsRate);
}
void BM_ProjectReport_10000SubcuesOf2000Cues(benchmark::State& state) {
  ProjectReport(state, true);
}
void BM_ReportPayloadsReadAlone_10000Subcues(benchmark::State& state) {
  ProjectReport(state, false);
}
BENCHMARK(BM_ProjectReport_10000SubcuesOf2000Cues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportPayloadsReadAlone_10000Subcues)->Unit(benchmark::kMillisecond);

// ---- Support files at a project load: a project of 500 support files of 4 KB each ("lemur/"
// holds half of them), loaded into the sysex session with the hub (target 56) among the current
// targets, which mirrors every file into a private support folder, beside the same load with 56
// absent, which writes nothing.
constexpr int kSupportFiles = 500;

const Message& SupportFilesProject() {
  // Made on first use and never destroyed, like the cue project above. Each early return hands
  // back a Message without names, which SupportFilesAtLoad treats as a failure.
  static Message* const project = [] {
    Message* m = new Message;
    HubLinkRig rig;
    if (!rig.Start()) return m;
    std::string bytes(4096, ' ');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
    for (int f = 0; f < kSupportFiles; f++) {
      char path[64], name[48];
      // Odd numbers go into the subfolder: file000.jzml, lemur/file001.jzml and so on, 250 in each
      // place.
      std::snprintf(name, sizeof(name), "%sfile%03d.jzml", (f % 2) ? "lemur/" : "", f);
      vexo::VexoSupportFileHeader header;
      MessageRef archive = GetMessageFromPool();
      if (header.SetName(name) != B_NO_ERROR || header.SaveToArchive(*archive) != B_NO_ERROR) {
        return m;
      }
      std::snprintf(path, sizeof(path), "vtproj/default/sfiles/%d", f + 1);
      // Only the first byte changes from file to file, running from A to Z and starting again
      // after 26 files.
      bytes[0] = static_cast<char>('A' + f % 26);
      // The header node is written first, and the file's bytes go under it as sfd.
      if (rig.project->SetDataNode(path, archive, true, true, true) != B_NO_ERROR ||
          rig.project->SetDataNode(
              String(path) + "/sfd",
              GetMessageFromPool(vexo::testing::SupportFileData(bytes)), true, true, true) !=
              B_NO_ERROR) {
        return m;
      }
    }
    (void)rig.project->SaveProjectToMessage(*m, true);
    return m;
  }();
  return *project;
}

// CountFiles: the regular files below folder.
int CountFiles(const std::string& folder) {
  std::error_code e;
  int n = 0;
  // With the error code given, a folder that does not exist yields an empty walk instead of an
  // exception, so the count is 0.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, e)) {
    if (entry.is_regular_file()) n++;
  }
  return n;
}

void SupportFilesAtLoad(benchmark::State& state, bool mirrored) {
  const Message& project = SupportFilesProject();
  // A writable array, because mkdtemp replaces the X characters in place with the name it has
  // made.
  char folder[] = "/tmp/vantrel-bench-sfiles-XXXXXX";
  if (mkdtemp(folder) == nullptr) return state.SkipWithError("no folder");
  const std::string support = std::string(folder) + "/supportfiles";
  String error;
  HubLinkRig rig;
  vexo::TargetDSPSet targets;
  if (mirrored) targets.SetDSPTargetted(56, true);
  // The steps run in this order and stop at the first failure: the folder is chosen before the
  // session exists, and the targets are set before the first load, which decides by them whether
  // files are written.
  if (!project.HasNames() ||
      vexo::SelectSupportFilesDirectory(support.c_str(), 0, error) != B_NO_ERROR ||
      !rig.Start() || rig.project->PushTargetSet(targets) != B_NO_ERROR) {
    state.SkipWithError("no rig");
  } else {
    for (auto _ : state) {
      (void)rig.project->LoadProjectFromMessage("bench", project, true);
      // Takes away what the load has put on the hub link, so it does not pile up from pass to
      // pass; this is part of the time in both runs.
      DrainHubLink(*rig.project, rig.theirs, [](const uint8*, ssize_t) {});
    }
    const int files = CountFiles(support);
    // Every pass writes the same names, so there are 500 files however many passes ran, and none
    // without target 56.
    if (files != (mirrored ? kSupportFiles : 0)) {
      state.SkipWithError("wrong number of mirrored files");
    }
    state.counters["files_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSupportFiles, benchmark::Counter::kIsRate);
  }
  // Reached after a failure too. The chosen directory is not tied to the rig, so it is reset for
  // later benchmarks before the folder is deleted; errors in deleting are ignored.
  vexo::ResetSupportFilesDirectory();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
void BM_ProjectLoad_500SupportFilesMirrored(benchmark::State& state) {
  SupportFilesAtLoad(state, true);
}
void BM_ProjectLoad_500SupportFilesNotMirrored(benchmark::State& state) {
  SupportFilesAtLoad(state, false);
}
BENCHMARK(BM_ProjectLoad_500SupportFilesMirrored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectLoad_500SupportFilesNotMirrored)->Unit(benchmark::kMillisecond);
