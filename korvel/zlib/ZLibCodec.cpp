#include "korvel/zlib/ZLibCodec.h"

namespace korvel {

namespace {

// Inflated sizes from this value up are refused, so a size always fits an int32 result.
constexpr uint32 kMaxInflatedSize = 0x7FFFFFFF;

}  // namespace

void ZLibCodec::InitStream(z_stream& stream) {
  stream.next_in = nullptr;
  stream.avail_in = 0;
  stream.total_in = 0;
  stream.next_out = nullptr;
  stream.avail_out = 0;
  stream.total_out = 0;
  stream.zalloc = nullptr;
  stream.zfree = nullptr;
  stream.opaque = nullptr;
}

ZLibCodec::ZLibCodec(int32 level)
    : _level(level < 0 ? 0 : (level > 9 ? 9 : level)),
      _inflateOkay(false),
      _inflater(),
      _deflateOkay(false),
      _deflater() {
  InitStream(_inflater);
  _inflateOkay = (inflateInit(&_inflater) == Z_OK);
  InitStream(_deflater);
  _deflateOkay = (deflateInit(&_deflater, _level) == Z_OK);
}

ZLibCodec::~ZLibCodec() {
  if (_inflateOkay) inflateEnd(&_inflater);
  if (_deflateOkay) deflateEnd(&_deflater);
}

Ref<ByteBuffer> ZLibCodec::Deflate(const ByteBuffer& raw, bool independent) {
  if (raw.GetData() == nullptr || !_deflateOkay) return Ref<ByteBuffer>();
  if (independent && deflateReset(&_deflater) != Z_OK) {
    deflateEnd(&_deflater);
    _deflateOkay = false;
    return Ref<ByteBuffer>();
  }

  // Enough for any deflate output of n bytes plus the block header, so one call does it all.
  const uint32 n = raw.GetSize();
  const uint64 outSize = (static_cast<uint64>(n) * 101) / 100 + 21;
  if (outSize > 0xFFFFFFFF) return Ref<ByteBuffer>();
  Ref<ByteBuffer> out = GetByteBufferFromPool(static_cast<uint32>(outSize));
  if (!out.IsValid()) return Ref<ByteBuffer>();

  // zlib never writes through next_in; its interface just lacks the const.
  _deflater.next_in = const_cast<Bytef*>(raw.GetData());
  _deflater.avail_in = n;
  _deflater.total_in = 0;
  _deflater.next_out = out()->GetData() + ZLIB_CODEC_BLOCK_HEADER_SIZE;
  _deflater.avail_out = static_cast<uint32>(outSize) - ZLIB_CODEC_BLOCK_HEADER_SIZE;
  _deflater.total_out = 0;

  const int ret = deflate(&_deflater, Z_SYNC_FLUSH);
  const uint32 consumed = _deflater.avail_in;
  _deflater.next_in = nullptr;
  _deflater.avail_in = 0;
  _deflater.next_out = nullptr;
  _deflater.avail_out = 0;
  // Input left over would make a block that silently drops bytes; the buffer size above rules it
  // out, but a truncated block must never be handed on.
  if (ret != Z_OK || consumed != 0 ||
      out()->SetNumBytes(static_cast<uint32>(_deflater.total_out) + ZLIB_CODEC_BLOCK_HEADER_SIZE,
                         true) != B_NO_ERROR) {
    return Ref<ByteBuffer>();
  }
  (void)out()->FreeExtraBytes();  // a failed shrink only wastes the slack
  WriteLE32(out()->GetData(),
            independent ? ZLIB_CODEC_HEADER_INDEPENDENT : ZLIB_CODEC_HEADER_DEPENDENT);
  WriteLE32(out()->GetData() + 4, n);
  return out;
}

int32 ZLibCodec::GetInflatedSize(const ByteBuffer& block, bool* independent) const {
  if (block.GetData() == nullptr || block.GetSize() < ZLIB_CODEC_BLOCK_HEADER_SIZE) return -1;
  const uint32 magic = ReadLE32(block.GetData());
  if (magic != ZLIB_CODEC_HEADER_DEPENDENT && magic != ZLIB_CODEC_HEADER_INDEPENDENT) return -1;
  const uint32 size = ReadLE32(block.GetData() + 4);
  if (size > kMaxInflatedSize) return -1;
  if (independent) *independent = (magic == ZLIB_CODEC_HEADER_INDEPENDENT);
  return static_cast<int32>(size);
}

Ref<ByteBuffer> ZLibCodec::Inflate(const ByteBuffer& block) {
  bool independent = false;
  const int32 size = GetInflatedSize(block, &independent);
  if (size < 0 || !_inflateOkay) return Ref<ByteBuffer>();

  // The stated size is the sender's word: before it sizes an allocation it must be one that the
  // block's deflate data could really produce.
  const uint32 dataSize = block.GetSize() - ZLIB_CODEC_BLOCK_HEADER_SIZE;
  if (static_cast<uint64>(size) > (static_cast<uint64>(dataSize) + 1) * ZLIB_MAX_INFLATE_RATIO) {
    return Ref<ByteBuffer>();
  }

  if (independent && inflateReset(&_inflater) != Z_OK) {
    inflateEnd(&_inflater);
    _inflateOkay = false;
    return Ref<ByteBuffer>();
  }

  // One byte more than stated: a block whose data run past the stated size must show it, rather
  // than be cut silently to fit the buffer.
  Ref<ByteBuffer> out = GetByteBufferFromPool(static_cast<uint32>(size) + 1);
  if (!out.IsValid()) return Ref<ByteBuffer>();

  _inflater.next_in = const_cast<Bytef*>(block.GetData() + ZLIB_CODEC_BLOCK_HEADER_SIZE);
  _inflater.avail_in = dataSize;
  _inflater.total_in = 0;
  _inflater.next_out = out()->GetData();
  _inflater.avail_out = static_cast<uint32>(size) + 1;
  _inflater.total_out = 0;

  const int ret = inflate(&_inflater, Z_SYNC_FLUSH);
  const uLong produced = _inflater.total_out;
  const uInt unread = _inflater.avail_in;
  _inflater.next_in = nullptr;
  _inflater.avail_in = 0;
  _inflater.next_out = nullptr;
  _inflater.avail_out = 0;
  if ((ret != Z_OK && ret != Z_STREAM_END) || produced != static_cast<uLong>(size) || unread != 0) {
    return Ref<ByteBuffer>();
  }
  (void)out()->SetNumBytes(static_cast<uint32>(size), true);  // shrinking never fails
  return out;
}

}  // namespace korvel
