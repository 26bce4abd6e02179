// LastGeneratedIDToken.h: the token through which one command batch names the ID that the
// project database server generates for an item created earlier in the same batch. The token of
// the type path "default/cues" is "%lgid=default_cues%": "%lgid=", the path, "%", with every '/'
// of the whole token turned into '_'.
#ifndef VEXO_DB_LASTGENERATEDIDTOKEN_H
#define VEXO_DB_LASTGENERATEDIDTOKEN_H

#include "app/db/VexoDBObject.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

// Last IDs generated in the current command batch, keyed by type path with '/' ("default/cues").
using LastGeneratedIDTable = korvel::Hashtable<korvel::String, uint32>;

// GetLastGeneratedIDTokenForType: the token for typePath (an empty String when memory runs out).
korvel::String GetLastGeneratedIDTokenForType(const korvel::String& typePath);

// ExpandLastGeneratedIDTokens: replaces, in place, every token of text whose type path has an
// entry in lastIDs by that ID in unsigned decimal, token by token from the front; the first token
// whose type has no entry stops the expansion, leaving it and every later token in the text.
// A "%lgid=" without a closing '%' is left as it is. Returns B_NO_ERROR for all of that.
// B_ERROR when a token is found and inBatch is false (logged at the critical level, text
// unchanged), or when memory runs out during a replacement.
//
// Only storage key strings and item paths of a command batch are to be passed here; user text
// such as an item's name or comment is never expanded, so that a name cannot be turned into
// another item's ID.
status_t ExpandLastGeneratedIDTokens(korvel::String& text, const LastGeneratedIDTable& lastIDs,
                                     bool inBatch);

}  // namespace vexo

#endif
