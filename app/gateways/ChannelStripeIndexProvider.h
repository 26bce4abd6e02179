// ChannelStripeIndexProvider.h: the interface through which a control learns the channel-strip
// index list it stands in (for gang expansion and for tab focus between strips). Single-address
// subscribers implement it, and so do the outer columns of some views.
#ifndef VEXO_GATEWAYS_CHANNELSTRIPEINDEXPROVIDER_H
#define VEXO_GATEWAYS_CHANNELSTRIPEINDEXPROVIDER_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/gateways/PageController.h"

namespace vexo {

class IChannelStripeIndexProvider {
 public:
  virtual ~IChannelStripeIndexProvider() = default;

  // GetChannelStripeIndex: the channel-strip index list (owned by the answering object, valid
  // while its owner leaves it unchanged) and, in position, the index position of the strip; null
  // when there is none. Level 0 asks the object itself, a higher level an outer provider. address
  // (may be null) is the control's own address, to be looked for in the list; modifierBits are
  // the gang modifier bits held (see ControlChangeModifiersProvider.h).
  virtual const StripIndexList* GetChannelStripeIndex(uint32 level, int32& position,
                                                      const ControlPointAddress* address,
                                                      uint32 modifierBits) const = 0;
};

}  // namespace vexo

#endif
