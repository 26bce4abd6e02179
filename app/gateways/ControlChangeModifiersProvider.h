// ControlChangeModifiersProvider.h: the gang modifier bits that the user holds while changing a
// control, and the process-wide object that reports them (the console's application object, or
// the control-surface server's editor logic).
#ifndef VEXO_GATEWAYS_CONTROLCHANGEMODIFIERSPROVIDER_H
#define VEXO_GATEWAYS_CONTROLCHANGEMODIFIERSPROVIDER_H

#include "app/controlpoints/ListAddressSet.h"

namespace vexo {

// Gang modifier bits.
constexpr uint32 kModifierPair = 1;              // the control and its partner strip
constexpr uint32 kModifierAll = 2;               // every strip of the index list
constexpr uint32 kModifierShownOnly = 4;         // only strips whose value the gateway holds
constexpr uint32 kModifierIgnoreMembership = 8;  // expand even from a strip outside the list

class SingleAddressSubscriber;

class IControlChangeModifiersProvider {
 public:
  virtual ~IControlChangeModifiersProvider() = default;

  // GetCurrentSASModifierBits: the modifier bits held now.
  virtual uint32 GetCurrentSASModifierBits() const = 0;

  // ExpandAddressList: lets the provider fill the expanded address list of subscriber itself
  // (appending to addresses). 0 when it did, -1 when it did not; the default adds nothing and
  // returns -1, so that the subscriber expands over its channel strips.
  virtual status_t ExpandAddressList(const SingleAddressSubscriber* subscriber,
                                     ListAddressSet& addresses) const;
};

}  // namespace vexo

#endif
