/*
 * Implements a linked list threaded through the caller's elements and a growable array of
 * pointers. The linked removals by position and by element both find the predecessor and leave the
 * unlinking to LList_RemoveAfter, which alone repairs head, tail and count. In the array, adding
 * and inserting first go through GrowWhenFull, which reaches NList_SetSize and AllocSlots. A
 * failed growth leaves the old array and its contents in place.
 */
#include "kz700/prax/PraxLists.h"

#include <cstring>

#include "kz700/prax/PraxAlert.h"

namespace prax {

void LList_Init(LList* list) {
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
}

void LList_Add(LList* list, listelem* elem) {
  elem->next = nullptr;
  // A null tail means an empty list. The old tail must be linked to the element before tail moves,
  // or the chain would break.
  if (list->tail == nullptr) {
    list->head = elem;
  } else {
    list->tail->next = elem;
  }
  list->tail = elem;
  list->count++;
}

void LList_AddFront(LList* list, listelem* elem) {
  elem->next = list->head;
  list->head = elem;
  // Only an element put into an empty list is also its tail.
  if (list->tail == nullptr) list->tail = elem;
  list->count++;
}

void LList_Insert(LList* list, int32 position, listelem* elem) {
  if ((position <= 0) || (list->count == 0)) {
    LList_AddFront(list, elem);
  } else if (position >= list->count) {
    LList_Add(list, elem);
  } else {
    // Here 0 < position < count, so prev exists and the tail stays as it is. For position 2 in c a
    // b d, prev is a and the element lands between a and b.
    listelem* prev = LList_Nth(list, position - 1);
    elem->next = prev->next;
    prev->next = elem;
    list->count++;
  }
}

int32 LList_Find(const LList* list, const listelem* elem) {
  int32 position = 0;
  for (const listelem* e = list->head; e != nullptr; e = e->next, position++) {
    if (e == elem) return position;
  }
  return -1;
}

listelem* LList_Nth(const LList* list, int32 position) {
  if ((position < 0) || (position >= list->count)) return nullptr;
  // The range check has already ruled out an empty list, so tail is not null.
  if (position == list->count - 1) return list->tail;
  listelem* e = list->head;
  while (position-- > 0) e = e->next;
  return e;
}

listelem* LList_RemoveAfter(LList* list, listelem* prev) {
  listelem* elem = (prev != nullptr) ? prev->next : list->head;
  if (prev != nullptr) {
    prev->next = elem->next;
  } else {
    list->head = elem->next;
  }
  // When the last element goes, prev becomes the tail. If prev is null the list is now empty, and
  // tail turns null along with head, which LList_Add relies on.
  if (list->tail == elem) list->tail = prev;
  elem->next = nullptr;
  list->count--;
  return elem;
}

listelem* LList_RemoveNth(LList* list, int32 position) {
  // The count test is needed for a negative position on an empty list, which the first comparison
  // lets through.
  if ((position >= list->count) || (list->count == 0)) return nullptr;
  return LList_RemoveAfter(list, (position <= 0) ? nullptr : LList_Nth(list, position - 1));
}

listelem* LList_Remove(LList* list, listelem* elem) {
  listelem* prev = nullptr;
  for (listelem* e = list->head; e != nullptr; prev = e, e = e->next) {
    if (e == elem) return LList_RemoveAfter(list, prev);
  }
  return nullptr;
}

namespace {

void** AllocSlots(int32 n) {
  if (n <= 0) return nullptr;
  // Dividing the limit instead of multiplying n keeps an oversized request from wrapping into a
  // small byte count.
  if (static_cast<uint32>(n) > korvel::KORVEL_ALLOC_MAX_SIZE / sizeof(void*)) return nullptr;
  return static_cast<void**>(korvel::korvelAlloc(static_cast<uint32>(n) * sizeof(void*), false));
}

// Grows a full list to twice its capacity (4 when it has none); 1, or 0.
int GrowWhenFull(NList* list) {
  if (list->count < list->capacity) return 1;
  // Doubling 0x3FFFFFFF still fits an int32, while 0x40000000 would overflow. That refusal raises
  // no alert. A capacity of 0 stays 0 here and becomes 4 in NList_SetSize.
  const int32 doubled = (list->capacity > 0x3FFFFFFF) ? -1 : list->capacity * 2;
  if (doubled < 0) return 0;
  if (NList_SetSize(list, doubled) == 0) return 0;
  // NList_SetSize also answers 1 when it changed nothing, so the room is checked again before a
  // caller writes.
  return (list->count < list->capacity) ? 1 : 0;
}

// An empty list of n slots, or an empty list without an array and the alert.
int InitSlots(NList* list, int32 n, const char* failureAlert) {
  list->count = 0;
  list->capacity = 0;
  list->items = AllocSlots(n);
  if (list->items == nullptr) {
    PRAX_Alert(failureAlert);
    return 0;
  }
  list->capacity = n;
  return 1;
}

}  // namespace

int NList_Init(NList* list) { return InitSlots(list, 4, "&cNList_Init alloc failed.\r\n"); }

int NList_InitAndSize(NList* list, int32 n) {
  return InitSlots(list, (n > 0) ? n : 1, "&cNList_InitAndSize alloc failed.\r\n");
}

int NList_SetSize(NList* list, int32 n) {
  if (list->items == nullptr) {
    return InitSlots(list, (n > 4) ? n : 4, "&cNList_SetSize alloc failed. 1\r\n");
  }
  if (n <= list->capacity) return 1;
  // The new array is obtained before the old one is freed, so a failure leaves the list usable.
  void** items = AllocSlots(n);
  if (items == nullptr) {
    PRAX_Alert("&cNList_SetSize alloc failed. 2\r\n");
    return 0;
  }
  if (list->count > 0) std::memcpy(items, list->items, list->count * sizeof(void*));
  korvel::korvelFree(list->items);
  list->items = items;
  list->capacity = n;
  return 1;
}

int NList_Add(NList* list, void* item) {
  if (GrowWhenFull(list) == 0) return 0;
  list->items[list->count++] = item;
  return 1;
}

int NList_Insert(NList* list, int32 index, void* item) {
  // Room comes first because the shift below writes to slot count, which must lie inside the
  // array.
  if (GrowWhenFull(list) == 0) return 0;
  if (index < 0) index = 0;
  if (index > list->count) index = list->count;
  // memmove is required since the ranges overlap. With count 3 and index 1, slots 1 and 2 move to
  // 2 and 3; at index == count nothing moves.
  std::memmove(&list->items[index + 1], &list->items[index],
               (list->count - index) * sizeof(void*));
  list->items[index] = item;
  list->count++;
  return 1;
}

void* NList_Nth(const NList* list, int32 index) {
  if ((list->items == nullptr) || (index < 0) || (index >= list->count)) return nullptr;
  return list->items[index];
}

int32 NList_IndexOf(const NList* list, const void* item) {
  for (int32 i = 0; i < list->count; i++) {
    if (list->items[i] == item) return i;
  }
  return -1;
}

void* NList_RemoveNth(NList* list, int32 index) {
  if ((list->items == nullptr) || (index < 0) || (index >= list->count)) return nullptr;
  void* item = list->items[index];
  // Closes the gap: with count 4 and index 1, slots 2 and 3 move down by one. The capacity never
  // shrinks.
  std::memmove(&list->items[index], &list->items[index + 1],
               (list->count - index - 1) * sizeof(void*));
  list->count--;
  return item;
}

int32 NList_Remove(NList* list, const void* item) {
  const int32 index = NList_IndexOf(list, item);
  if (index >= 0) NList_RemoveNth(list, index);
  return index;
}

void NList_Free(NList* list) {
  korvel::korvelFree(list->items);
  // A freed list can be used again, because NList_Add then allocates a new array through
  // NList_SetSize.
  list->items = nullptr;
  list->count = 0;
  list->capacity = 0;
}

}  // namespace prax
