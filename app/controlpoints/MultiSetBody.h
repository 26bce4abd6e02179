// MultiSetBody.h: the body shared by multi address sets and multi value sets: one record per
// member, each its byte length and type code (little-endian 32 bits each) followed by the
// member's own body.
#ifndef APP_CONTROLPOINTS_MULTISETBODY_H
#define APP_CONTROLPOINTS_MULTISETBODY_H

#include <cstring>

#include "korvel/util/KorvelSupport.h"

namespace vexo {

// FlattenMultiSetMembers: writes the records of the non-null members into exactly numBytes bytes.
// codeOf(member) gives the type code a member is written under. Returns 0 when the records fill
// the bytes exactly; otherwise the bytes left become one record of type fillerCode (an empty set
// of that type, when at least minFillerBytes are left) or zeros, so that the body still reads,
// and -1 is returned.
template <class MemberQueue, class CodeOf>
korvel::status_t FlattenMultiSetMembers(const MemberQueue& members, korvel::uint8* buffer,
                                        korvel::uint32 numBytes, CodeOf codeOf,
                                        korvel::uint32 fillerCode, korvel::uint32 minFillerBytes) {
  korvel::uint32 offset = 0;
  for (korvel::uint32 i = 0; i < members.GetNumItems(); i++) {
    const auto* m = members[i]();
    if (m == nullptr) continue;
    const korvel::uint32 len = m->FlattenedSize();
    if (numBytes - offset < 8 || len > numBytes - offset - 8) break;
    korvel::WriteLE32(buffer + offset, len);
    korvel::WriteLE32(buffer + offset + 4, codeOf(*m));
    if (m->FlattenChecked(buffer + offset + 8, len) != korvel::B_NO_ERROR) break;
    offset += 8 + len;
  }
  if (offset == numBytes) return korvel::B_NO_ERROR;
  const korvel::uint32 left = numBytes - offset;
  std::memset(buffer + offset, 0, left);
  if (left >= minFillerBytes) {
    korvel::WriteLE32(buffer + offset, left - 8);
    korvel::WriteLE32(buffer + offset + 4, fillerCode);
  }
  return korvel::B_ERROR;
}

// UnflattenMultiSetMembers: clears members, then reads every record of the body into a member
// made by makeMember(typeCode) (a null reference refuses the record). depth is the caller's
// per-thread nesting counter: a body nested maxDepth deep is refused, so a self-nested body from
// a peer cannot exhaust the stack. Any short, lying or unreadable record gives -1.
template <class MemberQueue, class MakeMember>
korvel::status_t UnflattenMultiSetMembers(MemberQueue& members, const korvel::uint8* buffer,
                                          korvel::uint32 numBytes, korvel::uint32& depth,
                                          korvel::uint32 maxDepth, MakeMember makeMember) {
  members.Clear();
  if (depth >= maxDepth) return korvel::B_ERROR;
  struct DepthGuard {
    explicit DepthGuard(korvel::uint32& d) : _d(d) { _d++; }
    ~DepthGuard() { _d--; }
    korvel::uint32& _d;
  } guard(depth);
  korvel::uint32 offset = 0;
  while (offset < numBytes) {
    if (numBytes - offset < 8) return korvel::B_ERROR;
    const korvel::uint32 len = korvel::ReadLE32(buffer + offset);
    const korvel::uint32 code = korvel::ReadLE32(buffer + offset + 4);
    offset += 8;
    if (len > numBytes - offset) return korvel::B_ERROR;
    auto member = makeMember(code);
    if (!member()) return korvel::B_ERROR;
    if (member->Unflatten(buffer + offset, len) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    if (members.AddTail(member) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    offset += len;
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo

#endif
