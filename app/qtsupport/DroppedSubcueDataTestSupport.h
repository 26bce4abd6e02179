// DroppedSubcueDataTestSupport.h: for the tests of subcue drops: drag data around a message, a
// widget's value archive holding two fader levels, and stored or dragged payloads.
#ifndef VEXO_QTSUPPORT_DROPPEDSUBCUEDATATESTSUPPORT_H
#define VEXO_QTSUPPORT_DROPPEDSUBCUEDATATESTSUPPORT_H

#include <gtest/gtest.h>

#include <QMimeData>
#include <memory>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/DroppedSubcueData.h"
#include "app/util/SetsCommand.h"

namespace vexo {
namespace testing {

// The program's drag data holding msg, from source 7 under the type key "k".
inline std::unique_ptr<QMimeData> Drag(const korvel::Message& msg) {
  return std::unique_ptr<QMimeData>(CreateMimeData(7, "k", msg, QString()));
}

// A widget's value archive holding two fader levels in a nested 'cclA' sets command.
inline korvel::Message WidgetValueArchive() {
  ListAddressSet addresses(ControlPointAddress(kz::Input, kz::Level, 1),
                           ControlPointAddress(kz::Input, kz::Level, 2));
  ListValueSet values;
  ControlPointValue v;
  v.SetFloat(-6.0f);
  EXPECT_EQ(values.AddValue(v), korvel::B_NO_ERROR);
  korvel::Message archive(korvel::FourCC("vt4v"));
  EXPECT_EQ(archive.AddMessage("subval",
                               MakeSetsCommand(SUBCUE_VALUES_COMMAND_CODE, &addresses, &values)),
            korvel::B_NO_ERROR);
  return archive;
}

// An externals (what 1 or 'dbou') or else SyncMap payload archive under the what code what.
inline korvel::Message StoredPayload(uint32 what) {
  korvel::Message msg;
  if (what == kSubcueTypeExternals || what == korvel::FourCC("dbou")) {
    EXPECT_EQ(SysexSubcueData().SaveToArchive(msg), korvel::B_NO_ERROR);
  } else {
    SyncMapData sync;
    EXPECT_EQ(sync.SaveToArchive(msg), korvel::B_NO_ERROR);
  }
  msg.what = what;
  return msg;
}

}  // namespace testing
}  // namespace vexo

#endif
