/*
 * Ties the general object menu to cue lists: the constructor passes it their path, label and
 * items, and CreateObject makes the objects.
 */
#include "app/widgets/CueListMenuWidget.h"

#include <new>

#include "app/db/VexoCueList.h"
#include "korvel/system/Log.h"

namespace vexo {

CueListMenuWidget::CueListMenuWidget(IControlPointValueUpdateGateway* mixerGateway,
                                     IAutomationUpdateGateway* projectGateway, QWidget* parent)
    : VexoMenuWidget(mixerGateway, nullptr, 0, korvel::String("default/cuelists/*"), tr("Cue List"),
                     true, projectGateway, kCueListMenuItems, parent) {}

VexoDBObject* CueListMenuWidget::CreateObject() const {
  // The nothrow form gives null instead of throwing, which the check below needs.
  VexoDBObject* list = new (std::nothrow) VexoCueList;
  if (list == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return list;
}

}  // namespace vexo
