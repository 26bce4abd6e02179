/*
 * Carries stream calls over to C standard I/O on one FILE pointer that the object owns. Read,
 * Write, Seek and the rest test that pointer first, so a null one stands for a closed stream.
 * Shutdown is the step that clears it, and the destructor goes through Shutdown as well.
 */
#include "korvel/util/FileDataIO.h"

#include <climits>

namespace korvel {

namespace {
// A single call moves at most this many bytes so that the count fits the int32 result.
constexpr uint32 kMaxBytesPerCall = INT32_MAX;
}  // namespace

FileDataIO::FileDataIO(FILE* file) : _file(file) {}

FileDataIO::~FileDataIO() { Shutdown(); }

int32 FileDataIO::Read(void* buffer, uint32 size) {
  if (_file == nullptr) return -1;
  if (size > kMaxBytesPerCall) size = kMaxBytesPerCall;
  const size_t n = fread(buffer, 1, size, _file);
  return n > 0 ? static_cast<int32>(n) : -1;
}

int32 FileDataIO::Write(const void* buffer, uint32 size) {
  if (_file == nullptr) return -1;
  if (size > kMaxBytesPerCall) size = kMaxBytesPerCall;
  const size_t n = fwrite(buffer, 1, size, _file);
  return n > 0 ? static_cast<int32>(n) : -1;
}

status_t FileDataIO::Seek(int64 offset, int whence) {
  if (_file == nullptr) return B_ERROR;
  int origin;
  if (GetSeekOrigin(whence, origin) != B_NO_ERROR) return B_ERROR;
  return fseeko(_file, static_cast<off_t>(offset), origin) == 0 ? B_NO_ERROR : B_ERROR;
}

int64 FileDataIO::GetPosition() const {
  if (_file == nullptr) return -1;
  return static_cast<int64>(ftello(_file));
}

void FileDataIO::FlushOutput() {
  if (_file != nullptr) fflush(_file);
}

void FileDataIO::Shutdown() {
  if (_file != nullptr) {
    fclose(_file);
    // Clearing the pointer makes a second Shutdown, such as the destructor's after an explicit
    // one, do nothing instead of closing twice.
    _file = nullptr;
  }
}

}  // namespace korvel
