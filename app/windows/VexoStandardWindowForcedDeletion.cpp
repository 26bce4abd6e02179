// The console window's readable names for project nodes, and the forced deletion of the items
// that the project server refused to delete.
#include <stdlib.h>

#include <QMessageBox>

#include "app/windows/VexoStandardWindow.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {

using korvel::MessageRef;
using korvel::String;

namespace {

// Patterns in the order they are tried: "subcues" before "cues", so that a subcue is never
// named a cue.
struct NodeKind {
  const char* pattern;
  const char* label;
};
// A pattern may match anywhere in the path, so "cues" also has to come before "cuelists":
// "default/cuelists/3/cues/12" is then Cue 12, not Cue List 3.
constexpr NodeKind kNodeKinds[] = {
    {"subcues", QT_TRANSLATE_NOOP("vexo::VexoStandardWindow", "Subcue")},
    {"cues", QT_TRANSLATE_NOOP("vexo::VexoStandardWindow", "Cue")},
    {"cuelists", QT_TRANSLATE_NOOP("vexo::VexoStandardWindow", "Cue List")},
    {"csets", QT_TRANSLATE_NOOP("vexo::VexoStandardWindow", "Index Set")},
    {"psets", QT_TRANSLATE_NOOP("vexo::VexoStandardWindow", "Control Point Set")},
    {"stypes", QT_TRANSLATE_NOOP("vexo::VexoStandardWindow", "Subcue Type")},
};

constexpr const char* kProjectRootMarker = "vtproj/";

// The project server's forced removal of project nodes ("!SnKy" paths, optional "removerefs").
constexpr uint32 kForceRemoveCommand = korvel::FourCC("CueH");

}  // namespace

// Writes result only on success, so the caller can try one pattern after another on the same
// string. A null pattern never fails and takes the number after the last slash.
status_t VexoStandardWindow::GetHumanReadableNodeNameAux(const String& path, const char* pattern,
                                                         const QString& label,
                                                         QString& result) const {
  int32 slash = -1;
  if (pattern != nullptr) {
    const int32 at = path.IndexOf(pattern);
    if (at < 0) return korvel::B_ERROR;
    // The number is looked for behind the pattern. "default/psets" has no slash there and counts
    // as no match.
    slash = path.IndexOf('/', static_cast<uint32>(at) + static_cast<uint32>(strlen(pattern)));
    if (slash < 0) return korvel::B_ERROR;
  } else {
    slash = path.LastIndexOf('/');
  }
  result = label;
  // Without a slash the label stands alone: "notes" gives "Item". With one, strtol() yields 0 for
  // text that is no number, so "default/notes" gives "Item 0".
  if (slash >= 0) {
    const long number = strtol(path.Cstr() + slash + 1, nullptr, 10);
    result += QString::asprintf(" %li", number);
  }
  return korvel::B_NO_ERROR;
}

QString VexoStandardWindow::GetHumanReadableNodeName(const String& path) const {
  QString name;
  for (const NodeKind& kind : kNodeKinds) {
    if (GetHumanReadableNodeNameAux(path, kind.pattern, tr(kind.label), name) ==
        korvel::B_NO_ERROR) {
      return name;
    }
  }
  (void)GetHumanReadableNodeNameAux(path, nullptr, tr("Item"), name);
  return name;
}

void VexoStandardWindow::DeletesFailedResponse(int button, const MessageRef& result) {
  if (button != QMessageBox::Yes || !result.IsValid()) return;
  MessageRef remove = korvel::GetMessageFromPool(kForceRemoveCommand);
  if (!remove.IsValid()) return;

  MessageRef checkRefs;
  String category;
  // A result without a category still goes ahead, just without "removerefs". Only a category that
  // was found but could not be added stops the deletion, before the batch is opened.
  if (result()->FindMessage("checkrefs", checkRefs) == korvel::B_NO_ERROR && checkRefs.IsValid() &&
      checkRefs()->FindString("checkrefs", category) == korvel::B_NO_ERROR &&
      remove()->AddString("removerefs", category) != korvel::B_NO_ERROR) {
    return;
  }

  IUpdateGateway* gateway = GetAutomationGateway();
  // The batch title also names the undo step on the project server.
  gateway->BeginGatewayOperationBatch(String(tr("Force-Delete Items").toUtf8().constData()));
  // The refused nodes are field names, not values. Asking for string fields only skips the
  // "checkrefs" message and the integer fields beside them.
  korvel::MessageFieldNameIterator fields(*result(), korvel::TYPE_CODE_STRING);
  const String* name;
  while ((name = fields.GetNextFieldNameString()) != nullptr) {
    // Drops the host prefix: "/h/0/vtproj/default/cues/1" becomes "default/cues/1". A path without
    // the marker stays whole, and one that ends at the marker leaves nothing to add.
    const String inProject = name->Substring(kProjectRootMarker);
    if (inProject.HasChars()) (void)remove()->AddString(korvel::PR_NAME_KEYS, inProject);
  }
  (void)gateway->SendMessageToGateway(remove, nullptr);
  (void)gateway->EndGatewayOperationBatch();
}

}  // namespace vexo
