// ListValueSet.h: an explicit list of values ('cvi1') that can make a short list cover a long
// address set: after the last value the walk restarts at a chosen position, and a count limit
// can end it after a given number of values.
#ifndef VEXO_CONTROLPOINTS_LISTVALUESET_H
#define VEXO_CONTROLPOINTS_LISTVALUESET_H

#include "app/controlpoints/ControlPointValueSet.h"
#include "korvel/util/Queue.h"

namespace vexo {

class ListValueSet : public IControlPointValueSet {
 public:
  ListValueSet() = default;
  // Empty, with room for n values (a failed reservation is logged; the set stays usable).
  explicit ListValueSet(uint32 n);
  explicit ListValueSet(const ControlPointValue& a);
  ListValueSet(const ControlPointValue& a, const ControlPointValue& b);

  // The values in order; users append, read and replace entries directly.
  korvel::Queue<ControlPointValue>& GetValues() { return _values; }
  const korvel::Queue<ControlPointValue>& GetValues() const { return _values; }
  status_t AddValue(const ControlPointValue& v) { return _values.AddTail(v); }

  // Where the walk continues after the last value; negative counts from the end (-1, the
  // default, repeats the last value). Clamped to the list when used.
  int32 GetRestartIndex() const { return _restartIndex; }
  void SetRestartIndex(int32 index) { _restartIndex = index; }
  // How many values the walk yields in all; negative (the default) means no limit.
  int32 GetCountLimit() const { return _countLimit; }
  void SetCountLimit(int32 limit) { _countLimit = limit; }

  // The count limit when it is 0 or more, except while the set flattens itself; otherwise the
  // number of values in the list. Always 0.
  status_t GetNumValues(uint32& out) const override;
  const char* GetClassName() const override { return "ListValueSet"; }
  // Empties the list (storage kept) and sets both settings back to -1.
  void Clear() override;
  void SetAllTimeStamps(uint32 stamp) override;
  // A walk with the restart index and count limit as they are now.
  ControlPointValueSetIteratorImplementationRef CreateImplementation() const override;

  // Body: restart index (int32), count limit (int32), then the value list of every value in
  // the list, whatever the limit.
  uint32 TypeCode() const override { return LIST_VALUE_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  // 8 bytes or more: the settings from the first 8 and the values from the rest (the reader's
  // status; on -1 the values read so far stay). Fewer: empty, both settings -1, and 0.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 private:
  korvel::Queue<ControlPointValue> _values;
  int32 _restartIndex = -1;
  int32 _countLimit = -1;
  mutable bool _flattening = false;
};

using ListValueSetRef = korvel::Ref<ListValueSet>;

}  // namespace vexo

#endif
