// SysexCodecs.h: how numbers, legacy control-point addresses, control-point values, IP fields and
// alias tables are laid into 7-bit sysex data bytes and read back, and the flash-file checksum.
// Free functions without state. Writers write into buffers the caller has sized (with
// GetNumBytesForValue); readers never read outside [cursor, end).
#ifndef VEXO_KZ700_SYSEXCODECS_H
#define VEXO_KZ700_SYSEXCODECS_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ControlPointValue.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::int32;
using korvel::status_t;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

// Item tags.
enum : uint8 {
  SYSEX_TAG_ADDRESS = 0x00,
  SYSEX_TAG_STRING = 0x01,
  SYSEX_TAG_INT32 = 0x02,
  SYSEX_TAG_INT64 = 0x03,
  SYSEX_TAG_MESSAGE = 0x04,
};

// The longest string a value item carries; longer strings are cut.
constexpr uint32 SYSEX_MAX_STRING_LENGTH = 1024;
// Bytes of one written address item, tag included.
constexpr uint32 SYSEX_ADDRESS_ITEM_SIZE = 7;
// Bytes of an IP field and of one alias chunk.
constexpr uint32 SYSEX_IP_FIELD_SIZE = 12;

using SysexAliasTable = korvel::Hashtable<korvel::String, korvel::String>;

// PutSevenBitGroups: writes the low 7k bits of value as k bytes, least significant group first.
void PutSevenBitGroups(uint8* out, uint64 value, uint32 k);

// GetNumBytesForValue: data bytes the value takes after its tag and 14-bit length (a Message
// c + ceil(c/7) + 10 with c its flattened size; strings min(length, 1024); integers their group
// counts; other types 0).
uint32 GetNumBytesForValue(const ControlPointValue& value);

// AddValueToSysex: writes one value item (tag, length, data) and returns its size,
// 3 + GetNumBytesForValue(value). Types other than int32, int64, string and Message are
// written as the integer 0.
int32 AddValueToSysex(uint8* out, const ControlPointValue& value);

// AddAddressToSysex: the 7 bytes of a legacy address (tag 0, parameter, first index in 14 bits,
// second index in 14 bits, type); the parameter and the type are masked to 7 bits so that no
// address byte can end a sysex. Returns 7.
int32 AddAddressToSysex(uint8* out, const ControlPointAddress& address);

// ParseNextAddressFromSysex: reads the 6 address bytes behind a tag the caller consumed; -1 with
// the cursor unmoved when fewer remain. Bit 6 of the type byte is the address's flag.
status_t ParseNextAddressFromSysex(const uint8*& cursor, const uint8* end,
                                   ControlPointAddress& address);

// ParseNextValueFromSysex: reads the length and data of one value whose tag the caller read.
// On every malformed item -1 (logged where the item is plainly wrong); the cursor then ends
// behind the item when the item's stated bytes are present, or behind what could be read.
status_t ParseNextValueFromSysex(uint8 tag, const uint8*& cursor, const uint8* end,
                                 ControlPointValue& value);

// ParseSevenBitMessageBytes: rebuilds c flattened bytes from data[0..c-1] and the ceil(c/7)
// high-bit bytes behind them (the caller guarantees c + ceil(c/7) readable bytes) and unflattens
// a pooled Message from them; a null reference when memory or unflattening fails.
korvel::MessageRef ParseSevenBitMessageBytes(const uint8* data, uint32 c);

// ParseValueFromSysex / ParseValueFromSysex64: the number held by k 7-bit groups.
uint32 ParseValueFromSysex(const uint8* data, uint32 k);
uint64 ParseValueFromSysex64(const uint8* data, uint32 k);

// ParseControlPointAddressFromSysex: the 16-byte field of eight 14-bit slots, each slot + 1024.
ControlPointAddress ParseControlPointAddressFromSysex(const uint8* data16);

// ParseIPFromSysex: the address of 12 characters of four three-digit groups ("010000000005" is
// 10.0.0.5), or 0 when the field is not of that shape or a group is above 255.
uint32 ParseIPFromSysex(const uint8* data12);

// ParseAliasesSetupSysex: fills the table from an aliases-setup payload (clear flag, then
// entries of 12-byte name, 12-byte value and 0x7F-led continuation chunks).
void ParseAliasesSetupSysex(SysexAliasTable& aliases, const uint8* data, uint32 len);

// ResolveIPsFromSysex: the addresses an IP field stands for, following aliases; every chunk is
// looked at once, so loops in the table end. what names the field in the log lines.
korvel::Queue<uint32> ResolveIPsFromSysex(const uint8* data12, const SysexAliasTable& aliases,
                                          const char* what);

// CalculateFlashChecksum: the 32-bit sum of the little-endian words of data plus the trailing
// bytes.
uint32 CalculateFlashChecksum(const uint8* data, uint32 len);

}  // namespace vexo

#endif
