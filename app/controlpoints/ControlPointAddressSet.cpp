/*
 * Holds the parts shared by the address set classes: saving to and reading from an archive
 * Message, printing, and starting a walk. The classes supply the type code, the body format, the
 * sizes and the iterator implementation through virtual methods. Consumers get their walks from
 * GetIterator, which applies the size limit before any implementation is created.
 */
#include "app/controlpoints/ControlPointAddressSet.h"

#include <cstdio>

#include "korvel/system/Log.h"
#include "korvel/util/ByteBuffer.h"

namespace vexo {

const char* const ADDRESS_SET_ARCHIVE_FIELD = "cpas";

uint64 SaturatingMultiply64(uint64 a, uint64 b) {
  // Zero is handled first because the test below divides by b.
  if (a == 0 || b == 0) return 0;
  const uint64 max = ~static_cast<uint64>(0);
  // The division tells whether the product fits without computing it: for b = 2^32, max / b is
  // 2^32 - 1, so a = 2^32 saturates.
  return (a > max / b) ? max : a * b;
}

status_t IControlPointAddressSet::FlattenChecked(uint8* buffer, uint32 numBytes) const {
  if (FlattenedSize() != numBytes) return korvel::B_ERROR;
  Flatten(buffer);
  return korvel::B_NO_ERROR;
}

status_t IControlPointAddressSet::SaveToArchive(korvel::Message& msg) const {
  msg.what = TypeCode();
  const uint32 size = FlattenedSize();
  korvel::ByteBufferRef buf = korvel::GetByteBufferFromPool(size);
  if (!buf()) return korvel::B_ERROR;
  // The buffer joins the message while still unfilled; the body is written into it afterwards
  // through buf, so a failure below has to take the field out again.
  if (msg.AddFlat(ADDRESS_SET_ARCHIVE_FIELD, korvel::FlatCountableRef(buf)) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if (FlattenChecked(buf->GetData(), size) != korvel::B_NO_ERROR) {
    (void)msg.RemoveName(ADDRESS_SET_ARCHIVE_FIELD);
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t IControlPointAddressSet::SetFromArchive(const korvel::Message& msg) {
  if (msg.what != TypeCode()) return korvel::B_ERROR;
  // A missing field is not an error: the class decides what an empty body means, such as an empty
  // list or the all-zero block.
  if (!msg.HasName(ADDRESS_SET_ARCHIVE_FIELD)) return Unflatten(nullptr, 0);
  korvel::FlatCountableRef item;
  if (msg.FindFlat(ADDRESS_SET_ARCHIVE_FIELD, 0, item) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // The item found may be of another flattenable class, or the reference may be empty; the cast
  // then gives null.
  const korvel::ByteBuffer* buf = dynamic_cast<const korvel::ByteBuffer*>(item());
  if (buf == nullptr) return korvel::B_ERROR;
  return (Unflatten(buf->GetData(), buf->GetSize()) == korvel::B_NO_ERROR) ? korvel::B_NO_ERROR
                                                                           : korvel::B_ERROR;
}

void IControlPointAddressSet::PrintToStream() const {
  const uint32 size = GetSize();
  printf("%s %p:  contains %lu addresses.", GetClassName(), static_cast<const void*>(this),
         static_cast<unsigned long>(size));
  if (size == 0) {
    printf("\n");
    return;
  }
  printf(" Addresses are:\n");
  ControlPointAddressSetIterator iter;
  if (GetIterator(iter) != korvel::B_NO_ERROR) {
    printf("Error, couldn't get iterator!\n");
    return;
  }
  for (const ControlPointAddress* a = iter.GetNextAddress(); a; a = iter.GetNextAddress()) {
    a->PrintToStream(false, nullptr);
  }
}

status_t IControlPointAddressSet::GetIterator(ControlPointAddressSetIterator& out) const {
  const uint64 size = GetWalkSize();
  // The limit itself is allowed: 1,048,576 addresses pass and 1,048,577 do not.
  if (size > kMaxAddressSetWalkSize) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "%s::GetIterator:  AddressSet size (%lu) is too large to iterate over, "
                    "GetIterator() failing to avoid denial of service!\n",
                    GetClassName(), static_cast<unsigned long>(size));
    return korvel::B_ERROR;
  }
  ControlPointAddressSetIteratorImplementationRef impl = CreateImplementation();
  if (!impl()) return korvel::B_ERROR;
  // Reached only on success, so a failing call leaves the caller's iterator at its old walk.
  out.SetImplementation(impl);
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
