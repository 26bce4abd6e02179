/*
 * Carries what value sets share: packing the flattened body into an archive Message and back,
 * printing, and starting a walk. The type code, size, body and iterator state come from the
 * concrete class through virtual calls. Saving allocates exactly the measured size and passes that
 * size to FlattenChecked, whose default refuses a body that no longer measures the same.
 */
#include "app/controlpoints/ControlPointValueSet.h"

#include <cstdio>

#include "korvel/util/ByteBuffer.h"

namespace vexo {

const char* const VALUE_SET_ARCHIVE_FIELD = "cpvs";

status_t IControlPointValueSet::FlattenChecked(uint8* buffer, uint32 numBytes) const {
  if (FlattenedSize() != numBytes) return korvel::B_ERROR;
  Flatten(buffer);
  return korvel::B_NO_ERROR;
}

status_t IControlPointValueSet::SaveToArchive(korvel::Message& msg) const {
  msg.what = TypeCode();
  const uint32 size = FlattenedSize();
  korvel::ByteBufferRef buf = korvel::GetByteBufferFromPool(size);
  if (!buf()) return korvel::B_ERROR;
  // The field shares the buffer, so the bytes written below still reach the message; if writing
  // fails, the field has to come out again.
  if (msg.AddFlat(VALUE_SET_ARCHIVE_FIELD, korvel::FlatCountableRef(buf)) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if (FlattenChecked(buf->GetData(), size) != korvel::B_NO_ERROR) {
    (void)msg.RemoveName(VALUE_SET_ARCHIVE_FIELD);
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t IControlPointValueSet::SetFromArchive(const korvel::Message& msg) {
  if (msg.what != TypeCode()) return korvel::B_ERROR;
  // A missing field stands for an empty body, which is how a set made from a type code alone gets
  // its defaults.
  if (!msg.HasName(VALUE_SET_ARCHIVE_FIELD)) return Unflatten(nullptr, 0);
  korvel::FlatCountableRef item;
  if (msg.FindFlat(VALUE_SET_ARCHIVE_FIELD, 0, item) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  const korvel::ByteBuffer* buf = dynamic_cast<const korvel::ByteBuffer*>(item());
  if (buf == nullptr) return korvel::B_ERROR;
  return (Unflatten(buf->GetData(), buf->GetSize()) == korvel::B_NO_ERROR) ? korvel::B_NO_ERROR
                                                                           : korvel::B_ERROR;
}

void IControlPointValueSet::PrintToStream() const {
  printf("%s %p: ", GetClassName(), static_cast<const void*>(this));
  uint32 count = 0;
  if (GetNumValues(count) == korvel::B_NO_ERROR) {
    printf("Contains %lu values:\n", static_cast<unsigned long>(count));
  } else {
    printf("Contains an unknown number of values\n");
    // The failed call may have touched count; zero keeps the loop below from printing values.
    count = 0;
  }
  ControlPointValueSetIterator iter;
  if (GetIterator(iter) != korvel::B_NO_ERROR) {
    printf("Couldn't iterate over the values!\n");
    return;
  }
  for (uint32 i = 0; i < count; i++) {
    const ControlPointValue* v = iter.GetNextValue();
    // The walk may end before the declared count.
    if (v == nullptr) break;
    printf("Value %lu/%lu: ", static_cast<unsigned long>(i), static_cast<unsigned long>(count));
    v->PrintToStream();
  }
}

status_t IControlPointValueSet::GetIterator(ControlPointValueSetIterator& out) const {
  ControlPointValueSetIteratorImplementationRef impl = CreateImplementation();
  if (!impl()) return korvel::B_ERROR;
  out.SetImplementation(impl);
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
