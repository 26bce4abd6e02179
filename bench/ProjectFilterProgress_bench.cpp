// The project filter and the progress dialog. First the filter on a project of 10,000 items (cue
// lists of cues of subcues, a share of them Externals subcues naming further cues and key
// mappings, subcue types naming sets, and the other folders), keeping a tenth of the cue lists:
// one FilterProject pass per iteration, its time and its allocations, beside one flatten of the
// same project (a plain walk over every item as a peer). Then one tick of a console window's
// progress dialog holding 8 bars of 64 DSP rows each (every bar done, half its rows ready, so no
// bar goes), beside the same tick with 8 plain bars still running.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/KZTokens.h"
#include "app/db/SysexSubcueData.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/widgets/ProjectChecksumWidget.h"
#include "app/windows/FilterProjectFileDialog.h"
#include "app/windows/ProgressBarDialog.h"
#include "app/windows/VexoWindowFactory.h"
#include "bench/AllocationCounting.h"
#include "bench/BenchSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace {

using korvel::Message;
using korvel::MessageRef;

// Assigned by the callback in main. Qt needs an application object before any widget exists, so
// BM_ProgressTick depends on that callback having run.
vexo::VexoApplication* gApp = nullptr;

// Shared by the application in main and the window in BM_ProgressTick, so both see the same
// single-entry command line.
korvel::Queue<korvel::String> Arguments() {
  korvel::Queue<korvel::String> args;
  (void)args.AddTail(korvel::String("ProjectFilterProgress_bench"));
  return args;
}

// ---- The project

MessageRef NewMessage() { return MessageRef(new Message(0)); }

// An invalid ref leaves its field out altogether, while an empty Message is still added as a
// field. So Node(MessageRef(), x) has no data field, but Node(NewMessage(), x) has an empty one.
MessageRef Node(const MessageRef& data, const MessageRef& kids) {
  MessageRef n = NewMessage();
  if (data.IsValid()) (void)n()->AddMessage(korvel::PR_NAME_NODEDATA, data);
  if (kids.IsValid()) (void)n()->AddMessage(korvel::PR_NAME_NODECHILDREN, kids);
  return n;
}

// The result is a Message of its own, so a caller may add more fields to it, as BuildProject does
// with cps_ps.
MessageRef Ints(const char* field, korvel::int32 id) {
  MessageRef d = NewMessage();
  (void)d()->AddInt32(field, id);
  return d;
}

// A node whose children are entries naming ids under field.
MessageRef EntriesNode(const char* field, const std::vector<int>& ids) {
  MessageRef kids = NewMessage();
  // A child's name is its position and the id it refers to sits in its data: for ids 30 to 39 the
  // children are "0" to "9", and child "4" holds 34.
  for (size_t i = 0; i < ids.size(); i++) {
    (void)kids()->AddMessage(std::to_string(i).c_str(), Node(Ints(field, ids[i]), MessageRef()));
  }
  return Node(NewMessage(), kids);
}

// Makes one entry that refers to one cue and one key mapping, archives it and deflates the archive
// at level 6. The references are therefore not plain fields of the project: a reader has to
// inflate the payload to find them.
MessageRef ExternalsPayload(int cue, int keyMapping) {
  vexo::SysexSubcueData payload;
  vexo::SysexEntryRef entry(new vexo::SysexEntry);
  korvel::Queue<korvel::int32> cues, kmaps;
  (void)cues.AddTail(cue);
  (void)kmaps.AddTail(keyMapping);
  (void)entry()->references.Put(korvel::String("cue"), cues);
  (void)entry()->references.Put(korvel::String("keymapping"), kmaps);
  (void)payload.GetEntries().AddTail(entry);
  MessageRef archive = NewMessage();
  (void)payload.SaveToArchive(*archive());
  // Set after the archive is filled and before it is deflated, so the compressed copy is made from
  // the finished Message.
  archive()->what = 1;
  return korvel::DeflateMessage(archive, 6);
}

// FillKeep checks the first kCueLists / 10 of these. Below 10 lists its range would end at -1.
constexpr int kCueLists = 100;
constexpr int kCuesPerList = 10;     // 1,000 cues
constexpr int kSubcuesPerCue = 6;    // 6,000 subcues, every tenth an Externals one
// Also the modulus for the key mapping and set ids made below, which keeps each of them inside a
// folder of this size.
constexpr int kOtherItems = 363;     // per other folder (8 folders, subcue types included)

// 100 + 1,000 + 6,000 + 8 * 363 = 10,004 items, 600 of them Externals subcues.
MessageRef BuildProject(int* itemCount) {
  int items = 0;
  MessageRef folders = NewMessage();
  MessageRef lists = NewMessage(), cues = NewMessage(), subcues = NewMessage();
  // The item count advances in the header of each outer loop, so it covers the items of the
  // folders but not the entry nodes inside them.
  for (int l = 0; l < kCueLists; l++, items++) {
    std::vector<int> ids;
    // List 3 names cues 30 to 39. The blocks do not overlap, so each cue is named by one list, and
    // the ten lists kept by FillKeep name cues 0 to 99.
    for (int c = 0; c < kCuesPerList; c++) ids.push_back(l * kCuesPerList + c);
    (void)lists()->AddMessage(std::to_string(l).c_str(), EntriesNode("ce_cueid", ids));
  }
  for (int c = 0; c < kCueLists * kCuesPerList; c++, items++) {
    std::vector<int> ids;
    // The same block scheme one level down: cue 12 names subcues 72 to 77.
    for (int s = 0; s < kSubcuesPerCue; s++) ids.push_back(c * kSubcuesPerCue + s);
    (void)cues()->AddMessage(std::to_string(c).c_str(), EntriesNode("se_scid", ids));
  }
  // For an Externals subcue the cue it names often lies outside its own list. Subcue 20 belongs to
  // cue 3 in list 0 but names cue 140, which is in list 14, beyond the lists that are checked. Its
  // key mapping is 20; for subcue 370 it wraps to 7.
  for (int s = 0; s < kCueLists * kCuesPerList * kSubcuesPerCue; s++, items++) {
    const MessageRef payload =
        (s % 10 == 0) ? ExternalsPayload((s * 7) % 1000, s % kOtherItems) : NewMessage();
    // The payload goes into a child called "scd", and the subcue's own data stays empty.
    MessageRef kids = NewMessage();
    (void)kids()->AddMessage("scd", Node(payload, MessageRef()));
    (void)subcues()->AddMessage(std::to_string(s).c_str(), Node(NewMessage(), kids));
  }
  (void)folders()->AddMessage("cuelists", Node(MessageRef(), lists));
  (void)folders()->AddMessage("cues", Node(MessageRef(), cues));
  (void)folders()->AddMessage("subcues", Node(MessageRef(), subcues));
  // These seven folders hold items with empty data and no references. The eighth, "stypes", is
  // built separately because its items name sets.
  for (const char* folder : {"kmaps", "sfiles", "policies", "psets", "csets", "maps", "traj"}) {
    MessageRef f = NewMessage();
    for (int i = 0; i < kOtherItems; i++, items++) {
      (void)f()->AddMessage(std::to_string(i).c_str(), Node(NewMessage(), MessageRef()));
    }
    (void)folders()->AddMessage(folder, Node(MessageRef(), f));
  }
  MessageRef types = NewMessage();
  // Type 200 names cps_cs 200 and cps_ps 600 % 363 = 237. As 363 is a multiple of 3, the cps_ps
  // ids repeat: types 1, 122 and 243 all name 3, so only 121 different ones are used.
  for (int t = 0; t < kOtherItems; t++, items++) {
    MessageRef data = Ints("cps_cs", t);
    (void)data()->AddInt32("cps_ps", (t * 3) % kOtherItems);
    MessageRef kids = NewMessage();
    (void)kids()->AddMessage("0", Node(data, MessageRef()));
    (void)types()->AddMessage(std::to_string(t).c_str(), Node(NewMessage(), kids));
  }
  (void)folders()->AddMessage("stypes", Node(MessageRef(), types));
  *itemCount = items;
  return Node(MessageRef(), folders);
}

// The string is sized first because Flatten writes straight into its storage and needs
// FlattenedSize() bytes there.
std::string Flattened(const Message& m) {
  std::string bytes(m.FlattenedSize(), '\0');
  m.Flatten(reinterpret_cast<korvel::uint8*>(&bytes[0]));
  return bytes;
}

// Builds a separate tree on each call, so a caller can change the result and still get the whole
// project from the same bytes next time.
MessageRef Unflattened(const std::string& bytes) {
  MessageRef m = NewMessage();
  (void)m()->Unflatten(reinterpret_cast<const korvel::uint8*>(bytes.data()),
                       static_cast<korvel::uint32>(bytes.size()));
  return m;
}

// The rows of the dialog: cue lists 0 to 9 checked, every other folder unchecked.
void FillKeep(vexo::ProjectKeepTable& keep) {
  vexo::IndexRangeSet lists;
  (void)lists.AddRange(vexo::IndexRange(0, kCueLists / 10 - 1));
  // Each row gets a set of its own, an empty one for the unchecked folders, so no folder listed in
  // kFilterRows is left unset.
  for (const auto& row : vexo::FilterProjectFileDialog::kFilterRows) {
    (void)keep.SetFolder(row.folder, (std::string(row.folder) == "cuelists") ? lists
                                                                              : vexo::IndexRangeSet());
  }
}

void BM_FilterProject(benchmark::State& state) {
  int items = 0;
  // Flattened once up front. The filter changes the project in place, so each pass needs a full
  // copy, and these bytes are its source.
  const std::string bytes = Flattened(*BuildProject(&items)());
  unsigned long allocations = 0;
  size_t left = 0;
  for (auto _ : state) {
    // Rebuilding the project would swamp the pass being measured, so it happens off the clock. The
    // table is created here too but filled on the clock.
    state.PauseTiming();
    MessageRef project = Unflattened(bytes);
    vexo::ProjectKeepTable keep;
    state.ResumeTiming();
    // Read after the rebuild and again before the flatten below, so neither adds to the
    // difference.
    const unsigned long before = vexo::bench::gAllocations.load(std::memory_order_relaxed);
    FillKeep(keep);
    vexo::FilterProjectMessage(*project(), keep);
    allocations += vexo::bench::gAllocations.load(std::memory_order_relaxed) - before;
    state.PauseTiming();
    left = Flattened(*project()).size();
    // Released while the clock is stopped. Left to the end of the scope, the tree would be freed
    // after ResumeTiming and its teardown would count as filter time.
    project.Reset();
    state.ResumeTiming();
  }
  state.counters["fig:items"] = items;
  state.counters["fig:allocs_per_pass"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.counters["fig:bytes_left"] = static_cast<double>(left);
  // kIsRate divides by the elapsed time, so the value passed is the total over all iterations and
  // not the items of one pass.
  state.counters["fig:items_per_s"] = benchmark::Counter(
      static_cast<double>(items) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// The peer: one flatten of the whole project, a walk over every item.
void BM_FlattenProject(benchmark::State& state) {
  int items = 0;
  const MessageRef project = BuildProject(&items);
  // Allocated once outside the loop, so an iteration covers only the walk and the writes.
  std::string bytes(project()->FlattenedSize(), '\0');
  for (auto _ : state) {
    project()->Flatten(reinterpret_cast<korvel::uint8*>(&bytes[0]));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["fig:items"] = items;
  state.counters["fig:bytes"] = static_cast<double>(bytes.size());
}

// ---- The progress dialog

constexpr int kBars = 8;
constexpr int kRowsPerBar = 64;  // the emulator's row and 63 DSPs

void BM_ProgressTick(benchmark::State& state) {
  const bool withRows = state.range(0) != 0;
  // Owns the window for the whole run. The dialog is built on this window and its gateway, so it
  // has to go first, which the delete at the end ensures.
  std::unique_ptr<vexo::VexoStandardWindow> window(
      vexo::CreateVexoWindow(Arguments(), vexo::WindowTypeCode('9'), vexo::kAllWindowTypesMask));
  vexo::ProgressBarDialog* dialog =
      new vexo::ProgressBarDialog(window.get(), window->GetMixerControlPointGateway());
  vexo::ConfigRef config(new vexo::Config);
  // Frames 0 to 62 make 63 DSPs, which with the emulator's row gives the 64 of kRowsPerBar.
  vexo::IndexRangeSet frames;
  (void)frames.AddRange(vexo::IndexRange(0, kRowsPerBar - 2));
  (void)config()->GetSingleMappings().Put(vexo::ControlPointAddress(vexo::kz::Frame), frames);
  vexo::ControlPointValue configValue;
  configValue.SetConfig(config);
  const vexo::ControlPointAddress configAddress(vexo::kz::System, vexo::kz::Config);
  for (int b = 0; b < kBars; b++) {
    (void)dialog->AddProgressBar(b, QStringLiteral("Sending Project"), vexo::kProjectServerLinkTag,
                                 false, withRows ? vexo::kProgressChecksums : vexo::kProgressPlain);
    vexo::ProgressBarDialog::ProgressBarItem* item = dialog->GetItem(b);
    // A plain bar that is done would go at the first tick, so the peer's bars still run.
    if (withRows) {
      // Delivered before the loop below reads GetRows(), so that the rows for the configured
      // frames can be there to receive their values.
      item->ControlPointValueUpdated(configAddress, configValue);
      item->SetDone();
    }
    for (korvel::uint32 r = 0; r < item->GetRows().GetNumItems(); r++) {
      vexo::ProjectChecksumWidget* row = item->GetRows()[r];
      row->SetExpectedValue(77);
      vexo::ControlPointValue v;
      // Even rows report the expected 77 and odd rows 78, so 32 of a bar's 64 rows match and 32 do
      // not.
      v.SetInt32((r % 2 == 0) ? 77 : 78);
      row->ControlPointValueUpdated(row->GetSubscribedAddress(), v);
    }
  }
  dialog->show();
  // Handles the events that showing the dialog has queued, so that first-show work does not land
  // in the first measured tick.
  QCoreApplication::processEvents();
  unsigned long allocations = 0;
  for (auto _ : state) {
    const unsigned long before = vexo::bench::gAllocations.load(std::memory_order_relaxed);
    dialog->UpdateProgress();
    allocations += vexo::bench::gAllocations.load(std::memory_order_relaxed) - before;
  }
  // Read after the loop: a value of 8 shows that no bar went during the run and that the ticks had
  // the same work to do.
  state.counters["fig:bars"] = static_cast<double>(dialog->GetItems().GetNumItems());
  state.counters["fig:rows"] = withRows ? kBars * kRowsPerBar : 0;
  state.counters["fig:allocs_per_tick"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  delete dialog;
}

}  // namespace

BENCHMARK(BM_FilterProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlattenProject)->Unit(benchmark::kMillisecond);
// Arg(1) gives the bars with checksum rows, Arg(0) the plain peer.
BENCHMARK(BM_ProgressTick)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // Has to come before the application is created, because Qt picks its platform plugin then. A
  // value already in the environment is kept, so the run can still be put on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject,
                                       nullptr, [] {
                                         gApp = vexo::VexoApplication::CreateVexoApplication(
                                             Arguments());
                                       });
}
