// VexoAccessPolicyData.cpp: an access policy's masks and per-right address patterns.
#include "app/db/VexoAccessPolicyData.h"

#include "app/db/ArchiveFields.h"

namespace vexo {

using korvel::Message;
using korvel::String;

const char* const VEXO_ACCESS_POLICY_DATA_FIELD_GRANT = "apd_gb";
const char* const VEXO_ACCESS_POLICY_DATA_FIELD_DENY = "apd_db";
const char* const VEXO_ACCESS_POLICY_DATA_FIELD_PATTERNS_PREFIX = "apd_r";

namespace {

constexpr uint32 kPatternsPrefixLength = 5;

// The right number after "apd_r": its leading decimal digits (0 when there are none), wrapping
// at 32 bits as the unsigned field name written for it would.
uint32 ParseRightNumber(const String& fieldName) {
  uint32 n = 0;
  for (uint32 i = kPatternsPrefixLength; i < fieldName.Length(); i++) {
    const char c = fieldName[i];
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint32>(c - '0');
  }
  return n;
}

}  // namespace

VexoAccessPolicyData::VexoAccessPolicyData() : _grantBits(0), _denyBits(0) {}

VexoAccessPolicyData::~VexoAccessPolicyData() = default;

status_t VexoAccessPolicyData::SaveToArchive(Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (_grantBits != 0 && archive.AddInt64(VEXO_ACCESS_POLICY_DATA_FIELD_GRANT,
                                          static_cast<int64>(_grantBits)) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (_denyBits != 0 && archive.AddInt64(VEXO_ACCESS_POLICY_DATA_FIELD_DENY,
                                         static_cast<int64>(_denyBits)) != B_NO_ERROR) {
    return B_ERROR;
  }
  for (auto it = _patterns.GetIterator(kUnchangingTableWalk); it.HasData();) {
    const uint32 right = *it.GetNextKey();
    const AccessPatternList& list = *it.GetNextValue();
    if (list.IsEmpty()) continue;
    const String name =
        String(VEXO_ACCESS_POLICY_DATA_FIELD_PATTERNS_PREFIX) + String("%1").Arg(right, "%lu");
    if (name.Length() <= kPatternsPrefixLength) return B_ERROR;
    for (uint32 i = 0; i < list.GetNumItems(); i++) {
      if (archive.AddFlat(name, list[i]) != B_NO_ERROR) return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

status_t VexoAccessPolicyData::SetFromArchive(const Message& archive) {
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  _grantBits = static_cast<uint64>(FindInt64Or(archive, VEXO_ACCESS_POLICY_DATA_FIELD_GRANT, 0));
  _denyBits = static_cast<uint64>(FindInt64Or(archive, VEXO_ACCESS_POLICY_DATA_FIELD_DENY, 0));
  _patterns.Clear();
  if (_patterns.EnsureSize(archive.CountNames(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE)) != B_NO_ERROR) {
    return B_ERROR;
  }
  for (auto it = archive.GetFieldNameIterator(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);;) {
    const String* name = it.GetNextFieldNameString();
    if (name == nullptr) break;
    if (name->Length() < kPatternsPrefixLength ||
        !name->StartsWith(VEXO_ACCESS_POLICY_DATA_FIELD_PATTERNS_PREFIX)) {
      continue;
    }
    AccessPatternList* list = _patterns.PutAndGet(ParseRightNumber(*name));
    if (list == nullptr) return B_ERROR;
    // The value count is that of values already held in memory, so sizing the list by it is
    // bounded by the archive itself.
    const uint32 numValues = archive.GetNumValuesInName(*name, INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
    list->Clear();
    if (list->EnsureSize(numValues, true) != B_NO_ERROR) return B_ERROR;
    for (uint32 i = 0; i < numValues; i++) {
      IndexedBlockAddressSet& pattern = (*list)[i];
      pattern.Clear();
      const void* data = nullptr;
      uint32 numBytes = 0;
      if (archive.FindData(*name, INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, i, &data, &numBytes) !=
              B_NO_ERROR ||
          pattern.Unflatten(static_cast<const uint8*>(data), numBytes) != B_NO_ERROR) {
        // A pattern without slots would stand for every address and so widen the right: a
        // damaged one matches nothing instead, and is saved again as damaged.
        pattern.Clear();
        pattern.MarkUnreadable();
      }
    }
  }
  return B_NO_ERROR;
}

bool VexoAccessPolicyData::IsEqualTo(const VexoDBObject& other) const {
  const VexoAccessPolicyData* d = dynamic_cast<const VexoAccessPolicyData*>(&other);
  if (d == nullptr || !VexoDBObject::IsEqualTo(other)) return false;
  if (_grantBits != d->_grantBits || _denyBits != d->_denyBits) return false;
  if (_patterns.GetNumItems() != d->_patterns.GetNumItems()) return false;
  for (auto it = _patterns.GetIterator(kUnchangingTableWalk); it.HasData();) {
    const uint32 right = *it.GetNextKey();
    const AccessPatternList& mine = *it.GetNextValue();
    const AccessPatternList* theirs = d->_patterns.GetValue(right);
    if (theirs == nullptr || *theirs != mine) return false;
  }
  return true;
}

String VexoAccessPolicyData::ToString() const {
  return VexoDBObject::ToString() +
         String(" grantBits=%1 denyBits=%2").Arg(_grantBits, "%llu").Arg(_denyBits, "%llu");
}

bool VexoAccessPolicyData::MatchAddress(uint32 right,
                                        const ControlPointAddress& userFriendlyAddress) const {
  const AccessPatternList* list = _patterns.GetValue(right);
  // An empty list is what an archive's absent field reads back as: no restriction.
  if (list == nullptr || list->IsEmpty()) return true;
  return AddressMatchesRanges(userFriendlyAddress, *list);
}

}  // namespace vexo
