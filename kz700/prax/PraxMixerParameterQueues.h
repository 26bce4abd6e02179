// PraxMixerParameterQueues.h: the stored mixer-parameter values that make up a mixer-parameter
// subcue, and their queues (PraxQueue.h). Each entry begins with its target: the value, its
// wait and fade times and an optional text the target owns. Entry equality, in IndexOf and ==
// of the queues, is the equality of the targets.
#ifndef KZ700_PRAX_PRAXMIXERPARAMETERQUEUES_H
#define KZ700_PRAX_PRAXMIXERPARAMETERQUEUES_H

#include "kz700/prax/PraxQueue.h"

namespace prax {

// MixerParameterValueTarget: copying copies the numbers and makes a new copy of the text (from
// korvel's accounting routine), freeing the text it replaces; when that allocation fails the
// copy keeps its old text (and logs the out-of-memory line). Moving exchanges the texts and
// never allocates.
class MixerParameterValueTarget {
 public:
  MixerParameterValueTarget() = default;
  MixerParameterValueTarget(const MixerParameterValueTarget& rhs);
  MixerParameterValueTarget(MixerParameterValueTarget&& rhs) noexcept;
  ~MixerParameterValueTarget();
  MixerParameterValueTarget& operator=(const MixerParameterValueTarget& rhs);
  MixerParameterValueTarget& operator=(MixerParameterValueTarget&& rhs) noexcept;

  // Equal when the wait and fade times are equal and either neither has a text and the raw
  // values are equal, or both have equal texts. Kind and category take no part.
  bool operator==(const MixerParameterValueTarget& rhs) const;
  bool operator!=(const MixerParameterValueTarget& rhs) const { return !(*this == rhs); }

  // The owned text, or null when the value has none.
  const char* GetText() const { return text_; }
  // SetText: replaces the text by a copy of text (null removes it); 0, or -1 and the old text
  // kept when the copy cannot be allocated.
  int SetText(const char* text);

  uint8 kind = 0;      // the spec space of the value
  uint8 category = 0;
  uint32 waitTime = 0;
  uint32 fadeTime = 0;
  uint32 rawValue = 0;

 private:
  void CopyNumbers(const MixerParameterValueTarget& rhs);

  char* text_ = nullptr;
};

struct SingleMixerParameterEntry {
  MixerParameterValueTarget target;
  IndexRange index0Range;
  IndexRange index1Range;
  bool operator==(const SingleMixerParameterEntry& rhs) const { return target == rhs.target; }
};

// A fixed range paired with every range of a list; orientation tells whether the fixed range is
// the first or the second of each pair.
struct LinearMixerParameterEntry {
  MixerParameterValueTarget target;
  bool orientation = false;
  IndexRange fixedRange;
  IndexRangeQueue ranges;
  bool operator==(const LinearMixerParameterEntry& rhs) const { return target == rhs.target; }
};

// Every range of the first list paired with every range of the second.
struct PlanarMixerParameterEntry {
  MixerParameterValueTarget target;
  IndexRangeQueue firstList;
  IndexRangeQueue secondList;
  bool operator==(const PlanarMixerParameterEntry& rhs) const { return target == rhs.target; }
};

class SingleMixerParameterEntryQueue : public PraxQueue<SingleMixerParameterEntry> {
 public:
  using PraxQueue<SingleMixerParameterEntry>::PraxQueue;
};

class LinearMixerParameterEntryQueue : public PraxQueue<LinearMixerParameterEntry> {
 public:
  using PraxQueue<LinearMixerParameterEntry>::PraxQueue;
};

class PlanarMixerParameterEntryQueue : public PraxQueue<PlanarMixerParameterEntry> {
 public:
  using PraxQueue<PlanarMixerParameterEntry>::PraxQueue;
};

}  // namespace prax

#endif
