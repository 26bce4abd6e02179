/*
 * Sorts incoming cells into 128 separate byte streams and packs outgoing bytes into cells. Input
 * gathers a cell in _inputCell, picks a sub-gateway by the header's index and lends the data to
 * that index's ProxyIO, from which the sub-gateway reads. For output, DoOutputImplementation
 * drives sub-gateway 0, whose writes come back through ProxyIO::Write into _currentVector; vectors
 * then wait in _fullVectors until the real DataIO has taken them. Both directions share _error:
 * once it is set, each returns -1 at once.
 */
#include "kztcpcomd/KZTCPHSBIOGateway.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "korvel/system/Log.h"

namespace kztcpcomd {

using korvel::LogTime;

namespace {

constexpr uint32 kMaxKeptVectors = 100;
// Caps the data bytes asked of sub-gateway 0 in one refill, not the bytes on the wire: 10800 data
// bytes need 386 cells of 28, so a refill can spill into a second vector.
constexpr uint32 kOutputChunk = HSB_CELLS_PER_VECTOR * HSB_CELL_SIZE;

[[noreturn]] void FailAllocation(const char* what) {
  LogTime(korvel::LOG_LEVEL_CRITICAL, "ASSERTION FAILED: (%s:%i) %s\n", __FILE__, __LINE__, what);
  (void)korvel::LogStackTrace(korvel::LOG_LEVEL_CRITICAL);
  abort();
}

}  // namespace

int32 ProxyIO::Read(void* buffer, uint32 size) {
  const uint32 n = (size < _inputCount) ? size : _inputCount;
  if (n == 0) return 0;
  memcpy(buffer, _input, n);
  _input += n;
  _inputCount = static_cast<uint8>(_inputCount - n);
  return static_cast<int32>(n);
}

status_t ProxyIO::GetReadByteTimeStamp(int32, uint64& outStamp) const {
  outStamp = _inputTimeStamp;
  return korvel::B_NO_ERROR;
}

int32 ProxyIO::Write(const void* buffer, uint32 size) {
  const uint8* in = static_cast<const uint8*>(buffer);
  uint32 taken = 0;
  while (taken < size) {
    // Asked for on each pass, since the last one may have used up the vector. A 33-byte write into
    // an empty cell puts 28 bytes there, opens the next cell and puts 5 in that.
    KZTCPHSBIOGateway::WriteBufferVector* v = _owner->GetCurrentWriteBufferVector();
    if (v == nullptr) break;
    uint8* cell = v->cells[v->numCellsUsed - 1];
    const uint32 have = HSBCellDataCount(cell);
    uint32 n = HSB_CELL_DATA_SIZE - have;
    if (n > size - taken) n = size - taken;
    memcpy(cell + 4 + have, in + taken, n);
    // The count is at most 28, so writing the whole byte leaves index bits 6-7 at zero.
    cell[3] = static_cast<uint8>(have + n);
    taken += n;
    if (have + n == HSB_CELL_DATA_SIZE && v->numCellsUsed < HSB_CELLS_PER_VECTOR) {
      memset(v->cells[v->numCellsUsed++], 0, HSB_CELL_SIZE);
    }
  }
  return static_cast<int32>(taken);
}

KZTCPHSBIOGateway::KZTCPHSBIOGateway() : _vectorPool(kMaxKeptVectors) {
  for (uint32 i = 0; i < HSB_NUM_SUB_GATEWAYS; i++) {
    KZTCPComIOGateway* gw = new (std::nothrow) KZTCPComIOGateway;
    if (gw == nullptr) FailAllocation("KZTCPHSBIOGateay: Failed to allocate KZTCPComIOGateway!");
    ProxyIO* proxy = new (std::nothrow) ProxyIO(this);
    if (proxy == nullptr) FailAllocation("KZTCPHSBIOGateay: Failed to allocate ProxyIO!");
    _subGateways[i] = gw;
    _subGatewayRefs[i] = korvel::Ref<KZTCPComIOGateway>(gw);
    _proxies[i] = korvel::Ref<ProxyIO>(proxy);
    gw->SetDataIO(korvel::DataIORef(proxy));
    gw->SetTargetFrameFilter(GetFrameID());
    gw->SetSkipChecksumCheck(false);
  }
}

KZTCPHSBIOGateway::~KZTCPHSBIOGateway() {
  _currentVector.Reset();
  _fullVectors.Clear();
}

bool KZTCPHSBIOGateway::HasBytesToOutput() const {
  // _currentVector needs no check, because DoOutputImplementation moves it to _fullVectors before
  // a successful return.
  return _fullVectors.HasItems() || GetOutgoingMessageQueue().HasItems() ||
         _subGateways[0]->HasBytesToOutput();
}

void KZTCPHSBIOGateway::Reset() {
  tqserverd::AbstractSysexIOGateway::Reset();
  for (KZTCPComIOGateway* gw : _subGateways) gw->Reset();
  _inputCellFill = 0;
  _currentVector.Reset();
  _fullVectors.Clear();
}

status_t KZTCPHSBIOGateway::AddOutgoingSysex(const tqserverd::SysexBufferRef& buffer,
                                             bool priority) {
  return _subGateways[0]->AddOutgoingSysex(buffer, priority);
}

KZTCPHSBIOGateway::WriteBufferVector* KZTCPHSBIOGateway::GetCurrentWriteBufferVector() {
  if (_currentVector.IsValid() && _currentVector()->numCellsUsed >= HSB_CELLS_PER_VECTOR) {
    if (_fullVectors.AddTail(_currentVector) != korvel::B_NO_ERROR) return nullptr;
    _currentVector.Reset();
  }
  if (!_currentVector.IsValid()) {
    WriteBufferVector* v = _vectorPool.ObtainObject();
    if (v == nullptr) return nullptr;
    _currentVector = WriteBufferVectorRef(v);
    // A pooled vector may have been used before, so both counters are set here. Starting at 1 lets
    // ProxyIO::Write index cells[numCellsUsed - 1]; clearing one cell is enough because Write
    // clears each later cell as it opens it.
    v->numCellsUsed = 1;
    v->numBytesWritten = 0;
    memset(v->cells[0], 0, HSB_CELL_SIZE);
  }
  return _currentVector();
}

int32 KZTCPHSBIOGateway::DoOutputImplementation(uint32 maxBytes) {
  if (_error) return -1;
  korvel::DataIO* io = GetDataIO()();
  if (io == nullptr) return -1;
  // Refill only once earlier vectors are fully written, so a slow peer holds back sub-gateway 0
  // instead of growing this queue.
  if (!_fullVectors.HasItems()) {
    korvel::Queue<korvel::MessageRef>& pending = GetOutgoingMessageQueue();
    while (pending.HasItems()) {
      korvel::MessageRef msg;
      (void)pending.RemoveHead(msg);
      (void)_subGateways[0]->AddOutgoingMessage(msg);
    }
    if (_subGateways[0]->DoOutput(kOutputChunk) < 0) {
      _error = true;
      return -1;
    }
    if (_currentVector.IsValid()) {
      if (_fullVectors.AddTail(_currentVector) != korvel::B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        _error = true;
        return -1;
      }
      _currentVector.Reset();
    }
  }
  uint32 total = 0;
  while (_fullVectors.HasItems() && total < maxBytes) {
    WriteBufferVector* v = _fullVectors.Head()();
    const uint32 size = v->numCellsUsed * HSB_CELL_SIZE;
    uint32 want = size - v->numBytesWritten;
    if (want > maxBytes - total) want = maxBytes - total;
    const int32 w = io->Write(&v->cells[0][0] + v->numBytesWritten, want);
    if (w < 0) {
      _error = true;
      return -1;
    }
    // The offset outlives a short write: if 50 of a vector's 72 bytes are taken, it stays at the
    // head and the next call sends the other 22.
    v->numBytesWritten += static_cast<uint32>(w);
    total += static_cast<uint32>(w);
    if (v->numBytesWritten < size) break;
    (void)_fullVectors.RemoveHead();
  }
  return static_cast<int32>(total);
}

int32 KZTCPHSBIOGateway::DoInputImplementation(korvel::AbstractGatewayMessageReceiver& receiver,
                                               uint32 maxBytes) {
  if (_error) return -1;
  korvel::DataIO* io = GetDataIO()();
  if (io == nullptr) return -1;
  uint32 total = 0;
  while (total < maxBytes) {
    // Never reads past the current cell, so a short read leaves only _inputCell and its fill to
    // carry over.
    uint32 want = HSB_CELL_SIZE - _inputCellFill;
    if (want > maxBytes - total) want = maxBytes - total;
    const int32 got = io->Read(_inputCell + _inputCellFill, want);
    if (got < 0) {
      _error = true;
      return -1;
    }
    total += static_cast<uint32>(got);
    _inputCellFill += static_cast<uint32>(got);
    if (_inputCellFill < HSB_CELL_SIZE) break;
    _inputCellFill = 0;

    const uint8 index = HSBCellIndex(_inputCell);
    const uint8 count = HSBCellDataCount(_inputCell);
    const uint8* data = _inputCell + 4;
    uint64 stamp = (static_cast<uint64>(_inputCell[32]) << 24) |
                   (static_cast<uint64>(_inputCell[33]) << 16) |
                   (static_cast<uint64>(_inputCell[34]) << 8) | _inputCell[35];
    KZTCPComIOGateway* sub = _subGateways[index];
    // The 6-bit count can reach 63, and more than 28 bytes would run into the time stamp and then
    // past the buffer. The index needs no such test, as its 7 bits cannot exceed 127.
    if (count > HSB_CELL_DATA_SIZE) {
      LogTime(korvel::LOG_LEVEL_ERROR,
              "KZTCPHSBIOGateway: cell for index %u claims %u data bytes, dropped.\n",
              static_cast<unsigned>(index), static_cast<unsigned>(count));
    } else if (count == 2 && data[0] == 0xF1) {
      sub->HandleQuarterFrameMTCMessage(receiver, data[1], &stamp);
    } else {
      ProxyIO* proxy = _proxies[index]();
      proxy->SetInput(data, count, stamp);
      while (proxy->GetInputCount() > 0) {
        // One call may leave bytes unread, hence the loop; without the exit on 0 or less, a stuck
        // parser would spin here forever.
        if (sub->DoInput(receiver, korvel::KORVEL_NO_BYTE_LIMIT) <= 0) {
          LogTime(korvel::LOG_LEVEL_ERROR, "Subparser %u is hosed!\n",
                  static_cast<unsigned>(index));
          break;
        }
      }
      // Discards what a failed parser left unread and ends the loan of _inputCell, which the next
      // read overwrites.
      proxy->SetInput(nullptr, 0, 0);
    }
    if (IsTimeSliceExpired()) break;
  }
  return static_cast<int32>(total);
}

}  // namespace kztcpcomd
