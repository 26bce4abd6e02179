// The frame session's answer to a frame's hardware description: the cards of one frame as the
// consoles' frame configuration knows them.
#include <cstdio>

#include "app/cued/CueProtocol.h"
#include "app/cued/SysexKZ700CueProjectIOGateway.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::Queue;

namespace {

// Card types of the frame configuration's card table.
enum : int32 {
  // An unknown code also becomes a card of this type instead of being left out, so that the later
  // cards keep their places in the list.
  CARD_NONE = 0,
  CARD_NETWORK_OLD = 4,
  CARD_LINK = 9,
  CARD_ADAT = 10,
  CARD_AES = 11,
  CARD_ANALOG_IN = 12,
  CARD_ANALOG_OUT = 13,
  CARD_SYSTEM_DSP = 14,
  CARD_EXPANSION_DSP = 15,
  CARD_NETWORK_AUDIO = 16,
  CARD_NETWORK_AUDIO_TRACKS = 17,
  CARD_ENHANCEMENT_DSP = 19,
  CARD_COMM_SYNC = 23,
  CARD_MIC_LINE_IN = 30,
  CARD_AES_OUT = 35,
  CARD_ADAT_OUT = 37,
};

// The description's positions.
constexpr uint32 kFirstFrameCard = 3;
constexpr uint32 kLastFrameCard = 7;
constexpr uint32 kFirstMeter = 8;
constexpr uint32 kLastMeter = 12;
constexpr uint32 kFirstDSPID = 13;
constexpr uint32 kLastDSPID = 16;
// The cards that DSP IDs and network settings can name: those of positions 3 to 6.
constexpr uint32 kFirstNamedCard = 4;
constexpr uint32 kLastNamedCard = 7;

// What a slot's code stands for: the card type and how many meter rows the card gets.
struct SlotCard {
  int32 type;
  uint32 rows;
};

// Codes 4 and 5 depend on the slot: the first two positions give the plain type, the third the
// _OUT type.
SlotCard SlotCardOf(uint8 code, uint32 position) {
  switch (code) {
    case 1:
      return {CARD_ANALOG_IN, 1};
    case 2:
      return {CARD_ANALOG_OUT, 1};
    case 3:
      return {CARD_NETWORK_OLD, 2};
    case 4:
      return {(position < 2) ? CARD_ADAT : CARD_ADAT_OUT, 2};
    case 5:
      return {(position < 2) ? CARD_AES : CARD_AES_OUT, 2};
    case 12:
      return {CARD_MIC_LINE_IN, 1};
    default:
      return {CARD_NONE, 0};
  }
}

int32 FrameCardOf(uint8 code, uint8 frame) {
  switch (code) {
    case 6:
      return CARD_LINK;
    case 7:
      return (frame == 0) ? CARD_NETWORK_AUDIO : CARD_NETWORK_AUDIO_TRACKS;
    case 8:
    case 9:
      return CARD_COMM_SYNC;
    case 10:
      return CARD_EXPANSION_DSP;
    case 11:
      return CARD_ENHANCEMENT_DSP;
    default:
      return CARD_NONE;
  }
}

bool IsNetworkCard(int32 type) {
  return type == CARD_NETWORK_AUDIO || type == CARD_NETWORK_AUDIO_TRACKS ||
         (type >= 31 && type <= 33);
}

// The type is stored twice, as the what code, which the later steps test, and as the "cardType"
// field. A failure at either step gives a null reference, so callers need only check IsValid.
MessageRef NewCard(int32 type) {
  MessageRef card = korvel::GetMessageFromPool(static_cast<uint32>(type));
  if (card.IsValid() && card->AddInt32("cardType", type) != B_NO_ERROR) card.Reset();
  return card;
}

}  // namespace

status_t SysexKZ700CueProjectSession::HardwareInfoReceived(uint8 frame, const uint8* data,
                                                           uint32 length) {
  MessageRef msg = korvel::GetMessageFromPool(CUE_CONSOLE_HARDWARE_INFO);
  if (!msg.IsValid() || msg->AddInt8("frame", static_cast<korvel::int8>(frame)) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  // Once this turns false the steps below are skipped, and all failures meet at the one error exit
  // near the end.
  bool ok = true;
  Queue<int32> meters;
  // Collects the offsets of the metered positions in rising order, so position 10 is kept as 2.
  // The slots below use them up from the front.
  for (uint32 p = kFirstMeter; p <= kLastMeter && p < length; p++) {
    if ((data[p] == 2 || data[p] == 6) &&
        meters.AddTail(static_cast<int32>(p - kFirstMeter)) != B_NO_ERROR) {
      ok = false;
    }
  }
  Queue<MessageRef> cards;
  // The three I/O slots: each row takes the next metered position.
  for (uint32 p = 0; ok && p < kFirstFrameCard && p < length; p++) {
    const SlotCard slot = SlotCardOf(data[p], p);
    MessageRef card = NewCard(slot.type);
    ok = card.IsValid();
    if (ok && data[p] == 3) {
      char ip[32];
      // The last octet is the frame number plus one, so frame 0 ends in 1.
      snprintf(ip, sizeof(ip), "192.168.0.%u", static_cast<unsigned>(frame) + 1);
      ok = card->AddString("ip", ip) == B_NO_ERROR;
    }
    for (uint32 r = 0; ok && r < slot.rows; r++) {
      MessageRef row = korvel::GetMessageFromPool(0);
      // The offset less one is stored, so position 10, with offset 2, gives 1. A row that finds no
      // metered position left gets 0.
      const int32 meter = meters.HasItems() ? meters.Head() - 1 : 0;
      ok = row.IsValid() && row->AddInt32("meteron", meter) == B_NO_ERROR &&
           card->AddMessage("row", row) == B_NO_ERROR;
      if (ok) (void)meters.RemoveHead();
    }
    ok = ok && cards.AddTail(card) == B_NO_ERROR;
  }
  // The frame's own DSP.
  if (ok) {
    // This card goes in between the slots and the other frame cards, which moves those up by one:
    // position 3 becomes card 4. The index arithmetic below depends on it.
    MessageRef dsp = NewCard(CARD_SYSTEM_DSP);
    ok = dsp.IsValid() && dsp->AddInt8("dspid", static_cast<korvel::int8>(frame)) == B_NO_ERROR &&
         cards.AddTail(dsp) == B_NO_ERROR;
  }
  for (uint32 p = kFirstFrameCard; ok && p <= kLastFrameCard && p < length; p++) {
    MessageRef card = NewCard(FrameCardOf(data[p], frame));
    ok = card.IsValid() && cards.AddTail(card) == B_NO_ERROR;
  }
  // The DSP IDs of expansion and enhancement cards.
  for (uint32 p = kFirstDSPID; ok && p <= kLastDSPID && p < length; p++) {
    // The subtraction is 13 - 4 = 9, so position 13 belongs to card 4 and position 16 to card 7.
    const uint32 c = p - (kFirstDSPID - kFirstNamedCard);
    // A value of 127 leaves the card without a "dspid" field. The index check covers a list with
    // fewer cards.
    if (data[p] == 127 || c >= cards.GetNumItems()) continue;
    const uint32 type = cards[c]->what;
    if (type == CARD_EXPANSION_DSP || type == CARD_ENHANCEMENT_DSP) {
      ok = cards[c]->AddInt32("dspid", data[p]) == B_NO_ERROR;
    }
  }
  // The network settings of network cards: a 32-bit value in five groups whose lowest byte is
  // the first octet.
  static const struct {
    const char* name;
    uint32 at;
  } kNetwork[] = {{"ip", 17}, {"gateway", 22}, {"netmask", 27}};
  for (const auto& setting : kNetwork) {
    // All five bytes of a setting must be there: "ip" at 17 needs a length of at least 22. The
    // settings are in rising order, so when one does not fit, the later ones cannot either.
    if (!ok || length <= setting.at + 4) break;
    const uint32 v = ParseValueFromSysex(data + setting.at, 5);
    // Reverses the four bytes, because the first octet arrives lowest and is wanted highest:
    // 0x0100A8C0 becomes 0xC0A80001.
    const uint32 address =
        ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | ((v >> 24) & 0xFF);
    const korvel::String dotted = korvel::Inet_NtoA(address);
    // The description holds one set of network settings, so every network card among the named
    // ones gets the same values.
    for (uint32 c = kFirstNamedCard; ok && c <= kLastNamedCard && c < cards.GetNumItems(); c++) {
      if (IsNetworkCard(static_cast<int32>(cards[c]->what))) {
        ok = cards[c]->AddString(setting.name, dotted) == B_NO_ERROR;
      }
    }
  }
  // The cards join the message only now that their fields are complete, in list order, so a
  // receiver can tell a card's place from its index.
  for (uint32 c = 0; ok && c < cards.GetNumItems(); c++) {
    ok = msg->AddMessage("card", cards[c]) == B_NO_ERROR;
  }
  if (!ok) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  return SendMessageToMatchingSessions(msg, CUE_NODE_WANT_HW_CONFIG, korvel::QueryFilterRef(),
                                       false);
}

}  // namespace vexo
