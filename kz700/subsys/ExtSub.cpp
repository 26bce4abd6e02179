/*
 * Handles the sysex commands of subsystem 37: buttons that send a stored message when a MIDI
 * message or hardware input triggers them, ALCs that turn a measured signal level into a fader
 * position, and queries for cues and parameter values. EXTSUB_Init registers the handlers and
 * EXTSUB_Reset supplies the defaults. Commands then fill s_record, which EXTSUB_Msg and
 * EXTSUB_Poll read to fire buttons and average levels. Queries 64 to 66 answer on the port of the
 * request, while 67 goes to the target named in its data.
 */
#include "kz700/subsys/ExtSub.h"

#include <math.h>
#include <string.h>

#include "kz700/prax/InitMain.h"
#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxParams.h"
#include "kz700/prax/PraxPlayers.h"
#include "kz700/prax/PraxTapers.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/MIDIParser.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/Velmor.h"

// ButtonInput reads bits 8 to 11 as the four digital inputs.
uint32_t LATCH_RD1 = 0;
// Entries 8 and 9 are the two analog inputs, which count as on above 0.75.
float MISC_ADValues[16] = {};

namespace {

// The handlers get a pointer to the header and cast it back to the whole record, so header has to
// stay the first member.
extsub_subsystem s_record;

uint32_t DefaultCount() { return TIMER_GET_COUNT(0); }
uint32_t (*s_count)() = DefaultCount;

constexpr int kSubsystem = 37;

// The bodies of the button macros (frames without F0, checksum and F7). Target 7F: every frame,
// checksum not checked.
struct Macro {
  int length;
  uint8_t bytes[12];
};
// Byte 15 of command 1 is the index into this table. RcvSetButton copies a row whole, so a row has
// to fit the button's bytes array too.
const Macro kMacros[8] = {
    {5, {0x1F, 0x7E, 0x11, 0x7F, 0x50}},                                      // go
    {5, {0x1F, 0x7E, 0x11, 0x7F, 0x4D}},                                      // next
    {5, {0x1F, 0x7E, 0x11, 0x7F, 0x4E}},                                      // previous
    {5, {0x1F, 0x7E, 0x11, 0x7F, 0x4F}},                                      // first
    {1, {0x00}},                                                              // show next
    {1, {0x00}},                                                              // show current
    {7, {0x1F, 0x7E, 0x11, 0x7F, 0x1D, 0x00, 0x00}},                          // recall cue 0
    {12, {0x1F, 0x7E, 0x10, 0x7F, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // volume 0
};

// Fields: the frame's bytes, with the count of byte 6 clipped to the data bytes present, so that
// a count larger than the frame never reads past it.
struct Fields {
  const MIDISysEx* sysex;
  int count;
  explicit Fields(const MIDISysEx* s) : sysex(s) {
    // Seven bytes come before the data and two after it: a frame of length 12 holds three data
    // bytes, so a count of 5 becomes 3.
    const int present = s->length - 2 - 7;  // data bytes after the count, before checksum and F7
    const int claimed = s->length > 8 ? s->data[6] : 0;
    count = claimed < present ? claimed : (present > 0 ? present : 0);
  }
  // The index is tested against the frame length, not the count, so an index past the data can
  // return the checksum. Callers check count first or use In.
  int At(int index) const { return index >= 0 && index < sysex->length ? sysex->data[index] & 0x7F : 0; }
  // In: a byte the count covers, 0 beyond it.
  int In(int index) const { return index < 7 + count ? At(index) : 0; }
  // The low seven bits come first: 0x05, 0x01 gives 133.
  int Two(int index) const { return At(index) | (At(index + 1) << 7); }
};

// Type 1 listens on port 0, but route -1 keeps the button silent until a command sets one.
void Button_Init(EXTSUB_Button* b) {
  b->enabled = false;
  b->type = 1;
  b->input = 0;
  b->lastState = 0;
  b->invert = 0;
  b->status = 255;
  b->data1 = 0;
  b->data2 = 0;
  b->route = -1;
  b->length = 0;
  memset(b->bytes, 0, sizeof b->bytes);
}

// ring and sum have to be cleared together: the sum is corrected by differences, so an old sum
// over an empty ring would never drain away.
void ALC_ClearAverage(EXTSUB_ALC* a) {
  memset(a->ring, 0, sizeof a->ring);
  a->ringIndex = 0;
  a->samples = 0;
  a->average = 0;
  a->sum = 0;
}

// The two control limits are equal, a range EXTSUB_ALC_PerformDo rejects until command 2 sets a
// real one.
void ALC_Init(EXTSUB_ALC* a, int number) {
  a->number = number;
  a->enabled = false;
  a->kind = 0;
  a->point = 0;
  a->averageSeconds = 0;
  a->printSeconds = 0;
  a->lowSound = 0;
  a->highSound = 100.0f;
  a->calibration = 0;
  a->target = PV44ControlPointSpec{0, 0, 0, 0};
  a->lowControl = -100.0f;
  a->highControl = -100.0f;
  a->fade = 0;
  ALC_ClearAverage(a);
  a->doEnabled = a->doPrint = a->doSend = false;
  a->doSeconds = 0;
  a->secondLevel = 0;
  a->secondStart = 0;
  a->doCountdown = a->printCountdown = 0;
  a->valid = false;
}

// ---- Buttons ----------------------------------------------------------------------------------

void SetTrigger(EXTSUB_Button* b, int trigger) {
  // From 64 up the trigger is a hardware input: digital to 95, analog above. The upper half of
  // both ranges is inverted, so 82 is digital index 2 inverted and 113 is analog index 1 inverted.
  if (trigger >= 64) {
    b->type = trigger;
    b->invert = (trigger >= 80 && trigger <= 95) || trigger >= 112 ? 1 : 0;
    b->input = trigger >= 96 ? (trigger & 1) : (trigger & 3);
  } else {
    // Below 64 the trigger is a mask of ports 0 to 5, for example 5 for ports 0 and 2; an empty
    // mask becomes port 0.
    b->type = trigger == 0 ? 1 : trigger;
  }
}

// ExtractButton: the fields commands 0 and 1 share; the button, or null (124) when the frame
// names none.
EXTSUB_Button* ExtractButton(extsub_subsystem* r, const Fields& f, int* number) {
  if (f.count == 0) return nullptr;
  *number = f.At(7);
  if (*number >= EXTSUB_BUTTONS) return nullptr;
  EXTSUB_Button* b = &r->buttons[*number];
  // Starting from 1 makes Button_Poll wait for the input to go off first, so an input that is
  // already on does not fire the button as it is configured.
  b->lastState = 1;
  if (f.count > 1) b->enabled = f.At(8) != 0;
  if (f.count > 2) SetTrigger(b, f.At(9));
  if (f.count > 6) {
    // The status comes as two nibbles because a data byte holds seven bits: 9 and 0 give 0x90.
    b->status = f.At(10) * 16 + f.At(11);
    b->data1 = f.At(12);
    b->data2 = f.At(13);
  }
  return b;
}

// RcvSetButton: command 0 (the message from the frame) or 1 (a macro's message).
int RcvSetButton(extsub_subsystem* r, const MIDISysEx* sysex, bool macro) {
  const Fields f(sysex);
  int number = 0;
  EXTSUB_Button* b = ExtractButton(r, f, &number);
  if (b == nullptr) return MIDISUB_BAD_LENGTH;
  if (f.count > 7) b->route = f.At(14);
  if (f.count <= 8) return MIDISUB_DONE;
  // Byte 15 is a macro index here and a message length for command 0. The fields before it are
  // already stored and stay changed if it is refused.
  if (macro) {
    const int which = f.At(15);
    if (which > 7) return MIDISUB_BAD_LENGTH;
    b->length = kMacros[which].length;
    memcpy(b->bytes, kMacros[which].bytes, (size_t)b->length);
    return MIDISUB_DONE;
  }
  const int length = f.At(15);
  if (length > EXTSUB_BUTTON_BYTES) return MIDISUB_BAD_LENGTH;
  // The message starts at byte 16, with checksum and F7 after it, so 5 message bytes need a frame
  // of 23. A frame that is too short also empties the stored message.
  if (sysex->length < length + 18) {
    SYSSUB_MsgAlertPrint("&eEXTSUB:  Not enough sysex bytes provided for button %d (Expected %d bytes, got %d)\n",
                         number, length, sysex->length - 18);
    b->length = 0;
    return MIDISUB_BAD_LENGTH;
  }
  b->length = length;
  memcpy(b->bytes, sysex->data + 16, (size_t)length);
  return MIDISUB_DONE;
}

// ButtonInput: the reading of a hardware-triggered button and its source text.
bool ButtonInput(const EXTSUB_Button* b, const char** source) {
  static const char* const kDigital[4] = {"Digital Input #1", "Digital Input #2", "Digital Input #3",
                                          "Digital Input #4"};
  static const char* const kAnalog[2] = {"Analog Input #1", "Analog Input #2"};
  if (b->type < 96) {
    if (b->input < 0 || b->input > 3) return false;
    *source = kDigital[b->input];
    return ((LATCH_RD1 >> (8 + b->input)) & 1) != 0;
  }
  if (b->input < 0 || b->input > 1) return false;
  *source = kAnalog[b->input];
  return MISC_ADValues[8 + b->input] > 0.75f;
}

// Fires on the change from 0 to 1, so a held input sends once. The exclusive or reverses this for
// inverted buttons, which fire when the input goes off.
void Button_Poll(extsub_subsystem* r, int number) {
  EXTSUB_Button* b = &r->buttons[number];
  if (!b->enabled || b->type < 64) return;
  const char* source = nullptr;
  const int state = (ButtonInput(b, &source) ? 1 : 0) ^ b->invert;
  if (b->lastState == 0 && state == 1) EXTSUB_SendButtonMessage(source, number, b, &r->reply);
  b->lastState = state;
}

// ---- ALCs -------------------------------------------------------------------------------------

// ALC_Lookup: whether the ALC's I/O point exists and belongs to this frame.
bool ALC_Lookup(const EXTSUB_ALC* a) {
  const IOPoints* points = DSPSUB_IOPoints();
  if (points == nullptr || a->kind < 0 || a->kind >= IOPOINT_KINDS || a->point < 0 || a->point >= IOPOINT_NUMBERS)
    return false;
  const IOPointDescription* d = points->byKind[a->kind][a->point];
  return d != nullptr && d->frame == points->thisFrame;
}

void ALC_Setup(EXTSUB_ALC* a, const Fields& f) {
  const bool enable = f.At(8) != 0;
  // The change from off to on starts a fresh measurement; a repeated enable keeps the average
  // unless the window length changes below.
  if (!a->enabled && enable) {
    ALC_ClearAverage(a);
    a->secondLevel = 0;
    a->doCountdown = a->printCountdown = 0;
    a->doEnabled = a->doPrint = a->doSend = false;
    a->secondStart = s_count();
  }
  a->enabled = enable;
  // The full setup takes bytes 7 to 27, a count of 21; a shorter frame just switches the ALC on or
  // off.
  if (f.count > 20) {
    a->kind = f.At(9);
    a->point = f.Two(10);
    int seconds = f.Two(12);
    // The ring holds EXTSUB_ALC_RING seconds: a longer average would reach past it.
    if (seconds > EXTSUB_ALC_RING) seconds = EXTSUB_ALC_RING;
    // The running average subtracts the sample averageSeconds back, so the sum for one window
    // length cannot be carried over to another.
    if (seconds != a->averageSeconds) ALC_ClearAverage(a);
    a->averageSeconds = seconds;
    a->printSeconds = f.Two(14);
    a->printCountdown = a->printSeconds;
    a->lowSound = (float)f.At(16);
    a->highSound = (float)f.At(17);
    // Signed values travel with an offset: byte 70 here means 6, and byte 90 in the control limits
    // below means -10.
    a->calibration = (float)(f.At(18) - 64);
    a->target = PV44ControlPointSpec{f.At(19), f.Two(20), f.Two(22), 0};
    a->lowControl = (float)(f.At(24) - 100);
    a->highControl = (float)(f.At(25) - 100);
    a->fade = f.Two(26);
  }
  if (a->averageSeconds == 0) a->averageSeconds = 1;
  // valid is worked out here and not again in the poll, so the I/O points have to be configured
  // before command 2 arrives.
  a->valid = ALC_Lookup(a);
  EXTSUB_ALC_Dump(a);
}

void ALC_Poll(EXTSUB_ALC* a, MIDISysEx* reply) {
  if (!a->valid) return;
  if (DSPSUB_HasStubDSP() && dspplugin_manager != nullptr) {
    float peak = 0;
    dspplugin_manager->GetPeak(a->kind, a->point, &peak, 0);
    a->secondLevel += peak;
  }
  const uint32_t now = s_count();
  // The unsigned difference stays right when the count wraps past zero.
  if (now - a->secondStart <= EXTSUB_ALC_SECOND_COUNTS) return;
  a->secondStart = now;
  // The peaks of the interval are summed and scaled, not divided by the number of polls, so the
  // level depends on the poll rate: 100 polls with a peak of 50 give 50.
  EXTSUB_ALC_UpdateRunningAverage(a, a->secondLevel * 0.01f);
  a->secondLevel = 0;
  if (a->printSeconds >= 1 && --a->printCountdown <= 0) {
    a->printCountdown = a->printSeconds;
    SYSSUB_MsgAlertPrint("ALC #%d:\tspl=%f", a->number, (double)EXTSUB_ALC_LevelFromAverage(a));
  }
  if (a->doEnabled && a->doSeconds >= 1 && --a->doCountdown <= 0) {
    a->doCountdown = a->doSeconds;
    EXTSUB_ALC_PerformDo(a, reply);
  }
}

// ---- Queries ----------------------------------------------------------------------------------

// The text buffer of one value read: a signal-path text takes up to 4,096 characters.
constexpr int kTextRoom = 4100;

// ReadValue: one point; *isText when the point gave a text.
bool ReadValue(int space, const PV44ControlPointSpec& spec, float* value, char* text, bool* isText) {
  // This first character is a marker: if it is still there after the call, the point gave a number
  // and no text.
  text[0] = VT4_NO_TEXT;
  *value = 0;
  const bool ok = prax::PV44GetValue(space, spec, value, text);
  *isText = ok && text[0] != VT4_NO_TEXT;
  return ok;
}

int Truncated14(float v) { return (int)v < 0 ? 0 : (int)v; }

void SendReply(MIDISubSystemManager* mgr, int command, int length, const uint8_t* data) {
  MIDISysEx reply;
  MIDISubSystemManager_FormReply(mgr, &reply, kSubsystem, command, length, data);
  Ext_SendReplySysex(mgr->curPort, &reply);
}

// Acknowledge: the queries acknowledge themselves, after their answer, and tell the manager
// to send none.
int Acknowledge(MIDISubSystemManager* mgr, int command, int result) {
  MIDISysEx ack;
  MIDISubSystemManager_FormACK(mgr, &ack, kSubsystem, command, result);
  Ext_SendReplySysex(mgr->curPort, &ack);
  return MIDISUB_NO_ACK;
}

int RcvGetCurrentCue(MIDISubSystemManager* mgr, const MIDISysEx* sysex) {
  const Fields f(sysex);
  const int index = prax::GetCueListPlayerByte(sysex, 8, 0);
  const prax::PV44CueListPlayer* p = prax::GetCueListPlayerByIndex(index);
  if (p == nullptr) return _CueListPlayerNotFound(index);
  if (f.count == 0) return Acknowledge(mgr, 64, MIDISUB_BAD_LENGTH);
  // A negative cue ID is reported as 0. Cue 300 goes out as 44 and 2, low seven bits first.
  const int cue = p->currentCueID < 0 ? 0 : p->currentCueID;
  const uint8_t data[3] = {(uint8_t)f.At(7), (uint8_t)(cue & 0x7F), (uint8_t)((cue >> 7) & 0x7F)};
  SendReply(mgr, 64, 3, data);
  return Acknowledge(mgr, 64, MIDISUB_DONE);
}

int RcvGetPRAXValue(MIDISubSystemManager* mgr, const MIDISysEx* sysex) {
  const Fields f(sysex);
  if (f.count < 6) return Acknowledge(mgr, 65, MIDISUB_BAD_LENGTH);
  const PV44ControlPointSpec spec{f.At(8), f.Two(9), f.Two(11), 0};
  // The space byte is optional: index 13 is data when checksum and F7 still follow it, so from
  // length 16 on. Without it the space is 0.
  const int space = sysex->length > 15 ? f.At(13) : 0;
  char text[kTextRoom];
  float value = 0;
  bool isText = false;
  if (!ReadValue(space, spec, &value, text, &isText)) {
    SYSSUB_MsgAlertPrint("&eGetValue:  Unknown CP space=%s cat=%s i0=%d i1=%d", prax::GetSpecSpaceLabel(space),
                         prax::GetCategoryLabel(spec.category), (int)spec.index0, (int)spec.index1);
  } else if (isText) {
    Ext_SendStringValue(mgr, mgr->curPort, f.At(7), space, spec, text);
  } else {
    const int v = Truncated14(value);
    uint8_t data[9];
    for (int i = 0; i < 6; i++) data[i] = (uint8_t)f.At(7 + i);
    data[6] = (uint8_t)(v & 0x7F);
    data[7] = (uint8_t)((v >> 7) & 0x7F);
    data[8] = (uint8_t)space;
    SendReply(mgr, 65, 9, data);
  }
  return Acknowledge(mgr, 65, MIDISUB_DONE);
}

void AlertBadGetValue(const char* which, const MIDISysEx* sysex) {
  const Fields f(sysex);
  int b[16];
  for (int i = 0; i < 16; i++) b[i] = i < sysex->length ? sysex->data[i] : 0;
  (void)f;
  SYSSUB_MsgAlertPrint("&eBad GetValue%s: %2X %2X %2X %2X %2X %2X %2X %2X %2X %2X %2X %2X %2X %2X %2X %2X", which,
                       b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                       b[15]);
}

int RcvGetPRAXValueArray(MIDISubSystemManager* mgr, const MIDISysEx* sysex) {
  const Fields f(sysex);
  if (f.count < 10) {
    AlertBadGetValue("2", sysex);
    return Acknowledge(mgr, 66, MIDISUB_BAD_LENGTH);
  }
  const int category = f.At(8);
  const int first0 = f.Two(9), first1 = f.Two(11), last0 = f.Two(13), last1 = f.Two(15);
  const int space = sysex->length > 19 ? f.At(17) : 0;
  bool runs1;
  int n;
  // A run keeps one index fixed and steps the other: (3, 10) to (3, 14) gives five values along
  // index1. If both indexes differ or the end precedes the start, n falls below 1 and is refused.
  if (first0 == last0) {
    runs1 = true;
    n = last1 - first1 + 1;
  } else if (first1 == last1) {
    runs1 = false;
    n = last0 - first0 + 1;
  } else {
    n = 0;
    runs1 = false;
  }
  if (n < 1 || n > EXTSUB_VALUE_RUN_LIMIT) {
    AlertBadGetValue("1", sysex);
    return Acknowledge(mgr, 66, MIDISUB_BAD_LENGTH);
  }
  char text[kTextRoom];
  // The echo byte, the category, eight index bytes and the space make 11; a value adds two.
  uint8_t data[11 + 2 * EXTSUB_VALUE_RUN_LIMIT];
  int length = 0;
  data[length++] = (uint8_t)f.At(7);
  data[length++] = (uint8_t)category;
  for (int i = 9; i <= 16; i++) data[length++] = (uint8_t)f.At(i);
  bool firstIsText = false;
  for (int k = 0; k < n; k++) {
    const PV44ControlPointSpec spec{category, runs1 ? first0 : first0 + k, runs1 ? first1 + k : first1, 0};
    float value = 0;
    bool isText = false;
    const bool ok = ReadValue(space, spec, &value, text, &isText);
    // The first point decides for the whole run: in a text run the texts go out as separate
    // replies and numbers are skipped, otherwise one reply carries the numbers.
    if (k == 0) firstIsText = isText;
    if (firstIsText) {
      if (isText) Ext_SendStringValue(mgr, mgr->curPort, f.At(7), space, spec, text);
      continue;
    }
    // A point that cannot be read still takes its two bytes, as 0, so later values keep their
    // place.
    const int v = ok ? (int)value & 0x3FFF : 0;
    data[length++] = (uint8_t)(v & 0x7F);
    data[length++] = (uint8_t)((v >> 7) & 0x7F);
  }
  if (!firstIsText) {
    data[length++] = (uint8_t)space;
    SendReply(mgr, 66, length, data);
  }
  return Acknowledge(mgr, 66, MIDISUB_DONE);
}

int RcvBoxGetPRAXValues(MIDISubSystemManager* mgr, const MIDISysEx* sysex) {
  const Fields f(sysex);
  const int n = f.At(11);
  // Five header bytes come before five bytes per point, so two points need a count of 15. This
  // check keeps the loop below within the data.
  if (f.count <= 4 || f.count < 5 + 5 * n) return MIDISUB_BAD_LENGTH;
  uint8_t data[3 + 2 * 127];
  int length = 0;
  data[length++] = (uint8_t)(mgr->frameId & 0x7F);
  data[length++] = (uint8_t)n;
  data[length++] = (uint8_t)f.At(10);
  for (int i = 0; i < n; i++) {
    const int at = 12 + 5 * i;
    const PV44ControlPointSpec spec{f.At(at), f.Two(at + 1), f.Two(at + 3), 0};
    float value = 0;
    // 16383 stands for a point that cannot be read. No text buffer is passed, so this query
    // returns numbers only.
    const int v = prax::PV44GetParamValue(spec, &value, nullptr) ? Truncated14(value) : 16383;
    data[length++] = (uint8_t)(v & 0x7F);
    data[length++] = (uint8_t)((v >> 7) & 0x7F);
  }
  MIDISysEx reply;
  // Bytes 7 to 9 of the request head the reply, and byte 7 is also its route. The acknowledgement
  // is left to the manager, unlike in the queries above.
  MIDISubSystemManager_Form(&reply, f.At(7), f.At(8), f.At(9), length, data);
  Velmor_Send_(mgr->velmor, f.At(7), nullptr, &reply, -1, mgr->frameId);
  return MIDISUB_DONE;
}

// RcvAckWrapper: the frames inside bytes 12 to the end of the data, through a parser of their
// own, each handled as if it had arrived with this one; nested batches count on the host
// protocol's nesting limit.
int RcvAckWrapper(MIDISubSystemManager* mgr, const MIDISysEx* sysex) {
  if (sysex->length <= 13) return MIDISUB_BAD_LENGTH;
  // VT4SUB_EnterNested and VT4SUB_LeaveNested have to stay paired, so nothing between them may
  // return.
  if (!VT4SUB_EnterNested()) return MIDISUB_BAD_LENGTH;
  const int source = mgr->curSource, port = mgr->curPort;
  const int end = sysex->length - 2;  // the checksum's index
  MIDIParser parser("Ack wrapper batch parser");
  // The three extra bytes are the opening F0, the checksum and the closing F7, which are supplied
  // here and not by the batch.
  if (parser.EnsureHasRoomForMoreBytes(end - 12 + 3)) {
    // The checksum closes the last frame of the batch: it covers the bytes after its F0.
    uint8_t sum = 0;
    // Starting over at F0 leaves the sum of the last frame. A sum of 0x95 gives the checksum 0x6B,
    // which brings the low seven bits of the total to 0.
    for (int i = 12; i < end; i++) sum = sysex->data[i] == 0xF0 ? 0 : (uint8_t)(sum + sysex->data[i]);
    MIDITimedMsg m = {};
    auto feed = [&](uint8_t byte) {
      if (parser.Parse(byte, &m)) MIDISubSystemManager_HandleMsg(mgr, &parser.GetSysEx(), &m, source, port);
    };
    feed(0xF0);
    for (int i = 12; i < end; i++) feed(sysex->data[i]);
    feed((uint8_t)(-(int)sum & 0x7F));
    feed(0xF7);
  }
  VT4SUB_LeaveNested();
  // Byte 6 is a target in this command, not a count, so Fields does not apply. Bytes 6 to 10 go
  // back in the acknowledgement, which says nothing about the results of the inner frames.
  const int target = sysex->data[6] & 0x3F;
  if (target == MIDITARGET_ALL || target == (mgr->frameId & 0x3F) || target == MIDITARGET_SELF || target == 60) {
    MIDISysEx a;
    a.BeginFrame();
    const uint8_t head[] = {0x1F, 0x7E, kSubsystem, MIDITARGET_HOST, (uint8_t)(mgr->frameId & 0x7F), 0x44};
    a.PutBytes(head, (int)sizeof head);
    a.PutBytesStripped(sysex->data + 6, 5);
    a.Finish();
    MIDISubSystemManager_Send(mgr, &a);
  }
  return MIDISUB_DONE;
}

}  // namespace

// ---- The subsystem ----------------------------------------------------------------------------

extsub_subsystem* EXTSUB_Record() { return &s_record; }

void EXTSUB_SetCountClock(uint32_t (*count)()) { s_count = count != nullptr ? count : DefaultCount; }

void EXTSUB_SendButtonMessage(const char* source, int number, const EXTSUB_Button* b, MIDISysEx* reply) {
  if (b->route < 0) return;
  if (source != nullptr) SYSSUB_MsgAlertPrint("External Trigger #%d activated by %s\n", number + 1, source);
  reply->BeginFrame();
  reply->PutBytes(b->bytes, b->length);
  reply->Finish();
  Velmor_Send_(mdsubsys_mgr != nullptr ? mdsubsys_mgr->velmor : nullptr, b->route, nullptr, reply, -1, -1);
}

void Ext_SendReplySysex(int port, MIDISysEx* sysex) {
  if (port != -1) {
    MDSERIAL_SendSysEx(port, sysex);
    return;
  }
  // Towards 63 the frame goes to the hub link; the copy handed back to this frame is addressed
  // to the host and so is written to the link a second time. The servers expect it that way.
  Velmor_Send_(mdsubsys_mgr != nullptr ? mdsubsys_mgr->velmor : nullptr, MIDITARGET_ALL, nullptr, sysex, -1, -1);
}

void Ext_SendStringValue(MIDISubSystemManager* mgr, int port, int echo, int space, const PV44ControlPointSpec& spec,
                         const char* text) {
  size_t n = text != nullptr ? strlen(text) : 0;
  if (n > (size_t)EXTSUB_TEXT_LIMIT) n = EXTSUB_TEXT_LIMIT;
  MIDISysEx s;
  s.BeginFrame();
  // The last head byte is the text length with its closing zero: 6 for five characters, 1 for an
  // empty text and 0 for a null one, after which no text follows.
  const uint8_t head[] = {0x1F,
                          0x7E,
                          kSubsystem,
                          MIDITARGET_HOST,
                          (uint8_t)(mgr->frameId & 0x7F),
                          0x17,
                          (uint8_t)(echo & 0x7F),
                          (uint8_t)(space & 0x7F),
                          (uint8_t)(spec.category & 0x7F),
                          (uint8_t)(spec.index0 & 0x7F),
                          (uint8_t)((spec.index0 >> 7) & 0x7F),
                          (uint8_t)(spec.index1 & 0x7F),
                          (uint8_t)((spec.index1 >> 7) & 0x7F),
                          (uint8_t)(text != nullptr ? n + 1 : 0)};
  s.PutBytes(head, (int)sizeof head);
  if (text != nullptr) {
    s.PutBytesStripped(reinterpret_cast<const uint8_t*>(text), (int)n);
    s.PutByte(0);
  }
  s.Finish();
  Ext_SendReplySysex(port, &s);
}

// Corrects the sum by the sample leaving the window instead of adding the window up. With a length
// of 3, inputs 3, 6, 9 and 12 give sums of 3, 9, 18 and 27, the last an average of 9.
// averageSeconds must not exceed EXTSUB_ALC_RING, or the index can go negative.
void EXTSUB_ALC_UpdateRunningAverage(EXTSUB_ALC* a, float x) {
  const int length = a->averageSeconds < 1 ? 1 : a->averageSeconds;
  // This has to be read before the write below: with a window as long as the ring, the oldest
  // sample sits in the slot about to be overwritten.
  const float old = a->ring[(a->ringIndex - length + EXTSUB_ALC_RING) % EXTSUB_ALC_RING];
  a->ring[a->ringIndex] = x;
  a->ringIndex = (a->ringIndex + 1) % EXTSUB_ALC_RING;
  a->sum += x - old;
  if (a->samples < length) a->samples++;
  a->average = a->sum / (float)a->samples;
}

float EXTSUB_ALC_LevelFromAverage(const EXTSUB_ALC* a) {
  // The added 1 keeps the logarithm defined for silence, which gives calibration - 80; an average
  // of 9999 gives the calibration itself.
  return 20.0f * log10f(fabsf(a->average) + 1.0f) + a->calibration - 80.0f;
}

// Maps the level linearly from the sound range to the control range and looks up the fader
// position. For sound 40 to 90 and control 0 to -20 the slope is -0.4: level 65 gives -10 dB,
// which is table entry 1800 at 20 entries per dB from -100.
void EXTSUB_ALC_PerformDo(EXTSUB_ALC* a, MIDISysEx* reply) {
  if (!a->valid) return;
  SYSSUB_MsgAlertPrint("ALC_PerformDo ENTER");
  const float control = a->highControl - a->lowControl;
  const float sound = a->highSound - a->lowSound;
  // A flat range has no usable slope. Turning doEnabled off stops ALC_Poll from repeating the
  // error.
  if (fabsf(control) < 0.001f || fabsf(sound) < 0.001f) {
    SYSSUB_MsgAlertPrint("&e[ERROR] ALC #%d:\tinvalid range", a->number);
    a->doEnabled = false;
    return;
  }
  const float slope = control / sound;
  // Takes its limits in either order, since the control range may fall while the sound range
  // rises.
  auto clamp = [](float v, float x, float y) {
    const float lo = x < y ? x : y, hi = x < y ? y : x;
    return v < lo ? lo : (v > hi ? hi : v);
  };
  const float level = clamp(EXTSUB_ALC_LevelFromAverage(a), a->lowSound, a->highSound);
  const float gain = clamp((level - a->lowSound) * slope + a->lowControl, a->lowControl, a->highControl);
  int entry = (int)((gain + 100.0f) * 20.0f);
  if (entry < 0) entry = 0;
  if (entry >= prax::TAPER_NUM_DB_ENTRIES) entry = prax::TAPER_NUM_DB_ENTRIES - 1;
  if (prax::global_tapers[0] == nullptr) prax::PRAX_FillTapers();
  const prax::Taper* taper = prax::global_tapers[0];
  const int position = taper != nullptr && taper->lut_db_to_mm != nullptr ? (int)taper->lut_db_to_mm[entry] : 0;
  if (a->doPrint)
    SYSSUB_MsgAlertPrint("ALC #%d:\tn=%f spl, gain=%f db DOIT=%d", a->number, (double)level, (double)gain,
                         a->doSend ? 1 : 0);
  if (a->doSend) {
    SYSSUB_MsgAlertPrint("ALC_PerformDo Sending message...");
    FORMPRAX_FormSend(MIDITARGET_ALL, reply, MIDITARGET_ALL, 16, 9, a->target.category, a->target.index0,
                      a->target.index1, position);
  }
  SYSSUB_MsgAlertPrint("ALC_PerformDo EXIT");
}

// Prints the value without storing it; command 2 has to set it. An average of 999 measures -20, so
// a target of 0 asks for 20, which command 2 carries as byte 84.
void EXTSUB_ALC_Calibrate(EXTSUB_ALC* a, int target) {
  if (!a->valid) return;
  const float measured = 20.0f * log10f(fabsf(a->average) + 1.0f) - 80.0f;
  SYSSUB_MsgAlertPrint("[INFO] ALC #%d:\tRequired calibration value: %d", a->number, (int)((float)target - measured));
}

void EXTSUB_ALC_Dump(const EXTSUB_ALC* a) {
  SYSSUB_MsgAlertPrint("EXTSUB DUMP: ALC #%d", a->number);
  SYSSUB_MsgAlertPrint("en:   %d", a->enabled ? 1 : 0);
  if (!a->enabled || !a->valid) return;
  SYSSUB_MsgAlertPrint("iop_type: %d", a->kind);
  SYSSUB_MsgAlertPrint("iop_chan: %d", a->point);
  SYSSUB_MsgAlertPrint("dur : %d", a->averageSeconds);
  SYSSUB_MsgAlertPrint("a.pp: %d", a->printSeconds);
  SYSSUB_MsgAlertPrint("mins: %f", (double)a->lowSound);
  SYSSUB_MsgAlertPrint("maxs: %f", (double)a->highSound);
  SYSSUB_MsgAlertPrint("cal : %f", (double)a->calibration);
  SYSSUB_MsgAlertPrint("tcat: %d", (int)a->target.category);
  SYSSUB_MsgAlertPrint("tci0: %d", (int)a->target.index0);
  SYSSUB_MsgAlertPrint("tci1: %d", (int)a->target.index1);
  SYSSUB_MsgAlertPrint("minc: %f", (double)a->lowControl);
  SYSSUB_MsgAlertPrint("maxc: %f", (double)a->highControl);
  SYSSUB_MsgAlertPrint("fade: %d", a->fade);
  SYSSUB_MsgAlertPrint("doen: %d", a->doEnabled ? 1 : 0);
  SYSSUB_MsgAlertPrint("dopr: %d", a->doPrint ? 1 : 0);
  SYSSUB_MsgAlertPrint("dotm: %d", a->doSeconds);
  SYSSUB_MsgAlertPrint("avg : %f", (double)a->average);
}

int EXTSUB_Sysex(MIDISubSystem* sub, MIDISubSystemManager* mgr, MIDISysEx* sysex, int) {
  extsub_subsystem* r = reinterpret_cast<extsub_subsystem*>(sub);
  if (sysex->length < 7) return MIDISUB_BAD_LENGTH;
  const Fields f(sysex);
  const int command = sysex->data[5];
  auto alc = [&](EXTSUB_ALC** out) {
    if (f.count < 2 || f.At(7) >= EXTSUB_ALCS) return false;
    *out = &r->alcs[f.At(7)];
    return true;
  };
  EXTSUB_ALC* a = nullptr;
  switch (command) {
    case 0: return RcvSetButton(r, sysex, false);
    case 1: return RcvSetButton(r, sysex, true);
    case 2:
      if (!alc(&a)) return MIDISUB_BAD_LENGTH;
      ALC_Setup(a, f);
      return MIDISUB_DONE;
    case 3:
      if (!alc(&a)) return MIDISUB_BAD_LENGTH;
      if (a->valid) {
        // In gives 0 for fields the frame leaves out, so those switch off. The flags are set first
        // because EXTSUB_ALC_PerformDo reads doPrint and doSend; with doSeconds 0 the poll does
        // not repeat it.
        a->doEnabled = f.In(8) != 0;
        a->doPrint = f.In(9) != 0;
        a->doSend = f.In(10) != 0;
        a->doSeconds = f.In(11) | (f.In(12) << 7);
        a->doCountdown = a->doSeconds;
        EXTSUB_ALC_PerformDo(a, &r->reply);
        EXTSUB_ALC_Dump(a);
      }
      return MIDISUB_DONE;
    case 4:
      if (f.count < 2) return MIDISUB_BAD_LENGTH;
      // Channel 16 matches no MIDI status and so turns cue selection off.
      r->cueChannel = f.At(7);
      r->cuePortMask = f.At(8);
      r->cuePage = 0;
      return MIDISUB_DONE;
    case 5:
      if (!alc(&a)) return MIDISUB_BAD_LENGTH;
      EXTSUB_ALC_Calibrate(a, f.At(8) - 64);
      return MIDISUB_DONE;
    case 6: return RcvAckWrapper(mgr, sysex);
    case 64: return RcvGetCurrentCue(mgr, sysex);
    case 65: return RcvGetPRAXValue(mgr, sysex);
    case 66: return RcvGetPRAXValueArray(mgr, sysex);
    case 67: return RcvBoxGetPRAXValues(mgr, sysex);
    default: return MIDISUB_UNKNOWN_COMMAND;
  }
}

int EXTSUB_Msg(MIDISubSystem* sub, MIDISubSystemManager* mgr, const MIDITimedMsg* msg) {
  extsub_subsystem* r = reinterpret_cast<extsub_subsystem*>(sub);
  const int port = mgr->curPort;
  if (port < 0 || port > 30) return MIDISUB_NO_ACK;  // the hub link and the frame itself
  const int status = msg->status;
  if (status >= 0x80 && status <= 0xEF && r->cueChannel != 16 && ((r->cuePortMask >> port) & 1) &&
      (status & 0x0F) == r->cueChannel) {
    // Control change 0 picks a page of a hundred cues and a program change the cue in it: page 2
    // with program 5 selects cue 205.
    if ((status & 0xF0) == 0xC0) {
      MIDISysEx s;
      FORMPRAX_FormSendCueSelect(&s, msg->data1 + r->cuePage * 100);
    } else if ((status & 0xF0) == 0xB0 && msg->data1 == 0) {
      r->cuePage = msg->data2;
    }
  }
  const int length = MIDI_ShortMessageLength((uint8_t)status);
  for (int i = 0; i < EXTSUB_BUTTONS; i++) {
    const EXTSUB_Button* b = &r->buttons[i];
    // Types of 64 and above are hardware inputs; only the port masks match MIDI messages.
    if (!b->enabled || b->type >= 64 || ((b->type >> port) & 1) == 0 || b->status != status) continue;
    // A two-byte message has no second data byte to compare. The loop goes on after a match, so
    // several buttons can fire.
    if ((length == 2 && b->data1 == msg->data1) || (length == 3 && b->data1 == msg->data1 && b->data2 == msg->data2))
      EXTSUB_SendButtonMessage("EMU???", i, b, &r->reply);
  }
  return MIDISUB_NO_ACK;
}

// Leaves the header alone, so the registration survives a reset. Port mask 15 covers ports 0 to 3.
void EXTSUB_Reset(MIDISubSystem* sub, MIDISubSystemManager*) {
  extsub_subsystem* r = reinterpret_cast<extsub_subsystem*>(sub);
  for (EXTSUB_Button& b : r->buttons) Button_Init(&b);
  for (int i = 0; i < EXTSUB_ALCS; i++) ALC_Init(&r->alcs[i], i);
  r->cueChannel = 16;
  r->cuePortMask = 15;
  r->cuePage = 0;
}

// Buttons and ALCs build their messages in the same reply frame, so its contents do not last from
// one to the next.
void EXTSUB_Poll(MIDISubSystem* sub, MIDISubSystemManager*) {
  extsub_subsystem* r = reinterpret_cast<extsub_subsystem*>(sub);
  for (int i = 0; i < EXTSUB_BUTTONS; i++) Button_Poll(r, i);
  for (EXTSUB_ALC& a : r->alcs) ALC_Poll(&a, &r->reply);
}

static int EXTSUB_Enable(MIDISubSystem*, MIDISubSystemManager*, bool) { return 0; }

// The header is added last, once its handlers and range are filled in. Buttons and ALCs get their
// defaults from EXTSUB_Reset, not here.
bool EXTSUB_Init(MIDISubSystemManager* mgr) {
  MIDISubSystem* h = &s_record.header;
  *h = MIDISubSystem();
  h->sysexHandler = EXTSUB_Sysex;
  h->msgHandler = EXTSUB_Msg;
  h->resetHandler = EXTSUB_Reset;
  h->pollHandler = EXTSUB_Poll;
  h->enableHandler = EXTSUB_Enable;
  h->first = kSubsystem;
  h->last = kSubsystem;
  h->version = "0.9e";
  return MIDISubSystemManager_Add(mgr, h, "EXTSUB");
}
