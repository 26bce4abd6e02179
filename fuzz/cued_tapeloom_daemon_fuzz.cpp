// Fuzz target: what a multitrack daemon sends cued through the frames, after the reply gateway
// has taken it off the hub link: the input is the flattened message (corrections 'tlr0', length
// hints 'tlr2' or anything else). The project holds deck subcues 1 and 2, whose entries are in
// the length-hint index. Every message must be taken without a fault; whatever it changes, the
// decks stay readable and the index keeps one use per stored entry.
#include <cstddef>
#include <cstdint>

#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/db/TapeloomDeckData.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

using namespace vexo;

namespace {

TapeloomDeckData FuzzDeck(int16 unit) {
  TapeloomDeckData deck;
  (void)deck.units.AddRange(IndexRange(unit, unit));
  for (uint8 id : {4, 5}) {
    TapeloomDeckEntryRef e(new TapeloomDeckEntry);
    (void)e->playChannels.AddTail(static_cast<int16>(id));
    e->argument = "show/a.wav";
    (void)deck.entries.Put(id, e);
  }
  return deck;
}

korvel::MessageRef Archive(const TapeloomDeckData& deck, uint32 what) {
  korvel::MessageRef m = korvel::GetMessageFromPool();
  (void)deck.SaveToArchive(*m);
  m->what = what;
  return m;
}

// The number of length-hint uses the stored decks make.
uint32 IndexedUses(const KZ700CueProjectSession& session) {
  uint32 uses = 0;
  auto it = session.GetFileLengthHintSubcues().GetIterator();
  for (const korvel::Queue<int16>* q; (q = it.GetNextValue()) != nullptr;) uses += q->GetNumItems();
  return uses;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  TapeloomDeckData corrected = FuzzDeck(1);
  (*corrected.entries.GetValue(4))->playAt = 48000;
  (void)(*corrected.entries.GetValue(4))->playChannels.AddTail(9);
  korvel::MessageRef tlr0 = korvel::DeflateMessage(Archive(corrected, korvel::FourCC("tlr0")), 6);
  (void)tlr0->AddInt32("subcueid", 1);
  seeds.AddFlattened(*tlr0);
  korvel::MessageRef plain = Archive(corrected, korvel::FourCC("tlr0"));
  (void)plain->AddInt32("subcueid", 2);
  seeds.AddFlattened(*plain);
  TapeloomDeckData hints = FuzzDeck(1);
  (*hints.entries.GetValue(5))->lengthHint = 96000;
  seeds.AddFlattened(*korvel::DeflateMessage(Archive(hints, korvel::FourCC("tlr2")), 9));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A mixer side that takes every subscription and answers nothing; it outlives every session.
  static ProxyControlPointValueUpdateGateway mixer(korvel::B_NO_ERROR);
  korvel::MessageRef msg = korvel::GetMessageFromPool();
  if (msg->Unflatten(data, static_cast<uint32>(size)) != korvel::B_NO_ERROR) return 0;
  CueServer server;
  korvel::Message projectState, logState;
  korvel::Ref<SysexKZ700CueProjectSession> session(new SysexKZ700CueProjectSession(
      "", &mixer, 1, projectState, logState, "default", CUE_DEFAULT_OPTIONS));
  FUZZ_CHECK(server.AddNewSession(session, -1) == 0);
  for (int16 s : {1, 2}) {
    korvel::MessageRef stored =
        korvel::DeflateMessage(Archive(FuzzDeck(s), VEXO_SUBCUE_TYPE_TAPELOOM_DECK), 6);
    char path[48];
    snprintf(path, sizeof(path), "vtproj/default/subcues/%i/scd", static_cast<int>(s));
    FUZZ_CHECK(session->SetDataNode(path, stored, true, true, false) == 0);
  }
  session->MessageReceivedFromTapeloomDaemon(67, msg);
  uint32 entries = 0;
  for (int s : {1, 2}) {
    char path[48];
    snprintf(path, sizeof(path), "vtproj/default/subcues/%i/scd", s);
    const korvel::DataNode* node = session->GetDataNode(path);
    FUZZ_CHECK(node != nullptr);
    korvel::MessageRef inflated =
        korvel::InflateMessage(node->GetData(), korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
    TapeloomDeckData deck;
    FUZZ_CHECK(inflated.IsValid() && deck.SetFromArchive(*inflated) == korvel::B_NO_ERROR);
    entries += deck.entries.GetNumItems();
  }
  FUZZ_CHECK(IndexedUses(*session) == entries);
  server.Cleanup();
  session->SetMixerGateway(nullptr, false);
  return 0;
}
