/*
 * Packs an address set and a value set into one Message and turns such a Message back into sets or
 * pairs. MakeSetsCommand archives each set into a nested Message; GetAddressSet and GetValueSet
 * find those archives and leave the rebuilding to the default factories. The Unpack functions walk
 * two sets in step, while CollectSubcueValues searches nested Messages recursively and pairs the
 * sets it finds by more lenient rules.
 */
#include "app/util/SetsCommand.h"

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/ControlPointValueSetFactory.h"
#include "korvel/system/Log.h"

namespace vexo {

// The extern declarations in the header give these two constants external linkage; a
// namespace-scope const would otherwise be private to this file.
const char* const SETS_COMMAND_ADDRESS_FIELD = "a";
const char* const SETS_COMMAND_VALUE_FIELD = "v";

namespace {

// Nested Messages are followed at most this deep, so that a hostile or cyclic message cannot
// exhaust the stack.
constexpr uint32 kMaxSubcueValuesNestingDepth = 64;

// A Message with the subcue code is a leaf: its sets are read, its other fields are not searched.
// Depths 0 to 63 are processed; a call at depth 64 returns at once.
void CollectSubcueValues(const korvel::Message& msg, AddressValueTable& retTable, uint32 depth) {
  if (depth >= kMaxSubcueValuesNestingDepth) return;
  if (msg.what != SUBCUE_VALUES_COMMAND_CODE) {
    korvel::MessageFieldNameIterator it(msg, korvel::TYPE_CODE_MESSAGE);
    const korvel::String* name;
    while ((name = it.GetNextFieldNameString()) != nullptr) {
      korvel::MessageRef child;
      // A field can hold several Messages, so the index runs until the lookup fails.
      for (uint32 i = 0; msg.FindMessage(*name, i, child) == korvel::B_NO_ERROR; i++) {
        if (child()) CollectSubcueValues(*child, retTable, depth + 1);
      }
    }
    return;
  }
  ControlPointAddressSetRef addresses = GetAddressSet(msg, 0, nullptr);
  ControlPointValueSetRef values = GetValueSet(msg, 0, nullptr);
  if ((!addresses()) || (!values())) return;
  ControlPointAddressSetIterator ai;
  ControlPointValueSetIterator vi;
  if ((addresses->GetIterator(ai) != korvel::B_NO_ERROR) ||
      (values->GetIterator(vi) != korvel::B_NO_ERROR)) {
    return;
  }
  // Holds the last value yielded, so it can serve the remaining addresses once the value set has
  // ended. It stays null only if that set yields nothing at all.
  const ControlPointValue* value = nullptr;
  bool valuesEnded = false;
  const ControlPointAddress* address;
  while ((address = ai.GetNextAddress()) != nullptr) {
    // The value is taken before the read-only check, so a skipped address still uses up its value
    // and later pairs stay aligned.
    if (!valuesEnded) {
      const ControlPointValue* next = vi.GetNextValue();
      if (next != nullptr) {
        value = next;
      } else {
        valuesEnded = true;
      }
    }
    if ((value == nullptr) || IsControlPointAddressReadOnly(*address)) continue;
    // An unset value may create an entry but not overwrite one, including an entry the caller put
    // in the table beforehand.
    if ((value->GetType() == CPV_TYPE_UNSET) && retTable.ContainsKey(*address)) continue;
    (void)retTable.Put(*address, *value);
  }
}

}  // namespace

korvel::MessageRef MakeSetsCommand(uint32 what, const IControlPointAddressSet* addresses,
                                   const IControlPointValueSet* values) {
  korvel::MessageRef command = korvel::GetMessageFromPool(what);
  if (!command()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::MessageRef();
  }
  if (addresses != nullptr) {
    korvel::MessageRef archive = korvel::GetMessageFromPool(0);
    if (!archive()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::MessageRef();
    }
    // The archive starts with what code 0; SaveToArchive has to supply the type code by which the
    // factory recognizes the set.
    if ((addresses->SaveToArchive(*archive) != korvel::B_NO_ERROR) ||
        (command->AddMessage(SETS_COMMAND_ADDRESS_FIELD, archive) != korvel::B_NO_ERROR)) {
      return korvel::MessageRef();
    }
  }
  if (values != nullptr) {
    korvel::MessageRef archive = korvel::GetMessageFromPool(0);
    if (!archive()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::MessageRef();
    }
    if ((values->SaveToArchive(*archive) != korvel::B_NO_ERROR) ||
        (command->AddMessage(SETS_COMMAND_VALUE_FIELD, archive) != korvel::B_NO_ERROR)) {
      return korvel::MessageRef();
    }
  }
  return command;
}

ControlPointAddressSetRef GetAddressSet(const korvel::Message& msg, uint32 index,
                                        const char* fieldName) {
  korvel::MessageRef archive;
  if ((msg.FindMessage((fieldName != nullptr) ? fieldName : SETS_COMMAND_ADDRESS_FIELD, index,
                       archive) != korvel::B_NO_ERROR) ||
      (!archive())) {
    return ControlPointAddressSetRef();
  }
  return GetDefaultAddressSetFactory().GetControlPointAddressSet(*archive);
}

ControlPointValueSetRef GetValueSet(const korvel::Message& msg, uint32 index,
                                    const char* fieldName) {
  korvel::MessageRef archive;
  if ((msg.FindMessage((fieldName != nullptr) ? fieldName : SETS_COMMAND_VALUE_FIELD, index,
                       archive) != korvel::B_NO_ERROR) ||
      (!archive())) {
    return ControlPointValueSetRef();
  }
  return GetDefaultValueSetFactory().GetControlPointValueSet(*archive);
}

status_t UnpackAddressValuePair(const IControlPointAddressSet& addresses,
                                const IControlPointValueSet& values,
                                ControlPointAddress& retAddress, ControlPointValue& retValue) {
  ControlPointAddressSetIterator ai;
  ControlPointValueSetIterator vi;
  if ((addresses.GetIterator(ai) != korvel::B_NO_ERROR) ||
      (values.GetIterator(vi) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  const ControlPointAddress* a = ai.GetNextAddress();
  const ControlPointValue* v = vi.GetNextValue();
  // Both sets are checked before either output is written, which keeps the outputs untouched on
  // failure.
  if ((a == nullptr) || (v == nullptr)) return korvel::B_ERROR;
  retAddress = *a;
  retValue = *v;
  return korvel::B_NO_ERROR;
}

status_t UnpackAddressValuePairs(const IControlPointAddressSet& addresses,
                                 const IControlPointValueSet& values, AddressValueTable& retTable,
                                 uint32 maxPairs) {
  // Returns before the iterators are requested, so a limit of 0 succeeds even for sets that cannot
  // be walked.
  if (maxPairs == 0) return korvel::B_NO_ERROR;
  ControlPointAddressSetIterator ai;
  ControlPointValueSetIterator vi;
  if ((addresses.GetIterator(ai) != korvel::B_NO_ERROR) ||
      (values.GetIterator(vi) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  // n counts puts, not table entries: with maxPairs 2 and the same address twice, the table gains
  // at most one entry.
  for (uint32 n = 0; n < maxPairs; n++) {
    const ControlPointAddress* a = ai.GetNextAddress();
    if (a == nullptr) break;
    const ControlPointValue* v = vi.GetNextValue();
    if (v == nullptr) break;
    if (retTable.Put(*a, *v) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

void GetAddressesFromSubcueValuesMessage(const korvel::Message& msg, AddressValueTable& retTable) {
  CollectSubcueValues(msg, retTable, 0);
}

}  // namespace vexo
