// VexoAccessPolicyData.h: the rights of an access policy ('dbo{'), the child "apdata" of the
// policy's header node: a grant mask, a deny mask and, per right, the address patterns to which
// the grant and deny of that right are restricted.
#ifndef VEXO_DB_VEXOACCESSPOLICYDATA_H
#define VEXO_DB_VEXOACCESSPOLICYDATA_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/db/VexoDBObject.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

namespace vexo {

// Archive field names; the patterns of right n are the field "apd_r<n>".
extern const char* const VEXO_ACCESS_POLICY_DATA_FIELD_GRANT;            // "apd_gb" (int64)
extern const char* const VEXO_ACCESS_POLICY_DATA_FIELD_DENY;             // "apd_db" (int64)
extern const char* const VEXO_ACCESS_POLICY_DATA_FIELD_PATTERNS_PREFIX;  // "apd_r"

// Rights are numbered 0 to 36; higher bits of the masks pass through archives but carry no right.
constexpr uint32 VEXO_NUM_ACCESS_RIGHTS = 37;

// A right's patterns, in order.
using AccessPatternList = korvel::Queue<IndexedBlockAddressSet>;
// Pattern lists keyed by right number.
using AccessPatternTable = korvel::Hashtable<uint32, AccessPatternList>;

// VexoAccessPolicyData: a value class without times.
class VexoAccessPolicyData : public VexoDBObject {
 public:
  // No right granted or denied, no patterns.
  VexoAccessPolicyData();
  // Copies every field, the pattern table included.
  VexoAccessPolicyData(const VexoAccessPolicyData& other) = default;
  VexoAccessPolicyData& operator=(const VexoAccessPolicyData& other) = default;
  ~VexoAccessPolicyData() override;

  // SaveToArchive: the base part, "apd_gb" and "apd_db" unless 0, then per right in table order
  // each pattern as one flattened 'csi5' value of "apd_r<n>". A right with an empty list writes
  // nothing. B_ERROR at the first failed addition.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, object unchanged, when the base refuses the archive. Otherwise the
  // masks (missing: 0) and, from every field of type 'csi5' whose name begins with "apd_r", the
  // patterns of the right whose number follows (0 when no digits follow, so "apd_rx" is right
  // 0): one pattern per value, a value that does not unflatten giving an empty pattern marked
  // unreadable, which matches no address (see IndexedBlockAddressSet::MarkUnreadable). Fields
  // of other types or names are ignored. B_ERROR when memory runs out (partly read).
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_ACCESS_POLICY_DATA; }
  bool SupportsCreationDate() const override { return false; }
  const char* GetClassName() const override { return "VexoAccessPolicyData"; }

  // IsEqualTo: another data object (or a derived class), base equal, equal masks, and pattern
  // tables with the same rights whose lists are equal element by element (the order of the
  // rights in the table does not matter).
  bool IsEqualTo(const VexoDBObject& other) const override;
  bool operator==(const VexoAccessPolicyData& other) const { return IsEqualTo(other); }
  bool operator!=(const VexoAccessPolicyData& other) const { return !IsEqualTo(other); }

  // ToString: the base text followed by " grantBits=<%llu> denyBits=<%llu>".
  korvel::String ToString() const override;

  // MatchAddress: whether right applies to the control point at userFriendlyAddress (the
  // address in its user-friendly order, ControlPointAddress::ToUserFriendly): true when the right
  // has no patterns, otherwise whether one of its patterns holds the address.
  bool MatchAddress(uint32 right, const ControlPointAddress& userFriendlyAddress) const;

  uint64 GetGrantBits() const { return _grantBits; }
  void SetGrantBits(uint64 bits) { _grantBits = bits; }
  uint64 GetDenyBits() const { return _denyBits; }
  void SetDenyBits(uint64 bits) { _denyBits = bits; }
  bool IsRightGranted(uint32 right) const { return right < 64 && ((_grantBits >> right) & 1) != 0; }
  bool IsRightDenied(uint32 right) const { return right < 64 && ((_denyBits >> right) & 1) != 0; }

  // The pattern lists by right.
  const AccessPatternTable& GetPatterns() const { return _patterns; }
  AccessPatternTable& GetPatterns() { return _patterns; }

 private:
  uint64 _grantBits;
  uint64 _denyBits;
  AccessPatternTable _patterns;
};

}  // namespace vexo

#endif
