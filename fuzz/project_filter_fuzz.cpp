// Fuzz target: the project filter on a project message as a project file or the project server
// brings it. The input's first two bytes choose the filtered folders; each of those reads a count
// (0 to 3) and that many 16-bit IDs to keep; the rest is a flattened project message. The filter
// may only remove items of filtered folders, must keep every chosen ID it finds, and must leave
// the unfiltered folders as they were.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/db/SysexSubcueData.h"
#include "app/windows/FilterProjectFileDialog.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

using korvel::Message;
using korvel::MessageRef;
using korvel::int16;
using korvel::int32;
using vexo::FilterProjectFileDialog;

namespace {

using Items = std::map<std::string, std::set<std::string>>;

// The item names per folder.
Items ItemsOf(const Message& project) {
  Items out;
  MessageRef folders;
  if (project.FindMessage(korvel::PR_NAME_NODECHILDREN, folders) != korvel::B_NO_ERROR ||
      folders() == nullptr) {
    return out;
  }
  for (const auto& row : FilterProjectFileDialog::kFilterRows) {
    MessageRef folder, items;
    if (folders()->FindMessage(row.folder, folder) != korvel::B_NO_ERROR || folder() == nullptr ||
        folder()->FindMessage(korvel::PR_NAME_NODECHILDREN, items) != korvel::B_NO_ERROR ||
        items() == nullptr) {
      continue;
    }
    korvel::MessageFieldNameIterator it(*items(), korvel::TYPE_CODE_MESSAGE);
    for (const korvel::String* n = it.GetNextFieldNameString(); n != nullptr;
         n = it.GetNextFieldNameString()) {
      out[row.folder].insert(n->Cstr());
    }
  }
  return out;
}

MessageRef Node(const MessageRef& data, const std::vector<std::pair<const char*, MessageRef>>& kids) {
  MessageRef n(new Message(0));
  if (data.IsValid()) (void)n()->AddMessage(korvel::PR_NAME_NODEDATA, data);
  if (!kids.empty()) {
    MessageRef k(new Message(0));
    for (const auto& c : kids) (void)k()->AddMessage(c.first, c.second);
    (void)n()->AddMessage(korvel::PR_NAME_NODECHILDREN, k);
  }
  return n;
}

MessageRef Ints(const char* field, int32 id) {
  MessageRef d(new Message(0));
  (void)d()->AddInt32(field, id);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vantrel_fuzz::Input in(data, size);
  const uint32_t mask = in.Byte() | (static_cast<uint32_t>(in.Byte()) << 8);
  vexo::ProjectKeepTable keep;
  std::map<std::string, std::vector<int16>> chosen;
  for (uint32_t i = 0; i < vexo::kNumProjectFilterRows; i++) {
    if ((mask & (1u << i)) == 0) continue;
    const char* folder = FilterProjectFileDialog::kFilterRows[i].folder;
    vexo::IndexRangeSet ids;
    const uint32_t n = in.Byte() % 4;
    for (uint32_t k = 0; k < n; k++) {
      const int16 id = static_cast<int16>(in.Byte() | (in.Byte() << 8));
      (void)ids.AddRange(vexo::IndexRange(id, id));
      chosen[folder].push_back(id);
    }
    FUZZ_CHECK(keep.SetFolder(folder, ids) == korvel::B_NO_ERROR);
  }
  const std::string rest = in.Rest();
  Message project;
  if (project.Unflatten(reinterpret_cast<const uint8_t*>(rest.data()),
                        static_cast<uint32_t>(rest.size())) != korvel::B_NO_ERROR) {
    return 0;
  }
  const Items before = ItemsOf(project);
  vexo::FilterProjectMessage(project, keep);
  const Items after = ItemsOf(project);
  for (const auto& folder : before) {
    const auto left = after.find(folder.first);
    const std::set<std::string> kept = (left != after.end()) ? left->second : std::set<std::string>();
    for (const std::string& name : kept) FUZZ_CHECK(folder.second.count(name) == 1);
    if (!keep.IsFiltered(folder.first.c_str())) FUZZ_CHECK(kept == folder.second);
  }
  for (const auto& c : chosen) {
    for (int16 id : c.second) FUZZ_CHECK(keep.Contains(c.first.c_str(), id));
  }
  return 0;
}

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  // Cue list 3 -> cue 10 -> the Externals subcue 100 (compressed), which names cue 11 and key
  // mapping 7; subcue type 1 names parameter set 5 (marked) and channel set 8.
  vexo::SysexSubcueData externals;
  vexo::SysexEntryRef entry(new vexo::SysexEntry);
  korvel::Queue<int32> cue, kmap;
  (void)cue.AddTail(11);
  (void)kmap.AddTail(7);
  (void)entry()->references.Put(korvel::String("cue"), cue);
  (void)entry()->references.Put(korvel::String("keymapping"), kmap);
  (void)externals.GetEntries().AddTail(entry);
  MessageRef payload(new Message(0));
  (void)externals.SaveToArchive(*payload());
  payload()->what = 1;
  MessageRef marked(new Message(0));
  (void)marked()->AddBool("sss_iuh", true);
  (void)marked()->AddInt32("sss_id", 5);
  MessageRef sets(new Message(0));
  (void)sets()->AddMessage("a", marked);
  MessageRef typeData = Ints("cps_cs", 8);
  (void)typeData()->AddMessage("cps_ps", sets);
  const MessageRef project = Node(
      MessageRef(),
      {{"cuelists", Node(MessageRef(), {{"3", Node(MessageRef(), {{"0", Node(Ints("ce_cueid", 10), {})}})},
                                        {"4", Node(MessageRef(), {})}})},
       {"cues", Node(MessageRef(), {{"10", Node(MessageRef(), {{"0", Node(Ints("se_scid", 100), {})}})},
                                    {"11", Node(MessageRef(), {})}})},
       {"subcues",
        Node(MessageRef(),
             {{"100", Node(MessageRef(), {{"scd", Node(korvel::DeflateMessage(payload, 6), {})}})},
              {"101", Node(MessageRef(), {{"scd", Node(payload, {})}})}})},
       {"stypes", Node(MessageRef(), {{"1", Node(MessageRef(), {{"0", Node(typeData, {})}})}})},
       {"psets", Node(MessageRef(), {{"5", Node(MessageRef(), {})}, {"6", Node(MessageRef(), {})}})},
       {"csets", Node(MessageRef(), {{"8", Node(MessageRef(), {})}})},
       {"kmaps", Node(MessageRef(), {{"7", Node(MessageRef(), {})}, {"9", Node(MessageRef(), {})}})}});
  const std::string flat = vantrel_fuzz::Flattened(*project());
  // Cue lists keep 3; subcue types keep 1 while subcues, cues and both kinds of sets keep nothing;
  // nothing filtered.
  seeds.Add(std::string("\x04\x00\x01\x03\x00", 5) + flat);
  seeds.Add(std::string("\xc3\x01\x00\x00\x01\x01\x00\x00\x00", 9) + flat);
  seeds.Add(std::string("\x00\x00", 2) + flat);
}
