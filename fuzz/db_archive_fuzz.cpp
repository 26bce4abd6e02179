// Fuzz target: SetFromArchive of every project object, as project files and the cue server
// bring them. The first input byte picks the object class; the rest is a flattened archive. An
// object that reads must save to an archive that reads back into an object saving the same bytes.
#include <functional>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/db/AutoSelectState.h"
#include "app/db/MixerParameterAddressesEntry.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/SyncMapData.h"
#include "app/db/SysexSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "app/db/VexoAccessPolicyData.h"
#include "app/db/VexoAccessPolicyHeader.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoChatEntry.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoCueList.h"
#include "app/db/VexoKeyMapping.h"
#include "app/db/VexoLogEntry.h"
#include "app/db/VexoParameterSet.h"
#include "app/db/VexoSonoplot.h"
#include "app/db/VexoSpacePic.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/db/VexoSubcueTypeData.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/db/VexoSupportFileHeader.h"
#include "app/db/VexoTrajectory.h"
#include "app/db/VexoTriset.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;
using korvel::Message;

namespace {

// One class: reads an archive into a fresh object (checking the round trip when it reads), or,
// given null, saves a default object into seed.
using Reader = std::function<void(const Message* in, Message* seed)>;

template <class T>
Reader ReaderFor() {
  return [](const Message* in, Message* seed) {
    T obj;
    if (in == nullptr) {
      (void)obj.SaveToArchive(*seed);
      return;
    }
    if (obj.SetFromArchive(*in) != korvel::B_NO_ERROR) return;
    Message saved;
    if (obj.SaveToArchive(saved) != korvel::B_NO_ERROR) return;
    T back;
    FUZZ_CHECK(back.SetFromArchive(saved) == korvel::B_NO_ERROR);
    Message savedAgain;
    FUZZ_CHECK(back.SaveToArchive(savedAgain) == korvel::B_NO_ERROR);
    FUZZ_CHECK(vantrel_fuzz::Flattened(savedAgain) == vantrel_fuzz::Flattened(saved));
  };
}

const std::vector<Reader>& Readers() {
  static const std::vector<Reader> readers = {
      ReaderFor<VexoCue>(),
      ReaderFor<VexoCueEntry>(),
      ReaderFor<VexoCueList>(),
      ReaderFor<VexoChatEntry>(),
      ReaderFor<VexoLogEntry>(),
      ReaderFor<VexoSonoplot>(),
      ReaderFor<VexoSpaceNode>(),
      ReaderFor<VexoSpaceLink>(),
      ReaderFor<VexoSpacePic>(),
      ReaderFor<VexoTrajectory>(),
      ReaderFor<VexoTrajectoryNode>(),
      ReaderFor<VexoTriset>(),
      ReaderFor<VexoParameterSet>(),
      ReaderFor<VexoSubcueEntry>(),
      ReaderFor<VexoSubcueHeader>(),
      ReaderFor<VexoSubcueTypeData>(),
      ReaderFor<VexoSubcueTypeHeader>(),
      ReaderFor<VexoSupportFileHeader>(),
      ReaderFor<VexoAccessPolicyData>(),
      ReaderFor<VexoAccessPolicyHeader>(),
      ReaderFor<VexoChannelSet>(),
      ReaderFor<VexoKeyMapping>(),
      ReaderFor<MixerParameterSubcueData>(),
      ReaderFor<MixerParameterAddressesEntry>(),
      ReaderFor<SyncMapData>(),
      ReaderFor<SyncMapEntry>(),
      ReaderFor<SysexSubcueData>(),
      ReaderFor<TapeloomDeckData>(),
      ReaderFor<AutoSelectState>(),
  };
  return readers;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  for (size_t i = 0; i < Readers().size(); i++) {
    Message archive;
    Readers()[i](nullptr, &archive);
    seeds.Add(std::string(1, static_cast<char>(i)) + vantrel_fuzz::Flattened(archive));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 256 * 1024) return 0;
  Message archive;
  if (archive.Unflatten(data + 1, static_cast<korvel::uint32>(size - 1)) != korvel::B_NO_ERROR) {
    return 0;
  }
  testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  Readers()[data[0] % Readers().size()](&archive, nullptr);
  return 0;
}
