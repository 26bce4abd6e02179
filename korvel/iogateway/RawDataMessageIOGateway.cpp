// RawDataMessageIOGateway.cpp: bytes without framing (RawDataMessageIOGateway.h).
#include "korvel/iogateway/RawDataMessageIOGateway.h"

#include "korvel/util/ExecutionTrace.h"

namespace korvel {

RawDataMessageIOGateway::RawDataMessageIOGateway(uint32 minChunkSize, uint32 maxChunkSize)
    : _sendIndex(0),
      _sendOffset(0),
      _fillCount(0),
      _readBuffer(nullptr),
      _readBufferSize(0),
      _minChunkSize(minChunkSize),
      _maxChunkSize(maxChunkSize) {}

RawDataMessageIOGateway::~RawDataMessageIOGateway() { TryFree(_readBuffer); }

bool RawDataMessageIOGateway::HasBytesToOutput() const {
  return _sendMsg.IsValid() || (GetOutgoingMessageQueue().GetNumItems() > 0);
}

void RawDataMessageIOGateway::Reset() {
  AbstractMessageIOGateway::Reset();
  _sendMsg.Reset();
  _sendIndex = 0;
  _sendOffset = 0;
  // Bytes of a partly filled chunk are dropped undelivered. _readBuffer stays allocated, as it
  // carries no data from one call to the next.
  _fillMsg.Reset();
  _fillBuffer.Reset();
  _fillCount = 0;
}

int32 RawDataMessageIOGateway::DoInputImplementation(AbstractGatewayMessageReceiver& receiver,
                                                     uint32 maxBytes) {
  KORVEL_TRACE_CHECKPOINT;
  if (!GetDataIO().IsValid()) return -1;
  // A minimum chunk size of 0 delivers the bytes of each read as they come; any other value
  // collects exactly that many bytes per message.
  return (_minChunkSize > 0) ? ReadFixedChunks(receiver, maxBytes)
                             : ReadVariableChunk(receiver, maxBytes);
}

int32 RawDataMessageIOGateway::ReadVariableChunk(AbstractGatewayMessageReceiver& receiver,
                                                 uint32 maxBytes) {
  // The buffer is made on the first read and reused afterwards. Its size is the smaller of the
  // maximum chunk size and KORVEL_RAW_DATA_READ_SIZE, so a maximum of 0 makes every call fail
  // here.
  if (_readBuffer == nullptr) {
    const uint32 size =
        (_maxChunkSize < KORVEL_RAW_DATA_READ_SIZE) ? _maxChunkSize : KORVEL_RAW_DATA_READ_SIZE;
    if ((size == 0) || (EnsureBufferSize(&_readBuffer, &_readBufferSize, size, 0) != B_NO_ERROR)) {
      return -1;
    }
  }
  const uint32 want = (maxBytes < _readBufferSize) ? maxBytes : _readBufferSize;
  const int32 r = GetDataIO()()->Read(_readBuffer, want);
  if (r <= 0) return r;
  MessageRef msg = GetMessageFromPool(0);
  if ((msg.IsValid()) && (msg()->AddData(PR_NAME_RAW_DATA, TYPE_CODE_RAW, _readBuffer,
                                         static_cast<uint32>(r)) == B_NO_ERROR)) {
    receiver.DeliverMessage(msg, nullptr);
  }
  return r;
}

// Fills one chunk after another until the budget, the available data or the time slice runs out.
// With chunks of 8 and maxBytes of 20, full reads take 8, 8 and 4 bytes: two messages are
// delivered, and the third chunk waits with _fillCount at 4 for the next call.
int32 RawDataMessageIOGateway::ReadFixedChunks(AbstractGatewayMessageReceiver& receiver,
                                               uint32 maxBytes) {
  int32 total = 0;
  for (;;) {
    if (!_fillMsg.IsValid()) {
      MessageRef msg = GetMessageFromPool(PR_COMMAND_RAW_DATA);
      ByteBufferRef chunk = GetByteBufferFromPool(_minChunkSize);
      // The buffer is added while still unfilled, and nothing is added again before delivery. This
      // relies on the message sharing the buffer that the reads below write into.
      if ((!msg.IsValid()) || (!chunk.IsValid()) ||
          (msg()->AddFlat(PR_NAME_RAW_DATA, FlatCountableRef(chunk)) != B_NO_ERROR)) {
        return -1;
      }
      // Set only after every step above succeeded, so a valid _fillMsg implies a usable
      // _fillBuffer.
      _fillMsg = msg;
      _fillBuffer = chunk;
      _fillCount = 0;
    }
    const uint32 missing = _minChunkSize - _fillCount;
    const uint32 want = (maxBytes < missing) ? maxBytes : missing;
    // missing is at least 1 here, because a full chunk is detached below; zero therefore means the
    // budget is used up.
    if (want == 0) return total;
    const int32 r = GetDataIO()()->Read(_fillBuffer()->GetData() + _fillCount, want);
    if (r < 0) return -1;
    if (r == 0) return total;
    total += r;
    maxBytes -= static_cast<uint32>(r);
    _fillCount += static_cast<uint32>(r);
    if (_fillCount < _minChunkSize) return total;
    // The members let go of the chunk before delivery, so later reads cannot write into a message
    // the receiver may have kept.
    MessageRef full = _fillMsg;
    _fillMsg.Reset();
    _fillBuffer.Reset();
    _fillCount = 0;
    receiver.DeliverMessage(full, nullptr);
    if (IsTimeSliceExpired()) return total;
  }
}

int32 RawDataMessageIOGateway::DoOutputImplementation(uint32 maxBytes) {
  KORVEL_TRACE_CHECKPOINT;
  if (!GetDataIO().IsValid()) return -1;
  int32 total = 0;
  // The budget is tested before the end of a message is noticed. If the last byte uses it up,
  // _sendMsg stays set, HasBytesToOutput remains true, and the next call releases the message.
  while (maxBytes > 0) {
    if (!_sendMsg.IsValid()) {
      Queue<MessageRef>& queue = GetOutgoingMessageQueue();
      if ((queue.GetNumItems() == 0) || (queue.RemoveHead(_sendMsg) != B_NO_ERROR)) break;
      _sendIndex = 0;
      _sendOffset = 0;
    }
    const void* data = nullptr;
    uint32 size = 0;
    if (_sendMsg()->FindData(PR_NAME_RAW_DATA, TYPE_CODE_ANY, _sendIndex, &data, &size) !=
        B_NO_ERROR) {
      // Past the last item (or no field at all): this message is done. An item whose bytes
      // cannot be had is passed over only while later items exist.
      if (_sendIndex + 1 < _sendMsg()->GetNumValuesInName(PR_NAME_RAW_DATA)) {
        _sendIndex++;
        _sendOffset = 0;
        continue;
      }
      _sendMsg.Reset();
      continue;
    }
    // Covers finished items and also empty ones, which are skipped without a Write call.
    if (_sendOffset >= size) {
      _sendIndex++;
      _sendOffset = 0;
      continue;
    }
    const uint32 left = size - _sendOffset;
    const uint32 want = (maxBytes < left) ? maxBytes : left;
    const int32 w = GetDataIO()()->Write(static_cast<const uint8*>(data) + _sendOffset, want);
    // The index and offset are left alone on an error, so they still point at the first unwritten
    // byte.
    if (w < 0) return -1;
    if (w == 0) break;
    total += w;
    maxBytes -= static_cast<uint32>(w);
    _sendOffset += static_cast<uint32>(w);
  }
  return total;
}

}  // namespace korvel
