// The support-file side of the frame project session: the disk mirror of the enabled support
// files, the lookup of a support file by name pattern, and the recall of a controller's cue when
// the controller comes back.
//
// The mirror lives in the process's private support folder. Everything below it is reached
// relative to the folder, one component at a time, never through a symbolic link; folders are
// created 0700 and files 0600, and a file is written to a temporary name beside it and renamed
// over the old copy, so that a failed write leaves the previous copy whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/cued/KZ700CueProjectSession.h"
#include "app/db/VexoSupportFileHeader.h"
#include "app/util/UtilityFunctions.h"
#include "korvel/regex/StringMatcher.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/zlib/ZLibCodec.h"

namespace vexo {

using korvel::B_NO_ERROR;
using korvel::ByteBuffer;
using korvel::ByteBufferRef;
using korvel::DataNode;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint32;

namespace {

constexpr const char* kDataChild = "sfd";
constexpr const char* kFileDataField = "filedata";
constexpr uint32 kEnabledBit = 4;

// Fd: a descriptor closed at the end of its scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : _fd(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Reset(int fd) {
    if (_fd >= 0) (void)close(_fd);
    _fd = fd;
  }
  int Get() const { return _fd; }
  int Release() {
    const int fd = _fd;
    _fd = -1;
    return fd;
  }

 private:
  int _fd;
};

// OpenFolder: the folder that holds the last component of name (a safe support-file name),
// opened below the support folder without following links; create makes the missing folders
// on the way (0700). leaf receives the last component. -1 when a folder cannot be had.
int OpenFolder(const String& name, bool create, String& leaf) {
  const String root = GetSupportFilesDirectoryPath();
  Fd dir(open(root.Cstr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.Get() < 0) return -1;
  const char* s = name.Cstr();
  for (;;) {
    while (*s == '/') s++;
    const char* end = strchr(s, '/');
    if (end == nullptr) break;
    const char* next = end;
    while (*next == '/') next++;
    if (*next == '\0') break;  // a trailing "/" ends the name
    const String component(s, static_cast<uint32>(end - s));
    if (create && mkdirat(dir.Get(), component.Cstr(), 0700) != 0 && errno != EEXIST) return -1;
    const int sub =
        openat(dir.Get(), component.Cstr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return -1;
    dir.Reset(sub);
    s = next;
  }
  const char* slash = strchr(s, '/');
  leaf = (slash != nullptr) ? String(s, static_cast<uint32>(slash - s)) : String(s);
  return leaf.HasChars() ? dir.Release() : -1;
}

void DeleteMirror(const String& name) {
  String leaf;
  Fd dir(OpenFolder(name, false, leaf));
  if (dir.Get() >= 0) (void)unlinkat(dir.Get(), leaf.Cstr(), 0);
}

// WriteMirror: the bytes as the copy of name; the two error lines on failure.
void WriteMirror(const String& name, const ByteBuffer& bytes) {
  const String path = GetSupportFilePath(name);
  String leaf;
  Fd dir(OpenFolder(name, true, leaf));
  const String temp = String(".") + leaf + ".part";
  Fd file;
  if (dir.Get() >= 0) {
    (void)unlinkat(dir.Get(), temp.Cstr(), 0);
    file.Reset(openat(dir.Get(), temp.Cstr(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  }
  if (file.Get() < 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error opening support file [%s] for write.\n",
                    path.Cstr());
    return;
  }
  const uint32 size = bytes.GetSize();
  uint32 written = 0;
  while (written < size) {
    const ssize_t n = write(file.Get(), bytes.GetData() + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<uint32>(n);
  }
  file.Reset(-1);
  if (written < size || renameat(dir.Get(), temp.Cstr(), dir.Get(), leaf.Cstr()) != 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Error writing to support file [%s] (%li/%lu bytes written)\n", path.Cstr(),
                    static_cast<long>(written), static_cast<unsigned long>(size));
    (void)unlinkat(dir.Get(), temp.Cstr(), 0);
  }
}

// InflatedFileData: the bytes of an "sfd" message's "filedata"; null when there is none or it
// does not inflate.
ByteBufferRef InflatedFileData(const Message* data) {
  if (data == nullptr) return ByteBufferRef();
  const void* bytes = nullptr;
  uint32 size = 0;
  if (data->FindData(kFileDataField, korvel::FourCC("RAWT"), 0, &bytes, &size) != B_NO_ERROR) {
    return ByteBufferRef();
  }
  ByteBuffer compressed;
  if (compressed.SetBuffer(size, static_cast<const korvel::uint8*>(bytes)) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ByteBufferRef();
  }
  korvel::ZLibCodec codec(6);
  return codec.Inflate(compressed);
}

}  // namespace

void KZ700CueProjectSession::UpdateSupportFile(const DataNode& headerNode, bool removing) {
  const DataNode* dataNode = headerNode.GetChild(kDataChild);
  const Message* archive = headerNode.GetData().GetItemPointer();
  if (dataNode == nullptr || archive == nullptr) return;
  VexoSupportFileHeader header;
  if (header.SetFromArchive(*archive) != B_NO_ERROR) return;

  ByteBufferRef bytes;
  if (!removing && (static_cast<uint32>(GetArchivePermissions(archive)) & kEnabledBit) != 0) {
    bytes = InflatedFileData(dataNode->GetData().GetItemPointer());
  }
  const String& name = header.GetName();
  if (!IsSafeSupportFileName(name)) return;
  if (!bytes.IsValid()) {
    DeleteMirror(name);
    return;
  }
  WriteMirror(name, *bytes());
}

MessageRef KZ700CueProjectSession::GetSupportFileByName(const String& pattern) {
  korvel::StringMatcher matcher(pattern, true);
  const DataNode* files = GetDataNode("vtproj/default/sfiles");
  if (files == nullptr) return MessageRef();
  const char* bestName = nullptr;
  MessageRef best;
  const DataNode::ChildTable* children = files->GetChildren();
  if (children == nullptr) return MessageRef();
  auto it = children->GetIterator();
  for (const korvel::DataNodeRef* ref; (ref = it.GetNextValue()) != nullptr;) {
    const DataNode* child = ref->GetItemPointer();
    if (child == nullptr) continue;
    const Message* archive = child->GetData().GetItemPointer();
    if (archive == nullptr ||
        (static_cast<uint32>(GetArchivePermissions(archive)) & kEnabledBit) == 0) {
      continue;
    }
    const char* name = nullptr;
    const DataNode* data = child->GetChild(kDataChild);
    if (archive->FindString(VEXO_DB_FIELD_NAME, name) != B_NO_ERROR || data == nullptr ||
        !data->GetData().IsValid() || !matcher.Match(name)) {
      continue;
    }
    // The first name in byte order; of equal names the later child counts.
    if (bestName == nullptr || strcmp(name, bestName) <= 0) {
      bestName = name;
      best = data->GetData();
    }
  }
  return best;
}

void KZ700CueProjectSession::LemurHasBecomeAvailable(uint32 ip) {
  const String dotted = korvel::Inet_NtoA(ip);
  korvel::LogTime(korvel::LOG_LEVEL_INFO, "A Lemur has come online at %s.\n", dotted.Cstr());
  const uint32* value = _lemurControllers.GetValue(ip);
  if (value == nullptr) return;
  const uint32 id = *value & 0xFFFF;
  const uint32 kind = *value >> 16;
  MessageRef recall = korvel::GetMessageFromPool(korvel::FourCC("CueG"));
  if (!recall.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  const char* folder = nullptr;
  if (kind == 1) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "Lemur at %s has been restarted, recalling cue #%u\n",
                    dotted.Cstr(), static_cast<unsigned>(id));
    folder = "cues";
  } else if (kind == 2) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO,
                    "Lemur at %s has been restarted, recalling subcue #%u\n", dotted.Cstr(),
                    static_cast<unsigned>(id));
    folder = "subcues";
  }
  if (folder != nullptr) {
    char path[64];
    snprintf(path, sizeof(path), "vtproj/default/%s/%u", folder, static_cast<unsigned>(id));
    if (recall->AddString("!SnKy", path) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
  }
  MessageReceivedFromSession(*this, recall, nullptr);
}

}  // namespace vexo
