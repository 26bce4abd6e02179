// TransportTestSupport.h: for the tests of the transport rows and view: a transport view over
// players 0 to 7 on recording gateways and the fake project of the cue list entry tests, with
// helpers that report a player's state and read back the commands and points the rows wrote.
#ifndef VEXO_WINDOWS_TRANSPORTTESTSUPPORT_H
#define VEXO_WINDOWS_TRANSPORTTESTSUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/CueEntryTableTestSupport.h"
#include "app/widgets/CueListPlayerTestSupport.h"
#include "app/windows/TransportView.h"
#include "app/windows/VexoPagerWidget.h"

namespace vexo {
namespace testing {

inline constexpr int32 Ref(int32 list, int32 entry) { return (list << 16) | entry; }

inline ControlPointAddress Point(PlayerPoint point, int16 player) {
  return GetPlayerPointAddress(point, player);
}

// A transport view over players 0 to 7 on a recording mixer gateway (the view's and the rows'
// own), a recording host gateway (the select points) and the fake project of the cue list entry
// tests: list 4 holds, in order, 12 (cue 2 "Storm", follows to Next), 11 and 13 (cue 1
// "Opening") and 14 (cue 9, never mirrored); list 5 holds 21.
class TransportViewTest : public CueEntryTableTest {
 protected:
  void SetUp() override {
    CueEntryTableTest::SetUp();
    AssignTransportColors(0);
    Populate();
    view = std::make_unique<TransportView>(nullptr, &host, &mixer, nullptr, &gw, nullptr);
    view->resize(1100, 420);
    view->show();
    gw.Deliver();
    mixer.Deliver(ConfigBuilder::Address(),
                  ConfigBuilder()
                      .Single(ControlPointAddress(kz::Automation), "0-7")
                      .Double(ControlPointAddress(kz::Tapeloom, kz::Channel), {{"1-2", "0-7"}})
                      .BuildValue());
    ASSERT_TRUE(WaitFor([&] { return view->GetRows().size() == 1; }));
    gw.Deliver();
  }
  TransportRow& Row(int i = 0) const { return *view->GetRows().at(i); }
  // Rows for players first .. first + count - 1.
  void ShowRows(int count, int32 first = 0) {
    view->GetPrimaryPager()->SetNumVisibleCells(count);
    view->SetPrimaryFirstVisibleIndex(first);
    ASSERT_TRUE(WaitFor([&] {
      return (view->GetRows().size() == count) && (Row(0).GetPlayer() == first);
    }));
  }
  // The row's player reports list `list` active and the given entries and cue.
  void Report(TransportRow& row, int32 list, int32 active, int32 onDeck, int32 cue) {
    const int16 p = row.GetPlayer();
    mixer.Deliver(Point(PlayerPoint::kActiveCueList, p), MakeInt32Value(list));
    gw.Deliver();
    mixer.Deliver(Point(PlayerPoint::kActiveCueEntry, p), MakeInt32Value(active));
    mixer.Deliver(Point(PlayerPoint::kActiveCue, p), MakeInt32Value(cue));
    mixer.Deliver(Point(PlayerPoint::kNextCueEntry, p), MakeInt32Value(onDeck));
  }
  // The values written to the player's next-entry point, in order.
  std::vector<int32> OnDeckWrites(int16 player) const {
    std::vector<int32> out;
    for (const GatewayCall& c : mixer.Sends()) {
      for (size_t i = 0; i < c.addresses.size(); i++) {
        if (c.addresses[i] == Point(PlayerPoint::kNextCueEntry, player))
          out.push_back(c.values[i].GetInt32());
      }
    }
    return out;
  }
  std::vector<korvel::MessageRef> Commands(uint32 what) const {
    std::vector<korvel::MessageRef> out;
    for (const auto& m : mixer.messages) {
      if (m()->what == what) out.push_back(m);
    }
    return out;
  }

  WidgetTestGateway host;
  std::unique_ptr<TransportView> view;
  bool lastAsIs = false;
};

}  // namespace testing
}  // namespace vexo

#endif
