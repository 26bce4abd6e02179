// KZ700CueProjectTrackFromTop.h: the codes and fields of the track-from-top command, which brings
// a cue list player to the state its list reaches at a chosen entry without firing anything.
#ifndef VEXO_CUED_KZ700CUEPROJECTTRACKFROMTOP_H
#define VEXO_CUED_KZ700CUEPROJECTTRACKFROMTOP_H

#include "app/controlpoints/ControlPointAddress.h"

namespace vexo {

constexpr korvel::uint32 CUE_COMMAND_TRACK_FROM_TOP = korvel::FourCC("Cuej");
// The reply to the requester: 'Cre' and the byte 0x81.
constexpr korvel::uint32 CUE_REPLY_TRACK_FROM_TOP = 0x43726581;

constexpr const char* CUE_NAME_TFT_CUE_LIST = "cuelistid";
constexpr const char* CUE_NAME_TFT_ENTRY_INDEX = "cueentryidx";
constexpr const char* CUE_NAME_TFT_PLAYER = "clplayerid";
constexpr const char* CUE_NAME_TFT_PING_TAG = "pingtag";
constexpr const char* CUE_NAME_TFT_COUNTER = "tftc";
// The player set of the stop command, and the externals payloads of the audition command.
constexpr const char* CUE_NAME_TFT_PLAYER_RANGES = "irs";
constexpr const char* CUE_NAME_TFT_EXTERNALS = "ssd";

// The prefix of the value requests that look up a player's list and next entry.
constexpr const char* CUE_TFT_TAG_PREFIX = "TFT_";

// The error codes of the set builder add the list element (with its sign) to these bases.
constexpr korvel::int32 TFT_ERROR_NO_PAYLOAD = 10000;
constexpr korvel::int32 TFT_ERROR_INFLATE = 30000;
constexpr korvel::int32 TFT_ERROR_MIXER = 50000;
constexpr korvel::int32 TFT_ERROR_DECK = 70000;
constexpr korvel::int32 TFT_ERROR_EXTERNALS = 150000;
constexpr korvel::int32 TFT_ERROR_ALWAYS_ENTRY = 450000;
constexpr korvel::int32 TFT_ERROR_KEYED_ENTRY = 550000;
constexpr korvel::int32 TFT_ERROR_APPEND = 750000;

// The two control points of a cue list player: its active cue list, and the entry it fires next.
ControlPointAddress PlayerActiveCueListAddress(korvel::int32 player);
ControlPointAddress PlayerNextEntryAddress(korvel::int32 player);

// NextTrackFromTopCounter: the counter after one more track from top: it steps by 2 within
// 1..16383 (the modulus is 16383).
korvel::int32 NextTrackFromTopCounter(korvel::int32 counter);

}  // namespace vexo

#endif
