// ExtSub.h: the external-control subsystem (number 37). Until its triggers, ALCs and queries are
// built, it answers every command 126 and its poll does nothing.
#ifndef KZ700_SUBSYS_EXTSUB_H
#define KZ700_SUBSYS_EXTSUB_H

struct MIDISubSystemManager;

// EXTSUB_Init: registers "EXTSUB" version "0.9e", number 37; false when registration fails.
bool EXTSUB_Init(MIDISubSystemManager* mgr);

#endif
