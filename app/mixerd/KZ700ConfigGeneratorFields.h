// KZ700ConfigGeneratorFields.h: what the configuration generator's source files share about the
// hardware configuration Message: field readers with defaults, the taking-part test of a frame,
// the card types and frame identifiers that matter. For the generator's own files only.
#ifndef VEXO_MIXERD_KZ700CONFIGGENERATORFIELDS_H
#define VEXO_MIXERD_KZ700CONFIGGENERATORFIELDS_H

#include "korvel/message/Message.h"
#include "korvel/system/Log.h"
#include "korvel/util/Hashtable.h"

namespace vexo {
namespace configfields {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::LogTime;
using korvel::Message;
using korvel::MessageRef;

// Card types of the frame configuration.
constexpr int32 kCardNetworkAudio = 16;
constexpr int32 kCardNetworkAudioTracks = 17;
constexpr int32 kCardRoomAcousticsA = 18;
constexpr int32 kCardRoomAcousticsB = 19;
constexpr int32 kCardAnalogIn = 12;
constexpr int32 kCardAnalogOut = 13;
constexpr int32 kCardLoopback = 22;
constexpr int32 kCardMicLine = 30;

// The host entry of the configuration and the frame identifier that stands for it.
constexpr int32 kHostEntry = 32;
constexpr korvel::uint8 kHostFrameId = 56;
// Frame identifiers that fit a sysex target byte.
constexpr int32 kNumFrameIds = 64;

inline bool IsNetworkAudioCard(int32 t) {
  return t == 16 || t == 17 || t == 31 || t == 32 || t == 33;
}
inline bool IsCobranetCard(int32 t) { return t >= 1 && t <= 8; }
inline bool IsRoomAcousticsCard(int32 t) {
  return t == kCardRoomAcousticsA || t == kCardRoomAcousticsB;
}

inline int32 FindInt32Or(const korvel::Message& m, const char* field, int32 dflt) {
  int32 v;
  return (m.FindInt32(field, v) == korvel::B_NO_ERROR) ? v : dflt;
}

inline bool FindFlag(const korvel::Message& m, const char* field) {
  bool b = false;
  return (m.FindBool(field, b) == korvel::B_NO_ERROR) && b;
}

// The frame entry f when it takes part (enabled, with a state), else false; exists tells whether
// the configuration has an entry f at all.
inline bool GetActiveFrameState(const korvel::Message& msg, int32 f, bool& exists,
                                korvel::MessageRef& state) {
  korvel::MessageRef frame;
  exists = (msg.FindMessage("frame", static_cast<korvel::uint32>(f), frame) ==
            korvel::B_NO_ERROR) &&
           frame();
  if (!exists) return false;
  return FindFlag(*frame(), "enabled") &&
         frame()->FindMessage("state", state) == korvel::B_NO_ERROR && state();
}

// The card of a slot Message, or null.
inline const korvel::Message* GetSlotCard(const korvel::MessageRef& slot,
                                          korvel::MessageRef& card) {
  if (!slot() || slot()->FindMessage("card", card) != korvel::B_NO_ERROR || !card())
    return nullptr;
  return card();
}

// A row's frame field ("executeon") when present: false with a log line when it names no frame
// identifier; found tells whether it was there.
inline bool ReadRowFrame(const Message& row, int32 f, int32 s, int32 r, bool& found, int32& out) {
  found = row.FindInt32("executeon", out) == B_NO_ERROR;
  if (!found || (out >= 0 && out < kNumFrameIds)) return true;
  korvel::LogTime(korvel::LOG_LEVEL_ERROR,
          "Frame #%i slot %i row %i: execute frame %i is not a frame; row skipped.\n",
          static_cast<int>(f + 1), static_cast<int>(s), static_cast<int>(r),
          static_cast<int>(out));
  return false;
}

// fn(f, state) for every frame that takes part, in index order, up to the first index the
// configuration has no entry for.
template <typename Fn>
void ForEachTakingPartFrame(const Message& config, Fn fn) {
  MessageRef state;
  for (int32 f = 0;; f++) {
    bool exists;
    if (GetActiveFrameState(config, f, exists, state)) {
      fn(f, *state());
    } else if (!exists) {
      break;
    }
  }
}

// fn(s, card) for every slot from firstSlot on of a frame's state that holds a card.
template <typename Fn>
void ForEachCard(const Message& state, korvel::uint32 firstSlot, Fn fn) {
  MessageRef slot, card;
  for (korvel::uint32 s = firstSlot; state.FindMessage("slot", s, slot) == B_NO_ERROR; s++) {
    if (GetSlotCard(slot, card) != nullptr) fn(s, *card());
  }
}

// Which frame hosts each DSP and on which expansion slot, for every DSP of a configuration at
// once: walking the taking-part frames in index order, a frame's own identifier (slot 2) before
// the "dspid" of its cards in slots 4 and up (slot s - 1); the first match of an identifier
// wins.
class HostFrameTable {
 public:
  explicit HostFrameTable(const Message& config) {
    ForEachTakingPartFrame(config, [this](int32 f, const Message& state) {
      Add(static_cast<korvel::uint32>(f), f, 2);
      ForEachCard(state, 4, [this, f](korvel::uint32 s, Message& card) {
        int32 dspid;
        if (card.FindInt32("dspid", dspid) == B_NO_ERROR && dspid >= 0)
          Add(static_cast<korvel::uint32>(dspid), f, s - 1);
      });
    });
  }

  // The host frame and expansion slot of dsp: true when found (both set), else false.
  bool Find(korvel::uint32 dsp, korvel::uint8& hostFrame, korvel::uint8& expansionSlot) const {
    const korvel::uint32* found = _hosts.GetValue(dsp);
    if (found == nullptr) return false;
    hostFrame = static_cast<korvel::uint8>(*found >> 16);
    expansionSlot = static_cast<korvel::uint8>(*found & 0xFFFF);
    return true;
  }

 private:
  void Add(korvel::uint32 dsp, int32 frame, korvel::uint32 slot) {
    if (!_hosts.ContainsKey(dsp))
      (void)_hosts.Put(dsp, ((static_cast<korvel::uint32>(frame) & 0xFF) << 16) | (slot & 0xFF));
  }

  korvel::Hashtable<korvel::uint32, korvel::uint32> _hosts;  // dsp -> frame << 16 | slot
};

}  // namespace configfields
}  // namespace vexo

#endif
