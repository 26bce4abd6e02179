// SysexCodecs.cpp: the field codecs of the frames' sysex data.
#include "app/kz700/SysexCodecs.h"

#include <cstdio>
#include <cstring>

#include "korvel/system/Log.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::LOG_LEVEL_ERROR;
using korvel::LogTime;

namespace {

// Translates values, addresses, alias tables and IP fields between their in-memory form and sysex
// data bytes, which may use only their low 7 bits. Numbers are cut into 7-bit groups, lowest
// first, and a value item is a tag, a 14-bit length and its data. Writers do not check space: the
// caller sizes the output with GetNumBytesForValue plus 3 bytes of tag and length. Readers take a
// cursor that already stands behind the tag and move it past what they consumed. Alias parsing
// fills a table of padded 12-character names, which the IP resolver then follows until it reaches
// digits.
uint32 GroupsForUint32(uint32 v) {
  if (v == 0) return 0;
  if (v < (1u << 7)) return 1;
  if (v < (1u << 14)) return 2;
  if (v < (1u << 21)) return 3;
  if (v < (1u << 28)) return 4;
  return 5;
}

// The smallest n of at least 1 with v < 2^(7(n-1)), at most 11 (one group more than the value
// needs: the frames read it so).
uint32 GroupsForUint64(uint64 v) {
  // 0 takes one group, 1 takes two and 300 takes three. The limit of 11 keeps the largest shift at
  // 63, still valid for 64 bits.
  uint32 n = 1;
  while (n < 11 && (v >> (7 * (n - 1))) != 0) n++;
  return n;
}

uint32 MessageFlatSize(const ControlPointValue& value) {
  const korvel::Message* m = value.GetMessage()();
  return (m != nullptr) ? m->FlattenedSize() : 0;
}

uint32 StringItemLength(const ControlPointValue& value) {
  const uint32 len = value.GetString().Length();
  return (len < SYSEX_MAX_STRING_LENGTH) ? len : SYSEX_MAX_STRING_LENGTH;
}

// Low group first: 300 becomes 2C 02. Lengths above 16383 do not fit.
void PutLength14(uint8* out, uint32 n) {
  out[0] = static_cast<uint8>(n & 0x7F);
  out[1] = static_cast<uint8>((n >> 7) & 0x7F);
}

int32 PutIntegerItem(uint8* out, uint8 tag, uint64 v, uint32 groups) {
  out[0] = tag;
  PutLength14(out + 1, groups);
  PutSevenBitGroups(out + 3, v, groups);
  return static_cast<int32>(3 + groups);
}

// Text of at most max characters at p, ending at a zero byte.
korvel::String FixedText(const uint8* p, uint32 max) {
  uint32 n = 0;
  while (n < max && p[n] != 0) n++;
  return korvel::String(reinterpret_cast<const char*>(p), n);
}

korvel::String PadTo12(const korvel::String& s) { return s.Pad(SYSEX_IP_FIELD_SIZE, true, ' '); }

}  // namespace

void PutSevenBitGroups(uint8* out, uint64 value, uint32 k) {
  for (uint32 i = 0; i < k; i++) {
    // From the eleventh group on the shift would be 70 or more, which is undefined for 64 bits, so
    // those groups are written as 0.
    out[i] = static_cast<uint8>((i < 10) ? ((value >> (7 * i)) & 0x7F) : 0);
  }
}

// Gives the size without the 3 bytes of tag and length, so this plus 3 must equal what
// AddValueToSysex returns for each type. Change the two together, or callers will reserve the
// wrong space.
uint32 GetNumBytesForValue(const ControlPointValue& value) {
  switch (value.GetType()) {
    case CPV_TYPE_INT32: return GroupsForUint32(static_cast<uint32>(value.GetInt32()));
    case CPV_TYPE_INT64: return GroupsForUint64(static_cast<uint64>(value.GetInt64()));
    case CPV_TYPE_STRING: return StringItemLength(value);
    case CPV_TYPE_MESSAGE: {
      const uint32 c = MessageFlatSize(value);
      // The 10 covers two 5-byte numbers, the total and the flattened size, ahead of the bytes and
      // their high-bit bytes.
      return c + (c + 6) / 7 + 10;
    }
    default: return 0;
  }
}

int32 AddValueToSysex(uint8* out, const ControlPointValue& value) {
  switch (value.GetType()) {
    case CPV_TYPE_INT32: {
      const uint32 v = static_cast<uint32>(value.GetInt32());
      return PutIntegerItem(out, SYSEX_TAG_INT32, v, GroupsForUint32(v));
    }
    case CPV_TYPE_INT64: {
      const uint64 v = static_cast<uint64>(value.GetInt64());
      return PutIntegerItem(out, SYSEX_TAG_INT64, v, GroupsForUint64(v));
    }
    case CPV_TYPE_STRING: {
      const uint32 n = StringItemLength(value);
      const char* s = value.GetString().Cstr();
      out[0] = SYSEX_TAG_STRING;
      PutLength14(out + 1, n);
      // Data bytes in a sysex must stay below 0x80, so only ASCII text survives the mask
      // unchanged.
      for (uint32 i = 0; i < n; i++) out[3 + i] = static_cast<uint8>(s[i]) & 0x7F;
      return static_cast<int32>(3 + n);
    }
    case CPV_TYPE_MESSAGE: {
      const korvel::Message* m = value.GetMessage()();
      const uint32 c = (m != nullptr) ? m->FlattenedSize() : 0;
      const uint32 h = (c + 6) / 7;
      out[0] = SYSEX_TAG_MESSAGE;
      // A Message can exceed what a 14-bit length expresses, so the length field says 5 and covers
      // only the real total that follows in 35 bits. That total counts what comes after it: for 8
      // flattened bytes it is 8 + 2 + 5 = 15, and the whole item takes 23 bytes.
      PutLength14(out + 1, 5);
      PutSevenBitGroups(out + 3, static_cast<uint64>(c) + h + 5, 5);
      PutSevenBitGroups(out + 8, c, 5);
      // Flattened straight into the item, then split into low bits and high-bit bytes in place.
      uint8* flat = out + 13;
      uint8* high = flat + c;
      if (c > 0) m->Flatten(flat);
      memset(high, 0, h);
      for (uint32 i = 0; i < c; i++) {
        // The high bit must be saved before the mask below removes it. Flattened byte 9 goes to
        // bit 2 of high byte 1. The high bytes are zeroed first because bits are only ORed in.
        if (flat[i] & 0x80) high[i / 7] |= static_cast<uint8>(1u << (i % 7));
        flat[i] &= 0x7F;
      }
      return static_cast<int32>(13 + c + h);
    }
    default:
      // A value of another type is sent as an integer item without data, which the parser reads
      // back as 0.
      out[0] = SYSEX_TAG_INT32;
      PutLength14(out + 1, 0);
      return 3;
  }
}

// The slots go out in the order 1, 2, 3, 0. Slots 2 and 3 take two groups each and so carry 14
// bits; the other two carry 7.
int32 AddAddressToSysex(uint8* out, const ControlPointAddress& address) {
  const uint16 first = static_cast<uint16>(address.GetSlot(2));
  const uint16 second = static_cast<uint16>(address.GetSlot(3));
  out[0] = SYSEX_TAG_ADDRESS;
  out[1] = static_cast<uint8>(address.GetSlot(1)) & 0x7F;
  out[2] = static_cast<uint8>(first & 0x7F);
  out[3] = static_cast<uint8>((first >> 7) & 0x7F);
  out[4] = static_cast<uint8>(second & 0x7F);
  out[5] = static_cast<uint8>((second >> 7) & 0x7F);
  out[6] = static_cast<uint8>(address.GetSlot(0)) & 0x7F;
  return static_cast<int32>(SYSEX_ADDRESS_ITEM_SIZE);
}

status_t ParseNextAddressFromSysex(const uint8*& cursor, const uint8* end,
                                   ControlPointAddress& address) {
  // Checked before anything is touched, so on failure both the cursor and the address keep their
  // values.
  if (end - cursor < 6) return B_ERROR;
  const uint8* b = cursor;
  address = ControlPointAddress();
  address.SetSlot(1, b[0]);
  address.SetSlot(2, static_cast<int16>(b[1] | (b[2] << 7)));
  address.SetSlot(3, static_cast<int16>(b[3] | (b[4] << 7)));
  // Bit 6 of the last byte is the flag and not part of slot 0: 0x45 gives slot 0 = 5 and flag 1.
  address.SetSlot(0, static_cast<int16>(b[5] & 0xBF));
  address.SetFlag(static_cast<uint8>((b[5] >> 6) & 1));
  cursor += 6;
  return B_NO_ERROR;
}

uint32 ParseValueFromSysex(const uint8* data, uint32 k) {
  uint32 v = 0;
  // The second condition keeps the shift below 32. Of a fifth group only the low 4 bits count, and
  // no groups at all give 0.
  for (uint32 i = 0; i < k && 7 * i < 32; i++) v |= static_cast<uint32>(data[i] & 0x7F) << (7 * i);
  return v;
}

uint64 ParseValueFromSysex64(const uint8* data, uint32 k) {
  uint64 v = 0;
  // The tenth group supplies just bit 63, and the eleventh, which the writer adds for large
  // values, is ignored.
  for (uint32 i = 0; i < k && 7 * i < 64; i++) v |= static_cast<uint64>(data[i] & 0x7F) << (7 * i);
  return v;
}

// Undoes the split made by AddValueToSysex. The caller must have checked that data holds c bytes
// and another (c + 6) / 7 bytes with their high bits, since no end is passed in.
korvel::MessageRef ParseSevenBitMessageBytes(const uint8* data, uint32 c) {
  korvel::ByteBufferRef buf = korvel::GetByteBufferFromPool(c, data);
  if (buf() == nullptr) return korvel::MessageRef();
  uint8* p = buf()->GetData();
  const uint8* high = data + c;
  for (uint32 i = 0; i < c; i++) {
    if (high[i / 7] & (1u << (i % 7))) p[i] |= 0x80;
  }
  korvel::MessageRef msg = korvel::GetMessageFromPool();
  if (msg() == nullptr || msg()->Unflatten(p, c) != B_NO_ERROR) return korvel::MessageRef();
  return msg;
}

status_t ParseNextValueFromSysex(uint8 tag, const uint8*& cursor, const uint8* end,
                                 ControlPointValue& value) {
  if (end - cursor < 2) return B_ERROR;
  const uint32 n = static_cast<uint32>(cursor[0] & 0x7F) | (static_cast<uint32>(cursor[1] & 0x7F) << 7);
  cursor += 2;
  if (static_cast<uint64>(end - cursor) < n) return B_ERROR;
  const uint8* data = cursor;
  // Moved before the tag is looked at, so a caller can step over an item with an unknown tag or
  // bad contents. Only an item cut off by the end of the data leaves the cursor short of its end.
  cursor += n;
  switch (tag) {
    case SYSEX_TAG_INT32:
      if (n > 5) {
        LogTime(LOG_LEVEL_ERROR,
                "ParseNextValueFromSysex: Bad numValueBytes %u (should be 5 or less for uint32)\n",
                n);
        return B_ERROR;
      }
      value.SetInt32(static_cast<int32>(ParseValueFromSysex(data, n)));
      return B_NO_ERROR;
    case SYSEX_TAG_STRING: {
      uint32 len = 0;
      while (len < n && data[len] != 0) len++;
      return value.SetString(korvel::String(reinterpret_cast<const char*>(data), len));
    }
    case SYSEX_TAG_INT64:
      // 11 rather than 10, because GroupsForUint64 writes one group more than the value needs.
      if (n > 11) {
        LogTime(LOG_LEVEL_ERROR,
                "ParseNextValueFromSysex: Bad numValueBytes %u (should be 11 or less for uint64)\n",
                n);
        return B_ERROR;
      }
      value.SetInt64(static_cast<korvel::int64>(ParseValueFromSysex64(data, n)));
      return B_NO_ERROR;
    case SYSEX_TAG_MESSAGE: {
      if (n != 5) return B_ERROR;
      // The total counts from the end of the length field; the 5 bytes of the total are among
      // the n data bytes already passed.
      const uint64 total = ParseValueFromSysex64(data, 5);
      // The total comes from the data and can reach 2^35 - 1, so it is compared in 64 bits with
      // what is left before the cursor is moved by it.
      if (static_cast<uint64>(end - data) < 5 + total) return B_ERROR;
      cursor = data + 5 + total;
      // Below 5 there is no room for the flattened size read next.
      if (total < 5) return B_ERROR;
      const uint64 c = ParseValueFromSysex64(data + 5, 5);
      // Makes sure that the bytes and their high-bit bytes lie within the total. A larger total is
      // accepted, and the surplus is skipped by the cursor set above.
      if (c + (c + 6) / 7 + 5 > total) return B_ERROR;
      korvel::MessageRef msg = ParseSevenBitMessageBytes(data + 10, static_cast<uint32>(c));
      if (msg() == nullptr) {
        LogTime(LOG_LEVEL_ERROR, "ParseNextValueFromSysex:  Error unflattening Message! %lu\n",
                static_cast<unsigned long>(total));
        return B_ERROR;
      }
      value.SetMessage(msg);
      return B_NO_ERROR;
    }
    default:
      LogTime(LOG_LEVEL_ERROR, "ParseNextValueFromSysex:  Unknown tag %02x (%lu bytes)\n", tag,
              static_cast<unsigned long>(n));
      return B_ERROR;
  }
}

ControlPointAddress ParseControlPointAddressFromSysex(const uint8* data16) {
  ControlPointAddress a;
  for (uint32 i = 0; i < 8; i++) {
    const int32 v = ((data16[2 * i + 1] & 0x7F) << 7) | (data16[2 * i] & 0x7F);
    // Slots are sent with 1024 added, so that small negative values fit into 14 unsigned bits:
    // bytes 00 08 are 8 * 128 = 1024 and give slot value 0. The range is -1024 to 15359.
    a.SetSlot(i, static_cast<int16>(v - 1024));
  }
  a.SetFlag(0);
  return a;
}

uint32 ParseIPFromSysex(const uint8* data12) {
  char text[16];
  uint32 n = 0;
  for (uint32 g = 0; g < 4; g++) {
    int32 v = 0;
    for (uint32 d = 0; d < 3; d++) {
      const uint8 c = data12[3 * g + d];
      if (c < '0' || c > '9') return 0;
      v = 10 * v + (c - '0');
    }
    if (v > 255) return 0;
    n += static_cast<uint32>(snprintf(text + n, sizeof(text) - n, (g > 0) ? ".%i" : "%i", v));
  }
  return korvel::Inet_AtoN(text);
}

void ParseAliasesSetupSysex(SysexAliasTable& aliases, const uint8* data, uint32 len) {
  if (len == 0) return;
  // A nonzero first byte replaces the table, while zero adds to it, so a long table can arrive in
  // several sysexes.
  if (data[0] != 0) aliases.Clear();
  uint32 offset = 1;
  while (offset + 2 * SYSEX_IP_FIELD_SIZE <= len) {
    const korvel::String name = FixedText(data + offset, SYSEX_IP_FIELD_SIZE);
    // The first chunk is padded like the continuations, so that a short alias name in it can
    // still be looked up.
    korvel::String value = PadTo12(FixedText(data + offset + SYSEX_IP_FIELD_SIZE, SYSEX_IP_FIELD_SIZE));
    offset += 2 * SYSEX_IP_FIELD_SIZE;
    // 0x7F marks another 12 characters of the same alias. The last piece may be cut short by the
    // end of the data; it is padded like the others, so that the resolver can split the value into
    // even steps of 12.
    while (offset < len && data[offset] == 0x7F) {
      const uint32 avail = len - (offset + 1);
      value += PadTo12(FixedText(data + offset + 1, (avail < SYSEX_IP_FIELD_SIZE) ? avail : SYSEX_IP_FIELD_SIZE));
      offset += 1 + SYSEX_IP_FIELD_SIZE;
    }
    if (aliases.Put(PadTo12(name), value) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  }
}

korvel::Queue<uint32> ResolveIPsFromSysex(const uint8* data12, const SysexAliasTable& aliases,
                                          const char* what) {
  // Alias names are kept padded to 12 characters; a field that ends early with a zero byte is
  // padded the same way.
  const korvel::String text = PadTo12(FixedText(data12, SYSEX_IP_FIELD_SIZE));
  // Maps each chunk met so far to its address, or to 0 when it is an alias or could not be
  // resolved. Skipping chunks already in it ends alias loops and keeps an address reached by two
  // paths from appearing twice.
  korvel::Hashtable<korvel::String, uint32> seen;
  uint32 errors = 0;

  // Depth-first walk over chunks of 12 characters; an explicit stack keeps a long chain of
  // aliases from deepening the call stack.
  struct Frame {
    korvel::String chars;
    uint32 offset;
  };
  korvel::Queue<Frame> stack;
  if (stack.AddTail(Frame{text, 0}) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  while (stack.HasItems()) {
    Frame& top = stack.Tail();
    if (top.offset >= top.chars.Length()) {
      (void)stack.RemoveTail();
      continue;
    }
    korvel::String chunk;
    (void)chunk.SetFromString(top.chars, top.offset, top.offset + SYSEX_IP_FIELD_SIZE);
    // Must come before the AddTail below: that call may move the queue's storage and leave top
    // dangling. It also makes the walk go on with the next chunk once the alias has been followed.
    top.offset += SYSEX_IP_FIELD_SIZE;
    if (seen.ContainsKey(chunk)) continue;
    if (seen.Put(chunk, 0) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      break;
    }
    // The table is asked first, so an alias named with 12 digits wins over reading them as an
    // address.
    const korvel::String* target = aliases.GetValue(chunk);
    if (target != nullptr) {
      if (stack.AddTail(Frame{*target, 0}) != B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        break;
      }
      continue;
    }
    // ParseIPFromSysex reads 12 characters without checking, so a shorter chunk must not reach it.
    const uint32 ip = (chunk.Length() == SYSEX_IP_FIELD_SIZE)
                          ? ParseIPFromSysex(reinterpret_cast<const uint8*>(chunk.Cstr()))
                          : 0;
    if (ip != 0) {
      (void)seen.Put(chunk, ip);
    } else {
      LogTime(LOG_LEVEL_ERROR,
              "Couldn't resolve %s IP Alias [%s] (originally [%s]) to a valid IP address\n", what,
              chunk.Trim().Cstr(), text.Trim().Cstr());
      errors++;
    }
  }

  korvel::Queue<uint32> result;
  for (uint32 i = 0; i < seen.GetNumItems(); i++) {
    const uint32 ip = *seen.GetValueAt(i);
    if (ip != 0 && result.AddTail(ip) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  }
  // No errors and no address means that every chunk visited was an alias leading back to others
  // already seen, as when A names B and B names A. Partial success is not reported here: the
  // addresses found are returned and the failures were logged above.
  if (errors == 0 && result.IsEmpty()) {
    LogTime(LOG_LEVEL_ERROR,
            "Couldn't resolve %s IP Alias [%s].  There may be an infinite loop in the alias "
            "table.\n",
            what, text.Trim().Cstr());
  }
  return result;
}

uint32 CalculateFlashChecksum(const uint8* data, uint32 len) {
  uint32 sum = 0;
  const uint32 words = len / 4;
  for (uint32 i = 0; i < words; i++) {
    const uint8* p = data + 4 * i;
    // Words are put together byte by byte, lowest first, so the result does not depend on the
    // host's byte order or the alignment of data. The sum wraps at 32 bits.
    sum += static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) |
           (static_cast<uint32>(p[2]) << 16) | (static_cast<uint32>(p[3]) << 24);
  }
  // The 1 to 3 bytes left over are added as plain numbers, not shifted into a word: 01 02 00 00 05
  // 06 gives 0x201 + 5 + 6 = 0x20C.
  for (uint32 i = 4 * words; i < len; i++) sum += data[i];
  return sum;
}

}  // namespace vexo
