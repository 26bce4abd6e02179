/*
 * Tests one field value of a message against stored reference bytes, and carries operator, type
 * code and bytes through an archive. Matches fetches the value by the base class's field name and
 * index, then chooses by operator: ordering and equality share ComparePrefix, the others compare a
 * slice or search with MemMem. Saving leaves out defaults, so restoring reads an absent type or
 * value as its default.
 */
#include "korvel/regex/RawDataQueryFilter.h"

#include "korvel/util/MiscUtilityFunctions.h"

namespace korvel {

namespace {

// ComparePrefix: the order of value against ref: the common prefix as unsigned bytes, then the
// shorter one first. Negative, 0 or positive.
int ComparePrefix(const uint8* value, uint32 valueLen, const uint8* ref, uint32 refLen) {
  uint32 n = (valueLen < refLen) ? valueLen : refLen;
  // An empty prefix skips memcmp and leaves the lengths to decide. For bytes 61 62 against 61 62
  // 63, n is 2, the prefixes are equal and the result is -1.
  int c = (n > 0) ? std::memcmp(value, ref, n) : 0;
  if (c != 0) return c;
  if (valueLen < refLen) return -1;
  return (valueLen > refLen) ? 1 : 0;
}

}  // namespace

status_t RawDataQueryFilter::SaveToArchive(Message& archive) const {
  if (ValueQueryFilter::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (archive.AddInt8("op", static_cast<int8>(_op)) != B_NO_ERROR) return B_ERROR;
  if (_typeCode != TYPE_CODE_ANY &&
      archive.AddInt32("type", static_cast<int32>(_typeCode)) != B_NO_ERROR) {
    return B_ERROR;
  }
  // An empty buffer is stored like a missing one; Matches gives both a reference length of 0.
  if (_value.IsValid() && _value->GetSize() > 0 &&
      archive.AddData("val", TYPE_CODE_RAW, _value->GetData(), _value->GetSize()) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t RawDataQueryFilter::SetFromArchive(const Message& archive) {
  if (ValueQueryFilter::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  int8 op;
  if (archive.FindInt8("op", op) != B_NO_ERROR) return B_ERROR;
  // Undoes the cast in SaveToArchive: operator 200 is stored as -56 and comes back as 200.
  _op = static_cast<uint8>(op);
  int32 typeCode;
  _typeCode = (archive.FindInt32("type", typeCode) == B_NO_ERROR) ? static_cast<uint32>(typeCode)
                                                                  : TYPE_CODE_ANY;
  // Cleared first, so that an archive without bytes does not keep the previous reference.
  _value.Reset();
  const void* data;
  uint32 numBytes;
  if (archive.FindData("val", TYPE_CODE_RAW, 0, &data, &numBytes) == B_NO_ERROR) {
    _value = GetByteBufferFromPool(numBytes, static_cast<const uint8*>(data));
    if (!_value.IsValid()) return B_ERROR;
  }
  return B_NO_ERROR;
}

bool RawDataQueryFilter::Matches(const Message& msg, const DataNode*) const {
  const void* data;
  uint32 valueLen;
  // A failed lookup is no match under every operator, RDQF_OP_NOT_EQUAL_TO included.
  if (msg.FindData(GetFieldName(), _typeCode, GetIndex(), &data, &valueLen) != B_NO_ERROR) {
    return false;
  }
  const uint8* value = static_cast<const uint8*>(data);
  static const uint8 kNoBytes[1] = {0};
  const uint8* ref = (_value.IsValid() && _value->GetData()) ? _value->GetData() : kNoBytes;
  uint32 refLen = _value.IsValid() ? _value->GetSize() : 0;
  switch (_op) {
    case RDQF_OP_EQUAL_TO:
      return ComparePrefix(value, valueLen, ref, refLen) == 0;
    case RDQF_OP_LESS_THAN:
      return ComparePrefix(value, valueLen, ref, refLen) < 0;
    case RDQF_OP_GREATER_THAN:
      return ComparePrefix(value, valueLen, ref, refLen) > 0;
    case RDQF_OP_LESS_THAN_OR_EQUAL_TO:
      return ComparePrefix(value, valueLen, ref, refLen) <= 0;
    case RDQF_OP_GREATER_THAN_OR_EQUAL_TO:
      return ComparePrefix(value, valueLen, ref, refLen) >= 0;
    case RDQF_OP_NOT_EQUAL_TO:
      return ComparePrefix(value, valueLen, ref, refLen) != 0;
    case RDQF_OP_STARTS_WITH:
      return valueLen >= refLen && (refLen == 0 || std::memcmp(value, ref, refLen) == 0);
    case RDQF_OP_ENDS_WITH:
      // The length test must come first to keep the offset in range: 5 value bytes and 2 reference
      // bytes compare from offset 3.
      return valueLen >= refLen &&
             (refLen == 0 || std::memcmp(value + valueLen - refLen, ref, refLen) == 0);
    case RDQF_OP_CONTAINS:
      return MemMem(value, valueLen, ref, refLen) != nullptr;
    // From here the roles are swapped: the value is looked for in the reference, so an empty value
    // is a start of any reference.
    case RDQF_OP_START_OF:
      return valueLen <= refLen && (valueLen == 0 || std::memcmp(value, ref, valueLen) == 0);
    case RDQF_OP_END_OF:
      return valueLen <= refLen &&
             (valueLen == 0 || std::memcmp(ref + refLen - valueLen, value, valueLen) == 0);
    case RDQF_OP_SUBSTRING_OF:
      return MemMem(ref, refLen, value, valueLen) != nullptr;
    default:
      return false;
  }
}

}  // namespace korvel
