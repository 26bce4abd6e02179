// Fuzz target: the request key of an answer that mixerd sends back to cued's project session.
// The input is the key text: it is read as a subcue update key, then handed with a one-point
// answer to a project session whose subcue 1, played by cue 5, stores that point.
#include <string>

#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/cued/CueProjectSession.h"
#include "app/cued/CueSubcueSupport.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

using korvel::Message;
using korvel::MessageRef;

namespace {

// Both the stored subcue and the answer use this address, so the answer is about a point the
// subcue really holds.
vexo::ControlPointAddress Point() { return vexo::ControlPointAddress(-114, -94, 1); }

struct Rig {
  // Members are destroyed in reverse order, so the server, declared first, outlives the project
  // reference and both state messages.
  vexo::CueServer server;
  Message projectState;
  Message logState;
  korvel::Ref<vexo::CueProjectSession> project;
  bool ok = false;
  Rig() {
    project.SetRef(new vexo::CueProjectSession("", nullptr, 1, projectState, logState, "default",
                                               vexo::CUE_DEFAULT_OPTIONS));
    ok = server.AddNewSession(project, -1) == 0;
    vexo::MixerParameterSubcueData data;
    vexo::MixerParameterValueTarget target;
    target.value.SetFloat(0.5f);
    target.hasValue = true;
    (void)data.entries.AddTail(
        vexo::NewMixerParameterEntry(vexo::IndexedBlockAddressSet(Point()), target));
    MessageRef plain = korvel::GetMessageFromPool();
    (void)data.SaveToArchive(*plain);
    // Set after SaveToArchive, so 0 stands whatever code the archiving put there.
    plain->what = 0;
    vexo::VexoSubcueEntry entry;
    entry.SetSubcueID(1);
    // The chain stops at the first failure and leaves ok false. Parents are stored before their
    // children: the subcue header before its deflated scd payload, and cue 5 before the entry 5/1
    // that names subcue 1.
    ok = ok &&
         project->SetDataNode("vtproj/default/subcues/1",
                              vexo::ArchiveObject(vexo::VexoSubcueHeader()), true, true,
                              false) == 0 &&
         project->SetDataNode("vtproj/default/subcues/1/scd", korvel::DeflateMessage(plain, 6),
                              true, true, false) == 0 &&
         project->SetDataNode("vtproj/default/cues/5", korvel::GetMessageFromPool(), true, true,
                              false) == 0 &&
         project->SetDataNode("vtproj/default/cues/5/1", vexo::ArchiveObject(entry), true, true,
                              false) == 0;
  }
  // Cleanup runs in the destructor's body, while the project and the messages it was built with
  // still exist.
  ~Rig() { server.Cleanup(); }
};

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  for (const char* key : {"US1:-1:5:-1:", "US1:5:-2:3:PROG_abc", "ENDUCU5", "ENDUCD5", "US::::"}) {
    seeds.Add(std::string(key));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The parser runs on its own before the rig is built, so it sees each key even if the set-up
  // fails. Both readers take a C string, so the key ends at the first zero byte of the input.
  vexo::SubcueUpdateKey key;
  (void)vexo::ParseSubcueUpdateKey(text.c_str(), key);
  // A new rig for each input keeps one key's changes from reaching the next.
  Rig rig;
  if (!rig.ok) return 0;
  vexo::ListAddressSet addresses;
  vexo::ListValueSet values;
  vexo::ControlPointValue value;
  // 0.25 differs from the 0.5 stored in the subcue, so an accepted answer carries a real change.
  value.SetFloat(0.25f);
  (void)addresses.AddAddress(Point());
  (void)values.AddValue(value);
  rig.project->ControlPointValuesRequestResultsReturned(text.c_str(), &addresses, &values);
  // The same key comes again without lists, so the null case is run on a project that has already
  // handled an answer.
  rig.project->ControlPointValuesRequestResultsReturned(text.c_str(), nullptr, nullptr);
  return 0;
}
