/*
 * Supplies a stream's default answers and the loops that turn partial transfers into whole ones.
 * GetLength and the two loops work through the subclass's own Read, Write, Seek and GetPosition.
 * GetLength moves the position and then restores it, so it needs a stream that can seek.
 */
#include "korvel/util/DataIO.h"

#include <cassert>
#include <cstdio>

namespace korvel {

status_t DataIO::GetReadByteTimeStamp(int32 /*whichByte*/, uint64& /*outStamp*/) const {
  return B_ERROR;
}

int64 DataIO::GetLength() {
  const int64 position = GetPosition();
  if (position < 0) return -1;
  if (Seek(0, 2) != B_NO_ERROR) return -1;
  const int64 length = GetPosition();
  // A failure here leaves the stream at its end, so the caller gets -1 even though the length was
  // read.
  if (Seek(position, 0) != B_NO_ERROR) return -1;
  return length;
}

uint32 DataIO::WriteFully(const void* buffer, uint32 size) {
  const uint8* bytes = static_cast<const uint8*>(buffer);
  uint32 done = 0;
  while (done < size) {
    const int32 n = Write(bytes + done, size - done);
    // 0 ends the loop too: retrying could spin without end on a stream that moves nothing.
    if (n <= 0) break;
    assert(static_cast<uint32>(n) <= size - done && "stream moved more bytes than asked");
    done += static_cast<uint32>(n);
  }
  return done;
}

uint32 DataIO::ReadFully(void* buffer, uint32 size) {
  uint8* bytes = static_cast<uint8*>(buffer);
  uint32 done = 0;
  while (done < size) {
    const int32 n = Read(bytes + done, size - done);
    if (n <= 0) break;
    assert(static_cast<uint32>(n) <= size - done && "stream moved more bytes than asked");
    done += static_cast<uint32>(n);
  }
  return done;
}

status_t GetSeekOrigin(int whence, int& origin) {
  switch (whence) {
    case 0:
      origin = SEEK_SET;
      return B_NO_ERROR;
    case 1:
      origin = SEEK_CUR;
      return B_NO_ERROR;
    case 2:
      origin = SEEK_END;
      return B_NO_ERROR;
    default:
      return B_ERROR;
  }
}

}  // namespace korvel
