/*
 * Looks up, narrows, tidies and prints a table whose keys and values are both range sets.
 * Intersecting two mappings first spreads each table into single source values with pointers to
 * their destination sets, joins the two by value, then groups the values again by resulting
 * destination. Both Intersect methods build a separate table and swap it in as the last step, so
 * an early return leaves the mapping as it was. MergeRedundantRanges alters keys, so it copies the
 * entries out, clears the table and fills it again.
 */
#include "app/controlpoints/DoubleMapping.h"

#include <cstdint>
#include <cstdio>

#include "korvel/system/Log.h"

namespace vexo {

namespace {

// Used by every loop here. None of them changes the table it walks, and that must stay so: collect
// changes elsewhere and apply them after the loop.
constexpr uint32 kNoRegister = DoubleMapping::Table::Iterator::HTIT_FLAG_NOREGISTER;

// One source value kept by Intersect, with the destination sets it had in each mapping and,
// once computed, the index of their intersection in the list of intersections.
struct KeptValue {
  // The pointers lead into the two mappings' own tables, so both must stay unchanged while these
  // records are in use. The destination is an index because the list it refers to is still growing
  // when it is set.
  int16 value = 0;
  const IndexRangeSet* mine = nullptr;
  const IndexRangeSet* theirs = nullptr;
  uint32 destination = 0;
};

int ComparePointers(const void* a, const void* b) {
  // Compared as integers, since < on pointers to unrelated objects gives no dependable order. The
  // order may differ between runs, but it only serves to bring equal pairs together.
  const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return (x < y) ? -1 : ((x > y) ? 1 : 0);
}

int CompareByDestinationPair(const KeptValue& a, const KeptValue& b, void*) {
  const int c = ComparePointers(a.mine, b.mine);
  return (c != 0) ? c : ComparePointers(a.theirs, b.theirs);
}

int CompareByDestination(const KeptValue& a, const KeptValue& b, void* context) {
  const korvel::Queue<IndexRangeSet>& destinations =
      *static_cast<const korvel::Queue<IndexRangeSet>*>(context);
  // Compares contents, so values from different pairs count as equal when their intersections are
  // equal.
  return CompareIndexRangeSets(destinations[a.destination], destinations[b.destination], nullptr);
}

}  // namespace

status_t DoubleMapping::GetValuesFor(int16 v, korvel::Queue<int16>& out) const {
  for (Table::Iterator it = GetIterator(kNoRegister); it.HasData();) {
    const IndexRangeSet& source = *it.GetNextKey();
    const IndexRangeSet& destination = *it.GetNextValue();
    for (uint32 i = 0; i < source.GetNumRanges(); i++) {
      const IndexRange& r = source.GetRangeAt(i);
      // Both ends belong to the range. With (5-8)->(2-3) (1-4)->(1), v = 8 matches the first entry
      // and appends 2 and 3.
      if (r.first <= v && v <= r.last) return destination.UnpackValues(out);
    }
  }
  return korvel::B_NO_ERROR;
}

status_t DoubleMapping::UnpackPrimaryValues(IndexValueTable& table) const {
  for (Table::Iterator it = GetIterator(kNoRegister); it.HasData();) {
    const IndexRangeSet& source = *it.GetNextKey();
    const IndexRangeSet* destination = it.GetNextValue();
    // Values put before a failure stay in the table, so the caller has to discard it.
    if (source.UnpackValues(table, destination) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// For example, (1-4)->(1-3) with (3-6)->(2-5) keeps the source values 3 and 4 and ends as
// (3-4)->(2-3).
status_t DoubleMapping::Intersect(const DoubleMapping& other) {
  IndexValueTable mine, theirs;
  if (UnpackPrimaryValues(mine) != korvel::B_NO_ERROR ||
      other.UnpackPrimaryValues(theirs) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }

  korvel::Queue<KeptValue> kept;
  for (IndexValueTable::Iterator it = mine.GetIterator(kNoRegister); it.HasData();) {
    KeptValue k;
    k.value = *it.GetNextKey();
    k.mine = static_cast<const IndexRangeSet*>(*it.GetNextValue());
    const void* const* t = theirs.GetValue(k.value);
    // The other mapping lacks this source value, so it is dropped.
    if (t == nullptr) continue;
    k.theirs = static_cast<const IndexRangeSet*>(*t);
    if (kept.AddTail(k) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }

  // Values that share both destination sets share their intersection: compute it once per pair.
  kept.Sort(CompareByDestinationPair);
  korvel::Queue<IndexRangeSet> destinations;
  for (uint32 i = 0; i < kept.GetNumItems(); i++) {
    if (i == 0 || CompareByDestinationPair(kept[i], kept[i - 1], nullptr) != 0) {
      // A copy constructor cannot return an error, so a copy cut short shows only by comparison:
      // range counts here, and full equality once the set is in the list. Without these checks a
      // mapping could silently lose values.
      IndexRangeSet both(*kept[i].mine);
      if (both.GetNumRanges() != kept[i].mine->GetNumRanges() ||
          both.Intersect(*kept[i].theirs) != korvel::B_NO_ERROR ||
          destinations.AddTail(both) != korvel::B_NO_ERROR ||
          destinations[destinations.GetNumItems() - 1] != both) {
        return korvel::B_ERROR;
      }
    }
    // The first pass always adds a set, so the list is not empty here and the subtraction cannot
    // wrap.
    kept[i].destination = destinations.GetNumItems() - 1;
  }

  // Sorting by content brings together values whose pairs differed but whose intersections are
  // equal. Without it one destination could end up under several source sets.
  kept.Sort(CompareByDestination, 0, 0xFFFFFFFF, &destinations);
  Table result;
  korvel::Queue<int16> values;
  for (uint32 i = 0; i < kept.GetNumItems(); i++) {
    if (values.AddTail(kept[i].value) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    // The test for the last item comes first, so kept[i + 1] is not read past the end.
    const bool lastOfRun = (i + 1 == kept.GetNumItems()) ||
                           (CompareByDestination(kept[i], kept[i + 1], &destinations) != 0);
    if (!lastOfRun) continue;
    IndexRangeSet source;
    if (source.SetFromUnpacked(values, 0, values.GetNumItems()) != korvel::B_NO_ERROR ||
        result.Put(source, destinations[kept[i].destination]) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    // The next run has to start empty, or its source set would take in this run's values.
    values.Clear();
  }
  SwapContents(result);
  return korvel::B_NO_ERROR;
}

status_t DoubleMapping::Intersect(const IndexRangeSet& s) {
  Table result;
  for (Table::Iterator it = GetIterator(kNoRegister); it.HasData();) {
    // Narrows a copy, because changing a key inside the table would leave it filed under its old
    // hash.
    IndexRangeSet source(*it.GetNextKey());
    const IndexRangeSet& destination = *it.GetNextValue();
    if (source.Intersect(s) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    // With s = 3-6, (1-2)->(1) is dropped here and (5-8)->(2-3) becomes (5-6)->(2-3).
    if (source.GetSize() == 0) continue;
    if (result.Put(source, destination) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  SwapContents(result);
  return korvel::B_NO_ERROR;
}

status_t DoubleMapping::MergeRedundantRanges() {
  // Holds the entries flat: entry k has its source at 2k and its destination at 2k + 1.
  korvel::Queue<IndexRangeSet> sets;
  bool copied = (sets.EnsureSize(2 * GetNumItems()) == korvel::B_NO_ERROR);
  for (Table::Iterator it = GetIterator(kNoRegister); copied && it.HasData();) {
    const IndexRangeSet& source = *it.GetNextKey();
    const IndexRangeSet& destination = *it.GetNextValue();
    // The comparisons run only when both adds succeeded, so the last two items are this entry's
    // pair. They catch copies that came out incomplete, before anything in the table is touched.
    copied = (sets.AddTail(source) == korvel::B_NO_ERROR) &&
             (sets.AddTail(destination) == korvel::B_NO_ERROR) &&
             (sets[sets.GetNumItems() - 2] == source) &&
             (sets[sets.GetNumItems() - 1] == destination);
  }
  if (!copied || sets.GetNumItems() != 2 * GetNumItems()) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "MergeRedundantRanges:  tempLen is odd!  out of mem?\n");
    return korvel::B_ERROR;
  }
  status_t result = korvel::B_NO_ERROR;
  for (uint32 i = 0; i < sets.GetNumItems(); i++) {
    // A failed merge is remembered but does not stop the loop, so all entries still go back into
    // the table and the error is returned at the end.
    if (sets[i].MergeRedundantRanges() != korvel::B_NO_ERROR) result = korvel::B_ERROR;
  }
  // Clear keeps the entry array and the put-back entries are no more than before, so the puts
  // below take entries from the free list and cannot fail.
  Clear();
  for (uint32 i = 0; i + 1 < sets.GetNumItems(); i += 2) {
    if (Put(sets[i], sets[i + 1]) != korvel::B_NO_ERROR) result = korvel::B_ERROR;
  }
  return result;
}

korvel::String DoubleMapping::ToString(bool emptyAsStar) const {
  korvel::String result;
  bool firstEntry = true;
  for (Table::Iterator it = GetIterator(kNoRegister); it.HasData();) {
    const IndexRangeSet& source = *it.GetNextKey();
    const IndexRangeSet& destination = *it.GetNextValue();
    // The blank goes before each entry but the first, so none trails; an empty mapping gives an
    // empty string.
    if (!firstEntry) result += " ";
    firstEntry = false;
    result += "(";
    result += source.ToString(emptyAsStar, true);
    result += ")->(";
    result += destination.ToString(emptyAsStar, true);
    result += ")";
  }
  return result;
}

void DoubleMapping::PrintToStream() const {
  // The temporary string lives until printf returns, so the pointer from Cstr stays valid for the
  // call.
  std::printf("DoubleMapping: [%s]\n", ToString(true).Cstr());
}

}  // namespace vexo
