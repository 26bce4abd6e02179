// CountingGateway.h: a mixer gateway for the view benches that accepts everything and counts
// outermost operation batches and subscription changes.
#ifndef VEXO_BENCH_COUNTINGGATEWAY_H
#define VEXO_BENCH_COUNTINGGATEWAY_H

#include "app/gateways/ProxyControlPointValueUpdateGateway.h"

namespace vexo {
namespace bench {

// Accepts everything and counts outermost batches and subscription changes.
class CountingGateway : public vexo::ProxyControlPointValueUpdateGateway {
 public:
  CountingGateway() : ProxyControlPointValueUpdateGateway(korvel::B_NO_ERROR) {
    IncrementRefCount();
  }
  void BeginGatewayOperationBatch(const korvel::String&) override {
    if (_depth++ == 0) batches++;
  }
  korvel::status_t EndGatewayOperationBatch() override {
    _depth--;
    return korvel::B_NO_ERROR;
  }
  korvel::status_t AddMixerSubscription(const vexo::IControlPointAddressSet&,
                                        vexo::IControlPointValueSubscriber*) override {
    changes++;
    return korvel::B_NO_ERROR;
  }
  korvel::status_t RemoveMixerSubscription(const vexo::IControlPointAddressSet&,
                                           vexo::IControlPointValueSubscriber*) override {
    changes++;
    return korvel::B_NO_ERROR;
  }
  korvel::status_t RequestControlPointValues(const korvel::String&,
                                             const vexo::ControlPointAddressSetRef&, korvel::uint32,
                                             vexo::IControlPointValueSubscriber*) override {
    return korvel::B_ERROR;  // no round trip holds the next step back
  }
  korvel::uint64 batches = 0;
  korvel::uint64 changes = 0;

 private:
  int _depth = 0;
};

}  // namespace bench
}  // namespace vexo

#endif
