// VexoWindowTypes.h: the console's thirty-two window types: their four-character codes, display
// names and New-window menu order, which of them menus and layouts may open, the bit of a type in
// an available-types mask, and the start-up message that hands a window archive to a child
// console process on its standard input.
//
// GUI thread for the names (they are translated); the rest is plain data, any thread.
#ifndef VEXO_WINDOWS_VEXOWINDOWTYPES_H
#define VEXO_WINDOWS_VEXOWINDOWTYPES_H

#include <QByteArray>
#include <QString>

#include "korvel/message/Message.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"

namespace vexo {

using korvel::status_t;
using korvel::uint32;

// 'v' 'x' 'w' then one character from '1' to 'P'.
constexpr uint32 kFirstWindowType = 0x76787731;  // 'vxw1'
constexpr uint32 kLastWindowType = 0x76787750;   // 'vxwP'
constexpr uint32 kNumWindowTypes = kLastWindowType - kFirstWindowType + 1;
constexpr uint32 kAllWindowTypesMask = 0xFFFFFFFF;

constexpr uint32 WindowTypeCode(char last) {
  return (static_cast<uint32>('v') << 24) | (static_cast<uint32>('x') << 16) |
         (static_cast<uint32>('w') << 8) | static_cast<uint32>(static_cast<unsigned char>(last));
}

constexpr uint32 kLogWindowType = WindowTypeCode('1');
constexpr uint32 kInputMastersWindowType = WindowTypeCode('2');
constexpr uint32 kMixerConfigurationWindowType = WindowTypeCode('>');
constexpr uint32 kAccessPoliciesWindowType = WindowTypeCode('P');

// IsWindowTypeCode: the code is one of 'vxw1' ... 'vxwP'.
constexpr bool IsWindowTypeCode(uint32 type) {
  return (type >= kFirstWindowType) && (type <= kLastWindowType);
}

// WindowTypeMaskBit: the type's bit in an available-types mask (the code minus 'vxw1', modulo 32).
constexpr uint32 WindowTypeMaskBit(uint32 type) { return 1u << ((type - kFirstWindowType) % 32); }

// GetNewWindowMenuTypes: appends the New-window menu's types in order, 0 for each separator
// (31 types, 6 separators).
void GetNewWindowMenuTypes(korvel::Queue<uint32>& out);

// IsWindowTypeAvailable: the code is not 0 and stands in the New-window menu list (menus and
// layouts may open it).
bool IsWindowTypeAvailable(uint32 type);

// GetVexoWindowTypeName: the type's translated display name; "Unknown" for other codes.
QString GetVexoWindowTypeName(uint32 type);

// GetWindowTypeMenuPosition: the type's 1-based place among the menu's types (separators not
// counted), or 0 when the menu does not list it.
int GetWindowTypeMenuPosition(uint32 type);

// EncodeWindowStartupMessage: for an archive flattening to s bytes, 2s + 1 bytes: the show flag
// (1 or 0), then 'A' plus the low four bits of each byte, then 'A' plus the high four bits of each.
QByteArray EncodeWindowStartupMessage(const korvel::Message& archive, bool show);

// DecodeWindowStartupMessage: the reverse; -1 (outputs untouched) for a message of even length, a
// first byte other than 0 or 1, a character outside 'A' ... 'P' or bytes that are not an archive.
status_t DecodeWindowStartupMessage(const QByteArray& bytes, korvel::Message& archive, bool& show);

}  // namespace vexo

#endif
