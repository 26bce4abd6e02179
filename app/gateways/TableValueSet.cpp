/*
 * Walks, stamps and flattens the values of the table in use. FlattenedSize and Flatten make the
 * same pass with the same list writer, first without a buffer to count and then into one, so the
 * table must not change between the two calls.
 */
#include "app/gateways/TableValueSet.h"

#include "app/controlpoints/ControlPointValueList.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

constexpr uint32 kListHeaderSize = 8;
constexpr uint32 kCountSize = 4;

class TableValueWalk : public IControlPointValueSetIteratorImplementation {
 public:
  explicit TableValueWalk(const TableValueSet::Table& table) : _it(table) {}
  ControlPointValueSetIteratorImplementationRef Clone() const override {
    TableValueWalk* copy = korvel::TryNew<TableValueWalk>(*this);
    if (copy == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueSetIteratorImplementationRef(copy);
  }
  const ControlPointValue* GetNextValue() override { return _it.GetNextValue(); }

 private:
  // Registered, so it survives the removal of the entry it stands on.
  TableValueSet::Table::Iterator _it;
};

}  // namespace

void TableValueSet::SetAllTimeStamps(uint32 stamp) {
  // Values are changed in place, so the owner of a viewed table sees the new stamps.
  for (Table::Iterator it(*_inUse); it.HasData();) {
    (void)it.GetNextKey();
    it.GetNextValue()->SetTimeStamp(stamp);
  }
}

ControlPointValueSetIteratorImplementationRef TableValueSet::CreateImplementation() const {
  TableValueWalk* walk = korvel::TryNew<TableValueWalk>(*_inUse);
  if (walk == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return ControlPointValueSetIteratorImplementationRef(walk);
}

status_t TableValueSet::SaveToArchive(korvel::Message& msg) const {
  const status_t r = IControlPointValueSet::SaveToArchive(msg);
  // Set after the base call, so that nothing the base writes to what can replace it, and also when
  // the base reports an error.
  msg.what = LIST_VALUE_SET_TYPE_CODE;
  return r;
}

uint32 TableValueSet::FlattenedSize() const {
  ControlPointValueListWriter counter(nullptr);
  for (Table::Iterator it(*_inUse, Table::Iterator::HTIT_FLAG_NOREGISTER); it.HasData();) {
    (void)it.GetNextKey();
    counter.AddValue(*it.GetNextValue());
  }
  return kListHeaderSize + kCountSize + counter.GetNumBytes();
}

void TableValueSet::Flatten(uint8* buffer) const {
  korvel::WriteLE32(buffer, static_cast<uint32>(-1));
  korvel::WriteLE32(buffer + 4, static_cast<uint32>(-1));
  // The count sits at offset 8 and the first value at offset 12, matching the sum in
  // FlattenedSize.
  korvel::WriteLE32(buffer + kListHeaderSize, _inUse->GetNumItems());
  ControlPointValueListWriter writer(buffer + kListHeaderSize + kCountSize);
  for (Table::Iterator it(*_inUse, Table::Iterator::HTIT_FLAG_NOREGISTER); it.HasData();) {
    (void)it.GetNextKey();
    writer.AddValue(*it.GetNextValue());
  }
}

}  // namespace vexo
