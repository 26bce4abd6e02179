// Fuzz target: SetFromArchive of every project object, as project files and the cue server
// bring them. The first input byte picks the object class; the rest is a flattened archive. An
// object that reads must save to an archive that reads back into an object saving the same bytes.
#include <cstring>
#include <functional>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/db/ArchivedObjectClasses.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "app/db/TapeloomDeckEntry.h"
#include "app/db/TapeloomGainEnvelopeList.h"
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

struct NamedReader {
  const char* name;
  Reader read;
};

const std::vector<NamedReader>& Readers() {
#define VEXO_DB_READER(T) {#T, ReaderFor<T>()},
  static const std::vector<NamedReader> readers = {VEXO_DB_FOR_EACH_ARCHIVED_CLASS(VEXO_DB_READER)};
#undef VEXO_DB_READER

  return readers;
}

}  // namespace

// Adds obj's archive as a seed for the reader of that class name.
template <class T>
void AddFilled(vantrel_fuzz::SeedWriter& seeds, const char* name, const T& obj) {
  Message archive;
  if (obj.SaveToArchive(archive) != korvel::B_NO_ERROR) return;
  for (size_t i = 0; i < Readers().size(); i++) {
    if (strcmp(Readers()[i].name, name) == 0) {
      seeds.Add(std::string(1, static_cast<char>(i)) + vantrel_fuzz::Flattened(archive));
    }
  }
}

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  for (size_t i = 0; i < Readers().size(); i++) {
    Message archive;
    Readers()[i].read(nullptr, &archive);
    seeds.Add(std::string(1, static_cast<char>(i)) + vantrel_fuzz::Flattened(archive));
  }

  // Filled objects: mixer settings with address blocks and values, a deck with an entry that has
  // a gain envelope.
  MixerParameterSubcueData mixer;
  const char* const blocks[] = {"Input 1-8 Level", "Input 2,4 EQ 1-3 Frequency", "Aux 1-4 Mute"};
  for (int i = 0; i < 3; i++) {
    IndexedBlockAddressSet block;
    (void)block.FromString(blocks[i], true);
    MixerParameterValueTarget target;
    if (i == 2) {
      (void)target.value.SetString("a longer text value");
    } else {
      target.value.SetFloat(0.5f * i);
    }
    target.hasValue = true;
    target.waitTime = 10 * i;
    target.fadeTime = 20 * i;
    target.enabled = (i != 1);
    (void)mixer.entries.AddTail(NewMixerParameterEntry(block, target));
  }
  AddFilled(seeds, "MixerParameterSubcueData", mixer);

  TapeloomDeckData deck;
  TapeloomDeckEntryRef entry(new TapeloomDeckEntry);
  (void)entry->playChannels.AddTail(1);
  (void)entry->playChannels.AddTail(2);
  TapeloomGainEnvelopeRef env(new TapeloomGainEnvelope);
  for (korvel::uint32 s = 0; s < 2; s++) {
    for (korvel::int64 p = 0; p < 3; p++) (void)env->PutPoint(s, p * 48000, -6.0f * p);
  }
  TapeloomGainEnvelopeListRef envelopes(new TapeloomGainEnvelopeList);
  (void)envelopes->AddTail(env);
  entry->SetGainEnvelopes(envelopes);
  TapeloomDeckEntryTable more;
  (void)more.Put(0, entry);
  (void)deck.AddMoreEntries(more);
  AddFilled(seeds, "TapeloomDeckData", deck);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 256 * 1024) return 0;
  Message archive;
  if (archive.Unflatten(data + 1, static_cast<korvel::uint32>(size - 1)) != korvel::B_NO_ERROR) {
    return 0;
  }
  testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  Readers()[data[0] % Readers().size()].read(&archive, nullptr);
  return 0;
}
