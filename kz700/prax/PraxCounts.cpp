#include "kz700/prax/PraxCounts.h"

#include "kz700/prax/PraxMixer.h"

int PV44_CountDocumentObjects() { return 0; }

int PRAX_MixerConfigChannelSum() {
  using namespace prax;
  return numassigns + numbuses + numinputs + totaloutputs + totalauxsends;
}
