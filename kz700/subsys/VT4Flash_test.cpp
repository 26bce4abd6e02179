// Flash files over the host link on a configured frame, with the flash folder in a fresh home
// folder: uploads, their checks and bounds, deletes, downloads through the poll, batch streams.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "app/support/LZRW1.h"
#include "app/util/SettingsTestSupport.h"
#include "kz700/subsys/HostSupport.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/VT4TestSupport.h"

namespace {

using namespace vt4test;

// Splits a 32-bit value into five 7-bit groups, lowest first, since sysex data bytes must stay
// below 0x80. Four groups carry 28 bits and the last the remaining four: 1000 becomes 0x68, 0x07,
// 0, 0, 0.
Bytes N5(uint32_t v) {
  return {(uint8_t)(v & 0x7F), (uint8_t)((v >> 7) & 0x7F), (uint8_t)((v >> 14) & 0x7F), (uint8_t)((v >> 21) & 0x7F),
          (uint8_t)((v >> 28) & 0x0F)};
}
// Reverses N5 from position at. The caller must know that five bytes are there, so the tests check
// the frame's size or count first.
uint32_t Read5(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 5; i++) v |= (uint32_t)(b[at + i] & 0x7F) << (7 * i);
  return v;
}
uint32_t Sum(const Bytes& b) { return VT4FileChecksum(b.data(), (uint32_t)b.size()); }

struct FlashFrame : HostFrame {
  vexo::testing::ScopedHome home;
  std::string Folder() const { return home.Path() + "/Vantrel_Settings/VirtualKZ_Flash"; }
  std::string FilePath(int id) const { return Folder() + "/vantrel_flash_" + std::to_string(id) + ".bin"; }
  bool Exists(int id) const { return access(FilePath(id).c_str(), F_OK) == 0; }
  // A file that cannot be opened reads as empty, so use Exists to tell a missing file from an
  // empty one.
  Bytes Contents(int id) const {
    std::ifstream in(FilePath(id), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // An ofstream creates a file but not its folder, so the folder must exist before the write;
  // hence GetFlashFilePath comes first. A failed ASSERT here leaves Store, not the calling test.
  void Store(int id, const Bytes& data) {
    ASSERT_NE(nullptr, GetFlashFilePath("x", true));
    std::ofstream(FilePath(id), std::ios::binary).write(reinterpret_cast<const char*>(data.data()), (long)data.size());
  }
  // Upload: the frames of UploadFrames, one after another.
  void Upload(int id, const Bytes& data, const uint32_t* checksum = nullptr);
};

// UploadFrames: begin, the low bits in frames of 200 bytes, the high bits, then the end with the
// checksum (the right one unless given).
std::vector<Bytes> UploadFrames(int id, const Bytes& data, const uint32_t* checksum = nullptr) {
  std::vector<Bytes> out = {Frame(49, kFrameId, 12, Cat({{(uint8_t)id}, N5((uint32_t)data.size())}))};
  // The inner bound lets the last frame be shorter: 1000 bytes make five full frames, 20 bytes a
  // single short one. Bit 7 is masked off here and travels in the second pass.
  for (size_t at = 0; at < data.size(); at += 200) {
    Bytes low;
    for (size_t i = at; i < data.size() && i < at + 200; i++) low.push_back(data[i] & 0x7F);
    out.push_back(Frame(49, kFrameId, 13, Cat({{(uint8_t)id}, N5((uint32_t)at), low})));
  }
  Bytes high;
  // Bit i of each packed byte holds bit 7 of data[g + i]. Taking seven at a time keeps the packed
  // byte itself below 0x80; 1000 bytes need 143, the last covering six.
  for (size_t g = 0; g < data.size(); g += 7) {
    uint8_t v = 0;
    for (size_t i = 0; i < 7 && g + i < data.size(); i++)
      if (data[g + i] & 0x80) v |= (uint8_t)(1 << i);
    high.push_back(v);
  }
  // Empty data has no high bits to send, so its upload is just the begin and the end.
  if (!data.empty()) out.push_back(Frame(49, kFrameId, 14, Cat({{(uint8_t)id}, N5(0), high})));
  out.push_back(Frame(49, kFrameId, 15, Cat({{(uint8_t)id}, N5(checksum != nullptr ? *checksum : Sum(data))})));
  return out;
}

void FlashFrame::Upload(int id, const Bytes& data, const uint32_t* checksum) {
  for (const Bytes& frame : UploadFrames(id, data, checksum)) Dispatch(frame);
}

// The step 37 is odd, so 256 consecutive bytes take every value once before repeating. Bit 7 first
// shows at index 4 (159), so even a 20-byte pattern exercises the high-bit pass.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 37 + 11);
  return b;
}

TEST(VT4Flash, UploadStoresOwnerOnlyFilesAndCutsAtTheDeclaredSize) {
  FlashFrame f;
  const Bytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Bytes ten(twelve.begin(), twelve.begin() + 10);
  // Ten bytes are declared but twelve sent. The last two must be dropped, which is why the
  // checksum below covers ten alone.
  ASSERT_EQ(0, f.Host(12, Cat({{5}, N5(10)})));
  ASSERT_EQ(0, f.Host(13, Cat({{5}, N5(0), twelve})));
  // Two high-bit bytes describe 14 positions, again more than the declared size.
  ASSERT_EQ(0, f.Host(14, Cat({{5}, N5(0), {0, 0}})));
  ASSERT_EQ(0, f.Host(15, Cat({{5}, N5(Sum(ten))})));
  EXPECT_TRUE(f.Alerted("&iUnknown File save to disk SUCCEEDED"));
  EXPECT_EQ(Hex(ten), Hex(f.Contents(5)));
  struct stat st;
  ASSERT_EQ(0, stat(f.FilePath(5).c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_EQ(0, stat(f.Folder().c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // 0x35 is the checksum error answer for an odd id such as 5, so none may appear after a good
  // upload.
  EXPECT_TRUE(f.Answers(0x35).empty());

  // 8-bit data through both passes, over several frames.
  const Bytes big = Pattern(1000);
  f.Upload(1, big);
  EXPECT_TRUE(f.Alerted("&iProject File save to disk SUCCEEDED"));
  EXPECT_EQ(Hex(big), Hex(f.Contents(1)));
}

TEST(VT4Flash, ChecksumErrorsAnswerByTheIdsParity) {
  FlashFrame f;
  const uint32_t wrong = 12345;
  // Both parities are tried among low ids and among the higher ones, so the answer code is shown
  // to follow parity rather than the id's range.
  const struct {
    int id;
    int code;
  } cases[] = {{7, 0x35}, {8, 0x5A}, {115, 0x35}, {120, 0x5A}};
  for (const auto& c : cases) {
    // Remembering how much was already sent limits the search below to this upload's answers.
    const size_t from = f.sent.size();
    f.Upload(c.id, Pattern(20), &wrong);
    const std::vector<Bytes> r = f.Answers(c.code, from);
    ASSERT_EQ(1u, r.size()) << c.id;
    EXPECT_EQ(Hex(Answer(c.code, {(uint8_t)c.id})), Hex(r[0]));
    // A checksum mismatch must leave no file behind, not even a partial one.
    EXPECT_FALSE(f.Exists(c.id));
  }
  EXPECT_TRUE(f.AlertedWith("Checksum error in compressed flash buffer! (Unknown File, 20 bytes"));
  EXPECT_TRUE(f.Alerted("&cUnknown File save to disk FAILED"));
  EXPECT_TRUE(f.AlertedWith("Checksum error in compressed sysex buffer! (Compressed Sysex Stream 120, 20 bytes"));
}

TEST(VT4Flash, HighBitsAndOffsetsThatDisagree) {
  FlashFrame f;
  // 0x05 at offset 0: bit 7 of bytes 0 and 2; the high bits end at 7, short of 10.
  ASSERT_EQ(0, f.Host(12, Cat({{6}, N5(10)})));
  ASSERT_EQ(0, f.Host(13, Cat({{6}, N5(0), Bytes(10, 0)})));
  ASSERT_EQ(0, f.Host(14, Cat({{6}, N5(0), {0x05}})));
  // The value equals the content added up as little-endian 32-bit words: bytes 80 00 80 00 read as
  // 0x00800080, and the rest is zero.
  ASSERT_EQ(0, f.Host(15, Cat({{6}, N5(0x800080)})));
  // One high-bit byte accounts for seven positions, hence 7 against 10. The mismatch is a warning
  // and the file is still saved.
  EXPECT_TRUE(f.AlertedWith("&wWarning, unexpected sxVT4FileUploadBits for fileID=6!  (7 != 10)"));
  EXPECT_EQ(Hex({0x80, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}), Hex(f.Contents(6)));

  // Offsets the frame gives win over the expected ones, but nothing lands at or past the size.
  ASSERT_EQ(0, f.Host(12, Cat({{9}, N5(10)})));
  // Five bytes from offset 8 reach past size 10, so 1 and 2 land at 8 and 9 and the other three
  // are dropped.
  ASSERT_EQ(0, f.Host(13, Cat({{9}, N5(8), {1, 2, 3, 4, 5}})));
  EXPECT_TRUE(f.AlertedWith("&wWarning, sxVT4FileUploadBytes[9] offset was 8, expected 0"));
  // Offset plus index would wrap in 32 bits: the 17th byte would come out at 0. The zeros at the
  // start of the expected content show that no 9 landed there.
  ASSERT_EQ(0, f.Host(13, Cat({{9}, N5(0xFFFFFFF0u), Bytes(40, 9)})));
  // Offset 10 is the first one outside a ten-byte file, the exact edge of the bound.
  ASSERT_EQ(0, f.Host(13, Cat({{9}, N5(10), {7}})));
  // Fourteen set bits starting at 3 cover positions 3 to 16, of which 3 to 9 exist. Bytes 8 and 9
  // keep their low bits and become 0x81 and 0x82.
  ASSERT_EQ(0, f.Host(14, Cat({{9}, N5(3), {0x7F, 0x7F}})));
  EXPECT_TRUE(f.AlertedWith("&wWarning, sxVT4FileUploadBits[9] offset was 3, expected 0"));
  const Bytes want = {0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x82};
  ASSERT_EQ(0, f.Host(15, Cat({{9}, N5(Sum(want))})));
  EXPECT_FALSE(f.AlertedWith("unexpected sxVT4FileUploadBytes for fileID=9"));
  EXPECT_EQ(Hex(want), Hex(f.Contents(9)));
}

TEST(VT4Flash, RefusedBeginsAndShortFrames) {
  FlashFrame f;
  // The first size is one byte over the limit. The second begin carries its id and four of the
  // five size bytes.
  const struct {
    const char* what;
    int command;
    Bytes data;
    const char* alert;  // null: none expected
  } cases[] = {
      {"above 16 MiB", 12, Cat({{20}, N5((16u << 20) + 1)}),
       "&eError, sxVT4BeginFileUpload file size is too big!  (16777217 bytes to store Unknown File)"},
      {"a begin without its last size byte", 12, {21, 10, 0, 0, 0}, nullptr},
  };
  for (const auto& c : cases) {
    const size_t from = f.sent.size();
    // The dispatcher returns 0 for refused begins as well, so the refusal has to be seen in the
    // alert and in what the following end does.
    ASSERT_EQ(0, f.Host(c.command, c.data)) << c.what;
    const int id = c.data[0];
    ASSERT_EQ(0, f.Host(15, Cat({{(uint8_t)id}, N5(0)}))) << c.what;  // an end for no upload
    EXPECT_FALSE(f.Exists(id)) << c.what;
    if (c.alert != nullptr) {
      EXPECT_TRUE(f.AlertedWith(c.alert)) << c.what;
    }
    // An end without a pending upload is ignored: neither parity's error answer goes out, although
    // a checksum was sent.
    EXPECT_TRUE(f.Answers(0x35, from).empty() && f.Answers(0x5A, from).empty()) << c.what;
  }
  // Short frames of the other upload commands change nothing either.
  ASSERT_EQ(0, f.Host(12, Cat({{22}, N5(4)})));
  // Three offset bytes are too few for a data frame, and the next frame's three checksum bytes too
  // few for an end. The upload must stay pending through both, so that the complete end after them
  // can still save it.
  ASSERT_EQ(0, f.Host(13, {22, 0, 0, 0}));
  ASSERT_EQ(0, f.Host(15, {22, 0, 0, 0}));
  ASSERT_EQ(0, f.Host(15, Cat({{22}, N5(0)})));
  // No data byte was accepted, so the zeros show that the upload buffer starts cleared. Their
  // checksum is the 0 sent above.
  EXPECT_EQ(Hex({0, 0, 0, 0}), Hex(f.Contents(22)));

  // Pending uploads share 64 MiB: the fourth begin of 16 MiB is refused until one ends.
  for (int id = 30; id < 33; id++) ASSERT_EQ(0, f.Host(12, Cat({{(uint8_t)id}, N5(16u << 20)})));
  ASSERT_EQ(0, f.Host(12, Cat({{33}, N5(16u << 20)})));
  EXPECT_TRUE(f.AlertedWith("&eError allocating 16777216 bytes to store Unknown File"));
  // Each pending upload counts as its size plus 4. Four would come to 67,108,880, which is 16 over
  // the 67,108,864 of 64 MiB, so the extra bytes are what refuse the fourth.
  EXPECT_EQ((uint64_t)3 * ((16u << 20) + 4), vt4sub_subsystem->uploadBytes);
  // A new begin for an id replaces its pending upload. Id 30 drops from 16 MiB + 4 to 1 + 4 bytes,
  // which makes room for id 33.
  ASSERT_EQ(0, f.Host(12, Cat({{30}, N5(1)})));
  ASSERT_EQ(0, f.Host(12, Cat({{33}, N5(16u << 20)})));
  EXPECT_EQ((uint64_t)3 * ((16u << 20) + 4) + 5, vt4sub_subsystem->uploadBytes);
}

TEST(VT4Flash, BootScriptTellsEveryFrameAndDeletesSpareTheOwnFrame) {
  FlashFrame f;
  const size_t from = f.sent.size();
  f.Upload(0, Pattern(30));
  EXPECT_TRUE(f.Alerted("&iBoot Script save to disk SUCCEEDED"));
  // The payload is the file id and the sending frame's id. Command 0x27 is the 39 sent by hand
  // below, so frames that hear it delete their own copy.
  const Bytes tell = Frame(0x31, 0x3F, 0x27, {0, (uint8_t)kFrameId});
  bool told = false;
  for (size_t i = from; i < f.sent.size(); i++) told = told || Hex(f.sent[i]) == Hex(tell);
  EXPECT_TRUE(told);
  ASSERT_TRUE(f.Exists(0));  // the frame took its own message as its own

  // The same message with this frame's own id must not delete the script it has just saved.
  ASSERT_EQ(0, f.Host(39, {0, (uint8_t)kFrameId}));
  EXPECT_TRUE(f.Exists(0));
  ASSERT_EQ(0, f.Host(39, {0, (uint8_t)(kFrameId + 1)}));
  EXPECT_FALSE(f.Exists(0));
  EXPECT_TRUE(f.Alerted("Deleted Boot Script from disk."));
  const size_t before = f.sent.size();
  ASSERT_EQ(0, f.Host(39, {0, (uint8_t)(kFrameId + 1)}));  // nothing left: silent
  EXPECT_EQ(before, f.sent.size());
}

TEST(VT4Flash, DownloadsAdvanceWithThePoll) {
  FlashFrame f;
  const Bytes data = Pattern(1000);
  f.Store(4, data);
  const size_t from = f.sent.size();
  ASSERT_EQ(0, f.Host(16, {4}));
  // The size is answered at once, before any poll; the data follows from the polling loop.
  ASSERT_EQ(1u, f.Answers(0x56, from).size());
  EXPECT_EQ(Hex(Answer(0x56, Cat({{4}, N5(1000)}))), Hex(f.Answers(0x56, from)[0]));
  // The cap on turns makes a stalled download fail at the counts below instead of hanging the
  // test.
  for (int i = 0; i < 100 && f.Answers(0x59, from).empty(); i++) {
    MDSERIAL_ResetThrottle();
    MIDISubSystemManager_Poll(f.mgr);
  }
  const std::vector<Bytes> low = f.Answers(0x57, from), high = f.Answers(0x58, from), end = f.Answers(0x59, from);
  ASSERT_EQ(3u, low.size());
  ASSERT_EQ(1u, high.size());
  ASSERT_EQ(1u, end.size());
  Bytes back(1000, 0);
  // 1000 bytes split into two low frames of 480 and a remainder of 40.
  const uint32_t offsets[] = {0, 480, 960}, counts[] = {480, 480, 40};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(4, low[k][7]);
    EXPECT_EQ(offsets[k], Read5(low[k], 8));
    // The id sits at index 7, the five offset bytes at 8 to 12 and the data from 13 on, with two
    // bytes closing the frame.
    ASSERT_EQ(13 + counts[k] + 2, low[k].size());
    for (uint32_t i = 0; i < counts[k]; i++) back[offsets[k] + i] = low[k][13 + i];
  }
  ASSERT_EQ(13u + 143 + 2, high[0].size());
  // Position i has its bit 7 in packed byte i / 7 at bit i % 7, the layout UploadFrames writes.
  // Byte 999 is found in packed byte 142, bit 5.
  for (uint32_t i = 0; i < 1000; i++)
    if (high[0][13 + i / 7] & (1 << (i % 7))) back[i] |= 0x80;
  EXPECT_EQ(Hex(data), Hex(back));
  EXPECT_EQ(Sum(data), Read5(end[0], 8));
  // A finished download must leave the list, or it would stay queued for later polls.
  EXPECT_TRUE(vt4sub_subsystem->downloads.IsEmpty());

  // Missing files answer nothing; only ids other than 0 and 2 alert. A link is not followed.
  ASSERT_EQ(0, symlink(f.FilePath(4).c_str(), f.FilePath(9).c_str()));
  // File 4 still exists, so following the link would succeed; the read error below therefore
  // proves that the link itself is refused.
  const size_t mark = f.sent.size();
  for (const int id : {0, 2}) ASSERT_EQ(0, f.Host(16, {(uint8_t)id}));
  EXPECT_EQ(mark, f.sent.size());
  ASSERT_EQ(0, f.Host(16, {9}));
  EXPECT_TRUE(f.Answers(0x56, mark).empty());
  EXPECT_TRUE(f.Alerted("&eError reading Unknown File"));
}

// The stream's frames: two echoes the host sees in order.
Bytes TwoFrames() { return Cat({Frame(49, kFrameId, 30, {1, 1}), Frame(49, kFrameId, 30, {2, 2})}); }
// Puts a little-endian 32-bit length before the body. For a packed body it is the unpacked size;
// the plain streams sent with length 0 are dispatched all the same.
Bytes Stream(uint32_t length, const Bytes& body) {
  return Cat({{(uint8_t)length, (uint8_t)(length >> 8), (uint8_t)(length >> 16), (uint8_t)(length >> 24)}, body});
}
// Data that does not compress can grow, so the block starts with slack beyond the raw size and is
// then trimmed to what was written. A failed compression gives an empty block.
Bytes Packed(const Bytes& raw) {
  Bytes block(raw.size() + vexo::LZRW_COMPRESS_SLACK);
  const int n = vexo::lzrw_compress(raw.data(), (uint32_t)raw.size(), block.data(), (uint32_t)block.size());
  block.resize(n < 0 ? 0 : (size_t)n);
  return block;
}

TEST(VT4Flash, BatchStreamsDispatchTheirFramesInOrder) {
  FlashFrame f;
  const Bytes frames = TwoFrames();
  const Bytes second = Frame(49, kFrameId, 30, {2, 2});
  // Dropping three bytes removes the end of the frame, so the parser runs out of data before the
  // frame is complete.
  const Bytes cut(second.begin(), second.end() - 3);
  // Ids 120 and 121 get packed bodies, 112 and 115 plain ones. With ten bytes too many announced,
  // the frames unpack but none is dispatched; in the cut stream, the whole frame before the cut
  // still is.
  const struct {
    const char* what;
    int id;
    Bytes content;
    size_t echoes;
    const char* alert;
  } cases[] = {
      {"plain", 115, Stream((uint32_t)frames.size(), frames), 2, nullptr},
      {"packed", 120, Stream((uint32_t)frames.size(), Packed(frames)), 2, nullptr},
      {"announcing 9,000,000 bytes", 120, Stream(9000000, Packed(frames)), 0,
       "&eError:  decompression buffer size was too large!  (Compressed Sysex Stream 120"},
      {"unpacking short of its length", 121, Stream((uint32_t)frames.size() + 10, Packed(frames)), 0,
       "lzrw decompression returned wrong number of bytes!"},
      {"too small", 111, {1, 2}, 0, "&eError:  decompression buffer size was too small!  (Unknown File, 2 bytes)"},
      {"a frame cut short is not dispatched", 112, Stream(0, Cat({Frame(49, kFrameId, 30, {1, 1}), cut})), 1,
       nullptr},
  };
  for (const auto& c : cases) {
    const size_t from = f.sent.size();
    // Upload sends the right checksum, so what fails here fails in the stream's own handling and
    // not in the transfer.
    f.Upload(c.id, c.content);
    const std::vector<Bytes> echoes = f.Answers(0x36, from);
    ASSERT_EQ(c.echoes, echoes.size()) << c.what;
    // The frames carry {1, 1} and {2, 2}, so comparing echo i with i + 1 checks order as well as
    // content.
    for (size_t i = 0; i < echoes.size(); i++)
      EXPECT_EQ(Hex(Answer(0x36, {(uint8_t)(i + 1), (uint8_t)(i + 1)})), Hex(echoes[i])) << c.what;
    if (c.alert != nullptr) {
      EXPECT_TRUE(f.AlertedWith(c.alert)) << c.what;
    }
    EXPECT_FALSE(f.Exists(c.id)) << c.what;
  }
}

// A stream may upload a stream to its own id: the outer one is detached before it is parsed.
// Streams nest only as deep as other frames handed back into the dispatcher.
TEST(VT4Flash, StreamsInsideStreams) {
  FlashFrame f;
  // Nested: a plain stream whose frames upload the stream one level down to the same id.
  auto nest = [](int levels) {
    Bytes content = Stream(0, TwoFrames());
    // Each turn writes the current content as a complete upload to id 115 and makes those frames
    // the next stream. nest(0) is the two echoes alone.
    for (int i = 0; i < levels; i++) {
      Bytes wire;
      for (const Bytes& frame : UploadFrames(115, content)) wire = Cat({wire, frame});
      content = Stream(0, wire);
    }
    return content;
  };
  size_t from = f.sent.size();
  f.Upload(115, nest(3));
  // Two echoes mean the innermost stream ran exactly once, and the zero byte count that each level
  // gave back its buffer.
  EXPECT_EQ(2u, f.Answers(0x36, from).size());
  EXPECT_EQ(0u, vt4sub_subsystem->uploadBytes);

  from = f.sent.size();
  // With the limit at 8 this makes ten streams, one inside another. The upload bytes must return
  // to zero here too, although the innermost stream is not run.
  f.Upload(115, nest(VT4_NESTING_LIMIT + 1));
  EXPECT_TRUE(f.AlertedWith("nesting limit (8) reached"));
  EXPECT_TRUE(f.Answers(0x36, from).empty());  // the innermost stream lay too deep
  EXPECT_EQ(0u, vt4sub_subsystem->uploadBytes);
}

}  // namespace
