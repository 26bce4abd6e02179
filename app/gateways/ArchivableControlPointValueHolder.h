// ArchivableControlPointValueHolder.h: the interface of every control (or group of controls
// acting as one) whose value can be archived, copied, dragged and dropped, with its holder proxy:
// another holder that stands in for this one while a drag passes over it.
#ifndef VEXO_GATEWAYS_ARCHIVABLECONTROLPOINTVALUEHOLDER_H
#define VEXO_GATEWAYS_ARCHIVABLECONTROLPOINTVALUEHOLDER_H

#include "app/controlpoints/ControlPointAddress.h"
#include "korvel/message/Message.h"
#include "korvel/util/String.h"

namespace vexo {

class IArchivableControlPointValueHolder {
 public:
  IArchivableControlPointValueHolder() : _holderProxy(nullptr) {}
  // SetHolderProxy(null), unless this holder is its own proxy.
  virtual ~IArchivableControlPointValueHolder();
  IArchivableControlPointValueHolder(const IArchivableControlPointValueHolder&) = delete;
  IArchivableControlPointValueHolder& operator=(const IArchivableControlPointValueHolder&) = delete;

  virtual status_t SaveValueToArchive(korvel::Message& archive, uint32 flags) const = 0;
  virtual status_t SetValueFromArchive(const korvel::Message& archive, uint32 flags) = 0;
  // The key that names the kind of value the holder keeps.
  virtual korvel::String GetDataTypeKeyString() const = 0;
  // True when key equals GetDataTypeKeyString() byte for byte (same length, same bytes).
  virtual bool CanAcceptValueDrop(const korvel::String& key) const;
  virtual korvel::String GetTextDescription() const = 0;
  // This holder begins / ends standing in for another. Default: nothing.
  virtual void BeginBeingHolderProxy();
  virtual void EndBeingHolderProxy();

  // SetHolderProxy: when holder differs from the current proxy, the current one (if any) gets
  // EndBeingHolderProxy, holder is kept, and holder (if any) gets BeginBeingHolderProxy. Not
  // owned.
  void SetHolderProxy(IArchivableControlPointValueHolder* holder);
  IArchivableControlPointValueHolder* GetHolderProxy() const { return _holderProxy; }

 private:
  IArchivableControlPointValueHolder* _holderProxy;
};

}  // namespace vexo

#endif
