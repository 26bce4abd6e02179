// SysexKZ700CueProjectTrackFromTop.cpp: a frame's track-from-top request, with the mixer asked
// for what the frame did not know.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/controlpoints/ListAddressSet.h"
#include "app/cued/KZ700CueProjectTrackFromTop.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/util/SetsCommand.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::MessageRef;
using korvel::String;

// Turns a track-from-top request into a command message for the session's own handler, first
// asking the mixer for a cue list or entry that is unknown, marked by a negative number. The
// request's tag carries the player and both numbers, so no state is kept while waiting. The reply
// callback parses the tag, fills the gaps and calls DoTrackFromTop again. It does so only with
// both numbers present, so a failed lookup can't start another request.
korvel::status_t SysexKZ700CueProjectSession::DoTrackFromTop(int32 player, int32 cueList,
                                                             int32 entryIndex) {
  if (cueList < 0 || entryIndex < 0) {
    ListAddressSet* set = new (std::nothrow)
        ListAddressSet(PlayerNextEntryAddress(player), PlayerActiveCueListAddress(player));
    if (set == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
    ControlPointAddressSetRef addresses(set);
    char tag[64];
    // Player 1 with an unknown list and entry 5 ends the tag in 1_-1_5. The parser needs the
    // prefix to supply one token and an underscore before the player.
    snprintf(tag, sizeof(tag), "%s%li_%li_%li", CUE_TFT_TAG_PREFIX, static_cast<long>(player),
             static_cast<long>(cueList), static_cast<long>(entryIndex));
    return GetMixerGateway()->RequestControlPointValues(tag, addresses, 0, this);
  }
  MessageRef msg = korvel::GetMessageFromPool(CUE_COMMAND_TRACK_FROM_TOP);
  // The entry index is sent one lower: 5 goes as 4, and 0 as -1.
  if (!msg.IsValid() || msg->AddInt32(CUE_NAME_TFT_CUE_LIST, cueList) != B_NO_ERROR ||
      msg->AddInt32(CUE_NAME_TFT_PLAYER, player) != B_NO_ERROR ||
      msg->AddInt32(CUE_NAME_TFT_ENTRY_INDEX, entryIndex - 1) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  MessageReceivedFromSession(*this, msg, nullptr);
  return B_NO_ERROR;
}

void SysexKZ700CueProjectSession::ControlPointValuesRequestResultsReturned(
    const String& tag, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  if (!tag.StartsWith(CUE_TFT_TAG_PREFIX)) {
    KZ700CueProjectSession::ControlPointValuesRequestResultsReturned(tag, addresses, values);
    return;
  }
  long numbers[4] = {0, 0, 0, 0};
  int tokens = 0;
  const char* p = tag.Cstr();
  // Splits at underscores only, so a minus sign stays with its number. The first token is the
  // prefix, whose number is never used.
  while (*p != '\0' && tokens < 4) {
    while (*p == '_') p++;
    if (*p == '\0') break;
    numbers[tokens++] = strtol(p, nullptr, 10);
    while (*p != '\0' && *p != '_') p++;
  }
  if (tokens < 4) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't track from top, key was malformed (%s)\n",
                    tag.Cstr());
    return;
  }
  const int32 player = static_cast<int32>(numbers[1]);
  int32 cueList = static_cast<int32>(numbers[2]);
  int32 entryIndex = static_cast<int32>(numbers[3]);
  AddressValueTable table;
  if (addresses != nullptr && values != nullptr &&
      UnpackAddressValuePairs(*addresses, *values, table, ~0u) == B_NO_ERROR) {
    // An address missing from the table leaves the number negative, and a value of another type
    // sets it to -1; both end in the error below.
    auto lookUp = [&table](const ControlPointAddress& a, int32& number) {
      const ControlPointValue* v = table.GetValue(a);
      if (v != nullptr) number = (v->GetType() == CPV_TYPE_INT32) ? v->GetInt32() : -1;
    };
    // Only gaps are filled, so a number given in the request wins over the mixer's.
    if (cueList < 0) lookUp(PlayerActiveCueListAddress(player), cueList);
    if (entryIndex < 0) lookUp(PlayerNextEntryAddress(player), entryIndex);
  }
  if (cueList < 0 || entryIndex < 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Couldn't track from top, target value was missing (%li,%li,%li)\n",
                    static_cast<long>(player), static_cast<long>(cueList),
                    static_cast<long>(entryIndex));
    return;
  }
  (void)DoTrackFromTop(player, cueList, entryIndex);
}

}  // namespace vexo
