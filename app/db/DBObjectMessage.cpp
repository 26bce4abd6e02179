// DBObjectMessage.cpp: building and parsing the drag and clipboard message of project items.
#include "app/db/DBObjectMessage.h"

#include "app/db/ArchiveFields.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

namespace {
const char* const kDragKeyField = "drg_key";
const char* const kDragObjectField = "drg_obj";
const char* const kDragDescriptionField = "drg_desc";
}  // namespace

// Any failure returns at once and the partly filled message is released with its reference, so a
// caller gets the whole table or nothing.
MessageRef MakeDBObjectMessage(const DBObjectTable& objects) {
  if (objects.IsEmpty()) return MessageRef();
  MessageRef msg = korvel::GetMessageFromPool();
  if (!msg.IsValid()) return MessageRef();
  for (auto it = objects.GetIterator(kUnchangingTableWalk); it.HasData();) {
    const int32 id = *it.GetNextKey();
    const VexoDBObject* object = *it.GetNextValue();
    if (object == nullptr) return MessageRef();
    // Set again on each pass, so the last object in table order decides the what code.
    msg->what = object->TypeCode();
    // Each object needs a fresh archive, because SaveToArchive adds its fields to the message it
    // is given.
    MessageRef archive = korvel::GetMessageFromPool();
    if (!archive.IsValid()) return MessageRef();
    if (object->SaveToArchive(*archive) != korvel::B_NO_ERROR) return MessageRef();
    // ID and archive are added in the same pass, which keeps their value indexes equal for
    // ParseDBObjectMessage.
    if (msg->AddInt32(kDragKeyField, id) != korvel::B_NO_ERROR) return MessageRef();
    if (msg->AddMessage(kDragObjectField, archive) != korvel::B_NO_ERROR) return MessageRef();
  }
  return msg;
}

status_t AddDBObjectDescription(Message& msg, const String& oneItemText,
                                const String& manyItemsText) {
  // A message with no objects also takes the text for many items.
  const bool oneItem = msg.GetNumValuesInName(kDragObjectField, korvel::TYPE_CODE_MESSAGE) == 1;
  return msg.AddString(kDragDescriptionField, oneItem ? oneItemText : manyItemsText);
}

status_t ParseDBObjectMessage(const Message& msg, DBObjectArchiveTable& table) {
  // The archives decide where the walk ends: a missing one ends it with success, so surplus IDs
  // are ignored, while an archive without an ID is an error.
  for (uint32 n = 0;; n++) {
    MessageRef archive;
    if (msg.FindMessage(kDragObjectField, n, archive) != korvel::B_NO_ERROR) {
      return korvel::B_NO_ERROR;
    }
    int32 id = 0;
    if (msg.FindInt32(kDragKeyField, n, id) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    if (table.Put(id, archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
}

status_t ParseDBObjectDescription(const Message& msg, String& desc) {
  return msg.FindString(kDragDescriptionField, 0, desc);
}

}  // namespace vexo
