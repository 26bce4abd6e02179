/*
 * Checks that a record starts with nothing present, keeps copies of the header and rights it is
 * given, and clears one without touching the other.
 */
#include "app/windows/AccessPolicyRecord.h"

#include <gtest/gtest.h>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

TEST(AccessPolicyRecordTest, KeepsItsOwnCopiesOfHeaderAndRights) {
  AccessPolicyRecordRef record(new VexoStandardWindow::AccessPolicyRecord(12));
  EXPECT_EQ(record()->GetPolicyID(), 12);
  EXPECT_FALSE(record()->HasHeader());
  EXPECT_FALSE(record()->HasRights());
  EXPECT_FALSE(record()->IsActive());
  {
    // The sources are changed or destroyed before the record is read, so a record that merely
    // referred to them would fail.
    VexoAccessPolicyHeader header;
    ASSERT_EQ(header.SetName(korvel::String("Operators")), korvel::B_NO_ERROR);
    VexoAccessPolicyData rights;
    rights.SetGrantBits(0x5);
    record()->SetHeader(header);
    record()->SetRights(rights);
    (void)header.SetName(korvel::String("changed afterwards"));
  }
  EXPECT_TRUE(record()->HasHeader());
  EXPECT_TRUE(record()->HasRights());
  EXPECT_STREQ(record()->GetHeader().GetName().Cstr(), "Operators");
  EXPECT_EQ(record()->GetRights().GetGrantBits(), 0x5u);
  record()->ClearRights();
  EXPECT_FALSE(record()->HasRights());
  // Cleared rights read as the default, with grant bits going from 0x5 to 0.
  EXPECT_EQ(record()->GetRights().GetGrantBits(), 0u);
  EXPECT_TRUE(record()->HasHeader());
}

}  // namespace
}  // namespace vexo
