/*
 * Checks how the project session finds the cue a player is on and re-captures its subcues. The
 * fixture builds two cues, each with one entry pointing at a stored mixer subcue, and no real
 * mixer takes part. A test clears the recorded transmitter traffic, calls the session and reads
 * back the keys of the value requests that went out. Mixer answers are simulated by calling the
 * session's results callback directly, so the tag text given there stands in for the one a real
 * request would have carried.
 */
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/cued/CueCaptureTestSupport.h"
#include "app/cued/KZ700CueProjectCommandsTestSupport.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"

namespace vexo {
namespace {

using korvel::int32;

ControlPointAddress ActiveCue(korvel::int16 player) {
  return ControlPointAddress(kz::Automation, kz::Active, kz::Cue, kz::ID, player);
}

class FrameEditsTest : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    testing::CommandsFixture::SetUp();
    // Cue 17 plays mixer subcue 4; cue 18 plays subcue 5.
    for (const auto& c : {std::make_pair(17, 4), std::make_pair(18, 5)}) {
      ControlPointValue v;
      v.SetFloat(0.5f);
      Store(c.second, testing::Stored(testing::MixerData({{IndexedBlockAddressSet(
                                                               testing::Fader(1)),
                                                           v}}),
                                      VEXO_SUBCUE_TYPE_MIXER_SETTINGS));
      VexoCue cue;
      VexoSubcueEntry entry;
      entry.SetSubcueID(c.second);
      const korvel::String path = FolderChildPath(CUE_PATH_CUES, c.first);
      ASSERT_EQ(0, project->SetDataNode(path, korvel::GetMessageFromPool(testing::Archived(cue, true)),
                                        true, true, true));
      // The entry below the cue is what ties cue 17 to subcue 4 and cue 18 to subcue 5; without it
      // a re-capture would find nothing to ask for.
      ASSERT_EQ(0, project->SetDataNode(path + "/1",
                                        korvel::GetMessageFromPool(testing::Archived(entry, true)),
                                        true, true, true));
    }
  }
  std::vector<std::string> Keys() const {
    return testing::RequestKeysOf(transmitter, MIXER_COMMAND_REQUEST_VALUES);
  }
  // Addresses and values are added in step because the callback walks both sets side by side and
  // pairs them by position.
  void Answer(const char* tag, const std::vector<std::pair<ControlPointAddress, int32>>& pairs) {
    ListAddressSet addresses;
    ListValueSet values;
    for (const auto& p : pairs) {
      ASSERT_EQ(0, addresses.AddAddress(p.first));
      ASSERT_EQ(0, values.AddValue(testing::Int32Value(p.second)));
    }
    project->ControlPointValuesRequestResultsReturned(tag, &addresses, &values);
  }
  // Recaptured: whether the last request ends the re-capture of that cue (in place or not).
  bool Recaptured(const char* suffix) const {
    const std::vector<std::string> k = Keys();
    // The size test comes before the subtraction, which would otherwise wrap for a key shorter
    // than the suffix and make compare throw.
    return !k.empty() && k.back().size() >= strlen(suffix) &&
           k.back().compare(k.back().size() - strlen(suffix), std::string::npos, suffix) == 0;
  }
};

// The current-cue request asks for the player's active cue under a tag holding the flags; its
// answer re-captures that cue with them; an answer carrying another player's address, or no
// int32, changes nothing.
TEST_F(FrameEditsTest, TheCurrentCueIsAskedForAndItsAnswerRecaptures) {
  transmitter.sent.clear();
  ASSERT_EQ(0, project->KZ700CueProjectSession::UpdateAllSubcuesInCurrentCue(true, true, false, 2));
  EXPECT_EQ((std::vector<std::string>{"CUCC1_1_0_2"}), Keys());
  EXPECT_EQ((std::vector<ControlPointAddress>{ActiveCue(2)}),
            testing::AddressesOf(*transmitter.sent.back()));

  struct Case {
    const char* name;
    const char* tag;
    std::vector<std::pair<ControlPointAddress, int32>> pairs;
    const char* endsWith;  // null: nothing asked
  };
  // In "CUCC1_1_0_2" the flags sit at indexes 4, 6 and 8 and the player follows the last
  // underscore. The first case therefore skips player 1's cue 18 and takes 17; a first flag of 0
  // turns the end key from U to D.
  const Case cases[] = {
      {"own player", "CUCC1_1_0_2", {{ActiveCue(1), 18}, {ActiveCue(2), 17}}, "U17"},
      {"not in place", "CUCC0_1_0_3", {{ActiveCue(3), 18}}, "D18"},
      {"another player's address", "CUCC1_1_0_3", {{ActiveCue(1), 17}}, nullptr},
      {"not a current-cue tag", "CUCX1_1_0_2", {{ActiveCue(2), 17}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transmitter.sent.clear();
    Answer(c.tag, c.pairs);
    if (c.endsWith == nullptr) {
      EXPECT_TRUE(Keys().empty());
    } else {
      EXPECT_EQ(2u, Keys().size());  // the subcue, then the cue's end key
      EXPECT_TRUE(Recaptured(c.endsWith));
    }
  }
}

}  // namespace
}  // namespace vexo
