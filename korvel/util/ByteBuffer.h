// ByteBuffer.h: the general-purpose, reference-counted, growable byte array (type 'RAWT') and
// its process-wide pool.
#ifndef KORVEL_UTIL_BYTEBUFFER_H
#define KORVEL_UTIL_BYTEBUFFER_H

#include "korvel/util/FlatCountable.h"
#include "korvel/util/ObjectPool.h"

namespace korvel {

// ByteBuffer: a block on the C heap (TryMalloc/TryRealloc/TryFree), owned by the buffer, holding
// GetSize() valid bytes out of GetCapacity() allocated ones. Growth allocates exactly what is
// asked, with no slack; shrinking the valid count never shrinks the block (FreeExtraBytes
// does). Every operation that fails for lack of memory logs it, returns B_ERROR and leaves the
// buffer as it was. Not locked: one thread uses a buffer at a time, or users share it read-only.
//
// A buffer obtained from a pool goes back to it when its last counted reference goes; on the
// way it is emptied, and its block is freed when it is larger than 100 bytes (whatever the
// number of valid bytes).
class ByteBuffer : public FlatCountable {
 public:
  // No block and no bytes.
  ByteBuffer() = default;

  // A copy of rhs's valid bytes; empty when the copy cannot be allocated (logged).
  ByteBuffer(const ByteBuffer& rhs);

  // Unless rhs is this buffer: SetBuffer with rhs's valid bytes; on failure the buffer is left
  // empty (Clear without release).
  ByteBuffer& operator=(const ByteBuffer& rhs);

  // Frees the block.
  ~ByteBuffer() override;

  // Equal when the same object, or the same number of valid bytes with identical contents.
  bool operator==(const ByteBuffer& rhs) const;
  bool operator!=(const ByteBuffer& rhs) const { return !(*this == rhs); }

  // The block (null when none is allocated), still owned by the buffer; valid until the next
  // operation that changes the buffer's size.
  uint8* GetData() { return _data; }
  const uint8* GetData() const { return _data; }
  uint32 GetSize() const { return _numValidBytes; }
  uint32 GetCapacity() const { return _numAllocatedBytes; }

  // SetNumBytes: sets the number of valid bytes. A count within the block only changes that
  // number. A larger count grows the block to exactly the count: with keepContents by
  // reallocating it, without by allocating a new block (old contents lost, not copied).
  status_t SetNumBytes(uint32 count, bool keepContents);

  // SetBuffer: empties the buffer (block kept), sizes it to count without keeping contents and
  // copies count bytes from source; a null source only sizes the buffer, its contents then
  // unspecified. A source inside this buffer's own block is allowed only when count fits the block.
  status_t SetBuffer(uint32 count, const uint8* source);

  // AdoptBuffer: frees the current block and takes ownership of block (from TryMalloc or
  // TryRealloc, later freed with TryFree) as count valid and allocated bytes.
  void AdoptBuffer(uint32 count, uint8* block);

  // Clear: no valid bytes. With releaseBlock the block is freed and the capacity becomes 0;
  // without, it stays allocated for reuse.
  void Clear(bool releaseBlock = false);

  // FreeExtraBytes: shrinks the block to the number of valid bytes (frees it when that is 0).
  // B_ERROR, nothing changed, when the reallocation fails.
  status_t FreeExtraBytes();

  // Flattenable: the byte form is the valid bytes, unchanged. A ByteBuffer accepts data of
  // every type code and then holds its byte form.
  bool IsFixedSize() const override { return false; }
  uint32 TypeCode() const override { return FourCC("RAWT"); }
  uint32 FlattenedSize() const override { return _numValidBytes; }
  void Flatten(uint8* buffer) const override;
  bool AllowsTypeCode(uint32 /*code*/) const override { return true; }
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 protected:
  // Sizes the buffer to source's FlattenedSize() (old contents not kept) and lets source
  // flatten into the block.
  status_t CopyFromImplementation(const Flattenable& source) override;

 private:
  uint8* _data = nullptr;
  uint32 _numValidBytes = 0;
  uint32 _numAllocatedBytes = 0;
};

using ByteBufferRef = Ref<ByteBuffer>;
using ByteBufferPool = ObjectPool<ByteBuffer>;

// GetByteBufferPool: the process-wide pool of ByteBuffers (at most 100 idle), built before main
// runs and destroyed at exit. Safe to use from several threads.
ByteBufferPool& GetByteBufferPool();

// GetByteBufferFromPool: a buffer from the process-wide pool set with SetBuffer(count, source);
// a null reference when the pool yields none or SetBuffer fails (the buffer then goes back).
// The returned reference is counted; the buffer is not shared with anyone else.
ByteBufferRef GetByteBufferFromPool(uint32 count = 0, const uint8* source = nullptr);

// GetByteBufferFromPool: the same with a pool that the caller gives (and keeps alive while the
// buffer lives).
ByteBufferRef GetByteBufferFromPool(ByteBufferPool& pool, uint32 count,
                                    const uint8* source = nullptr);

// GetByteBufferFromPool: a buffer from the process-wide pool holding a copy of model's valid
// bytes; a null reference when the pool yields none or the copy could not be made.
ByteBufferRef GetByteBufferFromPool(const ByteBuffer& model);

}  // namespace korvel

#endif
