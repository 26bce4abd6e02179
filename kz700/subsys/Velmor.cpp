/*
 * Routes an outgoing frame by its target number: to the hub through the manager's sender, back
 * into the frame's own manager, or both. A looped-back sysex is copied and given the checksum sum
 * a receiver would have built, so the manager handles it like one from outside.
 */
#include "kz700/subsys/Velmor.h"

#include <new>
#include <string.h>

#include "kz700/subsys/MIDISubSystemManager.h"

Velmor* Velmor_Create(MIDISubSystemManager* mgr) {
  Velmor* v = new (std::nothrow) Velmor;
  if (v == nullptr) return nullptr;
  v->mgr = mgr;
  memset(v->spare, 0, sizeof(v->spare));
  v->spareInts[0] = v->spareInts[1] = v->spareInts[2] = 0;
  return v;
}

void Velmor_Free(Velmor* velmor) { delete velmor; }

void Velmor_Send_(Velmor* velmor, int target, const MIDITimedMsg* msg, MIDISysEx* sysex, int,
                  int source) {
  MIDISubSystemManager* mgr = (velmor != nullptr && velmor->mgr != nullptr) ? velmor->mgr
                                                                            : mdsubsys_mgr;
  if (mgr == nullptr) return;
  // The two tests are independent, so a target such as 60 passes both and is sent and looped back.
  const bool toHub = (target >= 57 && target <= 63 && target != MIDITARGET_SELF);
  const bool toSelf = (target == MIDITARGET_SELF || target == 60 || target == MIDITARGET_ALL ||
                       target == mgr->frameId);
  if (toHub && mgr->sender != nullptr) mgr->sender(mgr->senderUser, sysex, msg);
  if (!toSelf) return;
  // Short messages carry no checksum and go in as they are.
  if (msg != nullptr && msg->status != 0xF0) {
    MIDISubSystemManager_HandleMsg(mgr, sysex, msg, source, -1);
    return;
  }
  if (sysex == nullptr || sysex->length == 0) return;
  // The frame arrives as the parser would have delivered it: its accumulator is the sum of
  // every byte after F0 up to and including the checksum.
  MIDISysEx copy;
  if (!copy.Assign(*sysex)) return;
  uint8_t accum = 0;
  // Starts after F0 and stops before the final byte: for 8 bytes it adds bytes 1 to 6, modulo 256.
  for (int i = 1; i < copy.length - 1; i++) accum = (uint8_t)(accum + copy.data[i]);
  copy.accum = accum;
  MIDITimedMsg sx = {0xF0, 0, 0, 0, 0};
  MIDISubSystemManager_HandleMsg(mgr, &copy, &sx, source, -1);
}
