// The cue library table against the simulator's cued run as a process, through the project
// gateway of a window connected to it (the channel column's configuration from a recording mixer
// gateway, subcue drags through a host daemon): dropped subcue data and dropped subcues make cues
// the server holds, the overlap flag is edited alone, a subcue's references menu lists the cues
// using it, a select by subcue is answered by the server, and a track drag runs over the track
// usage the server computed.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <memory>
#include <set>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/DroppedSubcueDataTestSupport.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/db/TapeloomDeckData.h"
#include "app/widgets/CueLibraryTableWidget.h"
#include "app/widgets/CueLibraryTestSupport.h"
#include "app/widgets/ReferencesMenu.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using testing::SelectedIDs;

class CueLibraryTableCuedTest : public testing::WindowLinksTest {
 protected:
  // The servers, a host daemon (subcues travel through it) and a window connected to both.
  void StartAll() {
    _host.reset(new testing::HostSetup(false));
    ASSERT_TRUE(_host->StartAndWait());
    ASSERT_NO_FATAL_FAILURE(StartServers());
    ASSERT_NO_FATAL_FAILURE(StartWindow(true));
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    _w->ScheduleUpdateWindowStatus();
    ASSERT_TRUE(WaitUntil(*_servers, [&] {
      return _w->IsAccessPingAnswered() && _w->IsLinkConnected(kHostDaemonLinkTag) &&
             _w->GetWindowID() >= 0;
    }));
  }
  // The window goes while its host daemon and the daemon's starter are still there.
  void TearDown() override {
    _batches.reset();
    _w.reset();
    _host.reset();
  }
  bool Start(VexoTableWidget& t) {
    t.resize(900, 260);
    t.show();
    t.ReadyToRun();
    return WaitUntil(*_servers, [&] { return t.GetServerID() != 0 && t.IsSubscribed(); });
  }
  static std::set<int32> IDs(const VexoTableWidget& t) {
    std::set<int32> out;
    for (uint32 r = 0; r < t.GetModelRowCount(); r++) out.insert(t.GetRowID(r));
    return out;
  }
  // Waits for one row more than before and gives its ID (-1 when none came).
  int32 WaitForNewRow(const VexoTableWidget& t, const std::set<int32>& before) {
    int32 found = -1;
    (void)WaitUntil(*_servers, [&] {
      for (int32 id : IDs(t)) {
        if (before.count(id) == 0) found = id;
      }
      return found >= 0;
    });
    return found;
  }
  // Drops mime on the cue library's first row (or its empty area).
  static bool DropOn(CueLibraryTableWidget& t, const QMimeData* mime) {
    return testing::DragAndDrop(t, mime, QPoint(20, 8));
  }

  std::unique_ptr<testing::HostSetup> _host;
  std::unique_ptr<QMimeData> _trackDrag = [] {
    std::unique_ptr<QMimeData> mime(new QMimeData);
    mime->setData(QStringLiteral("data/x-vnd.okv-vt4-tlchans"), QByteArray());
    return mime;
  }();
  testing::WidgetTestGateway _mixer;
};

TEST_F(CueLibraryTableCuedTest, DropsMakeCuesTheServerHoldsAndItSelectsBySubcue) {
  if (testing::RunInOwnProcess(240)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  IAutomationUpdateGateway* gw = _w->GetProjectGateway();
  IAutomationUpdateGateway* host = _w->GetHostProjectGateway();
  CueLibraryTableWidget cues(gw, &_mixer, host, false, nullptr);
  testing::TestSubcueTable subcues(gw, host);
  ASSERT_TRUE(Start(cues));
  ASSERT_TRUE(Start(subcues));
  _mixer.Deliver(testing::ConfigBuilder::Address(),
                 testing::ConfigBuilder()
                     .Double(ControlPointAddress(kz::Tapeloom, kz::Channel), {{"1-2", "0-7"}})
                     .BuildValue());

  // Subcue data: each drop is one new cue holding one new subcue, whose entry the server made.
  struct DataCase {
    const char* name;
    korvel::Message dropped;
    int32 cue = -1, subcue = -1;
  };
  DataCase data[] = {
      {"a widget's values", testing::WidgetValueArchive()},
      {"a SyncMap", testing::StoredPayload(kSubcueTypeSyncMap)},
  };
  for (DataCase& c : data) {
    SCOPED_TRACE(c.name);
    const std::set<int32> cuesBefore = IDs(cues), subcuesBefore = IDs(subcues);
    const std::unique_ptr<QMimeData> mime = testing::Drag(c.dropped);
    ASSERT_TRUE(DropOn(cues, mime.get()));
    c.cue = WaitForNewRow(cues, cuesBefore);
    c.subcue = WaitForNewRow(subcues, subcuesBefore);
    ASSERT_GE(c.cue, 0) << _servers->Outputs();
    ASSERT_GE(c.subcue, 0) << _servers->Outputs();
    testing::TestSubcueEntryTable entries(gw, c.cue);
    ASSERT_TRUE(Start(entries));
    ASSERT_TRUE(WaitUntil(*_servers, [&] {
      return entries.SubcueIDs() == std::vector<int32>{c.subcue};
    })) << entries.GetModelRowCount() << "\n" << _servers->Outputs();
  }
  EXPECT_EQ("SyncMap Data", cues.GetTextForCell(cues.GetRowForID(data[1].cue), 1).toStdString());

  // Both subcues dragged from the subcue table: one cue "Cue" with an entry for each, in order.
  const std::set<int32> cuesBefore = IDs(cues);
  testing::SelectRowsInOrder(subcues, {data[0].subcue, data[1].subcue});
  const std::unique_ptr<QMimeData> drag(testing::CaptureObjectsDrag(subcues, data[0].subcue));
  ASSERT_TRUE(drag);
  ASSERT_TRUE(DropOn(cues, drag.get()));
  const int32 made = WaitForNewRow(cues, cuesBefore);
  ASSERT_GE(made, 0) << _servers->Outputs();
  // Auto-named after "Cue" (the server counts up past a name in use).
  const QString madeName = cues.GetTextForCell(cues.GetRowForID(made), 1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Cue( \\d+)?$")).match(madeName).hasMatch())
      << madeName.toStdString();
  testing::TestSubcueEntryTable entries(gw, made);
  ASSERT_TRUE(Start(entries));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return entries.SubcueIDs() == std::vector<int32>{data[0].subcue, data[1].subcue};
  })) << entries.GetModelRowCount() << "\n" << _servers->Outputs();
  cues.setColumnHidden(CueLibraryTableWidget::kColumnChannels, false);
  (void)cues.grab().toImage().save(QDir::current().filePath("CueLibraryTable_cued.png"));

  // A new cue overlaps; "Overlap" clears bit 0 and the server echoes it.
  auto overlap = [&] {
    return cues.GetTextForCell(cues.GetRowForID(made), CueLibraryTableWidget::kColumnOverlap);
  };
  EXPECT_EQ("Yes", overlap().toStdString());
  cues.CellContentsChanged(static_cast<uint32>(cues.GetRowForID(made)),
                           CueLibraryTableWidget::kColumnOverlap, QStringLiteral("No"));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return overlap() == QStringLiteral("No"); }));

  // The SyncMap subcue is used twice in the new cue and once in its own: its references menu waits,
  // then lists each cue once, sorted by name.
  VexoSubcueEntry again;
  again.SetSubcueID(data[1].subcue);
  korvel::MessageRef againArchive(new korvel::Message);
  ASSERT_EQ(0, again.SaveToArchive(*againArchive));
  ASSERT_EQ(0, gw->UploadAutomationNodeValue(
                   korvel::String(("default/cues/" + std::to_string(made) + "/").c_str()),
                   againArchive, 0, nullptr, nullptr));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return entries.GetModelRowCount() == 3; }));
  ReferencesMenu refs(gw, false, data[1].subcue, false, nullptr, nullptr, nullptr);
  auto labels = [&] {
    std::vector<std::string> out;
    for (QAction* a : refs.actions()) out.push_back(a->text().toStdString());
    return out;
  };
  EXPECT_EQ(std::vector<std::string>{"Gathering data, please wait..."}, labels());
  refs.Go(0, 0, -1);
  const std::vector<std::string> expected = {
      "#" + std::to_string(made) + ": " + madeName.toStdString(),
      "#" + std::to_string(data[1].cue) + ": SyncMap Data"};
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return labels() == expected; }))
      << labels().size() << " " << (labels().empty() ? "" : labels()[0]);
  refs.hide();

  // Select by "Subcues": the server names the cues holding the SyncMap subcue.
  ASSERT_EQ(0, cues.SelectRequested());
  SelectFilterDialog* dlg = cues.GetSelectFilterDialog();
  const int fields = dlg->GetColumnBox()->count();
  dlg->GetColumnBox()->setCurrentIndex(fields - 2);
  dlg->GetFilterBox()->setCurrentIndex(kTableMatchEqual);
  dlg->GetValueField()->setText(QString::number(data[1].subcue));
  cues.DoSelectOperation();
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return SelectedIDs(cues) == std::set<int>{data[1].cue, made};
  })) << SelectedIDs(cues).size();
}

// A deck subcue on unit 1 playing track 3 (key 258): the server fills in its cue's track usage,
// which the channel cell draws, and a track drag within that cell drops there and sends the swap
// onto track 5 (key 260). The simulator's frames carry no multitrack card, so the server finds no
// input either track feeds and leaves the deck as it is; a rename sent after the swap comes back
// after the server has handled it.
TEST_F(CueLibraryTableCuedTest, ATrackDragOverTheServersTrackUsageDropsTheSwap) {
  if (testing::RunInOwnProcess(240)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  IAutomationUpdateGateway* gw = _w->GetProjectGateway();
  testing::TrackCueLibrary cues(gw, &_mixer, _w->GetHostProjectGateway(), false, nullptr);
  ASSERT_TRUE(Start(cues));
  _mixer.Deliver(testing::ConfigBuilder::Address(),
                 testing::ConfigBuilder()
                     .Double(ControlPointAddress(kz::Tapeloom, kz::Channel), {{"1-2", "0-7"}})
                     .BuildValue());
  cues.setColumnHidden(CueLibraryTableWidget::kColumnChannels, false);

  TapeloomDeckData deck;
  ASSERT_EQ(0, deck.units.AddRange(IndexRange(1, 1)));
  TapeloomDeckEntryRef entry(new TapeloomDeckEntry);
  ASSERT_EQ(0, entry->playChannels.AddTail(2));
  ASSERT_EQ(0, deck.entries.Put(0, entry));
  korvel::MessageRef archive(new korvel::Message);
  ASSERT_EQ(0, deck.SaveToArchive(*archive));
  archive->what = kSubcueTypeTapeloomDeck;
  const korvel::MessageRef payload = korvel::DeflateMessage(archive, 9, true);
  ASSERT_TRUE(payload.IsValid());
  const std::set<int32> before = IDs(cues);
  ASSERT_EQ(0, UploadNewCueWithSubcue(gw, QStringLiteral("Create Tape Loom Deck Subcue"),
                                      korvel::String(" (1,*)"), korvel::String("Deck"), payload,
                                      -1, -1, false));
  const int32 cue = WaitForNewRow(cues, before);
  ASSERT_GE(cue, 0) << _servers->Outputs();
  auto usage = [&] {
    return cues.GetTextForCell(cues.GetRowForID(cue), CueLibraryTableWidget::kColumnChannels)
        .toStdString();
  };
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return usage() == ",258:1"; })) << usage();
  (void)cues.grab();  // the first paint of a row measures the track cells
  cues.setColumnWidth(CueLibraryTableWidget::kColumnChannels, cues.sizeHintForColumn(9));

  cues.during = [&] {
    EXPECT_TRUE(testing::SendEnter(cues, _trackDrag.get(),
                                   testing::TrackPoint(cues, cue, 2)));
    EXPECT_TRUE(testing::SendMove(cues, _trackDrag.get(), testing::TrackPoint(cues, cue, 4)));
    EXPECT_FALSE(testing::SendMove(cues, _trackDrag.get(), QPoint(20, 200))) << "below the rows";
    EXPECT_TRUE(testing::SendMove(cues, _trackDrag.get(), testing::TrackPoint(cues, cue, 4)));
    (void)cues.grab().toImage().save(QDir::current().filePath("CueLibraryTable_cued_track_drag.png"));
    EXPECT_TRUE(testing::SendDrop(cues, _trackDrag.get(), testing::TrackPoint(cues, cue, 4)));
  };
  cues.RightMouseButtonPressed(cues.GetRowForID(cue), CueLibraryTableWidget::kColumnChannels,
                               testing::TrackPoint(cues, cue, 2));
  ASSERT_EQ(1, cues.drags);
  cues.CellContentsChanged(static_cast<uint32>(cues.GetRowForID(cue)), 1, QStringLiteral("Deck B"));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return cues.GetTextForCell(cues.GetRowForID(cue), 1) == QStringLiteral("Deck B");
  }));
  EXPECT_EQ(",258:1", usage());
}

}  // namespace
}  // namespace vexo
