/*
 * Keeps a grid of pan values as one FadePanVector per row and hands reads, writes and fade steps
 * to the PRAX_ vector functions. Rows are checked in Row(), columns in Get and Set. Construction
 * can fail partway without reporting it, so a caller learns of that from Complete().
 */
#include "kz700/prax/PraxMatrixPan.h"

namespace prax {

MatrixPan::MatrixPan(uint32 r, uint32 c) : rows(r), columns(c) {
  if (r == 0) return;
  rowArray = PraxNewArray<FadePanVector*>(r);
  if (rowArray == nullptr) return;
  for (uint32 i = 0; i < r; i++) rowArray[i] = c != 0 ? NewFadePanVector((int32)c) : nullptr;
}

MatrixPan::~MatrixPan() {
  // The array is null when its allocation failed, while rows still holds the requested count.
  if (rowArray != nullptr)
    for (uint32 i = 0; i < rows; i++) FreeFadePanVector(rowArray[i]);
  PraxDeleteArray(rowArray);
}

bool MatrixPan::Complete() const {
  if (rows != 0 && rowArray == nullptr) return false;
  // With zero columns the constructor stores null for each row on purpose, so those nulls do not
  // count as failures.
  for (uint32 i = 0; i < rows && columns != 0; i++)
    if (rowArray[i] == nullptr) return false;
  return true;
}

FadePanVector* MatrixPan::Row(uint32 row) const {
  return (rowArray != nullptr && row < rows) ? rowArray[row] : nullptr;
}

bool MatrixPan::Get(uint32 row, uint32 column, float* out) const {
  // Compared while still unsigned, before the cast to int32.
  if (column >= columns) return false;
  return PRAX_GetFadePanValue(Row(row), (int32)column, out);
}

void MatrixPan::Set(uint32 row, uint32 column, float pan) {
  if (column < columns) PRAX_SetFadePanValue(Row(row), (int32)column, pan);
}

void MatrixPan::Set(uint32 row, uint32 column, float pan, uint32 wait, uint32 fade, int32 owner) {
  if (column < columns) PRAX_SetFadePanValueWithFade(Row(row), (int32)column, pan, wait, fade, owner);
}

void MatrixPan::Fill(uint32 row, float pan) { PRAX_FillFadePanValue(Row(row), pan); }

void MatrixPan::FadeTick(int32 elapsed) {
  // If the array is missing, Row() answers null for each index instead of reading it.
  for (uint32 i = 0; i < rows; i++) PRAX_PanVector(Row(i), elapsed);
}

void MatrixPan::FadeCancel(int32 owner) {
  for (uint32 i = 0; i < rows; i++) PRAX_CancelPanVector(Row(i), owner);
}

void MatrixPan::FadeFinish(int32 owner) {
  for (uint32 i = 0; i < rows; i++) PRAX_FinishPanVector(Row(i), owner);
}

}  // namespace prax
