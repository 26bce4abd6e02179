// PraxLists.h: the two small list containers of the frame's control layer.
//
// LList links the caller's own structures: every element type derives from listelem (so its
// first member is the link) and is owned by the caller, who frees what it unlinks. NList is a
// growable array of untyped pointers it does not own; its array comes from korvel's accounting
// routine and grows by doubling. Neither locks.
#ifndef KZ700_PRAX_PRAXLISTS_H
#define KZ700_PRAX_PRAXLISTS_H

#include "kz700/prax/PraxAlloc.h"

namespace prax {

// The link every LList element begins with; null at the tail.
struct listelem {
  listelem* next = nullptr;
};

// head and tail are both null exactly when count is 0; positions count from the head, from 0.
struct LList {
  listelem* head = nullptr;
  listelem* tail = nullptr;
  int32 count = 0;
};

// LList_Init: empties the list without touching elements linked before.
void LList_Init(LList* list);
// LList_Add: appends; the element's link becomes null.
void LList_Add(LList* list, listelem* elem);
// LList_AddFront: prepends.
void LList_AddFront(LList* list, listelem* elem);
// LList_Insert: the element takes the given position; at or below 0 (or into an empty list) it
// is prepended, at or past count appended.
void LList_Insert(LList* list, int32 position, listelem* elem);
// LList_Find: the element's position, or -1 when it is not linked.
int32 LList_Find(const LList* list, const listelem* elem);
// LList_Nth: the element at the position, or null outside 0 .. count - 1. The last position is
// answered from the tail without walking.
listelem* LList_Nth(const LList* list, int32 position);
// LList_RemoveAfter: unlinks and answers the element after prev (the head when prev is null).
// The caller guarantees that such an element exists.
listelem* LList_RemoveAfter(LList* list, listelem* prev);
// LList_RemoveNth: unlinks and answers the element at the position (the head at or below 0);
// null and no change at or past count.
listelem* LList_RemoveNth(LList* list, int32 position);
// LList_Remove: unlinks and answers the element, or null and no change when it is not linked.
listelem* LList_Remove(LList* list, listelem* elem);

// Slots 0 .. count - 1 of items hold the stored pointers in order; 0 <= count <= capacity.
struct NList {
  void** items = nullptr;
  int32 count = 0;
  int32 capacity = 0;
};

// NList_Init: 4 empty slots. 1, or 0 and an alert when they cannot be allocated (the list is
// then empty, without an array). Any array held before is not freed.
int NList_Init(NList* list);
// NList_InitAndSize: n empty slots (at least 1); 1, or 0 and an alert.
int NList_InitAndSize(NList* list, int32 n);
// NList_SetSize: room for n pointers. Without an array it allocates max(n, 4) slots; with one,
// and n above the capacity, it moves to an array of n slots. 1 on success (also when nothing
// was needed), 0 and an alert when allocation fails (the old array is kept).
int NList_SetSize(NList* list, int32 n);
// NList_Add: appends, doubling a full array first; 1, or 0 when it could not grow.
int NList_Add(NList* list, void* item);
// NList_Insert: stores the pointer at the index clamped to 0 .. count; 1, or 0 when it could
// not grow.
int NList_Insert(NList* list, int32 index, void* item);
// NList_Nth: the pointer at the index, or null outside 0 .. count - 1.
void* NList_Nth(const NList* list, int32 index);
// NList_IndexOf: the index of the first slot equal to the pointer, or -1.
int32 NList_IndexOf(const NList* list, const void* item);
// NList_RemoveNth: removes and answers the pointer at the index; null and no change outside
// 0 .. count - 1.
void* NList_RemoveNth(NList* list, int32 index);
// NList_Remove: removes the first slot equal to the pointer; its index, or -1.
int32 NList_Remove(NList* list, const void* item);
// NList_Free: frees the array; the list is empty, without an array.
void NList_Free(NList* list);

}  // namespace prax

#endif
