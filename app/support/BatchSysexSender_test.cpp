// Tests of the batch sender and the flash upload, through a recording sender.
#include "app/support/BatchSysexSender.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/kz700/KZ700TestSupport.h"
#include "app/kz700/SysexCodecs.h"
#include "app/support/LZRW1.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::ScopedSysexLog;

// The bytes are recorded before the result is chosen, so a failed send is in sent too. With failAt
// = 1 the first send succeeds; the second is recorded and fails.
class RecordingSender : public ISysexSender {
 public:
  status_t SendSysex(const LegacySysex& sysex) override {
    last = &sysex;
    sent.push_back(BytesOf(sysex));
    if (failAt >= 0 && static_cast<int32>(sent.size()) > failAt) return korvel::B_ERROR;
    return korvel::B_NO_ERROR;
  }
  std::vector<Bytes> sent;
  // The sysex may be gone once the call returns, so this pointer serves for comparing addresses,
  // not for reading.
  const LegacySysex* last = nullptr;
  int32 failAt = -1;  // sends after this many fail
};

// One upload seen from the frames' side (single-target sysexes).
struct Upload {
  uint8 target = 0;
  uint8 code = 0;
  uint32 length = 0;
  uint32 checksum = 0;
  Bytes commands;
  Bytes block;
  std::vector<uint32> chunkSizes;  // data bytes of each 0x0D and bit bytes of each 0x0E
};

// Rebuilds the block from the sysexes, starting at index first and stopping at the first checksum
// command, so a recording of two uploads can be decoded one at a time. The begin command has to
// come before any data, because it sizes the block.
Upload Decode(const std::vector<Bytes>& sysexes, size_t first = 0) {
  Upload u;
  std::vector<uint8> highBits;
  for (size_t s = first; s < sysexes.size(); s++) {
    const Bytes& b = sysexes[s];
    // The checksum leaves out the first byte, itself and the last byte, hence size - 3 bytes from
    // index 1. EXPECT is used because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(CalculateSysexChecksum(b.data() + 1, static_cast<uint32>(b.size() - 3)), b[b.size() - 2]);
    const uint8 cmd = b[5];
    const uint8* d = b.data() + 6;
    const uint32 n = static_cast<uint32>(b.size() - 8);  // data bytes after the header
    u.target = b[4];
    u.code = d[0];
    u.commands.push_back(cmd);
    // The five bytes after the code are read as the length for a begin, the block offset for bytes
    // and bits, and the checksum for the closing command.
    const uint32 value = ParseValueFromSysex(d + 1, 5);
    if (cmd == SX_VT4_BEGIN_FILE_UPLOAD) {
      u.length = value;
      u.block.assign(u.length, 0);
    } else if (cmd == SX_VT4_FILE_UPLOAD_BYTES) {
      // Six of the n bytes are the code and the five-byte value, so a full chunk of 512 data bytes
      // has n = 518.
      u.chunkSizes.push_back(n - 6);
      for (uint32 i = 0; i < n - 6; i++) u.block[value + i] = d[6 + i];
    } else if (cmd == SX_VT4_FILE_UPLOAD_BITS) {
      u.chunkSizes.push_back(n - 6);
      for (uint32 i = 0; i < n - 6; i++) {
        for (uint32 j = 0; j < 7; j++) {
          // Bit j of bit byte i is bit 7 of the block byte 7 * i + j past the offset. Unused bits
          // in the last bit byte must be 0, since a set one would index past the block.
          const uint32 at = value + 7 * i + j;
          if ((d[6 + i] >> j) & 1) u.block[at] |= 0x80;
        }
      }
    } else if (cmd == SX_VT4_FILE_UPLOAD_CHECKSUM) {
      u.checksum = value;
      break;
    }
  }
  return u;
}

TargetDSPSet One(uint8 id) {
  TargetDSPSet t;
  t.SetDSPTargetted(id, true);
  return t;
}

// A finished sysex of exactly total bytes to target 2.
LegacySysex SysexOfSize(uint32 total, uint8 fill = 0x11) {
  LegacySysex sx;
  EXPECT_EQ(0, sx.PutHead(2, VT4SUB, 0x20));
  // Six head bytes and two tail bytes frame the data, so total must be at least 8 or the
  // subtraction wraps.
  const Bytes data(total - 8, fill);
  EXPECT_EQ(0, sx.PutData(data.data(), static_cast<uint32>(data.size())));
  EXPECT_EQ(0, sx.PutTail());
  return sx;
}

// Sends count sysexes of size bytes (fills varying with i % fills) into the batch and returns
// their bytes back to back.
Bytes SendMany(BatchSysexSender& batch, int count, uint32 size, int fills) {
  Bytes collected;
  for (int i = 0; i < count; i++) {
    const LegacySysex sx = SysexOfSize(size, static_cast<uint8>(i % fills));
    EXPECT_EQ(0, batch.SendSysex(sx));
    const Bytes b = BytesOf(sx);
    collected.insert(collected.end(), b.begin(), b.end());
  }
  return collected;
}

TEST(BatchSysexSender, OutsideABatchSysexesPassStraightThrough) {
  RecordingSender out;
  BatchSysexSender batch(out, 0x75, false);
  const LegacySysex sx = SysexOfSize(12);
  EXPECT_EQ(0, batch.SendSysex(sx));
  EXPECT_EQ(&sx, out.last);
  // From here every send fails, and the batch sender has to hand on that result.
  out.failAt = 0;
  EXPECT_EQ(-1, batch.SendSysex(sx));
}

// Ten sysexes of 100 bytes and a four-byte length in front make 1004 bytes. They travel as data
// chunks of 512 and 492, and as 144 bit bytes, because 1004 / 7 is rounded up.
TEST(BatchSysexSender, UncompressedBatchOfAThousandBytesUploadsInFiveSysexes) {
  RecordingSender out;
  BatchSysexSender batch(out, 0x75, false);
  batch.BeginBatch(One(3));
  const Bytes collected = SendMany(batch, 10, 100, 10);
  EXPECT_TRUE(out.sent.empty());
  ASSERT_EQ(0, batch.EndBatch());
  ASSERT_EQ(5u, out.sent.size());
  const Upload u = Decode(out.sent);
  EXPECT_EQ((Bytes{0x0C, 0x0D, 0x0D, 0x0E, 0x0F}), u.commands);
  EXPECT_EQ(3, u.target);
  EXPECT_EQ(0x75, u.code);
  EXPECT_EQ(1004u, u.length);
  EXPECT_EQ((std::vector<uint32>{512, 492, 144}), u.chunkSizes);
  // 0x03E8 is 1000, low byte first: the collected length without these four bytes. The upload's
  // own length and flash checksum do include them.
  Bytes expected{0xE8, 0x03, 0x00, 0x00};
  expected.insert(expected.end(), collected.begin(), collected.end());
  EXPECT_EQ(expected, u.block);
  EXPECT_EQ(CalculateFlashChecksum(expected.data(), 1004), u.checksum);
  EXPECT_EQ(0u, batch.GetCollectedBytes());
}

TEST(BatchSysexSender, EighthBitsTravelInTheBitSysex) {
  RecordingSender out;
  BatchSysexSender batch(out, 0x75, false);
  Bytes data(20, 0x01);
  data[9] = 0xC1;
  ASSERT_EQ(0, batch.UploadBytesToFlash(One(4), data.data(), 20, 0x73));
  ASSERT_EQ(4u, out.sent.size());
  const Bytes& bytes = out.sent[1];
  // Twelve bytes come before the data: six of head, one of code and five of offset. 0xC1 arrives
  // as 0x41, with bit 7 cleared.
  EXPECT_EQ(0x41, bytes[6 + 6 + 9]);
  const Bytes& bits = out.sent[2];
  EXPECT_EQ(0x0E, bits[5]);
  // Twenty bytes need three bit bytes. Index 9 is 7 * 1 + 2, so its bit 7 is bit 2 of the second
  // one, 0x04.
  EXPECT_EQ((Bytes{0x00, 0x04, 0x00}), Bytes(bits.begin() + 12, bits.begin() + 15));
  EXPECT_EQ(data, Decode(out.sent).block);
}

TEST(BatchSysexSender, EmptyUploadSendsBeginAndChecksumOnly) {
  RecordingSender out;
  BatchSysexSender batch(out, 0x75, false);
  ASSERT_EQ(0, batch.UploadBytesToFlash(One(4), nullptr, 0, 0x73));
  const Upload u = Decode(out.sent);
  EXPECT_EQ((Bytes{0x0C, 0x0F}), u.commands);
  EXPECT_EQ(0u, u.length);
  EXPECT_EQ(0u, u.checksum);
}

TEST(BatchSysexSender, UploadToNoTargetSendsNothing) {
  RecordingSender out;
  BatchSysexSender batch(out, 0x75, false);
  const uint8 data[3] = {1, 2, 3};
  EXPECT_EQ(0, batch.UploadBytesToFlash(TargetDSPSet(), data, 3, 0x73));
  EXPECT_TRUE(out.sent.empty());
}

// The begin passes and the first data chunk fails. The other three data chunks, the bits and the
// checksum must not follow.
TEST(BatchSysexSender, FailedSendStopsTheUpload) {
  RecordingSender out;
  out.failAt = 1;
  BatchSysexSender batch(out, 0x75, false);
  const Bytes data(2000, 7);
  EXPECT_EQ(-1, batch.UploadBytesToFlash(One(4), data.data(), 2000, 0x73));
  EXPECT_EQ(2u, out.sent.size());
}

// The inner begin changes neither target 5 nor code 0x73, and the inner end sends nothing. Both
// sysexes share one block of 4 + 20 + 20 = 44 bytes.
TEST(BatchSysexSender, NestedBatchesMakeOneUploadWithTheFirstTargetsAndOverride) {
  RecordingSender out;
  BatchSysexSender batch(out, 0x75, false);
  batch.BeginBatch(One(5), 0x73);
  ASSERT_EQ(0, batch.SendSysex(SysexOfSize(20)));
  batch.BeginBatch(One(9), 0x72);
  ASSERT_EQ(0, batch.SendSysex(SysexOfSize(20)));
  ASSERT_EQ(0, batch.EndBatch());
  EXPECT_TRUE(out.sent.empty());
  ASSERT_EQ(0, batch.EndBatch());
  const Upload u = Decode(out.sent);
  EXPECT_EQ(5, u.target);
  EXPECT_EQ(0x73, u.code);
  EXPECT_EQ(44u, u.length);
  EXPECT_EQ(0, batch.GetDepth());
  // An unpaired end changes nothing.
  EXPECT_EQ(0, batch.EndBatch());
  EXPECT_EQ(0, batch.GetDepth());
}

// Four quarters fill the buffer to its last byte without a flush, since an exact fit still fits.
// The next 30 bytes force one before they are collected, so they open the second collection, which
// goes out as 30 + 4.
TEST(BatchSysexSender, FullCollectionFlushesAndStartsAgain) {
  RecordingSender out;
  BatchSysexSender batch(out, 0x75, false);
  batch.BeginBatch(One(1));
  const LegacySysex big = SysexOfSize(BATCH_SYSEX_COLLECTION_SIZE / 4);
  for (int i = 0; i < 4; i++) ASSERT_EQ(0, batch.SendSysex(big));
  EXPECT_TRUE(out.sent.empty());
  EXPECT_EQ(BATCH_SYSEX_COLLECTION_SIZE, batch.GetCollectedBytes());
  ASSERT_EQ(0, batch.SendSysex(SysexOfSize(30)));
  const Upload first = Decode(out.sent);
  EXPECT_EQ(BATCH_SYSEX_COLLECTION_SIZE + 4, first.length);
  EXPECT_EQ(30u, batch.GetCollectedBytes());
  const size_t firstCount = out.sent.size();
  ASSERT_EQ(0, batch.EndBatch());
  EXPECT_EQ(34u, Decode(out.sent, firstCount).length);
}

// A refusal leaves the open batch as it was: the 40 bytes collected earlier are neither flushed
// nor lost, and the end sends them as 40 + 4.
TEST(BatchSysexSender, SysexLargerThanTheCollectionIsRefusedOnce) {
  RecordingSender out;
  BatchSysexSender batch(out, 0x75, false);
  batch.BeginBatch(One(1));
  ASSERT_EQ(0, batch.SendSysex(SysexOfSize(40)));
  ScopedSysexLog log;
  EXPECT_EQ(-1, batch.SendSysex(SysexOfSize(BATCH_SYSEX_COLLECTION_SIZE + 1)));
  EXPECT_EQ(1u, log.Count("larger than the 131072-byte batch buffer"));
  EXPECT_TRUE(out.sent.empty());
  EXPECT_EQ(40u, batch.GetCollectedBytes());
  ASSERT_EQ(0, batch.EndBatch());
  EXPECT_EQ(44u, Decode(out.sent).length);
}

// The block holds the uncompressed length in four bytes, low byte first, then an LZRW1 block with
// four flag bytes of its own. The 50 sysexes make 3200 bytes with only three different fills, so
// the result must stay under 1600.
TEST(BatchSysexSender, CompressedBatchDecompressesToTheCollectedSysexes) {
  RecordingSender out;
  BatchSysexSender batch(out, 0x7F, true);
  batch.BeginBatch(One(2));
  const Bytes collected = SendMany(batch, 50, 64, 3);
  ASSERT_EQ(0, batch.EndBatch());
  const Upload u = Decode(out.sent);
  EXPECT_EQ(0x7F, u.code);
  ASSERT_GE(u.block.size(), 8u);
  EXPECT_LT(u.block.size(), collected.size() / 2);
  const uint32 stated = static_cast<uint32>(u.block[0] | (u.block[1] << 8) | (u.block[2] << 16) |
                                            (u.block[3] << 24));
  EXPECT_EQ(collected.size(), stated);
  Bytes back(collected.size());
  ASSERT_EQ(static_cast<int32>(collected.size()),
            lzrw_decompress(u.block.data() + 4, static_cast<uint32>(u.block.size() - 4), back.data(),
                            static_cast<uint32>(back.size())));
  EXPECT_EQ(collected, back);
}

TEST(BatchSysexSender, DestroyingAnOpenBatchSendsNothing) {
  RecordingSender out;
  {
    BatchSysexSender batch(out, 0x75, false);
    batch.BeginBatch(One(1));
    ASSERT_EQ(0, batch.SendSysex(SysexOfSize(40)));
  }
  EXPECT_TRUE(out.sent.empty());
}

// A sender that would hand what it gets back to the batch sender (as a frame session routing
// through its own batcher does): it checks that the batch reads closed meanwhile.
class LoopingSender : public ISysexSender {
 public:
  status_t SendSysex(const LegacySysex&) override {
    sent++;
    // Routed back while the batch still read open, the sysex would be collected into itself.
    return (batch && batch->GetDepth() != 0) ? korvel::B_ERROR : korvel::B_NO_ERROR;
  }
  // Set once both objects exist, because the batch sender's constructor needs its sender first.
  BatchSysexSender* batch = nullptr;
  int sent = 0;
};

// A send that met an open batch would return an error and fail the upload. The 44-byte block takes
// four sends: begin, one data chunk, one bits chunk and checksum.
TEST(BatchSysexSender, DuringAFlushTheSenderReadsNoOpenBatch) {
  LoopingSender out;
  BatchSysexSender batch(out, 0x75, false);
  out.batch = &batch;
  batch.BeginBatch(One(1));
  ASSERT_EQ(0, batch.SendSysex(SysexOfSize(40)));
  EXPECT_EQ(0, batch.EndBatch());
  EXPECT_EQ(4, out.sent);
}

}  // namespace
}  // namespace vexo
