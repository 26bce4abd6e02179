#include "korvel/iogateway/MessageIOGateway.h"

#include "korvel/zlib/ZLibCodec.h"

namespace korvel {

namespace {

constexpr uint32 kHeaderSize = 8;

// A receive body starts at most this large and then doubles as bytes arrive, up to the length
// its header announced: memory follows what the peer really sent, not what it claimed.
constexpr uint32 kInitialReceiveChunk = 64 * 1024;

bool IsCompressedEncoding(int32 encoding) {
  return encoding > MESSAGE_ENCODING_DEFAULT && encoding < MESSAGE_ENCODING_END_MARKER;
}

}  // namespace

MessageIOGateway::MessageIOGateway(int32 outgoingEncoding)
    : _maxIncomingMessageSize(KORVEL_DEFAULT_MAX_INCOMING_MESSAGE_SIZE),
      _outgoingEncoding(outgoingEncoding),
      _flattenedCallback(nullptr),
      _flattenedCallbackData(nullptr),
      _unflattenedCallback(nullptr),
      _unflattenedCallbackData(nullptr),
      _sendCodec(nullptr),
      _recvCodec(nullptr) {}

MessageIOGateway::~MessageIOGateway() {
  delete _sendCodec;
  delete _recvCodec;
  _sendHeader.Clear();
  _sendBody.Clear();
  _recvHeader.Clear();
  _recvBody.Clear();
}

bool MessageIOGateway::HasBytesToOutput() const {
  if (IsStreamBroken()) return false;
  return _sendBody.buffer.IsValid() || GetOutgoingMessageQueue().HasItems();
}

void MessageIOGateway::Reset() {
  AbstractMessageIOGateway::Reset();
  delete _sendCodec;
  _sendCodec = nullptr;
  delete _recvCodec;
  _recvCodec = nullptr;
  _sendHeader.Clear();
  _sendBody.Clear();
  _recvHeader.Clear();
  _recvBody.Clear();
}

uint32 MessageIOGateway::GetHeaderSize() const { return kHeaderSize; }

int32 MessageIOGateway::GetBodySize(const uint8* header) const {
  const int32 encoding = static_cast<int32>(ReadLE32(header + 4));
  if (encoding < MESSAGE_ENCODING_DEFAULT || encoding >= MESSAGE_ENCODING_END_MARKER) return -1;
  const int32 length = static_cast<int32>(ReadLE32(header));
  return (length < 0) ? -1 : length;
}

ZLibCodec* MessageIOGateway::GetCodec(int32 encoding, ZLibCodec*& slot) {
  if (!IsCompressedEncoding(encoding)) return nullptr;
  const int32 level = encoding - MESSAGE_ENCODING_DEFAULT;
  if (slot != nullptr && slot->GetCompressionLevel() == level) return slot;
  delete slot;
  slot = TryNew<ZLibCodec>(level);
  if (slot == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return slot;
}

Ref<ByteBuffer> MessageIOGateway::FlattenMessage(const MessageRef& msg, uint8* header) {
  if (!msg.IsValid()) return Ref<ByteBuffer>();
  Ref<ByteBuffer> body = GetByteBufferFromPool(msg()->FlattenedSize(), nullptr);
  if (!body.IsValid()) return body;
  msg()->Flatten(body()->GetData());

  int32 encoding = MESSAGE_ENCODING_DEFAULT;
  if (body()->GetSize() >= KORVEL_MIN_COMPRESSED_MESSAGE_SIZE) {
    ZLibCodec* codec = GetCodec(_outgoingEncoding, _sendCodec);
    if (codec) {
      Ref<ByteBuffer> compressed = codec->Deflate(*body(), false);
      if (!compressed.IsValid()) return compressed;
      encoding = MESSAGE_ENCODING_DEFAULT + codec->GetCompressionLevel();
      body = compressed;
    }
  }
  WriteLE32(header, body()->GetSize());
  WriteLE32(header + 4, static_cast<uint32>(encoding));
  return body;
}

MessageRef MessageIOGateway::UnflattenMessage(const Ref<ByteBuffer>& body, const uint8* header) {
  if (!body.IsValid()) return MessageRef();
  MessageRef msg = GetMessageFromPool(0);
  if (!msg.IsValid()) return msg;
  if (ReadLE32(header) != body()->GetSize()) return MessageRef();

  const ByteBuffer* bytes = body();
  Ref<ByteBuffer> inflated;
  ZLibCodec* codec = GetCodec(static_cast<int32>(ReadLE32(header + 4)), _recvCodec);
  if (codec) {
    // The cap on incoming messages also bounds what a compressed body may expand to.
    const int32 inflatedSize = codec->GetInflatedSize(*body(), nullptr);
    if (inflatedSize >= 0 && static_cast<uint32>(inflatedSize) > _maxIncomingMessageSize) {
      return MessageRef();
    }
    inflated = codec->Inflate(*body());
    if (inflated.IsValid()) bytes = inflated();
  }
  if (msg()->Unflatten(bytes->GetData(), bytes->GetSize()) != B_NO_ERROR) return MessageRef();
  return msg;
}

status_t MessageIOGateway::SendData(TransferBuffer& transfer, int32& total, uint32& maxBytes) {
  if (!transfer.buffer.IsValid()) return B_NO_ERROR;
  // A receiver or callback may take the stream away in the middle of a step: the step just ends.
  if (!GetDataIO().IsValid()) return B_ERROR;
  ByteBuffer* buf = transfer.buffer();
  if (buf->GetData() == nullptr) {
    transfer.Clear();
    return B_NO_ERROR;
  }
  const uint32 left = buf->GetSize() - transfer.offset;
  const uint32 n = (maxBytes < left) ? maxBytes : left;
  const int32 w = GetDataIO()()->Write(buf->GetData() + transfer.offset, n);
  if (w < 0) {
    SetStreamBroken();
    return B_ERROR;
  }
  maxBytes -= static_cast<uint32>(w);
  total += w;
  transfer.offset += static_cast<uint32>(w);
  if (transfer.offset >= buf->GetSize()) transfer.Clear();
  return (static_cast<uint32>(w) < n) ? B_ERROR : B_NO_ERROR;
}

status_t MessageIOGateway::ReadData(TransferBuffer& transfer, int32& total, uint32& maxBytes) {
  if (!transfer.buffer.IsValid() || transfer.offset >= transfer.target) return B_NO_ERROR;
  if (!GetDataIO().IsValid()) return B_ERROR;  // taken away in the middle of the step
  ByteBuffer* buf = transfer.buffer();
  if (transfer.offset >= buf->GetSize()) {
    uint64 grown = static_cast<uint64>(buf->GetSize()) * 2;
    if (grown < kInitialReceiveChunk) grown = kInitialReceiveChunk;
    if (grown > transfer.target) grown = transfer.target;
    if (buf->SetNumBytes(static_cast<uint32>(grown), true) != B_NO_ERROR) {
      SetStreamBroken();
      return B_ERROR;
    }
  }
  if (buf->GetData() == nullptr) return B_NO_ERROR;
  const uint32 missing = buf->GetSize() - transfer.offset;
  const uint32 n = (maxBytes < missing) ? maxBytes : missing;
  const int32 r = GetDataIO()()->Read(buf->GetData() + transfer.offset, n);
  if (r < 0) {
    SetStreamBroken();
    return B_ERROR;
  }
  maxBytes -= static_cast<uint32>(r);
  total += r;
  transfer.offset += static_cast<uint32>(r);
  return (static_cast<uint32>(r) < n) ? B_ERROR : B_NO_ERROR;
}

int32 MessageIOGateway::DoOutputImplementation(uint32 maxBytes) {
  int32 total = 0;
  while (maxBytes > 0 && !IsStreamBroken()) {
    if (!_sendBody.buffer.IsValid()) {
      MessageRef msg;
      Queue<MessageRef>& queue = GetOutgoingMessageQueue();
      while (!msg.IsValid() && queue.HasItems()) (void)queue.RemoveHead(msg);
      if (!msg.IsValid()) break;  // queue empty: the flush below decides

      _sendHeader.buffer = GetByteBufferFromPool(GetHeaderSize(), nullptr);
      _sendHeader.offset = 0;
      if (!_sendHeader.buffer.IsValid()) {
        SetStreamBroken();
        break;
      }
      _sendHeader.target = GetHeaderSize();
      _sendBody.buffer = FlattenMessage(msg, _sendHeader.buffer()->GetData());
      _sendBody.offset = 0;
      if (!_sendBody.buffer.IsValid()) {
        _sendHeader.Clear();
        SetStreamBroken();
        break;
      }
      _sendBody.target = _sendBody.buffer()->GetSize();
      if (_flattenedCallback) _flattenedCallback(msg, _flattenedCallbackData);
    }
    if (_sendHeader.buffer.IsValid()) {
      if (SendData(_sendHeader, total, maxBytes) != B_NO_ERROR) break;
      if (_sendHeader.buffer.IsValid()) continue;  // budget ran out inside the header
    }
    if (SendData(_sendBody, total, maxBytes) != B_NO_ERROR) break;
  }
  if (IsStreamBroken()) return -1;

  // Flushed whenever a call that wrote something leaves nothing waiting, also when the budget
  // ran out exactly at the end of the last frame: that call is the last until new messages come.
  if (GetFlushOnEmpty() && total > 0 && !_sendBody.buffer.IsValid() &&
      GetOutgoingMessageQueue().IsEmpty() && GetDataIO().IsValid()) {
    GetDataIO()()->FlushOutput();
  }
  return total;
}

int32 MessageIOGateway::DoInputImplementation(AbstractGatewayMessageReceiver& receiver,
                                              uint32 maxBytes) {
  int32 total = 0;
  bool firstPass = true;
  while (maxBytes > 0 && !IsStreamBroken()) {
    if (!firstPass && IsTimeSliceExpired()) break;
    firstPass = false;

    if (!_recvHeader.buffer.IsValid()) {
      _recvHeader.buffer = GetByteBufferFromPool(GetHeaderSize(), nullptr);
      _recvHeader.offset = 0;
      _recvHeader.target = GetHeaderSize();
      if (!_recvHeader.buffer.IsValid()) {
        SetStreamBroken();
        break;
      }
    }
    if (_recvHeader.offset < _recvHeader.target) {
      if (ReadData(_recvHeader, total, maxBytes) != B_NO_ERROR) break;
      if (_recvHeader.offset < _recvHeader.target) continue;
    }

    const uint8* header = _recvHeader.buffer()->GetData();
    if (_recvBody.buffer.IsValid()) {
      if (_recvBody.offset < _recvBody.target) {
        if (ReadData(_recvBody, total, maxBytes) != B_NO_ERROR) break;
        if (_recvBody.offset < _recvBody.target) continue;
      }
      MessageRef msg = UnflattenMessage(_recvBody.buffer, header);
      _recvHeader.Clear();
      _recvBody.Clear();
      if (!msg.IsValid()) {
        SetStreamBroken();
        break;
      }
      if (_unflattenedCallback) _unflattenedCallback(msg, _unflattenedCallbackData);
      receiver.DeliverMessage(msg, nullptr);
      continue;
    }

    const int32 size = GetBodySize(header);
    if (size < 0 || static_cast<uint32>(size) > _maxIncomingMessageSize) {
      SetStreamBroken();
      break;
    }
    const uint32 first = (static_cast<uint32>(size) < kInitialReceiveChunk)
                             ? static_cast<uint32>(size)
                             : kInitialReceiveChunk;
    _recvBody.buffer = GetByteBufferFromPool(first, nullptr);
    _recvBody.offset = 0;
    _recvBody.target = static_cast<uint32>(size);
    if (!_recvBody.buffer.IsValid()) {
      SetStreamBroken();
      break;
    }
  }
  return IsStreamBroken() ? -1 : total;
}

}  // namespace korvel
