/*
 * Packs lists of addresses into a compact byte form and reads them back, from plain buffers or
 * from a raw message field. The form is a little-endian 32-bit count, then for each address a
 * header byte and its significant slots, one or two bytes wide. Writers do not check the space
 * they are given, so the buffer must be sized beforehand. The reader checks the count, each header
 * and the bytes left before it decodes, and appends to the caller's queue.
 */
#include "app/controlpoints/ControlPointAddressList.h"

#include "korvel/system/Log.h"
#include "korvel/util/ByteBuffer.h"

namespace vexo {

const char* const CONTROL_POINT_ADDRESS_LIST_FIELD = "a_n";

namespace {

constexpr uint32 kSlots = kControlPointAddressSlots;
constexpr uint32 kMaxDecodedBytes = 64 * 1024 * 1024;
constexpr uint32 kCountSize = 4;
// Highest valid header byte: 8 slots of width 2 is 0x28, and the form reserves up to 0x2F.
constexpr uint8 kMaxHeader = 0x2F;
// Worst case of one address in the list: a header and eight 2-byte slots.
constexpr uint32 kMaxCompactAddressSize = 1 + 2 * kSlots;

// One slot outside -128 to 127 makes the whole address wide: index 127 still fits a byte, 128 does
// not.
uint32 SlotWidth(const ControlPointAddress& a) {
  for (uint32 i = 0; i < kSlots; i++) {
    if (a[i] < -128 || a[i] > 127) return 2;
  }
  return 1;
}

}  // namespace

// A record can be a single byte in the buffer yet a full object in the queue, so this limit is set
// by decoded size.
const uint32 kMaxAddressesPerList = kMaxDecodedBytes / sizeof(ControlPointAddress);

uint32 GetCompactAddressFlattenedSize(const ControlPointAddress& address) {
  return 1 + address.GetSignificantLength() * SlotWidth(address);
}

uint32 FlattenCompactAddress(const ControlPointAddress& address, uint8* buffer) {
  const uint32 n = address.GetSignificantLength();
  const uint32 w = SlotWidth(address);
  // Slot count in the low four bits, width in the high four. (-114, -94, 3) is written as 0x13,
  // 14, 34, 131: three slots of width 1, each raised by 128.
  buffer[0] = static_cast<uint8>(n + 16 * w);
  uint8* p = buffer + 1;
  for (uint32 i = 0; i < n; i++) {
    // The bias moves -128 to 127 onto 0 to 255. For wide slots the sum may wrap at 16 bits, which
    // the reader's subtraction undoes.
    const uint16 biased = static_cast<uint16>(static_cast<int32>(address[i]) + 128);
    if (w == 1) {
      *p++ = static_cast<uint8>(biased);
    } else {
      korvel::WriteLE16(p, biased);
      p += 2;
    }
  }
  return static_cast<uint32>(p - buffer);
}

uint32 GetControlPointAddressesFlattenedSize(const korvel::Queue<ControlPointAddress>& addresses) {
  uint32 size = kCountSize;
  for (uint32 i = 0; i < addresses.GetNumItems(); i++) {
    size += GetCompactAddressFlattenedSize(addresses[i]);
  }
  return size;
}

uint32 FlattenControlPointAddressesToBuffer(const korvel::Queue<ControlPointAddress>& addresses,
                                            uint8* buffer) {
  korvel::WriteLE32(buffer, addresses.GetNumItems());
  uint32 offset = kCountSize;
  for (uint32 i = 0; i < addresses.GetNumItems(); i++) {
    offset += FlattenCompactAddress(addresses[i], buffer + offset);
  }
  return offset;
}

status_t UnflattenControlPointAddressesFromBuffer(korvel::Queue<ControlPointAddress>& out,
                                                  const uint8* buffer, uint32 size) {
  // Too short for a count means an empty list, not an error; nothing is appended.
  if (size < kCountSize) return korvel::B_NO_ERROR;
  const uint32 count = korvel::ReadLE32(buffer);
  // Every address takes at least its header byte, so a larger count cannot be honest; checking
  // it first keeps a lying count from reserving memory.
  if (count > size - kCountSize || count > kMaxAddressesPerList) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "Address list: count %lu does not fit %lu bytes, refused\n",
                    static_cast<unsigned long>(count), static_cast<unsigned long>(size));
    return korvel::B_ERROR;
  }
  // Items already in the queue stay in front, and decoding starts behind them.
  const uint32 base = out.GetNumItems();
  // The queue gets its final length first so that addresses are decoded in place. An error further
  // on does not take the added items out again, so a caller must not use them after a failure.
  if (out.EnsureSize(base + count, true) != korvel::B_NO_ERROR) return korvel::B_ERROR;

  uint32 offset = kCountSize;
  for (uint32 k = 0; k < count; k++) {
    // Catches a count that promises more records than the buffer holds, before the header byte is
    // read.
    if (offset >= size) {
      korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Address list: truncated at address %lu\n",
                      static_cast<unsigned long>(k));
      return korvel::B_ERROR;
    }
    const uint8 header = buffer[offset++];
    const uint32 n = header & 0x0F;
    const uint32 w = header >> 4;
    // offset is at most size here, so the subtraction cannot wrap. The header limit keeps the
    // width at 0 to 2, and the slot check refuses values such as 0x19, which would write past slot
    // 7.
    if (header > kMaxHeader || n > kSlots || n * w > size - offset) {
      korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Address list: bad header 0x%02x at address %lu\n",
                      static_cast<unsigned>(header), static_cast<unsigned long>(k));
      return korvel::B_ERROR;
    }
    ControlPointAddress& a = out[base + k];
    if (w == 1) {
      for (uint32 i = 0; i < n; i++) {
        a[i] = static_cast<int16>(static_cast<int32>(buffer[offset + i]) - 128);
      }
    } else if (w == 2) {
      for (uint32 i = 0; i < n; i++) {
        a[i] = static_cast<int16>(
            static_cast<uint16>(korvel::ReadLE16(buffer + offset + 2 * i) - 128u));
      }
    }
    // Width 0 takes no slot bytes and leaves the address all zero, whatever n says.
    offset += n * w;
  }
  return korvel::B_NO_ERROR;
}

status_t AddControlPointAddressesToMessage(const korvel::Queue<ControlPointAddress>& addresses,
                                           korvel::Message& msg) {
  // Computed in 64 bits, since 17 bytes per address could overflow the 32-bit size the buffer
  // takes.
  const uint64 worstCase =
      static_cast<uint64>(addresses.GetNumItems()) * kMaxCompactAddressSize + kCountSize;
  if (worstCase > 0xFFFFFFFFull) return korvel::B_ERROR;
  // Reserving the worst case saves a separate sizing pass: one address reserves 21 bytes, and
  // (-114, -94, 3) then uses 8 of them.
  korvel::ByteBufferRef buffer = korvel::GetByteBufferFromPool(static_cast<uint32>(worstCase));
  if (!buffer.IsValid()) return korvel::B_ERROR;
  const uint32 written = FlattenControlPointAddressesToBuffer(addresses, buffer->GetData());
  (void)buffer->SetNumBytes(written, true);  // shrinking never allocates
  return msg.AddFlat(CONTROL_POINT_ADDRESS_LIST_FIELD, korvel::FlatCountableRef(buffer));
}

status_t GetControlPointAddressesFromMessage(korvel::Queue<ControlPointAddress>& out,
                                             const korvel::Message& msg) {
  const korvel::String name(CONTROL_POINT_ADDRESS_LIST_FIELD);
  // A message without such a field has zero values, so the loop is skipped and the call succeeds
  // with the queue unchanged.
  const uint32 numItems = msg.GetNumValuesInName(name, korvel::TYPE_CODE_RAW);
  // Several values under the name are joined in order. A failure in a later one leaves the
  // addresses of the earlier ones in the queue.
  for (uint32 i = 0; i < numItems; i++) {
    korvel::FlatCountableRef item;
    if (msg.FindFlat(name, i, item) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    const korvel::ByteBuffer* bytes =
        dynamic_cast<const korvel::ByteBuffer*>(item.GetItemPointer());
    // The item is held through a general base type, so one that is not a byte buffer is refused
    // instead of being read as bytes.
    if (bytes == nullptr) return korvel::B_ERROR;
    if (UnflattenControlPointAddressesFromBuffer(out, bytes->GetData(), bytes->GetSize()) !=
        korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
