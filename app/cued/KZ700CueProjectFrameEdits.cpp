// KZ700CueProjectFrameEdits.cpp: edits of the project that a frame starts: the re-capture of the
// subcues of the cue a player is on, found by asking the mixer for the player's active cue.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/cued/KZ700CueProjectSession.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::int16;
using korvel::int32;
using korvel::String;

namespace {

constexpr const char* kCurrentCueTagPrefix = "CUCC";

ControlPointAddress PlayerActiveCueAddress(int player) {
  return ControlPointAddress(kz::Automation, kz::Active, kz::Cue, kz::ID,
                             static_cast<int16>(player));
}

// FlagAt: whether the tag has the flag digit at index i and it is not '0'.
bool FlagAt(const String& tag, korvel::uint32 i) {
  return tag.Length() > i && tag.CharAt(i) != '0';
}

}  // namespace

korvel::status_t KZ700CueProjectSession::UpdateAllSubcuesInCurrentCue(bool a, bool b, bool c,
                                                                       int player) {
  char tag[64];
  snprintf(tag, sizeof(tag), "%s%i_%i_%i_%i", kCurrentCueTagPrefix, a ? 1 : 0, b ? 1 : 0,
           c ? 1 : 0, player);
  ListAddressSet* set = new (std::nothrow) ListAddressSet(PlayerActiveCueAddress(player));
  if (set == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  return RequestControlPointValues(tag, ControlPointAddressSetRef(set));
}

void KZ700CueProjectSession::ControlPointValuesRequestResultsReturned(
    const String& tag, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  CueProjectSession::ControlPointValuesRequestResultsReturned(tag, addresses, values);
  if (!tag.StartsWith(kCurrentCueTagPrefix) || addresses == nullptr || values == nullptr) return;
  const char* last = strrchr(tag.Cstr(), '_');
  const int player = (last != nullptr) ? static_cast<int>(strtol(last + 1, nullptr, 10)) : 0;
  const ControlPointAddress wanted = PlayerActiveCueAddress(player);
  ControlPointAddressSetIterator ai;
  ControlPointValueSetIterator vi;
  if (addresses->GetIterator(ai) != korvel::B_NO_ERROR ||
      values->GetIterator(vi) != korvel::B_NO_ERROR) {
    return;
  }
  const ControlPointAddress* a;
  const ControlPointValue* v;
  while ((a = ai.GetNextAddress()) != nullptr && (v = vi.GetNextValue()) != nullptr) {
    if (*a == wanted && v->GetType() == CPV_TYPE_INT32 && v->GetInt32() >= 0) {
      (void)UpdateAllSubcuesInCue(static_cast<unsigned long>(v->GetInt32()), FlagAt(tag, 4),
                                  FlagAt(tag, 6), FlagAt(tag, 8));
    }
  }
}

}  // namespace vexo
