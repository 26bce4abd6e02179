// Fuzz target: a project message's undo history and a stored subcue payload, as a project file
// brings them to cued. The input is a flattened Message: its "proj_undos" steps are loaded into a
// project session's history and replayed by an undo, and the Message itself is stored as the
// payload of a subcue, whose references are counted and taken away again.
#include <cstring>

#include "app/cued/CueProjectSession.h"
#include "fuzz/CuedFuzzSupport.h"
#include "fuzz/FuzzSupport.h"

using korvel::Message;
using korvel::MessageRef;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  Message project;
  MessageRef step = korvel::GetMessageFromPool(korvel::FourCC("Undo"));
  (void)step->AddInt32("opc", 0);
  (void)step->AddString("opp", "vtproj/default/cues/7");
  (void)step->AddMessage("opm", korvel::GetMessageFromPool());
  (void)step->AddString("uop_lab", "Add cue");
  (void)project.AddMessage("proj_undos", step);
  seeds.AddFlattened(project);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MessageRef msg = korvel::GetMessageFromPool();
  if (!msg.IsValid() || msg->Unflatten(data, static_cast<korvel::uint32>(size)) != 0) return 0;
  vantrel_fuzz::CuedRig rig;
  if (!rig.ok) return 0;
  vexo::CueProjectSession::UndoStack& undos = rig.project->GetUndoStack();
  if (rig.project->LoadUndoStack(undos, *msg, "proj_undos", rig.requester->GetHostName()) == 0 &&
      undos.HasItems()) {
    Message undo(korvel::FourCC("CueR"));
    (void)undo.AddInt32("undotoken", undos.Tail()->token);
    rig.project->ApplyUndoRedo(*rig.requester, undo, false);
  }
  (void)rig.project->SetDataNode("vtproj/default/subcues/1/scd", msg, true, true, false);
  (void)rig.project->RemoveDataNodes("vtproj/default/subcues/1");
  return 0;
}
