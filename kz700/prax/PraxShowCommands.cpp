// PraxShowCommands.cpp: the PRAX subsystem's commands: mixer (16), cue lists (17) and utility
// (31). Byte 5 is the command, data runs from byte 6 to the checksum; numbers travel 7 bits per
// byte, low part first. Every field read is bounded by the checksum: a field past it reads 0, and
// counts that do not fit are cut to the bytes present.
#include <math.h>
#include <string.h>

#include "kz700/prax/InitMain.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxParams.h"
#include "kz700/prax/PraxRecall.h"
#include "kz700/prax/PraxSpatialCommands.h"
#include "kz700/prax/PraxTimeCode.h"
#include "kz700/prax/PraxTrajectory.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/SysexFieldReader.h"
#include "kz700/subsys/Velmor.h"

namespace prax {

// Set by utility command 3 from byte 6.
int32 PRAX_Debug_Enable = 0;

namespace {

// Msg: the received frame with bounded field reads.
struct Msg {
  // Keeps a pointer to the frame and copies nothing, so the frame must outlive the Msg. In a frame
  // too short for a command, cmd is -1, which matches no case.
  explicit Msg(const MIDISysEx* s)
      : sysex(s), r(*s), cmd(s->length > 5 ? s->data[5] : -1) {}
  int Len() const { return sysex->length; }
  int B(int i) { return r.Has(i) ? sysex->data[i] : 0; }
  // Two bytes, low part first: 2C 02 is 44 + 2 * 128 = 300. If only the first byte lies before the
  // checksum, the other half counts as 0.
  int32 W(int i) { return B(i) | (B(i + 1) << 7); }
  // Four bytes give 28 bits, built from two 14-bit halves with the low half first.
  uint32 T(int i) { return (uint32)W(i) | ((uint32)W(i + 2) << 14); }
  // Ten tenths of a second are 93 ticks: 93.75 with the fraction dropped.
  int32 Tenths(int i) { return TenthsToTicks(W(i)); }
  // PlayerByte: the byte when it lies before the checksum, else the default.
  int Player(int i, int fallback) { return GetCueListPlayerByte(sysex, i, fallback); }
  // Limit: the index of the checksum byte.
  int Limit() const { return r.Limit(); }
  const MIDISysEx* sysex;
  SysexFieldReader r;
  int cmd;
};

// ForPlayers: f(player) for each player byte from position to the last data byte (the default
// when there is none); 127 means every player. The last result is answered.
template <typename F>
int ForPlayers(Msg& m, int position, int fallback, F f) {
  int result = 0;
  int i = position;
  // Runs at least once, which is how a message without player bytes reaches the default. Bytes 1
  // and 3 call f(1) and f(3), and the answer of f(3) is returned; an earlier error is not kept.
  do {
    const int p = m.Player(i, fallback);
    if (p == 127) {
      for (int32 k = 0; k < GetNumCueListPlayers(); k++) result = f(k);
    } else {
      result = f(p);
    }
    i++;
  } while (i < m.Limit());
  return result;
}

// Reply: F0 1F 7E subsystem 3E frame command data checksum F7 to a host target.
void Reply(int target, int subsystem, int command, const uint8_t* data, int n) {
  if (gMIDIsubsys == nullptr) return;
  MIDISysEx s;
  // The framing takes nine bytes: F0, the six of the head, the checksum and F7. If the buffer
  // cannot grow, no reply is sent.
  if (n + 10 > MIDISYSEX_INLINE_SIZE && !s.ReallocBuffer(n + 10)) return;
  s.BeginFrame();
  const uint8_t head[] = {0x1F, 0x7E, (uint8_t)subsystem, 0x3E, (uint8_t)(gMIDIsubsys->frameId & 0x7F),
                          (uint8_t)(command & 0x7F)};
  s.PutBytes(head, (int)sizeof head);
  s.PutBytesStripped(data, n);
  s.Finish();
  Velmor_Send_(gMIDIsubsys->velmor, target, nullptr, &s, -1, -1);
}

// The counterpart of Msg::W: 300 is written as 2C 02. Bits above the fourteenth are dropped.
void Put14(uint8_t* d, int32 v) {
  d[0] = (uint8_t)(v & 0x7F);
  d[1] = (uint8_t)((v >> 7) & 0x7F);
}

// Takes five bytes, the category and two indices, so a spec read at byte 6 leaves the next field
// at byte 11.
PV44ControlPointSpec Spec(Msg& m, int at) {
  return PV44ControlPointSpec{m.B(at), m.W(at + 1), m.W(at + 3), 0};
}

// ---- Mixer (16) -------------------------------------------------------------------------------

int Configure(Msg& m) {
  if (PRAX_RecallBusy()) {
    // The players are rebuilt by a configuration; one arriving from a recall's own sends would
    // pull them away from under it.
    PRAX_MsgAlert("&ePRAX_sxConfigure:  refused while a recall is in progress.");
    return MIDISUB_BAD_LENGTH;
  }
  PRAX_MixerFree();
  PRAX_MixerClear();
  // The longer form has three more numbers from byte 34 on. A frame that ends before them, with F7
  // at 34 or 35 or no data there, gets 0 for each.
  const bool wide = m.B(34) != 0xF7 && m.B(35) != 0xF7 && m.r.Has(35);
  int32 players = m.W(12);
  // At least one player, and at most 127: the highest index is then 126, which keeps the player
  // byte 127 free to mean every player.
  if (players == 0) players = 1;
  if (players > 127) players = 127;
  // The player count sits at byte 12 in the message but goes last in the array.
  const int32 v[15] = {m.W(6),  m.W(10), m.W(14), m.W(16), m.W(18), m.W(20),
                       m.W(22), m.W(24), m.W(28), m.W(30), m.W(32), wide ? m.W(34) : 0,
                       wide ? m.W(36) : 0, wide ? m.W(38) : 0, players};
  const int r = PRAX_MixerConfig(v);
  if (r > 0) PRAX_MixerConfigFailed();
  return r;
}

int ProjectRequest() {
  uint32 c[9];
  Doc_GetCounts(c);
  uint8_t d[18];
  // Nine counts of two bytes each fill the 18 bytes; a count above 16383 loses its upper bits.
  for (int i = 0; i < 9; i++) Put14(d + 2 * i, (int32)c[i]);
  Reply(61, 0x10, 27, d, (int)sizeof d);
  return 0;
}

int MixerSysEx(Msg& m) {
  const int cmd = m.cmd;
  switch (cmd) {
    case 0: return Configure(m);
    case 1: {
      const int b = m.B(6);
      // Bytes 0 and 1 both give mode 0, 2 gives 1 and 3 gives 2; higher ones are ignored.
      const int mode = b >= 1 ? b - 1 : 0;
      if (mode > 2) return 0;
      // With mode and player bytes the frame is ten bytes long. A shorter one has no player byte
      // and stands for every player.
      const int p = m.Len() > 9 ? m.B(7) : 127;
      SetFadeMode(mode, p == 127 ? -1 : p);
      return 0;
    }
    case 2: return ForPlayers(m, 6, 127, [](int p) { FlushPlayerNotes(p); return 0; });
    case 3:
      // Byte 13 is optional: a frame that has it is at least 16 bytes long, with the checksum and
      // F7 behind it.
      PV44SetValue(m.Len() > 15 ? m.B(13) : 0, Spec(m, 6), (float)m.W(11));
      return -1;
    case 4:
    case 5: PV44FillParamRow(Spec(m, 6), m.W(11)); return -1;
    case 9:
      if (gDoc == nullptr) return _NoDoc();
      PV44SetValue(0, Spec(m, 6), (float)m.W(11));
      return 0;
    case 10: {
      if (gDoc == nullptr) return _NoDoc();
      const PV44ControlPointSpec spec = Spec(m, 6);
      PV44FillParamRow(spec, m.W(11));
      // The reply repeats the address and value just written, under command 4.
      uint8_t d[7] = {(uint8_t)(spec.category & 0x7F)};
      Put14(d + 1, spec.index0);
      Put14(d + 3, spec.index1);
      Put14(d + 5, m.W(11));
      Reply(61, 0x10, 4, d, (int)sizeof d);
      return -1;
    }
    case 13:
      // A frame of eight bytes has no data at all and stops every player; otherwise each data byte
      // names one player to stop.
      if (m.Len() <= 8) return PRAX_STOP(-1);
      for (int i = 6; i < m.Limit(); i++) PRAX_STOP(m.B(i));
      return 0;
    case 14:
      PV44SetParamValueWithFade(Spec(m, 6), m.W(11), m.W(13), m.W(15), nullptr, -1);
      return -1;
    case 15: {
      const int32 category = m.B(6);
      int n = m.B(7);
      // Records are eight bytes long and start at byte 8. With the checksum at 30 and a count of
      // 5, (30 - 8) / 8 leaves 2 records.
      if (8 + 8 * n > m.Limit()) n = (m.Limit() - 8) / 8;  // only the records present
      for (int k = 0; k < n; k++) {
        const int at = 8 + 8 * k;
        PV44SetParamValueWithFade(PV44ControlPointSpec{category, m.W(at), m.W(at + 2), 0}, m.W(at + 4), 0,
                                  m.W(at + 6), nullptr, -1);
      }
      return -1;
    }
    case 21:
      if (gDoc == nullptr) return _NoDoc();
      // The throughput travels in steps of 50, so 20 means 1000.
      MDSERIAL_SetPortThroughput(m.B(6), m.W(7) * 50, m.B(9));
      return 0;
    case 22: {
      // The clip indicators' hold time (tenths of a second) and threshold (dB below full scale).
      if (gDoc == nullptr) return _NoDoc();
      const int32 tenths = m.W(6);
      // A time of zero is stored as -1 and not as a time of no length.
      KUDOR_ClipIndicatorHoldTime = tenths == 0 ? -1 : (int64_t)tenths * 3800000;
      // Decibels become a linear level with full scale at 2 to the 31st: 0 gives full scale and 20
      // a tenth of it.
      KUDOR_ClipIndicatorThreshold = (float)(pow(10.0, -(double)m.B(8) / 20.0) * 2147483648.0);
      return 0;
    }
    case 23: {
      if (gDoc == nullptr) return _NoDoc();
      int n = m.B(13);
      if (14 + n > m.Limit()) n = m.Limit() > 14 ? m.Limit() - 14 : 0;
      char text[128];
      memcpy(text, m.sysex->data + 14, (size_t)n);
      text[n] = 0;
      // An empty text is passed as null, so the callee can tell it from a text.
      PV44SetValue(m.B(7), Spec(m, 8), -1.0f, n > 0 ? text : nullptr);
      return -1;
    }
    case 24: {
      if (gDoc == nullptr || gMIDIsubsys == nullptr) return 0;
      MIDISysEx s;
      s.BeginFrame();
      // The data from byte 6 up to the checksum becomes the body of a new frame. The old checksum
      // is left out because Finish closes the new frame itself.
      if (m.Limit() > 6) s.PutBytesStripped(m.sysex->data + 6, m.Limit() - 6);
      s.Finish();
      Velmor_Send_(gMIDIsubsys->velmor, 61, nullptr, &s, -1, -1);
      return 0;
    }
    case 26: return ProjectRequest();
    default: return 0;
  }
}

// ---- Cue lists (17): editing ------------------------------------------------------------------

PV44ExternalSubcue* ExternalSubcue(int32 id) {
  pv44subcue* s = Doc_FindSubcueByID(id);
  // A subcue of another kind also gives null, so the callers report it as not found and the cast
  // holds.
  return s != nullptr && s->Kind() == kSubcueExternals ? static_cast<PV44ExternalSubcue*>(s) : nullptr;
}

// ExtCmdRecord: the fields of commands 70 and 94 from byte at on (type, box, destination box,
// port, wait, duration, data count, values, end marker). The count is cut to the values present.
int ExtCmdRecord(Msg& m, int at, pv44externalcmd* c) {
  ExtCmd_SetType(c, m.B(at));
  c->boxID = m.B(at + 1);
  c->destBoxID = m.B(at + 2);
  c->port = m.B(at + 3);
  c->waitTime = m.Tenths(at + 4);
  c->duration = m.Tenths(at + 6);
  int32 n = m.W(at + 8);
  const int from = at + 10;
  // Each value takes two bytes, so half the bytes before the checksum is the most that can be
  // read.
  const int32 room = m.Limit() > from ? (m.Limit() - from) / 2 : 0;
  int end;
  if (n > 0) {
    if (n > room) n = room;
    if (!ExtCmd_SetData(c, nullptr, n)) return _FailedToCreate("external data");
    // The second byte is shifted by 4 and not by 7: 0x90 travels as 00 09.
    for (int32 k = 0; k < n; k++) c->data[k] = m.B(from + 2 * k) | (m.B(from + 2 * k + 1) << 4);
    end = from + 2 * n;
  } else {
    // A count of zero means a short message: six values in twelve bytes, with the end marker right
    // after them.
    for (int k = 0; k < 6; k++) c->shortMessage[k] = m.B(from + 2 * k) | (m.B(from + 2 * k + 1) << 4);
    end = from + 12;
  }
  // The fields are already stored at this point, so a missing end marker is reported but the
  // command keeps what was read.
  return m.B(end) == 0x55 && m.r.Has(end) ? 0 : _EndMarkerNotFound();
}

pv44externalcmd* AppendExtCmd(PV44ExternalSubcue* s) {
  pv44externalcmd* c = NewExternalCmd();
  if (c == nullptr) return nullptr;
  // The count before adding equals the position the new command gets, which keeps index and place
  // in step.
  c->index = s->commands.count;
  LList_Add(&s->commands, c);
  return c;
}

int ExtCmdEdit(Msg& m, int cmd) {
  if (gDoc == nullptr) return _NoDoc();
  const int32 id = m.W(6), position = m.W(8);
  PV44ExternalSubcue* s = ExternalSubcue(id);
  if (s == nullptr) return _SubcueNotFound(id);
  pv44externalcmd* c = static_cast<pv44externalcmd*>(LList_Nth(&s->commands, position));
  // Commands 56 and 70 create the command when the position is empty; the edits further down need
  // it to exist. A new one goes to the end whatever the position says: asking for 9 in a list of
  // three gives position 3.
  if (cmd == 56) {
    if (c == nullptr && AppendExtCmd(s) == nullptr) return _FailedToCreate("external command");
    return 0;
  }
  if (cmd == 70) {
    if (c == nullptr && (c = AppendExtCmd(s)) == nullptr) return _FailedToCreate("external command");
    const int r = ExtCmdRecord(m, 10, c);
    // The duration is raised to cover the longest wait and not lowered here. RecallCueAux reads it
    // to work out how long a cue keeps its player busy.
    if (c->waitTime > s->duration) s->duration = c->waitTime;
    return r;
  }
  if (c == nullptr) return _ExtCmdNotFound(position);
  switch (cmd) {
    case 57: {
      LList_Remove(&s->commands, c);
      FreeExternalCmd(c);
      int32 n = 0;
      // The commands behind the removed one have moved up by one, so all are numbered again.
      for (listelem* e = s->commands.head; e != nullptr; e = e->next) static_cast<pv44externalcmd*>(e)->index = n++;
      return 0;
    }
    case 60: ExtCmd_SetType(c, m.B(10)); return 0;
    case 61: c->waitTime = m.Tenths(10); return 0;
    case 62: c->boxID = m.B(10); return 0;
    case 63: c->port = m.B(10); return 0;
    case 64: c->destBoxID = m.B(10); return 0;
    // Replaces the low four bits only, which hold the MIDI channel: 0x90 with channel value 3
    // becomes 0x93.
    case 65: c->shortMessage[0] = (c->shortMessage[0] & ~0x0F) | (m.B(10) & 0x0F); return 0;
    case 66: c->shortMessage[1] = m.B(10); return 0;
    case 67: c->shortMessage[2] = m.B(10); return 0;
    case 68: c->duration = m.Tenths(10); return 0;
    case 69: {
      int32 n = m.W(10);
      const int32 room = m.Limit() > 12 ? (m.Limit() - 12) / 2 : 0;
      if (n > room) n = room;
      if (!ExtCmd_SetData(c, nullptr, n)) return _FailedToCreate("external data");
      // Values here are full 14-bit numbers, while command 70 joins its byte pairs with a shift of
      // 4.
      for (int32 k = 0; k < n; k++) c->data[k] = m.W(12 + 2 * k);
      return 0;
    }
    default: return 0;
  }
}

int Audition(Msg& m) {
  if (gAuditionExternal == nullptr) return _FailedToCreate("audition subcue");
  pv44externalcmd* c = static_cast<pv44externalcmd*>(LList_Nth(&gAuditionExternal->commands, m.W(6)));
  if (c == nullptr && (c = AppendExtCmd(gAuditionExternal)) == nullptr)
    return _FailedToCreate("external command");
  // The same record as command 70, but two bytes earlier because no subcue ID comes before it. The
  // commands collect in gAuditionExternal until DoAudition sends them.
  return ExtCmdRecord(m, 8, c);
}

int DoAudition() {
  if (gAuditionExternal == nullptr) return 0;
  bool waited = false;
  while (gAuditionExternal->commands.count > 0) {
    // Taking the command out of the list makes this loop its owner, so every path below has to
    // free it or hand it on.
    pv44externalcmd* c = static_cast<pv44externalcmd*>(LList_RemoveNth(&gAuditionExternal->commands, 0));
    if (PRAX_Run) {
      PV44CueListPlayer* p = GetCueListPlayerByIndex(0);
      if (p == nullptr) {
        _CueListPlayerNotFound(0);
        FreeExternalCmd(c);
        continue;
      }
      // A note-on's note-off outlives the command, so the command is sent from a scheduled
      // event that frees it afterwards.
      p->Schedule(c->waitTime, ExternalCmd_RecallAndFreeCallback, c);
      continue;
    }
    if (c->waitTime > 0) waited = true;
    // Without the scheduler the command is sent now, for the player of the external send in
    // progress if there is one, else for player 0.
    const int32 id = _externalCommandRecallCueListPlayerID;
    ExternalCmd_Recall(GetCueListPlayerByIndex(id < 0 ? 0 : id), c);
    FreeExternalCmd(c);
  }
  // One alert after the loop covers all the commands, however many had a wait.
  if (waited)
    PRAX_MsgAlert("&wAuditionExternal:  Ignoring wait time(s) because the PRAX scheduler isn't running.");
  return 0;
}

// ---- Mixer parameter subcue data (105) ----------------------------------------------------------

struct BlockReader {
  // A cursor over the blocks of command 105. A failed number read moves pos to end, or finds it
  // there, so the reads after it fail too.
  Msg& m;
  int pos;
  int end;  // the checksum's index
  int32 subcue;
  bool VarNumber(uint32* out) {
    *out = 0;
    if (pos >= end) {
      PRAX_MsgAlert("sxAddMixerParameterSubcueData: GetValue():  Short read! %d/%d", pos, end);
      return false;
    }
    const int n = m.B(pos++);
    if (pos + n > end) {
      PRAX_MsgAlert("sxAddMixerParameterSubcueData: GetValue():  Short read! %d/%d", pos + n, end);
      pos = end;
      return false;
    }
    // The length byte comes first, then that many 7-bit parts with the lowest first, so they are
    // joined from the last one back: 02 2C 02 gives 2, then 2 * 128 + 44 = 300. A length of 0 is
    // valid and gives 0.
    for (int i = n - 1; i >= 0; i--) *out = (*out << 7) | (uint32)(m.B(pos + i) & 0x7F);
    pos += n;
    return true;
  }
  // Ranges: one index list into ranges (appended to q when given); the last range in *last.
  // False when the count does not fit (the list is skipped).
  bool Ranges(int list, IndexRangeQueue* q, IndexRange* last) {
    const int32 count = m.W(pos);
    pos += 2;
    // Worked out after the count has been consumed, so a list that is refused leaves pos just
    // behind its count.
    const int32 left = (end - pos) / 2;
    if (count > left) {
      PRAX_MsgAlert("sxAddMixerParameterSubcueData:  not enough indices for i%d!  (%d<%d) (subcue %d)",
                    list, count, left, subcue);
      return false;
    }
    bool open = false;
    IndexRange r;
    int32 plain = 0;
    // Counts the values that complete a range, so that the queue can be enlarged once; pos is then
    // set back to read the same values again.
    for (int32 k = 0; k < count; k++, pos += 2) if ((m.W(pos) & 0x2000) == 0) plain++;
    pos -= 2 * count;
    if (q != nullptr && count >= 4) q->EnsureSize(q->GetNumItems() + (uint32)plain);
    for (int32 k = 0; k < count; k++, pos += 2) {
      const int32 v = m.W(pos);
      // Bit 0x2000 marks the start of a range and the next value without it is the end: 0x2005
      // then 8 gives 5 to 8, and a lone 3 gives 3 to 3. Indices therefore have 13 bits.
      if ((v & 0x2000) != 0) {
        r.first = (uint16)(v & 0x1fff);
        open = true;
        continue;
      }
      if (!open) r.first = (uint16)v;
      r.last = (uint16)v;
      open = false;
      *last = r;
      if (q != nullptr) q->AddTail(r);
    }
    if (open) PRAX_MsgAlert("sxAddMixerParameterSubcueData:  dangling half-range in subcue %d?", subcue);
    return true;
  }
};

int AddMixerData(Msg& m) {
  if (m.Len() < 11) {
    PRAX_MsgAlert("sxAddMixerParameterSubcueData:  sysex too short! %d", m.Len() - 10);
    return 0;
  }
  const int32 id = m.W(6);
  pv44subcue* base = Doc_FindSubcueByID(id);
  if (base == nullptr) {
    PRAX_MsgAlert("sxAddMixerParameterSubcueData: id %d was not found!", id);
    return MIDISUB_BAD_LENGTH;
  }
  if (base->Kind() != kSubcueMixer) {
    PRAX_MsgAlert("sxAddMixerParameterSubcueData: id %d is not correct type (was type %d)", id, base->type);
    return MIDISUB_BAD_LENGTH;
  }
  MixerParameterSubcue* s = static_cast<MixerParameterSubcue*>(base);
  BlockReader br{m, 8, m.Limit(), id};
  // Each block starts with its tag, its kind and two bytes for the target, then two index lists,
  // wait, fade and the value. The blocks have no overall length, so each one must be read to its
  // end to find the next.
  while (br.end - br.pos >= 8) {
    const int tag = m.B(br.pos), kind = m.B(br.pos + 1);
    MixerParameterValueTarget* t;
    IndexRange unused;
    // r0, r1, q0 and q1 say where the two index lists go, so one pair of Ranges calls below serves
    // every kind of block.
    IndexRange* r0;
    IndexRange* r1;
    IndexRangeQueue* q0 = nullptr;
    IndexRangeQueue* q1 = nullptr;
    switch (kind) {
      case 0: {
        if (!s->singles.AddTail(SingleMixerParameterEntry())) return _FailedToCreate("SingleMixerParameterBlock");
        // Fetched after AddTail, so that the pointers lead to the stored entry and not to the
        // temporary. The entry stays in the subcue even when the rest of its block is cut short.
        SingleMixerParameterEntry& e = *s->singles.GetItemAt(s->singles.GetNumItems() - 1);
        t = &e.target, r0 = &e.index0Range, r1 = &e.index1Range;
        break;
      }
      case 1:
      case 2: {
        if (!s->linears.AddTail(LinearMixerParameterEntry())) return _FailedToCreate("LinearMixerParameterBlock");
        LinearMixerParameterEntry& e = *s->linears.GetItemAt(s->linears.GetNumItems() - 1);
        t = &e.target;
        // Kind 1 lists the first index and fixes the second, kind 2 the other way round.
        // RecallMixerParameterSubcue reads orientation in the same sense.
        e.orientation = kind == 2;
        r0 = kind == 1 ? &unused : &e.fixedRange;
        r1 = kind == 1 ? &e.fixedRange : &unused;
        (kind == 1 ? q0 : q1) = &e.ranges;
        break;
      }
      case 3: {
        if (!s->planars.AddTail(PlanarMixerParameterEntry())) return _FailedToCreate("PlanarMixerParameterBlock");
        PlanarMixerParameterEntry& e = *s->planars.GetItemAt(s->planars.GetNumItems() - 1);
        // A planar entry has no fixed index, so the last ranges go to a variable that is not read.
        t = &e.target, r0 = r1 = &unused, q0 = &e.firstList, q1 = &e.secondList;
        break;
      }
      default: return _FailedToCreate("UnknownMixerParameterBlock");
    }
    t->kind = (uint8)m.B(br.pos + 2);
    t->category = (uint8)m.B(br.pos + 3);
    br.pos += 4;
    // A list whose count does not fit is skipped (only its count is consumed).
    br.Ranges(0, q0, r0);
    br.Ranges(1, q1, r1);
    uint32 wait = 0, fade = 0, value = 0;
    if (!br.VarNumber(&wait) || !br.VarNumber(&fade)) break;
    // Stored in tenths of a second, as the mixer's faded writes take them.
    t->waitTime = wait / 100;
    t->fadeTime = fade / 100;
    bool read = true;
    if (tag == 0 || tag == 2) {
      read = br.VarNumber(&value);
      t->rawValue = value;
    } else if (tag == 1) {
      const int n = br.pos < br.end ? m.B(br.pos++) : 0;
      char text[128] = {0};
      // A text that runs past the checksum is dropped whole, and moving to the end stops the loop.
      if (br.pos + n > br.end) {
        PRAX_MsgAlert("sxAddMixerParameterSubcueData:  Short string length %d/%d!", n, br.end - br.pos);
        br.pos = br.end;
      } else {
        memcpy(text, m.sysex->data + br.pos, (size_t)n);
        br.pos += n;
        t->SetText(text);
      }
    } else if (tag == 3) {
      uint32 ignored = 0, skip = 0;
      read = br.VarNumber(&ignored) && br.VarNumber(&skip);
      // Compared with the bytes left before adding, so a large skip ends at the checksum and not
      // past it.
      br.pos = skip > (uint32)(br.end - br.pos) ? br.end : br.pos + (int)skip;
      t->rawValue = 0;
    } else {
      PRAX_MsgAlert("sxAddMixerParameterSubcueData:  Invalid vtag byte %d!", tag);
      read = false;
    }
    if (read) {
      // Tenths of a second times 9.3 (not the tick rate): what the host's durations expect.
      const int32 d = (int32)((double)(wait / 100 + fade / 100) * 9.3);
      if (d > s->duration) s->duration = d;
    }
  }
  return 0;
}

// ---- Cue list entries ---------------------------------------------------------------------------

int PutCueListEntry(Msg& m) {
  const int32 listID = m.W(6), entryID = m.W(8);
  PV44CueList* list = Doc_FindCueListByID(listID);
  if (list == nullptr) return gDoc == nullptr ? _NoDoc() : _CueListNotFound(listID);
  // An entry is looked for among the indexed ones, then among the extras, and is otherwise created
  // as an extra. Extras have no place in the playing order until command 108 inserts them.
  pv44cueentry* e = list->FindIndexedEntryByID(entryID);
  const bool indexed = e != nullptr;
  if (e == nullptr) e = list->FindExtraEntry(entryID);
  if (e == nullptr) {
    if ((e = NewCueEntry(entryID)) == nullptr) return _FailedToCreate("cue entry");
    if (!list->PutExtraEntry(e)) {
      // The list did not take the new entry, so it still belongs to this function.
      FreeCueEntry(e);
      return _FailedToCreate("extra entry");
    }
  }
  // The old time and mode are kept because they decide below whether the time nodes need work.
  const uint32 oldTime = e->time;
  const bool wasCoded = e->triggerMode == 2 || e->triggerMode == 3;
  e->cueList = list;
  e->cueID = m.W(10);
  e->time = m.T(12);
  e->autoFollowID = m.W(16);
  // Parts of 14, 14 and 4 bits make a full 32-bit number. 1000 thousandths of a second become 93
  // ticks, with the fraction dropped.
  const uint32 ms = (uint32)m.W(18) | ((uint32)m.W(20) << 14) | ((uint32)m.B(22) << 28);
  e->autoDelay = (int32)((double)ms * 0.09375);
  e->triggerMode = (uint8)m.B(23);
  // Brings back an entry that command 107 had marked as deleted.
  e->deleted = false;
  // The enabled byte is present from a length of 27 on; a shorter frame means enabled.
  e->enabled = m.Len() < 27 ? true : m.B(24) != 0;
  // Only indexed entries with mode 2 or 3 have time nodes. A changed time rebuilds them all;
  // otherwise a node is added or removed just when the mode crosses that line.
  if (indexed) {
    const bool coded = e->triggerMode == 2 || e->triggerMode == 3;
    if (e->time != oldTime)
      list->RebuildTimeNodes();
    else if (coded && !wasCoded)
      list->AddTimeNode(e);
    else if (!coded && wasCoded)
      list->RmvTimeNode(e);
  }
  return 0;
}

int UpdateEntryIndex(Msg& m) {
  const int32 listID = m.W(6), entryID = m.W(8);
  const int op = m.B(10);
  PV44CueList* list = Doc_FindCueListByID(listID);
  if (list == nullptr) return gDoc == nullptr ? _NoDoc() : _CueListNotFound(listID);
  int r = 0;
  if (op == 'c') {
    while (list->Count() > 0) list->RemoveFromIndex(list->EntryAt(0));
  } else if (op == 'i') {
    // An ID may stand in the index only once, so a second insertion is reported. The players are
    // still brought up to date below.
    if (list->FindIndexedEntryByID(entryID) != nullptr) {
      r = _AlreadyPresent("Cue List Entry");
    } else {
      pv44cueentry* e = list->FindExtraEntry(entryID);
      if (e != nullptr)
        list->extraEntries->Remove((uint32)entryID);
      else if ((e = NewCueEntry(entryID)) != nullptr)
        e->enabled = true;
      if (e == nullptr) return _FailedToCreate("Cue List Entry");
      list->InsertCue(e, m.W(11));
    }
  } else if (op == 'r') {
    pv44cueentry* e = list->FindIndexedEntryByID(entryID);
    if (e == nullptr) return _CueEntryNotFound(entryID);
    list->RemoveFromIndex(e);
  }
  for (int32 p = 0; p < GetNumCueListPlayers(); p++) {
    PV44CueListPlayer* player = GetCueListPlayerByIndex(p);
    if (player->cueListID != list->id) continue;
    // The players keep their position, not their entry: when something is inserted ahead of it,
    // the same position holds another entry, so the ID is read anew.
    pv44cueentry* n = list->EntryAt(player->nextIndex);
    player->nextEntryID = n != nullptr ? n->id : kNoID;
  }
  return r;
}

int RemoveCueListEntry(Msg& m) {
  const int32 listID = m.W(6), entryID = m.W(8);
  PV44CueList* list = Doc_FindCueListByID(listID);
  if (list == nullptr) return gDoc == nullptr ? _NoDoc() : _CueListNotFound(listID);
  pv44cueentry* e = list->FindIndexedEntryByID(entryID);
  if (e != nullptr) {
    // An indexed entry is only marked and keeps its place, so positions do not shift under the
    // players. An extra has no place and is freed at once.
    e->deleted = true;
    return 0;
  }
  if ((e = list->FindExtraEntry(entryID)) == nullptr) return _CueEntryNotFound(entryID);
  list->extraEntries->Remove((uint32)entryID);
  FreeCueEntry(e);
  return 0;
}

// EntryEdit: the older entry commands 17 to 21 and 48 (by entry ID in bytes 8-9).
int EntryEdit(Msg& m, int cmd) {
  const int32 listID = m.W(6);
  PV44CueList* list = Doc_FindCueListByID(listID);
  if (list == nullptr) return gDoc == nullptr ? _NoDoc() : _CueListNotFound(listID);
  pv44cueentry* e = list->FindIndexedEntryByID(m.W(8));
  if (e == nullptr) return _CueEntryNotFound(m.W(8));
  switch (cmd) {
    // A new time can change the order of the nodes, so they are rebuilt and not edited.
    case 17: e->time = m.T(10); list->RebuildTimeNodes(); break;
    case 18: {
      const bool was = e->triggerMode == 2 || e->triggerMode == 3;
      e->triggerMode = (uint8)m.B(10);
      const bool is = e->triggerMode == 2 || e->triggerMode == 3;
      if (is && !was) list->AddTimeNode(e);
      // The node is added or removed only when the mode crosses into or out of 2 and 3, so a
      // change between those two leaves it in place.
      if (was && !is) list->RmvTimeNode(e);
      break;
    }
    case 19: e->autoCue = m.W(10); break;
    case 20: e->autoDelay = m.Tenths(10); break;
    case 21: e->cueID = m.W(10); break;
    // Taken out of the list before it is freed, so the list does not keep a dangling element.
    case 48: list->RemoveEntry(e); FreeCueEntry(e); break;
    default: break;
  }
  return 0;
}

int MoveCueEntry(Msg& m) {
  const int32 listID = m.W(6), from = m.W(8), to = m.W(10);
  PV44CueList* list = Doc_FindCueListByID(listID);
  if (list == nullptr) return gDoc == nullptr ? _NoDoc() : _CueListNotFound(listID);
  // The element is taken out before it is put back, so the target counts positions in the list
  // without it.
  listelem* e = LList_RemoveNth(&list->entries, from);
  if (e == nullptr || from < 0) return _CueEntryNotFound(from);
  LList_Insert(&list->entries, to, e);
  list->RenumberEntries();
  // An autoCue of 2 or more holds a position, so without this step the follows would name whatever
  // entry has moved into that place.
  list->RenumberAutoCues(2, from, to);
  list->RebuildTimeNodes();
  return 0;
}

// SubcueEntryEdit: commands 22 to 25 and 49 on a cue's subcue entry.
int SubcueEntryEdit(Msg& m, int cmd) {
  if (gDoc == nullptr) return _NoDoc();
  PV44Cue* cue = Doc_FindCueByID(m.W(6));
  if (cue == nullptr) return _CueNotFound(m.W(6));
  pv44subcueentry* e = cue->FindEntryByID(m.W(8));
  if (e == nullptr) return _SubcueEntryNotFound(m.W(8));
  switch (cmd) {
    case 22: e->waitTime = m.Tenths(10); break;
    // The fade is at least one tick; zero and times that round down to zero both become 1.
    case 23: e->fadeTime = m.Tenths(10) < 1 ? 1 : m.Tenths(10); break;
    case 24: e->index = m.W(10); break;
    case 25: e->subcueID = m.W(10); break;
    case 49: cue->RemoveSubcueEntry(m.W(8)); break;
    default: break;
  }
  return 0;
}

// ---- Cue lists (17): transport --------------------------------------------------------------------

// Checked: the checked skips and GO (38 to 41) against the list the host names.
int Checked(Msg& m, int cmd) {
  const int32 listID = m.W(6);
  const int32 value = m.W(8);
  // Command 40 goes to the first entry and carries no value, so its player byte comes two bytes
  // earlier.
  const int index = m.Player(cmd == 40 ? 8 : 10, 0);
  if (gDoc == nullptr) return _NoDoc();
  PV44CueListPlayer* p = GetCueListPlayerByIndex(index);
  if (p == nullptr) return _CueListPlayerNotFound(index);
  // A mismatch is only reported; the command goes on with the list that the host named.
  if (listID != p->cueListID) PRAX_MsgAlert("Cuelist id was mismatched. %d %d\n", listID, p->cueListID);
  PV44CueList* list = Doc_FindCueListByID(listID);
  if (list == nullptr) return _CueListNotFound(listID);
  if (cmd == 41) {
    pv44cueentry* e = list->FindIndexedEntryByID(value);
    if (e == nullptr) return _CueEntryNotFound(value);
    CueEntry_Recall(p, e);
    return 0;
  }
  int32 next = 0;
  if (cmd != 40) {
    if (value != p->nextIndex) PRAX_MsgAlert("Entry id was mismatched. %d %d\n", value, p->nextIndex);
    // Counts from the position the host sent and not from the player's own: 4 with command 38
    // gives 5, wherever the player was, up to the end of the list.
    next = cmd == 38 ? value + 1 : value - 1;
    if (next >= list->Count()) next = list->Count() - 1;
    if (next < 0) next = 0;
  } else {
    p->lastRecalledChord = kNoID;
  }
  p->nextIndex = next;
  p->nextEntryID = kNoID;
  pv44cueentry* e = list->EntryAt(next);
  if (e == nullptr) return _CueEntryNotFound(cmd == 40 ? 0 : value);
  p->nextEntryID = e->id;
  return 0;
}

int ShowCue(Msg& m, bool current) {
  const int index = m.Player(6, 0);
  PV44CueListPlayer* p = GetCueListPlayerByIndex(index);
  if (p == nullptr) return _CueListPlayerNotFound(index);
  pv44cueentry* e = nullptr;
  if (current) {
    // The current entry comes from the chord of the last recall, the next one from the player's
    // position in its list.
    e = Doc_FindCueEntryByIDChord(p->lastRecalledChord);
  } else {
    PV44CueList* list = Doc_FindCueListByID(p->cueListID);
    e = list != nullptr ? list->EntryAt(p->nextIndex) : nullptr;
  }
  // The front-panel display shows nothing in the simulated frame.
  return e == nullptr ? _CueEntryNotFound(current ? (int32)p->lastRecalledChord : p->nextIndex) : 0;
}

int RecallSubcueCmd(Msg& m, bool instant) {
  // The instant form has no wait and fade fields, so its index is at byte 8 and its player at byte
  // 10, not at 12 and 14.
  if (instant) return RecallSubcue(m.W(6), m.Player(10, 0), true, 0, 0, m.W(8));
  if (m.Len() < 10 || gDoc == nullptr) return _NoDoc();
  // Wait, fade and index count only when the message holds them.
  return RecallSubcue(m.W(6), m.Player(14, 0), false, m.r.Has(8, 2) ? m.Tenths(8) : 0,
                      m.r.Has(10, 2) ? m.Tenths(10) : 0, m.r.Has(12, 2) ? m.W(12) : 0);
}

int CueListSysEx(Msg& m) {
  const int cmd = m.cmd;
  switch (cmd) {
    case 0:
      // Trajectories are cancelled while the document still exists. gDoc is then cleared right
      // after the free, so no lookup can reach the old document.
      Trajectory_Cancel(-1, 0, nullptr);
      FreeDocument(gDoc);
      gDoc = nullptr;
      return NewDocument() != nullptr ? 0 : _NoDoc();
    // A null result has two causes: without a document the code says so, otherwise the creation
    // itself failed.
    case 1: return NewCueList(m.W(6)) != nullptr ? 0 : gDoc == nullptr ? PRAX_NO_DOC : _FailedToCreate("CueList");
    case 2:
      // The enabled byte at 9 needs a frame of 12 bytes; a shorter frame creates the cue enabled.
      return NewCue(m.W(6), m.B(8) != 0, m.Len() < 12 ? true : m.B(9) != 0) != nullptr
                 ? 0
                 : gDoc == nullptr ? PRAX_NO_DOC : _FailedToCreate("Cue");
    case 3: {
      PV44CueList* list = Doc_FindCueListByID(m.W(6));
      if (list == nullptr) return gDoc == nullptr ? _NoDoc() : _CueListNotFound(m.W(6));
      return list->AddCue(m.W(10), m.W(8), m.T(12), (uint8)m.B(20), m.W(18), m.Tenths(16), true);
    }
    case 4: return NewSubcue(m.W(6), m.W(8), 0, 0, 0) != nullptr ? 0 : PRAX_FAILED_TO_CREATE;
    case 5: {
      if (gDoc == nullptr) return _NoDoc();
      PV44Cue* cue = Doc_FindCueByID(m.W(6));
      if (cue == nullptr) return _CueNotFound(m.W(6));
      // The shortest fade stored is one tick, as in command 23.
      const int32 fade = m.Tenths(14);
      if (!cue->PutSubcueEntry(m.W(10), m.W(8), m.Tenths(12), fade < 1 ? 1 : fade, m.W(16),
                               m.Len() <= 20 ? true : m.B(18) != 0))
        return _FailedToCreate("subcue entry");
      return 0;
    }
    case 6: return _FailedToCreate("Cue List");
    case 7: {
      if (gDoc == nullptr) return _NoDoc();
      PV44Cue* cue = Doc_FindCueByID(m.W(6));
      if (cue == nullptr) return _CueNotFound(m.W(6));
      return cue->DuplicateCue(m.W(8)) != nullptr ? 0 : PRAX_FAILED_TO_CREATE;
    }
    case 17: case 18: case 19: case 20: case 21: case 48: return EntryEdit(m, cmd);
    case 22: case 23: case 24: case 25: case 49: return SubcueEntryEdit(m, cmd);
    case 26: return RecallSubcueCmd(m, false);
    case 27: return RecallSubcueEntry(m.W(6), m.W(8), m.Player(10, 0), false);
    case 28:
    case 33:
      if (m.Len() < 8) return -1;
      // Commands come in pairs that differ in one flag: 28 waits and fades, 33 is instant. 29 and
      // 34 do the same for list entries.
      return RecallCue(m.W(6), m.Player(8, 0), cmd == 33);
    case 29:
    case 34: return RecallCueListEntry(true, m.W(6), m.W(8), m.Player(10, 0), cmd == 34);
    case 30: {
      if (gDoc == nullptr) return _NoDoc();
      if (Doc_FindCueByID(m.W(6)) == nullptr) return _CueNotFound(m.W(6));
      const int r = RecallCue(m.W(6), m.Player(8, 0), false);
      // The report goes out under command 28 and only when the recall was accepted.
      if (r == 0) PRAX_TransportCmdToHost(28, m.W(6), 0);
      return r;
    }
    case 31: return RecallSubcueCmd(m, true);
    case 32: return RecallSubcueEntry(m.W(6), m.W(8), m.Player(10, 0), true);
    case 36:
    case 84: {
      const int32 list = m.W(6);
      // Each player byte from 8 on gets the list; 84 also reports to the host and 36 does not.
      return ForPlayers(m, 8, 0, [&](int p) {
        return PRAX_SetActiveCueList(p, list == kNoID ? -1 : list, cmd == 84);
      });
    }
    case 38: case 39: case 40: case 41: return Checked(m, cmd);
    case 44: {
      if (gDoc == nullptr) return _NoDoc();
      PV44Cue* cue = Doc_FindCueByID(m.W(6));
      if (cue == nullptr) return _CueNotFound(m.W(6));
      cue->MakeEmpty();
      return 0;
    }
    case 50: return MoveCueEntry(m);
    case 54:
      // Forgets which entry was recalled last on each player; the next position is not changed.
      for (int32 p = 0; p < GetNumCueListPlayers(); p++) GetCueListPlayerByIndex(p)->lastRecalledChord = kNoID;
      return 0;
    case 56: case 57: case 60: case 61: case 62: case 63: case 64: case 65: case 66: case 67:
    case 68: case 69: case 70: return ExtCmdEdit(m, cmd);
    case 72: {
      PV44CueList* list = Doc_FindCueListByID(m.W(6));
      if (list == nullptr) {
        if (gDoc == nullptr) return _NoDoc();
        _CueListNotFound(m.W(6));
        return 0;
      }
      list->InsertCue(m.W(10), m.W(12), m.W(8), m.T(14), (uint8)m.B(22), m.W(20), m.Tenths(18));
      return 0;
    }
    // Commands 77 to 80 report back to the host and act on player 0 when no player byte is given.
    case 77: return ForPlayers(m, 6, 0, [](int p) { return PRAX_SkipNext(p, true); });
    case 78: return ForPlayers(m, 6, 0, [](int p) { return PRAX_SkipPrev(p, true); });
    case 79: return ForPlayers(m, 6, 0, [](int p) { return PRAX_SkipFirst(p, true); });
    case 80: return ForPlayers(m, 6, 0, [](int p) { return PRAX_GO(p, true); });
    case 82: return ShowCue(m, true);
    case 83: return ShowCue(m, false);
    case 92:
    case 109: {
      if (gDoc == nullptr) return _NoDoc();
      PV44Cue* cue = Doc_FindCueByID(m.W(6));
      if (cue == nullptr) return _CueNotFound(m.W(6));
      cue->allowOverlap = m.B(8) != 0;
      // Only 109 touches the enabled flag, so 92 leaves a disabled cue disabled.
      if (cmd == 109) cue->enabled = m.Len() < 12 ? true : m.B(9) != 0;
      return 0;
    }
    case 94: return Audition(m);
    case 95: return DoAudition();
    // Storing null under the ID empties it, so later lookups find no list there; 99 and 100 do the
    // same for cues and subcues.
    case 98: if (gDoc == nullptr) return _NoDoc(); Doc_PutCueListByID(m.W(6), nullptr); return 0;
    case 99: if (gDoc == nullptr) return _NoDoc(); Doc_PutCueByID(m.W(6), nullptr); return 0;
    case 100: if (gDoc == nullptr) return _NoDoc(); Doc_PutSubcueByID(m.W(6), nullptr); return 0;
    case 103:
      if (m.Len() < 8) {
        PRAX_MsgAlert("sxVT4SetProjectCount length too short!!");
        return 0;
      }
      SetProjectCounter((uint32)m.W(6));
      return 0;
    case 104:
      if (m.Len() < 15) {
        PRAX_MsgAlert("sxNewMixerParameterSubcue length too short!!");
        return 0;
      }
      // The numbers at 10 and 12 are added and passed as one. Command 105 fills in the values
      // afterwards.
      return NewSubcue(kSubcueMixer, m.W(6), (uint32)m.W(8), (uint32)(m.W(10) + m.W(12)), (uint32)m.W(14)) != nullptr
                 ? 0
                 : PRAX_FAILED_TO_CREATE;
    case 105: return AddMixerData(m);
    case 106: return PutCueListEntry(m);
    case 107: return RemoveCueListEntry(m);
    case 108: return UpdateEntryIndex(m);
    case 110: {
      // The offset makes a signed count out of an unsigned 14-bit one: 8193 is one step forward
      // and 8190 two steps back.
      const int32 n = m.W(6) - 8192;
      return ForPlayers(m, 8, 0, [n](int p) { return PRAX_SkipByN(p, n); });
    }
    // These two take the raw frame and do their own reading of it.
    case 93: return PRAX_sxMTCEnable(m.sysex);
    case 101: return PRAX_sxNewSyncMapSubcue(m.sysex);
    default: return 0;  // 55, 58, 59 and unknown commands do nothing
  }
}

int UtilSysEx(Msg& m) {
  // The two commands are independent tests, and any other one answers 0 without doing anything.
  if (m.cmd == 3) PRAX_Debug_Enable = m.B(6);
  if (m.cmd == 6) PRAX_MsgAlert("Alert Test 1,2,3...");
  return 0;
}

}  // namespace

}  // namespace prax

int PRAX_SysEx(MIDISysEx* sysex) {
  // Six bytes are the least that hold the subsystem at byte 3 and the command at byte 5. A shorter
  // frame and an unknown subsystem both answer 0.
  if (sysex == nullptr || sysex->length < 6) return 0;
  prax::Msg m(sysex);
  switch (sysex->data[3]) {
    case 16: return prax::MixerSysEx(m);
    case 17: return prax::CueListSysEx(m);
    case 18: return prax::PRAX_SonoplotSysEx(sysex);
    case 31: return prax::UtilSysEx(m);
    default: return 0;
  }
}
