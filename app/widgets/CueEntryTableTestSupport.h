// CueEntryTableTestSupport.h: for the tests of the cue list entries table: a project of three
// cues and two cue lists on the fake project gateway, a multitrack configuration on a test mixer
// gateway, and a table that counts its track drags and time dialogs instead of running them.
#ifndef VEXO_WIDGETS_CUEENTRYTABLETESTSUPPORT_H
#define VEXO_WIDGETS_CUEENTRYTABLETESTSUPPORT_H

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QString>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/widgets/CueEntryTableWidget.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {

// Counts the track drags and records the time dialogs instead of running them; takes every track
// drag for its own.
class CountingCueEntryTable : public CueEntryTableWidget {
 public:
  using CueEntryTableWidget::CueEntryTableWidget;
  void StartTrackDrag() override { drags++; }
  // Synthetic drag events have no source: every track drag counts as this table's own.
  bool IsOwnTrackDrag(const QDropEvent* e) const override {
    return (e->mimeData() != nullptr) &&
           e->mimeData()->hasFormat(QString::fromLatin1(TrackAssignmentDrag::kMimeFormat));
  }
  void OpenTimeDialog(const QString& prompt, const QString& initial, int itemIndex,
                      int32 objID) override {
    dialogs.push_back({prompt.toStdString(), initial.toStdString(), itemIndex, objID});
  }
  struct Dialog {
    std::string prompt, initial;
    int item;
    int32 objID;
  };
  int drags = 0;
  std::vector<Dialog> dialogs;
};

inline korvel::MessageRef CueEntryArchive(int32 cue, int32 trigger = 0, int32 time = 0,
                                          int32 follow = -1, uint32 wait = 0,
                                          uint32 permissions = VEXO_DB_PERMISSIONS_ALL) {
  VexoCueEntry e;
  e.SetCueID(cue);
  e.SetTriggerMode(trigger);
  e.SetTimeStampFrames(static_cast<uint32>(time));
  e.SetAutoFollowID(follow);
  e.SetAutoFollowDelay(wait);
  e.SetPermissions(permissions);
  korvel::MessageRef msg(new korvel::Message);
  (void)e.SaveToArchive(*msg);
  return msg;
}

inline korvel::MessageRef MirroredCueArchive(const std::string& name, uint32 flags, int32 uses,
                                             const char* tracks,
                                             uint32 permissions = VEXO_DB_PERMISSIONS_ALL) {
  VexoCue cue;
  (void)cue.SetName(korvel::String(name.c_str()));
  cue.SetFlags(flags);
  cue.SetUseCount(uses);
  (void)cue.SetTapeloomChannels(korvel::String(tracks));
  cue.SetPermissions(permissions);
  korvel::MessageRef msg(new korvel::Message);
  (void)cue.SaveToArchive(*msg);
  return msg;
}

class CueEntryTableTest : public FakeGatewayTableTest {
 protected:
  static constexpr uint32 kLocked = VEXO_DB_PERMISSIONS_ALL & ~0x0Au;

  // Multitrack units 1 and 2 of eight tracks. Cues 1 "Opening" (overlap, used twice, tracks 258
  // and 260 of unit 1 and 513 of unit 2), 2 "Storm" and 3 "finale & coda" (locked). List 4 holds,
  // in index order, entries 12 (cue 2, time code 01:02:03:04, Next after 1.5 s), 11 (cue 1),
  // 13 (cue 1, auto follow to 11 after 0.1 s) and 14 (cue 9, never mirrored); list 5 entry 21.
  void Populate() {
    mixer.Deliver(ConfigBuilder::Address(),
                  ConfigBuilder()
                      .Double(ControlPointAddress(kz::Tapeloom, kz::Channel), {{"1-2", "0-7"}})
                      .BuildValue());
    gw.SetServerID(77);
    gw.BeginServerMessage();
    gw.SetNode("default/cues/1", MirroredCueArchive("Opening", 1, 2, ",258:1,260:2,513:1"));
    gw.SetNode("default/cues/2", MirroredCueArchive("Storm", 0, 1, ""));
    gw.SetNode("default/cues/3", MirroredCueArchive("finale & coda", 0, 0, ",258:1", kLocked));
    gw.SetNode("default/cuelists/4", CueArchive("Act One"));
    gw.SetNode("default/cuelists/4/I12", CueEntryArchive(2, 3, 1 * 108000 + 2 * 1800 + 3 * 30 + 4, -2, 1500));
    gw.SetNode("default/cuelists/4/I11", CueEntryArchive(1));
    gw.SetNode("default/cuelists/4/I13", CueEntryArchive(1, 1, 300, 11, 100));
    gw.SetNode("default/cuelists/4/I14", CueEntryArchive(9, 2, 60));
    gw.SetNode("default/cuelists/5", CueArchive("Act Two"));
    gw.SetNode("default/cuelists/5/I21", CueEntryArchive(2));
    gw.EndServerMessage();
    gw.BeginServerMessage();
    int pos = 0;
    for (const char* name : {"I12", "I11", "I13", "I14"}) gw.InsertIndexEntry("default/cuelists/4", pos++, name);
    gw.InsertIndexEntry("default/cuelists/5", 0, "I21");
    gw.EndServerMessage();
  }
  // Populated, shown with the channel column measured, and list `list` chosen.
  void ShowList(CueEntryTableWidget& t, int32 list = 4) {
    Populate();
    Show(t, 1400, 260);
    t.SetCueListID(list);
    gw.Deliver();
    t.setColumnHidden(CueEntryTableWidget::kColumnChannels, false);
    (void)t.grab();  // the first paint measures the track cells
    t.setColumnWidth(CueEntryTableWidget::kColumnChannels, t.sizeHintForColumn(CueEntryTableWidget::kColumnChannels));
  }
  std::vector<int32> RowIDs(const CueEntryTableWidget& t) const {
    std::vector<int32> ids;
    for (uint32 r = 0; r < t.GetModelRowCount(); r++) ids.push_back(t.GetRowID(r));
    return ids;
  }
  std::vector<korvel::MessageRef> SentWhat(uint32 what) const {
    std::vector<korvel::MessageRef> out;
    for (const auto& m : gw.sent) {
      if (m.IsValid() && (m->what == what)) out.push_back(m);
    }
    return out;
  }
  // The entry last uploaded to list 4's node of id.
  VexoCueEntry UploadedEntry(int32 id) const {
    VexoCueEntry e;
    const korvel::MessageRef* m = gw.Node("default/cuelists/4/I" + std::to_string(id));
    if (m != nullptr) (void)e.SetFromArchive(**m);
    return e;
  }
  static void Save(QWidget& w, const char* name) {
    (void)w.grab().save(QDir::current().filePath(QString::fromLatin1(name)));
  }

  WidgetTestGateway mixer;
};

}  // namespace testing
}  // namespace vexo

#endif
