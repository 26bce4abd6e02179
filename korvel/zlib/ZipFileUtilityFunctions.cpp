#include "korvel/zlib/ZipFileUtilityFunctions.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/String.h"
#include "korvel/zlib/ZLibCodec.h"

namespace korvel {

namespace {

constexpr uint32 kNameBufferSize = 8192;

// The largest piece handed to one read or write call of the zip library, whose lengths are
// unsigned int and whose results are int.
constexpr uint32 kMaxChunk = 1024 * 1024 * 1024;

// IsDotDot: whether the part [begin, end) of a name is "..".
bool IsDotDot(const char* begin, const char* end) {
  return (end - begin == 2) && begin[0] == '.' && begin[1] == '.';
}

// HasDotDotPart: whether any slash-separated part of name is "..".
bool HasDotDotPart(const char* name) {
  const char* part = name;
  for (const char* p = name;; p++) {
    if (*p == '/' || *p == '\0') {
      if (IsDotDot(part, p)) return true;
      if (*p == '\0') return false;
      part = p + 1;
    }
  }
}

// ReadEntry: reads the open current entry of zf, of numBytes uncompressed bytes, into a new
// pooled buffer; a null reference when the buffer cannot be had or the entry yields any other
// number of bytes.
Ref<ByteBuffer> ReadEntry(unzFile zf, uint32 numBytes) {
  Ref<ByteBuffer> buf = GetByteBufferFromPool(numBytes);
  if (!buf.IsValid()) return buf;
  uint32 done = 0;
  while (done < numBytes) {
    const uint32 chunk = (numBytes - done > kMaxChunk) ? kMaxChunk : (numBytes - done);
    const int r = unzReadCurrentFile(zf, buf()->GetData() + done, chunk);
    if (r <= 0) return Ref<ByteBuffer>();
    done += static_cast<uint32>(r);
  }
  return buf;
}

// AddEntry: files the entry named name (with its data still to be read from zf) under root.
// B_ERROR on any failure, including a name with a ".." part or a stated size that the entry's
// data could not hold.
status_t AddEntry(unzFile zf, Message& root, const char* name, const unz_file_info& info,
                  uint64 archiveSize) {
  if (HasDotDotPart(name)) return B_ERROR;

  // A stated size sizes the buffer, so it must be one that the archive's bytes could really
  // inflate to before anything is allocated.
  const uint64 compressed =
      (info.compressed_size < archiveSize) ? info.compressed_size : archiveSize;
  if (info.uncompressed_size > 0xFFFFFFFFull ||
      info.uncompressed_size > (compressed + 1) * ZLIB_MAX_INFLATE_RATIO) {
    return B_ERROR;
  }

  const size_t nameLength = strlen(name);
  const bool isFolder = (nameLength > 0 && name[nameLength - 1] == '/');
  Message* current = &root;
  MessageRef holder;  // keeps the current sub-message alive while we descend
  const char* p = name;
  while (true) {
    while (*p == '/') p++;
    if (*p == '\0') break;
    const char* end = p;
    while (*end != '/' && *end != '\0') end++;
    const String part(p, static_cast<uint32>(end - p));
    if (part.Length() != static_cast<uint32>(end - p)) return B_ERROR;  // out of memory
    const char* next = end;
    while (*next == '/') next++;
    const bool isLast = (*next == '\0');

    if (!isFolder && isLast) {
      Ref<ByteBuffer> data = ReadEntry(zf, static_cast<uint32>(info.uncompressed_size));
      if (!data.IsValid()) return B_ERROR;
      return current->AddFlat(part, FlatCountableRef(data));
    }
    MessageRef sub;
    if (current->FindMessage(part, 0, sub) != B_NO_ERROR) {
      MessageRef fresh = GetMessageFromPool(0);
      if (!fresh.IsValid() || current->AddMessage(part, fresh) != B_NO_ERROR ||
          current->FindMessage(part, 0, sub) != B_NO_ERROR) {
        return B_ERROR;
      }
    }
    holder = sub;
    current = holder();
    p = next;
  }
  return B_NO_ERROR;  // a folder entry, or a name of slashes only
}

// The state of one write: the archive, the entries' file info (null when the time could not be
// converted) and the level.
struct ZipWriter {
  zipFile zf;
  const zip_fileinfo* info;
  int level;
};

status_t WriteEntry(const ZipWriter& w, const String& path, const ByteBuffer& data) {
  if (path.CharAt(0) == '/' || HasDotDotPart(path.Cstr())) return B_ERROR;
  if (zipOpenNewFileInZip2(w.zf, path.Cstr(), w.info, nullptr, 0, nullptr, 0, nullptr,
                           (w.level > 0) ? Z_DEFLATED : 0, w.level, 0) != ZIP_OK) {
    return B_ERROR;
  }
  uint32 done = 0;
  status_t result = B_NO_ERROR;
  while (done < data.GetSize() && result == B_NO_ERROR) {
    const uint32 chunk = (data.GetSize() - done > kMaxChunk) ? kMaxChunk : (data.GetSize() - done);
    if (zipWriteInFileInZip(w.zf, data.GetData() + done, chunk) != ZIP_OK) result = B_ERROR;
    done += chunk;
  }
  if (zipCloseFileInZip(w.zf) != ZIP_OK) result = B_ERROR;
  return result;
}

status_t WriteMessage(const ZipWriter& w, const Message& msg, const String& prefix) {
  MessageFieldNameIterator it(msg);
  const String* name;
  while ((name = it.GetNextFieldNameString()) != nullptr) {
    String path(prefix);
    if (path.HasChars() && path.CharAt(path.Length() - 1) != '/') path += '/';
    path += *name;
    uint32 type = 0;
    uint32 count = 0;
    if (msg.GetInfo(*name, &type, &count) != B_NO_ERROR) return B_ERROR;
    if (type == TYPE_CODE_MESSAGE) {
      for (uint32 i = 0; i < count; i++) {
        MessageRef sub;
        if (msg.FindMessage(*name, i, sub) != B_NO_ERROR ||
            WriteMessage(w, *sub(), path) != B_NO_ERROR) {
          return B_ERROR;
        }
      }
    } else if (type == TYPE_CODE_RAW) {
      for (uint32 i = 0; i < count; i++) {
        FlatCountableRef value;
        if (msg.FindFlat(*name, i, value) != B_NO_ERROR) return B_ERROR;
        const ByteBuffer* data = dynamic_cast<const ByteBuffer*>(value());
        if (data == nullptr || WriteEntry(w, path, *data) != B_NO_ERROR) return B_ERROR;
      }
    }
  }
  return B_NO_ERROR;
}

}  // namespace

MessageRef ReadZipFile(const char* fileName) {
  char* nameBuffer = static_cast<char*>(TryMalloc(kNameBufferSize));
  if (nameBuffer == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return MessageRef();
  }
  MessageRef root = GetMessageFromPool(0);
  struct stat st;
  unzFile zf = (root.IsValid() && fileName != nullptr && stat(fileName, &st) == 0)
                   ? unzOpen(fileName)
                   : nullptr;
  if (zf == nullptr) {
    TryFree(nameBuffer);
    return MessageRef();
  }
  const uint64 archiveSize = static_cast<uint64>(st.st_size);

  // Only the end of the list ends the walk normally: an entry that cannot be opened is an error,
  // not the end of the archive, or a damaged archive would read as a shorter healthy one.
  bool ok = true;
  int step = unzGoToFirstFile(zf);
  while (ok && step == UNZ_OK) {
    if (unzOpenCurrentFile(zf) != UNZ_OK) {
      ok = false;
      break;
    }
    unz_file_info info;
    if (unzGetCurrentFileInfo(zf, &info, nameBuffer, kNameBufferSize - 1, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      ok = false;
    } else {
      const uLong n =
          (info.size_filename < kNameBufferSize - 1) ? info.size_filename : kNameBufferSize - 1;
      nameBuffer[n] = '\0';
      if (AddEntry(zf, *root(), nameBuffer, info, archiveSize) != B_NO_ERROR) ok = false;
    }
    if (unzCloseCurrentFile(zf) != UNZ_OK) ok = false;  // a checksum mismatch, for one
    if (ok) step = unzGoToNextFile(zf);
  }
  if (step != UNZ_OK && step != UNZ_END_OF_LIST_OF_FILE) ok = false;
  unzClose(zf);
  TryFree(nameBuffer);
  return ok ? root : MessageRef();
}

status_t WriteZipFile(const char* fileName, const Message& msg, int compressionLevel,
                      uint64 fileTime) {
  if (fileName == nullptr) return B_ERROR;

  // Written beside the target under a temporary name and renamed over it only when complete, so
  // a failed write leaves any earlier archive of that name as it was. mkstemp creates it
  // owner-only.
  String tempName(fileName);
  tempName += ".XXXXXX";
  char* tempPath = static_cast<char*>(TryMalloc(tempName.Length() + 1));
  if (tempPath == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  memcpy(tempPath, tempName.Cstr(), tempName.Length() + 1);
  const int fd = mkstemp(tempPath);
  if (fd < 0) {
    TryFree(tempPath);
    return B_ERROR;
  }
  zipFile zf = zipOpen(tempPath, APPEND_STATUS_CREATE);
  if (zf == nullptr) {
    close(fd);
    unlink(tempPath);
    TryFree(tempPath);
    return B_ERROR;
  }

  const uint64 when = (fileTime == KORVEL_TIME_NEVER) ? GetCurrentTime64(1) : fileTime;
  int year, month, day, hour, minute, second;
  zip_fileinfo fileInfo = {};
  // The value is local time already, so it is split without another zone shift.
  const bool haveTime =
      (GetHumanReadableTimeValues(when, year, month, day, hour, minute, second, 1) == B_NO_ERROR);
  if (haveTime) {
    fileInfo.tmz_date.tm_sec = static_cast<uInt>(second);
    fileInfo.tmz_date.tm_min = static_cast<uInt>(minute);
    fileInfo.tmz_date.tm_hour = static_cast<uInt>(hour);
    fileInfo.tmz_date.tm_mday = static_cast<uInt>(day + 1);
    fileInfo.tmz_date.tm_mon = static_cast<uInt>(month);
    fileInfo.tmz_date.tm_year = static_cast<uInt>(year);
  }
  const ZipWriter writer = {zf, haveTime ? &fileInfo : nullptr, compressionLevel};

  status_t result = WriteMessage(writer, msg, String());
  if (zipClose(zf, nullptr) != ZIP_OK) result = B_ERROR;
  if (result == B_NO_ERROR && fsync(fd) != 0) result = B_ERROR;
  close(fd);
  if (result == B_NO_ERROR && rename(tempPath, fileName) != 0) result = B_ERROR;
  if (result != B_NO_ERROR) unlink(tempPath);
  TryFree(tempPath);
  return result;
}

}  // namespace korvel
