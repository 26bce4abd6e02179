// SupportFileTestData.h: for tests and benchmarks only: the "sfd" message of a support file as
// a console stores it (its bytes deflated into the flattened field "filedata").
#ifndef VEXO_CUED_SUPPORTFILETESTDATA_H
#define VEXO_CUED_SUPPORTFILETESTDATA_H

#include <string>

#include "korvel/message/Message.h"
#include "korvel/zlib/ZLibCodec.h"

namespace vexo {
namespace testing {

// SupportFileData: the message of these bytes, deflated at level 6; raw keeps them as they are
// (which do not inflate). An empty message when the bytes cannot be held.
inline korvel::Message SupportFileData(const std::string& bytes, bool raw = false) {
  korvel::Message m;
  korvel::ByteBuffer b;
  if (b.SetBuffer(static_cast<korvel::uint32>(bytes.size()),
                  reinterpret_cast<const korvel::uint8*>(bytes.data())) != korvel::B_NO_ERROR) {
    return m;
  }
  if (raw) {
    (void)m.AddFlat("filedata", b);
    return m;
  }
  korvel::ZLibCodec codec(6);
  const korvel::ByteBufferRef deflated = codec.Deflate(b, true);
  if (deflated.IsValid()) (void)m.AddFlat("filedata", *deflated);
  return m;
}

}  // namespace testing
}  // namespace vexo

#endif
