// ListAddressSet.h: an explicit list of addresses in a chosen order ('csi1'): what a widget
// subscribes to, what a request returns.
#ifndef VEXO_CONTROLPOINTS_LISTADDRESSSET_H
#define VEXO_CONTROLPOINTS_LISTADDRESSSET_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "korvel/util/Queue.h"

namespace vexo {

// The set walks either its own list or a queue owned by the caller (given to the constructor,
// which must outlive the set); sets from the factory own their list.
class ListAddressSet : public IControlPointAddressSet {
 public:
  ListAddressSet();
  // Empty, with room for n addresses (a failed reservation is logged; the set stays usable).
  explicit ListAddressSet(uint32 n);
  explicit ListAddressSet(const ControlPointAddress& a);
  ListAddressSet(const ControlPointAddress& a, const ControlPointAddress& b);
  // Walks the caller's queue; the addresses are not copied.
  explicit ListAddressSet(korvel::Queue<ControlPointAddress>* callersQueue);
  // The copy owns a copy of the addresses that other walks.
  ListAddressSet(const ListAddressSet& other);
  ListAddressSet& operator=(const ListAddressSet& other);

  // The walked list, for callers that build or read the set directly.
  korvel::Queue<ControlPointAddress>& GetAddresses() { return *_walked; }
  const korvel::Queue<ControlPointAddress>& GetAddresses() const { return *_walked; }
  status_t AddAddress(const ControlPointAddress& a) { return _walked->AddTail(a); }

  uint32 GetSize() const override { return _walked->GetNumItems(); }
  // Empties the own list only: a set over a caller's queue keeps walking that queue.
  void Clear() override { _own.Clear(); }
  const char* GetClassName() const override { return "ListAddressSet"; }
  ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

  // Body: the compact address list of the walked addresses.
  uint32 TypeCode() const override { return LIST_ADDRESS_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  // Empties the walked list and reads the compact list into it; on -1 it holds what was read.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 private:
  korvel::Queue<ControlPointAddress> _own;
  korvel::Queue<ControlPointAddress>* _walked;
};

using ListAddressSetRef = korvel::Ref<ListAddressSet>;

}  // namespace vexo

#endif
