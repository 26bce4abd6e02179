// KZTCPHSBIOGateway.h: the gateway for an upstream stream that carries up to 128 frames in fixed
// 36-byte cells. Each frame index has its own KZTCPComIOGateway, fed through a ProxyIO with the
// data bytes of that index's cells; output leaves through sub-gateway 0 in vectors of up to 300
// cells, all with index 0.
#ifndef KZTCPCOMD_KZTCPHSBIOGATEWAY_H
#define KZTCPCOMD_KZTCPHSBIOGATEWAY_H

#include "korvel/util/DataIO.h"
#include "korvel/util/ObjectPool.h"
#include "korvel/util/Queue.h"
#include "kztcpcomd/KZTCPComIOGateway.h"

namespace kztcpcomd {

class KZTCPHSBIOGateway;

// A cell: byte 2 bits 0-3 and 5 and byte 3 bits 6-7 the frame index, byte 3 bits 0-5 the number
// of data bytes, bytes 4-31 the data, bytes 32-35 a time stamp, most significant byte first.
constexpr uint32 HSB_CELL_SIZE = 36;
constexpr uint32 HSB_CELL_DATA_SIZE = 28;
constexpr uint32 HSB_NUM_SUB_GATEWAYS = 128;
constexpr uint32 HSB_CELLS_PER_VECTOR = 300;

// HSBCellIndex, HSBCellDataCount: the frame index (0 to 127) and data count of a cell's header.
inline uint8 HSBCellIndex(const uint8* cell) {
  return static_cast<uint8>((cell[3] >> 6) | ((cell[2] & 0x0F) << 2) | ((cell[2] & 0x20) << 1));
}
inline uint8 HSBCellDataCount(const uint8* cell) { return cell[3] & 0x3F; }

// ProxyIO: the byte stream of one sub-gateway. Read hands out the data of the current cell;
// Write appends to the cell gateway's current output vector. No socket, no position.
class ProxyIO : public korvel::DataIO {
 public:
  explicit ProxyIO(KZTCPHSBIOGateway* owner) : _owner(owner) {}

  int32 Read(void* buffer, uint32 size) override;
  int32 Write(const void* buffer, uint32 size) override;
  status_t Seek(korvel::int64, int) override { return korvel::B_ERROR; }
  korvel::int64 GetPosition() const override { return -1; }
  void FlushOutput() override {}
  void Shutdown() override {}
  int GetSelectSocket() const override { return -1; }
  status_t GetReadByteTimeStamp(int32 whichByte, uint64& outStamp) const override;

  // SetInput: the bytes Read hands out next (not copied; valid until the next SetInput).
  void SetInput(const uint8* bytes, uint8 count, uint64 timeStamp) {
    _input = bytes;
    _inputCount = count;
    _inputTimeStamp = timeStamp;
  }
  uint8 GetInputCount() const { return _inputCount; }

 private:
  const uint8* _input = nullptr;
  uint8 _inputCount = 0;
  uint64 _inputTimeStamp = 0;
  KZTCPHSBIOGateway* _owner;
};

// KZTCPHSBIOGateway: the sub-gateways verify frame-sysex checksums (the cell stream comes from the
// frames side) and filter on the hub's own frame id as it was at construction. A read error or a
// failed write sets the error flag, which stays set. One thread.
class KZTCPHSBIOGateway : public tqserverd::AbstractSysexIOGateway {
 public:
  // WriteBufferVector: up to 300 outgoing cells and how far they have been written.
  class WriteBufferVector : public korvel::RefCountable {
   public:
    uint8 cells[HSB_CELLS_PER_VECTOR][HSB_CELL_SIZE];
    uint32 numCellsUsed = 0;
    uint32 numBytesWritten = 0;
  };
  using WriteBufferVectorRef = korvel::Ref<WriteBufferVector>;

  // Logs an assertion and aborts when a sub-gateway or proxy cannot be made.
  KZTCPHSBIOGateway();
  ~KZTCPHSBIOGateway() override;

  bool HasBytesToOutput() const override;
  void Reset() override;
  int32 DoOutputImplementation(uint32 maxBytes) override;
  // DoInputImplementation: reads whole cells; a quarter-frame cell (2 bytes starting F1) goes to
  // its index's sub-gateway as time code, any other cell's data is parsed by that sub-gateway. A
  // cell claiming more than 28 data bytes, or whose sub-gateway fails, is logged and dropped.
  // Stops at a short read, at maxBytes or when the time slice has run out; bytes read, or -1.
  int32 DoInputImplementation(korvel::AbstractGatewayMessageReceiver& receiver,
                              uint32 maxBytes) override;
  status_t AddOutgoingSysex(const tqserverd::SysexBufferRef& buffer, bool priority) override;

  // GetSubGateway: the gateway of frame index i (0 to 127), or null.
  KZTCPComIOGateway* GetSubGateway(uint32 i) const {
    return (i < HSB_NUM_SUB_GATEWAYS) ? _subGateways[i] : nullptr;
  }
  bool HasError() const { return _error; }

 private:
  friend class ProxyIO;
  // GetCurrentWriteBufferVector: the vector ProxyIO writes into (a full one is queued first); null
  // when the pool gives none.
  WriteBufferVector* GetCurrentWriteBufferVector();

  KZTCPComIOGateway* _subGateways[HSB_NUM_SUB_GATEWAYS];
  korvel::Ref<KZTCPComIOGateway> _subGatewayRefs[HSB_NUM_SUB_GATEWAYS];
  korvel::Ref<ProxyIO> _proxies[HSB_NUM_SUB_GATEWAYS];
  uint8 _inputCell[HSB_CELL_SIZE];
  uint32 _inputCellFill = 0;
  // Declared before the vectors so that it outlives every reference to them.
  korvel::ObjectPool<WriteBufferVector> _vectorPool;
  WriteBufferVectorRef _currentVector;
  korvel::Queue<WriteBufferVectorRef> _fullVectors;
  bool _error = false;
};

}  // namespace kztcpcomd

#endif
