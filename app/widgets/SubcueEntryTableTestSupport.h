// SubcueEntryTableTestSupport.h: for the tests of the subcue entries table: builders of subcue
// headers, subcue entries and subcue payloads, a mixer gateway that keeps value requests until
// the test answers them, and a fixture that shows cue 7 of a small project on the fake project
// gateway.
#ifndef VEXO_WIDGETS_SUBCUEENTRYTABLETESTSUPPORT_H
#define VEXO_WIDGETS_SUBCUEENTRYTABLETESTSUPPORT_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/widgets/SubcueEntryTableWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace testing {

inline korvel::MessageRef SubcueHeaderArchive(const std::string& name, const std::string& type,
                                              uint32 subcueType = 0, int32 uses = 1,
                                              uint32 permissions = VEXO_DB_PERMISSIONS_ALL) {
  VexoSubcueHeader h;
  (void)h.SetName(korvel::String(name.c_str()));
  (void)h.SetTypeString(korvel::String(type.c_str()));
  h.SetSubcueType(subcueType);
  h.SetUseCount(uses);
  h.SetPermissions(permissions);
  korvel::MessageRef msg(new korvel::Message);
  (void)h.SaveToArchive(*msg);
  return msg;
}

inline korvel::MessageRef SubcueEntryArchive(int32 subcueID, float wait = 0.0f,
                                             uint32 permissions = VEXO_DB_PERMISSIONS_ALL) {
  VexoSubcueEntry e;
  e.SetSubcueID(subcueID);
  e.SetWaitTime(wait);
  e.SetPermissions(permissions);
  korvel::MessageRef msg(new korvel::Message);
  (void)e.SaveToArchive(*msg);
  return msg;
}

inline VexoSubcueEntry EntryOf(const korvel::MessageRef& archive) {
  VexoSubcueEntry e;
  if (archive.IsValid()) (void)e.SetFromArchive(*archive);
  return e;
}

// A mixer-settings payload as stored (what 0, deflated): one entry per (address, value).
inline korvel::MessageRef MixerPayload(
    const std::vector<std::pair<ControlPointAddress, ControlPointValue>>& values) {
  MixerParameterSubcueData data;
  for (const auto& v : values) {
    MixerParameterValueTarget t;
    t.value = v.second;
    t.hasValue = true;
    (void)data.entries.AddTail(NewMixerParameterEntry(IndexedBlockAddressSet(v.first), t));
  }
  korvel::MessageRef msg(new korvel::Message);
  (void)data.SaveToArchive(*msg);
  msg->what = 0;
  return korvel::DeflateMessage(msg, 6, true);
}

// A deck payload (what 3, deflated) for the units and decks given as index texts ("1-2").
inline korvel::MessageRef DeckPayload(const char* units, const char* decks) {
  TapeloomDeckData deck;
  (void)deck.units.FromString(korvel::String(units), false);
  (void)deck.decks.FromString(korvel::String(decks), false);
  korvel::MessageRef msg(new korvel::Message);
  (void)deck.SaveToArchive(*msg);
  msg->what = 3;
  return korvel::DeflateMessage(msg, 9, true);
}

// The payload of an uploaded or sent capture, restored.
inline korvel::MessageRef Inflated(const korvel::MessageRef& msg) {
  return msg.IsValid() ? korvel::InflateMessage(msg) : korvel::MessageRef();
}

inline ControlPointValue BoolValue(bool b) {
  ControlPointValue v;
  v.SetBool(b);
  return v;
}

inline ControlPointAddress MuteAddress(int16 input) {
  return ControlPointAddress(kz::Input, kz::Mute, input);
}

// A mixer gateway whose value requests wait until the test answers them.
class QueuedMixerGateway : public WidgetTestGateway {
 public:
  struct Request {
    std::string tag;
    std::vector<ControlPointAddress> addresses;
    IControlPointValueSubscriber* to;
  };
  using ValueOf = std::function<ControlPointValue(const ControlPointAddress&)>;

  status_t RequestControlPointValues(const korvel::String& tag,
                                     const ControlPointAddressSetRef& addresses, uint32,
                                     IControlPointValueSubscriber* subscriber) override {
    if (refuse) return korvel::B_ERROR;
    requests.push_back({tag.Cstr(),
                        addresses() ? AddressesOf(*addresses) : std::vector<ControlPointAddress>(),
                        subscriber});
    return korvel::B_NO_ERROR;
  }
  // The mixer's answer for asked: each address with value(address), the capture times 0 ms.
  static void FillAnswer(const std::vector<ControlPointAddress>& asked, const ValueOf& value,
                         ListAddressSet& addresses, ListValueSet& values) {
    for (const ControlPointAddress& a : asked) {
      (void)addresses.AddAddress(a);
      ControlPointValue v;
      if ((a.GetSlot(0) == kz::WaitTime) || (a.GetSlot(0) == kz::FadeTime)) {
        v.SetInt32(0);
      } else {
        v = value(a);
      }
      (void)values.AddValue(v);
    }
  }
  // Answers request i with FillAnswer's sets.
  void Answer(size_t i, const ValueOf& value) {
    const Request r = requests.at(i);
    ListAddressSet addresses;
    ListValueSet values;
    FillAnswer(r.addresses, value, addresses, values);
    r.to->ControlPointValuesRequestResultsReturned(korvel::String(r.tag.c_str()), &addresses,
                                                   &values);
  }
  // Answers request i as a failed request (no sets).
  void AnswerWithoutSets(size_t i) {
    const Request r = requests.at(i);
    r.to->ControlPointValuesRequestResultsReturned(korvel::String(r.tag.c_str()), nullptr, nullptr);
  }

  std::vector<Request> requests;
  bool refuse = false;
};

// Cue 7 holds entries 1 and 2 of subcue 10 ("Mixer (1-8)"), entry 3 of subcue 11 ("Mixer
// (9-16)"), entry 4 of subcue 12 ("Lights") and entry 5 of subcue 99, which has no header; cue 8
// holds entry 6 of subcue 12 and entry 7 of subcue 11.
class SubcueEntryTableTest : public FakeGatewayTableTest {
 protected:
  void SetUp() override {
    FakeGatewayTableTest::SetUp();
    gw.SetServerID(77);
    gw.BeginServerMessage();
    gw.SetNode("default/subcues/10", SubcueHeaderArchive("Band", "Mixer (1-8)", 0, 2));
    gw.SetNode("default/subcues/11", SubcueHeaderArchive("Choir", "Mixer (9-16)"));
    gw.SetNode("default/subcues/12", SubcueHeaderArchive("Amber & Blue", "Lights", 1));
    gw.SetNode("default/cues/7/1", SubcueEntryArchive(10, 0.1f));
    gw.SetNode("default/cues/7/2", SubcueEntryArchive(10, 0.3f));
    gw.SetNode("default/cues/7/3", SubcueEntryArchive(11, 1.5f));
    gw.SetNode("default/cues/7/4", SubcueEntryArchive(12));
    gw.SetNode("default/cues/7/5", SubcueEntryArchive(99));
    gw.SetNode("default/cues/8/6", SubcueEntryArchive(12));
    gw.SetNode("default/cues/8/7", SubcueEntryArchive(11));
    gw.EndServerMessage();
    gw.nextID = 100;
  }
  // The table shown with cue 7.
  void ShowCue7(SubcueEntryTableWidget& t) {
    Show(t, 900, 260);
    t.SetCueID(7);
    gw.Deliver();
  }

  QueuedMixerGateway mixer;
};

}  // namespace testing
}  // namespace vexo

#endif
