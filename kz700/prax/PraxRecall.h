// PraxRecall.h: how a frame plays its show. Firing a cue list entry recalls its cue on a player,
// which schedules each enabled subcue after its wait; a subcue recall applies stored mixer
// values, or sends external MIDI messages; an entry's auto-follow entry is scheduled after its
// delay. The instant forms do the same at once, without waits or fades. The transport operations
// (GO, STOP, skips, the active cue list, recalls) and the reports to the host sit on top.
//
// Guards against runaway recalls: one subcue nests at most 16 times, an instant recall of a
// subcue in progress is refused, zero-delay auto-follow loops are refused before they start, and
// subcue recalls nest at most 64 deep over every subcue and player together, since frames this
// frame sends itself can come back into it.
#ifndef KZ700_PRAX_PRAXRECALL_H
#define KZ700_PRAX_PRAXRECALL_H

#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxPlayers.h"

namespace prax {

constexpr int32 kSubcueRecursionLimit = 16;
constexpr int32 kRecallDepthLimit = 64;

// Wait and fade times in tenths of a second, as scheduler ticks.
inline int32 TenthsToTicks(int32 tenths) { return (int32)((double)tenths * 9.375); }

void CueEntry_Recall(PV44CueListPlayer* player, pv44cueentry* entry);
// GetAutoFollowEntryFor: the entry this one's auto-follow names, or null.
pv44cueentry* GetAutoFollowEntryFor(pv44cueentry* entry);
// Cue_Recall: busyTicks (when given) is raised to the longest wait plus duration.
void Cue_Recall(PV44CueListPlayer* player, int32 cueID, int32* busyTicks);
void Cue_InstantRecall(PV44CueListPlayer* player, int32 cueID);
void Subcue_Recall(PV44CueListPlayer* player, pv44subcueentry* entry);
void Subcue_InstantRecall(PV44CueListPlayer* player, pv44subcueentry* entry);
int RecallMixerParameterSubcue(pv44subcueentry* entry, bool instant, int32 playerIndex);
void ExternalCmd_Recall(PV44CueListPlayer* player, pv44externalcmd* command);
void ExternalCmd_Recall_And_Free(PV44CueListPlayer* player, pv44externalcmd* command);
// The scheduler callback that sends a command and frees it (audition commands).
void ExternalCmd_RecallAndFreeCallback(PV44Scheduler* scheduler, void* data);
// The scheduler callback of a note-off; data carries the key (port << 16 | dest box << 24 |
// status << 8 | note).
void ExternalCmd_NoteOffCallback(PV44Scheduler* scheduler, void* data);
// UnscheduleDataAllPlayers: cancels every player's pending events with that data.
void UnscheduleDataAllPlayers(const void* data);
// _externalCommandRecallCueListPlayerID: the player the outermost external send is for, or -1.
extern int32 _externalCommandRecallCueListPlayerID;
// The depth of subcue recalls in progress over every player.
int32 PRAX_RecallDepth();
// PRAX_RecallBusy: a recall or an external send is in progress (frames it sends to this frame
// must not rebuild the players under it).
bool PRAX_RecallBusy();

// Transport. Each checks the document, the player and its cue list first and answers the
// reporter's code, or 0.
int PRAX_GO(int32 player, bool report);
int PRAX_STOP(int32 player);
void FlushPlayerNotes(int32 player);
int PRAX_SkipNext(int32 player, bool report);
int PRAX_SkipPrev(int32 player, bool report);
int PRAX_SkipFirst(int32 player, bool report);
int PRAX_SkipByN(int32 player, int32 n);
int PRAX_SkipToEntryByID(int32 player, int32 entryID);
int PRAX_SkipToEntryByIndex(int32 player, int32 index);
int PRAX_SetActiveCueList(int32 player, int32 listID, bool report);
// RecallSubcue: through a temporary enabled entry with the wait, fade (ticks) and index given.
int RecallSubcue(int32 subcueID, int32 player, bool instant, int32 wait = 0, int32 fade = 0,
                 int32 index = 0);
int RecallSubcueEntry(int32 cueID, int32 entryID, int32 player, bool instant);
int RecallCue(int32 cueID, int32 player, bool instant);
int RecallCueListEntry(bool byID, int32 listID, int32 entry, int32 player, bool instant);
int PRAX_sxVT4SoftSetCurrentCueEntry(int32 player, int32 listID, int32 entryID, int32 trackCount);
extern int32 _trackFromTopCount;
// Queries: 0x3fff when the player or its list is missing.
int32 PRAX_GetNextCueID(int32 player);
uint32 PRAX_GetNextCueEntryIDChord(int32 player);
int32 PRAX_GetNextCueIndex(int32 player);
int32 PRAX_GetCurrentCueListID(int32 player);
int32 PRAX_GetCurrentCueListLength(int32 player);

// Reports to the host (62): subsystem 0x11, the command and two 14-bit values.
void PRAX_TransportCmdToHost(int32 command, int32 value1, int32 value2);

}  // namespace prax

// PRAX_SysEx: the frame's mixer (16), cue list (17), spatial (18) and utility (31) commands.
int PRAX_SysEx(MIDISysEx* sysex);

#endif
