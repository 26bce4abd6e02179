// Fuzz target: a project Message as a console's load request or a project file brings it to cued.
// The input is a flattened Message: it is loaded as the project (tree, history, format), saved
// again, and the project then takes a console's edits of its objects: a duplicate, a reference
// check and a removal that takes the references along.
#include "app/cued/CueProtocol.h"
#include "fuzz/CuedFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

using korvel::Message;
using korvel::MessageRef;

namespace {

// Request: a command from the rig's requester naming key (and a mode field when given).
void Request(vantrel_fuzz::CuedRig& rig, korvel::uint32 what, const char* key, const char* mode,
             const char* category) {
  MessageRef m = korvel::GetMessageFromPool(what);
  if (!m.IsValid() || m->AddString(korvel::PR_NAME_KEYS, key) != 0) return;
  if (mode != nullptr && m->AddString(mode, category) != 0) return;
  rig.project->MessageReceivedFromSession(*rig.requester, m, nullptr);
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  vantrel_fuzz::CuedRig rig;
  if (!rig.ok) return;
  MessageRef cue = korvel::GetMessageFromPool(korvel::FourCC("dbod"));
  (void)cue->AddString("o_name", "Intro");
  (void)rig.project->SetDataNode("vtproj/default/cues/3", cue, true, true, false);
  MessageRef entry = korvel::GetMessageFromPool(korvel::FourCC("dboc"));
  (void)entry->AddInt32("ce_cueid", 3);
  (void)rig.project->SetDataNode("vtproj/default/cuelists/1/I1", entry, true, true, false, true);
  Message project(vexo::CUE_COMMAND_LOAD_PROJECT);
  if (rig.project->SaveProjectToMessage(project, true) == 0) seeds.AddFlattened(project);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MessageRef msg = korvel::GetMessageFromPool();
  if (!msg.IsValid() || msg->Unflatten(data, static_cast<korvel::uint32>(size)) != 0) return 0;
  vantrel_fuzz::CuedRig rig;
  if (!rig.ok) return 0;
  (void)rig.project->LoadProjectFromMessage(rig.requester->GetHostName(), *msg, true);
  Message saved;
  (void)rig.project->SaveProjectToMessage(saved, true);
  Request(rig, vexo::CUE_COMMAND_DUPLICATE, "vtproj/default/cues/*", nullptr, nullptr);
  Request(rig, vexo::CUE_COMMAND_REMOVE, "vtproj/default/cues/*", "checkrefs", "cues");
  Request(rig, vexo::CUE_COMMAND_REMOVE, "vtproj/default/csets/*", "removerefs", "csets");
  Request(rig, vexo::CUE_COMMAND_REMOVE, "vtproj/default/psets/*", "removerefs", "psets");
  return 0;
}
