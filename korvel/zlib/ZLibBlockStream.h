// ZLibBlockStream.h: inflating one standalone compressed block (the 'zlic' block of ZLibCodec)
// piece by piece into a sink, so that a large block never needs its whole inflated size in
// memory and a block whose stated size lies is caught before more than the caller's limit has
// been produced.
#ifndef KORVEL_ZLIB_ZLIBBLOCKSTREAM_H
#define KORVEL_ZLIB_ZLIBBLOCKSTREAM_H

#include <functional>

#include "korvel/util/KorvelSupport.h"

namespace korvel {

// Receives each inflated piece in order; anything but B_NO_ERROR stops the inflation.
using InflatedPieceSink = std::function<status_t(const uint8* bytes, uint32 numBytes)>;

// InflateStandaloneBlock: inflates the standalone block of blockSize bytes into sink, in pieces
// of at most pieceSize bytes (64 KiB for 0). B_NO_ERROR only when the block is standalone, its
// stated size is at most maxBytes, its data inflate to exactly the stated size with no input left
// over, and the sink took every piece. On failure the sink may already have been given pieces,
// never more than the stated size in all. numBytes (when not null) receives the stated size, or
// 0 when the block is refused before inflating.
status_t InflateStandaloneBlock(const uint8* block, uint32 blockSize, uint32 maxBytes,
                                const InflatedPieceSink& sink, uint32* numBytes = nullptr,
                                uint32 pieceSize = 0);

}  // namespace korvel

#endif
