// PraxSub.h: the PRAX subsystem (numbers 16 to 31: mixer, cue lists, spatial maps, utility), whose
// poll runs the mixer tick and whose reset clears the mixer; its commands are PRAX_SysEx's.
#ifndef KZ700_SUBSYS_PRAXSUB_H
#define KZ700_SUBSYS_PRAXSUB_H

struct MIDISubSystemManager;

// PRAXSUB_Init: registers "PRAXSUB" version "1909", numbers 16 to 31; false when it fails.
bool PRAXSUB_Init(MIDISubSystemManager* mgr);

// The manager of the frame's control layer (set by PRAXSUB_Init).
extern MIDISubSystemManager* gMIDIsubsys;

#endif
