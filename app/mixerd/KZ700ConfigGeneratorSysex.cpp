// The sysex stream that configures the frames from a hardware configuration: I/O points, global
// settings, DSP plug-ins, meter subchains, mix-point budgets, summaries and card settings.
#include <cstdio>
#include <cstring>
#include <new>

#include "app/kz700/SysexCodecs.h"
#include "app/mixerd/KZ700ConfigGenerator.h"
#include "app/mixerd/KZ700ConfigGeneratorFields.h"
#include "app/util/ReleaseVersion.h"

namespace vexo {

using namespace configfields;

namespace {

// Subsystem and command codes of the configuration sysexes.
constexpr uint8 kCobranetSub = 0x29;
constexpr uint8 kNetspoolSub = 0x7C;
// Codes are only distinct within a subsystem: 0 is the global settings under DSPSUB, the summary
// under PRAXSUB and a parameter under kNetspoolSub.
constexpr uint8 kCmdGlobalSettings = 0;
constexpr uint8 kCmdPluginsEnd = 1;
constexpr uint8 kCmdPlugin = 2;
constexpr uint8 kCmdIOPointsBegin = 5;
constexpr uint8 kCmdIOPointsEnd = 6;
constexpr uint8 kCmdIOPoint = 7;
constexpr uint8 kCmdMeterSubchains = 8;
constexpr uint8 kCmdTPLMHost = 0x14;
constexpr uint8 kCmdMixPoints = 0x22;
constexpr uint8 kCmdClockSource = 0x24;
constexpr uint8 kCmdSummary = 0;
constexpr uint8 kCmdStart = 0x1C;
constexpr uint8 kCmdCobranet = 1;
constexpr uint8 kCmdNetspoolParameter = 0;
constexpr uint8 kCmdNetspoolApply = 4;

// The most parameters a plug-in sysex can count in its one-byte field.
constexpr uint32 kMaxPluginParams = 127;

// One sysex in the making: a failed header or data write drops it; Send hands a complete one to
// the sender.
class SysexWriter {
 public:
  // Until the first Begin, _ok is false, so writes and Send do nothing.
  explicit SysexWriter(ISysexSender& sender) : _sender(sender), _ok(false) {}

  // Each Begin sets _ok anew, so one writer can serve many sysexes in turn and a failed one does
  // not hold back the next.
  void Begin(const TargetDSPSet& targets, uint8 sub, uint8 cmd) {
    _ok = _sx.PutHead(targets, sub, cmd) == B_NO_ERROR && _sx.IsValid();
  }
  void Begin(uint8 target, uint8 sub, uint8 cmd) {
    _ok = _sx.PutHead(static_cast<uint8>(target & 0x7F), sub, cmd) == B_NO_ERROR;
  }
  // Sysex data bytes have seven bits, so the top bit is cut: 127 passes unchanged, 200 would go
  // out as 72.
  void Byte(uint32 b) {
    if (_ok) _ok = _sx.PutByte(static_cast<uint8>(b & 0x7F)) == B_NO_ERROR;
  }
  // value in k 7-bit groups, least significant first.
  void Number(uint64 value, uint32 k) {
    // Ten groups of seven bits are enough for any uint64, so k must not exceed 10. With k = 2 the
    // value 300 becomes 44, 2 (44 + 2 x 128).
    uint8 buf[10];
    PutSevenBitGroups(buf, value, k);
    if (_ok) _ok = _sx.PutData(buf, k) == B_NO_ERROR;
  }
  // Writes no terminator; a caller that needs one adds Byte(0). s must not be null.
  void Text(const char* s) {
    for (; *s != '\0'; s++) Byte(static_cast<uint8>(*s));
  }
  void Send() {
    if (_ok && _sx.PutTail() == B_NO_ERROR && _sx.GetNumBytes() > 0) (void)_sender.SendSysex(_sx);
    // Cleared even after success, so a second Send without a new Begin sends nothing.
    _ok = false;
  }

 private:
  ISysexSender& _sender;
  LegacySysex _sx;
  bool _ok;
};

// A copy of msg in which every nested Message is a copy too, so that annotating it leaves msg and
// whoever shares its parts untouched. B_ERROR when memory runs out.
status_t DeepCopy(const Message& msg, Message& out) {
  // This assignment still shares the nested Messages with msg; the loop below swaps each for its
  // own copy, recursively. Replacing values under an existing name adds and removes no field, so
  // the name iterator can go on.
  out = msg;
  auto it = out.GetFieldNameIterator(korvel::TYPE_CODE_MESSAGE);
  for (const korvel::String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
    MessageRef child;
    for (uint32 i = 0; out.FindMessage(*name, i, child) == B_NO_ERROR; i++) {
      if (!child()) continue;
      MessageRef copy = korvel::GetMessageFromPool();
      // On failure out is left half done, with some parts still shared with msg, so the caller
      // must not annotate it.
      if (!copy() || DeepCopy(*child(), *copy()) != B_NO_ERROR ||
          out.ReplaceMessage(false, *name, i, copy) != B_NO_ERROR)
        return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

// The largest "cdx" + 1 of a row's channels without "stp" (a), with "stp" <= 0 (b) and with
// "stp" >= 1 (c).
void UpdateChannelCounts(const Message& row, int32& a, int32& b, int32& c) {
  // The totals are only ever raised, never reset, so calling this for row after row gives the
  // maxima over all of them.
  MessageRef ch;
  for (uint32 i = 0; row.FindMessage("channel", i, ch) == B_NO_ERROR; i++) {
    int32 cdx, stp;
    if (!ch() || ch()->FindInt32("cdx", cdx) != B_NO_ERROR || cdx < 0) continue;
    // Stops at the largest int32 instead of overflowing.
    const int32 n = (cdx < 0x7FFFFFFF) ? cdx + 1 : cdx;
    // A channel with "cdx" 7 and no "stp" raises a to at least 8; with "stp" 0 it would raise b,
    // with "stp" 2 c. The search fills stp before it is compared.
    int32& target =
        (ch()->FindInt32("stp", stp) != B_NO_ERROR) ? a : ((stp <= 0) ? b : c);
    if (n > target) target = n;
  }
}

// The four dotted components of a CobraNet card's address as twelve digits, each "%03u" of the
// component modulo 256; a missing component reads "000".
void CobranetDigits(const char* ip, char out[13]) {
  // p turns null once no further dot is found, and the components left then stay 0.
  const char* p = ip;
  for (int comp = 0; comp < 4; comp++) {
    uint32 value = 0;
    if (p != nullptr) {
      if (comp > 0) {
        while (*p != '\0' && (*p < '0' || *p > '9')) p++;
      } else {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
      }
      // Only the first component may carry a sign; for the later ones the skipping above has
      // already passed over anything that is not a digit.
      bool negative = false;
      if (comp == 0 && (*p == '-' || *p == '+')) negative = (*p++ == '-');
      // Reducing modulo 256 at each digit gives the same result as reducing at the end, and long
      // digit strings cannot overflow. A component 300 ends as 44, printed "044".
      for (; *p >= '0' && *p <= '9'; p++) value = (value * 10 + static_cast<uint32>(*p - '0')) & 0xFF;
      if (negative) value = (256 - value) & 0xFF;
      p = strchr(p, '.');
      if (p != nullptr) p++;
    }
    // Each write puts three digits and a terminator; the next component overwrites that
    // terminator, and the last one lands in out[12].
    snprintf(out + 3 * comp, 4, "%03u", static_cast<unsigned>(value));
  }
}

}  // namespace

// Collects the identifiers of the frames' own DSPs, which equal their entry indexes, and of the
// DSPs on their cards. The host entry is no DSP by its index, so it contributes only its cards.
// Missing or out-of-range "dspid" values are left out.
TargetDSPSet KZ700ConfigGenerator::GetAllDSPsInConfig(const Message& config) const {
  TargetDSPSet set;
  ForEachTakingPartFrame(config, [&set](int32 f, const Message& state) {
    if (f < kHostEntry) set.SetDSPTargetted(static_cast<uint8>(f), true);
    ForEachCard(state, 0, [&set](uint32, Message& card) {
      int32 dspid;
      if (card.FindInt32("dspid", dspid) == B_NO_ERROR && dspid >= 0 && dspid < kNumFrameIds)
        set.SetDSPTargetted(static_cast<uint8>(dspid), true);
    });
  });
  return set;
}

// The order of the writes is the message layout, 26 data bytes in all; praxIndex, for instance,
// sits at offset 7. Affinity, block and the hidden mark are not sent: they matter only while
// channels are allocated and points are chosen here.
void KZ700ConfigGenerator::SendIOPointSysex(const TargetDSPSet& targets, const IOPoint& p) {
  // The groups hold no sign, so a point without a channel (-1) sends 0.
  const auto channel = [](int16 c) { return static_cast<uint64>(c < 0 ? 0 : c); };
  SysexWriter w(_sender);
  w.Begin(targets, DSPSUB, kCmdIOPoint);
  w.Byte(p.praxFrame);
  w.Byte(p.subchainID);
  w.Byte(p.subchainPosition);
  w.Number(channel(p.linkChannel), 2);
  w.Byte(p.channelType);
  w.Byte(p.attenuation);
  w.Number(p.praxIndex, 2);
  w.Byte(p.slot);
  w.Byte(p.physicalFrame);
  w.Byte(p.expansionFrame);
  w.Byte(p.expansionSlot);
  w.Number(channel(p.expansionChannel), 2);
  w.Byte(p.linkXmitFrame);
  w.Number(channel(p.linkXmitChannel), 2);
  w.Byte(p.meterFrame);
  w.Byte(p.meterSubchainID);
  w.Byte(p.channelSubtype);
  w.Byte(p.cardChannel);
  w.Byte(p.dynamicsCode);
  w.Byte(p.tplmMeterFrame);
  w.Number(p.delay, 2);
  w.Send();
}

// The bundle number travels as text in exactly five bytes, left aligned and filled up with zeros:
// 300 is sent as '3', '0', '0', 0, 0. Digits beyond the fifth are dropped.
void KZ700ConfigGenerator::SendCobranetBundleAssignment(const TargetDSPSet& targets,
                                                        int32 bundleIndex, int32 bundleNumber) {
  char digits[16];
  memset(digits, 0, sizeof(digits));
  snprintf(digits, sizeof(digits), "%i", static_cast<int>(bundleNumber));
  SysexWriter w(_sender);
  w.Begin(targets, kCobranetSub, kCmdCobranet);
  w.Byte(8);
  w.Byte(static_cast<uint32>(bundleIndex));
  w.Byte(0);
  for (int i = 0; i < 5; i++) w.Byte(static_cast<uint8>(digits[i]));
  w.Byte(0);
  w.Send();
}

void KZ700ConfigGenerator::SendNetspoolSetParameterMessage(const TargetDSPSet& targets,
                                                           int32 frame, const char* name,
                                                           const char* value) {
  // The range is checked before the cast, which would otherwise wrap a bad frame number onto
  // another frame. A frame outside targets gets nothing.
  if (frame < 0 || frame >= kNumFrameIds || !targets.IsDSPTargetted(static_cast<uint8>(frame)))
    return;
  SysexWriter w(_sender);
  w.Begin(static_cast<uint8>(frame), kNetspoolSub, kCmdNetspoolParameter);
  w.Text(name);
  w.Byte(0);
  w.Text(value);
  w.Byte(0);
  w.Send();
}

// Sends up to three independent groups: the Netspool network settings, the CobraNet address and
// the clock source. Only the first depends on sendOptions; the others go out whenever the card has
// the fields for them.
void KZ700ConfigGenerator::SendCardSettings(const TargetDSPSet& targets, int32 frame,
                                            int32 slotNumber, const Message& card,
                                            const Message* sendOptions) {
  char field[64];
  // Slot number 4 of frame 0 looks for "grx-send-0-1". Only the presence of the field counts; its
  // value is not read.
  snprintf(field, sizeof(field), "grx-send-%li-%i", static_cast<long>(frame),
           static_cast<int>(slotNumber - 3));
  const char *ip, *gateway, *netmask;
  // All three addresses are required; if one is missing, the whole group is skipped, login
  // included.
  if (sendOptions != nullptr && sendOptions->GetNumValuesInName(field) > 0 &&
      card.FindString("ip", ip) == B_NO_ERROR && card.FindString("gateway", gateway) == B_NO_ERROR &&
      card.FindString("netmask", netmask) == B_NO_ERROR) {
    const char* login = "";
    const char* password = "";
    if (FindFlag(card, "requirelogin")) {
      if (card.FindString("login", login) != B_NO_ERROR) login = "";
      if (card.FindString("passwd", password) != B_NO_ERROR) password = "";
      // User and password count only as a pair: if either is empty, both are cleared, and the log
      // then reports that none is required.
      if (login[0] == '\0' || password[0] == '\0') login = password = "";
    }
    const bool loginRequired = login[0] != '\0';
    LogTime(korvel::LOG_LEVEL_WARNING, "Sending Netspool network settings to frame %lu:\n",
            static_cast<unsigned long>(frame + 1));
    LogTime(korvel::LOG_LEVEL_WARNING, "Sending IP address: %s\n", ip);
    LogTime(korvel::LOG_LEVEL_WARNING, "Sending Gateway IP: %s\n", gateway);
    LogTime(korvel::LOG_LEVEL_WARNING, "Sending Netmask:    %s\n", netmask);
    LogTime(korvel::LOG_LEVEL_WARNING, "Sending Samba User: %s\n",
            loginRequired ? login : "<not required>");
    LogTime(korvel::LOG_LEVEL_WARNING, "Sending Samba Pwd:  %s\n",
            loginRequired ? "<password sent>" : "<not required>");
    // Builds the colon-separated form of the Linux kernel's "ip=" parameter: client, server,
    // gateway, netmask, host name, device, autoconfiguration. An address A without a colon gives
    // "A::G:M:...", leaving the server empty; one that already reads "A:S" gives "A:S:G:M:...".
    korvel::String boot(ip);
    boot += (strchr(ip, ':') != nullptr) ? ":" : "::";
    boot += gateway;
    boot += ":";
    boot += netmask;
    boot += ":nspl:eth0:off";
    SendNetspoolSetParameterMessage(targets, frame, "ip", boot.Cstr());
    SendNetspoolSetParameterMessage(targets, frame, "samba_user", login);
    SendNetspoolSetParameterMessage(targets, frame, "samba_password", password);
    // The apply command follows the three parameters. It is built directly, so it repeats the
    // frame check that SendNetspoolSetParameterMessage makes for them.
    if (frame >= 0 && frame < kNumFrameIds && targets.IsDSPTargetted(static_cast<uint8>(frame))) {
      SysexWriter w(_sender);
      w.Begin(static_cast<uint8>(frame), kNetspoolSub, kCmdNetspoolApply);
      w.Send();
    }
  }

  const int32 cardType = FindInt32Or(card, "cardType", 0);
  const char* cobranetIP;
  if (IsCobranetCard(cardType) && card.FindString("ip", cobranetIP) == B_NO_ERROR) {
    char digits[13];
    CobranetDigits(cobranetIP, digits);
    SysexWriter w(_sender);
    w.Begin(static_cast<uint8>(frame), kCobranetSub, kCmdCobranet);
    w.Byte(0x0F);
    w.Byte(0x0A);
    w.Byte(0x00);
    w.Text(digits);
    w.Send();
  }

  int32 clockSource;
  if (card.FindInt32("clocksource", clockSource) == B_NO_ERROR) {
    SysexWriter w(_sender);
    w.Begin(static_cast<uint8>(frame), SYSSUB, kCmdClockSource);
    w.Byte(2);
    w.Byte(static_cast<uint32>(slotNumber));
    w.Byte(static_cast<uint32>(clockSource));
    w.Send();
  }
}

// Sends the whole stream in a fixed order: I/O points, global settings, plug-ins, meter subchains,
// then mix-point limits and summaries, and last the optional start command. A config without
// fields sends nothing. If networkFrame is given, it receives the entry index of the first network
// audio card and stays unchanged when there is none.
void KZ700ConfigGenerator::ConfigureMixer(const TargetDSPSet& targets, const Message& config,
                                          const Message* sendOptions, bool start, bool announce,
                                          uint8* networkFrame) {
  if (!config.HasNames()) return;
  if (announce) {
    LogTime(korvel::LOG_LEVEL_INFO, "Sending config to %s.\n", targets.ToString().Cstr());
  }
  // The point generation writes "_linkBase", "_subchainID" and similar fields into the rows, and
  // the plug-in loop reads them back. Working on a deep copy keeps these notes out of the caller's
  // config.
  Message copy;
  if (DeepCopy(config, copy) != B_NO_ERROR) {
    LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
    return;
  }
  const int32 numBuses = FindInt32Or(copy, "numbuses", 0);
  const int32 numPlayers = FindInt32Or(copy, "numplayers", 0);
  const int32 numAssigns = FindInt32Or(copy, "numassigns", 0);
  const int32 numVGroups = FindInt32Or(copy, "numvgroups", 0);

  IOPointList points;
  // Rescheduling renumbers the HSB channels and adjusts the stored bases to match, so it must run
  // after the points exist and before the points or plug-in parameters are sent.
  GenerateIOPoints(targets, copy, sendOptions, points);
  RescheduleIOPoints(points, copy);
  LogPointList(points, "Begin sending I/O Points...");

  SysexWriter w(_sender);
  w.Begin(targets, DSPSUB, kCmdIOPointsBegin);
  w.Send();
  // Points go out last to first. Hidden ones have taken part in the channel allocation but are not
  // sent.
  for (uint32 i = points.GetNumItems(); i-- > 0;) {
    if (!points[i].hidden) SendIOPointSysex(targets, points[i]);
  }
  w.Begin(targets, DSPSUB, kCmdIOPointsEnd);
  w.Send();

  LogTime(korvel::LOG_LEVEL_DEBUG, "Begin generating DSP Plugins config...\n");
  // The keys decide later which DSPs can get a mix-point limit and a summary. The host is entered
  // first, so it is present even if no frame is enabled.
  korvel::Hashtable<uint8, int32> dspFrames;  // DSP identifier -> frame index, in entry order
  korvel::Hashtable<int32, int32> mixPoints;  // DSP identifier -> mix-point limit
  (void)dspFrames.Put(kHostFrameId, kHostFrameId);

  const uint32 version = GetKZReleaseVersion();
  w.Begin(targets, DSPSUB, kCmdGlobalSettings);
  // A missing "samplesync" sends 0.
  w.Byte(FindFlag(copy, "samplesync") ? 1 : 0);
  w.Byte(0);
  w.Byte(version & 0xFF);
  w.Byte((version >> 8) & 0xFF);
  w.Byte((version >> 16) & 0xFF);
  w.Send();

  // One targeted frame's subchains for "meteron" 1 to 3; 127 remains where no plug-in claims the
  // position.
  struct MeterFrame {
    uint8 frame;
    uint8 subchains[3];
  };
  korvel::Queue<MeterFrame> meterFrames;
  // A, B and C gather the channel counts over every row visited. frameCount is the highest active
  // frame index plus one, not the number of active frames: with only frames 0 and 3 enabled it is
  // 4.
  int32 A = 0, B = 0, C = 0, frameCount = 0;
  MessageRef state, slot, card, row, plugin;
  for (int32 f = 0;; f++) {
    bool exists;
    if (!GetActiveFrameState(copy, f, exists, state)) {
      // An entry that exists but is not active is skipped without ending the loop, so f keeps
      // matching the position in the config.
      if (!exists) break;
      continue;
    }
    MeterFrame meters = {static_cast<uint8>(f), {127, 127, 127}};
    if (f < kHostEntry) {
      (void)dspFrames.Put(static_cast<uint8>(f), f);
      frameCount = f + 1;
    }
    if (f == kHostEntry) {
      LogTime(korvel::LOG_LEVEL_DEBUG, " Begin plugins for System Plugins page...\n");
    } else {
      LogTime(korvel::LOG_LEVEL_DEBUG, " Begin plugins for frame %i...\n", static_cast<int>(f));
    }
    for (int32 s = 0; state()->FindMessage("slot", static_cast<uint32>(s), slot) == B_NO_ERROR;
         s++) {
      if (GetSlotCard(slot, card) == nullptr) continue;
      const Message& cardMsg = *card();
      int32 dspid;
      const bool hasDSP = cardMsg.FindInt32("dspid", dspid) == B_NO_ERROR && dspid >= 0;
      if (hasDSP && dspid >= kNumFrameIds) continue;  // the mapping logged and skipped it
      const int32 cardType = FindInt32Or(cardMsg, "cardType", 0);
      if (networkFrame != nullptr && IsNetworkAudioCard(cardType)) {
        *networkFrame = static_cast<uint8>(f);
        // Clearing the pointer makes the first network card win.
        networkFrame = nullptr;
      }
      int32 tplmid;
      if (cardMsg.FindInt32("tplmid", tplmid) == B_NO_ERROR) {
        w.Begin(targets, VT4SUB, kCmdTPLMHost);
        w.Byte(f == kHostEntry ? kHostFrameId : static_cast<uint32>(f));
        // Unsigned addition, so no int32 value can overflow; a "tplmid" of -1 is sent as 0.
        w.Byte(static_cast<uint32>(tplmid) + 1u);
        w.Send();
      }
      if (hasDSP) (void)dspFrames.Put(static_cast<uint8>(dspid), f);

      for (int32 r = 0; cardMsg.FindMessage("row", static_cast<uint32>(r), row) == B_NO_ERROR;
           r++) {
        if (!row()) continue;
        const Message& rowMsg = *row();
        int32 executeOn, limit;
        const bool hasExecuteOn = rowMsg.FindInt32("executeon", executeOn) == B_NO_ERROR;
        // A row with an impossible processing frame is dropped whole: no mix points, no channel
        // counts, no plug-ins.
        if (hasExecuteOn && (executeOn < 0 || executeOn >= kNumFrameIds)) continue;
        if (hasExecuteOn && rowMsg.FindInt32("mixpointlimit", limit) == B_NO_ERROR) {
          // Limits add up per processing DSP: two rows with "executeon" 1 and limits 20 and 30
          // give DSP 1 a limit of 50. Rows without "executeon" add nothing.
          int32* entry = mixPoints.GetValue(executeOn);
          if (entry != nullptr) {
            *entry = static_cast<int32>(static_cast<uint32>(*entry) + static_cast<uint32>(limit));
          } else {
            (void)mixPoints.Put(executeOn, limit);
          }
        }
        // Done before the subchain check, so rows that send no plug-ins still count in the
        // summary.
        UpdateChannelCounts(rowMsg, A, B, C);
        int32 subchain, remoteSubchain;
        if (rowMsg.FindInt32("_subchainID", subchain) != B_NO_ERROR ||
            rowMsg.FindInt32("_remotesubchainID", remoteSubchain) != B_NO_ERROR)
          continue;
        const int32 processing = hasExecuteOn ? executeOn : f;
        // One pass per priority sends plug-ins by priority and, within one, in config order:
        // priorities 2, 0, 2 are sent as second, first, third. A plug-in with a missing priority
        // or one outside 0 to 8 is not sent.
        for (int32 priority = 0; priority <= 8; priority++) {
          for (uint32 i = 0; rowMsg.FindMessage("dspplugins", i, plugin) == B_NO_ERROR; i++) {
            if (!plugin()) continue;
            const Message& pl = *plugin();
            // Handled before the priority test, so it takes effect in each pass and also for
            // plug-ins that are not sent. The last plug-in of the frame to claim a position keeps
            // it.
            int32 meterOn;
            if (pl.FindInt32("meteron", meterOn) == B_NO_ERROR && meterOn >= 1 && meterOn <= 3)
              meters.subchains[meterOn - 1] = static_cast<uint8>(subchain);
            int32 p, type;
            if (pl.FindInt32("priority", p) != B_NO_ERROR || p != priority ||
                pl.FindInt32("type", type) != B_NO_ERROR)
              continue;
            const int32 remoteFrame = FindInt32Or(pl, "remoteframe", f);
            // A plug-in on the row's own frame uses the local subchain, one on another DSP the
            // remote subchain. Type 7 on a room-acoustics card is the exception and keeps the
            // local one.
            int32 plSubchain = (remoteFrame == f) ? subchain : remoteSubchain;
            if (type == 7 && IsRoomAcousticsCard(cardType)) plSubchain = subchain;
            uint32 n = pl.GetNumValuesInName("param", korvel::TYPE_CODE_INT32);
            // The count must fit seven bits; 128 would be sent as 0 while the parameters still
            // followed.
            if (n > kMaxPluginParams) {
              LogTime(korvel::LOG_LEVEL_ERROR,
                      "Frame #%i slot %i row %i: plug-in type %i has %u parameters; the first "
                      "%u are sent.\n",
                      static_cast<int>(f + 1), static_cast<int>(s), static_cast<int>(r),
                      static_cast<int>(type), static_cast<unsigned>(n),
                      static_cast<unsigned>(kMaxPluginParams));
              n = kMaxPluginParams;
            }
            LogTime(korvel::LOG_LEVEL_DEBUG,
                    "  Sending plugin for dsp %i, type %i subchainID %i (%i params)\n",
                    static_cast<int>(remoteFrame), static_cast<int>(type),
                    static_cast<int>(plSubchain), static_cast<int>(n));
            w.Begin(targets, DSPSUB, kCmdPlugin);
            w.Byte(static_cast<uint32>(remoteFrame));
            w.Byte(static_cast<uint32>(plSubchain));
            w.Byte(static_cast<uint32>(type));
            // Four offsets are written in every case, missing ones as 0, so the parameter count
            // stays at a fixed position.
            for (uint32 o = 0; o < 4; o++) {
              int32 offset = 0;
              if (pl.FindInt32("offset", o, offset) != B_NO_ERROR) offset = 0;
              w.Number(static_cast<uint32>(offset), 2);
            }
            w.Byte(n);
            for (uint32 k = 0; k < n; k++) {
              int32 value = 0;
              (void)pl.FindInt32("param", k, value);
              const char* base = nullptr;
              const char* error = nullptr;
              // Negative placeholders in the config stand for channel bases known only after
              // allocation: -2 in a row whose "_linkBase" is 8 is sent as 8. Other values pass
              // through as they are.
              if (value == -2) {
                base = "_linkBase";
                error = "Error retrieving stored output link base! (%i/%i/%i)\n";
              } else if (value == -5) {
                base = "_expBase";
                error = "Error retrieving row expansion channel base! (%i/%i/%i)\n";
              } else if (value == -4) {
                base = "_passthroughBase";
                error = "Error retrieving stored passthrough link base! (%i/%i/%i)\n";
              }
              if (base != nullptr) {
                int32 stored;
                if (rowMsg.FindInt32(base, stored) == B_NO_ERROR) {
                  value = stored;
                } else {
                  // The plug-in is still sent, with the placeholder itself as the parameter.
                  LogTime(korvel::LOG_LEVEL_ERROR, error, static_cast<int>(f),
                          static_cast<int>(s), static_cast<int>(r));
                }
              }
              if (k < 5) {
                LogTime(korvel::LOG_LEVEL_DEBUG, "    param %u: %i (0x%x)\n",
                        static_cast<unsigned>(k), static_cast<int>(value),
                        static_cast<unsigned>(value));
              }
              // Five groups carry 35 bits, enough for any int32; negative values travel in two's
              // complement, so -1 is sent as 127, 127, 127, 127, 15.
              w.Number(static_cast<uint32>(value), 5);
            }
            w.Byte(static_cast<uint32>(processing));
            w.Byte(static_cast<uint32>(remoteSubchain));
            w.Send();
          }
        }
      }
    }
    // Kept for later, because the meter messages go out only after the plug-in list has been
    // closed.
    if (f < kHostEntry && targets.IsDSPTargetted(static_cast<uint8>(f)))
      (void)meterFrames.AddTail(meters);
  }
  w.Begin(targets, DSPSUB, kCmdPluginsEnd);
  w.Send();
  for (uint32 i = meterFrames.GetNumItems(); i-- > 0;) {
    const MeterFrame& m = meterFrames[i];
    w.Begin(m.frame, DSPSUB, kCmdMeterSubchains);
    w.Byte(6);
    for (uint8 sc : m.subchains) {
      w.Byte(sc);
      w.Byte(0);
    }
    w.Send();
  }
  LogTime(korvel::LOG_LEVEL_DEBUG, "Done configuring DSP Plugins\n");

  // The position of each value is its meaning to the receiver. The fifteenth is B + C but at least
  // 8: 4 and 2 give 8, 6 and 4 give 10. The sum is taken in 64 bits so that large counts cannot
  // overflow.
  const uint32 summary[17] = {static_cast<uint32>(A),
                              0,
                              static_cast<uint32>(A),
                              static_cast<uint32>(numPlayers),
                              static_cast<uint32>(numBuses),
                              static_cast<uint32>(numAssigns),
                              static_cast<uint32>(B),
                              static_cast<uint32>(C),
                              static_cast<uint32>(numVGroups),
                              0,
                              0,
                              0,
                              0,
                              0,
                              static_cast<uint32>((int64(B) + C > 8) ? int64(B) + C : 8),
                              static_cast<uint32>(C),
                              static_cast<uint32>(frameCount)};
  for (auto it = dspFrames.GetIterator(); it.HasData();) {
    const uint8 d = *it.GetNextKey();
    if (!targets.IsDSPTargetted(d)) continue;
    // Every targeted DSP gets a limit message, with 0 if no row named it in "executeon".
    const int32* limit = mixPoints.GetValue(d);
    w.Begin(d, SYSSUB, kCmdMixPoints);
    w.Byte(2);
    w.Number(static_cast<uint32>(limit ? *limit : 0), 2);
    w.Send();
    w.Begin(d, PRAXSUB, kCmdSummary);
    for (uint32 v : summary) w.Number(v, 2);
    w.Send();
  }

  // Comes last, so that the start command follows the complete configuration.
  if (start) {
    w.Begin(targets, PRAXSUB, kCmdStart);
    w.Byte(0x38);
    w.Send();
  }
}

}  // namespace vexo
