// The show-document messages as they reach the hub link (read back from a socket), the soft set
// of the current entry as it reaches mixerd, and the simulated frame building its show from what
// the session sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/cued/SysexKZ700CueProjectSessionTestSupport.h"
#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxShowTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::uint8;
using testing::Archived;
using testing::Bytes;
using testing::Framed;
using testing::FrameSessionFixture;
using testing::Targets;

using ShowMessagesTest = FrameSessionFixture;

// Builds the archive that a cue message is made from. As the expectations below show, bit 0 of the
// flags becomes the overlap byte and the enabled state the byte after it, so flags 3 with enabled
// false end as 1, 0.
Message CueArchive(korvel::uint32 flags, bool enabled) {
  VexoCue cue;
  cue.SetFlags(flags);
  return Archived(cue, enabled);
}

// The cue and follow IDs are signed because negative values count: cue -3 is expected as 0x7F
// 0x7F, the same bytes as a default entry's cue, while follow -1 and -2 stay distinct as 0x7F 0x7F
// and 0x7E 0x7F.
Message EntryArchive(korvel::int32 cue, korvel::uint32 stamp, korvel::int32 follow,
                     korvel::uint32 delay, korvel::int32 trigger, bool enabled) {
  VexoCueEntry e;
  e.SetCueID(cue);
  e.SetTimeStampFrames(stamp);
  e.SetAutoFollowID(follow);
  e.SetAutoFollowDelay(delay);
  e.SetTriggerMode(trigger);
  return Archived(e, enabled);
}

// The wait is given in seconds and reaches the frame as whole tenths, truncated: 2.55 becomes 25
// and 0.05 becomes 0. A negative wait is sent as 0, and one too large for the field is held at
// 0x3FFF.
Message SubcueEntryArchive(korvel::int32 subcue, float wait, bool enabled) {
  VexoSubcueEntry e;
  e.SetSubcueID(subcue);
  e.SetWaitTime(wait);
  return Archived(e, enabled);
}

// Spells the whole message out byte by byte, from the 0xF0 start to the 0xF7 end, instead of going
// through Framed. The tests below compare against Framed, so a mistake in that helper would show
// up here.
TEST_F(ShowMessagesTest, ANewCueGoesOutAsTheFramesExpectIt) {
  ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  project->SendNewCue(5, CueArchive(1, true));
  const std::vector<Bytes> sent = WireSysexes();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((Bytes{0xF0, 0x1F, 0x7E, 0x11, 0x02, 0x02, 0x05, 0x00, 0x01, 0x01, 0x47, 0xF7}),
            sent[0]);
}

// Every operation, with and without an archive, against the framed message it must send to
// frame 2 (no message: an empty expectation).
TEST_F(ShowMessagesTest, EachOperationSendsItsMessage) {
  const Message cue = CueArchive(1, true);
  const Message disabledCue = CueArchive(3, false);
  const Message noOverlapCue = CueArchive(0, true);
  const Message list;
  // The stamp goes out as four 7-bit groups, low group first: 0x12345678 gives 0x78, 0x2C, 0x51,
  // 0x11. Only 28 bits fit, so the last group is 0x91 cut to 0x11.
  const Message followNone = EntryArchive(7, 0x12345678, -1, 1000, 1, true);
  // The delay has five groups, enough for all 32 bits: 0x80000001 is sent as 1, 0, 0, 0, 8, where
  // the 8 is bit 31 landing in the fifth group.
  const Message followNext = EntryArchive(-3, 5, -2, 0x80000001u, 3, false);
  const Message followEntry = EntryArchive(9, 0, 300, 0, 0, true);
  const Message wait255 = SubcueEntryArchive(12, 2.55f, true);
  const Message wait005 = SubcueEntryArchive(130, 0.05f, false);
  const Message waitNegative = SubcueEntryArchive(1, -3.0f, true);
  const Message waitHuge = SubcueEntryArchive(1, 1e9f, true);
  Message foreign(korvel::FourCC("xxxx"));  // restores nothing: the defaults are sent
  const struct {
    const char* name;
    // The calls capture the archives above by reference and run later, in the loop, so those
    // archives must stay in scope until the loop has ended.
    std::function<void()> call;
    std::vector<Bytes> expected;
  } cases[] = {
      {"new cue", [&] { project->SendNewCue(5, cue); }, {Framed(2, 0x11, 2, {5, 0, 1, 1})}},
      {"new cue without overlap",
       [&] { project->SendNewCue(200, noOverlapCue); },
       {Framed(2, 0x11, 2, {0x48, 1, 0, 1})}},
      {"disabled cue", [&] { project->SendNewCue(5, disabledCue); },
       {Framed(2, 0x11, 2, {5, 0, 1, 0})}},
      {"changed cue", [&] { project->SendUpdateCue(5, &disabledCue); },
       {Framed(2, 0x11, 109, {5, 0, 1, 0})}},
      {"removed cue", [&] { project->SendUpdateCue(5, nullptr); },
       {Framed(2, 0x11, 99, {5, 0})}},
      {"cue that does not restore", [&] { project->SendNewCue(5, foreign); },
       {Framed(2, 0x11, 2, {5, 0, 1, 1})}},
      {"new cue list", [&] { project->SendNewCueList(129, list); },
       {Framed(2, 0x11, 1, {1, 1, 0, 0, 0, 0})}},
      {"changed cue list", [&] { project->SendUpdateCueList(3, &list); }, {}},
      {"removed cue list", [&] { project->SendUpdateCueList(3, nullptr); },
       {Framed(2, 0x11, 98, {3, 0})}},
      {"entry without auto-follow", [&] { project->SendUpdateCueEntry(3, 4, &followNone); },
       {Framed(2, 0x11, 106, {3, 0, 4, 0, 7, 0, 0x78, 0x2C, 0x51, 0x11, 0x7F, 0x7F, 0x68, 0x07,
                              0, 0, 0, 1, 1})}},
      {"entry following the next, negative cue",
       [&] { project->SendUpdateCueEntry(3, 4, &followNext); },
       {Framed(2, 0x11, 106, {3, 0, 4, 0, 0x7F, 0x7F, 5, 0, 0, 0, 0x7E, 0x7F, 1, 0, 0, 0, 0x08,
                              3, 0})}},
      {"entry following an entry", [&] { project->SendUpdateCueEntry(3, 4, &followEntry); },
       {Framed(2, 0x11, 106, {3, 0, 4, 0, 9, 0, 0, 0, 0, 0, 0x2C, 2, 0, 0, 0, 0, 0, 0, 1})}},
      {"entry that does not restore", [&] { project->SendUpdateCueEntry(3, 4, &foreign); },
       {Framed(2, 0x11, 106, {3, 0, 4, 0, 0x7F, 0x7F, 0, 0, 0, 0, 0x7F, 0x7F, 0x68, 0x07, 0, 0,
                              0, 0, 1})}},
      {"removed entry", [&] { project->SendUpdateCueEntry(3, 4, nullptr); },
       {Framed(2, 0x11, 107, {3, 0, 4, 0})}},
      {"index insert", [&] { project->SendUpdateCueListIndex(3, 4, 'i', 130, nullptr); },
       {Framed(2, 0x11, 108, {3, 0, 4, 0, 'i', 2, 1})}},
      {"index remove", [&] { project->SendUpdateCueListIndex(3, 4, 'r', 1, &list); },
       {Framed(2, 0x11, 108, {3, 0, 4, 0, 'r', 1, 0})}},
      {"index clear", [&] { project->SendUpdateCueListIndex(3, -1, 'c', 0, nullptr); },
       {Framed(2, 0x11, 108, {3, 0, 0x7F, 0x7F, 'c', 0, 0})}},
      {"subcue entry waiting 2.55 s", [&] { project->SendUpdateSubcueEntry(5, 6, &wait255); },
       {Framed(2, 0x11, 5, {5, 0, 12, 0, 6, 0, 25, 0, 0, 0, 0, 0, 1})}},
      {"disabled subcue entry waiting 0.05 s",
       [&] { project->SendUpdateSubcueEntry(5, 6, &wait005); },
       {Framed(2, 0x11, 5, {5, 0, 2, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0})}},
      {"negative wait", [&] { project->SendUpdateSubcueEntry(5, 6, &waitNegative); },
       {Framed(2, 0x11, 5, {5, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0, 1})}},
      {"wait beyond 14 bits", [&] { project->SendUpdateSubcueEntry(5, 6, &waitHuge); },
       {Framed(2, 0x11, 5, {5, 0, 1, 0, 6, 0, 0x7F, 0x7F, 0, 0, 0, 0, 1})}},
      {"removed subcue entry", [&] { project->SendUpdateSubcueEntry(5, 6, nullptr); },
       {Framed(2, 0x11, 49, {5, 0, 6, 0})}},
  };
  // Without a target set nothing would be sent, as the next test shows, and the expectations here
  // would fail. It has to name frame 2, the frame that each expected message is framed for.
  ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  const size_t toMixerd = transmitter.sent.size();  // the attach's subscriptions
  for (const auto& c : cases) {
    c.call();
    // Comparing the complete list also catches an extra message. A call with an empty expectation,
    // such as the changed cue list, must leave nothing to read.
    EXPECT_EQ(c.expected, WireSysexes()) << c.name;
  }
  // Show messages travel over the hub link alone, so the count of messages handed to mixerd must
  // not have moved.
  EXPECT_EQ(toMixerd, transmitter.sent.size());
}

// Leaves out PushTargetSet on purpose. Both ways out are checked, the socket and the transmitter,
// because the soft set would otherwise leave through the transmitter and be missed by the socket
// check.
TEST_F(ShowMessagesTest, AnEmptyTargetSetSendsNothing) {
  const Message cue = CueArchive(1, true);
  const Message entry = EntryArchive(7, 0, -1, 0, 0, true);
  const size_t toMixerd = transmitter.sent.size();  // the attach's subscriptions
  project->SendNewCue(5, cue);
  project->SendUpdateCue(5, nullptr);
  project->SendNewCueList(3, cue);
  project->SendUpdateCueList(3, nullptr);
  project->SendUpdateCueEntry(3, 4, &entry);
  project->SendUpdateCueListIndex(3, 4, 'c', 0, nullptr);
  project->SendUpdateSubcueEntry(5, 6, nullptr);
  project->SendSoftSetCurrentCueEntry(0, 3, 4, 2);
  EXPECT_TRUE(WireSysexes().empty());
  EXPECT_EQ(toMixerd, transmitter.sent.size());
}

// The soft set goes to mixerd whole, as a raw sysex, whatever the sending path is doing: a batch
// open and the flash capture installed collect none of it.
TEST_F(ShowMessagesTest, TheSoftSetGoesToMixerdPastBatchAndCapture) {
  // The arguments of the call below are laid out in another order on the wire: list 3, entry 16383
  // as 0x7F 0x7F, then 153 in five groups (0x19, 1, 0, 0, 0), and the first argument, 4, comes
  // last.
  ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  const Bytes expected = Framed(2, SX_HOST_SUBSYSTEM, 45, {3, 0, 0x7F, 0x7F, 0x19, 1, 0, 0, 0, 4});
  const std::function<void()> setups[] = {
      [] {},
      [&] { project->BeginBatchSendMode(false); },
      [&] { project->SetFlashCaptureBuffer(korvel::GetByteBufferFromPool(0)); },
  };
  // The setups add up: the second round has a batch open, and the third has that same batch still
  // open with the capture buffer installed as well.
  for (size_t k = 0; k < 3; k++) {
    // Cleared before each round, so the check for exactly one message counts this round's soft set
    // and not the attach's messages or an earlier round's.
    transmitter.sent.clear();
    setups[k]();
    project->SendSoftSetCurrentCueEntry(4, 3, 16383, 153);
    ASSERT_EQ(1u, transmitter.sent.size()) << k;
    const korvel::MessageRef& m = transmitter.sent[0];
    EXPECT_EQ(SX_MIXER_RAW_SYSEX, m->what);
    bool whole = false;
    EXPECT_EQ(0, m->FindBool("vb", whole));
    EXPECT_TRUE(whole);
    const void* data = nullptr;
    korvel::uint32 size = 0;
    ASSERT_EQ(0, m->FindData("d", korvel::TYPE_CODE_RAW, 0, &data, &size));
    EXPECT_EQ(expected, Bytes(static_cast<const uint8*>(data),
                              static_cast<const uint8*>(data) + size))
        << k;
  }
  EXPECT_EQ(0u, project->GetFlashCaptureBuffer()->GetSize());
  // The capture is uninstalled before the batch ends. Anything the batch had held could then only
  // show up on the socket, which is what the last check reads.
  project->SetFlashCaptureBuffer(korvel::ByteBufferRef());
  project->EndBatchSendMode();
  EXPECT_TRUE(WireSysexes().empty());  // the batch collected nothing
}

// The simulated frame's command reader builds its show document from the session's messages and
// takes it apart again.
TEST_F(ShowMessagesTest, TheFrameBuildsItsShowFromTheMessages) {
  prax::testing::ShowFrame frame(2);
  // The session must address the simulated frame's own ID here, since the messages are handed to
  // that frame's reader and not just compared as bytes.
  ASSERT_EQ(0, project->PushTargetSet(Targets({static_cast<uint8>(prax::testing::kFrameId)})));
  // Passes on what the session has sent so far, in the order sent, and requires the frame to
  // accept each message. The document may be inspected only after this has run, since sending
  // alone does not change it.
  auto deliver = [&](const char* what) {
    for (const Bytes& sx : WireSysexes()) EXPECT_EQ(0, frame.Dispatch(sx)) << what;
  };
  const Message list;
  const Message entry = EntryArchive(7, 40, -1, 2000, 1, true);
  const Message subcueEntry = SubcueEntryArchive(9, 2.55f, true);
  // The list and the cue are sent before the messages that refer to them: the entry names list 1
  // and cue 7, the index insert names entry 10, and the subcue entry names cue 7.
  project->SendNewCueList(1, list);
  project->SendNewCue(7, CueArchive(0, false));
  project->SendUpdateCueEntry(1, 10, &entry);
  project->SendUpdateCueListIndex(1, 10, 'i', 0, nullptr);
  project->SendUpdateSubcueEntry(7, 3, &subcueEntry);
  deliver("built");

  prax::PV44CueList* l = prax::Doc_FindCueListByID(1);
  ASSERT_NE(nullptr, l);
  ASSERT_EQ(1, l->Count());
  EXPECT_EQ(7, l->EntryAt(0)->cueID);
  // The follow ID -1 arrives as its 14-bit form, 0x3FFF, and the frame stores it like that without
  // turning it back into a negative number.
  EXPECT_EQ(0x3FFF, l->EntryAt(0)->autoFollowID);
  EXPECT_EQ(40u, l->EntryAt(0)->time);
  // The session sends the delay in milliseconds, as the 1000 sent as 0x68, 0x07 in the table above
  // shows, so the conversion to ticks happens in the frame.
  EXPECT_EQ(187, l->EntryAt(0)->autoDelay);  // 2000 ms in the frame's ticks
  EXPECT_EQ(1, l->EntryAt(0)->triggerMode);
  EXPECT_TRUE(l->EntryAt(0)->enabled);
  prax::PV44Cue* c = prax::Doc_FindCueByID(7);
  ASSERT_NE(nullptr, c);
  EXPECT_FALSE(c->allowOverlap);
  EXPECT_FALSE(c->enabled);

  const Message changed = CueArchive(1, true);
  project->SendUpdateCue(7, &changed);
  deliver("changed");
  // Read through the pointer found before the update, so this also relies on the frame changing
  // the existing cue in place.
  EXPECT_TRUE(c->allowOverlap);
  EXPECT_TRUE(c->enabled);

  project->SendUpdateSubcueEntry(7, 3, nullptr);
  project->SendUpdateCueListIndex(1, 10, 'c', 0, nullptr);
  deliver("cleared");
  // The list is already empty although entry 10 itself has not been removed yet: the count follows
  // the list's index, not the entries that exist.
  EXPECT_EQ(0, l->Count());
  // After these removals the pointers l and c must not be used again, so the checks below look
  // both objects up anew by ID.
  project->SendUpdateCueEntry(1, 10, nullptr);
  project->SendUpdateCue(7, nullptr);
  project->SendUpdateCueList(1, nullptr);
  deliver("removed");
  EXPECT_EQ(nullptr, prax::Doc_FindCueByID(7));
  EXPECT_EQ(nullptr, prax::Doc_FindCueListByID(1));
}

}  // namespace
}  // namespace vexo
