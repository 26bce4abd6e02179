// The scheduler's simulated disk decks for pure-virtual mode: deck points drive running decks,
// a 100 ms pulse advances them at 48000 samples per second, deck data give the track lengths
// found on the virtual drives (the .okvDisk files), and the frames' deck commands by key are
// answered here.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <vector>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/controlpoints/TapeloomDeckKey.h"
#include "app/db/TapeloomDeckEntry.h"
#include "app/db/TapeloomGainEnvelope.h"
#include "app/kz700/KZ700SubscriptionScheduler.h"
#include "app/kz700/LegacyConversion.h"
#include "korvel/regex/StringMatcher.h"
#include "korvel/system/Log.h"
#include "korvel/system/SystemInfo.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using namespace kz;

namespace {

constexpr int64 kEndless = TAPELOOM_ENDLESS;
constexpr uint64 kNever = ~uint64(0);
// At 48000 samples per second one pulse of 100 ms moves a deck by 4800 samples.
constexpr uint64 kPulseMicros = 100000;
constexpr int16 kNumDecks = 32;
constexpr int kNumDrives = 16;
// A virtual drive listing is one message; a larger file is refused.
constexpr off_t kMaxDiskFileBytes = 64 * 1024 * 1024;
// The file's modification time, stamped as an int32 field into the cached listing.
// ResolveInListing walks message fields only, so the stamp is not taken for a folder or file.
const char* const kLastModTime = "__lastmodtime__";

// Unit in the high half, deck in the low half: unit 1, deck 5 gives 0x00010005. Going through
// uint16 keeps a negative deck from spreading its sign bits over the unit; DeckUnit and DeckNumber
// undo the packing.
uint32 DeckKey(int16 u, int16 d) {
  return (uint32(uint16(u)) << 16) | uint16(d);
}
int16 DeckUnit(uint32 key) { return static_cast<int16>(key >> 16); }
int16 DeckNumber(uint32 key) { return static_cast<int16>(key & 0xFFFF); }

ControlPointAddress DeckPoint(int16 keyword, int16 u, int16 d) {
  return ControlPointAddress(Tapeloom, Deck, keyword, u, d);
}
ControlPointAddress TrackPoint(int16 keyword, int16 u, int32 track) {
  return ControlPointAddress(Tapeloom, Track, keyword, u, static_cast<int16>(track));
}

int64 Int64Of(const ControlPointValue* v, int64 otherwise) {
  return (v && v->GetType() == CPV_TYPE_INT64) ? v->GetInt64() : otherwise;
}

bool IsTrue(const ControlPointValue* v) {
  return v && v->GetType() == CPV_TYPE_BOOL && v->GetBool();
}

// a + b held at kEndless when it would not fit (both are non-negative in use).
int64 SaturatingAdd(int64 a, int64 b) {
  if (a == kEndless || b == kEndless) return kEndless;
  // Tested by subtraction because a + b itself could overflow before it was compared.
  if (b > 0 && a > kEndless - b) return kEndless;
  return a + b;
}

// Samples played in elapsed microseconds, rounded toward zero.
int64 SamplesIn(int64 micros) {
  // Whole seconds and the remainder are converted apart so that the product stays small. For
  // 1250000 microseconds: 1 * 48000 + 250000 * 48000 / 1000000 = 60000 samples.
  return (micros / 1000000) * 48000 + ((micros % 1000000) * 48000) / 1000000;
}

// The deck data message of a Media value, inflated; null when it is no message or fails.
korvel::MessageRef InflatedMedia(const ControlPointValue* media) {
  if (media == nullptr || media->GetType() != CPV_TYPE_MESSAGE || !media->GetMessage()()) {
    return korvel::MessageRef();
  }
  return korvel::InflateMessage(media->GetMessage());
}

void SplitNonEmpty(const char* text, char separator, std::vector<korvel::String>& out) {
  const char* start = text;
  for (const char* p = text;; p++) {
    // The terminating zero counts as a separator, so the last piece is stored too. Pieces of no
    // length are dropped: "/mnt//a/" gives "mnt" and "a".
    if (*p == separator || *p == '\0') {
      if (p > start) {
        korvel::String piece;
        (void)piece.SetCstr(start, static_cast<uint32>(p - start));
        out.push_back(piece);
      }
      if (*p == '\0') break;
      start = p + 1;
    }
  }
}

// Looks pieces[i..] up below folder; on success sets the file's child and its name.
bool ResolveInListing(const korvel::Message& folder, const std::vector<korvel::String>& pieces,
                      size_t i, korvel::MessageRef& file, korvel::String& name) {
  // The requested piece is the pattern and the listing's field names are matched against it. i
  // must be below pieces.size(); GetVirtualFileInfo ensures it by asking for at least one piece
  // after the first three.
  korvel::StringMatcher matcher;
  if (matcher.SetPattern(pieces[i]) != korvel::B_NO_ERROR) return false;
  const bool last = (i + 1 == pieces.size());
  korvel::MessageFieldNameIterator it(folder, korvel::TYPE_CODE_MESSAGE);
  for (const korvel::String* child = it.GetNextFieldNameString(); child;
       child = it.GetNextFieldNameString()) {
    if (!matcher.Match(child->Cstr())) continue;
    korvel::MessageRef sub;
    if (folder.FindMessage(*child, sub) != korvel::B_NO_ERROR || !sub()) continue;
    if (last) {
      int64 samples;
      // Only a child with a sample count is a file. A folder whose name matches the last piece is
      // passed over and the search goes on with the next child.
      if (sub()->FindInt64(".s", samples) == korvel::B_NO_ERROR) {
        file = sub;
        name = *child;
        return true;
      }
    } else if (ResolveInListing(*sub(), pieces, i + 1, file, name)) {
      return true;
    }
  }
  return false;
}

// The key holds the unit above the drive, so ascending order groups the drives of a unit with the
// lowest drive first.
int CompareListingKeys(const uint16& a, const uint16& b, void*) {
  return (a < b) ? -1 : ((a > b) ? 1 : 0);
}

}  // namespace

bool KZ700SubscriptionScheduler::IsFakeDeckRunning(int16 unit, int16 deck) const {
  return _runningDecks.ContainsKey(DeckKey(unit, deck));
}

// Stores the moment and position playback starts from; a position that is missing or not an int64
// counts as 0. Pulse works out later positions from the time elapsed since this record.
void KZ700SubscriptionScheduler::StartFakeDeck(uint32 key, const ControlPointValue* position) {
  (void)_runningDecks.Put(key,
                          tplmd::TPLMRunTimeBase(static_cast<int64>(GetSchedulerRunTime()),
                                                 Int64Of(position, 0)));
}

void KZ700SubscriptionScheduler::HandleDeckPointSet(const ControlPointAddress& a,
                                                    const ControlPointValue& value,
                                                    ControlPointValueTable* optChanged) {
  const int16 s0 = a.GetSlot(0), s1 = a.GetSlot(1), s2 = a.GetSlot(2);
  // A master point addresses all decks of a unit: the value is written to the same keyword of its
  // 32 decks, and the master address itself needs nothing more.
  if (s0 == Master && s1 == Tapeloom && s2 == Deck) {
    const int16 x = a.GetSlot(3), u = a.GetSlot(4);
    for (int16 d = 0; d < kNumDecks; d++) SetVirtualControlPoint(DeckPoint(x, u, d), value, true);
    return;
  }
  if (s0 != Tapeloom || s1 != Deck) return;
  const int16 x = s2, u = a.GetSlot(3), d = a.GetSlot(4);
  const uint32 key = DeckKey(u, d);
  if (x == Hold || x == Status) {
    // The point being set is taken from value and its partner from the table, so Hold and Status
    // are judged together whichever of them changes.
    const ControlPointValue* hold = (x == Hold) ? &value : _virtual.GetValue(DeckPoint(Hold, u, d));
    const ControlPointValue* status =
        (x == Status) ? &value : _virtual.GetValue(DeckPoint(Status, u, d));
    int32 state;
    // Hold wins over Status. With Status 2, setting Hold gives state 1 and the deck stops
    // advancing where it is; clearing Hold gives state 2 again and it resumes from its stored
    // Position.
    if (status == nullptr || status->GetType() == CPV_TYPE_UNSET || IsTrue(hold)) {
      state = 1;
    } else {
      state = (status->GetType() == CPV_TYPE_INT32) ? status->GetInt32() : -1;
    }
    if (state == 0) {
      // State 0 rewinds to the start unless StopFakeDeck has raised the count because it has
      // chosen the Position itself.
      if (_keepPositionCount <= 0) {
        (void)PutVirtualControlPointAux(DeckPoint(Position, u, d), MakeInt64Value(0), optChanged,
                                        true);
      }
      (void)_runningDecks.Remove(key);
    } else if (state == 2 || state == 3) {
      StartFakeDeck(key, _virtual.GetValue(DeckPoint(Position, u, d)));
    } else {
      (void)_runningDecks.Remove(key);
    }
  } else if (x == Media) {
    // The points derived from deck data are reported through optChanged, so without that table
    // nothing is derived. During a subcue recall an isolated deck keeps its present data.
    if (optChanged != nullptr) {
      const bool recall = IsInVirtualSubcueRecall();
      if (!(recall && IsTrue(_virtual.GetValue(DeckPoint(Isolate, u, d))))) {
        // A value that is not a message is read as an empty archive, while a message that fails to
        // inflate gives null and is skipped below.
        korvel::MessageRef blank = korvel::GetMessageFromPool();
        korvel::MessageRef archive =
            (value.GetType() == CPV_TYPE_MESSAGE) ? InflatedMedia(&value) : blank;
        TapeloomDeckData data;
        // Deck data that does not restore is ignored; the stored value still changed.
        if (archive() && data.SetFromArchive(*archive()) == korvel::B_NO_ERROR) {
          UpdateOfflineTapeloomDeckData(u, d, data, *optChanged, recall);
        }
      }
    }
  } else if (x == Position) {
    // Moving a running deck restarts its time record from the new position; otherwise the next
    // Pulse would compute from the old record and jump back. A deck that is not running needs only
    // the stored value.
    tplmd::TPLMRunTimeBase* running = _runningDecks.GetValue(key);
    if (running) running->Set(static_cast<int64>(GetSchedulerRunTime()), Int64Of(&value, 0));
  }
  // GetPulseTime answers according to whether decks are running, and the branches above may have
  // changed that.
  InvalidateSchedulerPulseTime();
}

// Writes to the table directly and records in changed only values that differ from the stored one
// and were really stored, so an unchanged point causes no update.
void KZ700SubscriptionScheduler::PutOfflineUpdate(ControlPointValueTable& changed,
                                                  const ControlPointAddress& a,
                                                  const ControlPointValue& value) {
  const ControlPointValue* stored = _virtual.GetValue(a);
  if (stored && *stored == value) return;
  if (_virtual.Put(a, value) != korvel::B_NO_ERROR) return;
  (void)changed.Put(a, value);
}

// Works out the points that follow from a deck's data (four per entry and the deck's Duration),
// its cue table and the copy Pulse consults at the end of the deck. With recall it then also sets
// position and status from the data's recall settings.
void KZ700SubscriptionScheduler::UpdateOfflineTapeloomDeckData(int16 u, int16 d,
                                                               const TapeloomDeckData& data,
                                                               ControlPointValueTable& changed,
                                                               bool recall) {
  // The disk listings must be current before GetVirtualFileInfo looks up lengths in them; a deck
  // without entries looks up nothing.
  if (!data.entries.IsEmpty()) EnsureOKVDiskUpToDate(static_cast<uint8>(u));
  const uint32 key = DeckKey(u, d);
  int64 deckEnd = 0;
  CueTable cues;
  for (auto it = data.entries.GetIterator(); it.HasData();) {
    const uint8 id = *it.GetNextKey();
    const TapeloomDeckEntryRef& ref = *it.GetNextValue();
    if (!ref()) continue;
    const TapeloomDeckEntry& e = *ref();
    const bool active = data.deckEnabled && e.enabled;
    // The hint is only a starting value, with a negative hint meaning endless. GetVirtualFileInfo
    // replaces it when it finds the file, and an explicit playLength of 0 or more overrides both.
    int64 length = active ? ((e.lengthHint < 0) ? kEndless : e.lengthHint) : 0;
    korvel::String name;
    uint32 channels = 1;
    if (active) GetVirtualFileInfo(u, e, length, name, channels);
    if (e.playLength >= 0) length = e.playLength;
    if (length < 0) length = 0;
    // Tracks are numbered through the unit, 128 to a deck: entry 5 of deck 3 is track 389.
    const int32 track = d * 128 + id;
    ControlPointValue label;
    (void)label.SetString(name);
    PutOfflineUpdate(changed, TrackPoint(Duration, u, track), MakeInt64Value(length));
    PutOfflineUpdate(changed, TrackPoint(Loopback, u, track), MakeInt64Value(e.loops));
    PutOfflineUpdate(changed, TrackPoint(Label, u, track), label);
    PutOfflineUpdate(changed, TrackPoint(Count, u, track), MakeInt32Value(int32(channels)));
    // A disabled entry has still written its four points, with an empty label and one channel, so
    // that those of its enabled time do not linger. It adds nothing to the deck's length or its
    // cues.
    if (!active) continue;
    const int64 start = SaturatingAdd(data.deckPlayOffset, e.playAt);
    // The deck ends with its latest entry. With a deck offset of 48000, an entry at 96000 that
    // plays 24000 samples ends at 168000. One endless part makes the whole deck endless, and a
    // later entry cannot shorten it.
    if (length != kEndless && e.playAt != kEndless && data.deckPlayOffset != kEndless) {
      int64 played = e.GetLoopingPlayLength(length);
      if (played < 0) played = 0;
      const int64 end = SaturatingAdd(start, played);
      if (end > deckEnd) deckEnd = end;
    } else {
      deckEnd = kEndless;
    }
    if ((e.action == 9 || e.action == 10) && e.argument.Trim().Length() > 0) {
      OffsetAndRecallID cue;
      cue.offset = start;
      const int32 id32 = static_cast<int32>(strtol(e.argument.Trim().Cstr(), nullptr, 10));
      // The sign tells cue from subcue: cue 7 is kept as 7, subcue 7 as -8. The complement is used
      // and not a minus so that subcue 0, kept as -1, differs from cue 0. Pulse reverses it.
      cue.recall = (e.action == 10) ? ~id32 : id32;
      (void)cues.Put(id, cue);
    }
  }
  PutOfflineUpdate(changed, DeckPoint(Duration, u, d), MakeInt64Value(deckEnd));
  if (cues.IsEmpty()) {
    (void)_deckCueTables.Remove(key);
  } else {
    (void)_deckCueTables.Put(key, cues);
  }
  TapeloomDeckData* copy = korvel::TryNew<TapeloomDeckData>(data);
  if (copy == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
  } else {
    (void)_deckData.Put(key, TapeloomDeckDataRef(copy));
  }

  // Deck data that is merely edited leaves position and status alone; only the recall of an
  // enabled deck moves them.
  if (!data.deckEnabled || !recall) return;
  const ControlPointAddress positionPoint = DeckPoint(Position, u, d);
  // Here kEndless means that the data asks for no particular position, and the deck keeps the one
  // it has.
  if (data.deckRecallPosition != kEndless) {
    PutOfflineUpdate(changed, positionPoint, MakeInt64Value(data.deckRecallPosition));
  }
  // A position reported in this same change takes precedence over the stored one, and decides both
  // the status and the starting point below.
  const ControlPointValue* position = changed.GetValue(positionPoint);
  if (position == nullptr) position = _virtual.GetValue(positionPoint);
  const int64 at = Int64Of(position, 0);
  int32 status;
  switch (data.onRecallAction) {
    case 1:
      // A recall at position 96000 gives status 1, one at position 0 gives status 0. Either way
      // the deck no longer runs.
      PutOfflineUpdate(changed, DeckPoint(Status, u, d), MakeInt32Value((at > 0) ? 1 : 0));
      (void)_runningDecks.Remove(key);
      return;
    case 2: case 3: case 6: status = 2; break;
    case 4: case 5: case 7: status = 3; break;
    default: return;
  }
  PutOfflineUpdate(changed, DeckPoint(Status, u, d), MakeInt32Value(status));
  // PutOfflineUpdate only writes the table, so the time record is made here. With Hold set the
  // deck gets its status but does not run; HandleDeckPointSet starts it once Hold is cleared.
  if (!IsTrue(_virtual.GetValue(DeckPoint(Hold, u, d)))) {
    (void)_runningDecks.Put(key, tplmd::TPLMRunTimeBase(static_cast<int64>(GetSchedulerRunTime()), at));
  }
}

void KZ700SubscriptionScheduler::EnsureOKVDiskUpToDate(uint8 u) {
  if (!IsPureVirtualKZ()) return;
  korvel::String folder = _okvDiskFolder;
  // The configured folder comes first, then the executable's folder, then the current one; the
  // error is logged only when all three give nothing.
  if (folder.Length() == 0 &&
      korvel::GetSystemPath(korvel::SYSTEM_PATH_EXECUTABLE, folder) != korvel::B_NO_ERROR &&
      korvel::GetSystemPath(korvel::SYSTEM_PATH_CURRENT, folder) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "EnsureOKVDiskUpToDate:  Couldn't find VirtualKZ location!\n");
    return;
  }
  if (!folder.EndsWith("/")) folder += "/";
  bool added = false;
  for (int drive = 0; drive < kNumDrives; drive++) {
    char fileName[64];
    // Units count from 1 in file names and from 0 in the code, drives from 0 in both: unit 0,
    // drive 3 is "tplm-1-scsi-3.okvDisk".
    snprintf(fileName, sizeof(fileName), "tplm-%i-scsi-%i.okvDisk", int(u) + 1, drive);
    const korvel::String path = folder + fileName;
    struct stat info;
    if (stat(path.Cstr(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // Unit in the high byte, drive in the low byte: unit 2, drive 5 gives 0x0205.
    // GetVirtualFileInfo takes it apart again.
    const uint16 key = static_cast<uint16>((uint16(u) << 8) | drive);
    const int32 modTime = static_cast<int32>(info.st_mtime);
    const korvel::MessageRef* cached = _diskListings.GetValue(key);
    int32 cachedTime = 0;
    if (cached && (*cached)()) (void)(*cached)()->FindInt32(kLastModTime, cachedTime);
    // An unchanged modification time means the cached listing still holds, which spares reading
    // the file on each change of deck data.
    if (cached && cachedTime == modTime) continue;
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "%s Virtual Tape Loom disk file [%s]\n",
                    cached ? "Re-reading" : "Reading", path.Cstr());
    korvel::MessageRef listing = ReadOKVDiskFile(path, info.st_size);
    // The listing has to be stamped before it is stored, or the time comparison above would read
    // the file again next time. A failure costs this drive only; the loop goes on with the next.
    if (!listing() || listing()->ReplaceInt32(true, kLastModTime, modTime) != korvel::B_NO_ERROR ||
        _diskListings.Put(key, listing) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error reading file [%s]!\n", path.Cstr());
      continue;
    }
    added = true;
  }
  // GetVirtualFileInfo takes the first match in table order, so sorting makes the lowest drive win
  // no matter in which order the files were read.
  if (added) (void)_diskListings.SortByKey(CompareListingKeys);
}

korvel::MessageRef KZ700SubscriptionScheduler::ReadOKVDiskFile(const korvel::String& path,
                                                               int64 size) {
  // Checked before the buffer is allocated; the limit also keeps the size within the uint32 that
  // ParseOKVDiskBytes takes.
  if (size < 0 || size > kMaxDiskFileBytes) return korvel::MessageRef();
  FILE* f = fopen(path.Cstr(), "rb");
  if (f == nullptr) return korvel::MessageRef();
  std::vector<uint8> bytes(static_cast<size_t>(size));
  const size_t got = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  // A short read, as when the file shrank after its size was taken, is refused and not parsed in
  // part.
  if (got != bytes.size()) return korvel::MessageRef();
  return ParseOKVDiskBytes(bytes.data(), static_cast<uint32>(bytes.size()));
}

korvel::MessageRef KZ700SubscriptionScheduler::ParseOKVDiskBytes(const uint8* bytes,
                                                                 uint32 numBytes) {
  korvel::MessageRef msg = korvel::GetMessageFromPool();
  if (!msg() || msg()->Unflatten(bytes, numBytes) != korvel::B_NO_ERROR) {
    return korvel::MessageRef();
  }
  korvel::MessageRef inflated = korvel::InflateMessage(msg);
  if (!inflated()) return korvel::MessageRef();
  // A listing of our own, so that the time stamp never lands in a shared message.
  return (inflated() == msg()) ? msg : korvel::GetMessageFromPool(*inflated());
}

// Fills in what is known of an entry's sound. length, name and channels are written only where
// there is something to say, so the caller's starting values stand for a file that is not found.
void KZ700SubscriptionScheduler::GetVirtualFileInfo(int16 u, const TapeloomDeckEntry& entry,
                                                    int64& length, korvel::String& name,
                                                    uint32& channels) const {
  // Indexed by action code. The null places are codes 0 and 1, which play or record files, and 9
  // and 10, the recalls handled first. A longer table needs the bound of 14 below changed with it.
  static const char* const kGenerators[] = {
      nullptr,           nullptr,          "(Voice Detector)", "(Train Speech)",
      "(Train Music)",   "(Sine Wave)",    "(Pink Noise)",     "(White Noise)",
      "(Square Wave)",   nullptr,          nullptr,            "(Train Silence)",
      "(Triangle Wave)", "(Sawtooth Wave)"};
  const uint8 action = entry.action;
  if (action == 9 || action == 10) {
    // A recall has no sound of its own and is given 4800 samples, a tenth of a second.
    length = 4800;
    const long id = strtol(entry.argument.Cstr(), nullptr, 10);
    char text[64];
    if (id < 0) {
      snprintf(text, sizeof(text), "Recall %s #(unset)", (action == 9) ? "Cue" : "Subcue");
    } else {
      snprintf(text, sizeof(text), "Recall %s #%li", (action == 9) ? "Cue" : "Subcue", id);
    }
    (void)name.SetCstr(text);
    return;
  }
  if (action < 14 && kGenerators[action] != nullptr) {
    (void)name.SetCstr(kGenerators[action]);
    return;
  }
  // Only codes 0 and 1 get past this point to the search for a file.
  if (action > 1) {
    (void)name.SetCstr("???");
    return;
  }

  const ControlPointAddress pathPoint =
      DoesTapeloomActionGenerateSound(action) ? ControlPointAddress(Tapeloom, Media, Path)
                                              : ControlPointAddress(Tapeloom, Recording, Path);
  const ControlPointValue* stored = _virtual.GetValue(pathPoint);
  // A stored search path of type string wins; an unset one, or one of another type, falls back on
  // the default for the kind of action.
  const korvel::String folders =
      (stored && stored->GetType() == CPV_TYPE_STRING)
          ? stored->GetString()
          : (DoesTapeloomActionGenerateSound(action) ? GetDefaultMediaSearchPath()
                                                     : GetDefaultRecordingSearchPath());
  std::vector<korvel::String> candidates;
  const korvel::String& file = entry.argument;
  // A relative name is tried below each folder of the colon-separated search path, in order; an
  // absolute one stands alone.
  if (file.Length() == 0 || !file.StartsWith("/")) {
    std::vector<korvel::String> pieces;
    SplitNonEmpty(folders.Cstr(), ':', pieces);
    for (const korvel::String& folder : pieces) {
      candidates.push_back(folder + (folder.EndsWith("/") ? "" : "/") + file);
    }
  } else {
    candidates.push_back(file);
  }

  for (const korvel::String& candidate : candidates) {
    std::vector<korvel::String> pieces;
    SplitNonEmpty(candidate.Cstr(), '/', pieces);
    if (pieces.size() < 4) continue;
    korvel::StringMatcher first, driveMatcher, third;
    if (first.SetPattern(pieces[0]) != korvel::B_NO_ERROR || !first.Match("mnt")) continue;
    if (third.SetPattern(pieces[2]) != korvel::B_NO_ERROR || !third.Match("tplmaudio")) continue;
    if (driveMatcher.SetPattern(pieces[1]) != korvel::B_NO_ERROR) continue;
    const std::vector<korvel::String> rest(pieces.begin() + 3, pieces.end());
    for (auto it = _diskListings.GetIterator(); it.HasData();) {
      const uint16 key = *it.GetNextKey();
      const korvel::MessageRef& listing = *it.GetNextValue();
      if ((key >> 8) != uint16(u) || !listing()) continue;
      char drive[16];
      snprintf(drive, sizeof(drive), "scsi%i", int(key & 0xFF));
      if (!driveMatcher.Match(drive)) continue;
      korvel::MessageRef found;
      korvel::String foundName;
      if (!ResolveInListing(*listing(), rest, 0, found, foundName)) continue;
      int64 samples = 0;
      // One channel is assumed when the listing gives no count. The int8 passes through uint8 so
      // that a negative value cannot widen into a huge count.
      int8 count = 1;
      (void)found()->FindInt64(".s", samples);
      (void)found()->FindInt8(".c", count);
      length = samples;
      channels = static_cast<uint32>(static_cast<uint8>(count));
      name = foundName;
      return;
    }
  }
}

uint64 KZ700SubscriptionScheduler::GetPulseTime(uint64 now, uint64) const {
  // With no running deck, or outside pure-virtual mode, no pulse is asked for, so idle decks cost
  // nothing.
  return (!_runningDecks.IsEmpty() && IsPureVirtualKZ()) ? now + kPulseMicros : kNever;
}

// Advances the running decks: works out the new position, fires the cues passed on the way, then
// either completes the deck or stores the position.
void KZ700SubscriptionScheduler::Pulse(uint64 now, uint64) {
  if (_runningDecks.IsEmpty()) return;
  if (!IsPureVirtualKZ()) {
    _runningDecks.Clear();
    return;
  }
  for (auto it = _runningDecks.GetIterator(); it.HasData();) {
    const uint32 key = *it.GetNextKey();
    // Copied, because the recalls and point writes below may change or remove the record in the
    // table.
    const tplmd::TPLMRunTimeBase record = *it.GetNextValue();
    const int16 u = DeckUnit(key), d = DeckNumber(key);
    // Computed from elapsed time and not from a count of pulses, so a late pulse loses nothing: a
    // record at 96000 made 250000 microseconds ago gives 96000 + 12000 = 108000.
    const int64 newPosition =
        record.GetPosition() + SamplesIn(static_cast<int64>(now) - record.GetRunTime());
    const ControlPointValue* status = _virtual.GetValue(DeckPoint(Status, u, d));
    // A deck whose status is no longer 2 or 3 has stopped playing by another route, and its record
    // is dropped.
    if (status == nullptr || status->GetType() != CPV_TYPE_INT32 ||
        (status->GetInt32() != 2 && status->GetInt32() != 3)) {
      (void)_runningDecks.Remove(key);
      continue;
    }
    const ControlPointValue* stored = _virtual.GetValue(DeckPoint(Position, u, d));
    const CueTable* cues = _deckCueTables.GetValue(key);
    if (stored && stored->GetType() == CPV_TYPE_INT64 && cues) {
      const int64 from = stored->GetInt64();
      // A copy: a recall may apply new deck data and replace the table.
      const CueTable firing = *cues;
      for (auto c = firing.GetIterator(); c.HasData();) {
        (void)c.GetNextKey();
        const OffsetAndRecallID& cue = *c.GetNextValue();
        // The span includes its start and excludes its end. Going from 4800 to 9600, a cue at 4800
        // fires and one at 9600 waits for the next span, so adjoining spans do not fire it twice.
        if (cue.offset < from || cue.offset >= newPosition) continue;
        if (cue.recall >= 0) {
          RecallCue(0, static_cast<uint32>(cue.recall));
        } else {
          RecallSubcue(0, static_cast<uint32>(~cue.recall));
        }
      }
    }
    const ControlPointValue* duration = _virtual.GetValue(DeckPoint(Duration, u, d));
    // A deck without a Duration point just plays on.
    if (duration != nullptr && newPosition >= Int64Of(duration, 0)) {
      const TapeloomDeckDataRef* dataRef = _deckData.GetValue(key);
      const int32 onComplete = (dataRef && (*dataRef)()) ? (*dataRef)()->onCompleteAction : 0;
      switch (onComplete) {
        case 1:
          // Code 1 stops the deck but leaves it at the position reached, where the default case
          // goes back to 0.
          StopFakeDeck(key, newPosition);
          break;
        case 4:
          // Code 4 lets the deck run on beyond its end; it stays in the table and comes through
          // here again at the next pulse.
          SetVirtualControlPoint(DeckPoint(Position, u, d), MakeInt64Value(newPosition), true);
          break;
        case 2: case 3: case 5: {
          StopFakeDeck(key, 0);
          // Looked up again because the point writes in StopFakeDeck may have replaced the table's
          // entry, which would leave the earlier pointer stale.
          dataRef = _deckData.GetValue(key);
          TapeloomDeckData data;
          if (dataRef && (*dataRef)()) data = *(*dataRef)();
          if (onComplete == 2) {
            data.entries.Clear();
          } else if (onComplete == 3) {
            data.deckEnabled = false;
          } else {
            data = TapeloomDeckData();
          }
          ControlPointValue media;
          // The deck's data is changed by writing a new Media value, the form in which it is
          // stored, so that the stored point agrees with it. If archiving fails, the old data
          // stays.
          if (ArchiveTapeloomDeckData(data, media)) {
            SetVirtualControlPoint(DeckPoint(Media, u, d), media, true);
          }
          break;
        }
        default:  // 0 Stop, and any unknown code
          StopFakeDeck(key, 0);
          break;
      }
      // The cases above have already written Position; falling through would overwrite the rewind
      // with newPosition.
      continue;
    }
    SetVirtualControlPoint(DeckPoint(Position, u, d), MakeInt64Value(newPosition), true);
  }
}

// Takes the deck out of the running table first, so that the Position written next does not
// restart its time record. A position of kEndless leaves Position as it is.
void KZ700SubscriptionScheduler::StopFakeDeck(uint32 key, int64 position) {
  const int16 u = DeckUnit(key), d = DeckNumber(key);
  (void)_runningDecks.Remove(key);
  if (position != kEndless) {
    SetVirtualControlPoint(DeckPoint(Position, u, d), MakeInt64Value(position), true);
  }
  // Status 0 normally makes HandleDeckPointSet rewind to 0; the raised count keeps the position
  // just written. It is a count and not a flag so that nested stops do not end the protection
  // early.
  _keepPositionCount++;
  SetVirtualControlPoint(DeckPoint(Status, u, d), MakeInt32Value(0), true);
  _keepPositionCount--;
}

void KZ700SubscriptionScheduler::StopFakePlayback() {
  if (!IsPureVirtualKZ()) return;
  // The keys are gathered first because setting Status to 0 can take decks out of _runningDecks,
  // the table being walked.
  korvel::Queue<uint32> keys;
  for (auto it = _runningDecks.GetIterator(); it.HasData();) (void)keys.AddTail(*it.GetNextKey());
  for (uint32 i = 0; i < keys.GetNumItems(); i++) {
    const int16 u = DeckUnit(keys[i]), d = DeckNumber(keys[i]);
    SetVirtualControlPoint(DeckPoint(Position, u, d), MakeInt64Value(0), true);
    SetVirtualControlPoint(DeckPoint(Status, u, d), MakeInt32Value(0), true);
  }
  _runningDecks.Clear();
}

void KZ700SubscriptionScheduler::ResetFakeTapeloomDecks() {
  _runningDecks.Clear();
  // Gathered first, since unsetting the points changes the table being walked.
  korvel::Queue<ControlPointAddress> points;
  for (auto it = _virtual.GetIterator(); it.HasData();) {
    const ControlPointAddress* a = it.GetNextKey();
    if (a->GetSlot(0) == Tapeloom) (void)points.AddTail(*a);
  }
  // Straight to the table: outside pure-virtual mode these points no longer count as virtual,
  // and they must go all the same.
  const ControlPointValue unset;
  for (uint32 i = 0; i < points.GetNumItems(); i++) {
    (void)PutVirtualControlPointAux(points[i], unset, nullptr, false);
  }
  // Cleared a second time because points go in table order: if Hold is unset while Status still
  // reads 2 or 3, HandleDeckPointSet takes it as a release and starts the deck.
  _runningDecks.Clear();
}

void KZ700SubscriptionScheduler::FlushOfflineTplmData() {
  // Without its listings the cache has no times to compare, so the next EnsureOKVDiskUpToDate
  // reads the files afresh.
  _diskListings.Clear();
  for (auto it = _virtual.GetIterator(); it.HasData();) {
    // A copy, because the key in the table goes away with the entry that Remove deletes.
    const ControlPointAddress a = *it.GetNextKey();
    if (a.GetSlot(0) == Tapeloom) (void)_virtual.Remove(a);
  }
}

// Carries out a deck command on the decks whose key matches keyPattern, in the units the
// configuration lists and the decks deckList names. A command may move the deck, change its status
// or, with action 127, set one point given by keyString.
void KZ700SubscriptionScheduler::FakeControlDecksByKey(uint8 action, uint8 entry, int64 position,
                                                       const korvel::String& keyPattern,
                                                       const korvel::String& keyString,
                                                       const korvel::String& deckList) {
  if (!IsPureVirtualKZ()) return;
  const ControlPointValue* configValue = _virtual.GetValue(ControlPointAddress(System, kz::Config));
  if (!configValue || configValue->GetType() != CPV_TYPE_CONFIG || !configValue->GetConfig()()) {
    return;
  }
  const IndexRangeSet* unitRanges =
      configValue->GetConfig()()->GetSingleMapping(ControlPointAddress(Tapeloom));
  if (unitRanges == nullptr) return;
  korvel::Queue<int16> units;
  if (unitRanges->UnpackValues(units) != korvel::B_NO_ERROR) return;

  bool deckWanted[kNumDecks];
  // A blank list means all 32 decks. A list that does not parse ends the command, so a faulty one
  // never widens to all decks.
  const bool allDecks = deckList.Trim().Length() == 0;
  for (bool& w : deckWanted) w = allDecks;
  if (!allDecks) {
    IndexRangeSet decks;
    korvel::Queue<int16> deckValues;
    if (decks.FromString(deckList, true) != korvel::B_NO_ERROR ||
        decks.UnpackValues(deckValues) != korvel::B_NO_ERROR) {
      return;
    }
    for (uint32 i = 0; i < deckValues.GetNumItems(); i++) {
      if (deckValues[i] >= 0 && deckValues[i] < kNumDecks) deckWanted[deckValues[i]] = true;
    }
  }
  korvel::StringMatcher matcher;
  if (matcher.SetPattern(keyPattern) != korvel::B_NO_ERROR) return;

  for (uint32 ui = units.GetNumItems(); ui-- > 0;) {
    const int16 u = units[ui];
    for (int16 d = 0; d < kNumDecks; d++) {
      if (!deckWanted[d]) continue;
      const ControlPointValue* media = _virtual.GetValue(DeckPoint(Media, u, d));
      if (media == nullptr) continue;
      korvel::MessageRef archive = InflatedMedia(media);
      // Without a key in its data a deck is matched as the empty string, so whether it takes part
      // depends on the pattern.
      korvel::String deckKey;
      if (archive()) (void)archive()->FindString(TAPELOOM_DECK_FIELD_KEY, deckKey);
      if (!matcher.Match(deckKey.Cstr())) continue;

      const ControlPointAddress positionPoint = DeckPoint(Position, u, d);
      // kEndless means that the command carries no position. With 96000 stored and position 48000,
      // action '}' moves back to 48000, '~' moves on to 144000, and other actions go to 48000
      // itself. Moving back past the start stops at 0.
      if (position != kEndless) {
        int64 stored = Int64Of(_virtual.GetValue(positionPoint), 0);
        if (stored == kEndless) stored = 0;
        int64 target = position;
        if (action == '}') target = stored - position;
        if (action == '~') target = SaturatingAdd(stored, position);
        if (target < 0) target = 0;
        // Position is written before Status because starting a deck takes its first position from
        // the stored point.
        SetVirtualControlPoint(positionPoint, MakeInt64Value(target), true);
      }
      // The codes map as in a recall's onRecallAction, except that 1 gives status 1 even at
      // position 0. Other codes keep -1 and leave Status untouched.
      int32 status = -1;
      switch (action) {
        case 1: status = 1; break;
        case 2: case 3: case 6: status = 2; break;
        case 4: case 5: case 7: status = 3; break;
        default: break;
      }
      if (status >= 0) SetVirtualControlPoint(DeckPoint(Status, u, d), MakeInt32Value(status), true);

      if (action == 127) {
        ControlPointAddress legacy;
        ControlPointValue value;
        if (ParseTapeloomControlDeckKeyString(keyString, legacy, value, u, SCHEDULER_DEFAULT_DSP,
                                              d, entry) != korvel::B_NO_ERROR) {
          continue;
        }
        // The enabled flags live inside the archived deck data and not in points of their own, so
        // the data is unpacked, changed and packed again as the value to set. Entry 127 means the
        // deck itself, another number one of its entries.
        if (legacy.GetSlot(1) == 1 && value.GetType() == CPV_TYPE_BOOL) {
          TapeloomDeckData data;
          if (!archive() || data.SetFromArchive(*archive()) != korvel::B_NO_ERROR) continue;
          if (entry == 127) {
            data.deckEnabled = value.GetBool();
          } else {
            TapeloomDeckEntryRef* e = data.entries.GetValue(entry);
            if (e && (*e)()) (*e)()->enabled = value.GetBool();
          }
          ControlPointValue archived;
          if (!ArchiveTapeloomDeckData(data, archived)) continue;
          value = archived;
        }
        ControlPointAddress converted;
        ControlPointValue convertedValue;
        if (ConvertFromLegacy(legacy, converted, &value, &convertedValue, nullptr) >= 0) {
          SetVirtualControlPoint(converted, convertedValue, true);
        }
      }
    }
  }
}

// Packs deck data into the compressed message that a Media point holds; InflatedMedia and
// SetFromArchive reverse it. out is written only on success, so on false the caller must not use
// it as deck data.
bool ArchiveTapeloomDeckData(const TapeloomDeckData& data, ControlPointValue& out) {
  korvel::MessageRef archive = korvel::GetMessageFromPool(TAPELOOM_DECK_DATA_TYPE_CODE);
  if (!archive() || data.SaveToArchive(*archive()) != korvel::B_NO_ERROR) return false;
  korvel::MessageRef deflated = korvel::DeflateMessage(archive, 9);
  if (!deflated()) return false;
  out.SetMessage(deflated);
  return true;
}

}  // namespace vexo
