/*
 * Drives cue shows through the same numbered messages a controller would send and checks what
 * comes back. A test or case builds a ShowFrame, creates lists, cues, subcues and entries with
 * Cue, makes a list active on a player with command 36 and fires it with GO, command 80. Results
 * are read from the return code, the frames collected in sent, the alerts, and the shared state
 * behind them: gDoc, gAuditionExternal and the cue list players. Time moves on through Tick, at
 * about 9.3 ticks to a tenth of a second. Ids and counts travel as two-byte numbers, with 0x3fff
 * standing for no list, cue or follow.
 */
#include <gtest/gtest.h>

#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxShowTestSupport.h"
#include "kz700/prax/PraxTestSupport.h"

namespace prax {
namespace {

using kz700test::Frame;
using testing::Bytes;
using testing::Cat;
using testing::Nibbles;
using testing::ConfigureData;
using testing::kFrameId;
using testing::ShowFrame;
using testing::W;

// The cast to int drops the fraction, so a faded position can be compared exactly with the whole
// number that was sent. Without it, the loops that wait for Level to equal 1500 might not end
// early.
float Level(int input) {
  float v = -1;
  PV44GetValue(0, PV44ControlPointSpec{14, input, 0, 0}, &v);
  return (float)(int)v;  // positions read back with half a step added
}

// A single-entry block of 17/105: value tag 0, the category, one index per list, the wait and
// fade in milliseconds and the value, each as a variable-length number.
Bytes SingleBlock(int category, int i0, int i1, int waitMs, int fadeMs, int value) {
  // The leading 2 is the count of bytes that follow, low seven bits first. 1500 is 11 * 128 + 92
  // and becomes {2, 92, 11}; two seven-bit bytes reach 16383 at most.
  auto var = [](int v) { return Bytes{2, (uint8_t)(v & 0x7F), (uint8_t)((v >> 7) & 0x7F)}; };
  return Cat({{0, 0, 0, (uint8_t)category}, W(1), W(i0), W(1), W(i1), var(waitMs), var(fadeMs),
              var(value)});
}

TEST(PraxShow, ConfigurationClampsThePlayerCount) {
  // The count is held between 1 and 127: a request for 0 still gives one player, and 200 is cut to
  // 127.
  const struct {
    int sent, players;
  } cases[] = {{0, 1}, {3, 3}, {127, 127}, {200, 127}};
  for (const auto& c : cases) {
    ShowFrame f(c.sent);
    EXPECT_EQ(c.players, GetNumCueListPlayers()) << c.sent;
  }
}

// The show is built over the link and GO fades input 0 up, reporting the list and index fired.
TEST(PraxShow, ABuiltShowFadesOnGoAndReports) {
  ShowFrame f(1);
  // The pieces refer to each other by id: list 5 holds entry 3, which names cue 7, which holds
  // subcue 9. The subcue is created by 104 before 105 fills it, and the list is filled before 36
  // puts it on player 0.
  ASSERT_EQ(0, f.Cue(1, W(5)));
  ASSERT_EQ(0, f.Cue(2, Cat({W(7), {0}})));
  ASSERT_EQ(0, f.Cue(104, Cat({W(9), W(1), W(0), W(0), W(0)})));
  ASSERT_EQ(0, f.Cue(105, Cat({W(9), SingleBlock(14, 0, 0, 0, 1000, 1500)})));
  ASSERT_EQ(0, f.Cue(5, Cat({W(7), W(9), W(1), W(0), W(1), W(0)})));
  f.PutEntry(5, 3, 7, 0);
  ASSERT_EQ(0, f.Cue(36, Cat({W(5), {0}})));
  const float before = Level(0);
  ASSERT_EQ(0, f.Cue(80, {0}));
  EXPECT_TRUE(f.Sent(ShowFrame::Report(80, 5, 0)));
  f.Tick();
  const float early = Level(0);
  EXPECT_GT(early, before);
  // One tick must move the level without finishing the fade. 1000 ms is 10 tenths, or 93 ticks, so
  // the bound of 200 ticks below leaves ample room.
  EXPECT_LT(early, 1500);
  for (int i = 0; i < 200 && Level(0) != 1500; i++) f.Tick();
  EXPECT_FLOAT_EQ(1500, Level(0));
  PV44CueListPlayer* p = GetCueListPlayerByIndex(0);
  EXPECT_EQ(7, p->currentCueID);
  EXPECT_EQ(9, p->currentSubcueID);
  // A chord packs the list id into the upper 16 bits and the entry id into the lower 16, so one
  // number names an entry across the whole document.
  EXPECT_EQ((5u << 16) | 3u, p->lastRecalledChord);
}

TEST(PraxShow, ChecksumAndProjectCounts) {
  ShowFrame f;
  EXPECT_EQ(0, f.Cue(4, Cat({W(27), W(1)})));
  EXPECT_EQ(0, f.Cue(4, Cat({W(18), W(2)})));
  for (int c = 1; c <= 3; c++) EXPECT_EQ(0, f.Cue(2, Cat({W(c), {0}})));
  EXPECT_EQ(0, f.Cue(1, W(4)));
  EXPECT_EQ(0, f.Cue(103, W(4)));
  // The checksum is taken before the cue's subcue, the external command and the list entry are
  // added below; the counts are read after them.
  EXPECT_EQ(400103002u, GetProjectChecksum());
  EXPECT_EQ(0, f.Cue(5, Cat({W(1), W(1), W(1), W(0), W(0), W(0)})));
  EXPECT_EQ(0, f.Cue(56, Cat({W(2), W(0)})));
  f.PutEntry(4, 1, 1, 0);

  auto answer = [&]() {
    // Emptying sent first matters on the second call, which would otherwise find the answer of the
    // first. The wanted frame has 27 bytes: seven ahead of the data, nine two-byte counts at
    // offsets 7 to 24, and two after them.
    f.sent.clear();
    f.Mix(26);
    for (const Bytes& r : f.sent)
      if (r.size() == 27 && r[3] == 0x10 && r[4] == 0x3E && r[6] == 27)
        return std::vector<int>{r.begin() + 7, r.begin() + 25};
    return std::vector<int>{};
  };
  // subcues, cues, lists, maps, trajectories, sync maps, entries, subcue entries, commands
  EXPECT_EQ((std::vector<int>{2, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0}), answer());
  // With no document the question is still answered, with nine zero counts, and the checksum is 0.
  FreeDocument(gDoc);
  gDoc = nullptr;
  EXPECT_EQ(std::vector<int>(18, 0), answer());
  EXPECT_EQ(0u, GetProjectChecksum());
}

// ---- Transport ----------------------------------------------------------------------------

TEST(PraxTransport, GoOnAnEmptyListAndOnTheLastEntry) {
  ShowFrame f(1);
  ASSERT_EQ(0, f.Cue(1, W(1)));
  ASSERT_EQ(0, f.Cue(36, Cat({W(1), {0}})));
  // The player starts at index 0, which an empty list cannot supply, so GO fails with 15 and sets
  // the next index to -1. The second GO fails the same way, but its alert names -1.
  EXPECT_EQ(15, f.Cue(80, {0}));
  EXPECT_TRUE(f.AlertedWith("Cue Entry 0 not found."));
  EXPECT_EQ(-1, GetCueListPlayerByIndex(0)->nextIndex);
  EXPECT_EQ(15, f.Cue(80, {0}));
  EXPECT_TRUE(f.AlertedWith("Cue Entry -1 not found."));

  f.TwoEntryList();
  ASSERT_EQ(0, f.Cue(40, Cat({W(1), {0}})));  // checked skip to first
  f.sent.clear();
  // The first GO fires index 0 and moves on to 1. The second fires 1 and, having no later entry,
  // stays there, so the third fires 1 again; that gives two reports for index 1.
  for (int fired : {0, 1, 1}) {
    ASSERT_EQ(0, f.Cue(80, {0}));
    EXPECT_TRUE(f.Sent(ShowFrame::Report(80, 1, fired))) << fired;
    EXPECT_EQ(1, GetCueListPlayerByIndex(0)->nextIndex);
  }
  EXPECT_EQ(2, f.CountSent(ShowFrame::Report(80, 1, 1)));
}

TEST(PraxTransport, GoFiresThePlayersNamed) {
  ShowFrame f(3);
  f.TwoEntryList();
  ASSERT_EQ(0, f.Cue(36, Cat({W(1), {127}})));
  // Player numbers are listed one per byte. {0, 2} moves those two and leaves player 1 alone, 127
  // addresses all three, and an empty list means player 0 by itself.
  const struct {
    Bytes players;
    std::vector<int> next;
  } cases[] = {{{0, 2}, {1, 0, 1}}, {{127}, {1, 1, 1}}, {{}, {1, 0, 0}}};
  for (const auto& c : cases) {
    // GO advances the players it fires, so each case starts again from index 0 to make the advance
    // visible.
    for (int p = 0; p < 3; p++) GetCueListPlayerByIndex(p)->nextIndex = 0;
    f.Cue(80, c.players);
    for (int p = 0; p < 3; p++) EXPECT_EQ(c.next[p], GetCueListPlayerByIndex(p)->nextIndex) << p;
  }
}

TEST(PraxTransport, SkipsActiveListsAndStop) {
  ShowFrame f(2);
  f.TwoEntryList();
  ASSERT_EQ(0, f.Cue(84, Cat({W(1), {0}})));
  EXPECT_TRUE(f.Sent(ShowFrame::Report(84, 0x3fff, 0)));  // the player had no list
  PV44CueListPlayer* p = GetCueListPlayerByIndex(0);
  EXPECT_EQ(10, p->nextEntryID);
  // The first 77 steps from index 0 to 1. The second has nowhere to go, yet it succeeds, reports
  // index 1 again and leaves entry 11 as the next one.
  for (int i = 0; i < 2; i++) {
    f.sent.clear();
    EXPECT_EQ(0, f.Cue(77, {0}));
    EXPECT_TRUE(f.Sent(ShowFrame::Report(77, 1, 1)));  // the last entry still reports
    EXPECT_EQ(11, p->nextEntryID);
  }
  EXPECT_EQ(0, f.Cue(78, {0}));
  EXPECT_TRUE(f.Sent(ShowFrame::Report(78, 1, 0)));

  // Setting the list already active cancels nothing; 0x3fff detaches the player.
  ASSERT_GT(p->Schedule(50, [](PV44Scheduler*, void*) {}, nullptr), 0);
  p->generation++;  // the event belongs to an earlier recall
  EXPECT_EQ(0, f.Cue(36, Cat({W(1), {0}})));
  // The pending event survives because list 1 was already active, even though its generation no
  // longer matches the player's. Detaching the player below does remove it.
  EXPECT_EQ(1, ShowFrame::Live(p));
  EXPECT_EQ(0, f.Cue(36, Cat({W(0x3fff), {0}})));
  EXPECT_EQ(-1, p->cueListID);
  EXPECT_EQ(0x3fff, p->nextEntryID);
  EXPECT_EQ(0, ShowFrame::Live(p));

  // STOP without data: every player stops and has its fades cancelled.
  for (int k = 0; k < 2; k++) GetCueListPlayerByIndex(k)->Schedule(50, [](PV44Scheduler*, void*) {}, nullptr);
  // Command 13 with no player bytes reaches both players, unlike GO, where empty data means player
  // 0. NoteOffsFollowTheDurationOrTheStop sends the same command with a player number.
  EXPECT_EQ(0, f.Mix(13));
  for (int k = 0; k < 2; k++) {
    EXPECT_EQ(0u, GetCueListPlayerByIndex(k)->Count()) << k;
    EXPECT_EQ(1, GetCueListPlayerByIndex(k)->fadeMode) << k;
  }
}

TEST(PraxTransport, SubcueRecallMessageLengths) {
  ShowFrame f(1);
  ASSERT_EQ(0, f.Cue(104, Cat({W(9), W(1), W(0), W(0), W(0)})));
  ASSERT_EQ(0, f.Cue(105, Cat({W(9), SingleBlock(14, 1, 0, 0, 0, 1200)})));
  // A 10-byte recall: no wait, fade or index.
  const Bytes tenBytes = Frame(17, kFrameId, 26, W(9));
  ASSERT_EQ(10u, tenBytes.size());
  EXPECT_EQ(0, f.Dispatch(tenBytes));
  // With wait and fade both 0, a single tick is enough for the level to arrive.
  f.Tick();
  EXPECT_FLOAT_EQ(1200, Level(1));
  // One data byte cannot hold a two-byte subcue id, so the recall fails with 10. A frame of seven
  // bytes, with no data at all, is turned away with -1, while a well-formed recall of an id that
  // does not exist gives 11.
  EXPECT_EQ(10, f.Dispatch(Frame(17, kFrameId, 26, {9})));  // 9 bytes
  MIDISysEx seven;
  kz700test::ToSysEx({0xF0, 0x1F, 0x7E, 17, kFrameId, 28, 0xF7}, &seven);
  EXPECT_EQ(-1, PRAX_SysEx(&seven));
  EXPECT_EQ(11, f.Cue(26, W(44)));
}

// ---- Scheduler and recalls ----------------------------------------------------------------

TEST(PraxRecall, ZeroDelayAutoFollowLoopsAreRefused) {
  // Entry 10 follows on to 11 without delay, and 11 follows back to 10 after delayB. At 0 the
  // circle would never yield, so it is refused and nothing stays scheduled. At 1000 the circle is
  // legal, because one timed event is left waiting for entry 10.
  for (int delayB : {0, 1000}) {
    ShowFrame f(1);
    ASSERT_EQ(0, f.Cue(1, W(1)));
    f.PutEntry(1, 10, 0x3fff, 0, 11, 0);
    f.PutEntry(1, 11, 0x3fff, 1, 10, delayB);
    ASSERT_EQ(0, f.Cue(36, Cat({W(1), {0}})));
    ASSERT_EQ(0, f.Cue(80, {0}));
    PV44CueListPlayer* p = GetCueListPlayerByIndex(0);
    EXPECT_EQ(delayB == 0, f.AlertedWith("Autofollows form an infinite, undelayed loop.")) << delayB;
    EXPECT_EQ(delayB == 0 ? 0 : 1, ShowFrame::Live(p));
    if (delayB != 0) {
      EXPECT_EQ((1u << 16) | 10u, p->pendingFollowChord);  // B ran at once and follows with A
      EXPECT_EQ((1u << 16) | 11u, p->lastRecalledChord);
    }
  }
}

// A long zero-delay chain of distinct entries is no loop: every entry fires at once.
TEST(PraxRecall, LongZeroDelayChainsRunThrough) {
  ShowFrame f(1);
  ASSERT_EQ(0, f.Cue(1, W(1)));
  // A follow of 0x3ffe means the next entry in playing order, and 0x3fff ends the chain. Ids run
  // from 100 to 399, so the last recalled chord proves that all 300 entries were reached in the
  // one GO.
  for (int k = 0; k < 300; k++) f.PutEntry(1, 100 + k, 0x3fff, k, k < 299 ? 0x3ffe : 0x3fff, 0);
  ASSERT_EQ(0, f.Cue(36, Cat({W(1), {0}})));
  ASSERT_EQ(0, f.Cue(80, {0}));
  EXPECT_FALSE(f.AlertedWith("Autofollows form"));
  EXPECT_EQ((1u << 16) | 399u, GetCueListPlayerByIndex(0)->lastRecalledChord);
}

TEST(PraxRecall, ACueWithoutOverlapCancelsTheWaitsAndReleasesNotes) {
  for (bool overlap : {false, true}) {
    ShowFrame f(1);
    // Cue 1: a note-on at once held for 5 s, and a note-on after 2 s.
    f.Externals(20, {{1, kFrameId, 0, 50, 0x90, 60, 100}, {1, 63, 20, 50, 0x91, 62, 100}});
    ASSERT_EQ(0, f.Cue(2, Cat({W(1), {0}})));
    ASSERT_EQ(0, f.Cue(5, Cat({W(1), W(20), W(1), W(0), W(0), W(0)})));
    ASSERT_EQ(0, f.Cue(2, Cat({W(2), {(uint8_t)overlap}})));
    ASSERT_EQ(0, f.Cue(28, Cat({W(1), {0}})));
    EXPECT_EQ((std::vector<Bytes>{{0x90, 60, 100}}), f.Shorts());
    PV44CueListPlayer* p = GetCueListPlayerByIndex(0);
    // The two live events are the note-off due after 50 tenths and the second note-on, waiting 20
    // tenths.
    EXPECT_EQ(2, ShowFrame::Live(p));
    const size_t mark = f.sent.size();
    ASSERT_EQ(0, f.Cue(28, Cat({W(2), {0}})));
    if (overlap) {
      EXPECT_TRUE(f.Shorts(mark).empty());
      EXPECT_EQ(2, ShowFrame::Live(p));
    } else {
      // A note-on with velocity 0 is the release. It goes out at once when cue 2 forbids overlap,
      // and the waiting note-on is dropped, so no note is left sounding.
      EXPECT_EQ((std::vector<Bytes>{{0x90, 60, 0}}), f.Shorts(mark));
      EXPECT_EQ(0, ShowFrame::Live(p));
    }
  }
}

TEST(PraxRecall, NoteOffsFollowTheDurationOrTheStop) {
  ShowFrame f(1);
  // The second command is for another frame id and is never sent here, while 63 is accepted as
  // well as this frame's own id. Hence two note-ons, not three.
  f.Externals(20, {{1, kFrameId, 0, 2, 0x92, 64, 90}, {1, kFrameId + 1, 0, 2, 0x93, 65, 90},
                   {1, 63, 0, 0, 0x94, 66, 90}});
  EXPECT_EQ(0, f.Cue(26, W(20)));
  EXPECT_EQ((std::vector<Bytes>{{0x92, 64, 90}, {0x94, 66, 90}}), f.Shorts());
  const size_t mark = f.sent.size();
  for (int t = 0; t < 17; t++) f.Tick();  // 2 tenths = 18 ticks
  EXPECT_EQ((std::vector<Bytes>{{0x94, 66, 0}}), f.Shorts(mark));  // a zero duration: next tick
  f.Tick();
  EXPECT_EQ((std::vector<Bytes>{{0x94, 66, 0}, {0x92, 64, 0}}), f.Shorts(mark));

  // The notes are started again and stopped before any tick, so both note-offs come from the stop
  // and not from a duration running out.
  EXPECT_EQ(0, f.Cue(26, W(20)));
  const size_t stop = f.sent.size();
  EXPECT_EQ(0, f.Mix(13, {0}));
  const std::vector<Bytes> offs = f.Shorts(stop);
  EXPECT_EQ(2u, offs.size());
  EXPECT_EQ(0u, GetCueListPlayerByIndex(0)->Count());
}

// A subcue that recalls itself through a frame sent to this frame: the 17th nesting is refused;
// an instant recall of it from inside is refused as a loop.
TEST(PraxRecall, NestedRecallsOfOneSubcueAreLimited) {
  const struct {
    int command;
    Bytes tail;
    const char* alert;
  } cases[] = {{26, {}, "recall recursion limit (16) reached!"},
               {31, {0, 0, 0}, "because doing so would cause an infinite loop!"}};
  for (const auto& c : cases) {
    ShowFrame f(1);
    ASSERT_EQ(0, f.Cue(4, Cat({W(18), W(30)})));
    const Bytes self = Frame(17, kFrameId, c.command, Cat({W(30), c.tail}));
    // The record for command 70 is the subcue id, the position, four bytes ending in the port, the
    // wait, the duration and the payload size, followed by the payload and the end marker 0x55.
    // Each payload byte is split into two nibbles, low one first, since data inside a system
    // exclusive message must stay below 0x80: 0xF0 becomes 0x00, 0x0F.
    Bytes rec = Cat({W(30), W(0), {9, kFrameId, 0, 1}, W(0), W(0), W((int)self.size())});
    for (uint8_t b : self) rec.insert(rec.end(), {(uint8_t)(b & 0x0F), (uint8_t)(b >> 4)});
    rec.push_back(0x55);
    ASSERT_EQ(0, f.Cue(70, rec));
    EXPECT_EQ(0, f.Cue(26, W(30)));
    EXPECT_TRUE(f.AlertedWith(c.alert)) << c.command;
    // The depth must return to 0 after a refusal too; a count left over would bring later recalls
    // closer to the limit.
    EXPECT_EQ(0, PRAX_RecallDepth());
    // With command 26, sixteen nested recalls each send the frame before the seventeenth is
    // refused. With 31 the outer recall sends it once, and the instant recall inside is refused
    // straight away.
    EXPECT_EQ(c.command == 26 ? 16 : 1, f.CountSent(self)) << c.command;
  }
}

// A chain of distinct subcues, each recalling the next, stops at the overall depth limit.
TEST(PraxRecall, ChainsOfDistinctSubcuesStopAtTheDepthLimit) {
  ShowFrame f(1);
  // Subcue s sends a recall of s + 1. No subcue repeats, so the limit of 16 on a single subcue
  // does not apply and the overall depth of 64 stops the chain at subcue 65. Building 70 keeps the
  // end of the chain out of reach.
  for (int s = 1; s <= 70; s++) {
    ASSERT_EQ(0, f.Cue(4, Cat({W(18), W(s)})));
    const Bytes next = Frame(17, kFrameId, 26, W(s + 1));
    Bytes rec = Cat({W(s), W(0), {9, kFrameId, 0, 1}, W(0), W(0), W((int)next.size())});
    for (uint8_t b : next) rec.insert(rec.end(), {(uint8_t)(b & 0x0F), (uint8_t)(b >> 4)});
    rec.push_back(0x55);
    ASSERT_EQ(0, f.Cue(70, rec));
  }
  EXPECT_EQ(0, f.Cue(26, W(1)));
  EXPECT_TRUE(f.AlertedWith("Couldn't recall subcue #65, recall depth limit (64) reached!"));
  EXPECT_EQ(0, PRAX_RecallDepth());
}

// Frames a recall sends to this frame that delete what it is walking, or rebuild the players,
// leave the recall safe: it stops, or the configuration is refused.
TEST(PraxRecall, SelfSentFramesCannotPullTheShowAway) {
  // The first three frames remove things the running recall depends on, the third by starting a
  // new document. The fourth asks for a new configuration, which would replace the players in
  // mid-recall, so it is refused and the player count stays 1.
  const struct {
    Bytes frame;
    const char* alert;
  } cases[] = {{Frame(17, kFrameId, 100, W(20)), nullptr},
               {Frame(17, kFrameId, 98, W(1)), nullptr},
               {Frame(17, kFrameId, 0, {}), nullptr},
               {Frame(16, kFrameId, 0, ConfigureData(8, 4, 3, 4, 5)), "refused while a recall is in progress"}};
  for (const auto& c : cases) {
    ShowFrame f(1);
    ASSERT_EQ(0, f.Cue(4, Cat({W(18), W(20)})));
    Bytes rec = Cat({W(20), W(0), {9, kFrameId, 0, 1}, W(0), W(0), W((int)c.frame.size())});
    for (uint8_t b : c.frame) rec.insert(rec.end(), {(uint8_t)(b & 0x0F), (uint8_t)(b >> 4)});
    rec.push_back(0x55);
    ASSERT_EQ(0, f.Cue(70, rec));
    // This second command at position 1 gives the walk something left to do after the first
    // command's frame has changed the show.
    ASSERT_EQ(0, f.Cue(70, Cat({W(20), W(1), {1, kFrameId, 0, 1}, W(0), W(1), W(0),
                                Nibbles({0x90, 60, 100, 0, 0, 0}), {0x55}})));
    ASSERT_EQ(0, f.Cue(2, Cat({W(1), {0}})));
    ASSERT_EQ(0, f.Cue(5, Cat({W(1), W(20), W(1), W(0), W(0), W(0)})));
    ASSERT_EQ(0, f.Cue(1, W(1)));
    // Entry 10 also follows on to entry 11 after a delay, so a scheduled follow has to cope with
    // the changed show as well as the recall itself.
    f.PutEntry(1, 10, 1, 0, 0x3ffe, 100);
    f.PutEntry(1, 11, 1, 1);
    ASSERT_EQ(0, f.Cue(36, Cat({W(1), {0}})));
    f.Cue(80, {0});
    for (int t = 0; t < 20; t++) f.Tick();
    if (c.alert != nullptr) {
      EXPECT_TRUE(f.AlertedWith(c.alert));
      EXPECT_EQ(1, GetNumCueListPlayers());
    }
    EXPECT_EQ(0, PRAX_RecallDepth());
  }
}

// Audition commands wait on player 0 while the mixer runs; dropped unsent (a cue without
// overlap clears the player) they are freed, sent they are freed too.
TEST(PraxRecall, AuditionCommandsAreSentOrFreed) {
  ShowFrame f(1);
  const Bytes note = Cat({{1, kFrameId, 0, 1}, W(10), W(1), W(0), Nibbles({0x95, 70, 80, 0, 0, 0}), {0x55}});
  ASSERT_EQ(0, f.Cue(94, Cat({W(0), note})));
  ASSERT_EQ(0, f.Cue(94, Cat({W(1), note})));
  EXPECT_EQ(0, f.Cue(95));
  // Command 95 hands the commands over: the audition list is empty afterwards, and the two waiting
  // events on player 0 are what is left of them.
  EXPECT_EQ(0, gAuditionExternal->commands.count);
  EXPECT_EQ(2, ShowFrame::Live(GetCueListPlayerByIndex(0)));
  // The wait of 10 tenths is 93 ticks, within the bound of 200. The loop ends at the first tick
  // that sends a note, so finding both shows that they left on the same tick.
  for (int t = 0; t < 200 && f.Shorts().empty(); t++) f.Tick();
  EXPECT_EQ((std::vector<Bytes>{{0x95, 70, 80}, {0x95, 70, 80}}), f.Shorts());
  ASSERT_EQ(0, f.Cue(94, Cat({W(0), note})));
  EXPECT_EQ(0, f.Cue(95));
  ASSERT_EQ(0, f.Cue(2, Cat({W(1), {0}})));
  ASSERT_EQ(0, f.Cue(28, Cat({W(1), {0}})));  // no overlap: the waiting command goes unsent
  EXPECT_EQ(0, ShowFrame::Live(GetCueListPlayerByIndex(0)));
}

TEST(PraxRecall, ExternalsForOtherFramesAreNotSent) {
  ShowFrame f(1);
  f.Externals(20, {{2, kFrameId + 1, 0, 0, 0x80, 1, 2}, {3, 63, 0, 0, 0x90, 3, 4},
                   {4, kFrameId, 0, 0, 0xA0, 5, 6}, {4, kFrameId, 0, 0, 0xA0, 7, 8}});
  ASSERT_EQ(0, f.Cue(63, Cat({W(20), W(3), {0}})));  // port 0: never sent
  EXPECT_EQ(0, f.Cue(26, W(20)));
  EXPECT_EQ((std::vector<Bytes>{{0x90, 3, 4}, {0xA0, 5, 6}}), f.Shorts());
}

// A mixer subcue over each of its queues, with an isolated input among the ranges.
TEST(PraxRecall, MixerSubcueRecallsEveryQueue) {
  ShowFrame f(1);
  PV44SetParamValue(PV44ControlPointSpec{97, 3, 1, 0}, 1);  // input 3 isolated
  // An index list starts with the count of numbers that follow. A number with 0x2000 set opens a
  // range that the next number closes, so {0x2000 | 0, 3} counts as two numbers but covers indices
  // 0 to 3.
  auto list = [](std::initializer_list<int> v) {
    Bytes b = W((int)v.size());
    for (int x : v) b = Cat({b, W(x)});
    return b;
  };
  // Wait and fade are one-byte zeros, then comes a two-byte value: 1100 is 8 * 128 + 76, sent as
  // {2, 76, 8}.
  auto value = [](int v) { return Bytes{1, 0, 1, 0, 2, (uint8_t)(v & 0x7F), (uint8_t)(v >> 7)}; };
  ASSERT_EQ(0, f.Cue(104, Cat({W(9), W(0), W(1), W(1), W(1)})));
  // Linear over index0 (input levels 0-3), linear over index1 (bus 1's matrix levels of inputs
  // 2-3), planar (input levels 4 and 6-7).
  ASSERT_EQ(0, f.Cue(105, Cat({W(9), {0, 1, 0, 14}, list({0x2000 | 0, 3}), list({0}), value(1100),
                               {0, 2, 0, 55}, list({1}), list({0x2000 | 2, 3}), value(1300),
                               {0, 3, 0, 14}, list({4, 0x2000 | 6, 7}), list({0}), value(1400)})));
  // The cast relies on 104 having created subcue 9 as a mixer subcue. Both linear blocks land in
  // one array, where orientation tells them apart: false runs over index0, true over index1.
  auto* s = static_cast<MixerParameterSubcue*>(Doc_FindSubcueByID(9));
  ASSERT_EQ(2u, s->linears.GetNumItems());
  ASSERT_EQ(1u, s->planars.GetNumItems());
  EXPECT_FALSE(s->linears[0].orientation);
  EXPECT_TRUE(s->linears[1].orientation);
  EXPECT_EQ(0, f.Cue(31, Cat({W(9), W(0), {0}})));
  // A -1 marks inputs that must not take the block's value: 3 is inside the first range but
  // isolated, and 5 lies between 4 and the range 6 to 7. They are checked separately below. No
  // tick is needed, because 31 applies the values before it returns.
  const float want[8] = {1100, 1100, 1100, -1, 1400, -1, 1400, 1400};
  for (int i = 0; i < 8; i++)
    if (want[i] > 0) {
      EXPECT_FLOAT_EQ(want[i], Level(i)) << i;
    }
  EXPECT_NE(1100, Level(3));
  EXPECT_NE(1400, Level(5));
  // Isolating input 3 held back its own level but not its matrix level on bus 1, so both inputs
  // are expected at 1300.
  for (int in = 2; in <= 3; in++) {
    float v = -1;
    PV44GetValue(0, PV44ControlPointSpec{55, 1, in, 0}, &v);
    EXPECT_FLOAT_EQ(1300, (int)v) << in;
  }
}

// ---- Editing ------------------------------------------------------------------------------

TEST(PraxEditing, CueFlagsFollowTheMessageLength) {
  // The first flag is the overlap permission and the second is enabled. An 11-byte message ends
  // after the first, and the cue then counts as enabled; the longer form can switch it off.
  ShowFrame f;
  const Bytes eleven = Frame(17, kFrameId, 2, Cat({W(1), {0}}));
  ASSERT_EQ(11u, eleven.size());
  EXPECT_EQ(0, f.Dispatch(eleven));
  EXPECT_TRUE(Doc_FindCueByID(1)->enabled);
  EXPECT_EQ(0, f.Cue(2, Cat({W(2), {1, 0}})));
  EXPECT_FALSE(Doc_FindCueByID(2)->enabled);
  EXPECT_TRUE(Doc_FindCueByID(2)->allowOverlap);
}

TEST(PraxEditing, PutEntriesAndTheirIndex) {
  ShowFrame f(1);
  ASSERT_EQ(0, f.Cue(1, W(1)));
  f.PutEntry(1, 10, 0x3fff, 0);
  ASSERT_EQ(0, f.Cue(36, Cat({W(1), {0}})));
  PV44CueListPlayer* p = GetCueListPlayerByIndex(0);
  ASSERT_EQ(10, p->nextEntryID);
  ASSERT_EQ(0, f.Cue(106, Cat({W(1), W(12), W(0x3fff), {0, 0, 0, 0}, W(0x3fff), W(0), {0, 0, 0}, {0}})));
  PV44CueList* list = Doc_FindCueListByID(1);
  // An entry put by id, with no position, is kept among the extras until 108 inserts it into the
  // playing order.
  EXPECT_EQ(nullptr, list->FindIndexedEntryByID(12));
  EXPECT_NE(nullptr, list->FindExtraEntry(12));
  ASSERT_EQ(0, f.Cue(108, Cat({W(1), W(12), {'i'}, W(0)})));
  EXPECT_EQ(12, list->EntryAt(0)->id);
  EXPECT_EQ(10, list->EntryAt(1)->id);
  // The player keeps its place at index 0, so inserting there changes which entry comes next, and
  // its stored id has to follow.
  EXPECT_EQ(12, p->nextEntryID);
  EXPECT_EQ(0, f.Cue(108, Cat({W(1), W(12), {'i'}, W(0)})));  // already present
  EXPECT_TRUE(f.AlertedWith("Cue List Entry already present."));
  // 107 marks an entry in the playing order; the next 'r' frees it.
  EXPECT_EQ(0, f.Cue(107, Cat({W(1), W(10)})));
  EXPECT_NE(nullptr, list->FindIndexedEntryByID(10));
  EXPECT_EQ(0, f.Cue(108, Cat({W(1), W(10), {'r'}, W(0)})));
  EXPECT_EQ(nullptr, list->FindIndexedEntryByID(10));
  EXPECT_EQ(nullptr, list->FindExtraEntry(10));
  EXPECT_EQ(0, f.Cue(108, Cat({W(1), W(0), {'c'}, W(0)})));
  EXPECT_EQ(0, list->Count());
  // Clearing the playing order keeps entry 12 as an extra, because it was never marked by 107.
  // Entry 10 was marked, so its removal freed it.
  EXPECT_NE(nullptr, list->FindExtraEntry(12));
}

TEST(PraxEditing, ExternalCommandRecords) {
  ShowFrame f;
  f.Externals(20, {{1, 1, 0, 0, 0x90, 1, 1}, {1, 1, 0, 0, 0x90, 2, 2}});
  auto* s = static_cast<PV44ExternalSubcue*>(Doc_FindSubcueByID(20));
  EXPECT_EQ(0, f.Cue(56, Cat({W(20), W(2)})));
  EXPECT_EQ(0, f.Cue(56, Cat({W(20), W(2)})));  // a second 56 at the same position adds nothing
  EXPECT_EQ(3, s->commands.count);
  EXPECT_EQ(0, f.Cue(57, Cat({W(20), W(2)})));
  // 70 for position 5 of a two-command subcue appends at 2, with its wait raising the duration.
  EXPECT_EQ(0, f.Cue(70, Cat({W(20), W(5), {2, 1, 0, 3}, W(40), W(0), W(2), Nibbles({0xF0, 0xF7}), {0x55}})));
  ASSERT_EQ(3, s->commands.count);
  auto* c = static_cast<pv44externalcmd*>(LList_Nth(&s->commands, 2));
  // The index is renumbered to the place the command really took, 2, not the 5 that was asked for.
  EXPECT_EQ(2, c->index);
  EXPECT_EQ(3, c->port);
  ASSERT_EQ(2, c->dataLength);
  EXPECT_EQ(0xF0, c->data[0]);
  EXPECT_EQ(0xF7, c->data[1]);
  EXPECT_EQ(TenthsToTicks(40), s->duration);
  // A bad end marker still stores the values.
  EXPECT_EQ(101, f.Cue(70, Cat({W(20), W(2), {5, 1, 0, 4}, W(0), W(0), W(0),
                                Nibbles({0xB0, 7, 9, 0, 0, 0}), {0x54}})));
  // The same record is edited in place, so c still points at it. A payload size of 0 selects the
  // short message form, and the long data stored before is gone.
  EXPECT_EQ(4, c->port);
  EXPECT_EQ(0xB0, c->shortMessage[0]);
  EXPECT_EQ(nullptr, c->data);
}

TEST(PraxEditing, MixerDataRangesAndDuration) {
  ShowFrame f;
  ASSERT_EQ(0, f.Cue(104, Cat({W(9), W(1), W(0), W(0), W(0)})));
  auto var = [](int v) { return Bytes{2, (uint8_t)(v & 0x7F), (uint8_t)(v >> 7)}; };
  ASSERT_EQ(0, f.Cue(105, Cat({W(9), {0, 0, 0, 14}, W(2), W(0x2000 | 3), W(6), W(1), W(2), var(1000),
                               var(2000), var(700)})));
  auto* s = static_cast<MixerParameterSubcue*>(Doc_FindSubcueByID(9));
  ASSERT_EQ(1u, s->singles.GetNumItems());
  const SingleMixerParameterEntry& e = s->singles[0];
  EXPECT_EQ(3, e.index0Range.first);
  EXPECT_EQ(6, e.index0Range.last);
  EXPECT_EQ(2, e.index1Range.first);
  EXPECT_EQ(2, e.index1Range.last);
  EXPECT_EQ(700u, e.target.rawValue);
  // Times arrive in milliseconds and are stored in tenths, so a fade of 2000 becomes 20.
  EXPECT_EQ(20u, e.target.fadeTime);  // tenths
  EXPECT_EQ(279, s->duration);  // (10 + 20) tenths × 9.3
}

TEST(PraxEditing, MovingAnEntryRenumbersAutoCues) {
  ShowFrame f;
  ASSERT_EQ(0, f.Cue(1, W(1)));
  // Five entries by position; entry k's auto cue names position k (value k + 2).
  for (int k = 0; k < 5; k++)
    ASSERT_EQ(0, f.Cue(3, Cat({W(1), W(0x3fff), W(k), {0, 0, 0, 0}, W(0), W(k + 2), {0}})));
  PV44CueList* list = Doc_FindCueListByID(1);
  // The pointers are taken before the move and used after it, which also checks that entries are
  // reordered and not copied. Entry 3's auto cue, for example, goes from 5 to 4, since position 3
  // became position 2.
  pv44cueentry* was[5];
  for (int k = 0; k < 5; k++) was[k] = list->EntryAt(k);
  ASSERT_EQ(0, f.Cue(50, Cat({W(1), W(1), W(3)})));
  // References to 1 now point at 3, to 2 and 3 at 1 and 2.
  const int target[5] = {0, 3, 1, 2, 4};
  for (int k = 0; k < 5; k++) EXPECT_EQ(target[k] + 2, was[k]->autoCue) << k;
  EXPECT_EQ(was[1], list->EntryAt(3));
  EXPECT_EQ(15, f.Cue(50, Cat({W(1), W(9), W(0)})));
}

// ---- Bad input ----------------------------------------------------------------------------

TEST(PraxShowBadInput, UnknownIdsAndShortMessages) {
  ShowFrame f(1);
  ASSERT_EQ(0, f.Cue(1, W(1)));
  ASSERT_EQ(0, f.Cue(4, Cat({W(18), W(3)})));
  // The code tells what was not found: 13 a cue, 14 a list, 15 an entry, 11 a subcue and 24 a
  // player. Mixer data gives 124 both for a subcue of another type and for an id that does not
  // exist.
  const struct {
    int command;
    Bytes data;
    int result;
  } cases[] = {
      {5, Cat({W(9), W(1), W(1)}), 13},          {7, Cat({W(9), W(10)}), 13},
      {3, Cat({W(8), W(1), W(0)}), 14},          {84, Cat({W(8), {0}}), 14},
      {21, Cat({W(1), W(9), W(1)}), 15},         {107, Cat({W(1), W(9)}), 15},
      {60, Cat({W(3), W(4), {1}}), 16},          {61, Cat({W(9), W(0), {1}}), 11},
      {22, Cat({W(7), W(1), W(1)}), 13},         {80, {5}, 24},
      {105, Cat({W(3), {0, 0, 0, 14}}), 124},    {105, Cat({W(77), {0, 0, 0, 14}}), 124},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, f.Cue(c.command, c.data)) << c.command;
  EXPECT_TRUE(f.AlertedWith("id 3 is not correct type (was type 18)"));
  // The message named player 5; the alert counts from one.
  EXPECT_TRUE(f.AlertedWith("Cue List Player 6 not found."));
}

TEST(PraxShowBadInput, CountsThatDoNotFitAreCut) {
  ShowFrame f;
  f.Externals(20, {{1, 1, 0, 0, 0x90, 1, 1}});
  auto* c = static_cast<pv44externalcmd*>(LList_Nth(&static_cast<PV44ExternalSubcue*>(Doc_FindSubcueByID(20))->commands, 0));
  // The count of 500 is cut to the two bytes actually present. In the next two messages the size
  // of 900 is cut the same way, but the end marker is absent as well, so they return 101 while
  // still storing what came.
  EXPECT_EQ(0, f.Cue(69, Cat({W(20), W(0), W(500), W(1), W(2)})));
  EXPECT_EQ(2, c->dataLength);
  EXPECT_EQ(101, f.Cue(70, Cat({W(20), W(0), {2, 1, 0, 3}, W(0), W(0), W(900), Nibbles({1, 2, 3})})));
  EXPECT_EQ(3, c->dataLength);
  EXPECT_EQ(101, f.Cue(94, Cat({W(0), {2, 1, 0, 3}, W(0), W(0), W(900), Nibbles({1})})));
  EXPECT_EQ(1, gAuditionExternal->commands.count);
  EXPECT_EQ(-1, f.Mix(15, {14, 100, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(-1, f.Mix(23, Cat({{0, 0, 1}, W(0), W(0), {120}, {'a', 'b'}})));

  ASSERT_EQ(0, f.Cue(104, Cat({W(9), W(1), W(0), W(0), W(0)})));
  EXPECT_EQ(0, f.Cue(105, Cat({W(9), {0, 0, 0, 14}, W(50), W(1), W(2), W(3), W(4)})));
  EXPECT_TRUE(f.AlertedWith("not enough indices for i0!  (50<"));
}

// Creations that cannot allocate report a failed creation and leave nothing half-made.
TEST(PraxShowBadInput, RefusedAllocationsAreFailedCreations) {
  ShowFrame f(1);
  ASSERT_EQ(0, f.Cue(2, Cat({W(1), {0}})));
  ASSERT_EQ(0, f.Cue(1, W(1)));
  const struct {
    int command;
    Bytes data;
  } cases[] = {{1, W(2)},
               {2, Cat({W(2), {0}})},
               {4, Cat({W(18), W(3)})},
               {104, Cat({W(4), W(1), W(0), W(0), W(0)})},
               {5, Cat({W(1), W(3), W(1), W(0), W(0), W(0)})},
               {7, Cat({W(1), W(9)})},
               {108, Cat({W(1), W(5), {'i'}, W(0)})}};
  for (const auto& c : cases) {
    int r;
    {
      // The inner scope ends before the expectation, so allocations are refused for the command
      // alone and not for the checks after it.
      testing::RefusingScope refuse;
      r = f.Cue(c.command, c.data);
    }
    EXPECT_EQ(20, r) << c.command;
  }
  uint32 counts[9];
  Doc_GetCounts(counts);
  EXPECT_EQ(0u, counts[0]);  // subcues
  EXPECT_EQ(1u, counts[1]);  // cues
  EXPECT_EQ(1u, counts[2]);  // lists
  // Slots 6 and 7 count list entries and subcue entries. Both must be 0, which shows that the
  // failed 5, 7 and 108 left nothing linked into cue 1 or list 1.
  EXPECT_EQ(0u, counts[6] + counts[7]);
  EXPECT_TRUE(f.AlertedWith("Failed to create"));
  {
    testing::RefusingScope refuse;
    // Command 0 discards the current document before it makes a new one, so when that allocation
    // fails gDoc is null and the result is 10, the code for no document.
    EXPECT_EQ(10, f.Cue(0));  // no new document: none at all
  }
  EXPECT_EQ(nullptr, gDoc);
}

TEST(PraxShowBadInput, EverythingIsSafeWithoutADocument) {
  ShowFrame f(1);
  FreeDocument(gDoc);
  gDoc = nullptr;
  EXPECT_EQ(nullptr, Doc_FindCueByID(1));
  EXPECT_EQ(nullptr, Doc_FindCueEntryByIDChord((1u << 16) | 1u));
  Doc_PutCueByID(1, nullptr);
  EXPECT_TRUE(f.AlertedWith("Doc_PutCueByID:  no doc!!!"));
  // The data is long enough to hold a full subcue id for 26. That matters because 10 also answers
  // a recall that is too short.
  const int commands[] = {1, 2, 3, 5, 7, 17, 22, 26, 28, 29, 44, 56, 70, 80, 84, 98, 106, 108};
  for (int cmd : commands) EXPECT_EQ(10, f.Cue(cmd, Cat({W(1), W(1), W(1), W(1), W(1), W(1)}))) << cmd;
  // Command 0 works without a document, which makes it the way back from this state.
  EXPECT_EQ(0, f.Cue(0));
  EXPECT_NE(nullptr, gDoc);
}

}  // namespace
}  // namespace prax
