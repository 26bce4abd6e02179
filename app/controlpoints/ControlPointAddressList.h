// ControlPointAddressList.h: the compact address list, the byte form in which address sets
// travel and are archived: a little-endian uint32 count, then per address one header byte (low
// four bits: significant slots n; high four bits: slot width w, 1 or 2) and n slots of w bytes,
// each the slot plus 128. The common address costs 1 + n bytes instead of sixteen.
#ifndef VEXO_CONTROLPOINTS_CONTROLPOINTADDRESSLIST_H
#define VEXO_CONTROLPOINTS_CONTROLPOINTADDRESSLIST_H

#include "app/controlpoints/ControlPointAddress.h"
#include "korvel/message/Message.h"
#include "korvel/util/Queue.h"

namespace vexo {

// Name of the raw field that carries compact address lists in a message.
extern const char* const CONTROL_POINT_ADDRESS_LIST_FIELD;  // "a_n"

// Largest number of addresses a reader accepts from one list: what fits in 64 MiB once read.
// A peer cannot make a reader hold more than that, however few bytes each address takes.
extern const uint32 kMaxAddressesPerList;

// Bytes one address takes in the list: 1 + n * w.
uint32 GetCompactAddressFlattenedSize(const ControlPointAddress& address);

// Writes one address (header and slots) at buffer; returns the bytes written. The flag is not
// written.
uint32 FlattenCompactAddress(const ControlPointAddress& address, uint8* buffer);

// The exact number of bytes FlattenControlPointAddressesToBuffer writes for addresses.
uint32 GetControlPointAddressesFlattenedSize(const korvel::Queue<ControlPointAddress>& addresses);

// Writes the list; buffer (owned by the caller) holds at least the size above. Returns the bytes
// written.
uint32 FlattenControlPointAddressesToBuffer(const korvel::Queue<ControlPointAddress>& addresses,
                                            uint8* buffer);

// Appends the addresses of the list in buffer (size bytes) to out; bytes after the last address
// are ignored and a buffer of 3 bytes or fewer is an empty list. -1 (logged) for a count larger
// than the bytes that follow can hold or than kMaxAddressesPerList (out then unchanged), a
// header above 0x2F, more than 8 slots or slots that do not fit: out then keeps the addresses
// read so far followed by all-zero entries up to the count, for the caller to discard. Never
// reads outside the buffer.
status_t UnflattenControlPointAddressesFromBuffer(korvel::Queue<ControlPointAddress>& out,
                                                  const uint8* buffer, uint32 size);

// Adds the list of addresses to msg as one raw ('RAWT') item of the field "a_n". -1 when no
// buffer can be had, the list would not fit 4 GiB, or adding fails.
status_t AddControlPointAddressesToMessage(const korvel::Queue<ControlPointAddress>& addresses,
                                           korvel::Message& msg);

// Appends to out every list found in the items of "a_n", in item order; 0 and out unchanged
// when msg has no such field; -1 as soon as an item does not read.
status_t GetControlPointAddressesFromMessage(korvel::Queue<ControlPointAddress>& out,
                                             const korvel::Message& msg);

}  // namespace vexo

#endif
