/*
 * Gives providers that do not override the expansion a fallback that declines every request.
 */
#include "app/gateways/ControlChangeModifiersProvider.h"

namespace vexo {

status_t IControlChangeModifiersProvider::ExpandAddressList(const SingleAddressSubscriber*,
                                                            ListAddressSet&) const {
  return korvel::B_ERROR;
}

}  // namespace vexo
