// FileDataIO.h: a byte stream over an open C standard-I/O file.
#ifndef KORVEL_UTIL_FILEDATAIO_H
#define KORVEL_UTIL_FILEDATAIO_H

#include <cstdio>

#include "korvel/util/DataIO.h"

namespace korvel {

// FileDataIO owns its FILE: Shutdown and the destructor close it. Without a file (null given,
// or after Shutdown) reads, writes, seeks and positions fail with -1. End of file and errors
// both read as -1, as does a read or write of 0 bytes. Not locked.
class FileDataIO : public DataIO {
 public:
  // Takes ownership of file, which may be null.
  explicit FileDataIO(FILE* file);
  ~FileDataIO() override;

  int32 Read(void* buffer, uint32 size) override;
  int32 Write(const void* buffer, uint32 size) override;
  status_t Seek(int64 offset, int whence) override;
  int64 GetPosition() const override;
  void FlushOutput() override;
  void Shutdown() override;
  int GetSelectSocket() const override { return -1; }

  // The file, still owned by this stream; null when there is none.
  FILE* GetFile() const { return _file; }

 private:
  FILE* _file;
};

}  // namespace korvel

#endif
