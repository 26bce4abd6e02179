// Mutated compressed bodies into InflateMessage, and mutated zip archives (in a temp folder) into
// ReadZipFile: each gives a message or a null reference, never a crash or a huge allocation.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "korvel/system/TestSetup.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"
#include "korvel/zlib/ZipFileUtilityFunctions.h"

namespace korvel {
namespace {

// Damages b in place in one of four ways drawn from rng: flipped bits, a cut tail, an overwritten
// 32-bit word or eight random bytes. An empty string must return first, because each case takes a
// remainder by b.size().
void Mutate(std::string& b, std::mt19937& rng) {
  if (b.empty()) return;
  switch (rng() % 4) {
    case 0:
      // The bound is drawn again at each test. The first test passes even with a draw of 0 and i =
      // 4 fails even with a draw of 3 (4 < 4), so one to four bits flip.
      for (int i = 0; i < 1 + static_cast<int>(rng() % 4); i++)
        b[rng() % b.size()] ^= 1 << (rng() % 8);
      break;
    case 1:
      // The new length lies between 1 and the old size, so a cut can leave b whole but never
      // empty.
      b.resize(1 + rng() % b.size());
      break;
    case 2: {
      const size_t at = rng() % b.size();
      const uint32 lies[] = {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000u, static_cast<uint32>(rng())};
      // The word is written only where four bytes fit; a position in the last three bytes leaves b
      // unchanged.
      if (at + 4 <= b.size()) WriteLE32(reinterpret_cast<uint8*>(&b[at]), lies[rng() % 5]);
      break;
    }
    default:
      for (int i = 0; i < 8; i++) b[rng() % b.size()] = static_cast<char>(rng());
      break;
  }
}

MessageRef Sample() {
  MessageRef msg = GetMessageFromPool(FourCC("scne"));
  EXPECT_EQ(B_NO_ERROR, msg->AddString("name", "scene one scene one scene one"));
  for (int i = 0; i < 20; i++) EXPECT_EQ(B_NO_ERROR, msg->AddInt32("fader", i * 3));
  return msg;
}

TEST(ZLibRobustness, MutatedDeflatedMessagesInflateOrGiveNull) {
  // A fixed seed repeats the same mutations on each run, so a failing round can be reproduced.
  std::mt19937 rng(31337);
  MessageRef deflated = DeflateMessage(Sample(), 6);
  ASSERT_TRUE(deflated.IsValid());
  const void* data = nullptr;
  uint32 size = 0;
  ASSERT_EQ(B_NO_ERROR, deflated->FindData(GetZLibFieldName(), TYPE_CODE_RAW, &data, &size));
  const std::string good(static_cast<const char*>(data), size);
  for (int round = 0; round < 4000; round++) {
    // Starting from the good block keeps damage from piling up over the rounds. The result is
    // ignored below, since a mutated block may still decode.
    std::string bytes = good;
    Mutate(bytes, rng);
    MessageRef msg = GetMessageFromPool(deflated->what);
    ASSERT_EQ(B_NO_ERROR, msg->AddData(GetZLibFieldName(), TYPE_CODE_RAW, bytes.data(),
                                       static_cast<uint32>(bytes.size())));
    (void)InflateMessage(msg);
  }
  // A "_zlib" field of the wrong type.
  MessageRef wrong = GetMessageFromPool(1);
  // An int32 is not a flattenable value, so this takes the path that hands the message back, not
  // the null one.
  ASSERT_EQ(B_NO_ERROR, wrong->AddInt32(GetZLibFieldName(), 5));
  (void)InflateMessage(wrong);
}

TEST(ZLibRobustness, InflateRefusesABodyThatInflatesPastTheMessageBound) {
  // A genuine deflated message a little over 64 MiB: a few hundred KiB on the wire.
  MessageRef big = GetMessageFromPool(FourCC("bomb"));
  // The payload alone fills the default bound, so the field name and headers around it push the
  // flattened size past it. InflateMessage then refuses on the stated size, before it calls
  // Inflate.
  const std::string zeros(KORVEL_DEFAULT_MAX_UNFLATTEN_SIZE, '\0');
  ASSERT_EQ(B_NO_ERROR,
            big->AddData("r", TYPE_CODE_RAW, zeros.data(), static_cast<uint32>(zeros.size())));
  MessageRef deflated = DeflateMessage(big, 1);
  ASSERT_TRUE(deflated.IsValid());
  big.Reset();
  EXPECT_FALSE(InflateMessage(deflated).IsValid());

  // One that fits the bound still inflates.
  MessageRef small = GetMessageFromPool(FourCC("fits"));
  ASSERT_EQ(B_NO_ERROR, small->AddData("r", TYPE_CODE_RAW, zeros.data(), 1024 * 1024));
  MessageRef back = InflateMessage(DeflateMessage(small, 1));
  ASSERT_TRUE(back.IsValid());
  EXPECT_TRUE(*back == *small);
}

class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/zlibrobustXXXXXX";
    // mkdtemp rewrites the X's in place, so the template must be a writable array. On failure
    // _path stays empty, which the test checks and the destructor skips.
    const char* p = mkdtemp(tmpl);
    if (p != nullptr) _path = p;
  }
  ~TempFolder() {
    if (!_path.empty()) (void)system(("rm -rf '" + _path + "'").c_str());
  }
  const std::string& Path() const { return _path; }

 private:
  std::string _path;
};

TEST(ZLibRobustness, MutatedZipFilesReadOrGiveNull) {
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string good = folder.Path() + "/good.zip";
  Message tree(0);
  MessageRef sub = GetMessageFromPool(0);
  const std::string text(3000, 'k');
  ASSERT_EQ(B_NO_ERROR, sub->AddData("inner.txt", TYPE_CODE_RAW, text.data(), 3000));
  ASSERT_EQ(B_NO_ERROR, tree.AddMessage("dir", sub));
  ASSERT_EQ(B_NO_ERROR, tree.AddData("a.bin", TYPE_CODE_RAW, "abcdefgh", 8));
  ASSERT_EQ(B_NO_ERROR, tree.AddData("b.bin", TYPE_CODE_RAW, "z", 1));
  ASSERT_EQ(B_NO_ERROR, WriteZipFile(good.c_str(), tree, 6));
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 40u);
  // The undamaged archive has to read, or the rounds below would exercise nothing but an early
  // failure.
  ASSERT_TRUE(ReadZipFile(good.c_str()).IsValid());

  std::mt19937 rng(8080);
  const std::string bad = folder.Path() + "/bad.zip";
  for (int round = 0; round < 2000; round++) {
    std::string mutated = bytes;
    for (int i = 0; i < 1 + static_cast<int>(rng() % 3); i++) Mutate(mutated, rng);
    {
      // The inner scope closes the stream, so the bytes are flushed before ReadZipFile opens the
      // path. Truncating drops the tail of a longer archive from the round before.
      std::ofstream out(bad, std::ios::binary | std::ios::trunc);
      out.write(mutated.data(), static_cast<std::streamsize>(mutated.size()));
    }
    (void)ReadZipFile(bad.c_str());
  }
}

}  // namespace
}  // namespace korvel
