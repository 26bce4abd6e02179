// ProjectWidgetTestSupport.h: the project gateway of the tests of widgets that talk to the
// project server: the recording gateway of the project fixtures that also keeps every uploaded
// value and refuses the rights of a table.
#ifndef VEXO_WIDGETS_PROJECTWIDGETTESTSUPPORT_H
#define VEXO_WIDGETS_PROJECTWIDGETTESTSUPPORT_H

#include <set>
#include <utility>
#include <vector>

// The project fixtures' recording subscriber shares its name with the control-point one.
#define RecordingSubscriber RecordingAutomationSubscriber
#include "app/automation/AutomationTestSupport.h"
#undef RecordingSubscriber

namespace vexo {
namespace testing {

class ProjectGateway : public RecordingGateway {
 public:
  status_t UploadAutomationNodeValue(const korvel::String& path, const korvel::MessageRef& value,
                                     uint32 flags, const char* before, const char* cow) override {
    uploads.push_back(value);
    return RecordingGateway::UploadAutomationNodeValue(path, value, flags, before, cow);
  }
  bool IsAccessAllowed(int32 right, const ControlPointAddress* address) const override {
    return refused.count({right, (address != nullptr) ? (*address)[0] : -1}) == 0;
  }
  std::vector<korvel::MessageRef> uploads;
  std::set<std::pair<int32, int>> refused;  // (right, first slot or -1 for no address)
};

}  // namespace testing
}  // namespace vexo

#endif
