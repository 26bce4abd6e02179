// CreateCommand.h: the create command of vtdo: a new project object of the kind asked for, with
// its class defaults and the command's key=value arguments, archived for the project server.
#ifndef VEXO_VTDO_CREATECOMMAND_H
#define VEXO_VTDO_CREATECOMMAND_H

#include "app/db/VexoDBObject.h"
#include "korvel/message/Message.h"
#include "korvel/util/String.h"

namespace vexo {

// What codes of the project server's create requests.
constexpr korvel::uint32 VTDO_STORE_OBJECTS_CODE = korvel::FourCC("CueB");
constexpr korvel::uint32 VTDO_APPEND_LOG_ENTRY_CODE = korvel::FourCC("CueC");
constexpr korvel::uint32 VTDO_NEW_TYPED_SUBCUE_CODE = korvel::FourCC("Cueb");

// BuildCreateObjectMessage: for a lower-cased kind and the parsed arguments (string fields), the
// archive of a new object, or for a subcue with "typeid" or "type" an empty message (the fields
// then go into request, which the server builds the subcue from). Sets request's what code:
// 'CueB', 'CueC' for a log entry, 'Cueb' for a typed subcue. A null reference for a kind that
// cannot be created (also "supportfile") or a failed allocation, archive or add.
korvel::MessageRef BuildCreateObjectMessage(const korvel::String& kind, const korvel::Message& args,
                                            korvel::Message& request);

// ArchiveNewObject: "name" and "comment" from args applied to object, then its archive in a new
// message (what code 0). A null reference when the message or the archive fails.
korvel::MessageRef ArchiveNewObject(VexoDBObject& object, const korvel::Message& args);

}  // namespace vexo

#endif
