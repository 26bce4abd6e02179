// The multitrack daemon's corrections end to end: the hub and cued run as child processes of the
// simulator executable on free loopback ports; the hub's upstream link goes to a listener of the
// test, which stands for the frames and the multitrack unit behind frame 3. A console stores a
// deck subcue; the unit's daemon answers with corrected channels and start offsets as the frame
// request '_', which the hub passes to cued; the console then reads the corrected deck back.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/cued/CueProtocol.h"
#include "app/db/TapeloomDeckData.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/kz700/LegacySysex.h"
#include "app/kz700/SysexCodecs.h"
#include "app/simulator/VirtualKZTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::testing::FramedTestClient;
using testing::Eventually;
using testing::VirtualKZRun;

std::string Port(korvel::uint16 port) { return std::to_string(port); }

TapeloomDeckData OneEntryDeck(korvel::uint32 channels, korvel::int64 playAt) {
  TapeloomDeckData deck;
  (void)deck.units.AddRange(IndexRange(0, 0));
  TapeloomDeckEntryRef e(new TapeloomDeckEntry);
  for (korvel::uint32 c = 0; c < channels; c++) {
    (void)e->playChannels.AddTail(static_cast<korvel::int16>(c));
  }
  e->argument = "show/intro.wav";
  e->playAt = playAt;
  (void)deck.entries.Put(4, e);
  return deck;
}

MessageRef DeckArchive(const TapeloomDeckData& deck, korvel::uint32 what) {
  MessageRef m = korvel::GetMessageFromPool();
  EXPECT_EQ(0, deck.SaveToArchive(*m));
  m->what = what;
  return m;
}

// The entry 4 of the deck that a get-data answer carries for the subcue's payload; null when
// the answer holds none.
TapeloomDeckEntryRef EntryInAnswer(const std::vector<MessageRef>& answer) {
  for (const MessageRef& m : answer) {
    if (m->what != korvel::PR_RESULT_NODEDATA) continue;
    korvel::MessageFieldNameIterator it(*m, korvel::TYPE_CODE_MESSAGE);
    for (const korvel::String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
      MessageRef stored;
      if (m->FindMessage(*name, stored) != 0) continue;
      MessageRef inflated = korvel::InflateMessage(stored);
      TapeloomDeckData deck;
      if (!inflated.IsValid() || deck.SetFromArchive(*inflated) != 0) continue;
      const TapeloomDeckEntryRef* e = deck.entries.GetValue(4);
      if (e != nullptr) return *e;
    }
  }
  return TapeloomDeckEntryRef();
}

class VirtualKZMultitrackTest : public testing::PrivateDaemonsTest {};

TEST_F(VirtualKZMultitrackTest, TheDaemonsCorrectionsFromTheFramesSideReachTheStoredDeck) {
  korvel::uint16 framesPort = 0;
  const int frames = korvel::CreateAcceptingSocket(0, 5, &framesPort, korvel::Inet_AtoN("127.0.0.1"));
  ASSERT_GE(frames, 0);
  const korvel::uint16 hubPort = testing::FreePort();
  const korvel::uint16 cuedPort = testing::FreePort();
  VirtualKZRun hub(Words({"kztcpcomd", "port=" + Port(hubPort), "noudp", "display=debug",
                          "host=127.0.0.1:" + Port(framesPort)}));
  ASSERT_TRUE(hub.WaitForOutput("kztcpcomd: serving TCP port")) << hub.Output();
  pollfd incoming = {frames, POLLIN, 0};
  ASSERT_EQ(1, poll(&incoming, 1, 15000)) << hub.Output();
  const int link = korvel::Accept(frames);
  korvel::CloseSocket(frames);
  ASSERT_GE(link, 0);
  VirtualKZRun cued(Words({"cued", "host=127.0.0.1:" + Port(hubPort), "port=" + Port(cuedPort),
                           "mixerd=127.0.0.1:" + Port(testing::FreePort()),
                           "httpport=" + Port(testing::FreePort()),
                           "discoveryport=" + Port(testing::FreePort()),
                           "lemurport=" + Port(testing::FreePort())}));
  ASSERT_TRUE(cued.WaitForOutput("cued serving consoles on TCP port " + Port(cuedPort)))
      << cued.Output();
  ASSERT_TRUE(hub.WaitForOutput("is now a cued client")) << hub.Output();

  // The console stores deck subcue 9: entry 4 with two channels, starting at 0.
  FramedTestClient console;
  ASSERT_TRUE(console.Connect(cuedPort));
  Message store(CUE_COMMAND_SET_ITEMS);
  VexoSubcueHeader header;
  header.SetSubcueType(VEXO_SUBCUE_TYPE_TAPELOOM_DECK);
  ASSERT_EQ(0, header.SetName("Intro"));
  MessageRef headerArchive = korvel::GetMessageFromPool();
  ASSERT_EQ(0, header.SaveToArchive(*headerArchive));
  ASSERT_EQ(0, store.AddMessage("default/subcues/9", headerArchive));
  ASSERT_EQ(0, store.AddMessage("default/subcues/9/scd",
                                korvel::DeflateMessage(DeckArchive(OneEntryDeck(2, 0), 3), 6)));
  ASSERT_TRUE(console.Send(store));
  ASSERT_TRUE(console.Sync());

  // The daemon of unit 67 (behind frame 3) found three channels and a start of 48000.
  MessageRef tlr0 =
      korvel::DeflateMessage(DeckArchive(OneEntryDeck(3, 48000), korvel::FourCC("tlr0")), 9);
  ASSERT_EQ(0, tlr0->AddInt32("subcueid", 9));
  ControlPointValue value;
  value.SetMessage(tlr0);
  std::vector<korvel::uint8> tagged(3 + GetNumBytesForValue(value));
  tagged.resize(static_cast<size_t>(AddValueToSysex(tagged.data(), value)));
  tagged.insert(tagged.begin(), static_cast<korvel::uint8>('_'));
  LegacySysex sx;
  ASSERT_EQ(0, sx.PutHead(SYSEX_TARGET_HOST, VT4SUB, 3));
  ASSERT_EQ(0, sx.PutData(tagged.data(), static_cast<korvel::uint32>(tagged.size())));
  ASSERT_EQ(0, sx.PutTail());
  ASSERT_EQ(static_cast<ssize_t>(sx.GetNumBytes()), write(link, sx.GetBytes(), sx.GetNumBytes()));

  TapeloomDeckEntryRef entry;
  EXPECT_TRUE(Eventually([&] {
    Message get(korvel::PR_COMMAND_GETDATA);
    EXPECT_EQ(0, get.AddString(korvel::PR_NAME_KEYS, "/*/*/vtproj/default/subcues/9/scd"));
    std::vector<MessageRef> answer;
    if (!console.Send(get) || !console.Sync(&answer)) return false;
    entry = EntryInAnswer(answer);
    return entry.IsValid() && entry->playAt == 48000;
  })) << cued.Output() << hub.Output();
  ASSERT_TRUE(entry.IsValid());
  EXPECT_EQ(3u, entry->playChannels.GetNumItems());

  korvel::CloseSocket(link);
  for (VirtualKZRun* run : {&cued, &hub}) {
    run->Signal(SIGTERM);
    EXPECT_EQ(0, run->WaitExit()) << run->Output();
  }
}

}  // namespace
}  // namespace vexo
