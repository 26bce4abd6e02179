// PraxMatrixPan.h: a two-dimensional pan table, one row of pans per input and one pan per
// column (the mixer's pans of every input into every stereo aux output pair). Every pan waits,
// fades and belongs to an owner as the pans of a FadePanVector do; each operation checks the
// bounds and that the row exists, then works on that row.
#ifndef KZ700_PRAX_PRAXMATRIXPAN_H
#define KZ700_PRAX_PRAXMATRIXPAN_H

#include "kz700/prax/PraxMixerVectors.h"

namespace prax {

class MatrixPan {
 public:
  // Every row is made centred; a row (or the row array) that cannot be allocated stays null,
  // which Complete reports.
  MatrixPan(uint32 rows, uint32 columns);
  virtual ~MatrixPan();
  MatrixPan(const MatrixPan&) = delete;
  MatrixPan& operator=(const MatrixPan&) = delete;

  // Complete: every row exists (the matrix computation needs each input's row).
  bool Complete() const;
  bool Get(uint32 row, uint32 column, float* out) const;
  void Set(uint32 row, uint32 column, float pan);
  void Set(uint32 row, uint32 column, float pan, uint32 wait, uint32 fade, int32 owner);
  void Fill(uint32 row, float pan);
  // Row: the row's vector, null outside the table or when missing.
  FadePanVector* Row(uint32 row) const;
  void FadeTick(int32 elapsed);
  void FadeCancel(int32 owner);
  void FadeFinish(int32 owner);

  uint32 rows = 0;
  uint32 columns = 0;
  FadePanVector** rowArray = nullptr;
};

}  // namespace prax

#endif
