// The object menu in a console window connected to the simulator's cued and mixerd, run as
// processes on a free instance: New stores an automatically named cue list, which comes back
// selected with the rename dialog open; the new name and a duplicate come back from the server.
#include <gtest/gtest.h>

#include <QPushButton>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>

#include "app/db/VexoCueList.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/widgets/VexoMenuWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace testing {
namespace {

class ServerCueListMenu : public VexoMenuWidget {
 public:
  explicit ServerCueListMenu(VexoStandardWindow& w)
      : VexoMenuWidget(w.GetMixerControlPointGateway(), nullptr, 0,
                       korvel::String("default/cuelists/*"), QStringLiteral("Cue List"), true,
                       w.GetProjectGateway(), 0xF1 | kMenuItemObjects, &w) {}
  VexoDBObject* CreateObject() const override { return new (std::nothrow) VexoCueList; }
  int32 GetEditAccessCode() const override { return -1; }
  // The last value the mixer reported for the selection's control point (-3 before the first;
  // the mixer does not echo this console's own sets).
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override {
    VexoMenuWidget::ControlPointValueUpdated(address, value);
    reported = (value.GetType() == CPV_TYPE_INT32) ? value.GetInt32() : -2;
  }
  int32 reported = -3;
  // What a failed wait prints besides the servers' outputs.
  std::string State() const {
    return "objects " + std::to_string(GetNumObjects()) + ", selected " +
           std::to_string(GetSelectedObject()) + ", mixer's last value " +
           std::to_string(reported) + "\n";
  }
};

class MenuWidgetConsoleTest : public WindowLinksTest {};

TEST_F(MenuWidgetConsoleTest, NewRenameAndDuplicateGoThroughCued) {
  if (RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  // The edits start once the frame holds the project: loading it late, the frame reports the
  // active list again, which would move the menu's selection.
  {
    const ProjectChecksumFields checksums(_w->GetMixerControlPointGateway(), _w.get());
    ASSERT_TRUE(WaitUntil(*_servers, [&] { return checksums.Same(); }, 30000))
        << _servers->Outputs();
  }
  ServerCueListMenu menu(*_w);
  menu.SetBaseAddress(ControlPointAddress(kz::Automation, kz::Active, kz::CueList, kz::ID, 0));
  // A new project holds one cue list (the selection then follows the mixer's control point).
  // The mixer's value must be in before the edits, or a late one would move the selection; the
  // first list is then chosen as the operator would (the mixer's value may have replaced the
  // automatic choice when the project's list came first).
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return (menu.GetNumObjects() == 1) && (menu.reported != -3);
  })) << menu.State() << _servers->Outputs();
  // The lowest id the menu lists other than those given (-1 for none).
  const auto firstListedExcept = [&](std::initializer_list<int32> except) {
    for (int32 i = 0; i <= 16383; i++) {
      if ((std::find(except.begin(), except.end(), i) == except.end()) &&
          (menu.GetObjectByID(i) != nullptr)) {
        return i;
      }
    }
    return -1;
  };
  const int32 only = firstListedExcept({});
  ASSERT_GE(only, 0);
  menu.SetSelectedObjectAux(only, true);
  ASSERT_EQ(only, menu.GetSelectedObject());
  const int32 first = menu.GetSelectedObject();
  ASSERT_NE(nullptr, menu.GetMenuItemID(1));
  menu.GetMenuItemID(1)->trigger();
  VexoInputDialog* dialog = nullptr;
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    dialog = menu.findChild<VexoInputDialog*>();
    return (menu.GetNumObjects() == 2) && (dialog != nullptr) &&
           (menu.GetSelectedObject() != first) &&
           (menu.GetObjectByID(menu.GetSelectedObject()) != nullptr);
  })) << menu.State() << _servers->Outputs();
  const int32 id = menu.GetSelectedObject();
  const QString autoName = QStringLiteral("Cue List %1").arg(id);
  EXPECT_STREQ(autoName.toUtf8().constData(), menu.GetObjectByID(id)->GetName().Cstr());
  EXPECT_EQ(autoName, dialog->GetLineEdit()->text());

  dialog->GetLineEdit()->setText(QStringLiteral("Main Show"));
  dialog->GetOkayButton()->click();
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    const VexoDBObject* o = menu.GetObjectByID(id);
    return (o != nullptr) && (o->GetName() == "Main Show");
  })) << menu.State() << _servers->Outputs();

  menu.GetMenuItemID(64)->trigger();
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return menu.GetNumObjects() == 3; }))
      << menu.State() << _servers->Outputs();
  EXPECT_NE(id, menu.GetSelectedObject()) << "the copy is selected when it arrives";
  menu.popup(QPoint(20, 20));
  menu.grab().save(ScreenshotPath(QStringLiteral("object-menu-on-cued.png")));
  menu.hide();
  for (QWidget* d : menu.findChildren<VexoInputDialog*>()) d->close();

  // The frame takes the project late under load and may report no active list meanwhile,
  // which moves the selection; the copy is chosen again right before its deletion.
  const int32 copy = firstListedExcept({only, id});
  ASSERT_GE(copy, 0);
  menu.SetSelectedObject(copy);
  menu.GetMenuItemID(32)->trigger();
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return (menu.GetNumObjects() == 2) && (menu.GetObjectByID(copy) == nullptr);
  })) << menu.State() << _servers->Outputs();
  EXPECT_NE(copy, menu.GetSelectedObject());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
