// BlockAddressSet.h: the box of addresses between two corner addresses ('csi2'): every address
// whose slots each lie between the corners' values in that slot, in either direction. The compact
// form in which rectangular groups of control points are stored and sent.
#ifndef VEXO_CONTROLPOINTS_BLOCKADDRESSSET_H
#define VEXO_CONTROLPOINTS_BLOCKADDRESSSET_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValue.h"
#include "korvel/util/Queue.h"

namespace vexo {

class BlockAddressSet : public IControlPointAddressSet {
 public:
  // Both corners all zero (the one all-zero address), no value.
  BlockAddressSet();
  BlockAddressSet(const ControlPointAddress& corner0, const ControlPointAddress& corner1);

  const ControlPointAddress& GetCorner(uint32 which) const { return _corners[which ? 1 : 0]; }
  void SetCorner(uint32 which, const ControlPointAddress& a) { _corners[which ? 1 : 0] = a; }
  void SetCorners(const ControlPointAddress& corner0, const ControlPointAddress& corner1) {
    _corners[0] = corner0;
    _corners[1] = corner1;
  }

  // The value that goes with the block while sets and values are consolidated. Not owned: the
  // caller keeps it alive while MergeSetList compares values. Never archived, flattened or
  // cleared.
  const ControlPointValue* GetValue() const { return _value; }
  void SetValue(const ControlPointValue* value) { _value = value; }

  // Product over the slots of (|corner 0 - corner 1| + 1); 0 when that overflows 32 bits.
  uint32 GetSize() const override;
  // The same product in 64 bits, saturating.
  uint64 GetWalkSize() const override;
  // 1 plus the number of slots in which the corners differ.
  uint32 GetNumDimensions() const;

  // Corners' slots to 0 (flag bytes and value kept).
  void Clear() override;
  const char* GetClassName() const override { return "BlockAddressSet"; }
  void PrintToStream() const override;

  // Odometer walk from corner 0 to corner 1, the highest varying slot fastest; every address
  // carries corner 0's flag byte.
  ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

  // Body: the compact address list of corner 0 alone when the corners are equal, else of both.
  uint32 TypeCode() const override { return BLOCK_ADDRESS_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  // -1 when the list does not read; an empty list gives the all-zero block, one address a
  // one-address block.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

  // This block becomes the bounding box of both, ascending in every slot.
  void Unify(const BlockAddressSet& other);
  // True when the blocks share at least one address.
  bool CanIntersect(const BlockAddressSet& other) const;
  // This block becomes the intersection; -1 and no change when they share no address.
  status_t Intersect(const BlockAddressSet& other);
  // This block becomes the bounding box of both when that box holds exactly their addresses
  // (and, with keepOrder, walks this block's addresses before other's); -1 and no change
  // otherwise.
  status_t Merge(const BlockAddressSet& other, bool keepOrder);

  // Merges the blocks of input into as few as it can and puts them in output (which shares and
  // changes the input blocks; input is sorted on the way). Every set of input must be a block
  // (else -1 with nothing changed). With compareValues, blocks merge only when their values
  // match: the same object in the first pass, equal values in the second. -1 when memory runs
  // out.
  static status_t MergeSetList(korvel::Queue<ControlPointAddressSetRef>& input,
                               korvel::Queue<ControlPointAddressSetRef>& output, bool compareValues,
                               bool keepOrder);

  // Splits a block whose corners lie in different keyword categories into one block per
  // category, written over out's items (out is resized to that many); a block within one category
  // is appended to out as a copy. -1 when the corners start with different numbers of keyword
  // slots, when the categories between them number more than kMaxAddressSetWalkSize, or when
  // memory runs out.
  status_t SplitNegativeIndices(korvel::Queue<BlockAddressSet>& out) const;

 private:
  ControlPointAddress _corners[2];
  const ControlPointValue* _value;
};

using BlockAddressSetRef = korvel::Ref<BlockAddressSet>;

}  // namespace vexo

#endif
