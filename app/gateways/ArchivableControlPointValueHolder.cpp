#include "app/gateways/ArchivableControlPointValueHolder.h"

#include <cstring>

namespace vexo {

IArchivableControlPointValueHolder::~IArchivableControlPointValueHolder() {
  // The proxy's End callback would be a virtual call into this half-destroyed object.
  if (_holderProxy != this) SetHolderProxy(nullptr);
}

bool IArchivableControlPointValueHolder::CanAcceptValueDrop(const korvel::String& key) const {
  const korvel::String own = GetDataTypeKeyString();
  // Lengths are compared first, so memcmp stays within both strings.
  return own.Length() == key.Length() && std::memcmp(own.Cstr(), key.Cstr(), own.Length()) == 0;
}

void IArchivableControlPointValueHolder::BeginBeingHolderProxy() {}

void IArchivableControlPointValueHolder::EndBeingHolderProxy() {}

void IArchivableControlPointValueHolder::SetHolderProxy(
    IArchivableControlPointValueHolder* holder) {
  if (holder == _holderProxy) return;
  if (_holderProxy != nullptr) _holderProxy->EndBeingHolderProxy();
  _holderProxy = holder;
  if (_holderProxy != nullptr) _holderProxy->BeginBeingHolderProxy();
}

}  // namespace vexo
