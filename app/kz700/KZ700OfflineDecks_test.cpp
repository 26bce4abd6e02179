/*
 * These tests play Tapeloom decks without any hardware, against a scheduler in pure-virtual mode
 * whose clock moves only when a test moves it. A test builds deck data, packs it into a message
 * and stores it as the Media point of a deck; the scheduler then derives track and deck points,
 * which the test reads back from the virtual table. Playback follows from setting Status, Hold and
 * Position and then advancing the clock, at 48000 samples a second. File lengths come from drive
 * listings that the tests write into a temporary folder.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/controlpoints/Config.h"
#include "app/db/TapeloomDeckEntry.h"
#include "app/db/TapeloomGainEnvelope.h"
#include "app/kz700/KZ700TestSupport.h"
#include "app/kz700/SchedulerTestSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using namespace kz;

// Clock values are in microseconds, while deck positions and durations are in samples.
constexpr int64 kSecond = 1000000;

// A scheduler in pure-virtual mode whose clock the test moves.
class DeckScheduler : public testing::RecordingScheduler {
 public:
  // Type 2 selects pure-virtual mode; ControlDecksByKey later sets it to 0 to leave that mode.
  DeckScheduler() { SetVirtualControlPoint(ControlPointAddress(System, Type), MakeInt32Value(2), false); }
  // Reading the member instead of a real clock makes the elapsed time, and so the sample
  // positions, exact on each run.
  uint64 GetSchedulerRunTime() const override { return now; }
  // Moves the clock on and pulses.
  void Advance(int64 micros) {
    now += static_cast<uint64>(micros);
    Pulse(now, now);
  }
  // The start is well above zero, so a time of 0 can't be confused with the current time.
  uint64 now = 1000 * kSecond;
};

ControlPointAddress DeckPoint(int16 keyword, int16 u, int16 d) {
  return ControlPointAddress(Tapeloom, Deck, keyword, u, d);
}
ControlPointAddress TrackPoint(int16 keyword, int16 u, int16 track) {
  return ControlPointAddress(Tapeloom, Track, keyword, u, track);
}

// A missing value and one of another type both give -999. Expecting 0 therefore also proves that
// an INT64 was really stored, not merely that nothing is there.
int64 StoredInt64(const DeckScheduler& s, const ControlPointAddress& a) {
  const ControlPointValue* v = s.GetVirtualControlPointTable().GetValue(a);
  return (v && v->GetType() == CPV_TYPE_INT64) ? v->GetInt64() : -999;
}
int32 StoredInt32(const DeckScheduler& s, const ControlPointAddress& a) {
  const ControlPointValue* v = s.GetVirtualControlPointTable().GetValue(a);
  return (v && v->GetType() == CPV_TYPE_INT32) ? v->GetInt32() : -999;
}

// playAt and hint are in samples. A hint of -1 gives no length, so the scheduler has to find one
// itself.
TapeloomDeckEntryRef MakeEntry(uint8 action, const char* argument, int64 playAt, int64 hint) {
  TapeloomDeckEntryRef e(new TapeloomDeckEntry);
  e()->action = action;
  (void)e()->argument.SetCstr(argument);
  e()->playAt = playAt;
  e()->lengthHint = hint;
  return e;
}

// Packs the deck the way the Media point carries it: archived into a message, then deflated. The
// check inside is an EXPECT because ASSERT macros need a function that returns void.
ControlPointValue MediaOf(const TapeloomDeckData& data) {
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  EXPECT_EQ(0, data.SaveToArchive(*archive()));
  ControlPointValue value;
  value.SetMessage(korvel::DeflateMessage(archive, 9));
  return value;
}

void ApplyDeck(DeckScheduler& s, int16 u, int16 d, const TapeloomDeckData& data) {
  s.SetVirtualControlPoint(DeckPoint(Media, u, d), MediaOf(data), true);
}

// Covers the sample arithmetic, the pulse times and the return to 0 on a stop.
TEST(SchedulerDecks, OneSecondIsFortyEightThousandSamples) {
  DeckScheduler s;
  s.SetVirtualControlPoint(DeckPoint(Status, 0, 1), MakeInt32Value(2), true);
  ASSERT_TRUE(s.IsFakeDeckRunning(0, 1));
  // A running deck asks for its next pulse 100000 microseconds ahead; once stopped, the same call
  // gives the largest uint64, meaning no pulse is wanted.
  EXPECT_EQ(s.now + 100000, s.GetPulseTime(s.now, 0));
  s.Advance(kSecond);
  EXPECT_EQ(48000, StoredInt64(s, DeckPoint(Position, 0, 1)));
  // Ten pulses of 100.007 ms: each rounds its 4800.336 samples toward zero on its own.
  for (int i = 0; i < 10; i++) s.Advance(100000 + 7);
  // Ten steps of 4800 samples add 48000 to the 48000 already played. Rounding only the total would
  // give 48003, so this pins down the rounding per pulse.
  EXPECT_EQ(96000, StoredInt64(s, DeckPoint(Position, 0, 1)));

  // Setting Status to 0 stops the deck and takes it back to 0.
  s.SetVirtualControlPoint(DeckPoint(Status, 0, 1), MakeInt32Value(0), true);
  EXPECT_FALSE(s.IsFakeDeckRunning(0, 1));
  EXPECT_EQ(0, StoredInt64(s, DeckPoint(Position, 0, 1)));
  EXPECT_EQ(~uint64(0), s.GetPulseTime(s.now, 0));
}

// Status 2 is kept while Hold is set: clearing Hold is enough to start the deck, with no second
// Status write.
TEST(SchedulerDecks, HoldBlocksPlaybackUntilCleared) {
  DeckScheduler s;
  s.SetVirtualControlPoint(DeckPoint(Hold, 0, 0), MakeBoolValue(true), true);
  s.SetVirtualControlPoint(DeckPoint(Status, 0, 0), MakeInt32Value(2), true);
  EXPECT_FALSE(s.IsFakeDeckRunning(0, 0));
  s.SetVirtualControlPoint(DeckPoint(Hold, 0, 0), MakeBoolValue(false), true);
  EXPECT_TRUE(s.IsFakeDeckRunning(0, 0));
}

TEST(SchedulerDecks, CueFiresOnceAndNotWhenLocatedPast) {
  DeckScheduler s;
  TapeloomDeckData data;
  data.onCompleteAction = 4;  // Continue: keeps running
  (void)data.entries.Put(1, MakeEntry(9, "12", 24000, -1));
  ApplyDeck(s, 0, 0, data);
  // The cue has no length hint, yet its track gets 4800 samples, a tenth of a second. The deck
  // then ends at 24000 + 4800 = 28800, which is the deck duration checked below.
  EXPECT_EQ(4800, StoredInt64(s, TrackPoint(Duration, 0, 1)));
  const ControlPointValue* label = s.GetVirtualControlPointTable().GetValue(TrackPoint(Label, 0, 1));
  ASSERT_NE(nullptr, label);
  EXPECT_STREQ("Recall Cue #12", label->GetString().Cstr());
  EXPECT_EQ(28800, StoredInt64(s, DeckPoint(Duration, 0, 0)));

  s.SetVirtualControlPoint(DeckPoint(Position, 0, 0), MakeInt64Value(0), true);
  s.SetVirtualControlPoint(DeckPoint(Status, 0, 0), MakeInt32Value(2), true);
  // 400000 microseconds are 19200 samples, short of the cue at 24000. The next 200000 bring the
  // deck to 28800, across the cue and exactly to the deck's end, which is why the deck must be set
  // to continue.
  s.Advance(400000);  // 19200: before the cue
  EXPECT_TRUE(s.recalls.empty());
  s.Advance(200000);  // 28800: passes it
  ASSERT_EQ(1u, s.recalls.size());
  EXPECT_EQ(12u, s.recalls[0].second);
  s.Advance(200000);
  EXPECT_EQ(1u, s.recalls.size()) << "fires once";

  // A locate that jumps over the offset does not fire it.
  s.SetVirtualControlPoint(DeckPoint(Position, 0, 0), MakeInt64Value(0), true);
  // The jump back to 0 puts the cue ahead of the deck again, so this locate really crosses 24000.
  // Playback then goes on from 30000 and must leave the recall count at 1.
  s.SetVirtualControlPoint(DeckPoint(Position, 0, 0), MakeInt64Value(30000), true);
  s.Advance(100000);
  EXPECT_EQ(1u, s.recalls.size());

  // A negative number shows as unset.
  TapeloomDeckData unset;
  (void)unset.entries.Put(2, MakeEntry(10, "-3", 0, -1));
  ApplyDeck(s, 0, 3, unset);
  // Each deck owns 128 track numbers, so entry 2 of deck 3 is track 3 * 128 + 2 = 386.
  label = s.GetVirtualControlPointTable().GetValue(TrackPoint(Label, 0, 3 * 128 + 2));
  ASSERT_NE(nullptr, label);
  EXPECT_STREQ("Recall Subcue #(unset)", label->GetString().Cstr());
}

// Runs one deck past its end for several complete actions and checks run state, Status and
// Position, then tries the action that clears the deck.
TEST(SchedulerDecks, OnCompleteActions) {
  struct Case {
    int32 onComplete;
    bool running;
    int32 status;
    int64 position;  // -1: at or past the end
  };
  // Action 0 stops and rewinds, 1 stops where the deck is, 4 runs on with Status 2, and 9 ends up
  // the same as 0.
  const Case cases[] = {
      {0, false, 0, 0}, {1, false, 0, -1}, {4, true, 2, -1}, {9, false, 0, 0},
  };
  for (const Case& c : cases) {
    DeckScheduler s;
    TapeloomDeckData data;
    data.onCompleteAction = c.onComplete;
    (void)data.entries.Put(1, MakeEntry(5, "", 0, 48000));
    ApplyDeck(s, 0, 0, data);
    ASSERT_EQ(48000, StoredInt64(s, DeckPoint(Duration, 0, 0)));
    s.SetVirtualControlPoint(DeckPoint(Status, 0, 0), MakeInt32Value(2), true);
    // 1.05 seconds are 50400 samples, so a single pulse carries the deck beyond its end at 48000.
    s.Advance(kSecond + 50000);
    EXPECT_EQ(c.running, s.IsFakeDeckRunning(0, 0)) << c.onComplete;
    EXPECT_EQ(c.status, StoredInt32(s, DeckPoint(Status, 0, 0))) << c.onComplete;
    const int64 at = StoredInt64(s, DeckPoint(Position, 0, 0));
    // Only a lower bound is checked here, which leaves open whether the deck stops at 48000 or at
    // the 50400 the pulse reached.
    if (c.position < 0) {
      EXPECT_GE(at, 48000) << c.onComplete;
    } else {
      EXPECT_EQ(c.position, at) << c.onComplete;
    }
  }

  // Clear Deck empties the deck data and publishes it again.
  DeckScheduler s;
  TapeloomDeckData data;
  data.onCompleteAction = 2;
  (void)data.entries.Put(1, MakeEntry(5, "", 0, 4800));
  ApplyDeck(s, 0, 0, data);
  s.SetVirtualControlPoint(DeckPoint(Status, 0, 0), MakeInt32Value(2), true);
  // 200000 microseconds are 9600 samples, twice the length of the deck, so the complete action is
  // due in this pulse.
  s.Advance(200000);
  EXPECT_FALSE(s.IsFakeDeckRunning(0, 0));
  const ControlPointValue* media = s.GetVirtualControlPointTable().GetValue(DeckPoint(Media, 0, 0));
  ASSERT_NE(nullptr, media);
  TapeloomDeckData back;
  // The Media point is unpacked again, since the clearing has to show in the published data and
  // not just in the scheduler's own state.
  ASSERT_EQ(0, back.SetFromArchive(*korvel::InflateMessage(media->GetMessage())()));
  EXPECT_TRUE(back.entries.IsEmpty());
  EXPECT_EQ(0, StoredInt64(s, DeckPoint(Duration, 0, 0)));
}

// A private folder with the virtual drive of unit 0 on drive 0.
class OKVDiskFolder {
 public:
  OKVDiskFolder() {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array. If it
    // fails, path stays empty.
    char pattern[] = "/tmp/okvdisk_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made) path = std::string(made) + "/";
  }
  ~OKVDiskFolder() {
    // Only files made through Write are deleted, and rmdir needs an empty folder. A file written
    // twice is listed twice; its second unlink fails and is ignored.
    for (const std::string& f : files) (void)unlink(f.c_str());
    if (!path.empty()) (void)rmdir(path.c_str());
  }
  // The caller picks the modification time, so a rewrite within the same second still counts as a
  // change and the tests need not sleep.
  std::string Write(const char* name, const std::vector<uint8>& bytes, time_t modTime) {
    const std::string file = path + name;
    // The stream is a temporary that closes at the end of this statement. It has to be closed
    // before the time is set, or a late flush would replace that time with the current one.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    struct timespec times[2] = {{modTime, 0}, {modTime, 0}};
    (void)utimensat(AT_FDCWD, file.c_str(), times, 0);
    files.push_back(file);
    return file;
  }
  std::string path;
  std::vector<std::string> files;
};

// The drive listing: a file "song.wav" of 96000 samples and 2 channels at the top, and one of
// 1000 samples inside the folder "show".
std::vector<uint8> ListingBytes(int64 songSamples, bool deflate) {
  // A file is a message with its sample count in ".s" and optionally its channels in ".c"; a
  // folder is a message that holds further named messages.
  korvel::MessageRef root = korvel::GetMessageFromPool();
  korvel::MessageRef song = korvel::GetMessageFromPool();
  (void)song()->AddInt64(".s", songSamples);
  (void)song()->AddInt8(".c", 2);
  (void)root()->AddMessage("song.wav", song);
  korvel::MessageRef show = korvel::GetMessageFromPool();
  korvel::MessageRef intro = korvel::GetMessageFromPool();
  (void)intro()->AddInt64(".s", 1000);
  (void)show()->AddMessage("intro.wav", intro);
  (void)root()->AddMessage("show", show);
  // Both forms are used by the tests, so the reader is exercised with a plain listing and with a
  // deflated one.
  korvel::MessageRef out = deflate ? korvel::DeflateMessage(root, 9) : root;
  std::vector<uint8> bytes(out()->FlattenedSize());
  out()->Flatten(bytes.data());
  return bytes;
}

// The single entry has no length hint, so a length found on its track must come from a drive
// listing.
TapeloomDeckData FileDeck(const char* file) {
  TapeloomDeckData data;
  (void)data.entries.Put(0, MakeEntry(0, file, 0, -1));
  return data;
}

TEST(SchedulerDecks, FixtureFoundThroughTheDefaultSearchPath) {
  OKVDiskFolder folder;
  ASSERT_FALSE(folder.path.empty());
  // The file name counts units from 1 and drives from 0: unit 0, drive 0 is "tplm-1-scsi-0".
  folder.Write("tplm-1-scsi-0.okvDisk", ListingBytes(96000, true), 1000);
  DeckScheduler s;
  s.SetOKVDiskFolder(korvel::String(folder.path.c_str()));
  ApplyDeck(s, 0, 0, FileDeck("song.wav"));
  EXPECT_EQ(1u, s.GetNumDiskListings());
  EXPECT_EQ(96000, StoredInt64(s, TrackPoint(Duration, 0, 0)));
  // On a track point, Count holds the number of channels.
  EXPECT_EQ(2, StoredInt32(s, TrackPoint(Count, 0, 0)));
  const ControlPointValue* label = s.GetVirtualControlPointTable().GetValue(TrackPoint(Label, 0, 0));
  ASSERT_NE(nullptr, label);
  EXPECT_STREQ("song.wav", label->GetString().Cstr());
  EXPECT_EQ(96000, StoredInt64(s, DeckPoint(Duration, 0, 0)));

  // A folder inside the drive, and a pattern; channels default to 1.
  ApplyDeck(s, 0, 1, FileDeck("sh*/intro.wav"));
  // Entry 0 of deck 1 is track 1 * 128 + 0 = 128.
  EXPECT_EQ(1000, StoredInt64(s, TrackPoint(Duration, 0, 128)));
  EXPECT_EQ(1, StoredInt32(s, TrackPoint(Count, 0, 128)));

  // Unit 1 has no drive file: the length hint stands.
  TapeloomDeckData other = FileDeck("song.wav");
  // The entry is changed in place through the reference held by the table, before the deck is
  // applied.
  other.entries.GetValue(0)->GetItemPointer()->lengthHint = 777;
  ApplyDeck(s, 1, 0, other);
  EXPECT_EQ(777, StoredInt64(s, TrackPoint(Duration, 1, 0)));

  // A search path whose pieces do not match finds nothing and keeps the caller's values.
  s.SetVirtualControlPoint(ControlPointAddress(Tapeloom, Media, Path),
                           MakeStringValue("/media/*/tplmaudio:/mnt/scsi9/tplmaudio"), true);
  // The three variables are both input and output. Their start values differ from the listing's
  // 96000 and 2, so a lookup that succeeded by mistake would show.
  int64 length = 55;
  korvel::String name("kept");
  uint32 channels = 3;
  s.GetVirtualFileInfo(0, *MakeEntry(0, "song.wav", 0, -1)(), length, name, channels);
  EXPECT_EQ(55, length);
  EXPECT_STREQ("kept", name.Cstr());
  EXPECT_EQ(3u, channels);
}

// A changed modification time triggers a new read, and each step applies a different deck so that
// its track shows which listing was used.
TEST(SchedulerDecks, CorruptDiskFileKeepsTheOldListing) {
  OKVDiskFolder folder;
  ASSERT_FALSE(folder.path.empty());
  folder.Write("tplm-1-scsi-0.okvDisk", ListingBytes(96000, false), 1000);
  DeckScheduler s;
  s.SetOKVDiskFolder(korvel::String(folder.path.c_str()));
  ApplyDeck(s, 0, 0, FileDeck("song.wav"));
  ASSERT_EQ(96000, StoredInt64(s, TrackPoint(Duration, 0, 0)));

  // The file changes into garbage: the error is logged and the old listing stays in use.
  std::vector<uint8> corrupt = ListingBytes(50, true);
  // Half of a deflated message can't be restored. Its 50 samples must not turn up below.
  corrupt.resize(corrupt.size() / 2);
  folder.Write("tplm-1-scsi-0.okvDisk", corrupt, 2000);
  testing::ScopedSysexLog log;
  ApplyDeck(s, 0, 1, FileDeck("song.wav"));
  // The count is exactly one, so a repeated report for the same bad file would fail the test.
  EXPECT_EQ(1u, log.Count("Error reading file [" + folder.path + "tplm-1-scsi-0.okvDisk]!"));
  EXPECT_EQ(96000, StoredInt64(s, TrackPoint(Duration, 0, 128)));

  // A good file with a new time is read again.
  folder.Write("tplm-1-scsi-0.okvDisk", ListingBytes(123, true), 3000);
  ApplyDeck(s, 0, 2, FileDeck("song.wav"));
  // Entry 0 of deck 2 is track 256, and 123 can only come from the third file.
  EXPECT_EQ(123, StoredInt64(s, TrackPoint(Duration, 0, 256)));
}

// Bad Media data must leave the points derived from the previous deck alone, although the Media
// point itself takes the new value.
TEST(SchedulerDecks, MediaThatDoesNotRestoreIsIgnored) {
  DeckScheduler s;
  ApplyDeck(s, 0, 0, FileDeck("song.wav"));
  const uint32 before = s.GetVirtualControlPointTable().GetNumItems();
  korvel::MessageRef bogus = korvel::GetMessageFromPool();
  (void)bogus()->AddString("tld_e", "not an entry");
  ControlPointValue value;
  value.SetMessage(bogus);
  s.SetVirtualControlPoint(DeckPoint(Media, 0, 0), value, true);
  const ControlPointValue* media = s.GetVirtualControlPointTable().GetValue(DeckPoint(Media, 0, 0));
  ASSERT_NE(nullptr, media);
  // Compares message pointers: the table holds the very message that was set.
  EXPECT_EQ(bogus(), media->GetMessage()()) << "the stored value still changes";
  // The table keeps its size, so no derived point was dropped or added.
  EXPECT_EQ(before, s.GetVirtualControlPointTable().GetNumItems());
}

ControlPointValue ConfigWithUnits(const char* units) {
  // The qualifier is needed because the kz tokens, also in scope here, include a Config of their
  // own.
  ConfigRef config(new vexo::Config);
  IndexRangeSet set;
  EXPECT_EQ(0, set.FromString(korvel::String(units), false));
  (void)config()->GetSingleMappings().Put(ControlPointAddress(Tapeloom), set);
  ControlPointValue value;
  value.SetConfig(config);
  return value;
}

TEST(SchedulerDecks, ControlDecksByKey) {
  DeckScheduler s;
  // Unit 0 has to be listed in the configuration under Tapeloom for the deck commands below to
  // reach it.
  s.SetVirtualControlPoint(ControlPointAddress(System, kz::Config), ConfigWithUnits("0"), true);
  TapeloomDeckData data;
  (void)data.deckKey.SetCstr("band");
  for (int16 d = 0; d < 4; d++) ApplyDeck(s, 0, d, data);
  for (int16 d = 0; d < 4; d++) s.SetVirtualControlPoint(DeckPoint(Position, 0, d), MakeInt64Value(1000), true);

  const int64 kUnsetPosition = TAPELOOM_ENDLESS;
  // '~' moves the position forward: 1000 + 500 = 1500. The deck list counts from 1, so "1-2" means
  // decks 0 and 1, and deck 2 stays at 1000.
  s.FakeControlDecksByKey('~', 0, 500, korvel::String("b*"), korvel::String(), korvel::String("1-2"));
  EXPECT_EQ(1500, StoredInt64(s, DeckPoint(Position, 0, 0)));
  EXPECT_EQ(1500, StoredInt64(s, DeckPoint(Position, 0, 1)));
  EXPECT_EQ(1000, StoredInt64(s, DeckPoint(Position, 0, 2)));

  // '}' moves the position back: 1500 - 1200 = 300 on deck 0. The empty deck list addresses all
  // four decks.
  s.FakeControlDecksByKey('}', 0, 1200, korvel::String("band"), korvel::String(), korvel::String());
  EXPECT_EQ(300, StoredInt64(s, DeckPoint(Position, 0, 0)));
  EXPECT_EQ(0, StoredInt64(s, DeckPoint(Position, 0, 2))) << "1000 - 1200 lands at 0";
  EXPECT_EQ(0, StoredInt64(s, DeckPoint(Position, 0, 3)));

  // Command 2 starts decks. The list "2" picks deck 1 only, and TAPELOOM_ENDLESS stands for no
  // position given.
  s.FakeControlDecksByKey(2, 0, kUnsetPosition, korvel::String("band"), korvel::String(),
                          korvel::String("2"));
  EXPECT_TRUE(s.IsFakeDeckRunning(0, 1));
  EXPECT_FALSE(s.IsFakeDeckRunning(0, 0));
  s.FakeControlDecksByKey(2, 0, kUnsetPosition, korvel::String("other"), korvel::String(),
                          korvel::String());
  EXPECT_FALSE(s.IsFakeDeckRunning(0, 0)) << "the pattern does not match";

  // Outside pure-virtual mode nothing is simulated.
  s.SetVirtualControlPoint(ControlPointAddress(System, Type), MakeInt32Value(0), false);
  // The key "*" would match each deck, so only the mode can explain that deck 0 stays at 300.
  s.FakeControlDecksByKey('~', 0, 500, korvel::String("*"), korvel::String(), korvel::String());
  EXPECT_EQ(300, StoredInt64(s, DeckPoint(Position, 0, 0)));
  s.Pulse(s.now + kSecond, 0);
  EXPECT_FALSE(s.IsFakeDeckRunning(0, 1)) << "the pulse forgets running decks";
}

// Compares the two ways to empty the decks: the reset removes Tapeloom points and running decks,
// and the flush drops the drive listings as well. A System label must outlive both.
TEST(SchedulerDecks, ResetAndFlushEmptyTheTapeloomPoints) {
  OKVDiskFolder folder;
  folder.Write("tplm-1-scsi-0.okvDisk", ListingBytes(96000, true), 1000);
  DeckScheduler s;
  s.SetOKVDiskFolder(korvel::String(folder.path.c_str()));
  const ControlPointAddress label(System, Label, 1);
  s.SetVirtualControlPoint(label, MakeStringValue("Main"), false);
  ApplyDeck(s, 0, 0, FileDeck("song.wav"));
  s.SetVirtualControlPoint(DeckPoint(Status, 0, 0), MakeInt32Value(2), true);
  ASSERT_TRUE(s.IsFakeDeckRunning(0, 0));

  // Counts by the first slot, so deck, track and other Tapeloom points are all included.
  auto tapeloomPoints = [&s]() {
    uint32 n = 0;
    for (auto it = s.GetVirtualControlPointTable().GetIterator(); it.HasData();) {
      n += (it.GetNextKey()->GetSlot(0) == Tapeloom) ? 1 : 0;
    }
    return n;
  };
  // Without this check, the later count of 0 could pass on a table that never held such points.
  ASSERT_GT(tapeloomPoints(), 0u);
  // Clears what the setup reported, so the check on reported below concerns the reset alone.
  s.Forget();
  s.ResetFakeTapeloomDecks();
  EXPECT_EQ(0u, tapeloomPoints());
  EXPECT_FALSE(s.IsFakeDeckRunning(0, 0));
  EXPECT_TRUE(s.reported.empty()) << "without notification";
  EXPECT_NE(nullptr, s.GetVirtualControlPointTable().GetValue(label));

  ApplyDeck(s, 0, 0, FileDeck("song.wav"));
  ASSERT_GT(tapeloomPoints(), 0u);
  EXPECT_EQ(1u, s.GetNumDiskListings());
  s.FlushOfflineTplmData();
  EXPECT_EQ(0u, tapeloomPoints());
  EXPECT_EQ(0u, s.GetNumDiskListings());
  EXPECT_NE(nullptr, s.GetVirtualControlPointTable().GetValue(label));
}

}  // namespace
}  // namespace vexo
