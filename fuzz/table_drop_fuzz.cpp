// Fuzz target: a project table taking dropped or pasted bytes ("data/x-vnd.okv-vt4-data") as
// its payload. The cue table takes flat archives and deep subtrees; whatever it uploads must be
// a subtree whose object restores as a cue, or a new cue. The key-mapping table sees the same
// bytes and takes only key mappings. A pending key arriving in the bytes waits at the host
// gateway and is forgotten with the link.
#include <stdlib.h>

#include <QApplication>
#include <QMimeData>

#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoKeyMapping.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/FakeProjectGatewayTestSupport.h"
#include "app/qtsupport/VexoTableWidget.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;

namespace {

// A table of cues whose items have children, so both flat archives and subtrees can be dropped on
// it. It takes two gateways: uploads are read back from the first, and pending drops end when the
// second disconnects.
class CueTable : public VexoTableWidget {
 public:
  CueTable(IAutomationUpdateGateway* gw, IAutomationUpdateGateway* host)
      : VexoTableWidget(7, QStringLiteral("Cue"), QStringLiteral("Cues"), true, gw, host, false,
                        nullptr, 1) {}
  korvel::String GetSubscriptionString() const override { return "default/cues/*"; }
  int32 GetNewItemDefaultColumn() const override { return 1; }
  VexoDBObject* CreateObject() const override { return new VexoCue; }
  bool ItemsHaveChildren() const override { return true; }
  int32 GetEditTableRowsAccessCode() const override { return 25; }
};

// The counterpart without children. It passes a null host, so unlike the cue table it has no
// second gateway.
class KeyMapTable : public VexoTableWidget {
 public:
  explicit KeyMapTable(IAutomationUpdateGateway* gw)
      : VexoTableWidget(7, QStringLiteral("Key Map"), QStringLiteral("Key Maps"), true, gw,
                        nullptr, false, nullptr, 1) {}
  korvel::String GetSubscriptionString() const override { return "default/kmaps/*"; }
  int32 GetNewItemDefaultColumn() const override { return 1; }
  VexoDBObject* CreateObject() const override { return new VexoKeyMapping; }
  bool ItemsHaveChildren() const override { return false; }
  int32 GetEditTableRowsAccessCode() const override { return 24; }
};

// Builds the application once, on the first call, and keeps it for the life of the process, since
// widgets need it and Qt allows only one. Qt holds on to argc and argv, so they are static too.
// The platform must be set before the constructor, which reads it; offscreen lets the target run
// without a display.
QApplication* App() {
  static int argc = 1;
  static char name[] = "table_drop_fuzz";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return app;
}

korvel::MessageRef Archive(const VexoDBObject& object) {
  korvel::MessageRef m(new korvel::Message);
  (void)object.SaveToArchive(*m);
  return m;
}

// Wraps the message with CreateMimeData, so a seed has the same layout as a real drag. The bytes
// are held in their own QByteArray, and the mime object belongs to this function, which deletes
// it.
void AddSeed(vantrel_fuzz::SeedWriter& seeds, const korvel::Message& msg, const char* key) {
  QMimeData* mime = CreateMimeData(9, key, msg, QString());
  if (mime == nullptr) return;
  const QByteArray bytes = mime->data(QString::fromLatin1(VT4_DRAG_DROP_MIME_TYPE));
  seeds.Add(bytes.constData(), static_cast<size_t>(bytes.size()));
  delete mime;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  VexoCue cue;
  (void)cue.SetName("Intro");
  VexoCueEntry entry;
  korvel::Message flat(cue.TypeCode());
  (void)flat.AddMessage("drg_obj", Archive(cue));
  (void)flat.AddInt32("drg_key", 4);
  AddSeed(seeds, flat, "default/cues/");

  // A subtree nests as data plus kids: here cue 4 carries its own archive under "data" and one
  // entry under "kids", keyed "2".
  korvel::MessageRef node(new korvel::Message), kids(new korvel::Message), child(new korvel::Message);
  (void)child->AddMessage("data", Archive(entry));
  (void)kids->AddMessage("2", child);
  (void)node->AddMessage("data", Archive(cue));
  (void)node->AddMessage("kids", kids);
  korvel::Message deep(cue.TypeCode());
  (void)deep.AddBool("__deep", true);
  (void)deep.AddMessage("default/cues/4", node);
  AddSeed(seeds, deep, "default/cues/");

  // Copies the flat drop, object and key included, so only the pending key differs.
  korvel::Message pending(flat);
  (void)pending.AddString("__pendingkey", "__asyncdrag:1:0");
  AddSeed(seeds, pending, "default/cues/");

  VexoKeyMapping map;
  korvel::Message maps(map.TypeCode());
  (void)maps.AddMessage("drg_obj", Archive(map));
  (void)maps.AddInt32("drg_key", 1);
  AddSeed(seeds, maps, "default/kmaps/");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  (void)App();
  // Declared before the tables, so the gateways are destroyed after the tables that point to them.
  testing::FakeProjectGateway gw, host;
  CueTable cues(&gw, &host);
  KeyMapTable maps(&gw);
  cues.ReadyToRun();
  maps.ReadyToRun();
  gw.Deliver();

  QMimeData mime;
  mime.setData(QString::fromLatin1(VT4_DRAG_DROP_MIME_TYPE),
               QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
  // The last argument separates asking from doing: false only tests the drop, true carries it out.
  // A drop that is taken must have passed the test.
  const bool cueCheck = cues.DoDragOperationAux(false, -1, &mime, false);
  // Counted after the test call, so the loop below looks only at what the real drop sent.
  const size_t before = gw.sent.size();
  const bool cueTaken = cues.DoDragOperationAux(false, -1, &mime, true);
  FUZZ_CHECK(!cueTaken || cueCheck);
  for (size_t i = before; i < gw.sent.size(); i++) {
    const korvel::MessageRef& value = gw.sent[i];
    FUZZ_CHECK(value.IsValid());
    // A subtree node keeps its object under "data"; without that field the whole message is the
    // object.
    korvel::MessageRef object;
    if (value->FindMessage("data", object) != 0) object = value;  // a new cue's archive
    VexoCue check;
    FUZZ_CHECK(check.SetFromArchive(*object) == 0);
  }
  FUZZ_CHECK(cues.GetPendingDropCount() <= 1);
  // Losing the host link must clear a drop still waiting for its key.
  host.SetConnected(false);
  FUZZ_CHECK(cues.GetPendingDropCount() == 0);

  // Both tables send through gw, so a new mark skips the cue uploads.
  const size_t mapsBefore = gw.sent.size();
  const bool mapTaken = maps.DoDragOperationAux(false, -1, &mime, true);
  FUZZ_CHECK(!(mapTaken && cueTaken));  // one class's data, never both
  // Key mappings have no subtree form here, so each message must restore directly.
  for (size_t i = mapsBefore; i < gw.sent.size(); i++) {
    VexoKeyMapping check;
    FUZZ_CHECK(gw.sent[i].IsValid() && check.SetFromArchive(*gw.sent[i]) == 0);
  }
  return 0;
}
