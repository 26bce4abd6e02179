// PendingSubsystem.h: the registration that a subsystem whose commands are not built yet uses: it
// takes its numbers, name and version like any other, answers every frame 126 and its poll does
// nothing, so the frame's number table, control set and identity replies are complete already.
#ifndef KZ700_SUBSYS_PENDINGSUBSYSTEM_H
#define KZ700_SUBSYS_PENDINGSUBSYSTEM_H

struct MIDISubSystem;
struct MIDISubSystemManager;

// SUBSYS_RegisterPending: fills sub for numbers first..last and adds it under name; false when the
// manager refuses it.
bool SUBSYS_RegisterPending(MIDISubSystemManager* mgr, MIDISubSystem* sub, const char* name,
                            const char* version, int first, int last);

#endif
