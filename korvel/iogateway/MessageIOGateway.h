// MessageIOGateway.h: the framed gateway, the wire format of the system's message links. Each
// frame is an 8-byte header (body length, encoding; both little-endian uint32) and a body that is
// one flattened Message ('Enc0') or one compressed block of one ('Enc1' .. 'Enc9', zlib level n).
#ifndef KORVEL_IOGATEWAY_MESSAGEIOGATEWAY_H
#define KORVEL_IOGATEWAY_MESSAGEIOGATEWAY_H

#include "korvel/iogateway/AbstractMessageIOGateway.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/util/KorvelSupport.h"

namespace korvel {

class ZLibCodec;

// Frame encodings: 'Enc0' plus the zlib level.
enum : int32 {
  MESSAGE_ENCODING_DEFAULT = 0x456E6330,  // 'Enc0': plain flattened Message
  MESSAGE_ENCODING_ZLIB_1,
  MESSAGE_ENCODING_ZLIB_2,
  MESSAGE_ENCODING_ZLIB_3,
  MESSAGE_ENCODING_ZLIB_4,
  MESSAGE_ENCODING_ZLIB_5,
  MESSAGE_ENCODING_ZLIB_6,
  MESSAGE_ENCODING_ZLIB_7,
  MESSAGE_ENCODING_ZLIB_8,
  MESSAGE_ENCODING_ZLIB_9,
  MESSAGE_ENCODING_END_MARKER  // one past the last valid encoding
};

// The largest frame body a new gateway accepts, and the largest size a compressed body may
// inflate to: 64 MiB. Links that carry whole projects or uploads raise it with
// SetMaxIncomingMessageSize (0xFFFFFFFF lifts the limit, within the 0x7FFFFFFF the format allows).
constexpr uint32 KORVEL_DEFAULT_MAX_INCOMING_MESSAGE_SIZE = 64 * 1024 * 1024;

// Messages whose flattened form is shorter than this are always sent as plain 'Enc0' frames.
constexpr uint32 KORVEL_MIN_COMPRESSED_MESSAGE_SIZE = 32;

// The output step gathers frames into one buffer of this size and writes them with one Write;
// a frame that does not fit is written from a buffer of its own, header and body together.
constexpr uint32 KORVEL_GATEWAY_GATHER_BYTES = 64 * 1024;

// The input step reads into one buffer of this size and decodes every whole frame in it in
// place; a frame larger than the buffer is completed in a body buffer of its own.
constexpr uint32 KORVEL_GATEWAY_READ_BYTES = 64 * 1024;

// The number of shared frames (MessageIOGateway::ShareFrame) each thread keeps at most: enough
// for the updates of a whole input burst (a 64 KiB read of small set commands) waiting for their
// subscribers' output steps.
constexpr uint32 KORVEL_SHARED_FRAMES = 4096;

// MessageIOGateway: frames back to back on one stream per direction, no stream header. The
// compressed frames of one direction form one continuing deflate stream: they are decoded in
// order and none may be skipped; plain frames in between do not disturb it; a change of level
// starts a new stream at the next compressed frame. The receiver decides per frame from its
// encoding field. An unknown encoding, a body length of 0x80000000 or more, a body length above
// the maximum incoming message size, or a body that does not decode breaks the stream; messages
// delivered before stay delivered.
//
// System calls: the output step takes messages off the queue while the frames taken are fewer
// bytes than its budget, and writes them with one Write per buffer (as many frames as fit in
// KORVEL_GATEWAY_GATHER_BYTES). The input step reads up to KORVEL_GATEWAY_READ_BYTES at a time
// (never more than its budget) and delivers every whole frame it holds before it reads again; a
// short read ends the step. A read at a frame boundary takes only the header, so an invalid
// header breaks the stream before any byte behind it is read. The time slice is checked before each further read, so the frames
// already read are always delivered in the same step and no whole frame waits in the gateway
// while the socket is quiet. When the slice is already used up as the step begins, the step
// reads only what the frame in progress still misses, as one pass.
//
// Receive buffers for frames larger than the read buffer grow as bytes arrive, so a header
// announcing a large body costs memory only as the body really comes in.
//
// Owns its two codecs (one per direction, made on first use). Same thread rules as the base.
class MessageIOGateway : public AbstractMessageIOGateway {
 public:
  // Called with each message right after it was flattened for sending, or right after it was
  // decoded and before it is delivered; userData is the value given with the callback.
  using MessageFlattenedCallback = void (*)(const MessageRef& msg, void* userData);
  using MessageUnflattenedCallback = void (*)(const MessageRef& msg, void* userData);

  // One buffer in transit. buffer is null and offset 0 when idle; offset counts the bytes already
  // written or read. target is the size the buffer will have when complete (a receive body grows
  // towards it as bytes arrive).
  struct TransferBuffer {
    Ref<ByteBuffer> buffer;
    uint32 offset = 0;
    uint32 target = 0;
    void Clear() {
      buffer.Reset();
      offset = 0;
      target = 0;
    }
  };

  // MessageIOGateway: outgoingEncoding is one of the MESSAGE_ENCODING values (any other value
  // sends plain frames); idle transfers, maximum incoming size
  // KORVEL_DEFAULT_MAX_INCOMING_MESSAGE_SIZE, no callbacks, no codecs.
  explicit MessageIOGateway(int32 outgoingEncoding = MESSAGE_ENCODING_DEFAULT);

  // Deletes both codecs, releases the four buffers, then the base part.
  ~MessageIOGateway() override;

  // HasBytesToOutput: false when the stream is broken; otherwise true while a frame is being sent
  // or the queue is not empty.
  bool HasBytesToOutput() const override;

  // Reset: the base Reset; deletes both codecs; drops the partial transfers both ways (gathered
  // output not yet written and input read but not yet decoded) and gives the buffers back.
  void Reset() override;

  int32 DoOutputImplementation(uint32 maxBytes) override;
  int32 DoInputImplementation(AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) override;

  // FlattenMessage: the frame body for msg with the 8 header bytes at header filled in; a null
  // reference when msg is null or flattening or compression fails. A body of 32 bytes or more is
  // compressed (as a continuing block) when the outgoing encoding is 'Enc1' .. 'Enc9'. The output
  // step makes the same frames itself, flattening straight into its write buffer.
  virtual Ref<ByteBuffer> FlattenMessage(const MessageRef& msg, uint8* header);

  // UnflattenMessage: the message of a complete frame (header holds its 8 bytes), or a null
  // reference when it cannot be decoded. A compressed body that does not inflate is read as a
  // plain flattened message; a compressed body stating an inflated size above the maximum
  // incoming message size is refused.
  virtual MessageRef UnflattenMessage(const Ref<ByteBuffer>& body, const uint8* header);

  // GetHeaderSize: 8.
  virtual uint32 GetHeaderSize() const;

  // GetBodySize: the body length of a complete header, or -1 when its encoding is not one of the
  // ten or its length is 0x80000000 or more.
  virtual int32 GetBodySize(const uint8* header) const;

  // SetOutgoingEncoding: the encoding for messages flattened from now on.
  void SetOutgoingEncoding(int32 encoding) { _outgoingEncoding = encoding; }
  int32 GetOutgoingEncoding() const { return _outgoingEncoding; }

  // ShareFrame: msg is about to wait, unchanged, in up to uses gateway queues of this thread (one
  // update fanned out to many subscribers). The first of those gateways that sends it as a
  // plain frame keeps the frame's bytes, and the others copy those bytes instead of flattening
  // msg again (sharing a message that is shared already changes nothing). An entry ends after
  // uses sends, or once nothing but the entry holds msg; at most KORVEL_SHARED_FRAMES live at
  // once per thread (a message not taken in only costs a flatten per gateway). msg
  // must not change while it is shared: whoever edits a queued message copies it first when its
  // reference count says others hold it.
  static void ShareFrame(const MessageRef& msg, uint32 uses);

  // GetFlattenedSize: msg's FlattenedSize(), measured once for a message shared on this thread
  // (so the queues of all its subscribers count it without walking it again); 0 for none.
  static uint32 GetFlattenedSize(const MessageRef& msg);

  // SetMaxIncomingMessageSize: the largest body length accepted, and the largest size a
  // compressed body may inflate to, from the next frame read.
  void SetMaxIncomingMessageSize(uint32 maxBytes) { _maxIncomingMessageSize = maxBytes; }
  uint32 GetMaxIncomingMessageSize() const { return _maxIncomingMessageSize; }

  // The callbacks (null to remove); not owned.
  void SetMessageFlattenedCallback(MessageFlattenedCallback cb, void* userData) {
    _flattenedCallback = cb;
    _flattenedCallbackData = userData;
  }
  void SetMessageUnflattenedCallback(MessageUnflattenedCallback cb, void* userData) {
    _unflattenedCallback = cb;
    _unflattenedCallbackData = userData;
  }

 protected:
  // GetCodec: the codec in slot for a compressed encoding, made (replacing a codec of another
  // level) when needed; null for a plain encoding, which leaves the slot untouched, or when no
  // codec can be allocated (logged). The gateway owns what it stores in the slot.
  ZLibCodec* GetCodec(int32 encoding, ZLibCodec*& slot);

  // SendData: writes the unsent bytes of transfer, at most maxBytes, to the data stream, adding
  // what was written to total and taking it from maxBytes; a finished transfer becomes idle. A
  // write error breaks the stream. -1 when fewer bytes were written than tried, else 0.
  status_t SendData(TransferBuffer& transfer, int32& total, uint32& maxBytes);

  // ReadData: the same for reading the missing bytes of transfer (growing a receive buffer
  // towards its target as needed); the buffer is never released here. A read error or a buffer
  // that cannot grow breaks the stream. -1 when fewer bytes came than asked for, else 0.
  status_t ReadData(TransferBuffer& transfer, int32& total, uint32& maxBytes);

  // For subclasses that observe the framing: the codecs made so far (null when none) and the
  // body being received (idle when none).
  const ZLibCodec* GetSendCodec() const { return _sendCodec; }
  const ZLibCodec* GetReceiveCodec() const { return _recvCodec; }
  const TransferBuffer& GetReceiveBody() const { return _recvBody; }

 private:
  // Output: gathered frames in _out[_outStart, _outEnd), then the frame in _direct (from its
  // offset) when one did not fit.
  status_t GatherFrames(uint32 maxBytes);
  status_t AppendFrame(const MessageRef& msg, bool& full);
  status_t WritePending(int32& total, uint32& maxBytes);
  bool HasPendingOutput() const { return _outEnd > _outStart || _direct.buffer.IsValid(); }

  // Input: delivers the whole frames in _in[_inStart, _inEnd); moves a frame too large for the
  // buffer into _recvBody. -1 when the stream broke, 1 when the step must end (the receiver
  // reset the gateway or took its stream away), else 0.
  int ParseBufferedFrames(AbstractGatewayMessageReceiver& receiver);
  int DeliverDecoded(AbstractGatewayMessageReceiver& receiver, const MessageRef& msg);
  status_t ReadIntoBuffer(int32& total, uint32& maxBytes, bool exact, bool& drained);
  MessageRef UnflattenFrameBody(const uint8* header, const uint8* body, uint32 size);
  void FreeBuffers();

  uint8* _out;
  uint32 _outCapacity;
  uint32 _outStart;
  uint32 _outEnd;
  TransferBuffer _direct;
  uint8* _in;
  uint32 _inStart;
  uint32 _inEnd;
  uint8 _largeHeader[8];
  TransferBuffer _recvBody;
  uint32 _resets;
  uint32 _maxIncomingMessageSize;
  int32 _outgoingEncoding;
  MessageFlattenedCallback _flattenedCallback;
  void* _flattenedCallbackData;
  MessageUnflattenedCallback _unflattenedCallback;
  void* _unflattenedCallbackData;
  ZLibCodec* _sendCodec;
  ZLibCodec* _recvCodec;
};

using MessageIOGatewayRef = Ref<MessageIOGateway>;

}  // namespace korvel

#endif
