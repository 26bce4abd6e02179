#include "korvel/zlib/ZLibBlockStream.h"

#include <zlib.h>

#include <vector>

#include "korvel/zlib/ZLibCodec.h"

namespace korvel {

namespace {

constexpr uint32 kDefaultPieceSize = 64 * 1024;

// Ends an initialised inflate stream with its scope.
class InflateStream {
 public:
  InflateStream() {
    ZLibCodec::InitStream(_stream);
    _ok = (inflateInit(&_stream) == Z_OK);
  }
  ~InflateStream() {
    if (_ok) inflateEnd(&_stream);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  bool IsOkay() const { return _ok; }
  z_stream& Get() { return _stream; }

 private:
  z_stream _stream;
  bool _ok;
};

}  // namespace

status_t InflateStandaloneBlock(const uint8* block, uint32 blockSize, uint32 maxBytes,
                                const InflatedPieceSink& sink, uint32* numBytes, uint32 pieceSize) {
  if (numBytes != nullptr) *numBytes = 0;
  if (block == nullptr || blockSize < ZLIB_CODEC_BLOCK_HEADER_SIZE) return B_ERROR;
  if (ReadLE32(block) != ZLIB_CODEC_HEADER_INDEPENDENT) return B_ERROR;
  const uint32 stated = ReadLE32(block + 4);
  const uint32 dataSize = blockSize - ZLIB_CODEC_BLOCK_HEADER_SIZE;
  if (stated > maxBytes || stated >= 0x80000000u) return B_ERROR;
  if (static_cast<uint64>(stated) > (static_cast<uint64>(dataSize) + 1) * ZLIB_MAX_INFLATE_RATIO) {
    return B_ERROR;
  }
  if (numBytes != nullptr) *numBytes = stated;

  InflateStream stream;
  if (!stream.IsOkay()) return B_ERROR;
  if (pieceSize == 0) pieceSize = kDefaultPieceSize;
  // One byte beyond the stated size is asked for at the end, so that data running past it show.
  std::vector<uint8> piece;
  piece.resize(static_cast<size_t>(pieceSize) + 1);

  z_stream& z = stream.Get();
  // zlib never writes through next_in; its interface just lacks the const.
  z.next_in = const_cast<Bytef*>(block + ZLIB_CODEC_BLOCK_HEADER_SIZE);
  z.avail_in = dataSize;
  uint32 left = stated;
  for (;;) {
    const uint32 want = (left < pieceSize) ? left + 1 : pieceSize;
    z.next_out = piece.data();
    z.avail_out = want;
    const int ret = inflate(&z, Z_SYNC_FLUSH);
    const uint32 produced = want - z.avail_out;
    if (produced > left) return B_ERROR;  // more than the block stated
    if (produced > 0 && sink(piece.data(), produced) != B_NO_ERROR) return B_ERROR;
    left -= produced;
    if (ret == Z_STREAM_END || (ret == Z_BUF_ERROR && produced == 0)) break;
    if (ret != Z_OK) return B_ERROR;
    if (z.avail_in == 0 && z.avail_out != 0) break;  // all input taken and flushed
  }
  return (left == 0 && z.avail_in == 0) ? B_NO_ERROR : B_ERROR;
}

}  // namespace korvel
