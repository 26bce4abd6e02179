/*
 * Keeps four tables keyed by control point address and moves them to and from a message archive.
 * Two tables map an address straight to a range set or a message; the other two map it to a
 * mapping of pairs, which is archived one level deeper as numbered fields. Saving and loading
 * share the helpers for entry and pair names, so both sides must change together. Loading empties
 * the tables first and then skips whatever does not read, while saving stops at the first failure.
 */
#include "app/controlpoints/Config.h"

#include <cstdio>

#include "app/controlpoints/AddressProtocolTranslator.h"

namespace vexo {

namespace {

// These names are part of the archive format. If one changes, SetFromArchive no longer finds that
// table in archives already saved and leaves it empty without an error.
const char* const kSingleName = "single";
const char* const kDoubleName = "double";
const char* const kSingleValueRangeName = "singlevr";
const char* const kDoubleValueRangeName = "doublevr";

// Field-name walks here only read, so their iterators need not register with the message.
constexpr uint32 kDoNotRegister = 2;

// The iterator is not registered with the table, so entries must not be added or removed while the
// walk goes on. Changing a value inside its entry is fine.
template <typename Table>
typename Table::Iterator ReadOnlyWalk(const Table& table) {
  return table.GetIterator(Table::Iterator::HTIT_FLAG_NOREGISTER);
}

// Archives key entries by address written as numbers, so that they read back whatever keyword
// translator either side uses.
korvel::String EntryName(const ControlPointAddress& address) {
  return address.ToString(false, &ControlPointAddress::GetNullTranslator());
}

// Must pass the same flag and null translator as EntryName; otherwise a saved name could fail to
// read or give another address.
status_t ParseEntryName(const korvel::String& name, ControlPointAddress& address) {
  return address.FromString(name, false, &ControlPointAddress::GetNullTranslator());
}

korvel::String PairFieldName(char prefix, uint32 i) {
  // Prefix, at most ten digits and the closing zero take 12 bytes, so 16 hold any i.
  // PairFieldName('f', 0) gives "f0".
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%c%lu", prefix, static_cast<unsigned long>(i));
  return korvel::String(buf);
}

// Any type counts as present. A pair of the wrong type therefore does not end the list in
// ReadPairedMappings; it is left to readPair to turn down.
bool HasField(const korvel::Message& msg, const korvel::String& name) {
  return msg.GetNumValuesInName(name, korvel::TYPE_CODE_ANY) > 0;
}

void ReadSingleMappings(const korvel::Message& sub, Config::SingleMappingTable& table) {
  // Takes fields of any type, since the range set itself decides how it is stored under the name.
  korvel::MessageFieldNameIterator names(sub, korvel::TYPE_CODE_ANY, kDoNotRegister);
  for (const korvel::String* name; (name = names.GetNextFieldNameString()) != nullptr;) {
    ControlPointAddress address;
    IndexRangeSet ranges;
    if (ParseEntryName(*name, address) != korvel::B_NO_ERROR ||
        ranges.SetFromArchive(*name, sub) != korvel::B_NO_ERROR) {
      // One bad entry costs only itself; the rest of the table is still read.
      continue;
    }
    (void)table.Put(address, ranges);
  }
}

// Reads a table of paired mappings: each entry a sub-message of pairs "f<i>" -> "t<i>", read
// from 0 up to the first pair that is not there in full. readPair reads one pair into the
// mapping and leaves it as it is when the pair does not read.
template <typename Mapping, typename Table, typename ReadPair>
void ReadPairedMappings(const korvel::Message& sub, Table& table, ReadPair readPair) {
  // Each mapping is a sub-message, so fields of other types are passed over here.
  korvel::MessageFieldNameIterator names(sub, korvel::TYPE_CODE_MESSAGE, kDoNotRegister);
  for (const korvel::String* name; (name = names.GetNextFieldNameString()) != nullptr;) {
    ControlPointAddress address;
    korvel::MessageRef pairs;
    if (ParseEntryName(*name, address) != korvel::B_NO_ERROR ||
        sub.FindMessage(*name, 0, pairs) != korvel::B_NO_ERROR) {
      continue;
    }
    // A new mapping for each entry, as the table keeps a reference to it. When memory runs out,
    // the entry is dropped with a warning and reading goes on.
    korvel::Ref<Mapping> mapping(korvel::TryNew<Mapping>());
    if (!mapping.IsValid()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      continue;
    }
    for (uint32 i = 0;; i++) {
      const korvel::String from = PairFieldName('f', i), to = PairFieldName('t', i);
      // No number of pairs is stored, so the first gap is the end: with f0, t0, f2 and t2 present,
      // only pair 0 is read. The saving code must number its pairs without gaps.
      if (!HasField(*pairs, from) || !HasField(*pairs, to)) break;
      // A pair that is present but does not read is passed over and counting goes on, so a bad t1
      // still lets pair 2 in. An entry without any pair becomes an empty mapping.
      readPair(*pairs, from, to, *mapping);
    }
    (void)table.Put(address, mapping);
  }
}

void ReadDoubleMappings(const korvel::Message& sub, Config::DoubleMappingTable& table) {
  ReadPairedMappings<DoubleMapping>(
      sub, table,
      [](const korvel::Message& pairs, const korvel::String& from, const korvel::String& to,
         DoubleMapping& mapping) {
        // Both halves are read into locals before the Put, so half a pair never reaches the
        // mapping.
        IndexRangeSet source, destination;
        if (source.SetFromArchive(from, pairs) == korvel::B_NO_ERROR &&
            destination.SetFromArchive(to, pairs) == korvel::B_NO_ERROR) {
          (void)mapping.Put(source, destination);
        }
      });
}

void ReadSingleValueRangeMappings(const korvel::Message& sub,
                                  Config::SingleValueRangeTable& table) {
  // The message goes into the table as it is, with no look at its contents.
  korvel::MessageFieldNameIterator names(sub, korvel::TYPE_CODE_MESSAGE, kDoNotRegister);
  for (const korvel::String* name; (name = names.GetNextFieldNameString()) != nullptr;) {
    ControlPointAddress address;
    korvel::MessageRef message;
    if (ParseEntryName(*name, address) != korvel::B_NO_ERROR ||
        sub.FindMessage(*name, 0, message) != korvel::B_NO_ERROR) {
      continue;
    }
    (void)table.Put(address, message);
  }
}

void ReadDoubleValueRangeMappings(const korvel::Message& sub,
                                  Config::DoubleValueRangeTable& table) {
  ReadPairedMappings<DoubleValueRangeMapping>(
      sub, table,
      [](const korvel::Message& pairs, const korvel::String& from, const korvel::String& to,
         DoubleValueRangeMapping& mapping) {
        // Here the "f" half is a range set and the "t" half a whole message.
        IndexRangeSet ranges;
        korvel::MessageRef message;
        if (ranges.SetFromArchive(from, pairs) == korvel::B_NO_ERROR &&
            pairs.FindMessage(to, 0, message) == korvel::B_NO_ERROR) {
          (void)mapping.Put(ranges, message);
        }
      });
}

// Adds to dest one sub-message of pairs for each entry of a table of paired mappings, named by
// the entry's address; a null mapping gets an empty one. savePairs writes one mapping's pairs.
// -1 on the first failure.
template <typename Table, typename SavePairs>
status_t SavePairedMappings(const Table& table, korvel::Message& dest, SavePairs savePairs) {
  // The loop has no step of its own: taking the key and the value moves the walk on, so each turn
  // must take both once.
  for (typename Table::Iterator it = ReadOnlyWalk(table); it.HasData();) {
    const korvel::String name = EntryName(*it.GetNextKey());
    const auto& mapping = *it.GetNextValue();
    korvel::MessageRef pairs = korvel::GetMessageFromPool(0);
    if (!pairs.IsValid()) return korvel::B_ERROR;
    // A null mapping leaves pairs empty. ReadPairedMappings turns that into an empty mapping, so a
    // null does not come back as null.
    if (mapping.IsValid() && savePairs(*mapping, *pairs) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    // Added only once it is filled, so dest never gets an entry whose pairs failed to save
    // halfway.
    if (dest.AddMessage(name, pairs) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// Adds an empty pooled message to archive under name; null when that fails.
korvel::MessageRef AddSubMessage(korvel::Message& archive, const char* name) {
  // SaveToArchive fills the message after it has been added, so it relies on the archive and the
  // returned reference sharing one message.
  korvel::MessageRef sub = korvel::GetMessageFromPool(0);
  if (!sub.IsValid() || archive.AddMessage(name, sub) != korvel::B_NO_ERROR) {
    return korvel::MessageRef();
  }
  return sub;
}

}  // namespace

// Null when the address has no entry. The pointer leads into the table, so it must not be kept
// across SetFromArchive, which clears the table.
const IndexRangeSet* Config::GetSingleMapping(const ControlPointAddress& address) const {
  return _singleMappings.GetValue(address);
}

// The returned reference keeps the mapping alive even after the table is cleared. It is null both
// for an address without an entry and for an entry that holds a null mapping.
DoubleMappingRef Config::GetDoubleMapping(const ControlPointAddress& address) const {
  const DoubleMappingRef* mapping = _doubleMappings.GetValue(address);
  return (mapping != nullptr) ? *mapping : DoubleMappingRef();
}

status_t Config::SetFromArchive(const korvel::Message& archive) {
  // Cleared before anything is read, so a table that the archive lacks ends up empty instead of
  // keeping its old entries.
  _singleMappings.Clear();
  _doubleMappings.Clear();
  _singleValueRangeMappings.Clear();
  _doubleValueRangeMappings.Clear();

  // One reference serves all four lookups. Each use depends on its own FindMessage succeeding, or
  // the previous table's message could be read again.
  korvel::MessageRef sub;
  if (archive.FindMessage(kSingleName, 0, sub) == korvel::B_NO_ERROR) {
    ReadSingleMappings(*sub, _singleMappings);
  }
  if (archive.FindMessage(kDoubleName, 0, sub) == korvel::B_NO_ERROR) {
    ReadDoubleMappings(*sub, _doubleMappings);
  }
  if (archive.FindMessage(kSingleValueRangeName, 0, sub) == korvel::B_NO_ERROR) {
    ReadSingleValueRangeMappings(*sub, _singleValueRangeMappings);
  }
  if (archive.FindMessage(kDoubleValueRangeName, 0, sub) == korvel::B_NO_ERROR) {
    ReadDoubleValueRangeMappings(*sub, _doubleValueRangeMappings);
  }
  // Missing tables and skipped entries are not reported: an archive with none of the four names
  // gives an empty Config and success.
  return korvel::B_NO_ERROR;
}

status_t Config::SaveToArchive(korvel::Message& archive) const {
  // All four sub-messages go in up front, even for empty tables. After a failure the archive keeps
  // whatever was added so far, so the caller should not use it as a complete one.
  const korvel::MessageRef single = AddSubMessage(archive, kSingleName);
  if (!single.IsValid()) return korvel::B_ERROR;
  const korvel::MessageRef dbl = AddSubMessage(archive, kDoubleName);
  if (!dbl.IsValid()) return korvel::B_ERROR;
  const korvel::MessageRef singleVR = AddSubMessage(archive, kSingleValueRangeName);
  if (!singleVR.IsValid()) return korvel::B_ERROR;
  const korvel::MessageRef doubleVR = AddSubMessage(archive, kDoubleValueRangeName);
  if (!doubleVR.IsValid()) return korvel::B_ERROR;

  for (SingleMappingTable::Iterator it = ReadOnlyWalk(_singleMappings); it.HasData();) {
    const korvel::String name = EntryName(*it.GetNextKey());
    // The entry name is also the field under which the range set saves itself, as
    // ReadSingleMappings expects.
    if (it.GetNextValue()->SaveToArchive(name, *single) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }

  const status_t doubleSaved = SavePairedMappings(
      _doubleMappings, *dbl, [](const DoubleMapping& mapping, korvel::Message& pairs) -> status_t {
        // Goes up with every pair, since a pair either saves both halves or ends the whole save.
        // Two pairs give f0, t0, f1, t1.
        uint32 i = 0;
        // The table type is spelled out so that the mapping is walked as that table; deduction
        // would take DoubleMapping itself as the type.
        for (DoubleMapping::Table::Iterator p = ReadOnlyWalk<DoubleMapping::Table>(mapping);
             p.HasData(); i++) {
          if (p.GetNextKey()->SaveToArchive(PairFieldName('f', i), pairs) != korvel::B_NO_ERROR ||
              p.GetNextValue()->SaveToArchive(PairFieldName('t', i), pairs) != korvel::B_NO_ERROR) {
            return korvel::B_ERROR;
          }
        }
        return korvel::B_NO_ERROR;
      });
  if (doubleSaved != korvel::B_NO_ERROR) return korvel::B_ERROR;

  for (SingleValueRangeTable::Iterator it = ReadOnlyWalk(_singleValueRangeMappings);
       it.HasData();) {
    const korvel::String name = EntryName(*it.GetNextKey());
    const korvel::MessageRef& message = *it.GetNextValue();
    // An address with a null message is left out, so it is gone after a save and a load. The
    // paired tables keep such an address with an empty mapping.
    if (message.IsValid() && singleVR->AddMessage(name, message) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }

  return SavePairedMappings(
      _doubleValueRangeMappings, *doubleVR,
      [](const DoubleValueRangeMapping& mapping, korvel::Message& pairs) -> status_t {
        uint32 i = 0;
        for (DoubleValueRangeMapping::Table::Iterator p =
                 ReadOnlyWalk<DoubleValueRangeMapping::Table>(mapping);
             p.HasData();) {
          // Key and value are both taken before the null check, so the continue still moves the
          // walk on.
          const IndexRangeSet& ranges = *p.GetNextKey();
          const korvel::MessageRef& message = *p.GetNextValue();
          // Skipped before i goes up, to keep the numbers without gaps. With A, a null and B, A is
          // saved as f0/t0 and B as f1/t1; if the null used up 1, the reader would stop there and
          // lose B.
          if (!message.IsValid()) continue;
          if (ranges.SaveToArchive(PairFieldName('f', i), pairs) != korvel::B_NO_ERROR ||
              pairs.AddMessage(PairFieldName('t', i), message) != korvel::B_NO_ERROR) {
            return korvel::B_ERROR;
          }
          i++;
        }
        return korvel::B_NO_ERROR;
      });
}

void Config::MergeRedundantRanges() {
  // The key is taken only to keep step with the value. Merging changes the range set inside its
  // entry and leaves the table's keys alone, which the unregistered walk needs.
  for (SingleMappingTable::Iterator it = ReadOnlyWalk(_singleMappings); it.HasData();) {
    (void)it.GetNextKey();
    (void)it.GetNextValue()->MergeRedundantRanges();
  }
  for (DoubleMappingTable::Iterator it = ReadOnlyWalk(_doubleMappings); it.HasData();) {
    (void)it.GetNextKey();
    const DoubleMappingRef& mapping = *it.GetNextValue();
    // The mapping is changed in place, so whoever holds it from GetDoubleMapping sees the merged
    // ranges too.
    if (mapping.IsValid()) (void)mapping->MergeRedundantRanges();
  }
}

void Config::PrintToStream() const {
  std::printf("Config %p\n", static_cast<const void*>(this));
  std::printf("Single mappings (%lu):\n",
              static_cast<unsigned long>(_singleMappings.GetNumItems()));
  for (SingleMappingTable::Iterator it = ReadOnlyWalk(_singleMappings); it.HasData();) {
    // Uses the default form of ToString rather than EntryName, so what is printed here need not
    // match the names in an archive.
    const korvel::String address = it.GetNextKey()->ToString();
    std::printf("%s -> %s\n", address.Cstr(), it.GetNextValue()->ToString(true, false).Cstr());
  }
  std::printf("Double mappings (%lu):\n",
              static_cast<unsigned long>(_doubleMappings.GetNumItems()));
  for (DoubleMappingTable::Iterator it = ReadOnlyWalk(_doubleMappings); it.HasData();) {
    std::printf("  %s ->\n", it.GetNextKey()->ToString().Cstr());
    const DoubleMappingRef& mapping = *it.GetNextValue();
    // A null mapping shows as its address line with nothing below it.
    if (mapping.IsValid()) mapping->PrintToStream();
  }
  std::printf("Single value-range mappings (%lu):\n",
              static_cast<unsigned long>(_singleValueRangeMappings.GetNumItems()));
  for (SingleValueRangeTable::Iterator it = ReadOnlyWalk(_singleValueRangeMappings);
       it.HasData();) {
    const korvel::String address = it.GetNextKey()->ToString();
    // Prints only where the message is, not what it holds.
    std::printf("%s -> [%p]\n", address.Cstr(),
                static_cast<const void*>(it.GetNextValue()->GetItemPointer()));
  }
  std::printf("Double value-range mappings (%lu):\n",
              static_cast<unsigned long>(_doubleValueRangeMappings.GetNumItems()));
  for (DoubleValueRangeTable::Iterator it = ReadOnlyWalk(_doubleValueRangeMappings);
       it.HasData();) {
    std::printf("  %s ->\n", it.GetNextKey()->ToString().Cstr());
    const DoubleValueRangeMappingRef& mapping = *it.GetNextValue();
    if (mapping.IsValid()) mapping->PrintToStream();
  }
}

}  // namespace vexo
