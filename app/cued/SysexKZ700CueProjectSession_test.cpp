// The frame session's sending path: what reaches the hub link (read back from a socket), batch
// uploads decoded as a frame decodes them, the flash capture, the long-message parts and the data
// encodings.
#include "app/cued/SysexKZ700CueProjectSession.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/cued/SysexKZ700CueProjectSessionTestSupport.h"
#include "app/kz700/SysexCodecs.h"
#include "app/support/LZRW1.h"
#include "app/util/ReleaseVersion.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using korvel::uint8;
using testing::Bytes;
using testing::BytesOf;
using testing::Framed;
using testing::FrameSessionFixture;
using testing::Targets;

using SysexSessionTest = FrameSessionFixture;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The five groups carry 7 bits each, 35 in all, so a whole 32-bit version number fits without
// loss.
Bytes VersionData() {
  uint8 groups[5];
  PutSevenBitGroups(groups, GetKZReleaseVersion(), 5);
  return Bytes(groups, groups + 5);
}

// A project clear is two messages on the wire, command 0 with two zero bytes and then command 103
// with the project counter. The counter stays below 20, so it fits one 7-bit data byte as it is.
Bytes ClearProjectBytes(uint8 target, int counter) {
  return Concat({Framed(target, 0x11, 0, {0, 0}),
                 Framed(target, 0x11, 103, {static_cast<uint8>(counter), 0})});
}

// One batch upload as a frame reassembles it: target, identifier and the collected messages.
struct Upload {
  // Both fields stay -1 until a begin command fills them, and collected stays empty until a
  // checksum command closes the upload, so an upload that was never ended shows up as one without
  // content.
  int target = -1;
  int kind = -1;
  Bytes collected;
};

// DecodeUploads: the uploads among the sysexes (single-target headers), each begun by command 12
// and ended by command 15; compressed identifiers (120 to 127) are inflated.
std::vector<Upload> DecodeUploads(const std::vector<Bytes>& sysexes) {
  // The raw buffer is shared by the uploads and sized anew at each begin command. Byte, bit and
  // checksum messages always apply to the last upload begun, and those that arrive before any
  // begin are skipped.
  std::vector<Upload> out;
  Bytes raw;
  for (const Bytes& sx : sysexes) {
    // Fourteen bytes is the least a usable message can have: six of header, one identifier or
    // filler byte, five number groups, the checksum and F7. The reads of the number below rely on
    // this.
    if (sx.size() < 14 || sx[3] != VT4SUB) continue;
    const uint8 command = sx[5];
    const uint8* data = sx.data() + 6;
    // Header (6), checksum and F7 make up the 8 bytes that are not data.
    const uint32 n = static_cast<uint32>(sx.size() - 8);
    // The number's meaning depends on the command: the total raw size at the begin, an offset into
    // the raw bytes for bytes and bits, and the flash checksum at the end.
    const uint32 number = ParseValueFromSysex(data + 1, 5);
    if (command == SX_VT4_BEGIN_FILE_UPLOAD) {
      out.push_back(Upload());
      out.back().target = sx[4];
      out.back().kind = data[0];
      raw.assign(number, 0);
    } else if (command == SX_VT4_FILE_UPLOAD_BYTES && !out.empty()) {
      // Data bytes carry only the low seven bits and overwrite what is there, so the bits message
      // for a stretch has to come after its bytes message, or the high bits it set would be lost.
      for (uint32 i = 6; i < n && number + i - 6 < raw.size(); i++) raw[number + i - 6] = data[i];
    } else if (command == SX_VT4_FILE_UPLOAD_BITS && !out.empty()) {
      // Each data byte holds the high bits of seven raw bytes, lowest bit first. For i = 8 the bit
      // is found in data[7], the second bits byte, at position 1, and belongs to raw[number + 8].
      for (uint32 i = 0; number + i < raw.size() && 6 + i / 7 < n; i++) {
        if (data[6 + i / 7] & (1u << (i % 7))) raw[number + i] |= 0x80;
      }
    } else if (command == SX_VT4_FILE_UPLOAD_CHECKSUM && !out.empty() && raw.size() >= 4) {
      EXPECT_EQ(CalculateFlashChecksum(raw.data(), static_cast<uint32>(raw.size())), number);
      // The raw bytes open with the length of the collected messages, four bytes with the lowest
      // first. It is the inflated length when the upload is compressed, and otherwise simply the
      // number of bytes that follow.
      const uint32 length =
          raw[0] | (raw[1] << 8) | (raw[2] << 16) | (static_cast<uint32>(raw[3]) << 24);
      Bytes& collected = out.back().collected;
      if (out.back().kind >= 120) {
        collected.assign(length, 0);
        // The output buffer is sized from the length field beforehand, and the decompressor's
        // result must equal it, so a wrong length field or a damaged stream fails here.
        const int32 got = lzrw_decompress(raw.data() + 4, static_cast<uint32>(raw.size() - 4),
                                          collected.data(), length);
        EXPECT_EQ(static_cast<int32>(length), got);
      } else {
        collected.assign(raw.begin() + 4, raw.end());
        EXPECT_EQ(length, collected.size());
      }
    }
  }
  return out;
}

// The clear goes to the current target set (3), while the version message goes to the frame given
// in the call (5) whatever set is current.
TEST_F(SysexSessionTest, ClearProjectAndVersionAnnouncementBytes) {
  ASSERT_EQ(0, project->PushTargetSet(Targets({3})));
  project->SendClearProject();
  project->SendVersionSysex(5);
  const int counter = project->GetProjectCounter();
  EXPECT_LT(counter, 20);
  EXPECT_EQ(Concat({ClearProjectBytes(3, counter), Framed(5, 0x31, 24, VersionData())}), Wire());

  project->AdvanceProjectCounter();
  // The counter runs from 0 to 19 and wraps: after 19 comes 0. The second clear must carry the
  // advanced value, which is why the expected bytes read it again below.
  EXPECT_EQ((counter + 1) % 20, project->GetProjectCounter());
  ASSERT_EQ(0, project->PushTargetSet(Targets({3, 70})));  // the wrapped header of a set
  project->SendClearProject();
  LegacySysex expected;
  Bytes both;
  for (const auto& m :
       {std::make_pair(0, Bytes{0, 0}),
        std::make_pair(103, Bytes{static_cast<uint8>(project->GetProjectCounter()), 0})}) {
    // One builder serves both expected messages, so this relies on PutHead starting the message
    // over after the tail of the one before.
    ASSERT_EQ(0, expected.PutHead(Targets({3, 70}), 0x11, static_cast<uint8>(m.first)));
    ASSERT_EQ(0, expected.PutData(m.second.data(), 2));
    ASSERT_EQ(0, expected.PutTail());
    both = Concat({both, BytesOf(expected)});
  }
  EXPECT_EQ(both, Wire());
}

// Covers two reasons for silence on the hub link: an empty target set drops the message, even
// inside a batch, while an installed capture buffer takes it instead.
TEST_F(SysexSessionTest, NothingLeavesForAnEmptyTargetSetOrWhileTheFlashCaptureIsInstalled) {
  project->SendClearProject();  // the base set is empty
  project->BeginBatchSendMode(true);
  project->SendClearProject();
  project->EndBatchSendMode();
  EXPECT_TRUE(Wire().empty());
  EXPECT_EQ(0u, project->GetBatchSender().GetCollectedBytes());

  korvel::ByteBufferRef capture = korvel::GetByteBufferFromPool(0);
  ASSERT_TRUE(capture.IsValid());
  project->SetFlashCaptureBuffer(capture);
  ASSERT_EQ(0, project->PushTargetSet(Targets({4})));
  project->SendClearProject();
  project->SendVersionSysex(6);
  EXPECT_TRUE(Wire().empty());
  // The buffer receives the same framed bytes the hub link would have had, in the order of the
  // calls, whether the target comes from the current set or from the call.
  const Bytes expected = Concat(
      {ClearProjectBytes(4, project->GetProjectCounter()), Framed(6, 0x31, 24, VersionData())});
  EXPECT_EQ(expected, Bytes(capture()->GetData(), capture()->GetData() + capture()->GetSize()));

  // An empty reference takes the capture away, after which messages go to the hub link again. Only
  // the new message appears there, so captured ones are not sent later.
  project->SetFlashCaptureBuffer(korvel::ByteBufferRef());
  project->SendVersionSysex(6);
  EXPECT_EQ(Framed(6, 0x31, 24, VersionData()), Wire());
}

// The outer Begin decides where the upload goes. The messages inside keep their own headers: frame
// 3 receives the upload, yet the clears in it are addressed to 5 and the version message to 9.
TEST_F(SysexSessionTest, NestedWholeProjectBatchesMakeOneUploadToTheFirstTargets) {
  const struct {
    const char* name;
    korvel::uint32 options;
    int kind;
  } cases[] = {{"compressed", CUE_DEFAULT_OPTIONS, 124},
               {"disablecompression", CUE_DEFAULT_OPTIONS & ~CUE_OPTION_COMPRESS_BATCHES, 114}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Attach replaces the session, so the project pointer, the target sets and the batch depth all
    // start fresh for each case. Nothing taken from the earlier session may be used after it.
    Attach(c.options);
    // The session restores the project the one before kept (a batched load of its own), so
    // count the checksum checks from here.
    const int checksBefore = project->checksumCalls;
    ASSERT_EQ(0, project->PushTargetSet(Targets({3})));
    project->BeginBatchSendMode(true);
    ASSERT_EQ(0, project->PushTargetSet(Targets({5})));
    project->BeginBatchSendMode(true);
    project->SendClearProject();
    project->SendClearProject();
    project->SendVersionSysex(9);
    project->EndBatchSendMode();
    // The inner End closes only one level. It sends nothing, but the checksum operation is still
    // called, as it is again for the outer End.
    EXPECT_TRUE(Wire().empty());
    EXPECT_EQ(checksBefore + 1, project->checksumCalls);
    project->EndBatchSendMode();
    EXPECT_EQ(checksBefore + 2, project->checksumCalls);

    const std::vector<Upload> uploads = DecodeUploads(WireSysexes());
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ(3, uploads[0].target);
    // The same whole-project batch is announced as 124 when compressed and as 114 when the option
    // bit is cleared. The decoder inflates from 120 upward, so the identifier alone tells it how
    // to read the content.
    EXPECT_EQ(c.kind, uploads[0].kind);
    const Bytes clear = ClearProjectBytes(5, project->GetProjectCounter());
    EXPECT_EQ(Concat({clear, clear, Framed(9, 0x31, 24, VersionData())}), uploads[0].collected);
  }
}

TEST_F(SysexSessionTest, AnEmptyBatchUploadsNothingButEveryEndChecksTheChecksum) {
  // With a target set in place, the missing upload can only be due to the batch holding no
  // messages.
  ASSERT_EQ(0, project->PushTargetSet(Targets({3})));
  const int before = project->checksumCalls;  // the attach's tree changes were checked too
  project->BeginBatchSendMode(true);
  project->BeginBatchSendMode(false);
  project->EndBatchSendMode();
  project->EndBatchSendMode();
  project->EndBatchSendMode();  // one End too many: ignored by the batch, checked all the same
  EXPECT_EQ(before + 3, project->checksumCalls);
  EXPECT_TRUE(Wire().empty());
  // The surplus End must leave the depth at 0 and not at -1.
  EXPECT_EQ(0, project->GetBatchSender().GetDepth());
}

TEST_F(SysexSessionTest, AFullCollectionIsUploadedBeforeTheMessageThatDoesNotFit) {
  testing::ScopedLevelLogCatcher log;
  ASSERT_EQ(0, project->PushTargetSet(Targets({3})));
  project->BeginBatchSendMode(false);  // an ordinary batch: the default identifier
  Bytes all;
  const Bytes filler(1000, 0x55);
  // Each message takes 1009 bytes: 6 of header, 1 counter byte, 1000 of filler, checksum and F7.
  // All 140 come to 141260 bytes, enough to overflow the collection exactly once.
  for (int i = 0; i < 140; i++) {
    LegacySysex sx;
    ASSERT_EQ(0, sx.PutHead(project->GetCurrentTargetSet(), 0x11, 105));
    ASSERT_EQ(0, sx.PutByte(static_cast<uint8>(i)));
    ASSERT_EQ(0, sx.PutData(filler.data(), static_cast<uint32>(filler.size())));
    ASSERT_EQ(0, project->FinishAndSend(sx));
    // The copy is taken after FinishAndSend because that call adds the checksum and F7, which the
    // collected bytes include.
    all = Concat({all, BytesOf(sx)});
  }
  const std::vector<Upload> first = DecodeUploads(WireSysexes());
  ASSERT_EQ(1u, first.size());  // flushed while the batch is still open
  EXPECT_LE(first[0].collected.size(), BATCH_SYSEX_COLLECTION_SIZE);
  // The flush happens when a 1009-byte message no longer fits, so fewer than 1009 bytes were free
  // at that moment. A larger gap would mean the collection was sent too early.
  EXPECT_GT(first[0].collected.size(), BATCH_SYSEX_COLLECTION_SIZE - 1010);

  LegacySysex huge;
  ASSERT_EQ(0, huge.PutHead(project->GetCurrentTargetSet(), 0x11, 105));
  // The data alone is as large as the collection, so header and tail push the message past the
  // limit. Even an empty collection could not hold it, and it is refused and logged.
  const Bytes big(BATCH_SYSEX_COLLECTION_SIZE, 0x11);
  ASSERT_EQ(0, huge.PutData(big.data(), static_cast<uint32>(big.size())));
  EXPECT_EQ(-1, project->FinishAndSend(huge));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR, "larger than"));

  project->EndBatchSendMode();
  const std::vector<Upload> second = DecodeUploads(WireSysexes());
  ASSERT_EQ(1u, second.size());
  EXPECT_EQ(SX_BATCH_COMPRESSED, second[0].kind);
  // The two uploads joined give every accepted message once and in order. The refused one is
  // missing, and its failure cost none of its neighbours.
  EXPECT_EQ(all, Concat({first[0].collected, second[0].collected}));
}

TEST_F(SysexSessionTest, LongMessagesGoOutInPartsNearOneKilobyte) {
  ASSERT_EQ(0, project->PushTargetSet(Targets({3})));
  LegacySysex head;
  ASSERT_EQ(0, head.PutHead(project->GetCurrentTargetSet(), 0x11, 105));
  ASSERT_EQ(0, head.PutData(Bytes{1, 2}.data(), 2));
  LegacySysex pending = head;
  EXPECT_EQ(0u, project->FlushSysex(head, pending, SX_PART_FINAL_ROOM));  // nothing beyond head
  uint32 sent = 0;
  for (int i = 0; i < 25; i++) {
    // The flush comes before each entry is added, so a part ends only between entries. At ten
    // entries the message has 1008 bytes and stays, at eleven it has 1108 and goes out.
    sent += project->FlushSysex(head, pending, 0);
    const Bytes entry(100, static_cast<uint8>(i));
    ASSERT_EQ(0, pending.PutData(entry.data(), 100));
  }
  // The three entries left over make 308 bytes, too few for a flush with room 0. The final room is
  // what sends a short remainder, and without this call those entries would stay in pending.
  sent += project->FlushSysex(head, pending, SX_PART_FINAL_ROOM);
  EXPECT_EQ(3u, sent);
  EXPECT_EQ(BytesOf(head), BytesOf(pending));  // restarted as the head
  EXPECT_EQ(8u, head.GetNumBytes());           // the head itself is untouched

  const std::vector<Bytes> parts = WireSysexes();
  ASSERT_EQ(3u, parts.size());
  const size_t entries[] = {11, 11, 3};
  int next = 0;
  for (size_t p = 0; p < parts.size(); p++) {
    SCOPED_TRACE(p);
    // Eight bytes of head, then the entries, then checksum and F7: 1110 bytes for a part with
    // eleven entries and 310 for the last.
    ASSERT_EQ(8 + 100 * entries[p] + 2, parts[p].size());
    EXPECT_TRUE(std::equal(head.GetBytes(), head.GetBytes() + 8, parts[p].begin()));
    // Entry i is filled with the value i, and next runs on across the parts, so a lost, repeated
    // or reordered entry shows at its first byte.
    for (size_t e = 0; e < entries[p]; e++, next++) EXPECT_EQ(next, parts[p][8 + 100 * e]);
  }
}

TEST(SysexSessionSendingTest, LostMessagesAreRefusedAndLoggedOnceUntilOneGoesOut) {
  testing::ScopedLevelLogCatcher log;
  korvel::Message state, logState;
  // Never attached: the session has no gateway at all.
  SysexKZ700CueProjectSessionRef session(new SysexKZ700CueProjectSession(
      "", nullptr, 1, state, logState, "default", CUE_DEFAULT_OPTIONS));
  LegacySysex sx;
  ASSERT_EQ(0, sx.PutHead(3, 0x11, 0));
  ASSERT_EQ(0, sx.PutTail());
  EXPECT_EQ(-1, session->SendSysex(sx));
  EXPECT_EQ(-1, session->SendSysex(sx));
  // Both sends were refused, but only the first wrote a line, which keeps a missing gateway from
  // filling the log.
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR, "no sysex gateway"));
  LegacySysex empty;
  EXPECT_EQ(0, session->SendSysex(empty));  // nothing to send is no loss

  // A capture buffer makes sending succeed without any gateway. That success also ends the run of
  // losses, so the next refusal is logged again and the count below becomes 2.
  session->SetFlashCaptureBuffer(korvel::GetByteBufferFromPool(0));
  EXPECT_EQ(0, session->SendSysex(sx));
  EXPECT_EQ(sx.GetNumBytes(), session->GetFlashCaptureBuffer()()->GetSize());
  session->SetFlashCaptureBuffer(korvel::ByteBufferRef());
  EXPECT_EQ(-1, session->SendSysex(sx));
  EXPECT_EQ(2, log.Count(korvel::LOG_LEVEL_ERROR, "no sysex gateway"));
}

TEST(SysexEncodingTest, EncodingsAsTheFramesReadThem) {
  IndexedBlockAddressSet slots;
  IndexRangeSet keyword, indices;
  // Slot 0 holds the single negative index -114 and slot 1 the index 5 with the range 7 to 9.
  // Slots 2 and -1 do not exist and serve to test the fallback.
  ASSERT_EQ(0, keyword.AddRange(IndexRange(-114, -114)));
  ASSERT_EQ(0, indices.AddRange(IndexRange(5, 5)));
  ASSERT_EQ(0, indices.AddRange(IndexRange(7, 9)));
  ASSERT_EQ(0, slots.GetSlots().AddTail(keyword));
  ASSERT_EQ(0, slots.GetSlots().AddTail(indices));
  // Only the bytes at positions 1 and 7 have the high bit set. They fall into different groups of
  // seven, so the expected block ends in two bits bytes, 0x02 and 0x01.
  const uint8 eight[8] = {0x01, 0x82, 0x03, 0x04, 0x05, 0x06, 0x07, 0xFF};
  using Put = std::function<korvel::status_t(LegacySysex&)>;
  // A counted number is one byte giving the number of 7-bit groups, then the groups with the
  // lowest first. 128 becomes 02 00 01, and zero needs no group at all.
  auto counted = [](korvel::uint64 v) -> Put {
    return [v](LegacySysex& sx) { return PutCountedNumber(sx, v, GetCountedNumberSize(v)); };
  };
  // Index slots begin with the count of 14-bit numbers that follow. Slot 1 gives 3: 5, then 7 with
  // 0x40 in its high byte to open a range, then 9 to end it. -114 is written as 16384 - 114 =
  // 16270, or 0E 7F.
  const struct {
    const char* name;
    Put put;
    Bytes bytes;
  } cases[] = {
      {"counted 0", counted(0), {0x00}},
      {"counted 127", counted(127), {0x01, 0x7F}},
      {"counted 128", counted(128), {0x02, 0x00, 0x01}},
      {"counted 2^28", counted(1u << 28), {0x05, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {"counted 2^35 - 1", counted((1ull << 35) - 1), {0x05, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}},
      {"counted 2^35", counted(1ull << 35), {0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {"counted 2^64 - 1",
       counted(~0ull),
       {0x0A, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x01}},
      {"14-bit 16385",
       [](LegacySysex& sx) { return PutFourteenBitNumber(sx, 16385); },
       {0x01, 0x00}},
      {"index slot",
       [&](LegacySysex& sx) { return PutIndicesIntoSysex(sx, slots, 1, 12); },
       {0x03, 0x00, 0x05, 0x00, 0x07, 0x40, 0x09, 0x00}},
      {"keyword slot",
       [&](LegacySysex& sx) { return PutIndicesIntoSysex(sx, slots, 0, 12); },
       {0x01, 0x00, 0x0E, 0x7F}},
      {"invalid slot, fallback 12",
       [&](LegacySysex& sx) { return PutIndicesIntoSysex(sx, slots, 2, 12); },
       {0x01, 0x00, 0x0C, 0x00}},
      {"invalid slot, fallback -1",
       [&](LegacySysex& sx) { return PutIndicesIntoSysex(sx, slots, -1, -1); },
       {0x00, 0x00}},
      {"8-byte block",
       [&](LegacySysex& sx) { return PutSevenBitBlockIntoSysex(sx, eight, 8); },
       {0x01, 0x08, 0x01, 0x0A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x7F, 0x02, 0x01}},
      {"empty message",
       [](LegacySysex& sx) { return PutMessageIntoSysex(sx, MessageRef()); },
       {0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LegacySysex sx;
    ASSERT_EQ(0, c.put(sx));
    EXPECT_EQ(c.bytes, BytesOf(sx));
    // Reading the number back must give a value of the same encoded size. Zero is left out by the
    // size test, since no group follows its count byte.
    if (c.bytes.size() > 1 && std::string(c.name).rfind("counted", 0) == 0) {
      EXPECT_EQ(c.bytes.size(),
                GetCountedNumberSize(ParseValueFromSysex64(&c.bytes[1], c.bytes[0])));
    }
  }
  EXPECT_FALSE(IsMultiRangeSlot(slots, 0));
  EXPECT_TRUE(IsMultiRangeSlot(slots, 1));
  EXPECT_FALSE(IsMultiRangeSlot(slots, 2));
  // The first slot argument sets bit 0 and the second bit 1, each when that slot holds more than
  // one range. Slots that do not exist set neither.
  EXPECT_EQ(2u, GetMultiRangeFlags(slots, 0, 1));
  EXPECT_EQ(1u, GetMultiRangeFlags(slots, 1, 0));
  EXPECT_EQ(3u, GetMultiRangeFlags(slots, 1, 1));
  EXPECT_EQ(0u, GetMultiRangeFlags(slots, 5, -2));
}

TEST(SysexEncodingTest, AMessageBlockDecodesWithTheFramesDecoder) {
  MessageRef msg = korvel::GetMessageFromPool(korvel::FourCC("Tst!"));
  // The negative number and the two-byte UTF-8 letter put bytes of 0x80 and above into the
  // flattened message, so the high-bit part of the encoding is really used.
  ASSERT_EQ(0, msg->AddInt32("minus", -2));
  ASSERT_EQ(0, msg->AddString("name", "B\xC3\xBChne"));
  LegacySysex sx;
  ASSERT_EQ(0, PutMessageIntoSysex(sx, msg));
  const Bytes block = BytesOf(sx);
  for (uint8 b : block) ASSERT_LT(b, 0x80);
  const uint32 s = msg->FlattenedSize();
  size_t at = 0;
  ASSERT_EQ(GetCountedNumberSize(s) - 1, block[at]);
  EXPECT_EQ(s, ParseValueFromSysex(&block[at + 1], block[at]));
  at += 1 + block[at];
  const uint32 e = ParseValueFromSysex(&block[at + 1], block[at]);
  // One bits byte is added for every seven bytes or part of seven: a size of 8 gives 8 + 14 / 7 =
  // 10.
  EXPECT_EQ(s + (s + 6) / 7, e);
  at += 1 + block[at];
  // The encoded bytes must reach exactly to the end of the block, with nothing after them.
  ASSERT_EQ(block.size(), at + e);
  // The decoder is given the flattened size s and not the encoded size e.
  MessageRef back = ParseSevenBitMessageBytes(&block[at], s);
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(msg->what, back->what);
  korvel::int32 minus = 0;
  const char* name = nullptr;
  EXPECT_EQ(0, back->FindInt32("minus", minus));
  EXPECT_EQ(-2, minus);
  ASSERT_EQ(0, back->FindString("name", name));
  EXPECT_STREQ("B\xC3\xBChne", name);
}

}  // namespace
}  // namespace vexo
