// FrameBytesTestSupport.h: for tests only: the pieces the frames' requests are built from (byte
// runs joined, texts, 14-bit numbers, blank-padded 12-byte fields, present texts), and a payload
// stored as the project tree keeps it.
#ifndef VEXO_CUED_FRAMEBYTESTESTSUPPORT_H
#define VEXO_CUED_FRAMEBYTESTESTSUPPORT_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "korvel/message/Message.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace testing {

using FrameBytes = std::vector<korvel::uint8>;

inline FrameBytes Cat(std::initializer_list<FrameBytes> parts) {
  FrameBytes out;
  for (const FrameBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The text's bytes without a terminator (the OSC tests' padded Text shares this namespace).
inline FrameBytes Chars(const std::string& s) { return FrameBytes(s.begin(), s.end()); }
// Fourteen: a 14-bit number, low seven bits first.
inline FrameBytes Fourteen(unsigned v) {
  return {static_cast<korvel::uint8>(v & 0x7F), static_cast<korvel::uint8>(v >> 7)};
}
// Field: a 12-byte name field, padded with blanks.
inline FrameBytes Field(const std::string& s) {
  return Chars((s + std::string(12, ' ')).substr(0, 12));
}
// Flagged: a text the option parser finds present: 1, the text, its NUL.
inline FrameBytes Flagged(const std::string& s) { return Cat({{1}, Chars(s), {0}}); }

// Stored: an archive as the tree keeps a payload: deflated, what code the subcue type.
template <typename T>
korvel::MessageRef Stored(const T& payload, korvel::uint32 type) {
  korvel::MessageRef m = korvel::GetMessageFromPool();
  EXPECT_EQ(0, payload.SaveToArchive(*m));
  m->what = type;
  return korvel::DeflateMessage(m, 6);
}

}  // namespace testing
}  // namespace vexo

#endif
