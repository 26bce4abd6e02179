// VT4Sub.h: the host protocol subsystem (number 49) and the MIDI Show Control handler. Until the
// host protocol is built, the subsystem answers every command 126, its poll does nothing, Show
// Control messages are dropped and no host subscription exists.
#ifndef KZ700_SUBSYS_VT4SUB_H
#define KZ700_SUBSYS_VT4SUB_H

#include "kz700/subsys/MIDISysEx.h"

struct MIDISubSystemManager;

// VT4SUB_Init: registers "VT4SUB" version "1.0a", number 49; false when registration fails.
bool VT4SUB_Init(MIDISubSystemManager* mgr);

// VT4SUB_HandleMSC: a universal real-time MIDI Show Control frame (F0 7F dev 02 …).
void VT4SUB_HandleMSC(MIDISubSystemManager* mgr, MIDISysEx* sysex);

// GetVT4SubscriptionCount: the number of host subscriptions.
int GetVT4SubscriptionCount();

#endif
