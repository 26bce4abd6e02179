// SelectDialogTestSupport.h: runs a table's select dialog over a table of cases in tests.
#ifndef VEXO_QTSUPPORT_SELECTDIALOGTESTSUPPORT_H
#define VEXO_QTSUPPORT_SELECTDIALOGTESTSUPPORT_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>

#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/VexoTableTestSupport.h"

namespace vexo {
namespace testing {

// One use of the select dialog: the table column, the match filter (kTableMatch...) and the typed
// value, and the ids the operation leaves selected.
struct SelectDialogCase {
  int column;
  uint32 match;
  const char* value;
  std::set<int> selected;
};

// Opens t's select dialog and runs each case as a new selection, checking what it selects.
inline void ExpectSelectDialogCases(VexoTableWidget& t,
                                    std::initializer_list<SelectDialogCase> cases) {
  ASSERT_EQ(0, t.SelectRequested());
  SelectFilterDialog* dlg = t.GetSelectFilterDialog();
  ASSERT_NE(nullptr, dlg);
  for (const SelectDialogCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << " filter " << c.match << " \""
                                      << c.value << "\"");
    dlg->GetColumnBox()->setCurrentIndex(c.column);
    dlg->GetFilterBox()->setCurrentIndex(static_cast<int>(c.match));
    dlg->GetValueField()->setText(QString::fromUtf8(c.value));
    t.DoSelectOperation();
    EXPECT_EQ(c.selected, SelectedIDs(t));
  }
}

}  // namespace testing
}  // namespace vexo

#endif
