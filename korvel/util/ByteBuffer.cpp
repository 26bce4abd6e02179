#include "korvel/util/ByteBuffer.h"

namespace korvel {

namespace {

// Buffers whose block is larger than this give it back when they return to a pool; smaller ones
// keep it, so the next user of a small buffer needs no allocation. The block's size decides, not
// the valid bytes: a large buffer shrunk in place to a small value would otherwise park its whole
// block in the pool for whoever asks for a few bytes next.
constexpr uint32 kMaxBytesKeptInPool = 100;

void RecycleByteBuffer(ByteBuffer* buffer, void* /*userData*/) {
  buffer->Clear(buffer->GetCapacity() > kMaxBytesKeptInPool);
}

// Built before main runs (through the initialiser below) and at the latest on first use, so
// code running in other static initialisers finds it too.
ByteBufferPool& gByteBufferPoolAtStart = GetByteBufferPool();

}  // namespace

ByteBufferPool& GetByteBufferPool() {
  static ByteBufferPool pool(KORVEL_DEFAULT_POOL_MAX_CACHE, RecycleByteBuffer, nullptr);
  return pool;
}

ByteBuffer::ByteBuffer(const ByteBuffer& rhs) : FlatCountable(rhs) {
  (void)SetBuffer(rhs._numValidBytes, rhs._data);
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& rhs) {
  if (this != &rhs && SetBuffer(rhs._numValidBytes, rhs._data) != B_NO_ERROR) Clear(false);
  return *this;
}

ByteBuffer::~ByteBuffer() { Clear(true); }

bool ByteBuffer::operator==(const ByteBuffer& rhs) const {
  if (this == &rhs) return true;
  if (_numValidBytes != rhs._numValidBytes) return false;
  return _numValidBytes == 0 || std::memcmp(_data, rhs._data, _numValidBytes) == 0;
}

status_t ByteBuffer::SetNumBytes(uint32 count, bool keepContents) {
  if (count <= _numAllocatedBytes) {
    _numValidBytes = count;
    return B_NO_ERROR;
  }
  if (keepContents) {
    uint8* block = static_cast<uint8*>(TryRealloc(_data, count));
    if (block == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
    _data = block;
  } else {
    uint8* block = static_cast<uint8*>(TryMalloc(count));
    if (block == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
    TryFree(_data);
    _data = block;
  }
  _numValidBytes = _numAllocatedBytes = count;
  return B_NO_ERROR;
}

status_t ByteBuffer::SetBuffer(uint32 count, const uint8* source) {
  Clear(false);
  if (SetNumBytes(count, false) != B_NO_ERROR) return B_ERROR;
  // memmove: a source inside the kept block (a shrinking copy of the buffer's own tail) is fine.
  if (source != nullptr && count > 0) std::memmove(_data, source, count);
  return B_NO_ERROR;
}

void ByteBuffer::AdoptBuffer(uint32 count, uint8* block) {
  Clear(true);
  _data = block;
  _numValidBytes = _numAllocatedBytes = (block != nullptr) ? count : 0;
}

void ByteBuffer::Clear(bool releaseBlock) {
  _numValidBytes = 0;
  if (releaseBlock) {
    TryFree(_data);
    _data = nullptr;
    _numAllocatedBytes = 0;
  }
}

status_t ByteBuffer::FreeExtraBytes() {
  if (_numValidBytes >= _numAllocatedBytes) return B_NO_ERROR;
  if (_numValidBytes == 0) {
    TryFree(_data);
    _data = nullptr;
    _numAllocatedBytes = 0;
    return B_NO_ERROR;
  }
  uint8* block = static_cast<uint8*>(TryRealloc(_data, _numValidBytes));
  if (block == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  _data = block;
  _numAllocatedBytes = _numValidBytes;
  return B_NO_ERROR;
}

void ByteBuffer::Flatten(uint8* buffer) const {
  if (_numValidBytes > 0) std::memcpy(buffer, _data, _numValidBytes);
}

status_t ByteBuffer::Unflatten(const uint8* buffer, uint32 numBytes) {
  return SetBuffer(numBytes, buffer);
}

status_t ByteBuffer::CopyFromImplementation(const Flattenable& source) {
  if (&source == this) return B_NO_ERROR;
  if (SetNumBytes(source.FlattenedSize(), false) != B_NO_ERROR) return B_ERROR;
  if (_numValidBytes > 0) source.Flatten(_data);
  return B_NO_ERROR;
}

ByteBufferRef GetByteBufferFromPool(uint32 count, const uint8* source) {
  return GetByteBufferFromPool(GetByteBufferPool(), count, source);
}

ByteBufferRef GetByteBufferFromPool(ByteBufferPool& pool, uint32 count, const uint8* source) {
  ByteBufferRef ref(pool.ObtainObject());
  if (!ref.IsValid()) return ByteBufferRef();
  if (ref->SetBuffer(count, source) != B_NO_ERROR) return ByteBufferRef();
  return ref;
}

ByteBufferRef GetByteBufferFromPool(const ByteBuffer& model) {
  ByteBufferRef ref(GetByteBufferPool().ObtainObject());
  if (!ref.IsValid()) return ByteBufferRef();
  *ref = model;
  if (ref->GetSize() != model.GetSize()) return ByteBufferRef();
  return ref;
}

}  // namespace korvel
