// FuzzSupport.cpp: set-up and seeds shared by both drivers of every fuzz target.
#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "korvel/system/Log.h"
#include "korvel/system/SetupSystem.h"
#include "korvel/util/Flattenable.h"
#include "korvel/util/Point.h"
#include "korvel/util/Rect.h"

namespace vantrel_fuzz {

void SeedWriter::AddFlattened(const korvel::Flattenable& obj) { Add(Flattened(obj)); }

std::string Flattened(const korvel::Flattenable& obj) {
  std::string bytes(obj.FlattenedSize(), '\0');
  if (!bytes.empty()) obj.Flatten(reinterpret_cast<korvel::uint8*>(&bytes[0]));
  return bytes;
}

void Init() {
  // Kept for the life of the process: destroyed at exit, after the last input, which empties the
  // object pools before the leak check.
  static korvel::CompleteSetupSystem* setup = nullptr;
  if (setup != nullptr) return;
  static korvel::CompleteSetupSystem css;
  setup = &css;
  // Readers log what they refuse; at millions of inputs that output is all the fuzzer would do.
  (void)korvel::SetConsoleLogLevel(korvel::LOG_LEVEL_NONE);
  (void)korvel::SetFileLogLevel(korvel::LOG_LEVEL_NONE);
}

std::vector<std::string> Seeds() {
  SeedWriter writer;
  if (FuzzSeeds != nullptr) FuzzSeeds(writer);
  return writer.Seeds();
}

int WriteSeeds(const char* folder) {
  if (mkdir(folder, 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "cannot create %s: %s\n", folder, strerror(errno));
    return -1;
  }
  const std::vector<std::string> seeds = Seeds();
  for (size_t i = 0; i < seeds.size(); i++) {
    char path[4096];
    snprintf(path, sizeof(path), "%s/seed-%04zu", folder, i);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FILE* f = (fd >= 0) ? fdopen(fd, "wb") : nullptr;
    const bool ok =
        (f != nullptr) && (fwrite(seeds[i].data(), 1, seeds[i].size(), f) == seeds[i].size());
    if (f != nullptr && fclose(f) != 0) f = nullptr;
    if (!ok || f == nullptr) {
      fprintf(stderr, "cannot write %s: %s\n", path, strerror(errno));
      return -1;
    }
  }
  return 0;
}

void CheckMessageRoundTrip(const korvel::Message& msg) {
  const std::string once = Flattened(msg);
  korvel::Message again;
  FUZZ_CHECK(again.Unflatten(reinterpret_cast<const korvel::uint8*>(once.data()),
                             static_cast<korvel::uint32>(once.size())) == korvel::B_NO_ERROR);
  FUZZ_CHECK(Flattened(again) == once);
}

std::vector<korvel::MessageRef> SampleMessages() {
  using namespace korvel;
  std::vector<MessageRef> out;
  out.push_back(GetMessageFromPool(FourCC("none")));

  MessageRef all = GetMessageFromPool(FourCC("samp"));
  (void)all->AddBool("b", true);
  (void)all->AddInt8("i8", -8);
  (void)all->AddInt16("i16", 1616);
  (void)all->AddInt32("i32", 32);
  (void)all->AddInt32("i32", -323232);
  (void)all->AddInt64("i64", 6464646464646464LL);
  (void)all->AddFloat("f", 0.25f);
  (void)all->AddDouble("d", -1.5e300);
  (void)all->AddString("s", "fader level");
  (void)all->AddString("s", "");
  (void)all->AddPoint("p", Point(1.0f, -2.0f));
  (void)all->AddRect("r", Rect(0.0f, 1.0f, 2.0f, 3.0f));
  const char raw[] = "\x01\x02raw bytes\x00";
  (void)all->AddData("raw", TYPE_CODE_RAW, raw, sizeof(raw));
  (void)all->AddData("user", FourCC("user"), raw, 5);
  MessageRef nested = GetMessageFromPool(FourCC("nest"));
  (void)nested->AddString("n", "mute group one");
  MessageRef inner = GetMessageFromPool(FourCC("innr"));
  (void)inner->AddInt32("depth", 2);
  (void)nested->AddMessage("inner", inner);
  (void)all->AddMessage("m", nested);
  out.push_back(all);

  MessageRef wide = GetMessageFromPool(FourCC("wide"));
  for (int i = 0; i < 40; i++)
    (void)wide->AddInt32(String("field%1").Arg(static_cast<int32>(i)), i);
  out.push_back(wide);
  return out;
}

}  // namespace vantrel_fuzz
