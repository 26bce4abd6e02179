// The subcue entries table against the simulator's cued, mixerd and simulated frame run as
// processes, through the gateways of a connected window: renaming a shared subcue through one
// entry moves the other entry to a copy, Update Subcues stores the mixer's current values in the
// subcue on cued, Capture Differences gives the entry a new subcue and leaves the old one, and
// dropped library subcues and mixer settings become entries of the shown cue.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <map>
#include <memory>
#include <string>

#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/SubcueEntryTableTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace {

using Table = SubcueEntryTableWidget;

// The subcue payloads cued reports, by path.
struct PayloadWatcher : public IAutomationSubscriber {
  explicit PayloadWatcher(IAutomationUpdateGateway* gw) : IAutomationSubscriber(gw) {
    (void)gw->AddAutomationSubscription(korvel::String("default/subcues/*/scd"),
                                        korvel::QueryFilterRef(), this, false);
  }
  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& msg) override {
    if (msg.IsValid()) {
      nodes[path.Cstr()] = msg;
    } else {
      nodes.erase(path.Cstr());
    }
  }
  // Whether subcue id's stored payload mutes input as muted says.
  bool Mutes(int id, int16 input, bool muted) const {
    auto it = nodes.find("default/subcues/" + std::to_string(id) + "/scd");
    if (it == nodes.end()) return false;
    MixerParameterSubcueData data;
    const korvel::MessageRef plain = testing::Inflated(it->second);
    if (!plain.IsValid() || data.SetFromArchive(*plain) != korvel::B_NO_ERROR) return false;
    for (uint32 i = 0; i < data.entries.GetNumItems(); i++) {
      const MixerParameterAddressesEntry& e = *data.entries[i]();
      for (const ControlPointAddress& a : testing::AddressesOf(e.addresses)) {
        if (a == testing::MuteAddress(input)) {
          return e.target.value.GetType() == CPV_TYPE_BOOL && e.target.value.GetBool() == muted;
        }
      }
    }
    return false;
  }
  std::map<std::string, korvel::MessageRef> nodes;
};

// The mixer's values of the subscribed addresses.
struct MixerWatcher : public IControlPointValueSubscriber {
  explicit MixerWatcher(IControlPointValueUpdateGateway* gw) : IControlPointValueSubscriber(gw) {}
  void Watch(const ControlPointAddress& a) {
    (void)GetMixerGateway()->AddMixerSubscription(SingleAddressSet(a), this);
  }
  void ControlPointValueUpdated(const ControlPointAddress& a, const ControlPointValue& v) override {
    values[a.ToString().Cstr()] = v;
  }
  bool Is(const ControlPointAddress& a, bool muted) const {
    auto it = values.find(a.ToString().Cstr());
    return it != values.end() && it->second.GetType() == CPV_TYPE_BOOL && it->second.GetBool() == muted;
  }
  std::map<std::string, ControlPointValue> values;
};

class SubcueEntryTableDaemonsTest : public testing::WindowLinksTest {
 protected:
  void Start() {
    ASSERT_NO_FATAL_FAILURE(StartServers());
    ASSERT_NO_FATAL_FAILURE(StartWindow(true));
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->IsAccessPingAnswered(); }));
    korvel::MessageRef frame = testing::GoldenOneFrame();
    frame()->what = MIXER_COMMAND_CONFIGURE;
    ASSERT_EQ(_w->SendMessageToNetwork(frame, kMixerLinkTag), korvel::B_NO_ERROR);
  }
  // Sets input's mute on the mixer and waits until the mixer reports it.
  void SetMute(MixerWatcher& watcher, int16 input, bool muted) {
    SingleValueSet value(testing::BoolValue(muted));
    ASSERT_EQ(korvel::B_NO_ERROR,
              _w->GetMixerControlPointGateway()->SetControlPointValues(
                  SingleAddressSet(testing::MuteAddress(input)), value, nullptr, 0));
    ASSERT_TRUE(WaitUntil(*_servers, [&] { return watcher.Is(testing::MuteAddress(input), muted); }))
        << _servers->Outputs();
  }
  // Cue 7 with entries 3 and 4 of subcue 10 (inputs 1 and 2 unmuted) and entry 5 of subcue 11
  // (input 3 unmuted), waiting 2.5 s.
  void UploadProject() {
    IAutomationUpdateGateway* gw = _w->GetProjectGateway();
    gw->BeginGatewayOperationBatch(korvel::String("Set Up"));
    auto up = [&](const char* path, const korvel::MessageRef& msg) {
      EXPECT_EQ(0, gw->UploadAutomationNodeValue(korvel::String(path), msg, 0, nullptr, nullptr)) << path;
    };
    up("default/cues/7", testing::CueArchive("Scene"));
    up("default/subcues/10", testing::SubcueHeaderArchive("Band", "Mixer Settings (1-8)"));
    up("default/subcues/10/scd",
       testing::MixerPayload({{testing::MuteAddress(1), testing::BoolValue(false)},
                              {testing::MuteAddress(2), testing::BoolValue(false)}}));
    up("default/subcues/11", testing::SubcueHeaderArchive("Choir", "Mixer Settings (9-16)"));
    up("default/subcues/11/scd",
       testing::MixerPayload({{testing::MuteAddress(3), testing::BoolValue(false)}}));
    up("default/cues/7/3", testing::SubcueEntryArchive(10));
    up("default/cues/7/4", testing::SubcueEntryArchive(10));
    up("default/cues/7/5", testing::SubcueEntryArchive(11, 2.5f));
    (void)gw->EndGatewayOperationBatch();
  }
  int32 SubcueOf(const Table& t, int entry) const {
    const auto* e = dynamic_cast<const VexoSubcueEntry*>(t.GetObject(entry));
    return (e != nullptr) ? e->GetSubcueID() : -1;
  }
};

TEST_F(SubcueEntryTableDaemonsTest, RenameUpdateCaptureAndDropsReachCued) {
  if (testing::RunInOwnProcess(240)) return;
  ASSERT_NO_FATAL_FAILURE(Start());
  IAutomationUpdateGateway* gw = _w->GetProjectGateway();
  PayloadWatcher payloads(gw);
  MixerWatcher mixer(_w->GetMixerControlPointGateway());
  for (int16 input : {1, 3}) mixer.Watch(testing::MuteAddress(input));
  UploadProject();

  Table t(gw, nullptr, _w->GetMixerControlPointGateway(), false, nullptr);
  t.resize(900, 240);
  t.show();
  t.ReadyToRun();
  t.SetCueID(7);
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return t.GetModelRowCount() == 3 && t.GetSubcueHeader(10) && t.GetSubcueHeader(11) &&
           t.GetRowColor(3) == t.GetSharedColor() && payloads.nodes.size() >= 2;
  })) << t.GetModelRowCount() << "\n" << _servers->Outputs();
  EXPECT_EQ(t.GetSharedColor(), t.GetRowColor(4));
  (void)t.grab().toImage().save(QDir::current().filePath("subcue-entries-cued.png"));

  // Renaming the shared subcue through entry 3: cued moves entry 4 to a copy first.
  t.CellContentsChanged(t.GetRowForID(3), Table::kColumnName, QStringLiteral("Band A"));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    const VexoSubcueHeader* h = t.GetSubcueHeader(10);
    const int32 moved = SubcueOf(t, 4);
    const VexoSubcueHeader* copy = t.GetSubcueHeader(moved);
    return h && h->GetName() == "Band A" && moved >= 0 && moved != 10 && copy &&
           copy->GetName() != "Band A" && SubcueOf(t, 3) == 10 && !t.GetRowColor(3).isValid();
  })) << _servers->Outputs();
  const int32 copyID = SubcueOf(t, 4);

  // Update Subcues on entries 3 and 5: both subcues take the mixer's values.
  ASSERT_NO_FATAL_FAILURE(SetMute(mixer, 1, true));
  ASSERT_NO_FATAL_FAILURE(SetMute(mixer, 3, true));
  testing::SelectRowsInOrder(t, {3, 5});
  t.UpdateItemsRequested();
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return payloads.Mutes(10, 1, true) && payloads.Mutes(11, 3, true) && !t.IsCaptureInProgress();
  })) << _servers->Outputs();
  EXPECT_TRUE(payloads.Mutes(copyID, 1, false));

  // Capture Differences on entry 5: a new subcue of the current values in its place, with the
  // same wait; subcue 11 stays as it was.
  ASSERT_NO_FATAL_FAILURE(SetMute(mixer, 3, false));
  testing::SelectRowsInOrder(t, {5});
  t.CaptureDiffsRequested();
  int newEntry = -1;
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    newEntry = -1;
    for (uint32 r = 0; r < t.GetModelRowCount(); r++) {
      const int id = t.GetRowID(r);
      if (id != 3 && id != 4) newEntry = id;
    }
    return t.GetRowForID(5) < 0 && t.GetModelRowCount() == 3 && newEntry > 5 &&
           payloads.Mutes(SubcueOf(t, newEntry), 3, false);
  })) << _servers->Outputs();
  const int32 captured = SubcueOf(t, newEntry);
  EXPECT_NE(11, captured);
  EXPECT_TRUE(payloads.Mutes(11, 3, true));
  const auto* entry = dynamic_cast<const VexoSubcueEntry*>(t.GetObject(newEntry));
  ASSERT_NE(nullptr, entry);
  EXPECT_FLOAT_EQ(2.5f, entry->GetWaitTime());

  // Two library subcues dropped: two entries.
  korvel::MessageRef drop(new korvel::Message(VEXO_DB_TYPE_SUBCUE_HEADER));
  (void)drop->AddBool("__deep", true);
  for (int id : {10, 11}) {
    korvel::MessageRef node(new korvel::Message);
    (void)node->AddMessage("data", testing::SubcueHeaderArchive("x", "Mixer Settings"));
    (void)drop->AddMessage(("default/subcues/" + std::to_string(id)).c_str(), node);
  }
  ASSERT_TRUE(t.HandleDropMessageAux(drop, korvel::String("default/subcues/"), 0, false));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return t.GetModelRowCount() == 5; })) << _servers->Outputs();

  // Mixer settings dropped: a new subcue with its entry in cue 7.
  MixerParameterSubcueData settings;
  MixerParameterValueTarget target;
  target.value = testing::BoolValue(true);
  target.hasValue = true;
  (void)settings.entries.AddTail(NewMixerParameterEntry(IndexedBlockAddressSet(testing::MuteAddress(2)), target));
  korvel::Message archive;
  ASSERT_EQ(0, settings.SaveToArchive(archive));
  std::unique_ptr<QMimeData> mime(CreateMimeData(5, korvel::String("k"), archive, QString()));
  ASSERT_NE(nullptr, mime);
  const uint32 headersBefore = t.GetNumSubcueHeaders();
  const QPoint at = t.viewport()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.viewport(), &enter);
  QDropEvent e(QPointF(at), Qt::CopyAction, mime.get(), Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.viewport(), &e);
  EXPECT_TRUE(e.isAccepted());
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return t.GetModelRowCount() == 6 && t.GetNumSubcueHeaders() == headersBefore + 1;
  })) << _servers->Outputs();
  (void)t.grab().toImage().save(QDir::current().filePath("subcue-entries-cued-after.png"));

  // Without a cue every drop is refused.
  t.SetCueID(-1);
  EXPECT_FALSE(t.HandleDropMessageAux(drop, korvel::String("default/subcues/"), 0, false));
}

}  // namespace
}  // namespace vexo
