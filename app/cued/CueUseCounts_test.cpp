/*
 * Checks that a project session keeps its use counts in step with the nodes that refer to cues,
 * subcues, parameter sets and channel sets. A test writes or removes a referring node, then looks
 * in two places: the session's count tables, and the "o_uc" field that the session writes into the
 * cue or subcue referred to. The two may differ for a while, because a batch or a pending flush
 * holds back the node writes, so the order of edit, flush and check matters. The targets are
 * created before anything refers to them.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/cued/CueProjectSession.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/CuedTestSupport.h"
#include "app/db/DBTestLogCapture.h"
#include "app/db/SysexSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "korvel/system/TestSetup.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::DataNode;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;

class CueUseCountsTest : public testing::CueFixture {
 protected:
  void Put(const char* path, const MessageRef& msg) {
    // A failed ASSERT here returns from Put only; the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(0, project->SetDataNode(path, msg, true, true, false));
  }
  MessageRef WithInt(const char* field, int32 value) {
    MessageRef m = korvel::GetMessageFromPool();
    // EXPECT rather than ASSERT, since gtest's fatal checks need a function that returns void.
    EXPECT_EQ(0, m->AddInt32(field, value));
    return m;
  }
  // The "o_uc" stored in the node, 0 when absent, -1 without node.
  int32 StoredCount(const char* path) const {
    const DataNode* n = project->GetDataNode(path);
    if (n == nullptr) return -1;
    int32 uc = 0;
    (void)n->GetData()->FindInt32("o_uc", uc);
    return uc;
  }
  // Passes the begin or end message to the session's handler as if the console had sent it. Each
  // begin needs its end, as the nodes receive their new counts only then.
  void Batch(bool begin) {
    MessageRef m =
        korvel::GetMessageFromPool(begin ? CUE_INTERNAL_BATCH_BEGINS : CUE_INTERNAL_BATCH_ENDS);
    if (begin) {
      EXPECT_EQ(0, m->AddString(CUE_NAME_UNDO_TITLE, "Edit"));
    }
    project->MessageReceivedFromSession(*console, m, nullptr);
  }
  void SetUp() override {
    testing::CueFixture::SetUp();
    console = AddConsole("10.0.0.1");
    // Without these nodes StoredCount would give -1 instead of a count.
    for (const char* p : {"vtproj/default/cues/3", "vtproj/default/cues/4", "vtproj/default/cues/9",
                          "vtproj/default/subcues/12"}) {
      Put(p, korvel::GetMessageFromPool());
    }
  }
  testing::TestConsole* console = nullptr;
};

TEST_F(CueUseCountsTest, AMovedCueListEntryMovesOneUse) {
  Put("vtproj/default/cuelists/1/I0", WithInt("ce_cueid", 3));
  EXPECT_EQ(1, StoredCount("vtproj/default/cues/3"));
  // Overwriting the entry has to release the old reference as well as add the new one: cue 3 goes
  // from 1 to 0 and cue 4 from 0 to 1.
  Put("vtproj/default/cuelists/1/I0", WithInt("ce_cueid", 4));  // outside a batch: at once
  EXPECT_EQ(0, StoredCount("vtproj/default/cues/3"));
  // StoredCount gives 0 for a missing field and for a stored zero alike, so this separately pins
  // that an unused cue carries no "o_uc" at all.
  EXPECT_FALSE(project->GetDataNode("vtproj/default/cues/3")->GetData()->HasName("o_uc"));
  EXPECT_EQ(1, StoredCount("vtproj/default/cues/4"));

  // Inside a batch the counts are current, the nodes learn them at its end.
  Batch(true);
  Put("vtproj/default/cuelists/1/I0", WithInt("ce_cueid", 3));
  uint32_t count = 0;
  // GetValue returns a status, 0 when the id has a row, and hands the count back through its
  // second argument.
  EXPECT_EQ(0, project->GetCueUseCounts().GetValue(3, count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(0, StoredCount("vtproj/default/cues/3"));
  EXPECT_EQ(1, StoredCount("vtproj/default/cues/4"));
  Batch(false);
  EXPECT_EQ(1, StoredCount("vtproj/default/cues/3"));
  EXPECT_EQ(0, StoredCount("vtproj/default/cues/4"));

  // Removing the entry takes its use away; a console-written count comes back as the real one.
  ASSERT_EQ(0, project->RemoveDataNodes("vtproj/default/cuelists/1/I0"));
  EXPECT_EQ(0, StoredCount("vtproj/default/cues/3"));
  Put("vtproj/default/cues/3", WithInt("o_uc", 99));
  EXPECT_EQ(0, StoredCount("vtproj/default/cues/3"));
  // With one real use, the written 99 has to become 1, which shows that the session restores the
  // count and doesn't merely drop the field.
  Put("vtproj/default/cuelists/1/I1", WithInt("ce_cueid", 4));
  Put("vtproj/default/cues/4", WithInt("o_uc", 99));
  EXPECT_EQ(1, StoredCount("vtproj/default/cues/4"));
}

TEST_F(CueUseCountsTest, PayloadsCountTheirActiveReferences) {
  SysexSubcueData externals;
  // All three entries name cue 9 but only two are enabled, so the expected count is 2.
  for (bool active : {true, true, false}) {
    SysexEntryRef entry(new SysexEntry);
    entry->enabled = active;
    korvel::Queue<int32> ids;
    ASSERT_EQ(0, ids.AddTail(9));
    ASSERT_EQ(0, entry->references.Put("cue", ids));
    ASSERT_EQ(0, externals.GetEntries().AddTail(entry));
  }
  MessageRef ext = korvel::GetMessageFromPool();
  ASSERT_EQ(0, externals.SaveToArchive(*ext));
  // The payload is stored deflated, so the count also proves that references are found inside a
  // compressed Message.
  MessageRef stored = korvel::DeflateMessage(ext, 6, true);
  ASSERT_TRUE(stored.IsValid());
  Put("vtproj/default/subcues/20/scd", stored);
  EXPECT_EQ(2, StoredCount("vtproj/default/cues/9"));

  TapeloomDeckData deck;
  // Action 10 counts its argument as a subcue and action 9 as a cue, while action 1 counts
  // nothing. Of the two entries for subcue 12 one is disabled, which leaves 1; cue 4 gets 1 and
  // cue 3 none.
  const struct {
    korvel::uint8 action;
    const char* file;
    bool active;
  } entries[] = {{10, "12", true}, {10, "12", false}, {9, "4", true}, {1, "3", true}};
  korvel::uint8 id = 0;
  for (const auto& e : entries) {
    TapeloomDeckEntryRef entry(new TapeloomDeckEntry);
    entry->action = e.action;
    entry->argument = e.file;
    entry->enabled = e.active;
    ASSERT_EQ(0, deck.entries.Put(id++, entry));
  }
  MessageRef dk = korvel::GetMessageFromPool();
  ASSERT_EQ(0, deck.SaveToArchive(*dk));
  Put("vtproj/default/subcues/21/scd", dk);
  uint32_t count = 0;
  EXPECT_EQ(0, project->GetSubcueUseCounts().GetValue(12, count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(0, project->GetCueUseCounts().GetValue(4, count));
  EXPECT_EQ(1u, count);
  // An id without uses has no row, so the lookup itself fails; count still holds the value of the
  // previous call.
  EXPECT_NE(0, project->GetCueUseCounts().GetValue(3, count));
  // The deck does not flush by itself; the next flush writes the count.
  project->FlushUseCountChanges();
  EXPECT_EQ(1, StoredCount("vtproj/default/subcues/12"));

  // Removing the payloads takes every use away again.
  ASSERT_EQ(0, project->RemoveDataNodes("vtproj/default/subcues/20"));
  ASSERT_EQ(0, project->RemoveDataNodes("vtproj/default/subcues/21"));
  project->FlushUseCountChanges();
  EXPECT_EQ(0, StoredCount("vtproj/default/cues/9"));
  EXPECT_EQ(0, StoredCount("vtproj/default/subcues/12"));
}

// A selector counts its "sss_id" only when "sss_iuh" is set: channel set 6 gets a row and 7 gets
// none. The parameter set comes straight from "cps_ps".
TEST_F(CueUseCountsTest, SubcueTypesCountParameterAndChannelSets) {
  MessageRef data = WithInt("cps_ps", 2);
  MessageRef selectors = korvel::GetMessageFromPool();
  MessageRef used = korvel::GetMessageFromPool();
  ASSERT_EQ(0, used->AddBool("sss_iuh", true));
  ASSERT_EQ(0, used->AddInt32("sss_id", 6));
  MessageRef unused = korvel::GetMessageFromPool();
  ASSERT_EQ(0, unused->AddInt32("sss_id", 7));
  ASSERT_EQ(0, selectors->AddMessage("a", used));
  ASSERT_EQ(0, selectors->AddMessage("b", unused));
  ASSERT_EQ(0, data->AddMessage("cps_cs", selectors));
  Put("vtproj/default/stypes/1/stdata", data);
  uint32_t count = 0;
  EXPECT_EQ(0, project->GetParameterSetUseCounts().GetValue(2, count));
  EXPECT_EQ(0, project->GetChannelSetUseCounts().GetValue(6, count));
  EXPECT_NE(0, project->GetChannelSetUseCounts().GetValue(7, count));
}

TEST_F(CueUseCountsTest, UnderflowsAreLoggedAndRedirectsNeedASubcueEntry) {
  vexo::testing::DBTestLogCapture log;
  CueProjectSession::UseCountTable counts;
  // The empty table counts as 0 for id 3, so a delta of -1 would go below zero. The change is
  // logged and refused, and no row is left behind.
  project->UpdateUseCount("cuelist", counts, nullptr, 3, -1);
  EXPECT_TRUE(
      log.Contains(korvel::LOG_LEVEL_ERROR, "UseCount error on cuelist 3! (count=0, delta=-1)"));
  EXPECT_TRUE(counts.IsEmpty());

  Put("vtproj/default/cues/3/1", WithInt("se_scid", 12));
  EXPECT_EQ(1, StoredCount("vtproj/default/subcues/12"));
  // SetUp makes no subcue 13, and the redirected use needs a node to show its count in.
  Put("vtproj/default/subcues/13", korvel::GetMessageFromPool());
  EXPECT_EQ(0, project->RedirectSubcueEntry(3, 1, 13));
  EXPECT_EQ(0, StoredCount("vtproj/default/subcues/12"));
  EXPECT_EQ(1, StoredCount("vtproj/default/subcues/13"));

  // An entry that holds no "se_scid" can't be redirected, and the failed call must not add the
  // field. The calls after it fail because entry 7 and cue 8 don't exist.
  Put("vtproj/default/cues/3/2", WithInt("other", 1));
  EXPECT_EQ(-1, project->RedirectSubcueEntry(3, 2, 13));
  EXPECT_FALSE(project->GetDataNode("vtproj/default/cues/3/2")->GetData()->HasName("se_scid"));
  EXPECT_EQ(-1, project->RedirectSubcueEntry(3, 7, 13));
  EXPECT_EQ(-1, project->RedirectSubcueEntry(8, 1, 13));
}

}  // namespace
}  // namespace vexo
