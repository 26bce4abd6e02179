/*
 * Connects the PRAX code to the MIDI subsystem manager. PRAXSUB_Init fills one static record with
 * thin handlers that forward to the prax functions, registers it, and then installs the trajectory
 * and subcue hooks in the VT4 subsystem and the mixer code.
 */
#include "kz700/subsys/PraxSub.h"

#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxParams.h"
#include "kz700/prax/PraxRecall.h"
#include "kz700/prax/PraxTimeCode.h"
#include "kz700/prax/PraxTrajectory.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/VT4Sub.h"

MIDISubSystemManager* gMIDIsubsys = nullptr;

static MIDISubSystem praxsub_subsystem;

static int PRAXSUB_Sysex(MIDISubSystem*, MIDISubSystemManager*, MIDISysEx* sysex, int) {
  return PRAX_SysEx(sysex);
}

static void PRAXSUB_Reset(MIDISubSystem*, MIDISubSystemManager*) { prax::PRAX_MixerInit(); }

static void PRAXSUB_Poll(MIDISubSystem*, MIDISubSystemManager*) { prax::DoPRAXTick(); }

static int PRAXSUB_Enable(MIDISubSystem*, MIDISubSystemManager*, bool) { return 0; }

bool PRAXSUB_Init(MIDISubSystemManager* mgr) {
  // Starting from a default record keeps nothing from an earlier call.
  praxsub_subsystem = MIDISubSystem();
  praxsub_subsystem.sysexHandler = PRAXSUB_Sysex;
  praxsub_subsystem.resetHandler = PRAXSUB_Reset;
  praxsub_subsystem.pollHandler = PRAXSUB_Poll;
  praxsub_subsystem.enableHandler = PRAXSUB_Enable;
  praxsub_subsystem.mtcHandler = prax::PRAXSUB_Time;
  praxsub_subsystem.first = 16;
  praxsub_subsystem.last = 31;
  praxsub_subsystem.version = "1909";
  // Set before registration, so the pointer stays set even when the manager refuses the record.
  gMIDIsubsys = mgr;
  if (!MIDISubSystemManager_Add(mgr, &praxsub_subsystem, "PRAXSUB")) return false;
  // Reached after a successful registration; a refused subsystem leaves PRAX uninitialised and
  // installs no hooks.
  prax::PRAX_Init(mgr->frameId);
  // The trajectory players are the host's spaces 3 and 7.
  VT4SUB_SetSpaceHandler(3, prax::PRAX_TrajectoryHostGet3, prax::PRAX_TrajectoryHostSet3);
  VT4SUB_SetSpaceHandler(7, prax::PRAX_TrajectoryHostGet7, prax::PRAX_TrajectoryHostSet7);
  VT4SUB_SetPlayerUpdater(prax::PRAX_UpdateTrajectoryPlayer);
  prax::PRAX_SubcueReportBatchOpen = VT4SubcueReportBatchOpen;
  // Cues are created when no document exists yet; one already present is kept.
  if (prax::gDoc == nullptr) prax::PRAX_InitCues();
  return true;
}
