/*
 * Sums the nine document counters and five mixer configuration counts; the document sum is zero
 * while no document exists.
 */
#include "kz700/prax/PraxCounts.h"

#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxMixer.h"

int PV44_CountDocumentObjects() {
  prax::uint32 c[9];
  prax::Doc_GetCounts(c);
  prax::uint32 sum = 0;
  for (prax::uint32 v : c) sum += v;
  return (int)sum;
}

int PRAX_MixerConfigChannelSum() {
  using namespace prax;
  return numassigns + numbuses + numinputs + totaloutputs + totalauxsends;
}
