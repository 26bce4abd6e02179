#include "korvel/zlib/ZLibUtilityFunctions.h"

#include "korvel/system/SetupSystem.h"
#include "korvel/zlib/ZLibCodec.h"

namespace korvel {

namespace {

// Built at start-up: the field name is looked up on every message that passes through here.
const String kZLibFieldName("_zlib");

// One codec per level, made on first use and kept for the life of the process. Touched only
// with the global lock held.
ZLibCodec* gSharedCodecs[10] = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr};

// GetSharedZLibCodec: the shared codec for level (clamped to 0 .. 9), or null when it cannot be
// made (logged). Call only with the global lock held.
ZLibCodec* GetSharedZLibCodec(int level) {
  if (level < 0) level = 0;
  if (level > 9) level = 9;
  if (gSharedCodecs[level] == nullptr) {
    gSharedCodecs[level] = TryNew<ZLibCodec>(level);
    if (gSharedCodecs[level] == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  }
  return gSharedCodecs[level];
}

}  // namespace

const String& GetZLibFieldName() { return kZLibFieldName; }

MessageRef DeflateMessage(const MessageRef& msg, int compressionLevel, bool force) {
  if (!msg.IsValid() || msg()->HasName(kZLibFieldName)) return msg;

  MessageRef wrapper = GetMessageFromPool(msg()->what);
  if (!wrapper.IsValid()) return MessageRef();
  Ref<ByteBuffer> flat = msg()->FlattenToByteBuffer();
  if (!flat.IsValid()) return MessageRef();

  RecursiveLock* lock = GetGlobalKorvelLock();
  if (lock == nullptr) return MessageRef();
  Ref<ByteBuffer> block;
  {
    RecursiveLockGuard guard(lock);
    ZLibCodec* codec = GetSharedZLibCodec(compressionLevel);
    if (codec) block = codec->Deflate(*flat(), true);
  }
  if (!block.IsValid()) return MessageRef();
  if (wrapper()->AddFlat(kZLibFieldName, FlatCountableRef(block)) != B_NO_ERROR) {
    return MessageRef();
  }
  if (force) return wrapper;
  return (wrapper()->FlattenedSize() < flat()->GetSize()) ? wrapper : msg;
}

MessageRef InflateMessage(const MessageRef& msg, uint32 maxInflatedBytes) {
  if (!msg.IsValid()) return msg;
  FlatCountableRef value;
  if (msg()->FindFlat(kZLibFieldName, 0, value) != B_NO_ERROR || !value.IsValid()) return msg;
  const ByteBuffer* block = dynamic_cast<const ByteBuffer*>(value());
  if (block == nullptr) return MessageRef();

  MessageRef result = GetMessageFromPool(0);
  if (!result.IsValid()) return MessageRef();
  RecursiveLock* lock = GetGlobalKorvelLock();
  if (lock == nullptr) return MessageRef();
  Ref<ByteBuffer> inflated;
  {
    // Every block DeflateMessage makes stands alone, so any level's codec inflates it. A
    // continuing block is refused: it would resolve its back-references against whatever the
    // shared codec inflated last, possibly another peer's message.
    RecursiveLockGuard guard(lock);
    ZLibCodec* codec = GetSharedZLibCodec(6);
    bool independent = false;
    // The stated size comes from whoever made the message: checked before it sizes a buffer.
    const int32 stated = codec ? codec->GetInflatedSize(*block, &independent) : -1;
    if (stated >= 0 && static_cast<uint32>(stated) <= maxInflatedBytes &&
        independent) {
      inflated = codec->Inflate(*block);
    }
  }
  if (!inflated.IsValid() ||
      result()->Unflatten(inflated()->GetData(), inflated()->GetSize()) != B_NO_ERROR) {
    return MessageRef();
  }
  result()->what = msg()->what;
  return result;
}

}  // namespace korvel
