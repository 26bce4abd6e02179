// ReferencesMenu.h: a popup menu listing where one project object is used: for a cue, the cue
// lists whose entries play it; for a subcue, the cues whose subcue entries use it. It asks the
// project server for the referencing entries ("rm_ent"), then for the containers holding them
// ("rm_val"), and shows a disabled waiting item until the answers are in. Items are labelled
// "#<id>: <name>", sorted by name, and carry the container's id, which the popup result reports.
//
// A menu closed without a choice cancels both requests and, when made to delete itself, goes;
// a reply arriving after it was closed is ignored (it never pops up again by itself).
// GUI thread only; the project gateway calls back on it.
#ifndef VEXO_WIDGETS_REFERENCESMENU_H
#define VEXO_WIDGETS_REFERENCESMENU_H

#include <utility>
#include <vector>

#include "app/gateways/AutomationUpdateGateway.h"
#include "app/qtsupport/VexoPopupMenu.h"

namespace vexo {

class ReferencesMenu : public VexoPopupMenu, public IAutomationSubscriber {
  Q_OBJECT

 public:
  // gateway may be null (the requests then go to the dummy gateway, which never answers).
  ReferencesMenu(IAutomationUpdateGateway* gateway, bool isCue, long objectID,
                 bool deleteWhenDone, QObject* target, const char* slot, QWidget* parent);
  ~ReferencesMenu() override;

  void AutomationNodesRequestReturned(const korvel::String& tag,
                                      const korvel::MessageRef& results) override;

  int32 GetObjectID() const { return _objectID; }
  // "default/cuelists/" for a cue, "default/cues/" for a subcue.
  const korvel::String& GetContainerPrefix() const { return _prefix; }
  // The first referencing entry found in container id (-1 when none was or id is not listed).
  int32 GetFirstEntryFor(int32 id) const;
  // True once the operator closed the menu (chosen or not).
  bool IsClosed() const { return _closed; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void RequestEntries();
  void EntriesReturned(const korvel::MessageRef& results);
  void ContainersReturned(const korvel::Message& results);
  void ShowOnly(const QString& text);
  void ClosedWithoutChoice();

  const int32 _objectID;
  const bool _isCue;
  const bool _deleteWhenDone;
  korvel::String _prefix;
  // Container id -> first referencing entry number (-1 when the path had none), in reply order.
  std::vector<std::pair<int32, int32>> _found;
  bool _refilling = false;
  bool _closed = false;
  bool _chosen = false;
};

// Helpers of the menu, open to its tests.
namespace references_menu {

// Reads the container id and entry number from a node path below prefix
// ("<prefix>12/I5" -> 12 and 5, "<prefix>12" -> 12 and -1); false when path is not below prefix
// or holds no decimal id there.
bool ParseReferencePath(const char* path, const char* prefix, int32& containerID, int32& entry);

// The label order: from the first ':' on when both labels hold one, else the whole labels
// (byte order).
bool LabelLess(const QByteArray& a, const QByteArray& b);

}  // namespace references_menu

}  // namespace vexo

#endif
