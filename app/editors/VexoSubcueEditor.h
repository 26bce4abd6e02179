// VexoSubcueEditor.h: what the console knows of each subcue payload type before an editor for it
// is made: its translated name and the payload of a new, empty subcue of the type.
#ifndef VEXO_EDITORS_VEXOSUBCUEEDITOR_H
#define VEXO_EDITORS_VEXOSUBCUEEDITOR_H

#include <QString>

#include "korvel/message/Message.h"

namespace vexo {

// GetVexoSubcueEditorTypeName: "Mixer Settings" (0), "Externals" (1), "SyncMap" (2),
// "Tape Loom Deck" (3), "Unknown" otherwise; translated in the context "SubcueTypes".
QString GetVexoSubcueEditorTypeName(korvel::uint32 type);

// GetSubcueDataPrototype: out = the payload of a new subcue of type: an empty Message with the
// type as what code for 0 to 2; for 3 a default deck payload on unit 0 and deck 0 archived with
// what code 3. -1 (out untouched) for any other type, or for 3 when no Message could be had or
// the payload would not archive.
korvel::status_t GetSubcueDataPrototype(int type, korvel::MessageRef& out);

}  // namespace vexo

#endif
