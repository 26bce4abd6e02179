// DBObjectMessage.h: the drag and clipboard message that carries a set of project items, keyed
// by their IDs, between windows and processes. Its fields are "drg_key" (int32, one per object),
// "drg_obj" (the object's archive, value n belonging to "drg_key" value n) and at most one
// "drg_desc" (a text for menus); its what code is the type code of the last object.
#ifndef VEXO_DB_DBOBJECTMESSAGE_H
#define VEXO_DB_DBOBJECTMESSAGE_H

#include "app/db/VexoDBObject.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

// A table of objects keyed by ID; the objects are not owned by the table.
using DBObjectTable = korvel::Hashtable<int32, const VexoDBObject*>;

// A table of object archives keyed by ID; the archives are shared (counted references).
using DBObjectArchiveTable = korvel::Hashtable<int32, korvel::MessageRef>;

// MakeDBObjectMessage: a new pooled drag message holding every object of objects in the table's
// order; the caller owns the returned reference. An empty reference when the table is empty or
// any step fails (no message from the pool, an archive that cannot be written, a field that
// cannot be added). Null entries in the table count as a failure.
korvel::MessageRef MakeDBObjectMessage(const DBObjectTable& objects);

// AddDBObjectDescription: adds "drg_desc" to msg: oneItemText when msg holds exactly one
// "drg_obj" value, manyItemsText otherwise. Returns the status of adding the string.
status_t AddDBObjectDescription(korvel::Message& msg, const korvel::String& oneItemText,
                                const korvel::String& manyItemsText);

// ParseDBObjectMessage: puts every (ID, archive) pair of msg into table (the archives are shared
// with msg). Stops with B_NO_ERROR at the first missing "drg_obj" value; B_ERROR when a
// "drg_obj" value has no int32 "drg_key" at the same index or a pair cannot be put (pairs put
// before stay in the table). A later pair with an ID already present replaces the earlier one.
status_t ParseDBObjectMessage(const korvel::Message& msg, DBObjectArchiveTable& table);

// ParseDBObjectDescription: copies "drg_desc" value 0 into desc; B_ERROR (desc unchanged) when
// there is none.
status_t ParseDBObjectDescription(const korvel::Message& msg, korvel::String& desc);

}  // namespace vexo

#endif
