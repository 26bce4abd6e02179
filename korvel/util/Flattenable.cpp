/*
 * Builds the copy, buffer and stream operations of a flattenable object from the few virtual
 * functions its class supplies. Each operation asks for FlattenedSize, obtains a block of that
 * size and lets Flatten fill it, or gathers bytes and hands them to Unflatten. Scratch blocks live
 * only for the call. Unflatten comes last, so failures before it leave the object as it was.
 */
#include "korvel/util/Flattenable.h"

#include "korvel/util/ByteBuffer.h"
#include "korvel/util/DataIO.h"
#include "korvel/util/ScratchArea.h"

namespace korvel {

namespace {

constexpr uint32 kSizeHeaderBytes = 4;

// A body read from a stream is collected in steps of at most this many bytes beyond what has
// already arrived, so memory follows the bytes received and not the size a peer announced.
constexpr uint32 kReadGrowthStep = 64 * 1024;

}  // namespace

bool Flattenable::AllowsTypeCode(uint32 code) const {
  return code == FourCC("RAWT") || code == TypeCode();
}

status_t Flattenable::CopyFromFlattenable(const Flattenable& source) {
  if (!AllowsTypeCode(source.TypeCode())) return B_ERROR;
  return CopyFromImplementation(source);
}

status_t Flattenable::CopyFromImplementation(const Flattenable& source) {
  const uint32 numBytes = source.FlattenedSize();
  ScratchArea scratch;
  uint8* bytes = scratch.Reserve(numBytes);
  if (bytes == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  source.Flatten(bytes);
  return Unflatten(bytes, numBytes);
}

status_t Flattenable::FlattenToByteBuffer(ByteBuffer& target) const {
  if (target.SetNumBytes(FlattenedSize(), false) != B_NO_ERROR) return B_ERROR;
  // An empty byte form has nothing to write, so Flatten is not called and needs no data pointer.
  if (target.GetSize() > 0) Flatten(target.GetData());
  return B_NO_ERROR;
}

ByteBufferRef Flattenable::FlattenToByteBuffer() const {
  ByteBufferRef ref = GetByteBufferFromPool(FlattenedSize(), nullptr);
  if (ref.IsValid() && ref->GetSize() > 0) Flatten(ref->GetData());
  return ref;
}

status_t Flattenable::UnflattenFromByteBuffer(const ByteBuffer& source) {
  return Unflatten(source.GetData(), source.GetSize());
}

status_t Flattenable::FlattenToDataIO(DataIO& stream, bool addSizeHeader) const {
  const uint32 numBytes = FlattenedSize();
  const uint32 header = addSizeHeader ? kSizeHeaderBytes : 0;
  // With the header, 0xFFFFFFFC bytes would wrap to a total of 0, so sizes above 0xFFFFFFFB are
  // refused.
  if (numBytes > UINT32_MAX - header) return B_ERROR;
  const uint32 total = numBytes + header;
  ScratchArea scratch;
  uint8* bytes = scratch.Reserve(total);
  if (bytes == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  if (addSizeHeader) WriteLE32(bytes, numBytes);
  Flatten(bytes + header);
  return stream.WriteFully(bytes, total) == total ? B_NO_ERROR : B_ERROR;
}

status_t Flattenable::UnflattenFromDataIO(DataIO& stream, int32 readSize, uint32 maxSize) {
  uint32 numBytes;
  if (readSize < 0) {
    uint8 header[kSizeHeaderBytes];
    if (stream.ReadFully(header, kSizeHeaderBytes) != kSizeHeaderBytes) return B_ERROR;
    numBytes = ReadLE32(header);
    // maxSize guards only a size taken from the stream; a readSize given by the caller is used
    // unchecked.
    if (numBytes > maxSize) return B_ERROR;
  } else {
    numBytes = static_cast<uint32>(readSize);
  }

  ScratchArea scratch;
  // A body of 0 bytes never enters the loop, so this is the pointer Unflatten then receives.
  uint8* bytes =
      scratch.Reserve(numBytes < ScratchArea::kStackBytes ? numBytes : ScratchArea::kStackBytes);
  uint32 received = 0;
  while (received < numBytes) {
    // Beyond the stack area the block grows only as far as the bytes that have arrived justify.
    const uint32 remaining = numBytes - received;
    // The step is 64 KiB at first and later equals what has arrived, so the block at most doubles.
    // A body of 204803 bytes is read as 65536, 65536 and 73731. This relies on Reserve keeping the
    // earlier bytes when it grows.
    const uint32 room = (received < kReadGrowthStep) ? kReadGrowthStep : received;
    const uint32 want = (remaining < room) ? remaining : room;
    bytes = scratch.Reserve(received + want);
    if (bytes == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
    const uint32 got = stream.ReadFully(bytes + received, want);
    received += got;
    // The bytes read so far are consumed from the stream and dropped, while the object stays
    // untouched.
    if (got < want) return B_ERROR;
  }
  return Unflatten(bytes, numBytes);
}

}  // namespace korvel
