#include "korvel/iogateway/MessageIOGateway.h"

#include <cstdint>
#include <cstring>
#include <new>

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

// One shared frame: the message it was made from (held, so its address cannot be reused while
// the entry lives), the frame's bytes once a gateway made them, and the sends still expected.
struct SharedFrameEntry {
  MessageRef msg;
  Ref<ByteBuffer> frame;
  uint32 flatSize = 0;
  uint32 uses = 0;
};

namespace {

// Per thread: the sessions of one server loop and their gateways run on one thread, so the
// table takes no lock. Open addressing by message address with linear probing; the slots are
// allocated on the first share, so a thread that never shares pays nothing.
struct SharedFrameTable {
  static constexpr uint32 kSlots = 2 * KORVEL_SHARED_FRAMES;  // a power of two
  static_assert((kSlots & (kSlots - 1)) == 0, "the slot count must be a power of two");

  SharedFrameEntry* slots = nullptr;
  uint32 live = 0;

  ~SharedFrameTable() { delete[] slots; }

  static uint32 Home(const Message* msg) {
    uint64 x = reinterpret_cast<uintptr_t>(msg);
    x ^= x >> 29;
    x *= 0x9E3779B97F4A7C15ULL;
    return static_cast<uint32>(x >> 40) & (kSlots - 1);
  }
  SharedFrameEntry* Find(const Message* msg) {
    if (live == 0) return nullptr;
    for (uint32 i = Home(msg);; i = (i + 1) & (kSlots - 1)) {
      if (!slots[i].msg.IsValid()) return nullptr;
      if (slots[i].msg.GetItemPointer() == msg) return &slots[i];
    }
  }
  // Insert: a fresh entry for msg (not in the table, and the table not full), or null when the
  // slots cannot be allocated.
  SharedFrameEntry* Insert(const MessageRef& msg) {
    if (slots == nullptr) {
      slots = new (std::nothrow) SharedFrameEntry[kSlots];
      if (slots == nullptr) return nullptr;
    }
    uint32 i = Home(msg.GetItemPointer());
    while (slots[i].msg.IsValid()) i = (i + 1) & (kSlots - 1);
    slots[i].msg = msg;
    live++;
    return &slots[i];
  }
  // Drop: removes e; later entries of its probe run move up (pointers into the table are then
  // stale).
  void Drop(SharedFrameEntry& e) {
    uint32 i = static_cast<uint32>(&e - slots);
    Clear(slots[i]);
    live--;
    for (uint32 j = (i + 1) & (kSlots - 1); slots[j].msg.IsValid(); j = (j + 1) & (kSlots - 1)) {
      const uint32 home = Home(slots[j].msg.GetItemPointer());
      const bool stays = (i <= j) ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      slots[i] = slots[j];
      Clear(slots[j]);
      i = j;
    }
  }
  // DropUnheld: drops the entries whose message nothing but the table holds any more (a
  // subscriber that was dropped never took its send).
  void DropUnheld() {
    for (uint32 i = 0; i < kSlots && live > 0;) {
      if (slots[i].msg.IsValid() && slots[i].msg->GetRefCount() == 1) {
        Drop(slots[i]);  // may move a later entry into slot i: look at it again
      } else {
        i++;
      }
    }
  }
  static void Clear(SharedFrameEntry& e) {
    e.msg.Reset();
    e.frame.Reset();
    e.flatSize = 0;
    e.uses = 0;
  }
};

SharedFrameTable& GetSharedFrames() {
  static thread_local SharedFrameTable table;
  return table;
}

}  // namespace

void MessageIOGateway::ShareFrame(const MessageRef& msg, uint32 uses) {
  if (!msg.IsValid() || uses < 2) return;
  SharedFrameTable& table = GetSharedFrames();
  if (table.Find(msg.GetItemPointer()) != nullptr) return;  // already shared
  if (table.live >= KORVEL_SHARED_FRAMES) table.DropUnheld();
  if (table.live >= KORVEL_SHARED_FRAMES) return;  // full: this one is flattened per gateway
  SharedFrameEntry* e = table.Insert(msg);
  if (e == nullptr) return;
  e->flatSize = msg->FlattenedSize();
  e->uses = uses;
}

uint32 MessageIOGateway::GetFlattenedSize(const MessageRef& msg) {
  if (!msg.IsValid()) return 0;
  const SharedFrameEntry* e = GetSharedFrames().Find(msg.GetItemPointer());
  return (e != nullptr) ? e->flatSize : msg->FlattenedSize();
}

MessageIOGateway::MessageIOGateway(int32 outgoingEncoding)
    : _out(nullptr),
      _outCapacity(0),
      _outStart(0),
      _outEnd(0),
      _in(nullptr),
      _inStart(0),
      _inEnd(0),
      _largeHeader(),
      _resets(0),
      _maxIncomingMessageSize(KORVEL_DEFAULT_MAX_INCOMING_MESSAGE_SIZE),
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
  FreeBuffers();
}

void MessageIOGateway::FreeBuffers() {
  TryFree(_out);
  _out = nullptr;
  _outCapacity = 0;
  _outStart = _outEnd = 0;
  _direct.Clear();
  TryFree(_in);
  _in = nullptr;
  _inStart = _inEnd = 0;
  _recvBody.Clear();
}

bool MessageIOGateway::HasBytesToOutput() const {
  if (IsStreamBroken()) return false;
  return HasPendingOutput() || GetOutgoingMessageQueue().HasItems();
}

void MessageIOGateway::Reset() {
  AbstractMessageIOGateway::Reset();
  delete _sendCodec;
  _sendCodec = nullptr;
  delete _recvCodec;
  _recvCodec = nullptr;
  FreeBuffers();
  _resets++;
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
  return UnflattenFrameBody(header, body()->GetData(), body()->GetSize());
}

MessageRef MessageIOGateway::UnflattenFrameBody(const uint8* header, const uint8* body,
                                                uint32 size) {
  MessageRef msg = GetMessageFromPool(0);
  if (!msg.IsValid()) return msg;
  if (ReadLE32(header) != size) return MessageRef();

  ZLibCodec* codec = GetCodec(static_cast<int32>(ReadLE32(header + 4)), _recvCodec);
  if (codec) {
    // The codec works on whole buffers; compressed frames are the rare, costly ones anyway.
    Ref<ByteBuffer> block = GetByteBufferFromPool(size, body);
    if (!block.IsValid()) return MessageRef();
    // The cap on incoming messages also bounds what a compressed body may expand to.
    const int32 inflatedSize = codec->GetInflatedSize(*block(), nullptr);
    if (inflatedSize >= 0 && static_cast<uint32>(inflatedSize) > _maxIncomingMessageSize) {
      return MessageRef();
    }
    Ref<ByteBuffer> inflated = codec->Inflate(*block());
    const ByteBuffer* bytes = inflated.IsValid() ? inflated() : block();
    if (msg()->Unflatten(bytes->GetData(), bytes->GetSize()) != B_NO_ERROR) return MessageRef();
    return msg;
  }
  if (msg()->Unflatten(body, size) != B_NO_ERROR) return MessageRef();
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

namespace {

// The write buffer starts small and doubles up to the gather size, so a session that sends
// little keeps little.
constexpr uint32 kFirstGatherBytes = 4096;

void WriteFrameHeader(uint8* at, uint32 bodySize, int32 encoding) {
  WriteLE32(at, bodySize);
  WriteLE32(at + 4, static_cast<uint32>(encoding));
}

}  // namespace

status_t MessageIOGateway::AppendFrame(const MessageRef& msg, bool& full) {
  const bool compressing = IsCompressedEncoding(_outgoingEncoding);
  const uint32 room = KORVEL_GATEWAY_GATHER_BYTES - _outEnd;

  // Makes room for n more gathered bytes (n <= room).
  auto reserve = [this](uint32 n) -> status_t {
    const uint32 need = _outEnd + n;
    if (need <= _outCapacity) return B_NO_ERROR;
    uint32 cap = (_outCapacity < kFirstGatherBytes) ? kFirstGatherBytes : _outCapacity;
    while (cap < need) cap *= 2;
    if (cap > KORVEL_GATEWAY_GATHER_BYTES) cap = KORVEL_GATEWAY_GATHER_BYTES;
    uint8* grown = static_cast<uint8*>(TryRealloc(_out, cap));
    if (grown == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
    _out = grown;
    _outCapacity = cap;
    return B_NO_ERROR;
  };

  // A frame another gateway of this thread already made for the same message.
  SharedFrameEntry* shared = GetSharedFrames().Find(msg.GetItemPointer());
  if (shared != nullptr) {
    if (!shared->frame.IsValid()) {
      // Measured again: the buffer must fit what Flatten writes now.
      const uint32 flat = msg->FlattenedSize();
      if (!compressing || flat < KORVEL_MIN_COMPRESSED_MESSAGE_SIZE) {
        Ref<ByteBuffer> frame = GetByteBufferFromPool(kHeaderSize + flat, nullptr);
        if (frame.IsValid()) {
          WriteFrameHeader(frame->GetData(), flat, MESSAGE_ENCODING_DEFAULT);
          msg->Flatten(frame->GetData() + kHeaderSize);
          shared->frame = frame;
        }
      }
    }
    const Ref<ByteBuffer> frame = shared->frame;
    const bool plain = frame.IsValid() && (!compressing || frame->GetSize() - kHeaderSize <
                                                               KORVEL_MIN_COMPRESSED_MESSAGE_SIZE);
    if (plain && frame->GetSize() > room && frame->GetSize() <= KORVEL_GATEWAY_GATHER_BYTES &&
        _outEnd > 0) {
      full = true;  // taken by the next buffer: not a use yet
      return B_NO_ERROR;
    }
    // This send is one of the uses (also when this gateway compresses and makes its own).
    if (shared->uses <= 1) {
      GetSharedFrames().Drop(*shared);
    } else {
      shared->uses--;
    }
    if (plain) {
      const uint32 size = frame->GetSize();
      if (size <= room) {
        if (reserve(size) != B_NO_ERROR) return B_ERROR;
        memcpy(_out + _outEnd, frame->GetData(), size);
        _outEnd += size;
      } else {
        _direct.buffer = frame;  // written from the shared bytes themselves
        _direct.offset = 0;
        _direct.target = size;
      }
      (void)GetOutgoingMessageQueue().RemoveHead();
      return B_NO_ERROR;
    }
  }

  const uint32 flat = msg->FlattenedSize();
  if (!compressing || flat < KORVEL_MIN_COMPRESSED_MESSAGE_SIZE) {
    const uint32 size = kHeaderSize + flat;
    if (size <= room) {
      if (reserve(size) != B_NO_ERROR) return B_ERROR;
      WriteFrameHeader(_out + _outEnd, flat, MESSAGE_ENCODING_DEFAULT);
      msg->Flatten(_out + _outEnd + kHeaderSize);
      _outEnd += size;
    } else if (size <= KORVEL_GATEWAY_GATHER_BYTES && _outEnd > 0) {
      full = true;  // goes first in the next buffer
      return B_NO_ERROR;
    } else {
      Ref<ByteBuffer> frame = GetByteBufferFromPool(size, nullptr);
      if (!frame.IsValid()) return B_ERROR;
      WriteFrameHeader(frame->GetData(), flat, MESSAGE_ENCODING_DEFAULT);
      msg->Flatten(frame->GetData() + kHeaderSize);
      _direct.buffer = frame;
      _direct.offset = 0;
      _direct.target = size;
    }
    (void)GetOutgoingMessageQueue().RemoveHead();
    return B_NO_ERROR;
  }

  // Compressed: the block continues the deflate stream, so once made it must be sent.
  uint8 header[kHeaderSize];
  Ref<ByteBuffer> body = FlattenMessage(msg, header);
  if (!body.IsValid()) return B_ERROR;
  (void)GetOutgoingMessageQueue().RemoveHead();
  const uint32 size = kHeaderSize + body->GetSize();
  if (size <= room) {
    if (reserve(size) != B_NO_ERROR) return B_ERROR;
    memcpy(_out + _outEnd, header, kHeaderSize);
    memcpy(_out + _outEnd + kHeaderSize, body->GetData(), body->GetSize());
    _outEnd += size;
    return B_NO_ERROR;
  }
  Ref<ByteBuffer> frame = GetByteBufferFromPool(size, nullptr);
  if (!frame.IsValid()) return B_ERROR;
  memcpy(frame->GetData(), header, kHeaderSize);
  memcpy(frame->GetData() + kHeaderSize, body->GetData(), body->GetSize());
  _direct.buffer = frame;
  _direct.offset = 0;
  _direct.target = size;
  return B_NO_ERROR;
}

status_t MessageIOGateway::GatherFrames(uint32 maxBytes) {
  _outStart = _outEnd = 0;
  Queue<MessageRef>& queue = GetOutgoingMessageQueue();
  // Messages leave the queue while the frames taken are fewer bytes than the budget, as they
  // would if each were written before the next was taken.
  while (queue.HasItems() && _outEnd < maxBytes && !_direct.buffer.IsValid()) {
    if (!queue.Head().IsValid()) {
      (void)queue.RemoveHead();
      continue;
    }
    const MessageRef msg = queue.Head();
    bool full = false;
    if (AppendFrame(msg, full) != B_NO_ERROR) return B_ERROR;
    if (full) break;
    if (_flattenedCallback) _flattenedCallback(msg, _flattenedCallbackData);
  }
  return B_NO_ERROR;
}

status_t MessageIOGateway::WritePending(int32& total, uint32& maxBytes) {
  if (_outEnd > _outStart) {
    // A receiver or callback may take the stream away in the middle of a step: the step ends.
    if (!GetDataIO().IsValid()) return B_ERROR;
    const uint32 left = _outEnd - _outStart;
    const uint32 n = (maxBytes < left) ? maxBytes : left;
    const int32 w = GetDataIO()()->Write(_out + _outStart, n);
    if (w < 0) {
      SetStreamBroken();
      return B_ERROR;
    }
    maxBytes -= static_cast<uint32>(w);
    total += w;
    _outStart += static_cast<uint32>(w);
    if (_outStart >= _outEnd) _outStart = _outEnd = 0;
    if (static_cast<uint32>(w) < n) return B_ERROR;
    if (maxBytes == 0) return B_NO_ERROR;
  }
  return SendData(_direct, total, maxBytes);
}

int32 MessageIOGateway::DoOutputImplementation(uint32 maxBytes) {
  int32 total = 0;
  while (maxBytes > 0 && !IsStreamBroken()) {
    if (!HasPendingOutput()) {
      if (GatherFrames(maxBytes) != B_NO_ERROR) {
        SetStreamBroken();
        break;
      }
      if (!HasPendingOutput()) break;  // queue empty: the flush below decides
    }
    if (WritePending(total, maxBytes) != B_NO_ERROR) break;
  }
  if (IsStreamBroken()) return -1;

  // Flushed whenever a call that wrote something leaves nothing waiting, also when the budget
  // ran out exactly at the end of the last frame: that call is the last until new messages come.
  if (GetFlushOnEmpty() && total > 0 && !HasPendingOutput() &&
      GetOutgoingMessageQueue().IsEmpty() && GetDataIO().IsValid()) {
    GetDataIO()()->FlushOutput();
  }
  return total;
}

int MessageIOGateway::DeliverDecoded(AbstractGatewayMessageReceiver& receiver,
                                     const MessageRef& msg) {
  if (!msg.IsValid()) {
    SetStreamBroken();
    return -1;
  }
  const uint32 resets = _resets;
  if (_unflattenedCallback) _unflattenedCallback(msg, _unflattenedCallbackData);
  if (resets == _resets && !IsStreamBroken()) receiver.DeliverMessage(msg, nullptr);
  if (IsStreamBroken()) return -1;
  // Reset, or the stream gone: what was read belongs to the old stream and is not decoded.
  return (resets != _resets || !GetDataIO().IsValid()) ? 1 : 0;
}

int MessageIOGateway::ParseBufferedFrames(AbstractGatewayMessageReceiver& receiver) {
  while (_inEnd - _inStart >= kHeaderSize) {
    const uint8* header = _in + _inStart;
    const int32 size = GetBodySize(header);
    if (size < 0 || static_cast<uint32>(size) > _maxIncomingMessageSize) {
      SetStreamBroken();
      return -1;
    }
    const uint32 have = _inEnd - _inStart - kHeaderSize;
    if (static_cast<uint32>(size) > KORVEL_GATEWAY_READ_BYTES - kHeaderSize) {
      // Too large for the read buffer: the body grows in a buffer of its own as bytes arrive.
      memcpy(_largeHeader, header, kHeaderSize);
      const uint32 first = (static_cast<uint32>(size) < kInitialReceiveChunk)
                               ? static_cast<uint32>(size)
                               : kInitialReceiveChunk;
      _recvBody.buffer = GetByteBufferFromPool(first, nullptr);
      _recvBody.offset = 0;
      _recvBody.target = static_cast<uint32>(size);
      if (!_recvBody.buffer.IsValid()) {
        SetStreamBroken();
        return -1;
      }
      memcpy(_recvBody.buffer->GetData(), header + kHeaderSize, have);  // have < first
      _recvBody.offset = have;
      _inStart = _inEnd = 0;
      return 0;
    }
    if (have < static_cast<uint32>(size)) break;
    MessageRef msg = UnflattenFrameBody(header, header + kHeaderSize, static_cast<uint32>(size));
    _inStart += kHeaderSize + static_cast<uint32>(size);
    const int r = DeliverDecoded(receiver, msg);
    if (r != 0) return r;
  }
  if (_inStart == _inEnd) _inStart = _inEnd = 0;
  return 0;
}

status_t MessageIOGateway::ReadIntoBuffer(int32& total, uint32& maxBytes, bool exact,
                                          bool& drained) {
  if (!GetDataIO().IsValid()) return B_ERROR;  // taken away in the middle of the step
  if (_in == nullptr) {
    _in = static_cast<uint8*>(TryMalloc(KORVEL_GATEWAY_READ_BYTES));
    if (_in == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      SetStreamBroken();
      return B_ERROR;
    }
  }
  // Only a partial frame is left here; it moves to the front when the rest would not fit.
  const uint32 held = _inEnd - _inStart;
  uint32 frameEnd = kHeaderSize;  // the bytes the frame in progress needs in all
  if (held >= kHeaderSize) frameEnd += static_cast<uint32>(GetBodySize(_in + _inStart));
  if (_inStart > 0 && _inStart + frameEnd > KORVEL_GATEWAY_READ_BYTES) {
    memmove(_in, _in + _inStart, held);
    _inStart = 0;
    _inEnd = held;
  }
  uint32 n = KORVEL_GATEWAY_READ_BYTES - _inEnd;
  // A read at a frame boundary takes the header alone, so a lying header stops the link before
  // any byte behind it is consumed; once a header is known, a read takes what has arrived.
  if ((exact || held == 0) && frameEnd - held < n) n = frameEnd - held;
  if (maxBytes < n) n = maxBytes;
  if (n == 0) {  // cannot happen: a frame too large for the buffer has moved out of it
    drained = true;
    return B_NO_ERROR;
  }
  const int32 r = GetDataIO()()->Read(_in + _inEnd, n);
  if (r < 0) {
    SetStreamBroken();
    return B_ERROR;
  }
  maxBytes -= static_cast<uint32>(r);
  total += r;
  _inEnd += static_cast<uint32>(r);
  drained = (static_cast<uint32>(r) < n);
  return B_NO_ERROR;
}

int32 MessageIOGateway::DoInputImplementation(AbstractGatewayMessageReceiver& receiver,
                                              uint32 maxBytes) {
  int32 total = 0;
  // With the slice already used up, one pass: only the bytes the frame in progress misses.
  const bool onePass = IsTimeSliceExpired();
  bool firstRead = true;
  while (maxBytes > 0 && !IsStreamBroken()) {
    if (!firstRead && (onePass || IsTimeSliceExpired())) break;
    firstRead = false;

    bool drained = false;
    if (_recvBody.buffer.IsValid()) {
      if (_recvBody.offset < _recvBody.target) {
        if (ReadData(_recvBody, total, maxBytes) != B_NO_ERROR) drained = true;
        if (IsStreamBroken()) break;
        if (_recvBody.offset < _recvBody.target) {
          if (drained) break;
          continue;
        }
      }
      const Ref<ByteBuffer> body = _recvBody.buffer;
      _recvBody.Clear();
      const int r = DeliverDecoded(receiver, UnflattenMessage(body, _largeHeader));
      if (r != 0 || drained) break;
      continue;
    }

    if (ReadIntoBuffer(total, maxBytes, onePass, drained) != B_NO_ERROR) break;
    if (ParseBufferedFrames(receiver) != 0 || drained) break;
  }
  return IsStreamBroken() ? -1 : total;
}

}  // namespace korvel
