// AutomationTagHandles.h: the tag handles of the project-tree gateways (TagHandleRegistry.h).
#ifndef VEXO_AUTOMATION_AUTOMATIONTAGHANDLES_H
#define VEXO_AUTOMATION_AUTOMATIONTAGHANDLES_H

#include "app/gateways/TagHandleRegistry.h"

namespace vexo {

class IAutomationSubscriber;
using AutomationTagHandles = TagHandleRegistry<IAutomationSubscriber>;

}  // namespace vexo

#endif
