// Fuzz target: the zip reader. The input is written as an archive and read into a tree; a tree
// that reads is written again and read back, and from then on it must stay the same (the first
// pass may drop what the writer never stores, such as empty folders).
#include <fstream>
#include <iterator>

#include "fuzz/FuzzSupport.h"
#include "korvel/zlib/ZipFileUtilityFunctions.h"

using namespace korvel;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  Message tree(0);
  MessageRef sub = GetMessageFromPool(0);
  const std::string text(300, 'k');
  (void)sub->AddData("inner.txt", TYPE_CODE_RAW, text.data(), static_cast<uint32>(text.size()));
  (void)tree.AddMessage("dir", sub);
  (void)tree.AddData("a.bin", TYPE_CODE_RAW, "abcdefgh", 8);
  (void)tree.AddData("a.bin", TYPE_CODE_RAW, "second", 6);
  (void)tree.AddData("empty", TYPE_CODE_RAW, "", 0);
  const std::string path = vantrel_fuzz::ScratchPath("seed.zip");
  for (int level : {0, 6}) {
    if (WriteZipFile(path.c_str(), tree, level, 0) == B_NO_ERROR) seeds.Add(ReadAll(path));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  static const std::string in = vantrel_fuzz::ScratchPath("in.zip");
  static const std::string out = vantrel_fuzz::ScratchPath("out.zip");
  if (!vantrel_fuzz::WriteFile(in, std::string(reinterpret_cast<const char*>(data), size))) abort();
  MessageRef tree = ReadZipFile(in.c_str());
  if (!tree.IsValid()) return 0;
  vantrel_fuzz::CheckMessageRoundTrip(*tree);
  if (WriteZipFile(out.c_str(), *tree, 1, 0) != B_NO_ERROR) return 0;  // e.g. a name it refuses
  MessageRef once = ReadZipFile(out.c_str());
  FUZZ_CHECK(once.IsValid());
  FUZZ_CHECK(WriteZipFile(out.c_str(), *once, 1, 0) == B_NO_ERROR);
  MessageRef twice = ReadZipFile(out.c_str());
  FUZZ_CHECK(twice.IsValid());
  FUZZ_CHECK(vantrel_fuzz::Flattened(*twice) == vantrel_fuzz::Flattened(*once));
  return 0;
}
