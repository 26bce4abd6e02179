// Tests of the commands that mixerd's frame session sends to the frames, driven by a real client
// over TCP, read on the far end of the hub link.
#include <gtest/gtest.h>

#include "app/db/SysexEntry.h"
#include "app/mixerd/SysexMixerTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::Bytes;
using testing::FrameSessionServer;
using testing::MixerTestClient;
using testing::RecordingFrameSession;
using testing::SysexOf;

MessageRef Cmd(uint32 what) { return korvel::GetMessageFromPool(what); }

// A repeated name adds a second value to the same field instead of replacing the first, which is
// how the copy and virtual drive cases below list several drives. A failed add is reported without
// stopping the test, so the message still comes back.
MessageRef WithInts(uint32 what, std::initializer_list<std::pair<const char*, int32>> fields) {
  MessageRef m = Cmd(what);
  for (const auto& f : fields) EXPECT_EQ(0, m()->AddInt32(f.first, f.second));
  return m;
}

// Parses text such as "1,3" or "1-4" into a range set and stores it under "irs", the field these
// tests use to name several players at once.
MessageRef WithPlayers(uint32 what, const char* ranges) {
  MessageRef m = Cmd(what);
  IndexRangeSet players;
  EXPECT_EQ(0, players.FromString(korvel::String(ranges), false));
  EXPECT_EQ(0, players.SaveToArchive("irs", *m()));
  return m;
}

// The marker command every case ends with: cancel the running fades.
const Bytes kMarker = SysexOf({0x1F, 0x7E, 0x10, 0x3F, 0x01, 0x02});

// Holds one server and one client per test. A test sends a command with SentFor, which brackets
// its output with the marker, or works on the session through OnSession and lets a later SentFor
// collect what that left on the hub link.
class FrameCommandsTest : public ::testing::Test {
 protected:
  // The server must be listening before the client connects. A failed ASSERT here keeps the test
  // body from running, so the tests can rely on a live connection.
  void SetUp() override {
    ASSERT_TRUE(frames.Start());
    ASSERT_TRUE(frames.Connect(client));
  }
  // The sysexes that msg makes, up to the marker.
  std::vector<Bytes> SentFor(const MessageRef& msg) {
    // Both messages go through the same client in this order, so what reaches the hub ahead of the
    // marker's sysex belongs to msg or to work done before this call. Without the marker, a
    // command that sends nothing could not be told from one that is merely slow.
    EXPECT_TRUE(client.Send(msg));
    EXPECT_TRUE(client.Send(Cmd(MIXER_COMMAND_CANCEL_FADES)));
    std::vector<Bytes> out;
    // An empty result also ends the loop, so a marker that does not arrive cannot hang the test.
    // "Finish fades" differs from the marker in its last payload byte alone, 0x03 against 0x02,
    // and is therefore still collected.
    for (Bytes b = frames.hub.Next(); !b.empty() && b != kMarker; b = frames.hub.Next()) {
      out.push_back(b);
    }
    return out;
  }

  // Declared before the client, so the client is destroyed first and the server outlives its
  // connection.
  FrameSessionServer frames;
  MixerTestClient client;
};

TEST_F(FrameCommandsTest, CommandsBecomeTheirFrameMessages) {
  struct Case {
    const char* what;
    MessageRef msg;
    std::vector<Bytes> payloads;  // empty: nothing is sent
  };
  // A move other than by one step travels as delta + 8192 in two 7-bit bytes, low byte first: -2
  // gives 8190, which is 0x7E, 0x3F. Deltas are held to -8192..8191, so -9000 becomes 0x00, 0x00
  // and 9000 becomes 0x7F, 0x7F. Steps of 1 and -1 have their own short commands, 0x4D and 0x4E,
  // with just the player behind them.
  const Case cases[] = {
      {"move by 0", WithInts(MIXER_COMMAND_MOVE_PLAYERS, {{"delta", 0}}), {}},
      {"move without delta", WithInts(MIXER_COMMAND_MOVE_PLAYERS, {{"clplayerid", 3}}), {}},
      {"move by -2",
       WithInts(MIXER_COMMAND_MOVE_PLAYERS, {{"delta", -2}, {"clplayerid", 3}}),
       {{0x1F, 0x7E, 0x11, 0x3F, 0x6E, 0x7E, 0x3F, 0x03}}},
      {"move by -9000",
       WithInts(MIXER_COMMAND_MOVE_PLAYERS, {{"delta", -9000}, {"clplayerid", 0}}),
       {{0x1F, 0x7E, 0x11, 0x3F, 0x6E, 0x00, 0x00, 0x00}}},
      {"move by 9000",
       WithInts(MIXER_COMMAND_MOVE_PLAYERS, {{"delta", 9000}, {"clplayerid", 0}}),
       {{0x1F, 0x7E, 0x11, 0x3F, 0x6E, 0x7F, 0x7F, 0x00}}},
      {"move by 1",
       WithInts(MIXER_COMMAND_MOVE_PLAYERS, {{"delta", 1}, {"clplayerid", 2}}),
       {{0x1F, 0x7E, 0x11, 0x3F, 0x4D, 0x02}}},
      {"move by -1",
       WithInts(MIXER_COMMAND_MOVE_PLAYERS, {{"delta", -1}, {"clplayerid", 2}}),
       {{0x1F, 0x7E, 0x11, 0x3F, 0x4E, 0x02}}},
      {"go players 1 and 3",
       WithPlayers(MIXER_COMMAND_GO_PLAYERS, "1,3"),
       {{0x1F, 0x7E, 0x11, 0x3F, 0x50, 0x01, 0x03}}},
      {"player 200 is skipped",
       WithPlayers(MIXER_COMMAND_GO_PLAYERS, "1,200"),
       {{0x1F, 0x7E, 0x11, 0x3F, 0x50, 0x01}}},
      {"stop player 5 over ranges",
       [] {
         // The message names players 1 to 4 by range and player 5 by id. The expected payload
         // holds 0x05 alone, so a single id takes precedence over the ranges. With neither field,
         // as in "stop all", the command goes out without a player list.
         MessageRef m = WithPlayers(MIXER_COMMAND_STOP_PLAYERS, "1-4");
         EXPECT_EQ(0, m()->AddInt32("clplayerid", 5));
         return m;
       }(),
       {{0x1F, 0x7E, 0x10, 0x3F, 0x0D, 0x05}}},
      {"stop all", Cmd(MIXER_COMMAND_STOP_PLAYERS), {{0x1F, 0x7E, 0x10, 0x3F, 0x0D}}},
      {"clear scheduler",
       WithPlayers(MIXER_COMMAND_CLEAR_SCHEDULER, "7"),
       {{0x1F, 0x7E, 0x10, 0x3F, 0x02, 0x07}}},
      {"finish fades", Cmd(MIXER_COMMAND_FINISH_FADES), {{0x1F, 0x7E, 0x10, 0x3F, 0x01, 0x03}}},
      {"mount frame 0",
       WithInts(MIXER_COMMAND_MOUNT_DRIVES, {{"frameid", 0}}),
       {{0x1F, 0x7E, 0x31, 0x3F, 0x08, 0x09, 0x01, 0x02, 0x1F, 0x7E, 0x31, 0x00, 0x38}}},
      {"unmount frame 5",
       WithInts(MIXER_COMMAND_UNMOUNT_DRIVES, {{"frameid", 5}}),
       {{0x1F, 0x7E, 0x31, 0x3F, 0x08, 0x09, 0x01, 0x40, 0x1F, 0x7E, 0x31, 0x05, 0x39}}},
      {"statistics of frame 56",
       WithInts(MIXER_COMMAND_UPDATE_DRIVE_STATS, {{"frameid", 56}}),
       {{0x1F, 0x7E, 0x31, 0x3F, 0x08, 0x11, 0x01, 0x02, 0x1F, 0x7E, 0x31, 0x38, 0x2E}}},
      {"frame 57 has no drives", WithInts(MIXER_COMMAND_MOUNT_DRIVES, {{"frameid", 57}}), {}},
      {"frame -1 has no drives",
       WithInts(MIXER_COMMAND_REPAIR_DRIVE, {{"frameid", -1}, {"driveid", 1}}),
       {}},
      {"mount without frame", Cmd(MIXER_COMMAND_MOUNT_DRIVES), {}},
      {"format drive 2",
       WithInts(MIXER_COMMAND_FORMAT_DRIVE, {{"frameid", 0}, {"driveid", 2}}),
       {{0x1F, 0x7E, 0x31, 0x3F, 0x08, 0x09, 0x01, 0x02, 0x1F, 0x7E,
         0x31, 0x00, 0x16, 0x02, 'F',  'O',  'R',  'M',  'A',  'T'}}},
      {"format without drive", WithInts(MIXER_COMMAND_FORMAT_DRIVE, {{"frameid", 0}}), {}},
      {"repair drive 1",
       WithInts(MIXER_COMMAND_REPAIR_DRIVE, {{"frameid", 0}, {"driveid", 1}}),
       {{0x1F, 0x7E, 0x31, 0x3F, 0x08, 0x09, 0x01, 0x02, 0x1F, 0x7E,
         0x31, 0x00, 0x3F, 0x01, 'R',  'E',  'P',  'A',  'I',  'R'}}},
      {"copy with one drive",
       WithInts(MIXER_COMMAND_COPY_DRIVE, {{"frameid", 0}, {"driveid", 1}}),
       {}},
      {"copy drive 1 to 2",
       [] {
         // Source and destination are two values of the same "driveid" field, and their order
         // decides the direction: 1 then 2 ends up as 0x01, 0x02 before the confirmation word.
         // With a single value, as in the case above, nothing is sent.
         MessageRef m = WithInts(MIXER_COMMAND_COPY_DRIVE, {{"frameid", 0}, {"driveid", 1}});
         EXPECT_EQ(0, m()->AddInt32("driveid", 2));
         return m;
       }(),
       {{0x1F, 0x7E, 0x31, 0x3F, 0x08, 0x09, 0x01, 0x02, 0x1F, 0x7E, 0x31,
         0x00, 0x19, 0x01, 0x02, 'B',  'A',  'C',  'K',  'U',  'P'}}},
      {"rescan is refused", Cmd(MIXER_COMMAND_RESCAN_SCSI), {}},
  };
  // The cases share one session and run in table order. Each SentFor reads up to its own marker,
  // so the output of one case does not spill into the next, and c.what names the failing row.
  for (const Case& c : cases) {
    std::vector<Bytes> expected;
    for (const Bytes& p : c.payloads) expected.push_back(SysexOf(p));
    EXPECT_EQ(expected, SentFor(c.msg)) << c.what;
  }
}

TEST_F(FrameCommandsTest, RescanIsRefusedWithItsLogLine) {
  // The capture has to start before the command is sent. SentFor returns after the marker has come
  // through, by which time the session has dealt with the rescan, so the count can be read without
  // waiting.
  testing::ScopedSysexLog log;
  EXPECT_TRUE(SentFor(Cmd(MIXER_COMMAND_RESCAN_SCSI)).empty());
  EXPECT_EQ(1u, log.Count("Sorry, Rescan SCSI is deprecated!  Use Mount/Unmount drives, instead"));
}

// An externals archive of entries with the given bytes (an empty list: an entry without bytes).
MessageRef Externals(const std::vector<std::vector<uint8>>& entries) {
  // Entries keep their order in the list, including those without bytes, because the position of
  // an entry becomes its number in the audition message.
  SysexSubcueData data;
  for (const auto& bytes : entries) {
    SysexEntryRef e(new SysexEntry);
    e()->frame = 4;
    e()->port = 2;
    e()->waitMillis = 2500000;  // 25000 tenths: held to 16383
    for (uint8 b : bytes) EXPECT_EQ(0, e()->bytes.AddTail(b));
    EXPECT_EQ(0, data.GetEntries().AddTail(e));
  }
  MessageRef archive = korvel::GetMessageFromPool();
  EXPECT_EQ(0, data.SaveToArchive(*archive()));
  return archive;
}

TEST_F(FrameCommandsTest, AuditionSendsOneMessagePerEntryWithBytesThenTheClosingMessage) {
  MessageRef msg = Cmd(MIXER_COMMAND_AUDITION_EXTERNALS);
  // The first "ssd" is no externals archive and is skipped; the second has three entries, the
  // middle one without bytes.
  MessageRef broken = korvel::GetMessageFromPool();
  ASSERT_EQ(0, broken()->AddString("ssd_ext", "not an entry"));
  ASSERT_EQ(0, msg()->AddMessage("ssd", broken));
  // The bytes travel as nibbles, low one first, behind a count: 0xF0, 0x43 becomes 0x02, 0x00,
  // then 0x00, 0x0F, 0x03, 0x04, and 0x7A becomes 0x0A, 0x07. The third entry is still numbered
  // 0x02, so leaving out the empty one does not renumber those after it. The capped wait appears
  // as 0x7F, 0x7F, which is 127 + 127 * 128 = 16383.
  ASSERT_EQ(0, msg()->AddMessage("ssd", Externals({{0xF0, 0x43}, {}, {0x7A}})));
  const std::vector<Bytes> sent = SentFor(msg);
  const Bytes entry0 = SysexOf({0x1F, 0x7E, 0x11, 0x3F, 0x5E, 0x00, 0x00, 0x14, 0x04, 0x3C, 0x02,
                                0x7F, 0x7F, 0x00, 0x00, 0x02, 0x00, 0x00, 0x0F, 0x03, 0x04, 0x55});
  const Bytes entry2 = SysexOf({0x1F, 0x7E, 0x11, 0x3F, 0x5E, 0x02, 0x00, 0x14, 0x04, 0x3C,
                                0x02, 0x7F, 0x7F, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x07, 0x55});
  const Bytes closing = SysexOf({0x1F, 0x7E, 0x11, 0x3F, 0x5F});
  // The broken archive may still restore as an empty subcue: then it adds one closing message.
  ASSERT_GE(sent.size(), 3u);
  // Counting from the end keeps the checks valid whether or not the first archive added a message.
  // The size check before them keeps size() - 3 from wrapping below zero.
  EXPECT_EQ(entry0, sent[sent.size() - 3]);
  EXPECT_EQ(entry2, sent[sent.size() - 2]);
  EXPECT_EQ(closing, sent.back());
}

TEST_F(FrameCommandsTest, ThePrimaryFrameIsSentOncePerChange) {
  // Setting the same frame twice must yield one sysex. It is already on the hub link when SentFor
  // runs; the label command there is a carrier that adds no sysex of its own.
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    s.SetPrimaryFrameID(3);
    s.SetPrimaryFrameID(3);
  }));
  EXPECT_EQ(std::vector<Bytes>({SysexOf({0x1F, 0x7E, 0x31, 0x3F, 0x06, 0x03})}),
            SentFor(Cmd(MIXER_COMMAND_REGENERATE_LABELS)));
  uint8 primary = 0;
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) { primary = s.GetPrimaryFrameID(); }));
  EXPECT_EQ(3, primary);
}

TEST_F(FrameCommandsTest, VirtualDriveFilesComeBackToTheClientThatAsked) {
  MessageRef ask =
      WithInts(MIXER_COMMAND_CREATE_VIRTUAL_DRIVE_FILE, {{"frameid", 2}, {"driveid", 1}});
  // One request for drives 1, 3 and 4 becomes three sysexes, one per drive in field order, each
  // with its own tag counted up from 1.
  ASSERT_EQ(0, ask()->AddInt32("driveid", 3));
  ASSERT_EQ(0, ask()->AddInt32("driveid", 4));
  const std::vector<Bytes> sent = SentFor(ask);
  ASSERT_EQ(3u, sent.size());
  for (uint32 i = 0; i < 3; i++) {
    // Maps the index to the requested drive, skipping 2: i = 0 gives 1, i = 1 gives 3 and i = 2
    // gives 4. The tag in the payload is i + 1, low 7 bits first, so drive 3 has tag 2.
    const uint8 drive = static_cast<uint8>(i + 1 + (i ? 1 : 0));
    EXPECT_EQ(SysexOf({0x1F, 0x7E, 0x31, 0x3F, 0x08, 0x09, 0x01,
                       0x08, 0x1F, 0x7E, 0x31, 0x02, 0x2A, drive,
                       'V',  'D',  'F',  'I',  'L',  'E',  static_cast<uint8>(i + 1),
                       0x00}),
              sent[i])
        << i;
  }
  // Frame 2's unit is unit 7 of the unit map.
  MessageRef description = korvel::GetMessageFromPool(1234);
  ControlPointValue value;
  value.SetMessage(description);
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    // The map is keyed by unit with the frame as its value, so the reply has to look up frame 2
    // backwards to find unit 7. Tag 2 then leads to drive 3 and to the client that asked.
    ASSERT_EQ(0, s.GetUnitMap().Put(7, 2));
    s.VirtualDriveFileReceived(2, value);
  }));
  const MessageRef reply = client.NextWhat(MIXER_REPLY_VIRTUAL_DRIVE_FILE);
  ASSERT_TRUE(reply.IsValid());
  int32 drive = 0, frame = 0, unit = 0;
  EXPECT_EQ(0, reply->FindInt32("driveid", drive));
  EXPECT_EQ(0, reply->FindInt32("frameid", frame));
  EXPECT_EQ(0, reply->FindInt32("tplmid", unit));
  MessageRef vdrive;
  EXPECT_EQ(0, reply->FindMessage("vdrive", vdrive));
  EXPECT_EQ(3, drive);
  EXPECT_EQ(2, frame);
  EXPECT_EQ(7, unit);
  ASSERT_TRUE(vdrive.IsValid());
  EXPECT_EQ(1234u, vdrive->what);

  // The same tag again: the record was taken.
  testing::ScopedSysexLog log;
  // Tag 2 has been used up by the reply above, so it is no longer found. Tag 1 still has its
  // record, which is why the integer value gets as far as the type check and logs the other line.
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    s.VirtualDriveFileReceived(2, value);
    s.VirtualDriveFileReceived(1, MakeInt32Value(5));
  }));
  EXPECT_EQ(1u, log.Count("Couldn't find CreateDriveFileRecord for tag 2"));
  EXPECT_EQ(1u, log.Count("CreateDriveFileRecord tag=1 value is wrong type!"));
}

TEST_F(FrameCommandsTest, DriveFileTagsRunFrom1To16383) {
  uint16 next = 0;
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    // Starts at the highest tag that fits two 7-bit bytes. The next one wraps to 1, not 0.
    s.SetNextDriveFileTag(16383);
    EXPECT_EQ(0, s.TellFrameToCreateVirtualDriveFile(1, 0, 0));
    next = s.GetNextDriveFileTag();
    // A frame without drives takes no tag.
    EXPECT_EQ(-1, s.TellFrameToCreateVirtualDriveFile(1, 60, 0));
    // The refused request for frame 60 must leave no record behind, so the one for frame 0 stays
    // alone.
    EXPECT_EQ(1u, s.GetNumDriveFileRecords());
  }));
  EXPECT_EQ(1, next);
  const std::vector<Bytes> sent = SentFor(Cmd(MIXER_COMMAND_REGENERATE_LABELS));
  ASSERT_EQ(1u, sent.size());
  const Bytes& sx = sent[0];
  // The tag ends the payload and two closing bytes follow it, so it sits at size() - 4 and size()
  // - 3. 16383 fills both bytes with 0x7F.
  EXPECT_EQ(0x7F, sx[sx.size() - 4]);
  EXPECT_EQ(0x7F, sx[sx.size() - 3]);
}

}  // namespace
}  // namespace vexo
