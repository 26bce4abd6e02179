/*
 * Runs the simulated frame as a worker process, by default under a supervisor that forks a new
 * worker when one dies. The worker parses its words, builds the link and the subsystems in
 * INITMAIN_Initialize, then repeats INITMAIN_HandleMIDI until a signal clears s_run. Received
 * bytes go through the MIDI parser to the subsystem manager, whose output returns to the socket
 * through MAIN_SenderProc. The ports and the box number must be set before INITMAIN_Initialize,
 * and the loop may start only after it, since it uses the parser and the socket unchecked.
 */
#include "kz700/prax/InitMain.h"

#include <errno.h>
#include <fcntl.h>
#include <new>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "korvel/message/Message.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/ExtSub.h"
#include "kz700/subsys/MIDIParser.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/NetDriver.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/Velmor.h"

// Box numbers count from 1 and frame ids from 0: box 57 is frame 56.
int GLOBAL_BoxNumber = 57;
int KUDOR_frame_id = 56;
// A negative value means not chosen; kzpraxemumain then puts in the frame's own id.
int PRAX_pretend_frame = -1;
uint32_t KUDOR_PRAX_Tick = 0;
float KUDOR_ClipIndicatorThreshold = 2147483648.0f;
int64_t KUDOR_ClipIndicatorHoldTime = -1;
int INITMAIN_GainrixCount = 0;
Socket* main_sock = nullptr;

static int s_bootID = 1;
static int s_acceptPort = 2981;
static int s_connectPort = 2980;
static MIDIParser* midi_parser = nullptr;
static MIDISubSystemManager* s_manager = nullptr;
static IOPoints* iopoints = nullptr;
static Velmor* initmain_velmor = nullptr;
static int initmain_box_id = 56;
static MTC initmain_curtime;

// ---- Clock ------------------------------------------------------------------------------------

static uint64_t DefaultClock() { return korvel::GetRunTime64(); }
// The loop and SyncTick read time through this pointer, so replacing it moves passes, ticks and
// rate samples together. SnoozeMicros still sleeps in real time.
static uint64_t (*s_clock)() = DefaultClock;

void INITMAIN_SetClock(uint64_t (*clock)()) { s_clock = clock ? clock : DefaultClock; }

static const char kClockDevice[] = "/dev/kzaudioclock";
static uint32_t s_lastSyncTick = 0;
static uint64_t s_lastSyncTime = 0;
static uint32_t s_rateRing[10];
static uint64_t s_rateSum = 93750;
static int s_rateIndex = 0;
static uint32_t s_rate = 9375;
static int s_clockFd = -1;
static bool s_clockUntried = true;
static uint64_t s_lastTickTime = 0;
static unsigned long s_suppressedTicks = 1;

void INITMAIN_ResetTickClock() {
  s_lastSyncTick = 0;
  s_lastSyncTime = 0;
  // Ten samples of 9375 match the sum of 93750, so one new sample shifts the mean by a tenth of
  // its difference: 9475 would give 9385.
  for (uint32_t& r : s_rateRing) r = 9375;
  s_rateSum = 93750;
  s_rateIndex = 0;
  s_rate = 9375;
}

uint32_t INITMAIN_TickRate() { return s_rate; }
uint64_t INITMAIN_LastTickMicros() { return s_lastTickTime; }
int INITMAIN_GetBootID() { return s_bootID; }

void INITMAIN_SetPorts(int connectPort, int acceptPort) {
  // Zero, negative or too large values leave the port as it was, so a caller can change one and
  // pass 0 for the other.
  if (connectPort > 0 && connectPort < 65536) s_connectPort = connectPort;
  if (acceptPort > 0 && acceptPort < 65536) s_acceptPort = acceptPort;
}

uint32_t GetCurrentKUDORTickTime(uint64_t now) {
  // The device is tried once per process. A failed open is not repeated, which also keeps the
  // alert to one.
  if (s_clockUntried) {
    s_clockUntried = false;
    s_clockFd = open(kClockDevice, O_RDWR | O_CLOEXEC);
    if (s_clockFd < 0) SYSSUB_MsgAlertPrint("&wError opening %s, will use estimator instead.", kClockDevice);
  }
  if (s_clockFd >= 0) {
    uint32_t count = 0;
    if (read(s_clockFd, &count, 4) == 4) return count >> 6;
  }
  // The rate is in ticks per 100 seconds, hence the division by 100,000,000 µs: 40,000 µs at 9375
  // is 3.75, cut to 3 ticks. The product needs 64 bits, as it outgrows 32 after about 458 ms.
  return s_lastSyncTick + (uint32_t)((now - s_lastSyncTime) * (uint64_t)s_rate / 100000000u);
}

void SyncTick(uint32_t tick) {
  const uint64_t now = s_clock();
  // Only a forward step of 1 to 999 ticks over a positive time gives a sample. Repeated, backward
  // or far-jumping counts would distort the rate, and equal times would divide by zero.
  if (tick > s_lastSyncTick && tick - s_lastSyncTick <= 999 && now > s_lastSyncTime) {
    // 94 ticks in 1,000,000 µs give a sample of 9400.
    const uint64_t sample = (uint64_t)(tick - s_lastSyncTick) * 100000000u / (now - s_lastSyncTime);
    // The division yields 0 when the ticks are spread too thin, such as one tick in over 100
    // seconds.
    if (sample != 0) {
      s_rateSum -= s_rateRing[s_rateIndex];
      s_rateRing[s_rateIndex] = (uint32_t)sample;
      s_rateSum += (uint32_t)sample;
      s_rateIndex = (s_rateIndex + 1) % 10;
      s_rate = (uint32_t)(s_rateSum / 10);
    }
  }
  // The reference point moves even when no sample was taken, so after a jump the estimate goes on
  // from the newest count.
  s_lastSyncTick = tick;
  s_lastSyncTime = now;
}

// ---- Small services ---------------------------------------------------------------------------

void SnoozeMicros(uint64_t us) {
  // The nanosecond part must stay below one second: 1,500,000 µs becomes 1 s and 500,000,000 ns.
  struct timespec ts = {(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000L};
  nanosleep(&ts, nullptr);  // a signal cuts the sleep short, so the loop sees its flag at once
}

void ser_print(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vprintf(format, ap);
  va_end(ap);
  // Line buffering alone would hold back text without a newline, such as the reconnection message
  // that waits for its result.
  fflush(stdout);
}

int MISC_GetDeviceID() { return GLOBAL_BoxNumber - 1; }
void InitProfiles() {}
void MISC_ADUpdate() {}
void MAIN_DumpKUDOR() {}

// ---- Sending ----------------------------------------------------------------------------------

int MIDI_ShortMessageLength(uint8_t status) {
  if (status >= 0x80 && status <= 0xEF) {
    const uint8_t hi = status & 0xF0;
    // Program change (C0 to CF) and channel pressure (D0 to DF) carry one data byte, the other
    // channel messages two; 0x93 counts as 0x90 and gives 3.
    return (hi == 0xC0 || hi == 0xD0) ? 2 : 3;
  }
  switch (status) {
    case 0xF1: case 0xF3: return 2;
    case 0xF2: return 3;
    case 0xF6: case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF:
      return 1;
    default: return 0;  // F0 goes as its sysex; F4, F5, F7, FD and data bytes not at all
  }
}

static void WriteToSocket(Socket* s, const void* data, int length) {
  // Null sockets and empty data are dropped here, so the senders need not test for them.
  if (s != nullptr && length > 0) s->write(s, data, length, -1);
}

// A null message or status F0 selects the sysex, otherwise the short message goes out. The result
// is 0 only for a status that has no short form; 1 does not prove that bytes were written.
int MDSERIAL_Send(int, const MIDITimedMsg* msg, const MIDISysEx* sysex) {
  if (msg == nullptr || msg->status == 0xF0) {
    if (sysex != nullptr) WriteToSocket(main_sock, sysex->data, sysex->length);
    return 1;
  }
  const int len = MIDI_ShortMessageLength(msg->status);
  if (len < 1) return 0;
  const uint8_t bytes[3] = {msg->status, msg->data1, msg->data2};
  WriteToSocket(main_sock, bytes, len);
  return 1;
}

void MDSERIAL_SendMsg(int port, const MIDITimedMsg* msg) { MDSERIAL_Send(port, msg, nullptr); }
void MDSERIAL_SendSysEx(int port, const MIDISysEx* sysex) { MDSERIAL_Send(port, nullptr, sysex); }

void MAIN_SenderProc(void* user, const MIDISysEx* sysex, const MIDITimedMsg* msg) {
  Socket* s = static_cast<Socket*>(user);
  if (msg == nullptr || msg->status == 0xF0) {
    if (sysex != nullptr) WriteToSocket(s, sysex->data, sysex->length);
    return;
  }
  // A length of 0 needs no test, as WriteToSocket drops it.
  const int len = MIDI_ShortMessageLength(msg->status);
  const uint8_t bytes[3] = {msg->status, msg->data1, msg->data2};
  WriteToSocket(s, bytes, len);
}

void INITMAIN_RegisterWithHub() {
  if (s_manager == nullptr) return;
  MIDISysEx s;
  // Sysex data bytes must stay below 0x80, hence the mask on the frame id; box 57 sends 0x38.
  const uint8_t body[] = {0x1F, 0x7E, 0x30, MIDITARGET_ALL, 0x00, 0x0D,
                          (uint8_t)((GLOBAL_BoxNumber - 1) & 0x7F), 0x00};
  s.BeginFrame();
  s.PutBytes(body, (int)sizeof(body));
  s.Finish();
  MIDISubSystemManager_Send(s_manager, &s);
}

// ---- Supervision and signals ------------------------------------------------------------------

static volatile sig_atomic_t s_run = 1;
// Above 0 in a supervisor with a running worker, 0 in a forked worker and −1 when there is none.
// INITMAIN_SignalHandler thus kills only from the supervisor and elsewhere just clears s_run.
static volatile pid_t s_workerPid = -1;
static bool s_firstWorker = true;

void INITMAIN_SignalHandler(int) {
  const pid_t pid = s_workerPid;
  if (pid > 0) {
    // SIGKILL cannot be held up by the worker, so the wait that follows is short and leaves no
    // zombie.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    s_workerPid = -1;
  }
  s_run = 0;
}

static void InstallHandlers() {
  const int sigs[] = {SIGINT, SIGHUP, SIGTERM};
  for (int sig : sigs) {
    struct sigaction old;
    // A signal ignored at start stays ignored, so a process started under nohup survives the
    // hangup.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = INITMAIN_SignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no automatic restart: a wait or select returns at once
    sigaction(sig, &sa, nullptr);
  }
}

// Supervise: forks workers until a signal, a failed fork or wait, or a first worker that failed
// at start-up ends the supervisor. Returns only in a worker.
static void Supervise() {
  bool first = true;
  for (;;) {
    if (!s_run) exit(0);
    // The ending signals wait while the worker is forked and recorded, so that the handler
    // always knows the worker it has to end.
    sigset_t ending, previous;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, &previous);
    const pid_t supervisor = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
      ser_print("Error, fork() failed!\n");
      exit(10);
    }
    // Set in both processes before the signals are let through: the parent records its child, and
    // the child stores 0, so its own handler has nobody to kill.
    s_workerPid = pid;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (pid == 0) {
      // A worker never outlives its supervisor: a supervisor killed outright (SIGKILL) would
      // otherwise leave it on the hub, and the next kzpraxemu would be a second frame 56.
      (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the supervisor died before prctl took effect, no death signal will come; the changed
      // parent id reveals it.
      if (getppid() != supervisor) exit(0);
      s_firstWorker = first;
      return;
    }
    int status = 0;
    pid_t w;
    // An interrupted wait is repeated only while s_run is set, so a signal that the handler did
    // not treat as an ending loses no worker.
    do {
      w = wait(&status);
    } while (w < 0 && errno == EINTR && s_run);
    const bool wasFirst = first;
    first = false;
    // Tested before the wait error: the handler has already reaped the worker, so wait may well
    // have failed, and that must not end in status 10.
    if (!s_run) exit(0);  // the handler has ended the worker
    if (w < 0) {
      ser_print("Error, wait() failed!\n");
      exit(10);
    }
    // The system may reuse a reaped process id, so the handler must no longer see it.
    s_workerPid = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == INITMAIN_STARTUP_FAILED) {
      // Start-up trouble in the very first worker, such as a taken port, ends everything. Any
      // other end of a worker, even by status 0, leads straight to a new fork.
      if (wasFirst) {
        ser_print("kzpraxemu: the first worker failed at start-up; giving up.\n");
        exit(INITMAIN_STARTUP_FAILED);
      }
      // A later start-up failure is retried, but never in a tight loop.
      SnoozeMicros(1000000);
    }
  }
}

// ---- Start-up ---------------------------------------------------------------------------------

static void Fatal(const char* what) {
  ser_print("FATAL ERROR:  Couldn't %s\n", what);
  // This status lets Supervise tell a failed start from a worker that died while running.
  exit(INITMAIN_STARTUP_FAILED);
}

bool INITMAIN_Initialize(const char* host) {
  NetDriver* driver = TCPIPNETDRIVER_Create();
  if (driver == nullptr) Fatal("create TCP driver");
  NetAddress address;
  if (driver->getAddress(driver, host ? host : "127.0.0.1", &address) != 0) Fatal("Get IP address");
  // A null host means accept mode, which listens on the loopback address and the accept port.
  address.port = (uint16_t)(host ? s_connectPort : s_acceptPort);
  if (host != nullptr) {
    ser_print("kzpraxemu connecting to the hub at %s:%d\n", address.host, address.port);
    main_sock = driver->connect(driver, &address);
    // Null here is a failure to set up the socket. A hub that does not answer is no such failure:
    // the loop keeps trying to reconnect.
    if (main_sock == nullptr) Fatal("setup kztcpcomd socket");
  } else {
    main_sock = driver->createServer(driver, &address);
    if (main_sock == nullptr) {
      ser_print("kzpraxemu: port %d is taken (another kzpraxemu?)\n", address.port);
      Fatal("bind to accept port");
    }
    ser_print("kzpraxemu accepting a peer on 127.0.0.1:%d\n", socket_local_port(main_sock->listenFd));
  }
  midi_parser = new (std::nothrow) MIDIParser("kzpraxemu MIDI Parser");
  if (midi_parser == nullptr) Fatal("create MIDI parser");
  initmain_box_id = GLOBAL_BoxNumber - 1;
  iopoints = IOPoints_Create();
  if (iopoints == nullptr) Fatal("create IOPoints");
  s_manager = new (std::nothrow) MIDISubSystemManager;
  if (s_manager == nullptr) Fatal("create MIDISubSystemManager");
  mdsubsys_mgr = s_manager;
  initmain_velmor = Velmor_Create(s_manager);
  if (initmain_velmor == nullptr) Fatal("create Velmor");
  MIDISubSystemManager_Create(s_manager, initmain_box_id, main_sock, MAIN_SenderProc,
                              &initmain_curtime, initmain_velmor);

  // Each subsystem is initialised before the numbers next to it are enabled, and a failure ends
  // the process at once.
  if (!SYSSUB_Init(s_manager, GLOBAL_BoxNumber)) Fatal("initialize MIDISubSystemManager");
  MIDISubSystemManager_Enable(s_manager, 0, true);
  if (!PRAXSUB_Init(s_manager)) Fatal("initialize PRAX");
  MIDISubSystemManager_Enable(s_manager, 16, true);
  if (!EXTSUB_Init(s_manager)) Fatal("initialize EXT");
  MIDISubSystemManager_Enable(s_manager, 37, true);
  if (!DSPSUB_Init(s_manager, iopoints)) Fatal("initialize DSPSub");
  MIDISubSystemManager_Enable(s_manager, 125, true);
  if (!VT4SUB_Init(s_manager)) Fatal("initialize VT4Sub");
  MIDISubSystemManager_Enable(s_manager, 49, true);

  // With no hub yet, the registration is left to the reconnection in INITMAIN_HandleMIDI. Accept
  // mode sends none.
  if (host != nullptr && main_sock->isConnected(main_sock)) INITMAIN_RegisterWithHub();
  return true;
}

// ---- The loop ---------------------------------------------------------------------------------

void INITMAIN_Tick() {
  if (s_manager != nullptr) MIDISubSystemManager_Poll(s_manager);
  if (DSPSUB_HasStubDSP()) DSPSUB_TickStubDSP();
}

void INITMAIN_HandleMIDI(Socket* socket, const char* host) {
  const uint64_t now = s_clock();
  const uint64_t end = now + INITMAIN_PASS_MICROS;
  // The first pass anchors tick 0 at the present; otherwise the estimate would count from the
  // clock's own zero.
  if (s_lastSyncTime == 0) {
    s_lastSyncTime = now;
    s_lastSyncTick = 0;
  }
  // Passes can end early when the link drops, so a tick also needs 40,000 µs since the last one.
  if (now - s_lastTickTime > INITMAIN_PASS_MICROS - 1) {
    s_lastTickTime = now;
    KUDOR_PRAX_Tick = GetCurrentKUDORTickTime(now);
    INITMAIN_Tick();
  } else if (++s_suppressedTicks % 100 == 0) {
    SYSSUB_MsgAlertPrint("&wWarning, INITMAIN_Tick() has been suppressed %lu times!\n",
                         s_suppressedTicks);
  }

  if (!socket->isConnected(socket)) {
    if (host != nullptr) {
      ser_print("Socket disconnected, auto-reconnecting to [%s]... ", host);
      if (TCPIPSocket_Reconnect(socket)) {
        ser_print("reconnected!\n");
        INITMAIN_RegisterWithHub();
      } else {
        ser_print("failed!\n");
      }
      // The sleep keeps a dead hub from being hammered. It is longer than a pass, so ticks slow to
      // about two a second until the link is back.
      if (!socket->isConnected(socket)) SnoozeMicros(INITMAIN_RECONNECT_SLEEP_MICROS);
    } else {
      // Accept mode waits for its next peer for the rest of the pass, so ticks go on.
      const uint64_t t = s_clock();
      // Rounding up turns a last microsecond into a 1 ms wait; rounding down would give 0 and a
      // busy loop.
      if (t < end) socket->waitReadable(socket, (int)((end - t + 999) / 1000));
    }
    return;
  }

  uint8_t buf[256];
  MIDITimedMsg msg;
  MIDISysEx& sysex = midi_parser->GetSysEx();
  for (;;) {
    // Output of the tick or of the last batch is pushed out before the loop sleeps again.
    socket->flush(socket);
    if (!s_run || !socket->isConnected(socket)) return;
    const uint64_t before = s_clock();
    if (before >= end) return;
    socket->waitReadable(socket, (int)((end - before + 999) / 1000));
    for (;;) {
      // The deadline also holds while input keeps coming, so a busy peer cannot hold off the next
      // tick.
      if (!s_run || s_clock() >= end) break;
      if (!socket->canRead(socket)) break;
      const int n = socket->read(socket, buf, (int)sizeof(buf), 0);
      // Nothing is decided here: the tests at the top of the loop end it when the socket has no
      // more or the pass is over.
      if (n <= 0) continue;
      KUDOR_PRAX_Tick = GetCurrentKUDORTickTime(before);
      // Room for the whole batch is secured before its first byte is parsed; if that fails, the
      // batch is dropped unparsed.
      if (!midi_parser->EnsureHasRoomForMoreBytes(n)) {
        SYSSUB_MsgAlertPrint("MIDI Parser couldn't allocate room for %lu more bytes!\n",
                             (unsigned long)n);
        continue;
      }
      for (int i = 0; i < n; i++) {
        // The parser keeps its state between calls, so a message may span several reads; it is
        // dispatched at the byte that completes it.
        if (midi_parser->Parse(buf[i], &msg))
          MIDISubSystemManager_HandleMsg(s_manager, &sysex, &msg, -1, -1);
      }
    }
  }
}

// ---- Entry ------------------------------------------------------------------------------------

static bool StartsWith(const char* word, const char* prefix) {
  return strncmp(word, prefix, strlen(prefix)) == 0;
}

int kzpraxemumain(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Done before the fork, so workers inherit the handlers.
  InstallHandlers();
  bool catchSignals = false;
  for (int i = 0; i < argc; i++)
    if (strcmp(argv[i], "catchsignals") == 0) catchSignals = true;
  if (catchSignals)
    ser_print("Enabling support for controlled exit via Control-C.\n");
  else
    Supervise();

  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Seeded after the fork, so a replacement worker draws its own boot ID.
  srandom((unsigned)(tv.tv_sec * 1000000 + tv.tv_usec) ^ (unsigned)getpid());
  // The range 1 to 16383 is never 0 and fits in two 7-bit data bytes.
  s_bootID = (int)(random() % 16383) + 1;

  korvel::Message args;
  (void)korvel::ParseArgs(argc, argv, args);
  korvel::HandleStandardDaemonArgs(args);
  GLOBAL_BoxNumber = 57;
  PRAX_pretend_frame = -1;
  InitProfiles();

  static char hostText[64] = "127.0.0.1";
  const char* host = hostText;
  // Words apply from left to right, so the later of accept and host= decides the mode.
  for (int i = 1; i < argc; i++) {
    const char* w = argv[i];
    if (StartsWith(w, "accept")) {
      host = nullptr;
      // "accept" has six letters, so w[6] is at worst the terminating zero. A port out of range
      // keeps the current one.
      if (w[6] == '=') {
        const int p = atoi(w + 7);
        if (p > 0 && p < 65536) s_acceptPort = p;
      }
    } else if (StartsWith(w, "host=")) {
      snprintf(hostText, sizeof(hostText), "%s", w + 5);
      // "host=hub:3000" leaves "hub" as the host and sets port 3000; without a colon the port
      // stays.
      char* colon = strchr(hostText, ':');
      if (colon != nullptr) {
        *colon = '\0';
        const int p = atoi(colon + 1);
        if (p > 0 && p < 65536) s_connectPort = p;
      }
      host = hostText;
    } else if (StartsWith(w, "id=")) {
      // Text that is no number reads as 0 and is refused by the range test.
      const int box = atoi(w + 3);
      if (box >= 1 && box <= 127)
        GLOBAL_BoxNumber = box;
      else
        ser_print("kzpraxemu: ignoring [%s]: a box number runs from 1 to 127\n", w);
    } else if (StartsWith(w, "fakeid=")) {
      PRAX_pretend_frame = atoi(w + 7);
    }
  }
  // Derived after the loop, so id= counts wherever it stands among the words.
  KUDOR_frame_id = GLOBAL_BoxNumber - 1;
  if (PRAX_pretend_frame < 0) PRAX_pretend_frame = GLOBAL_BoxNumber - 1;

  INITMAIN_Initialize(host);
  // Reached only when start-up has succeeded, so a replacement that fails at start-up does not
  // announce itself.
  if (!s_firstWorker)
    SYSSUB_MsgAlertPrint("&ckzpraxemu process died!  Re-spawning a new kzpraxemu process...");
  ser_print("kzpraxemu running as DSP #%i, boot ID is %i\n", GLOBAL_BoxNumber, s_bootID);
  while (s_run) INITMAIN_HandleMIDI(main_sock, host);
  ser_print("kzpraxemu exiting.\n");
  return 0;
}
