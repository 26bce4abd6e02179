// The value side of the host protocol: one point read or written in any spec space, the point
// callbacks of the set, increment, decrement and get commands, the get replies with their runs of
// equal values, value batches, and the reports of recalled cues and subcues.
#include <string.h>

#include "kz700/prax/PraxAlloc.h"
#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxExtended.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxParams.h"
#include "kz700/prax/PraxPlayers.h"
#include "kz700/subsys/HostSupport.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4MSC.h"
#include "kz700/subsys/VT4Sub.h"

namespace {

uint32_t s_getReplies = 0;  // get reply frames sent

// The read and write functions behind spaces 3 and 7, which have no storage here. A null get makes
// the space unreadable and a null set drops the write.
struct SpaceHandler {
  VT4SpaceGetter get;
  VT4SpaceSetter set;
};
SpaceHandler s_space3 = {nullptr, nullptr};
SpaceHandler s_space7 = {nullptr, nullptr};
VT4PlayerUpdater s_updater = nullptr;

// Spaces other than 3 and 7 give null, so callers either test the result or have already switched
// on the space.
const SpaceHandler* HandlerOf(int32_t space) {
  return space == 3 ? &s_space3 : space == 7 ? &s_space7 : nullptr;
}

// A queued get request: the frame and the flags it came with.
struct VT4GetRequest {
  // A copy of the request, so it can wait in the queue after the received frame is gone. The queue
  // owns the object until ProcessGetRequests or the destructor of VT4SubSystem deletes it.
  MIDISysEx frame;
  int flags;
};

// Reachable: before the mixer is configured only the points it lets through are reached.
bool Reachable(int32_t space, const PV44ControlPointSpec& spec) {
  return prax::cpvSystemLevel != nullptr || prax::OKAY_TO_CHECK_PARAM_AUX(space, spec);
}

}  // namespace

VT4SubSystem::~VT4SubSystem() {
  // The queue holds plain pointers, so the requests still waiting are deleted one by one.
  void* p = nullptr;
  while (getQueue.RemoveHead(p)) prax::PraxDelete(static_cast<VT4GetRequest*>(p));
  prax::PraxDelete(pollPosition);
  VT4ReleaseTransfers(this);
}

void VT4SUB_SetSpaceHandler(int32_t space, VT4SpaceGetter get, VT4SpaceSetter set) {
  SpaceHandler* h = const_cast<SpaceHandler*>(HandlerOf(space));
  if (h != nullptr) *h = SpaceHandler{get, set};
}

void VT4SUB_SetPlayerUpdater(VT4PlayerUpdater update) { s_updater = update; }

// ---- One point --------------------------------------------------------------------------------

bool VT4GetValue(int32_t space, const PV44ControlPointSpec& spec, uint32_t* value, char* text) {
  // A false result means there is no value to use. The text argument is handed on only in space 6
  // and in the default branch; the other spaces are purely numeric.
  if (value == nullptr || !Reachable(space, spec)) return false;
  switch (space) {
    case 3:
    case 7: {
      const SpaceHandler* h = HandlerOf(space);
      return h->get != nullptr && h->get(spec, value);
    }
    case 4: return prax::KZGetAMBRValue(spec, value);
    case 6: return prax::PV44GetParamValueEx(spec, value, text);
    default: {
      // The mixer works in floats. Going through int32_t drops the fraction and keeps negatives as
      // two's complement: -3.7 becomes -3, then 0xFFFFFFFD. A direct cast of a negative float to
      // unsigned would be undefined.
      float f = 0;
      if (!prax::PV44GetValue(space, spec, &f, text)) return false;
      *value = (uint32_t)(int32_t)f;
      return true;
    }
  }
}

// Routes a write by space. The wait and fade times matter only in the default branch, and owner
// reaches only the handlers of spaces 3 and 7 and the fading write.
void VT4SetValue(int32_t space, const PV44ControlPointSpec& spec, uint32_t value, const char* text,
                 int32_t owner, int32_t wait, int32_t fade) {
  if (!Reachable(space, spec)) return;
  VT4SubSystem* sub = vt4sub_subsystem;
  switch (space) {
    case 4: prax::KZSetAMBRValue(spec, value); return;
    case 6: prax::PV44SetParamValueEx(spec, (int32_t)value, text); return;
    // Within a recall batch, a write to category 4, for example, goes to space 7 and then, through
    // the nested call, to space 3, where it can also mark its bus as changed.
    case 7:
      if (s_space7.set != nullptr) s_space7.set(spec, value, owner);
      // A recalled default takes effect at once.
      if (sub != nullptr && sub->recallDepth > 0 && spec.category >= 3 && spec.category <= 6)
        VT4SetValue(3, spec, value, text, owner, wait, fade);
      return;
    case 3:
      // The setter's true result is what marks the bus for an update. The updater does not run
      // here: the bus is only noted, keyed by its number, and EndVT4SetValuesBatch works through
      // the collection.
      if (s_space3.set != nullptr && s_space3.set(spec, value, owner) && sub != nullptr) {
        // A negative index is counted as bus 0.
        const uint32_t bus = spec.index0 < 0 ? 0 : (uint32_t)spec.index0;
        sub->changedPlayers.Put(bus, (void*)(uintptr_t)bus);
      }
      return;
    default:
      // Either time being -1 selects the immediate write, so a wait of 100 with a fade of -1 does
      // not wait.
      if (wait == -1 || fade == -1)
        prax::PV44SetValue(space, spec, (float)value, text);
      else
        prax::PV44SetValueWithFade(space, spec, (float)value, text, (uint32_t)wait, (uint32_t)fade, owner);
  }
}

// ---- Value batches ----------------------------------------------------------------------------

void BeginVT4SetValuesBatch(bool recall) {
  VT4SubSystem* sub = vt4sub_subsystem;
  if (sub == nullptr) return;
  // Batches nest, so both depths are counters. The recall depth is kept apart because it alone
  // switches on the copying of space 7 writes to space 3.
  sub->setValuesDepth++;
  if (recall) sub->recallDepth++;
}

// The recall argument must match the one given to the corresponding Begin, or recallDepth stays
// raised and later default writes keep spilling into space 3.
void EndVT4SetValuesBatch(bool recall) {
  VT4SubSystem* sub = vt4sub_subsystem;
  if (sub == nullptr) return;
  if (recall && sub->recallDepth > 0) sub->recallDepth--;
  // Only the outermost end goes on to the updates: a depth of 2 drops to 1 and returns, a depth of
  // 1 drops to 0 and continues.
  if (sub->setValuesDepth > 0 && --sub->setValuesDepth > 0) return;
  // The updates may write points again: the set is taken first.
  prax::JHashtable changed(7);
  // The swap leaves the subsystem with an empty table, so buses marked by the updater are
  // collected afresh and do not disturb the loop below.
  changed.SwapContents(sub->changedPlayers);
  for (uint32_t i = 0; i < changed.GetNumItems(); i++) {
    // A bus number at or above the configured count can have been noted from a point's index, and
    // it is passed over here.
    const int32_t bus = (int32_t)changed.GetEntryAt(i)->key;
    if (bus < prax::numbuses && s_updater != nullptr) s_updater(bus);
  }
}

// ---- Set, increment, decrement ----------------------------------------------------------------

void SetPointCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec, uint32_t value,
                      const char* text, MIDISysEx*, int flags) {
  // A null spec carries no point. GetPointCallback takes it as the end of the list, but a set has
  // nothing to finish.
  if (spec == nullptr) return;
  if (text != nullptr) {
    // With text, the number is not known beforehand, so the point is read back and the note to the
    // host carries the value the text led to.
    VT4SetValue(space, *spec, 0, text, -1, -1, -1);
    VT4GetValue(space, *spec, &value, nullptr);
  } else {
    // The three -1 arguments mean no owner, no wait and no fade.
    VT4SetValue(space, *spec, value, nullptr, -1, -1, -1);
  }
  // The writer knows the value: it is echoed only when the command asks (flags bit 1).
  if ((flags & 2) == 0) VT4NoteHostWrite(sub, space, *spec, value);
}

// The times come from vt4_timed_wait and vt4_timed_fade, as the callback's parameters have no
// place for them; both must be set before the points are parsed. The write goes straight to the
// mixer, so the handlers of spaces 3 and 7 take no part.
void SetPointWithFadeCallback(VT4SubSystem*, int32_t space, const PV44ControlPointSpec* spec, uint32_t value,
                              const char* text, MIDISysEx*, int) {
  if (spec == nullptr) return;
  prax::PV44SetValueWithFade(space, *spec, (float)value, text, (uint32_t)vt4_timed_wait, (uint32_t)vt4_timed_fade,
                             -1);
}

void IncrementPointCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec, uint32_t value,
                            const char*, MIDISysEx* answer, int flags) {
  // The step is relative, so a point that cannot be read is left alone.
  uint32_t current = 0;
  if (spec == nullptr || !VT4GetValue(space, *spec, &current, nullptr)) return;
  // The sum is unsigned and wraps at 32 bits: 5 plus 0xFFFFFFFF gives 4. No upper limit is applied
  // at this level.
  SetPointCallback(sub, space, spec, current + value, nullptr, answer, flags);
}

void DecrementPointCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec, uint32_t value,
                            const char*, MIDISysEx* answer, int flags) {
  uint32_t current = 0;
  if (spec == nullptr || !VT4GetValue(space, *spec, &current, nullptr)) return;
  // Stops at 0 where the subtraction would wrap: 5 less 8 gives 0, 8 less 5 gives 3.
  SetPointCallback(sub, space, spec, value < current ? current - value : 0, nullptr, answer, flags);
}

// ---- Get requests -----------------------------------------------------------------------------

void FlushGetAnswer(VT4SubSystem*, MIDISysEx* answer) {
  // Nothing begun means nothing to send, which lets callers flush without testing first.
  // AddResultForGet counts on the length being 0 after a flush, as that is its sign to begin a new
  // frame.
  if (answer->length == 0) return;
  VT4FinishAndSend(answer, 57, true);
  vt4_last_flush_was_get = true;
  // ProcessGetRequests compares this counter before and after parsing to learn whether a request
  // was answered, so each reply sent has to count.
  s_getReplies++;
}

void AddResultForGet(VT4SubSystem* sub, MIDISysEx* answer, uint16_t tag, int32_t space,
                     const PV44ControlPointSpec& first, const PV44ControlPointSpec* last, uint32_t value,
                     const char* text) {
  // Each address takes 7 bytes and a run has two, so a run whose value encodes to 4 bytes needs
  // 18. The tests below keep 2 more bytes in reserve.
  const int size = GetEncodedValueSize(value, text) + 7 * (last != nullptr ? 2 : 1);
  if (answer->length > 0 && answer->length + size + 2 > VT4_ANSWER_LIMIT) FlushGetAnswer(sub, answer);
  if (answer->length == 0) {
    VT4BeginHostReply(answer, 0x31);
    // Data bytes in a sysex frame have 7 bits, so the tag is split low half first: 300 becomes 44
    // and 2. Each frame of a long answer repeats it, which ties the frames to one request.
    const uint8_t t[] = {(uint8_t)(tag & 0x7F), (uint8_t)((tag >> 7) & 0x7F)};
    answer->PutBytes(t, 2);
  }
  // Still too long after the flush means that the result does not fit even in a fresh frame. It is
  // left out, and the frame begun above keeps its tag and can take later results.
  if (answer->length + size + 2 > VT4_ANSWER_LIMIT) {
    SYSSUB_MsgAlertPrint("&eAddResultForGet:  Couldn't add result, value %d,%d was too large for sysex (%d)!\n",
                         answer->length, size, VT4_ANSWER_LIMIT);
    return;
  }
  AddAddressToReply(answer, space, first);
  // A second address before the value is what tells a run from a single point.
  if (last != nullptr) AddAddressToReply(answer, space, *last);
  AddValueToReply(answer, value, text);
}

namespace {

void FlushPendingGetRun(VT4SubSystem* sub, MIDISysEx* answer) {
  VT4GetRun& r = sub->run;
  if (!r.pending) return;
  // The run's tag, space and points stay in place after this; only pending says whether they are
  // still owed to the host.
  r.pending = false;
  AddResultForGet(sub, answer, r.tag, r.space, r.first, r.direction != 0 ? &r.last : nullptr, r.value, nullptr);
}

// Works on a copy, so trying out a direction leaves the run's own points untouched.
PV44ControlPointSpec Step(PV44ControlPointSpec s, int direction) {
  StepControlPointSpec(&s, direction);
  return s;
}

bool Same(const PV44ControlPointSpec& a, const PV44ControlPointSpec& b) {
  return a.category == b.category && a.index0 == b.index0 && a.index1 == b.index1;
}

// Joins neighbouring points of equal value into one result. If A, B and C all hold 5 and direction
// 2 leads from A to B and from B to C, B fixes the direction, C becomes the last point, and the
// reply carries A, C and 5 once. A different value, space or category, or a point off the line,
// ends the run.
void AddGetResultToRun(VT4SubSystem* sub, MIDISysEx* answer, int32_t space, const PV44ControlPointSpec& spec,
                       uint32_t value) {
  VT4GetRun& r = sub->run;
  if (r.pending && r.value == value && r.space == space && r.first.category == spec.category) {
    if (r.direction != 0) {
      if (Same(Step(r.last, r.direction), spec)) {
        r.last = spec;
        return;
      }
    } else {
      // The second point decides the direction, and the lowest number that reaches it wins. From
      // then on only that direction extends the run.
      for (int d = 1; d <= 4; d++) {
        if (Same(Step(r.first, d), spec)) {
          r.direction = d;
          r.last = spec;
          return;
        }
      }
    }
  }
  // The old run has to be written out before its fields are overwritten. The new one starts as a
  // single point with direction 0 and keeps the request's tag.
  FlushPendingGetRun(sub, answer);
  r.pending = true;
  r.space = space;
  r.first = r.last = spec;
  r.direction = 0;
  r.value = value;
}

}  // namespace

void GetPointCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec, uint32_t,
                      const char*, MIDISysEx* answer, int flags) {
  if (spec == nullptr) {
    // End of the point list. The run goes into the frame first and the frame is sent after that;
    // the other way round the last run would miss it.
    FlushPendingGetRun(sub, answer);
    FlushGetAnswer(sub, answer);
    return;
  }
  const bool capture = (flags & 8) != 0;
  // Raised only around this one read and lowered again at the end, so no return may be added in
  // between.
  if (capture) vt4_capture_nesting++;
  char text[1025];
  // The marker shows afterwards whether the read produced text at all, which an empty string could
  // not, since that may be a real answer.
  text[0] = VT4_NO_TEXT;
  uint32_t value = 0;
  if (VT4GetValue(space, *spec, &value, text)) {
    if (text[0] != VT4_NO_TEXT) {
      text[sizeof text - 1] = '\0';
      // Text results never join a run. The pending run is written first so that the results keep
      // the order of the request.
      FlushPendingGetRun(sub, answer);
      AddResultForGet(sub, answer, sub->run.tag, space, *spec, nullptr, value, text);
    } else {
      AddGetResultToRun(sub, answer, space, *spec, value);
    }
  }
  if (capture) vt4_capture_nesting--;
}

bool VT4QueueGetRequest(VT4SubSystem* sub, const MIDISysEx* sysex) {
  if (sub->getQueue.GetNumItems() >= VT4_GET_QUEUE_LIMIT) {
    SYSSUB_MsgAlertPrint("&eVT4SUB:  Get request dropped, %d requests are waiting already!", VT4_GET_QUEUE_LIMIT);
    return false;
  }
  VT4GetRequest* q = prax::PraxNew<VT4GetRequest>();
  // The steps run in order and stop at the first failure, with one cleanup for all three. After
  // AddTail succeeds the queue owns the request.
  if (q == nullptr || !q->frame.Assign(*sysex) || !sub->getQueue.AddTail(q)) {
    prax::PraxDelete(q);
    SYSSUB_MsgAlertPrint("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
    return false;
  }
  q->flags = sysex->data[6];
  return true;
}

void ProcessGetRequests(VT4SubSystem* sub, int count) {
  void* p = nullptr;
  // The first count requests are handled whatever the throttle says, later ones only while it has
  // room: with count 2, five waiting and no room, two are answered and three stay. RemoveHead is
  // tested last so that no request is taken off and then left unhandled.
  while ((count > 0 || MDSERIAL_ThrottleSpaceAvailable(1)) && sub->getQueue.RemoveHead(p)) {
    count--;
    VT4GetRequest* q = static_cast<VT4GetRequest*>(p);
    const uint8_t* d = q->frame.data;
    // A fresh run keeps a value from the previous request out of this answer.
    sub->run = VT4GetRun{};
    sub->run.tag = (uint16_t)((d[7] & 0x7F) | ((d[8] & 0x7F) << 7));
    MIDISysEx& answer = sub->getAnswer;
    answer.Empty();
    const uint32_t before = s_getReplies;
    // Byte 6 holds the flags and bytes 7 and 8 the tag, so the points start at byte 9.
    ParseCP(sub, &q->frame, 9, GetPointCallback, q->flags, &answer);
    // Every request is answered: one that produced no result (no point, or none readable or
    // not isolated) gets the reply with its tag alone.
    if (s_getReplies == before) {
      VT4BeginHostReply(&answer, 0x31);
      const uint8_t t[] = {(uint8_t)(d[7] & 0x7F), (uint8_t)(d[8] & 0x7F)};
      answer.PutBytes(t, 2);
      FlushGetAnswer(sub, &answer);
    }
    answer.Empty();
    prax::PraxDelete(q);
  }
}

// ---- Recall reports ---------------------------------------------------------------------------

namespace {

void FlushReport(MIDISysEx* report) {
  if (vt4sub_subsystem == nullptr || report->length == 0) return;
  VT4FinishAndSend(report, VT4RecallReportTarget(), true);
}

// AddReportEntry: the entry goes in first; the report leaves at once outside a batch, or when it
// was within 16 bytes of 511 before this entry (164 entries make 499 bytes).
void AddReportEntry(MIDISysEx* report, int code, int32_t depth, int32_t player, int32_t id) {
  // Taken before the header is added. With 7 header bytes and 3 per entry, the 164th entry finds
  // 496, and 496 + 16 is 512, so the report leaves.
  const int before = report->length;
  if (report->length == 0) VT4BeginHostReply(report, code);
  // The id travels as two 7-bit halves, low first, and a negative player as 127.
  const uint8_t e[] = {(uint8_t)(id & 0x7F), (uint8_t)((id >> 7) & 0x7F), (uint8_t)((player < 0 ? 127 : player) & 0x7F)};
  report->PutBytes(e, 3);
  if (depth <= 0 || before + 16 > 511) FlushReport(report);
}

void SendPreloadHints() {
  uint8_t data[1024];
  for (int32_t i = 0; i < prax::GetCueListPlayerCapacity(); i++) {
    const int n = VT4BuildPreloadHints(i, data, (int)sizeof data);
    if (n > 0) SendSysexToTapeloom(0x31, 0x33, data, n);
  }
  // The next cues are cleared only after every player's hints are built, because
  // VT4BuildPreloadHints reads them.
  for (int32_t i = 0; i < prax::GetCueListPlayerCapacity(); i++) {
    prax::PV44CueListPlayer* p = prax::GetCueListPlayerByIndex(i);
    if (p != nullptr) p->nextCueID = -1;
  }
}

}  // namespace

void BeginVT4NotifySubcueRecalledBatch() {
  if (vt4sub_subsystem != nullptr) vt4sub_subsystem->subcueReportDepth++;
}

void EndVT4NotifySubcueRecalledBatch() {
  VT4SubSystem* sub = vt4sub_subsystem;
  // An end without a begin is ignored, so the depth cannot go below zero.
  if (sub == nullptr || sub->subcueReportDepth <= 0) return;
  if (--sub->subcueReportDepth == 0) FlushReport(&sub->subcueReport);
}

void BeginVT4NotifyCueRecalledBatch() {
  if (vt4sub_subsystem == nullptr) return;
  vt4sub_subsystem->cueReportDepth++;
  // A cue batch also holds a subcue batch open, so the subcues recalled with the cue are gathered
  // too.
  BeginVT4NotifySubcueRecalledBatch();
}

void EndVT4NotifyCueRecalledBatch() {
  VT4SubSystem* sub = vt4sub_subsystem;
  if (sub == nullptr || sub->cueReportDepth <= 0) return;
  // The subcue batch closes first, so unless another one is open its report leaves ahead of the
  // cue report, with the preload hints last.
  EndVT4NotifySubcueRecalledBatch();
  if (--sub->cueReportDepth > 0) return;
  FlushReport(&sub->cueReport);
  if (sub->preloadHintsPending) {
    // Cleared before sending, so a request for hints raised meanwhile is kept for the next batch.
    sub->preloadHintsPending = false;
    SendPreloadHints();
  }
}

void VT4NotifyCueRecalled(int32_t player, int32_t cueID) {
  VT4SubSystem* sub = vt4sub_subsystem;
  if (sub != nullptr) AddReportEntry(&sub->cueReport, 0x33, sub->cueReportDepth, player, cueID);
}

void VT4NotifySubcueRecalled(int32_t player, int32_t subcueID) {
  VT4SubSystem* sub = vt4sub_subsystem;
  if (sub != nullptr) AddReportEntry(&sub->subcueReport, 0x32, sub->subcueReportDepth, player, subcueID);
}

int VT4RecallReportTarget() {
  // The result is 57 when this frame's id equals primaryFrame and 58 otherwise.
  const int own = mdsubsys_mgr != nullptr ? mdsubsys_mgr->frameId : -1;
  return vt4sub_subsystem != nullptr && vt4sub_subsystem->primaryFrame == own ? 57 : 58;
}

bool VT4SubcueReportBatchOpen() { return vt4sub_subsystem != nullptr && vt4sub_subsystem->subcueReportDepth > 0; }

void SetPreloadHintsFlag() {
  // Only a note: the hints go out when the outermost cue batch ends.
  if (vt4sub_subsystem != nullptr) vt4sub_subsystem->preloadHintsPending = true;
}

// Writes the player index and then the ids of the next cue's enabled subcues, each as two 7-bit
// halves: player 1 with subcue 300 gives 1, 0, 44, 2. Returns the byte count, or 0 when there is
// no enabled next cue.
int VT4BuildPreloadHints(int32_t index, uint8_t* out, int room) {
  prax::PV44CueListPlayer* p = prax::GetCueListPlayerByIndex(index);
  prax::PV44Cue* cue = p != nullptr && p->nextCueID >= 0 ? prax::Doc_FindCueByID(p->nextCueID) : nullptr;
  if (cue == nullptr || !cue->enabled || room < 2) return 0;
  int n = 0;
  out[n++] = (uint8_t)(index & 0x7F);
  out[n++] = (uint8_t)((index >> 7) & 0x7F);
  // Stops at the last id that fits whole; 1024 bytes hold the index and 511 subcues.
  for (uint32_t i = 0; i < cue->subcueEntries.GetNumItems() && n + 2 <= room; i++) {
    const prax::pv44subcueentry* e = static_cast<const prax::pv44subcueentry*>(cue->subcueEntries.GetEntryAt(i)->value);
    if (e == nullptr || !e->enabled || e->subcueID < 0) continue;
    out[n++] = (uint8_t)(e->subcueID & 0x7F);
    out[n++] = (uint8_t)((e->subcueID >> 7) & 0x7F);
  }
  return n;
}
