// FuzzSupport.cpp: set-up and seeds shared by both drivers of every fuzz target.
#include "fuzz/FuzzSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "korvel/system/Log.h"
#include "korvel/system/SetupSystem.h"
#include "korvel/util/Flattenable.h"
#include "korvel/util/Point.h"
#include "korvel/util/Rect.h"

namespace vantrel_fuzz {

void SeedWriter::AddFlattened(const korvel::Flattenable& obj) { Add(Flattened(obj)); }

// The string is sized first and then filled in place. An object that flattens to zero bytes skips
// Flatten and gives an empty string.
std::string Flattened(const korvel::Flattenable& obj) {
  std::string bytes(obj.FlattenedSize(), '\0');
  if (!bytes.empty()) obj.Flatten(reinterpret_cast<korvel::uint8*>(&bytes[0]));
  return bytes;
}

namespace {

// Non-null exactly between Init and Shutdown; both functions use it to tell whether the set-up
// exists.
korvel::CompleteSetupSystem* gSetup = nullptr;

}  // namespace

void Init() {
  if (gSetup != nullptr) return;
  gSetup = new korvel::CompleteSetupSystem;
  // Readers log what they refuse; at millions of inputs that output is all the fuzzer would do.
  (void)korvel::SetConsoleLogLevel(korvel::LOG_LEVEL_NONE);
  (void)korvel::SetFileLogLevel(korvel::LOG_LEVEL_NONE);
}

void Shutdown() {
  // Deleting null does nothing, so a second call, or one without Init, is harmless. Clearing the
  // pointer lets a later Init build a new set-up.
  delete gSetup;
  gSetup = nullptr;
}

std::vector<std::string> Seeds() {
  SeedWriter writer;
  // The hook is a weak symbol, so its address is null in a target that doesn't define it, and the
  // list then stays empty.
  if (FuzzSeeds != nullptr) FuzzSeeds(writer);
  return writer.Seeds();
}

namespace {

// Empty until ScratchPath has made the folder; that emptiness is what triggers its creation.
std::string& ScratchFolder() {
  static std::string folder;
  return folder;
}

void RemoveScratchFolder() {
  const std::string& folder = ScratchFolder();
  if (folder.empty()) return;
  if (DIR* dir = opendir(folder.c_str())) {
    // rmdir takes only an empty folder, so the entries go first; "." and ".." are the folder's own
    // links and must be skipped.
    while (struct dirent* e = readdir(dir)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
        (void)unlink((folder + "/" + e->d_name).c_str());
    }
    closedir(dir);
  }
  (void)rmdir(folder.c_str());
}

}  // namespace

std::string ScratchPath(const char* name) {
  std::string& folder = ScratchFolder();
  if (folder.empty()) {
    // An unset TMPDIR leaves base null, and the next line then falls back to /tmp.
    const char* base = (access("/dev/shm", W_OK) == 0) ? "/dev/shm" : getenv("TMPDIR");
    std::string tmpl = std::string((base != nullptr) ? base : "/tmp") + "/vantrel-fuzz-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string, and tmpl afterwards
    // holds the real path.
    if (mkdtemp(&tmpl[0]) == nullptr) {
      fprintf(stderr, "cannot create a scratch folder: %s\n", strerror(errno));
      abort();
    }
    folder = tmpl;
    // Registered after the static string was constructed, so at exit the handler runs before that
    // string is destroyed.
    atexit(RemoveScratchFolder);
  }
  return folder + "/" + name;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes at done; an error leaves done
  // short, which makes the result false.
  while (done < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  // close comes first in the test so the descriptor is released even after a short write.
  return (close(fd) == 0) && (done == bytes.size());
}

int WriteSeeds(const char* folder) {
  // An existing folder is accepted, and seeds of the same name in it are overwritten.
  if (mkdir(folder, 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "cannot create %s: %s\n", folder, strerror(errno));
    return -1;
  }
  const std::vector<std::string> seeds = Seeds();
  for (size_t i = 0; i < seeds.size(); i++) {
    char path[4096];
    // Zero padding keeps name order equal to seed order up to 9999: index 12 becomes seed-0012.
    snprintf(path, sizeof(path), "%s/seed-%04zu", folder, i);
    if (!WriteFile(path, seeds[i])) {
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
  // sizeof counts the embedded zero and the closing terminator, 13 bytes in all; the "user" field
  // takes just the first 5.
  const char raw[] = "\x01\x02raw bytes\x00";
  (void)all->AddData("raw", TYPE_CODE_RAW, raw, sizeof(raw));
  (void)all->AddData("user", FourCC("user"), raw, 5);
  MessageRef nested = GetMessageFromPool(FourCC("nest"));
  (void)nested->AddString("n", "mute group one");
  // Gives a second level of nesting: all holds nested as "m", which holds this one as "inner".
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
