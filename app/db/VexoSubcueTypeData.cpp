// VexoSubcueTypeData.cpp: a subcue type's control-point sets and per-category index selections.
#include "app/db/VexoSubcueTypeData.h"

#include "app/db/ArchiveFields.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

const char* const VEXO_SUBCUE_TYPE_DATA_FIELD_PARAMETER_SETS = "cps_ps";
const char* const VEXO_SUBCUE_TYPE_DATA_FIELD_SELECTORS = "cps_cs";

VexoSubcueTypeData::~VexoSubcueTypeData() = default;

// Builds a nested message of selectors beside the list of set IDs. A failure midway leaves in the
// archive what was already added, so a caller should drop the archive on B_ERROR.
status_t VexoSubcueTypeData::SaveToArchive(Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Repeated adds under one name append values, which keeps the list order. An empty list writes
  // no field at all.
  for (uint32 i = 0; i < _parameterSetIDs.GetNumItems(); i++) {
    if (archive.AddInt32(VEXO_SUBCUE_TYPE_DATA_FIELD_PARAMETER_SETS, _parameterSetIDs[i]) !=
        B_NO_ERROR) {
      return B_ERROR;
    }
  }
  MessageRef selectors = korvel::GetMessageFromPool();
  if (!selectors.IsValid()) return B_ERROR;
  // The message is attached while still empty and filled afterwards through the same reference.
  // This relies on the archive holding that very object, and so does the state message added
  // below.
  if (archive.AddMessage(VEXO_SUBCUE_TYPE_DATA_FIELD_SELECTORS, selectors) != B_NO_ERROR) {
    return B_ERROR;
  }
  const IAddressProtocolTranslator* nullTranslator = &ControlPointAddress::GetNullTranslator();
  // The loop has no step of its own: the two GetNext calls move the walk on, so each must run
  // exactly once per pass. The table must not change during the walk.
  for (auto it = _selectors.GetIterator(kUnchangingTableWalk); it.HasData();) {
    const ControlPointAddress& address = *it.GetNextKey();
    const SelectorSavedState& state = *it.GetNextValue();
    MessageRef stateMsg = korvel::GetMessageFromPool();
    if (!stateMsg.IsValid()) return B_ERROR;
    const String name = address.ToString(false, nullTranslator);
    // An address without a text form fails the whole save, since its state could not be found
    // again by name.
    if (name.IsEmpty() || selectors->AddMessage(name, stateMsg) != B_NO_ERROR) return B_ERROR;
    if (state.SaveToArchive(*stateMsg) != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t VexoSubcueTypeData::SetFromArchive(const Message& archive) {
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Cleared only after the base has accepted the archive, so a refused one costs nothing, while an
  // accepted one never mixes with old entries.
  _parameterSetIDs.Clear();
  _selectors.Clear();
  int32 id = 0;
  for (uint32 i = 0;
       archive.FindInt32(VEXO_SUBCUE_TYPE_DATA_FIELD_PARAMETER_SETS, i, id) == B_NO_ERROR; i++) {
    if (_parameterSetIDs.AddTail(id) != B_NO_ERROR) return B_ERROR;
  }
  MessageRef selectors;
  // Lacking selectors is no error: the set IDs read so far stand and the table stays empty.
  if (archive.FindMessage(VEXO_SUBCUE_TYPE_DATA_FIELD_SELECTORS, 0, selectors) != B_NO_ERROR) {
    return B_NO_ERROR;
  }
  const IAddressProtocolTranslator* nullTranslator = &ControlPointAddress::GetNullTranslator();
  for (auto it = selectors->GetFieldNameIterator(korvel::TYPE_CODE_MESSAGE);;) {
    const String* name = it.GetNextFieldNameString();
    if (name == nullptr) break;
    ControlPointAddress address;
    // An unreadable name, like an unreadable state below, drops only its own selector; the walk
    // goes on with the next name.
    if (address.FromString(*name, false, nullTranslator) != B_NO_ERROR) continue;
    MessageRef stateMsg;
    // Takes only the first message under a name; further values in the same field are ignored.
    if (selectors->FindMessage(*name, 0, stateMsg) != B_NO_ERROR) continue;
    SelectorSavedState state;
    if (state.SetFromArchive(*stateMsg) != B_NO_ERROR) continue;
    if (_selectors.Put(address, state) != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

bool VexoSubcueTypeData::IsEqualTo(const VexoDBObject& other) const {
  const VexoSubcueTypeData* d = dynamic_cast<const VexoSubcueTypeData*>(&other);
  if (d == nullptr || !VexoDBObject::IsEqualTo(other)) return false;
  // Order counts: the lists 1, 2 and 2, 1 are different.
  if (_parameterSetIDs != d->_parameterSetIDs) return false;
  // Equal sizes let one walk be enough. Keys are unique, so if every address here is found in the
  // other table, that table has no extra ones; without this test, A and B would match A, B and C.
  if (_selectors.GetNumItems() != d->_selectors.GetNumItems()) return false;
  for (auto it = _selectors.GetIterator(kUnchangingTableWalk); it.HasData();) {
    const ControlPointAddress& address = *it.GetNextKey();
    const SelectorSavedState& mine = *it.GetNextValue();
    // Looks up by address, so the order in which the selectors were added does not matter.
    const SelectorSavedState* theirs = d->_selectors.GetValue(address);
    if (theirs == nullptr || theirs->channelSetID != mine.channelSetID ||
        theirs->manualRanges != mine.manualRanges) {
      return false;
    }
  }
  return true;
}

}  // namespace vexo
