/*
 * Fills a caller's subsystem record with two stub handlers and a number range, then passes it to
 * the manager, whose answer becomes the result.
 */
#include "kz700/subsys/PendingSubsystem.h"

#include "kz700/subsys/MIDISubSystemManager.h"

static int PendingSysex(MIDISubSystem*, MIDISubSystemManager*, MIDISysEx*, int) {
  return MIDISUB_UNKNOWN_COMMAND;
}

static void PendingPoll(MIDISubSystem*, MIDISubSystemManager*) {}

bool SUBSYS_RegisterPending(MIDISubSystemManager* mgr, MIDISubSystem* sub, const char* name,
                            const char* version, int first, int last) {
  *sub = MIDISubSystem();
  // The record was just reset to its defaults, so handlers not assigned here keep their default
  // values.
  sub->sysexHandler = PendingSysex;
  sub->pollHandler = PendingPoll;
  sub->first = first;
  sub->last = last;
  sub->version = version;
  return MIDISubSystemManager_Add(mgr, sub, name);
}
