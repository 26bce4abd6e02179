/*
 * Routes incoming MIDI messages to registered subsystems and builds the frames that answer them.
 * HandleMsg is the way in: it tries timecode first, offers short messages to the message handlers,
 * and takes sysex frames through the pre-filter and the target and checksum checks to the handler
 * for their subsystem number or to the manager's own Control. Replies mostly leave through the
 * sender callback, while some frames go straight to Velmor or a serial port. Create must run
 * before Add, and Add before a subsystem can receive anything.
 */
#include "kz700/subsys/MIDISubSystemManager.h"

#include <string.h>

#include "kz700/prax/InitMain.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/SysexFieldReader.h"
#include "kz700/subsys/VT4MSC.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/Velmor.h"
#include "app/util/ReleaseVersion.h"

MIDISubSystemManager* mdsubsys_mgr = nullptr;

// The last dispatch result, kept beside the manager so that tests and tools can see what a frame
// from the hub link (never acknowledged) was answered.
static int s_lastResult = 0;

// One value serves all managers, so the argument is ignored. If a handler causes another frame to
// be dispatched, the outer frame's result is written last and is the one that remains.
int MIDISubSystemManager_LastResult(const MIDISubSystemManager*) { return s_lastResult; }

// curTime, velmor and senderUser are kept as bare pointers, so they must stay valid while the
// manager is in use. curTime may be null; timecode is then parsed into a scratch value.
void MIDISubSystemManager_Create(MIDISubSystemManager* mgr, int frameId, void* senderUser,
                                 MIDISubSender sender, MTC* curTime, Velmor* velmor) {
  mgr->sender = sender;
  mgr->senderUser = senderUser;
  mgr->preFilter = nullptr;
  mgr->preFilterUser = nullptr;
  mgr->reply.Empty();
  mgr->frameId = frameId;
  mgr->numSubsystems = 0;
  mgr->acksOn = true;
  // The masks are indexed by port number: 63 sets bits 0 to 5, so ports 0 to 5 start switched on.
  mgr->mtcPortMask = 63;
  mgr->msgPortMask = 63;
  mgr->thru[0] = mgr->thru[1] = mgr->thru[2] = false;
  mgr->ident[0] = mgr->ident[1] = 0;
  MTCParser_Clear(&mgr->mtcParser);
  mgr->curTime = curTime;
  if (curTime != nullptr) MTC_Clear(curTime);
  MTC_Clear(&mgr->lastTime);
  mgr->curSource = -1;
  mgr->curPort = -1;
  mgr->velmor = velmor;
  mgr->numMtcHandlers = mgr->numMsgHandlers = mgr->numPollHandlers = 0;
  memset(mgr->subsystems, 0, sizeof(mgr->subsystems));
  memset(mgr->byNumber, 0, sizeof(mgr->byNumber));
}

// Keeps the pointer, so sub must outlive the manager. A full table, a reversed range or one
// outside 0 to 127 gives false, with only the name changed. Ranges may overlap: the subsystem
// added last owns the shared numbers in byNumber.
bool MIDISubSystemManager_Add(MIDISubSystemManager* mgr, MIDISubSystem* sub, const char* name) {
  sub->name = name;
  if (mgr->numSubsystems >= MIDISUB_MAX_SUBSYSTEMS) return false;
  if (sub->first < 0 || sub->last > 127 || sub->first > sub->last) return false;
  mgr->subsystems[mgr->numSubsystems++] = sub;
  if (sub->pollHandler) mgr->pollHandlers[mgr->numPollHandlers++] = sub;
  if (sub->mtcHandler) mgr->mtcHandlers[mgr->numMtcHandlers++] = sub;
  if (sub->msgHandler) mgr->msgHandlers[mgr->numMsgHandlers++] = sub;
  for (int n = sub->first; n <= sub->last; n++) mgr->byNumber[n] = sub;
  // Reset runs last, when the subsystem is already in the tables, so its handler can be reached
  // through the manager.
  if (sub->resetHandler) sub->resetHandler(sub, mgr);
  return true;
}

// With a handler, the flag changes only when the handler returns 0. Without one it changes at
// once, yet the result is -1, the same as for an unknown number.
int MIDISubSystemManager_Enable(MIDISubSystemManager* mgr, int number, bool on) {
  if (number < 0 || number > 127 || mgr->byNumber[number] == nullptr) return -1;
  MIDISubSystem* sub = mgr->byNumber[number];
  if (sub->enableHandler == nullptr) {
    sub->enabled = on;
    return -1;
  }
  const int result = sub->enableHandler(sub, mgr, on);
  if (result == 0) sub->enabled = on;
  return result;
}

// Goes through the subsystems in the order they were added and includes the disabled ones.
int MIDISubSystemManager_Reset(MIDISubSystemManager* mgr) {
  for (int i = 0; i < mgr->numSubsystems; i++) {
    MIDISubSystem* sub = mgr->subsystems[i];
    if (sub->resetHandler) sub->resetHandler(sub, mgr);
  }
  return 1;
}

// Returns an index into subsystems, or -1. Where ranges overlap it finds the subsystem added
// first, while byNumber holds the one added last.
int MIDISubSystemManager_FindOff(const MIDISubSystemManager* mgr, int number) {
  for (int i = 0; i < mgr->numSubsystems; i++) {
    if (number >= mgr->subsystems[i]->first && number <= mgr->subsystems[i]->last) return i;
  }
  return -1;
}

// 255 addresses every subsystem; other numbers outside 0 to 127 are dropped. Disabled subsystems
// are notified too.
void MIDISubSystemManager_Notify(MIDISubSystemManager* mgr, int number, int code, void* p,
                                 void* q) {
  if (number == 255) {
    for (int i = 0; i < mgr->numSubsystems; i++) {
      MIDISubSystem* sub = mgr->subsystems[i];
      if (sub->notifyHandler) sub->notifyHandler(sub, mgr, code, p, q);
    }
    return;
  }
  if (number < 0 || number > 127) return;
  MIDISubSystem* sub = mgr->byNumber[number];
  if (sub != nullptr && sub->notifyHandler) sub->notifyHandler(sub, mgr, code, p, q);
}

// The length test also drops a reply that stayed empty because its buffer could not grow.
void MIDISubSystemManager_Send(MIDISubSystemManager* mgr, const MIDISysEx* sysex) {
  if (sysex->length > 0 && mgr->sender != nullptr) mgr->sender(mgr->senderUser, sysex, nullptr);
}

// Gives the enabled handlers the time, or null when there is none or it moved more than 4 seconds
// either way. lastTime is updated even then: on a jump from 10 s to 20 s the handlers get null
// once, and the next time near 20 s is passed on. Port -1 bypasses the mask; the bound of 30 keeps
// the shift inside an int.
void MIDISubSystemManager_HandleMTC(MIDISubSystemManager* mgr, const MTC* time, int port) {
  if (port != -1 && (port < 0 || port > 30 || ((mgr->mtcPortMask >> port) & 1) == 0)) return;
  const MTC* told = time;
  if (time != nullptr) {
    const int diff = MTC_Seconds(time) - MTC_Seconds(&mgr->lastTime);
    const bool jumped = diff > 4 || diff < -4;
    mgr->lastTime = *time;
    if (jumped) told = nullptr;
  }
  for (int i = 0; i < mgr->numMtcHandlers; i++) {
    MIDISubSystem* sub = mgr->mtcHandlers[i];
    if (sub->enabled) sub->mtcHandler(sub, mgr, told);
  }
}

void MIDISubSystemManager_Poll(MIDISubSystemManager* mgr) {
  MTC scratch;
  MTC* out = mgr->curTime ? mgr->curTime : &scratch;
  // A true result from the parser's poll is passed on as a null time; port -1 gets it past the
  // port mask.
  if (MTCParser_Poll(&mgr->mtcParser, out)) MIDISubSystemManager_HandleMTC(mgr, nullptr, -1);
  for (int i = 0; i < mgr->numPollHandlers; i++) {
    MIDISubSystem* sub = mgr->pollHandlers[i];
    if (sub->enabled) sub->pollHandler(sub, mgr);
  }
}

// Thru copies of short messages on the serial ports; the hub link (port −1) never gets one.
static void CopyThru(MIDISubSystemManager* mgr, const MIDITimedMsg* msg, int port) {
  // Row s holds the two directions that thru[s] switches on: row 0 joins ports 0 and 1, row 1
  // joins 0 and 2, and row 2 sends port 0 back to itself. The -1 fills the row and never matches,
  // since the caller passes only ports 0 to 2.
  static const int kFrom[3][2] = {{1, 0}, {2, 0}, {0, -1}};
  static const int kTo[3][2] = {{0, 1}, {0, 2}, {0, -1}};
  for (int s = 0; s < 3; s++) {
    if (!mgr->thru[s]) continue;
    for (int k = 0; k < 2; k++) {
      if (kFrom[s][k] == port) MDSERIAL_SendMsg(kTo[s][k], msg);
    }
  }
}

void MIDISubSystemManager_HandleMsg(MIDISubSystemManager* mgr, MIDISysEx* sysex,
                                    const MIDITimedMsg* message, int source, int port) {
  // A handler may send to the frame itself and so re-enter: the outer message's source and port
  // are put back when the inner call is done.
  const int savedSource = mgr->curSource;
  const int savedPort = mgr->curPort;
  mgr->curSource = source;
  mgr->curPort = port;

  // The destructor puts both values back on every return path, including the early ones below.
  struct Restore {
    MIDISubSystemManager* m;
    int s, p;
    ~Restore() {
      m->curSource = s;
      m->curPort = p;
    }
  } restore{mgr, savedSource, savedPort};

  const bool portInMtcMask = port >= 0 && port <= 30 && ((mgr->mtcPortMask >> port) & 1);
  // From the hub link everything goes to the timecode parser, sysex included; from a port, only a
  // call with a message does, and only if the mask has that port. When the parser returns true,
  // the message goes no further.
  if (port == -1 || (message != nullptr && portInMtcMask)) {
    MTC scratch;
    MTC* out = mgr->curTime ? mgr->curTime : &scratch;
    if (MTCParser_Parse(&mgr->mtcParser, message, sysex, out)) {
      MIDISubSystemManager_HandleMTC(mgr, out, port);
      return;
    }
  }

  // Short messages end here. The first handler that does not return -1 claims the message, so the
  // order of adding is the order of priority. Thru copies are made beforehand and do not depend on
  // msgPortMask.
  if (message != nullptr && message->status != 0xF0) {
    if (port >= 0 && port <= 2) CopyThru(mgr, message, port);
    const bool inMask = port >= 0 && port <= 30 && ((mgr->msgPortMask >> port) & 1);
    if (port == -1 || inMask) {
      for (int i = 0; i < mgr->numMsgHandlers; i++) {
        MIDISubSystem* sub = mgr->msgHandlers[i];
        if (sub->enabled && sub->msgHandler(sub, mgr, message) != -1) break;
      }
    }
    return;
  }

  if (sysex == nullptr) return;
  // Set before the pre-filter, so a frame that it takes, that is too short or that is meant for
  // another target reads as not dispatched.
  s_lastResult = MIDISUB_NOT_DISPATCHED;
  if (mgr->preFilter != nullptr && mgr->preFilter(mgr->preFilterUser, sysex, source, port)) return;

  // A frame needs its header and at least the byte before F7 to be read at all.
  if (sysex->length < 7) return;
  const uint8_t* d = sysex->data;
  const int subsystem = d[3];
  int target = d[4];
  const int command = d[5];
  // The self target becomes this frame's number only if the source is negative or is this frame;
  // from another frame it is compared as it stands.
  if (target == MIDITARGET_SELF && (source < 0 || source == mgr->frameId)) target = mgr->frameId;

  if (d[1] == 0x1F && d[2] == 0x7E) {
    // Traffic for the host is passed on unhandled and without a checksum test, except for tick
    // sync, which is consumed here.
    if (target == MIDITARGET_HOST || target == MIDITARGET_HOST_ALT) {
      if (subsystem == MIDISUB_TICKSYNC_SUBSYSTEM) {
        if (sysex->length > 11) {
          uint32_t tick = 0;
          // Five groups of seven bits, lowest first: d[6] = 1 and d[7] = 1 with the rest 0 give
          // 128 + 1 = 129. Bits beyond 32 are shifted out. A length above 11 keeps d[10] ahead of
          // the closing F7.
          for (int i = 10; i >= 6; i--) tick = (tick << 7) | (d[i] & 0x7F);
          SyncTick(tick);
        }
      } else {
        MIDISubSystemManager_Send(mgr, sysex);
      }
      return;
    }
    // A frame that checks out has a sum whose low seven bits are 0. The flag bit in the target
    // waives the test by zeroing the sum, and it has to be removed before the target is compared
    // with the frame number.
    uint8_t accum = sysex->accum;
    if (target & MIDITARGET_NO_CHECKSUM) {
      target &= ~MIDITARGET_NO_CHECKSUM;
      accum = 0;
    }
    if (target == MIDITARGET_ALL || target == mgr->frameId) {
      int result;
      if ((accum & 0x7F) != 0) {
        result = MIDISUB_CHECKSUM_ERROR;
      } else if (subsystem == MIDISUB_MANAGER_SUBSYSTEM) {
        result = MIDISubSystemManager_Control(mgr, sysex);
      } else {
        MIDISubSystem* sub = mgr->byNumber[subsystem & 0x7F];
        if (sub == nullptr || !sub->enabled || sub->sysexHandler == nullptr)
          result = MIDISUB_NO_SUBSYSTEM;
        else
          result = sub->sysexHandler(sub, mgr, sysex, source);
      }
      s_lastResult = result;
      // A handler returns MIDISUB_NO_ACK to keep an answer from going out; the result has been
      // recorded by then.
      if (mgr->acksOn && result != MIDISUB_NO_ACK && port != -1) {
        MIDISysEx ack;
        MIDISubSystemManager_FormACK(mgr, &ack, subsystem, command, result);
        MIDISubSystemManager_Send(mgr, &ack);
      }
    } else if (port != -1) {
      // A frame for another target is acknowledged in that target's name on the port it came from.
      // A bad checksum is reported even with acknowledgements off; only the good result depends on
      // acksOn.
      const bool bad = (accum & 0x7F) != 0;
      if (bad || mgr->acksOn) {
        MIDISysEx ack;
        MIDISubSystemManager_FormSendFakeACK(mgr, port, &ack, target, subsystem, command,
                                             bad ? MIDISUB_CHECKSUM_ERROR : MIDISUB_DONE);
      }
    }
    return;
  }
  // F0 7F, a device number and 02 open a MIDI Show Control message; the device number in d[2] is
  // not looked at here.
  if (d[1] == 0x7F && d[3] == 0x02) HandleIncomingMSCPacket(sysex);
}

// Lays out F0, 1F 7E, subsystem, target, command, length and data, then closes the frame. The 9 is
// F0, six body bytes and two for the close. If the buffer cannot grow, s stays empty. The length
// byte keeps seven bits, so 130 data bytes would be announced as 2.
void MIDISubSystemManager_Form(MIDISysEx* s, int target, int subsystem, int command, int length,
                               const uint8_t* data) {
  s->Empty();
  if (length < 0) length = 0;
  if (!s->ReallocBuffer(length + 9)) return;
  const uint8_t body[] = {0x1F, 0x7E, (uint8_t)(subsystem & 0x7F), (uint8_t)(target & 0x7F),
                          (uint8_t)(command & 0x7F), (uint8_t)(length & 0x7F)};
  s->BeginFrame();
  s->PutBytes(body, (int)sizeof(body));
  s->PutBytesStripped(data, length);
  s->Finish();
}

// Differs from Form by one header byte: the host is the target, and this frame's number follows to
// say who replies, hence length + 10.
void MIDISubSystemManager_FormReply(const MIDISubSystemManager* mgr, MIDISysEx* s, int subsystem,
                                    int command, int length, const uint8_t* data) {
  s->Empty();
  if (length < 0) length = 0;
  if (!s->ReallocBuffer(length + 10)) return;
  const uint8_t body[] = {0x1F,
                          0x7E,
                          (uint8_t)(subsystem & 0x7F),
                          MIDITARGET_HOST,
                          (uint8_t)(mgr->frameId & 0x7F),
                          (uint8_t)(command & 0x7F),
                          (uint8_t)(length & 0x7F)};
  s->BeginFrame();
  s->PutBytes(body, (int)sizeof(body));
  s->PutBytesStripped(data, length);
  s->Finish();
}

// An acknowledgement is a reply with the manager's number as both subsystem and command; what is
// being acknowledged travels in the three data bytes.
void MIDISubSystemManager_FormACK(const MIDISubSystemManager* mgr, MIDISysEx* s, int subsystem,
                                  int command, int result) {
  const uint8_t data[] = {(uint8_t)(subsystem & 0x7F), (uint8_t)(command & 0x7F),
                          (uint8_t)(result & 0x7F)};
  MIDISubSystemManager_FormReply(mgr, s, MIDISUB_MANAGER_SUBSYSTEM, MIDISUB_MANAGER_SUBSYSTEM, 3,
                                 data);
}

// Has the layout of FormACK but carries the number of the frame that was addressed, and it leaves
// directly by the given port instead of through the sender.
void MIDISubSystemManager_FormSendFakeACK(MIDISubSystemManager*, int port, MIDISysEx* s,
                                          int frame, int subsystem, int command, int result) {
  s->Empty();
  const uint8_t body[] = {0x1F, 0x7E, 0x7F, MIDITARGET_HOST, (uint8_t)(frame & 0x7F), 0x7F, 0x03,
                          (uint8_t)(subsystem & 0x7F), (uint8_t)(command & 0x7F),
                          (uint8_t)(result & 0x7F)};
  s->BeginFrame();
  s->PutBytes(body, (int)sizeof(body));
  s->Finish();
  MDSERIAL_SendSysEx(port, s);
}

// ---- Control set ------------------------------------------------------------------------------

static void SendControlReply(MIDISubSystemManager* mgr, int command, int length,
                             const uint8_t* data) {
  MIDISysEx reply;
  MIDISubSystemManager_FormReply(mgr, &reply, MIDISUB_MANAGER_SUBSYSTEM, command, length, data);
  MIDISubSystemManager_Send(mgr, &reply);
}

// Writes 15 bytes, so out needs room for that many. The values that come from elsewhere in full
// bytes, such as the title's characters, are cut to seven bits because sysex data must stay below
// 0x80.
static int IdentityData(const MIDISubSystemManager* mgr, uint8_t* out) {
  const char* title = vexo::GetKZReleaseVersionTitle("Quodra7", false);
  out[0] = mgr->ident[0];
  out[1] = mgr->ident[1];
  out[2] = (uint8_t)(mgr->frameId & 0x7F);
  out[3] = 0;
  out[4] = 1;
  out[5] = 0;
  for (int i = 0; i < 4; i++) out[6 + i] = (uint8_t)(title[i] & 0x7F);
  out[10] = out[11] = out[12] = out[13] = 0;
  out[14] = DSPSUB_HasStubDSP() ? 1 : 0;
  return 15;
}

// Reset, enable or disable the listed subsystems (command 0, 1, 2).
static int ControlEach(MIDISubSystemManager* mgr, SysexFieldReader& r, int command, int n) {
  int result = 0;
  for (int i = 0; i < n; i++) {
    const int number = r.Byte(7 + i) & 0x7F;
    MIDISubSystem* sub = mgr->byNumber[number];
    if (sub == nullptr) continue;
    if (command == 0) {
      if (sub->resetHandler) sub->resetHandler(sub, mgr);
      continue;
    }
    const bool on = (command == 1);
    // A subsystem already in the wanted state is skipped, so its handler is not called a second
    // time.
    if (sub->enabled == on) continue;
    int handlerResult = 0;
    if (sub->enableHandler) handlerResult = sub->enableHandler(sub, mgr, on);
    // A positive result ends the walk: this subsystem and the later ones stay as they were, while
    // earlier ones keep their new state. Negative results count as success.
    if (handlerResult > 0) return handlerResult;
    sub->enabled = on;
    result = handlerResult;
  }
  return result < 0 ? 0 : result;
}

// Reads the command from byte 5, the count n from byte 6 and data from byte 7. The reader collects
// failures for Ok, so that is checked before the values are used. The result becomes the code in
// the acknowledgement.
int MIDISubSystemManager_Control(MIDISubSystemManager* mgr, MIDISysEx* sysex) {
  SysexFieldReader r(*sysex);
  const int command = r.Byte(5);
  const int n = r.Byte(6);
  if (!r.Ok()) return MIDISUB_BAD_LENGTH;
  // Listed numbers must all be inside the frame.
  const bool listed = (command <= 2 || command == 66 || command == 67);
  // For commands 0, 1, 2, 66 and 67, n is the number of subsystem numbers from byte 7 on; this one
  // check covers the reads at 7 + i in their loops.
  if (listed && !r.Has(7, n)) return MIDISUB_BAD_LENGTH;

  switch (command) {
    case 0:
    case 1:
    case 2:
      return ControlEach(mgr, r, command, n);
    case 3:
      mgr->acksOn = true;
      return 0;
    case 4:
      mgr->acksOn = false;
      return 0;
    case 5:
    case 6: {
      if (n == 0) return MIDISUB_BAD_LENGTH;
      const int mask = r.Byte(7);
      if (!r.Ok()) return MIDISUB_BAD_LENGTH;
      (command == 5 ? mgr->mtcPortMask : mgr->msgPortMask) = mask;
      return 0;
    }
    case 7:
    case 8: {
      if (n < 2) return MIDISUB_BAD_LENGTH;
      const uint8_t a = r.Byte(7), b = r.Byte(8);
      if (!r.Ok()) return MIDISUB_BAD_LENGTH;
      if (command == 7) {
        // Only indexes 0 to 2 exist; a higher one is accepted without effect.
        if (a <= 2) mgr->thru[a] = (b != 0);
      } else {
        mgr->ident[0] = a;
        mgr->ident[1] = b;
      }
      return 0;
    }
    case 9:
    case 70:
      return 0;
    case 11:
      return n != 0 ? 0 : MIDISUB_UNKNOWN_COMMAND;
    case 64:
    case 65: {
      uint8_t data[128];
      int len = 0;
      for (int i = 0; i < mgr->numSubsystems; i++) {
        const MIDISubSystem* sub = mgr->subsystems[i];
        if (command == 65 && !sub->enabled) continue;
        // Stopping at 127 entries keeps the count within the reply's seven-bit length byte and
        // within data.
        for (int num = sub->first; num <= sub->last && len < 127; num++) data[len++] = (uint8_t)num;
      }
      SendControlReply(mgr, command, len, data);
      return 0;
    }
    case 66: {
      int result = 0;
      for (int i = 0; i < n; i++) {
        const int number = r.Byte(7 + i) & 0x7F;
        SYSSUB_MsgAlertPrint("Subsys %02d\r\n", number);
        if (mgr->byNumber[number] == nullptr) {
          // An unknown number makes the result 1, but the numbers after it are still reported.
          result = 1;
          continue;
        }
        static const char* const kLines[] = {"Sysex Avg = %d\r\n", "Sysex Max = %d\r\n",
                                             "Poll Avg = %d\r\n",  "Poll Max = %d\r\n",
                                             "MTC Avg = %d\r\n",   "MTC Max = %d\r\n"};
        for (const char* line : kLines) SYSSUB_MsgAlertPrint(line, 0);
      }
      return result;
    }
    case 67:
      for (int i = 0; i < n; i++) {
        const int number = r.Byte(7 + i) & 0x7F;
        const MIDISubSystem* sub = mgr->byNumber[number];
        if (sub == nullptr) continue;
        const char* version = sub->version ? sub->version : "";
        SYSSUB_MsgAlertPrint("SUBSYS ID %02x '%s' version #%s", number,
                             sub->name ? sub->name : "", version);
        // 34 is the subsystem number, up to 32 version characters and the closing zero; a longer
        // version is cut. Each known number gets a reply of its own.
        uint8_t data[34];
        data[0] = (uint8_t)number;
        int len = 1;
        for (int c = 0; version[c] != '\0' && c < 32; c++) data[len++] = (uint8_t)version[c];
        data[len++] = 0;
        SendControlReply(mgr, 67, len, data);
      }
      return 0;
    case 68: {
      uint8_t data[15];
      IdentityData(mgr, data);
      MIDISysEx reply;
      MIDISubSystemManager_FormReply(mgr, &reply, MIDISUB_MANAGER_SUBSYSTEM, 68, 15, data);
      // This identity goes out to all over Velmor instead of through the sender, and
      // MIDISUB_NO_ACK keeps the dispatcher from adding an acknowledgement.
      Velmor_Send_(mgr->velmor, MIDITARGET_ALL, nullptr, &reply, -1, mgr->frameId);
      return MIDISUB_NO_ACK;
    }
    case 69: {
      uint8_t data[15];
      IdentityData(mgr, data);
      // Sends 14 of the 15 bytes, which leaves out the last one, the stub DSP flag.
      SendControlReply(mgr, 69, 14, data);
      return 0;
    }
    default:
      return MIDISUB_UNKNOWN_COMMAND;
  }
}

// ---- Outgoing command frames ------------------------------------------------------------------

void FORMPRAX_Form(MIDISysEx* s, int target, int subsystem, int command, int byte, int a, int b,
                   int c) {
  s->Empty();
  // The byte argument sits where Form writes the data length, and its value is the caller's
  // choice.
  const uint8_t body[] = {0x1F, 0x7E, (uint8_t)(subsystem & 0x7F), (uint8_t)(target & 0x7F),
                          (uint8_t)(command & 0x7F), (uint8_t)(byte & 0x7F)};
  s->BeginFrame();
  s->PutBytes(body, (int)sizeof(body));
  s->PutN((uint32_t)a, 2);
  s->PutN((uint32_t)b, 2);
  // A negative c leaves the third value out and makes the frame shorter; a and b are written in
  // either case.
  if (c >= 0) s->PutN((uint32_t)c, 2);
  s->Finish();
}

// The frame is left in s whether or not it was sent; while mdsubsys_mgr is null it is only formed.
void FORMPRAX_FormSend(int route, MIDISysEx* s, int target, int subsystem, int command, int byte,
                       int a, int b, int c) {
  FORMPRAX_Form(s, target, subsystem, command, byte, a, b, c);
  if (mdsubsys_mgr != nullptr) Velmor_Send_(mdsubsys_mgr->velmor, route, nullptr, s, -1, -1);
}

void FORMPRAX_FormSendCueSelect(MIDISysEx* s, int cue) {
  s->Empty();
  // The header stops at the command: the cue number follows directly, without the length or extra
  // byte that the other forms have.
  const uint8_t body[] = {0x1F, 0x7E, 0x11, MIDITARGET_ALL, 0x1E};
  s->BeginFrame();
  s->PutBytes(body, (int)sizeof(body));
  s->PutN((uint32_t)cue, 2);
  s->Finish();
  if (mdsubsys_mgr != nullptr) Velmor_Send_(mdsubsys_mgr->velmor, MIDITARGET_ALL, nullptr, s, -1, -1);
}
