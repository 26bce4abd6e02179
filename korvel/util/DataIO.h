// DataIO.h: the byte-stream interface under every message gateway and session, and the
// flattenable operations that read and write a stream.
#ifndef KORVEL_UTIL_DATAIO_H
#define KORVEL_UTIL_DATAIO_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/RefCount.h"

namespace korvel {

// DataIO: an abstract byte stream, held by counted references (DataIORef). A stream has no lock;
// one thread uses it at a time. Subclasses add files, memory, sockets, serial ports and so on.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class DataIO : public RefCountable {
 public:
  DataIO() = default;
  ~DataIO() override = default;

  // Read: reads up to size bytes into buffer. Returns the number read (0 when nothing is
  // available yet), or -1 on error or at the end of the data.
  virtual int32 Read(void* buffer, uint32 size) = 0;

  // Write: writes up to size bytes from buffer. Returns the number written, or -1 on error.
  virtual int32 Write(const void* buffer, uint32 size) = 0;

  // Seek: moves the position by offset from the start (whence 0), the current position
  // (whence 1) or the end (whence 2). B_NO_ERROR or B_ERROR.
  virtual status_t Seek(int64 offset, int whence) = 0;

  // GetPosition: the current position, or -1 when the stream has none.
  virtual int64 GetPosition() const = 0;

  // GetOutputStallLimit: microseconds after which stalled output counts as a dead connection;
  // the default, KORVEL_TIME_NEVER, means never.
  virtual uint64 GetOutputStallLimit() const { return KORVEL_TIME_NEVER; }

  // FlushOutput: pushes buffered output to its destination.
  virtual void FlushOutput() = 0;

  // Shutdown: closes the stream; later reads and writes fail.
  virtual void Shutdown() = 0;

  // GetSelectSocket: the descriptor the server loop may wait on with select(), or -1.
  virtual int GetSelectSocket() const = 0;

  // GetReadByteTimeStamp: for streams that record when input arrived, stores the arrival time
  // (microseconds) of read byte whichByte in outStamp and returns B_NO_ERROR. The default
  // records nothing: B_ERROR, outStamp untouched.
  virtual status_t GetReadByteTimeStamp(int32 whichByte, uint64& outStamp) const;

  // HasBufferedOutput: whether the stream holds output of its own that WriteBufferedOutput must
  // still push. The default holds none.
  virtual bool HasBufferedOutput() const { return false; }

  // WriteBufferedOutput: pushes that output. The default does nothing.
  virtual void WriteBufferedOutput() {}

  // GetLength: the total length of the stream, or -1. The default seeks to the end, reads the
  // position there and seeks back to where it was; -1 when the stream has no position or a
  // seek fails.
  virtual int64 GetLength();

  // WriteFully: calls Write until size bytes are written or a call returns 0 or less. Returns
  // the number of bytes written; fewer than size means failure.
  uint32 WriteFully(const void* buffer, uint32 size);

  // ReadFully: the same with Read.
  uint32 ReadFully(void* buffer, uint32 size);

 private:
  DataIO(const DataIO&) = delete;
  DataIO& operator=(const DataIO&) = delete;
};

using DataIORef = Ref<DataIO>;

// GetSeekOrigin: the system origin (SEEK_SET, SEEK_CUR, SEEK_END) of a Seek whence 0, 1 or 2, for
// streams over system files; B_ERROR, origin untouched, for any other value.
status_t GetSeekOrigin(int whence, int& origin);

}  // namespace korvel

#endif
