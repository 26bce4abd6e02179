// KZ700CueProjectMultitrackTestSupport.h: for the tests of this folder only: multitrack deck
// subcues and the cues that play them, stored in the frame session's tree the way consoles store
// them (every store notified, so the session's bookkeeping sees it).
#ifndef VEXO_CUED_KZ700CUEPROJECTMULTITRACKTESTSUPPORT_H
#define VEXO_CUED_KZ700CUEPROJECTMULTITRACKTESTSUPPORT_H

#include <string>
#include <utility>
#include <vector>

#include "app/cued/CuedTestSupport.h"
#include "app/cued/SysexKZ700CueProjectSubcueTestSupport.h"
#include "app/db/TapeloomDeckData.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "korvel/system/Time.h"

namespace vexo {
namespace testing {

// DeckEntrySpec: one entry of a deck: its action, play channels (fixed unless said), file name
// and timing.
struct DeckEntrySpec {
  DeckEntrySpec(korvel::uint8 i, korvel::uint8 a, std::vector<korvel::int16> c,
                std::string f = std::string(), korvel::int64 at = 0)
      : id(i), action(a), channels(std::move(c)), file(std::move(f)), playAt(at) {}
  korvel::uint8 id;
  korvel::uint8 action;
  std::vector<korvel::int16> channels;
  std::string file;
  korvel::int64 playAt;
  korvel::int64 loops = 1;
  korvel::int64 playLength = -1;
  korvel::int64 fileOffset = 0;
  korvel::int64 lengthHint = -1;
  korvel::int32 channelMode = TAPELOOM_CHANNEL_MODE_FIXED;
};

inline TapeloomDeckData Deck(std::initializer_list<korvel::int16> units,
                             std::initializer_list<korvel::int16> decks,
                             const std::vector<DeckEntrySpec>& entries) {
  TapeloomDeckData deck;
  for (korvel::int16 u : units) EXPECT_EQ(0, deck.units.AddRange(IndexRange(u, u)));
  for (korvel::int16 d : decks) EXPECT_EQ(0, deck.decks.AddRange(IndexRange(d, d)));
  for (const DeckEntrySpec& s : entries) {
    TapeloomDeckEntryRef e(new TapeloomDeckEntry);
    e->action = s.action;
    for (korvel::int16 c : s.channels) EXPECT_EQ(0, e->playChannels.AddTail(c));
    e->channelMode = s.channelMode;
    e->argument = s.file.c_str();
    e->playAt = s.playAt;
    e->loops = s.loops;
    e->playLength = s.playLength;
    e->fileOffset = s.fileOffset;
    e->lengthHint = s.lengthHint;
    EXPECT_EQ(0, deck.entries.Put(s.id, e));
  }
  return deck;
}

// ReadDeck: the deck a stored payload holds.
inline TapeloomDeckData ReadDeck(const korvel::MessageRef& stored) {
  TapeloomDeckData deck;
  korvel::MessageRef inflated = korvel::InflateMessage(stored);
  EXPECT_TRUE(inflated.IsValid());
  if (inflated.IsValid()) {
    EXPECT_EQ(0, deck.SetFromArchive(*inflated));
  }
  return deck;
}

inline const TapeloomDeckEntry* EntryOf(const TapeloomDeckData& deck, korvel::uint8 id) {
  const TapeloomDeckEntryRef* e = deck.entries.GetValue(id);
  return (e != nullptr) ? e->GetItemPointer() : nullptr;
}

// DeckFixture: the frame session publishing to frame 2, with helpers that store deck subcues
// and cues through the notified path.
class DeckFixture : public SubcueFixture {
 protected:
  void Put(const korvel::String& path, const korvel::MessageRef& data) {
    ASSERT_EQ(0, project->SetDataNode(path, data, true, true, false)) << path.Cstr();
  }
  void PutHeader(long id, const char* typeString, const char* name) {
    VexoSubcueHeader header;
    header.SetSubcueType(VEXO_SUBCUE_TYPE_TAPELOOM_DECK);
    ASSERT_EQ(0, header.SetTypeString(typeString));
    ASSERT_EQ(0, header.SetName(name));
    Put(FolderChildPath(CUE_PATH_SUBCUES, static_cast<unsigned long>(id)),
        korvel::GetMessageFromPool(Archived(header, true)));
  }
  void PutDeck(long id, const TapeloomDeckData& deck) {
    Put(PayloadPath(id), Stored(deck, VEXO_SUBCUE_TYPE_TAPELOOM_DECK));
  }
  void PutCue(long cue, const std::vector<std::pair<long, long>>& entries) {
    VexoCue c;
    Put(FolderChildPath(CUE_PATH_CUES, static_cast<unsigned long>(cue)),
        korvel::GetMessageFromPool(Archived(c, true)));
    for (const auto& e : entries) {
      VexoSubcueEntry entry;
      entry.SetSubcueID(static_cast<korvel::int32>(e.second));
      Put(FolderChildPath(CUE_PATH_CUES, static_cast<unsigned long>(cue),
                          std::to_string(e.first).c_str()),
          korvel::GetMessageFromPool(Archived(entry, true)));
    }
  }
  // Console: a console on the server subscribed to the nodes of pattern (below the project
  // session's node), with what the subscription brought already taken away.
  korvel::Ref<TestConsole> Console(const std::string& pattern) {
    korvel::Ref<TestConsole> console(new TestConsole("10.0.0.1"));
    EXPECT_EQ(0, server->AddNewSession(console, -1));
    korvel::MessageRef subscribe = Command(korvel::PR_COMMAND_SETPARAMETERS);
    EXPECT_EQ(0, subscribe->AddBool(("SUBSCRIBE:/*/*/" + pattern).c_str(), true));
    console->Send(subscribe);
    console->sent.clear();
    return console;
  }
  // Pulse: the session's pulse, when it is due now.
  void Pulse() {
    const korvel::uint64 now = korvel::GetRunTime64();
    project->Pulse(now, now);
  }
  const korvel::Message* DataAt(const korvel::String& path) const {
    const korvel::DataNode* node = project->GetDataNode(path);
    return (node != nullptr) ? node->GetData().GetItemPointer() : nullptr;
  }
  // Channels: the cue's "c_tlch", or "(none)" without the field.
  std::string Channels(long cue) const {
    const korvel::Message* m = DataAt(FolderChildPath(CUE_PATH_CUES, static_cast<unsigned long>(cue)));
    const char* s = nullptr;
    if (m == nullptr || m->FindString(VEXO_CUE_FIELD_TAPELOOM_CHANNELS, s) != 0) return "(none)";
    return s;
  }
  std::string Summary(korvel::int16 subcue) const {
    const korvel::String* s = project->GetTapeloomSubcueChannels().GetValue(subcue);
    return (s != nullptr) ? s->Cstr() : "(no row)";
  }
};

}  // namespace testing
}  // namespace vexo

#endif
