// AccessPolicyRecord.h: what a console window keeps of one access policy the project server
// reports: copies of the policy's header and rights, both destroyed with the record, and whether
// each has arrived and whether the policy is active. The window orders and uses the records.
#ifndef VEXO_WINDOWS_ACCESSPOLICYRECORD_H
#define VEXO_WINDOWS_ACCESSPOLICYRECORD_H

#include "app/db/VexoAccessPolicyData.h"
#include "app/db/VexoAccessPolicyHeader.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/util/RefCount.h"

namespace vexo {

class VexoStandardWindow::AccessPolicyRecord : public korvel::RefCountable {
 public:
  explicit AccessPolicyRecord(korvel::int32 policyID = 0) : _policyID(policyID) {}

  korvel::int32 GetPolicyID() const { return _policyID; }

  const VexoAccessPolicyHeader& GetHeader() const { return _header; }
  // SetHeader / SetRights: copy in and mark as present.
  void SetHeader(const VexoAccessPolicyHeader& header);
  void SetRights(const VexoAccessPolicyData& rights);
  // ClearHeader / ClearRights: back to the default object and marked absent.
  void ClearHeader();
  void ClearRights();
  const VexoAccessPolicyData& GetRights() const { return _rights; }
  bool HasHeader() const { return _hasHeader; }
  bool HasRights() const { return _hasRights; }

  bool IsActive() const { return _active; }
  void SetActive(bool active) { _active = active; }

 private:
  korvel::int32 _policyID;
  VexoAccessPolicyHeader _header;
  VexoAccessPolicyData _rights;
  bool _hasHeader = false;
  bool _hasRights = false;
  bool _active = false;
};

using AccessPolicyRecordRef = korvel::Ref<VexoStandardWindow::AccessPolicyRecord>;

}  // namespace vexo

#endif
