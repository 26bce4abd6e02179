// Recalls end to end: the daemons of a free instance as startall starts them, a console that gives
// cued cue 3 "Intro" (playing subcue 5 "Band") and a cue list whose one entry is cue 3, and the
// command tool. A go makes the simulated frame's player 0 fire the list's next entry; a cue recall
// of the command tool goes through cued to the frame. Either way the frame's report comes back
// through the hub and mixerd to cued, which logs the recalled cue on its log page; a subcue
// recall cued logs itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/cued/CueProtocol.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoCueList.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/mixerd/MixerdTestSupport.h"
#include "app/simulator/VirtualKZProjectTestSupport.h"
#include "filewebserve/HttpTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::Eventually;
using testing::Archive;
using testing::VirtualKZRun;

class VirtualKZRecallReportTest : public testing::ProjectRigTest {
 protected:
  // StartRig: the instance's daemons, mixerd configured with one frame (the simulated frame then
  // has its mixer and players), and cued holding cue 3 "Intro" with subcue 5 "Band", and cue list
  // 9 whose one entry plays cue 3, once the frame has been sent the project.
  void StartRig() {
    ASSERT_NO_FATAL_FAILURE(StartProjectRig());
    VexoCue cue;
    ASSERT_EQ(0, cue.SetName("Intro"));
    VexoSubcueHeader subcue;
    ASSERT_EQ(0, subcue.SetName("Band"));
    VexoSubcueEntry plays;
    plays.SetSubcueID(5);
    VexoCueList list;
    ASSERT_EQ(0, list.SetName("Show"));
    korvel::Message items(CUE_COMMAND_SET_ITEMS);
    ASSERT_EQ(0, items.AddMessage("default/cues/3", Archive(cue)));
    ASSERT_EQ(0, items.AddMessage("default/subcues/5", Archive(subcue)));
    ASSERT_EQ(0, items.AddMessage("default/cues/3/1", Archive(plays)));
    ASSERT_EQ(0, items.AddMessage("default/cuelists/9", Archive(list)));
    ASSERT_TRUE(_console.Send(items));
    ASSERT_NO_FATAL_FAILURE(AppendEntry("default/cuelists/9", 3));
    ASSERT_TRUE(_console.Sync());

    // The frame holds the project once cued has sent it.
    ASSERT_NO_FATAL_FAILURE(WaitForProjectSent());
  }
};

TEST_F(VirtualKZRecallReportTest, GoFiresTheNextCueAndCuedLogsTheRecall) {
  ASSERT_NO_FATAL_FAILURE(StartRig());
  const std::string recalled = "Recalled Cue #3 (Intro)";
  const std::string page =
      UntilOnLogPage({{"set", "Automation", "Active", "CueList", "ID", "0", "=", "9"}, {"go", "1"}},
                     recalled);
  // An entry of the project log at severity 4, which the page shows as information.
  const size_t at = page.find("</i> " + recalled + "\r\n");
  ASSERT_NE(std::string::npos, at) << page;
  const size_t line = page.rfind("<i>", at);
  EXPECT_EQ(0u, page.compare(line, 8, "<i>info ")) << page.substr(line, at - line);
}

// A recalled subcue is logged by cued itself; a recalled cue is played by the frame, whose report
// comes back as for a go.
TEST_F(VirtualKZRecallReportTest, RecallsOfTheCommandToolReachTheFrame) {
  ASSERT_NO_FATAL_FAILURE(StartRig());
  (void)UntilOnLogPage({{"recall", "subcue", "5"}}, "Recalled Subcue #5: Band");
  (void)UntilOnLogPage({{"recall", "cue", "3"}}, "Recalled Cue #3 (Intro)");
}

}  // namespace
}  // namespace vexo
