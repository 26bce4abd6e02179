/*
 * Turns a local file into a compressed message for the project and writes such a message back to
 * disk. Import opens the path, checks and reads through that one descriptor, then deflates the
 * bytes into a block. Export first has the stored name cut to a bare file name, then inflates the
 * block through a callback into a temporary file that is renamed into place. The functions keep no
 * state between calls, and the size cap applies in both directions.
 */
#include "app/widgets/SupportFileTransfer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "korvel/zlib/ZLibBlockStream.h"
#include "korvel/zlib/ZLibCodec.h"

namespace vexo {

using korvel::ByteBuffer;
using korvel::ByteBufferRef;
using korvel::MessageRef;
using korvel::status_t;
using korvel::uint32;
using korvel::uint8;

namespace {

const char kFileDataField[] = "filedata";
const uint32 kRawType = korvel::FourCC("RAWT");

// write may take fewer bytes than asked, so the loop moves on by what was taken and goes again; a
// call interrupted by a signal is simply repeated.
status_t WriteAll(int fd, const uint8* bytes, uint32 n) {
  while (n > 0) {
    const ssize_t w = write(fd, bytes, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return korvel::B_ERROR;
    }
    bytes += w;
    n -= static_cast<uint32>(w);
  }
  return korvel::B_NO_ERROR;
}

// ReadWhole: the bytes of the regular file open on fd, when it fits the cap.
ByteBufferRef ReadWhole(int fd) {
  struct stat st;
  // Checks the open descriptor and not the path, so the file examined is the file read. The size
  // is compared at full width before the cast to 32 bits, where 4 GiB + 1 would turn into 1.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<unsigned long long>(st.st_size) > kSupportFileMaxBytes) {
    return ByteBufferRef();
  }
  const uint32 size = static_cast<uint32>(st.st_size);
  ByteBufferRef raw = korvel::GetByteBufferFromPool(size);
  if (!raw.IsValid()) return ByteBufferRef();
  // The size of the moment is what is read: a file that shrinks meanwhile is refused, one that
  // grows keeps its first bytes.
  uint32 got = 0;
  while (got < size) {
    const ssize_t r = read(fd, raw()->GetData() + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return ByteBufferRef();
    got += static_cast<uint32>(r);
  }
  return raw;
}

}  // namespace

status_t ReadSupportFileForImport(const QString& path, MessageRef& sfd, uint32& numBytes) {
  // Non-blocking, so that opening a named pipe returns at once and is refused by ReadWhole.
  const int fd =
      open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return korvel::B_ERROR;
  ByteBufferRef raw = ReadWhole(fd);
  (void)close(fd);
  if (!raw.IsValid()) return korvel::B_ERROR;
  korvel::ZLibCodec codec(9);
  ByteBufferRef block = codec.Deflate(*raw, true);
  if (!block.IsValid()) return korvel::B_ERROR;
  MessageRef msg = korvel::GetMessageFromPool(0);
  if (!msg.IsValid() || msg->AddFlat(kFileDataField, *block) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // The outputs are set only after every step has succeeded, so a failed call leaves the caller's
  // values as they were.
  sfd = msg;
  numBytes = raw()->GetSize();
  return korvel::B_NO_ERROR;
}

QString MakeExportFileName(const QString& storedName) {
  QString name = storedName;
  if (name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
  const int slash = name.lastIndexOf(QLatin1Char('/'));
  if (slash >= 0) name = name.mid(slash + 1);
  // Has to follow the cut, since "a/.." becomes ".." only then.
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return QString();
  for (const QChar c : name) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control) {
      return QString();
    }
  }
  return name;
}

ExportResult WriteExportedSupportFile(const korvel::Message& sfd, uint32 sizeHint,
                                      const QString& folder, const QString& fileName) {
  const void* block = nullptr;
  uint32 blockSize = 0;
  if (sfd.FindData(kFileDataField, kRawType, &block, &blockSize) != korvel::B_NO_ERROR) {
    return ExportResult::kSkipped;
  }
  // A hint of 4 allows 4 bytes, while 0 or anything above the cap allows the cap.
  const uint32 limit =
      (sizeHint == 0 || sizeHint > kSupportFileMaxBytes) ? kSupportFileMaxBytes : sizeHint;
  // A quick look at the stated size spares making a file for a block that cannot be taken.
  if (blockSize < korvel::ZLIB_CODEC_BLOCK_HEADER_SIZE ||
      korvel::ReadLE32(static_cast<const uint8*>(block) + 4) > limit) {
    return ExportResult::kSkipped;
  }
  const QByteArray target = QFile::encodeName(folder + fileName);
  // Made in the target folder so that the rename stays within one file system. mkostemp replaces
  // the X's in this buffer, and the later calls use the resulting name.
  QByteArray temp = QFile::encodeName(folder) + ".export-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return ExportResult::kWriteFailed;
  bool writeFailed = false;
  const status_t ret = korvel::InflateStandaloneBlock(
      static_cast<const uint8*>(block), blockSize, limit, [&](const uint8* bytes, uint32 n) {
        if (WriteAll(fd, bytes, n) == korvel::B_NO_ERROR) return korvel::B_NO_ERROR;
        // Inflating fails with an error for a bad block and for a failed write alike; this flag
        // tells the two apart for the result.
        writeFailed = true;
        return korvel::B_ERROR;
      });
  // Flushed before the rename, so the final name does not point to contents that have yet to reach
  // the disk.
  if (ret == korvel::B_NO_ERROR && fsync(fd) != 0) writeFailed = true;
  if (close(fd) != 0) writeFailed = true;
  if (ret != korvel::B_NO_ERROR || writeFailed ||
      rename(temp.constData(), target.constData()) != 0) {
    (void)unlink(temp.constData());
    return (ret != korvel::B_NO_ERROR && !writeFailed) ? ExportResult::kSkipped
                                                       : ExportResult::kWriteFailed;
  }
  return ExportResult::kWritten;
}

}  // namespace vexo
