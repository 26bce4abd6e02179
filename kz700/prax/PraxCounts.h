// PraxCounts.h: the counts of the show document and of the mixer configuration that the system
// subsystem reports in its statistics.
#ifndef KZ700_PRAX_PRAXCOUNTS_H
#define KZ700_PRAX_PRAXCOUNTS_H

// PV44_CountDocumentObjects: the values in the document's six tables, plus the entries of every
// cue list, the subcue entries of every cue and the commands of every externals subcue.
int PV44_CountDocumentObjects();

// PRAX_MixerConfigChannelSum: numassigns + numbuses + numinputs + totaloutputs + totalauxsends.
int PRAX_MixerConfigChannelSum();

#endif
