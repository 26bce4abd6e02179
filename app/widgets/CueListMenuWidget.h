// CueListMenuWidget.h: the cue list window's menu of the project's cue lists. It lists every
// cue list as a choice and offers New (auto-named), Rename, Duplicate, Delete, Lock and Unlock
// on the chosen one; it has no recall, enable or disable items. Editing needs right 26 ("Edit Cue
// Lists"). GUI thread only; the gateways are not owned and must outlive the menu.
#ifndef VEXO_WIDGETS_CUELISTMENUWIDGET_H
#define VEXO_WIDGETS_CUELISTMENUWIDGET_H

#include "app/widgets/VexoMenuWidget.h"

namespace vexo {

// The fixed items (New, Rename, Duplicate, Delete, Lock and Unlock) and the cue list choices.
constexpr uint32 kCueListMenuItems = kMenuItemNew | kMenuItemRename | kMenuItemDelete |
                                     kMenuItemDuplicate | kMenuItemLockUnlock | kMenuItemObjects;
// The right that editing cue lists needs.
constexpr int32 kEditCueListsAccessCode = 26;

class CueListMenuWidget : public VexoMenuWidget {
 public:
  // The cue lists of "default/cuelists/*" on projectGateway; mixerGateway may be null.
  CueListMenuWidget(IControlPointValueUpdateGateway* mixerGateway,
                    IAutomationUpdateGateway* projectGateway, QWidget* parent);

  // A new empty cue list, or null (logged) without memory.
  VexoDBObject* CreateObject() const override;
  int32 GetEditAccessCode() const override { return kEditCueListsAccessCode; }
};

}  // namespace vexo

#endif
