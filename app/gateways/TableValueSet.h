// TableValueSet.h: a value set over the values of an address-to-value table (own or viewed), in
// table order, so that it pairs position by position with a TableAddressSet over the same table.
// It archives as 'cvi1' with the body of a list value set (restart index and count limit -1),
// so the receiver rebuilds a list value set; it cannot be read back itself. Not locked.
#ifndef VEXO_GATEWAYS_TABLEVALUESET_H
#define VEXO_GATEWAYS_TABLEVALUESET_H

#include "app/controlpoints/ControlPointValueSet.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

class TableValueSet : public IControlPointValueSet {
 public:
  using Table = korvel::Hashtable<ControlPointAddress, ControlPointValue>;

  TableValueSet() : _inUse(&_own) {}
  // Views viewed (not owned; must outlive the set); null views the own table.
  explicit TableValueSet(Table* viewed) : _inUse(viewed ? viewed : &_own) {}
  TableValueSet(const TableValueSet&) = delete;
  TableValueSet& operator=(const TableValueSet&) = delete;

  Table& GetTable() { return *_inUse; }
  const Table& GetTable() const { return *_inUse; }

  status_t GetNumValues(uint32& out) const override {
    out = _inUse->GetNumItems();
    return korvel::B_NO_ERROR;
  }
  const char* GetClassName() const override { return "TableValueSet"; }
  // Empties the own table only.
  void Clear() override { _own.Clear(); }
  // Every value of the table in use gets the stamp.
  void SetAllTimeStamps(uint32 stamp) override;
  ControlPointValueSetIteratorImplementationRef CreateImplementation() const override;

  // The interface's archive with what changed to 'cvi1'.
  status_t SaveToArchive(korvel::Message& msg) const override;
  status_t SetFromArchive(const korvel::Message&) override { return korvel::B_ERROR; }

  uint32 TypeCode() const override { return TABLE_VALUE_SET_TYPE_CODE; }
  // int32 -1, int32 -1, then the value list of the values.
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  status_t Unflatten(const uint8*, uint32) override { return korvel::B_ERROR; }

 private:
  Table _own;
  Table* _inUse;
};

}  // namespace vexo

#endif
