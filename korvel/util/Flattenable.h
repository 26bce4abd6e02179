// Flattenable.h: the interface of every object that has a byte form (strings, byte buffers,
// points, rectangles, messages, field arrays and the application's archive types).
//
// Application classes derive from Flattenable, so the order of the virtual operations below is
// part of the contract: do not reorder, insert or remove virtual functions.
#ifndef KORVEL_UTIL_FLATTENABLE_H
#define KORVEL_UTIL_FLATTENABLE_H

#include "korvel/util/KorvelSupport.h"

namespace korvel {

class ByteBuffer;
class DataIO;
template <class ItemType>
class Ref;

// Largest body, in bytes, that UnflattenFromDataIO accepts when the caller names no limit: the
// size header comes from a peer or a file, so it must never size an allocation unchecked.
constexpr uint32 KORVEL_DEFAULT_MAX_UNFLATTEN_SIZE = 64 * 1024 * 1024;

// Flattenable: an abstract interface without data members. An object flattens into exactly
// FlattenedSize() bytes in little-endian, unpadded form, and can be set back from such bytes.
// A Flattenable is not locked; one thread uses it at a time.
class Flattenable {
 public:
  Flattenable() = default;
  Flattenable(const Flattenable&) = default;
  Flattenable& operator=(const Flattenable&) = default;
  virtual ~Flattenable() = default;

  // IsFixedSize: true when every instance of the class flattens to the same number of bytes.
  virtual bool IsFixedSize() const = 0;

  // TypeCode: the four-character type code of the byte form (FourCC("BPNT") and so on).
  virtual uint32 TypeCode() const = 0;

  // FlattenedSize: the number of bytes that Flatten writes.
  virtual uint32 FlattenedSize() const = 0;

  // Flatten: writes exactly FlattenedSize() bytes to buffer, which the caller owns and which must
  // have room for them.
  virtual void Flatten(uint8* buffer) const = 0;

  // AllowsTypeCode: whether this object can be set from data of the given type code. The default
  // allows the object's own TypeCode() and raw data, FourCC("RAWT").
  virtual bool AllowsTypeCode(uint32 code) const;

  // Unflatten: sets this object from numBytes bytes at buffer (not kept after the call). Returns
  // B_NO_ERROR, or B_ERROR for bytes that do not form a valid object.
  virtual status_t Unflatten(const uint8* buffer, uint32 numBytes) = 0;

 protected:
  // CopyFromImplementation: sets this object from source, whose type code AllowsTypeCode has
  // already accepted. The default flattens source into scratch memory (on the stack for up to
  // 256 bytes, so small objects copy without touching the heap) and unflattens it into this
  // object. Returns B_ERROR when the scratch block cannot be allocated (logged as out of memory;
  // this object is then unchanged) or when Unflatten fails.
  virtual status_t CopyFromImplementation(const Flattenable& source);

 public:
  // CopyFromFlattenable: B_ERROR and no change when AllowsTypeCode(source.TypeCode()) is false,
  // otherwise the result of CopyFromImplementation(source).
  status_t CopyFromFlattenable(const Flattenable& source);

  // FlattenToByteBuffer: sets target to FlattenedSize() valid bytes (old contents not kept) and
  // flattens into it. B_ERROR, target unchanged, when its block cannot grow.
  status_t FlattenToByteBuffer(ByteBuffer& target) const;

  // FlattenToByteBuffer: a new ByteBuffer from the global pool holding this object's byte form,
  // shared by the returned counted reference; a null reference when none could be obtained.
  // Include "korvel/util/ByteBuffer.h" to call it.
  Ref<ByteBuffer> FlattenToByteBuffer() const;

  // UnflattenFromByteBuffer: Unflatten from the valid bytes of source; returns that status.
  status_t UnflattenFromByteBuffer(const ByteBuffer& source);

  // FlattenToDataIO: writes the byte form to stream, preceded by a 4-byte little-endian size
  // header when addSizeHeader is true. B_NO_ERROR only when every byte was written.
  status_t FlattenToDataIO(DataIO& stream, bool addSizeHeader) const;

  // UnflattenFromDataIO: reads one object from stream and unflattens it. With readSize negative
  // the body size is read first as a 4-byte little-endian header and a size above maxSize is
  // refused before any body byte is read; otherwise exactly readSize bytes are read. B_ERROR on
  // a short read, a refused size, out of memory or a failed Unflatten. Scratch memory beyond 256
  // bytes grows with the bytes that actually arrive, so a lying size costs no large block.
  status_t UnflattenFromDataIO(DataIO& stream, int32 readSize,
                               uint32 maxSize = KORVEL_DEFAULT_MAX_UNFLATTEN_SIZE);
};

}  // namespace korvel

#endif
