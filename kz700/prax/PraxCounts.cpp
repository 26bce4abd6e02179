#include "kz700/prax/PraxCounts.h"

int PV44_CountDocumentObjects() { return 0; }

int PRAX_MixerConfigChannelSum() { return 0; }
