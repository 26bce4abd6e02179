/*
 * Runs subsystem 0 of a frame. SYSSUB_Init hooks one record into the manager, after which
 * SYSSUB_Sysex receives its command frames and SYSSUB_Poll its periodic calls. Handlers read their
 * fields through SysexFieldReader, then report by result code and, where there is something to
 * say, by a reply frame. Alerts leave through SYSSUB_SendReply and may also be kept in the debug
 * store, a flat buffer that PrintDebug later walks to replay them. The record and the store are
 * file-level state, so the alert functions can be called without a handle, and they check for a
 * missing record or store themselves.
 */
#include "kz700/subsys/SysSub.h"

#include <math.h>
#include <new>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "app/util/ReleaseVersion.h"
#include "korvel/system/KorvelAlloc.h"
#include "korvel/system/MemoryAllocator.h"
#include "kz700/prax/InitMain.h"
#include "kz700/prax/PraxCounts.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/SysexFieldReader.h"
#include "kz700/subsys/VT4Sub.h"

// header has to stay the first member: the manager hands the handlers a MIDISubSystem pointer, and
// they cast it back to this record.
struct SYSSUB_SubSystem {
  MIDISubSystem header;
  MIDISubSystemManager* mgr;
  bool debugOn;
  SmallQ textIn;
  int masterPort;
  int spare1;
  int spare2;
  MIDISysEx spareSysex;
  bool rebootArmed;
  // Hundredths of a second left; only meaningful while rebootArmed is true, since disarming leaves
  // the old value in place.
  int rebootCountdown;
  float tempLimitYellow;
  float tempLimitRed;
  int spare6000;
};

// Null before a successful SYSSUB_Init and after SYSSUB_Free; functions outside the handlers test
// it before use.
static SYSSUB_SubSystem* syssub_subsystem = nullptr;

uint8_t* SYSSUB_DebugStorage = nullptr;
int SYSSUB_DebugStorageSize = 0;
int SYSSUB_debug_index = 0;
int MAXIMUM_GAINRIX_POINTS = 500;

static void DefaultRebootAction() {
  fflush(stdout);
  exit(0);
}
static void (*s_rebootAction)() = DefaultRebootAction;

void SYSSUB_SetRebootAction(void (*action)()) {
  s_rebootAction = action ? action : DefaultRebootAction;
}

// put and get are 8-bit and wrap on their own, so the difference is cut back to 8 bits: put 3 and
// get 250 give -247, which becomes 9 queued values.
int SmallQ_Size(const SmallQ* q) { return (uint8_t)(q->put - q->get); }

bool SmallQ_Put(SmallQ* q, uint8_t value) {
  // The last slot stays free because 256 queued values would make put equal get, which reads as
  // empty.
  if (SmallQ_Size(q) >= 255) return false;
  q->slots[q->put++] = value;
  return true;
}

// ---- Alerts and the debug store -----------------------------------------------------------------

static void StoreDebugRecord(int level, const char* text) {
  // Depends on the store alone and not on the record or its enabled flag.
  if (SYSSUB_DebugStorage == nullptr) return;
  int len = (int)strlen(text);
  if (len > 128) len = 128;
  // A record takes len + 3 bytes, and asking for len + 8 leaves a few spare. The store does not
  // wrap: when the next record lacks room, everything older is wiped. For a 128-character text
  // that happens once the index is above 32632.
  if (SYSSUB_debug_index + len + 8 > SYSSUB_DebugStorageSize) {
    memset(SYSSUB_DebugStorage, 0, (size_t)SYSSUB_DebugStorageSize);
    SYSSUB_debug_index = 0;
  }
  uint8_t* p = SYSSUB_DebugStorage + SYSSUB_debug_index;
  *p++ = 0xFF;
  *p++ = (uint8_t)(level & 0x7F);
  // Level and text are cut to 7 bits so that neither can equal the 0xFF that marks the start of a
  // record.
  for (int i = 0; i < len; i++) *p++ = (uint8_t)(text[i] & 0x7F);
  *p++ = 0;
  SYSSUB_debug_index += len + 3;
}

static bool s_consoleEcho = true;

void SYSSUB_SetConsoleEcho(bool on) { s_consoleEcho = on; }

// text needs no terminating zero, because both the print and the reply go by length;
// SYSSUB_MsgPutChar relies on this to pass a single char. A longer text than 127 is still printed
// but silently not sent, since the reply's length travels in one 7-bit byte.
void SYSSUB_SendReply(int command, int length, const char* text) {
  if (s_consoleEcho) printf(": %.*s\n", length, text);
  if (syssub_subsystem == nullptr || !syssub_subsystem->header.enabled || length > 127) return;
  MIDISysEx reply;
  MIDISubSystemManager* mgr = syssub_subsystem->mgr;
  MIDISubSystemManager_FormReply(mgr, &reply, 0, command, length,
                                 reinterpret_cast<const uint8_t*>(text));
  MIDISubSystemManager_Send(mgr, &reply);
}

void SYSSUB_MsgAlertPrint(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  // Without the record nothing is printed either, unlike SYSSUB_MsgAlert, which still reaches the
  // console.
  if (syssub_subsystem == nullptr) return;
  // Trailing line ends are stripped down to one character at the least, so an alert of just "\n"
  // keeps it.
  int len = (int)strlen(text);
  while (len > 1 && (text[len - 1] == '\r' || text[len - 1] == '\n')) text[--len] = '\0';
  if (len > 127)
    SYSSUB_SendReply(1, 15, "Length exceeded");
  else
    SYSSUB_SendReply(1, len, text);
  // The store gets the real text even when the host was only told "Length exceeded", so a later
  // read-out can still show its beginning.
  StoreDebugRecord(0, text);
}

// Goes to the console and the host but leaves no debug record, which lets PrintDebug announce a
// clear without refilling the store.
void SYSSUB_MsgAlert(const char* text) { SYSSUB_SendReply(1, (int)strlen(text), text); }

// Writes to the debug store only; the host sees the text when it asks for that level with command
// 35.
void SYSSUB_MsgDbgPrint(int level, const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  StoreDebugRecord(level, text);
}

void SYSSUB_MsgPutChar(char c) { SYSSUB_SendReply(1, 1, &c); }

// Answers -1 when the subsystem is absent or disabled, 0 for an empty queue and 1 when at least
// one value waits.
int SYSSUB_MsgCanGet() {
  if (syssub_subsystem == nullptr || !syssub_subsystem->header.enabled) return -1;
  return SmallQ_Size(&syssub_subsystem->textIn) > 0 ? 1 : 0;
}

int SYSSUB_MsgGetChar() { return 0; }

void SYSSUB_MsgDbgEnable(bool on) {
  if (syssub_subsystem != nullptr && syssub_subsystem->header.enabled)
    syssub_subsystem->debugOn = on;
}

void SYSSUB_MsgDbgEnableToggle() {
  if (syssub_subsystem != nullptr && syssub_subsystem->header.enabled)
    syssub_subsystem->debugOn = !syssub_subsystem->debugOn;
}

void SYSSUB_Flush() {}
void SYSSUB_TemperatureYellowAlert() {}
void SYSSUB_TemperatureRedAlert() {}

// The new block is obtained and zeroed before the old one is let go, so a failed allocation leaves
// the current store, its size and its index as they were.
bool SYSSUB_MallocDebugStorage(int size) {
  uint8_t* store = static_cast<uint8_t*>(korvel::korvelAlloc((uint32_t)size, false));
  if (store == nullptr) {
    printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
    return false;
  }
  memset(store, 0, (size_t)size);
  korvel::korvelFree(SYSSUB_DebugStorage);
  SYSSUB_DebugStorage = store;
  SYSSUB_DebugStorageSize = size;
  SYSSUB_debug_index = 0;
  return true;
}

int SYSSUB_TextInputSize() {
  return syssub_subsystem ? SmallQ_Size(&syssub_subsystem->textIn) : 0;
}
bool SYSSUB_RebootArmed() { return syssub_subsystem && syssub_subsystem->rebootArmed; }
// -1 stands both for a missing subsystem and for a port of 4 or more given by command 2.
int SYSSUB_MasterPort() { return syssub_subsystem ? syssub_subsystem->masterPort : -1; }

// ---- Commands ---------------------------------------------------------------------------------

// Two 7-bit bytes, low first.
static void Put14(uint8_t* out, uint32_t value) {
  // Bits from 14 up are lost: 300 becomes 44 and 2, while 16384 becomes 0 and 0.
  out[0] = (uint8_t)(value & 0x7F);
  out[1] = (uint8_t)((value >> 7) & 0x7F);
}

// Builds frames that, unlike the text replies, carry no length byte: head and data directly follow
// the command. Statistics therefore come to 1 + 6 + 2 + 32 + 2 = 43 bytes.
static void SendFrame(MIDISubSystemManager* mgr, int command, const uint8_t* head, int headLen,
                      const uint8_t* data, int dataLen) {
  MIDISysEx s;
  const uint8_t body[] = {0x1F, 0x7E, 0x00, MIDITARGET_HOST, (uint8_t)(mgr->frameId & 0x7F),
                          (uint8_t)command};
  s.BeginFrame();
  s.PutBytes(body, (int)sizeof(body));
  s.PutBytes(head, headLen);
  s.PutBytesStripped(data, dataLen);
  s.Finish();
  MIDISubSystemManager_Send(mgr, &s);
}

static void SendStatistics(MIDISubSystemManager* mgr) {
  uint8_t d[32];
  memset(d, 0, sizeof(d));
  // Share of 33554432 bytes in percent, capped at 100 to fit a 7-bit byte; 8388608 allocated bytes
  // give 25. The 64-bit product keeps the multiplication by 100 from overflowing.
  uint64_t mem = (uint64_t)korvel::GetNumAllocatedBytes() * 100u / 33554432u;
  d[0] = (uint8_t)(mem > 100 ? 100 : mem);
  if (DSPSUB_HasStubDSP()) Put14(d + 6, (uint32_t)DSPSUB_StubDSPStatus());
  Put14(d + 8, (uint32_t)INITMAIN_GainrixCount);
  // Seven analog readings × 100: every reading is 0 in the simulated frame.
  Put14(d + 24, (uint32_t)PV44_CountDocumentObjects());
  Put14(d + 26, (uint32_t)(PRAX_MixerConfigChannelSum() % 16384));
  Put14(d + 28, (uint32_t)INITMAIN_GetBootID());
  Put14(d + 30, (uint32_t)GetVT4SubscriptionCount());
  const uint8_t head[] = {0x00, 0x00};
  SendFrame(mgr, 0x21, head, 2, d, 32);
}

static void SendConfiguration(MIDISubSystemManager* mgr) {
  // The doubled version is split into groups of 7, 7, 7 and 4 bits, low first, which leaves room
  // for 24 version bits. Version 0x010203 doubles to 0x020406 and goes out as 6, 8, 8, 0.
  const uint32_t v = vexo::GetKZReleaseVersion() << 1;
  const uint8_t head[] = {0x00, (uint8_t)(v & 0x7F), (uint8_t)((v >> 7) & 0x7F),
                          (uint8_t)((v >> 14) & 0x7F), (uint8_t)((v >> 21) & 0x0F)};
  uint8_t d[32];
  memset(d, 0, sizeof(d));
  // Every slot's card type is 0 in the simulated frame: the card codes (8) and five spare bytes
  // are 0, and each packet slot value (0) is outside 2..5, so it reads 127.
  for (int i = 13; i < 17; i++) d[i] = 127;
  SendFrame(mgr, 0x25, head, (int)sizeof(head), d, 32);
}

// One command both arms and disarms, so sending it twice cancels the reboot.
static int Reboot(SYSSUB_SubSystem* sys, SysexFieldReader& r) {
  const int count = r.Byte(6);
  char word[7] = {0};
  // Reads past the frame's end yield 0 and are only noticed by the Ok test below, which comes
  // before any state changes.
  for (int i = 0; i < 6; i++) word[i] = (char)r.Byte(7 + i);
  if (!r.Ok() || count != 6 || memcmp(word, SYSSUB_REBOOT_CONFIRM_WORD, 6) != 0) return 124;
  if (!sys->rebootArmed) {
    sys->rebootArmed = true;
    // Each arming starts from the full countdown, whatever an earlier one had left.
    sys->rebootCountdown = SYSSUB_REBOOT_COUNTDOWN;
    SYSSUB_MsgAlert("Self destruct sequence activated");
  } else {
    sys->rebootArmed = false;
    SYSSUB_MsgAlert("Self destruct sequence de-activated");
  }
  return 0;
}

static int PrintDebug(SysexFieldReader& r) {
  const int count = r.Byte(6);
  const int low = r.Byte(7);
  const int high = r.Byte(8);
  if (!r.Ok() || count != 2) return 124;
  // 127 as the lower level means "clear" instead of a range; the frame must still hold both level
  // bytes.
  if (low == 127) {
    SYSSUB_MsgAlert("Clearing Debug Storage");
    if (SYSSUB_DebugStorage) memset(SYSSUB_DebugStorage, 0, (size_t)SYSSUB_DebugStorageSize);
    SYSSUB_debug_index = 0;
    return 0;
  }
  int i = 0;
  // Steps from record to record, skipping bytes until an 0xFF. A record "first 1" at index 0 has 7
  // characters, so the next one is looked for at 10.
  while (SYSSUB_DebugStorage != nullptr && i < SYSSUB_debug_index) {
    if (SYSSUB_DebugStorage[i] != 0xFF || i + 1 >= SYSSUB_debug_index) {
      i++;
      continue;
    }
    const int level = SYSSUB_DebugStorage[i + 1];
    const char* text = reinterpret_cast<const char*>(SYSSUB_DebugStorage + i + 2);
    int len = 0;
    while (i + 2 + len < SYSSUB_debug_index && text[len] != '\0') len++;
    // A stored text may have 128 characters, one more than SYSSUB_SendReply will send, hence the
    // cut. The step to the next record still uses the full length.
    if (level >= low && level <= high) SYSSUB_SendReply(0, len > 127 ? 127 : len, text);
    i += len + 3;
  }
  return 0;
}

// A text from pos up to a zero byte, max characters or the frame's checksum, whichever comes first.
static void ReadText(const MIDISysEx& s, int pos, int max, char* out) {
  // Same bound as SysexFieldReader uses. out must have room for max + 1 bytes because the zero is
  // added after the last character.
  const int limit = s.length - 2;
  int n = 0;
  while (n < max && pos + n < limit && s.data[pos + n] != 0) {
    out[n] = (char)s.data[pos + n];
    n++;
  }
  out[n] = '\0';
}

// Result codes: 0 when handled, 124 when fields are short or wrong, 126 for commands not served,
// -1 for this subsystem's own reply commands.
static int SYSSUB_Sysex(MIDISubSystem* sub, MIDISubSystemManager* mgr, MIDISysEx* sysex, int) {
  SYSSUB_SubSystem* sys = reinterpret_cast<SYSSUB_SubSystem*>(sub);
  SysexFieldReader r(*sysex);
  const int command = r.Byte(5);
  if (!r.Ok()) return 124;
  switch (command) {
    case 0:
    case 1:
      return -1;
    case 2: {
      // More than 9 bytes means that both the flag at 6 and the port at 7 lie before the checksum.
      // A shorter frame or a zero flag selects the port the command came in on.
      if (sysex->length > 9 && r.Byte(6) != 0) {
        const int port = r.Byte(7);
        sys->masterPort = port >= 4 ? -1 : port;
      } else {
        sys->masterPort = mgr->curPort;
      }
      return 0;
    }
    case 4: {
      const char* title = vexo::GetKZReleaseVersionTitle("VIRTUAL DSP", false);
      SYSSUB_SendReply(1, (int)strlen(title), title);
      return 0;
    }
    case 5:
      if (r.Byte(6) != 7 || !r.Ok()) return 124;
      return 0;
    case 6: {
      char formatted[64] = "None";
      time_t now = time(nullptr);
      struct tm tmv;
      if (localtime_r(&now, &tmv) == nullptr || strftime(formatted, sizeof(formatted), "%x  %X ",
                                                         &tmv) == 0)
        snprintf(formatted, sizeof(formatted), "None");
      char text[96];
      const int len = snprintf(text, sizeof(text), "The time is %s\n", formatted);
      SYSSUB_SendReply(6, len, text);
      SYSSUB_MsgAlertPrint("%s", formatted);
      return 0;
    }
    case 7:
      return 126;
    case 9: {
      const int count = r.Byte(6);
      // The whole run is checked before the first value is queued, so a truncated frame adds
      // nothing. Values that find the queue full are dropped without an error.
      if (!r.Ok() || !r.Has(7, count)) return 124;
      for (int i = 0; i < count; i++) SmallQ_Put(&sys->textIn, r.Byte(7 + i));
      return 0;
    }
    case 11:
    case 41: {
      char text[101];
      // The count at byte 6 is not consulted; the text ends where ReadText ends it.
      ReadText(*sysex, 7, 100, text);
      SYSSUB_MsgAlertPrint("%s", text);
      return 0;
    }
    case 12:
      sys->debugOn = true;
      SYSSUB_MsgDbgPrint(1, "Debug output on\r\n");
      return 0;
    case 13:
      SYSSUB_MsgDbgPrint(1, "Debug output off\r\n");
      sys->debugOn = false;
      return 0;
    case 22:
      return 124;
    case 24:
      return Reboot(sys, r);
    case 29: {
      const int count = r.Byte(6);
      if (!r.Ok() || count < 4) return 124;
      char text[81];
      ReadText(*sysex, 9, 80, text);
      (void)atoi(text);
      return 0;
    }
    case 33:
      SendStatistics(mgr);
      return 0;
    case 34: {
      const int count = r.Byte(6);
      // Bytes 0x10 and 0x02 give 2 * 128 + 16 = 272. A short frame leaves the limit alone, yet
      // still answers 0.
      const uint32_t points = r.Value7(7, 2);
      if (r.Ok() && count == 2) {
        MAXIMUM_GAINRIX_POINTS = (int)points;
        SYSSUB_MsgDbgPrint(13, "Setting Maximum Gainrix Points to %d", MAXIMUM_GAINRIX_POINTS);
      }
      return 0;
    }
    case 35:
      return PrintDebug(r);
    case 37:
      SendConfiguration(mgr);
      return 0;
    // Known commands that have no effect here are accepted, whereas unknown numbers get 126.
    case 3: case 8: case 10: case 14: case 17: case 18: case 19: case 20: case 21: case 25:
    case 26: case 28: case 30: case 31: case 36: case 38: case 39: case 40:
      return 0;
    default:
      return 126;
  }
}

static void SYSSUB_Poll(MIDISubSystem* sub, MIDISubSystemManager*) {
  SYSSUB_SubSystem* sys = reinterpret_cast<SYSSUB_SubSystem*>(sub);
  if (!sys->rebootArmed) return;
  if (sys->rebootCountdown <= 0) {
    // Disarmed before the action runs, because a replaced action may return and would otherwise
    // run again on the next poll.
    sys->rebootArmed = false;
    s_rebootAction();
    return;
  }
  // Each poll counts as 4 hundredths, so the timing depends on a call every 40 ms. Since 500 is a
  // multiple of 4, the count meets 400, 300 and so on down to exactly 0; the zero is announced on
  // poll 125 and the action follows on poll 126.
  sys->rebootCountdown -= 4;
  if (sys->rebootCountdown % 100 == 0)
    SYSSUB_MsgAlertPrint("&cSELF DESTRUCT IN %d SECONDS", sys->rebootCountdown / 100);
}

bool SYSSUB_Init(MIDISubSystemManager* mgr, int) {
  // Makes a repeated call start afresh instead of leaking the earlier record.
  SYSSUB_Free();
  SYSSUB_SubSystem* sys = new (std::nothrow) SYSSUB_SubSystem;
  if (sys == nullptr) {
    printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
    return false;
  }
  sys->header = MIDISubSystem();
  sys->header.sysexHandler = SYSSUB_Sysex;
  sys->header.pollHandler = SYSSUB_Poll;
  sys->header.first = sys->header.last = 0;
  sys->header.version = "0.9c";
  sys->mgr = mgr;
  sys->debugOn = false;
  memset(&sys->textIn, 0, sizeof(sys->textIn));
  sys->masterPort = 0;
  sys->spare1 = sys->spare2 = -1;
  sys->rebootArmed = false;
  sys->rebootCountdown = 0;
  sys->tempLimitYellow = 50.0f;
  sys->tempLimitRed = 55.0f;
  sys->spare6000 = 6000;
  if (!SYSSUB_MallocDebugStorage(SYSSUB_DEBUG_STORAGE_SIZE) ||
      !MIDISubSystemManager_Add(mgr, &sys->header, "SYSSUB")) {
    delete sys;
    return false;
  }
  // Published only once the store exists and registration succeeded, so alerts never see a
  // half-built record.
  syssub_subsystem = sys;
  return true;
}

void SYSSUB_Free() {
  delete syssub_subsystem;
  syssub_subsystem = nullptr;
  korvel::korvelFree(SYSSUB_DebugStorage);
  SYSSUB_DebugStorage = nullptr;
  SYSSUB_DebugStorageSize = 0;
  SYSSUB_debug_index = 0;
}
