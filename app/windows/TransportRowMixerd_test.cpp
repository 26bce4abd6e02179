// A transport row against the simulator run as processes: the hub, the simulated frame, mixerd and
// cued, with a show of three cues in one cue list programmed in cued through a window's project
// gateway. The row is paged to a cue list player of the frame, follows it, chooses its list,
// moves its entry on deck and fires it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "app/db/VexoCueEntry.h"
#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/kz700/LegacySysex.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/widgets/CueEntryTableTestSupport.h"
#include "app/widgets/TimeLeftButton.h"
#include "app/widgets/VexoTextWidget.h"
#include "app/widgets/VexoChooserWidget.h"
#include "app/windows/TransportView.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace testing {
namespace {

class TransportRowMixerdTest : public WindowLinksTest {
 protected:
  bool Wait(const std::function<bool()>& cond, int ms = 20000) {
    return WaitUntil(*_servers, cond, ms);
  }
  // The id the server gave the cue named name, from the view's mirror; -1 until it is there.
  static int32 CueNamed(const TransportView& view, const char* name) {
    for (int32 id = 0; id < 64; id++) {
      const VexoCue* cue = view.GetMirroredCue(id);
      if ((cue != nullptr) && (cue->GetName() == name)) return id;
    }
    return -1;
  }
  // A checksum as an unsigned 32-bit number, whichever integer type carries it; -1 for none.
  static korvel::int64 Checksum(const ControlPointValue& v) {
    if (v.GetType() == CPV_TYPE_INT64) return v.GetInt64();
    if (v.GetType() == CPV_TYPE_INT32)
      return static_cast<korvel::int64>(static_cast<korvel::uint32>(v.GetInt32()));
    return -1;
  }
  static int32 ListNamed(const VexoChooserWidget& chooser, const char* name) {
    for (int32 id = 0; id < 64; id++) {
      const VexoDBObject* list = chooser.GetObjectByID(id);
      if ((list != nullptr) && (list->GetName() == name)) return id;
    }
    return -1;
  }
};

TEST_F(TransportRowMixerdTest, ARowPagedToAPlayerChoosesMovesAndFiresItsList) {
  if (RunInOwnProcess(240)) return;
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  korvel::MessageRef frame = GoldenOneFrame();
  frame()->what = MIXER_COMMAND_CONFIGURE;
  ASSERT_EQ(korvel::B_NO_ERROR, _w->SendMessageToNetwork(frame, kMixerLinkTag));

  // As the transport window does when it is built.
  AssignTransportColors(GetVTColorSet());
  IAutomationUpdateGateway* project = _w->GetProjectGateway();
  IControlPointValueUpdateGateway* mixer = _w->GetMixerGatewayOrDummy();
  TransportView view(_w.get(), _w->GetHostControlPointGateway(), mixer, _w->GetHostProjectGateway(),
                     project, nullptr);
  view.resize(1100, 420);
  view.show();
  ASSERT_TRUE(Wait([&] { return view.GetRows().size() == 1; })) << _servers->Outputs();
  TransportRow& row = *view.GetRows().first();
  ASSERT_EQ(0, row.GetPlayer());

  // The show: six cues in one list.
  const std::vector<std::string> cues = {"Show Alpha", "Show Bravo", "Show Charlie",
                                         "Show Delta", "Show Echo",  "Show Foxtrot"};
  ASSERT_EQ(0, UploadNewCuesAndList(project, cues, "Show List", "New Show"));
  ASSERT_TRUE(Wait([&] {
    return (CueNamed(view, "Show Foxtrot") >= 0) && (ListNamed(*row.GetChooser(), "Show List") >= 0);
  })) << _servers->Outputs();
  const int32 listID = ListNamed(*row.GetChooser(), "Show List");
  // The frame holds the show once its checksum of what it was sent is the project's.
  NullSingleAddressSubscriber published(mixer, nullptr, 0, false);
  published.SetBaseAddress(ControlPointAddress(kz::Server, kz::Checksum, 0));
  NullSingleAddressSubscriber held(mixer, nullptr, 0, false);
  held.SetBaseAddress(ControlPointAddress(kz::DSP, kz::Checksum, SYSEX_TARGET_PRAXEMU));
  const korvel::int64 before = Checksum(published.GetRawValue());
  const korvel::String entries =
      korvel::String("default/cuelists/") + std::to_string(listID).c_str() + "/";
  // Bravo follows on to the next entry after a second.
  for (const std::string& name : cues) {
    const bool follows = (name == "Show Bravo");
    ASSERT_EQ(0, project->UploadAutomationNodeValue(
                     entries,
                     CueEntryArchive(CueNamed(view, name.c_str()), 0, 0, follows ? -2 : -1,
                                     follows ? 1000 : 0),
                     kUploadFlagInsertIntoIndex, nullptr, nullptr));
  }

  ASSERT_TRUE(Wait([&] {
    const korvel::int64 now = Checksum(published.GetRawValue());
    return (now != before) && (now > 0) && (now == Checksum(held.GetRawValue()));
  })) << Checksum(published.GetRawValue()) << " " << Checksum(held.GetRawValue()) << "\n"
      << _servers->Outputs();

  // Choosing the list in the chooser makes it the player's active list: the row's table shows it.
  VexoChooserWidget* chooser = row.GetChooser();
  chooser->setCurrentIndex(chooser->GetIndexOfItem(listID));
  emit chooser->activated(chooser->GetIndexOfItem(listID));
  TransportTableWidget* table = row.GetTable();
  ASSERT_TRUE(Wait([&] {
    return (row.GetPlayerState().GetActiveCueListID() == listID) && (table->GetModelRowCount() == 6);
  })) << row.GetPlayerState().GetActiveCueListID() << " " << table->GetModelRowCount() << "\n"
      << _servers->Outputs();
  const int32 first = table->GetRowID(0), second = table->GetRowID(1), third = table->GetRowID(2),
              fourth = table->GetRowID(3), last = table->GetRowID(5);
  auto ref = [&](int32 entry) { return MakeCueEntryReference(listID, entry); };
  // Room for four rows.
  table->setFixedHeight(table->horizontalHeader()->height() + 4 * table->rowHeight(0) +
                        2 * table->frameWidth());

  // A double click on the last entry puts it on deck through the player's next-entry point and
  // recalls nothing.
  row.TableRowDoubleClicked(table->GetModel()->index(5, 1));
  EXPECT_GT(row.GetLastDoubleClickTime(), 0u);
  ASSERT_TRUE(Wait([&] { return row.GetOnDeckEntryReference() == ref(last); }))
      << row.GetOnDeckEntryReference() << "\n"
      << _servers->Outputs();
  EXPECT_EQ(QStringLiteral("#5: Show Foxtrot"), row.GetOnDeckLabel()->text());
  EXPECT_EQ(-1, row.GetPlayerState().GetActiveEntry()) << "nothing was fired";
  // >> on the last entry has nowhere to go; |<- puts the first entry on deck.
  row.NextPressed();
  row.TopPressed();
  ASSERT_TRUE(Wait([&] { return row.GetOnDeckEntryReference() == ref(first); }))
      << row.GetOnDeckEntryReference() << "\n"
      << _servers->Outputs();
  EXPECT_EQ(QStringLiteral("#0: Show Alpha"), row.GetOnDeckLabel()->text());

  // GO fires it on the frame: it becomes active and the next one comes on deck.
  row.GoPressed();
  ASSERT_TRUE(Wait([&] { return row.GetActiveEntryReference() == ref(first); }))
      << row.GetActiveEntryReference() << "\n"
      << _servers->Outputs();
  EXPECT_TRUE(Wait([&] { return row.GetOnDeckEntryReference() == ref(second); }))
      << row.GetOnDeckEntryReference();
  EXPECT_TRUE(Wait([&] { return row.GetPlayerState().GetActiveCueID() == CueNamed(view, "Show Alpha"); }));
  EXPECT_EQ(QStringLiteral("#0: Show Alpha"), row.GetActiveLabel()->text());
  bool asIs = false;
  ASSERT_TRUE(GetTransportColors().active.isValid());
  EXPECT_EQ(GetTransportColors().active,
            table->GetColorForCell(table->GetModel()->index(0, 1), *table->GetObject(first), asIs));
  view.grab().save(ScreenshotPath(QStringLiteral("transport-row-mixerd.png")));

  // GO on Bravo and STOP at once: its follow to Charlie is cancelled.
  row.GoPressed();
  row.StopPressed();
  ASSERT_TRUE(Wait([&] { return row.GetActiveEntryReference() == ref(second); }))
      << row.GetActiveEntryReference();
  EXPECT_FALSE(Wait([&] { return row.GetActiveEntryReference() == ref(third); }, 3000))
      << "STOP cancels the automatic follow";
  // Without STOP the follow runs: Charlie plays a second after Bravo.
  row.PrevPressed();
  ASSERT_TRUE(Wait([&] { return row.GetOnDeckEntryReference() == ref(second); }));
  row.GoPressed();
  EXPECT_TRUE(Wait([&] {
    return (row.GetActiveEntryReference() == ref(third)) &&
           (row.GetOnDeckEntryReference() == ref(fourth));
  })) << row.GetActiveEntryReference() << "\n"
      << _servers->Outputs();
  // The table keeps two played entries in view above the one on deck.
  EXPECT_EQ(1, table->rowAt(0));
  view.grab().save(ScreenshotPath(QStringLiteral("transport-row-mixerd-followed.png")));

  // "Stab >" copies the running time code into the row's display.
  NullSingleAddressSubscriber timeCode(mixer, nullptr, 0, false);
  timeCode.SetBaseAddress(ControlPointAddress(kz::TimeCode));
  ASSERT_TRUE(Wait([&] { return timeCode.GetRawValue().GetType() == CPV_TYPE_INT32; }))
      << timeCode.GetRawValue().GetType();
  row.GetStabButton()->click();
  EXPECT_EQ(CPV_TYPE_INT32, row.GetTimeCodeDisplay()->GetRawValue().GetType());
  EXPECT_FALSE(row.GetTimeCodeDisplay()->GetShownText().isEmpty());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
