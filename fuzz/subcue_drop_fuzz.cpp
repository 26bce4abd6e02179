// Fuzz target: the reader of data dropped on the cue and subcue tables, fed the bytes as the
// payload of the console's drag format. A drop that parses was also accepted by the drag-enter
// test, yields a deflated payload of a known subcue type that reads back with its type, and
// uploads in exactly one balanced batch; a drop that does not parse leaves the batch name alone.
#include <QMimeData>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/DroppedSubcueData.h"
#include "app/qtsupport/FakeProjectGatewayTestSupport.h"
#include "app/util/SetsCommand.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

using namespace vexo;

namespace {

void AddSeed(vantrel_fuzz::SeedWriter& seeds, const korvel::Message& msg) {
  QMimeData* mime = CreateMimeData(3, "k", msg, QString());
  if (mime == nullptr) return;
  const QByteArray bytes = mime->data(VT4_DRAG_DROP_MIME_TYPE);
  seeds.Add(bytes.constData(), static_cast<size_t>(bytes.size()));
  delete mime;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  ListAddressSet addresses(ControlPointAddress(kz::Input, kz::Level, 1),
                           ControlPointAddress(kz::Aux, kz::Level, 2));
  ListValueSet values;
  ControlPointValue v;
  v.SetFloat(-3.0f);
  (void)values.AddValue(v);
  korvel::Message widget(korvel::FourCC("vt4v"));
  (void)widget.AddMessage("subval",
                          MakeSetsCommand(SUBCUE_VALUES_COMMAND_CODE, &addresses, &values));
  AddSeed(seeds, widget);
  korvel::Message externals;
  (void)SysexSubcueData().SaveToArchive(externals);
  AddSeed(seeds, externals);
  externals.what = kSubcueTypeExternals;
  AddSeed(seeds, externals);
  korvel::Message sync;
  (void)SyncMapData().SaveToArchive(sync);
  AddSeed(seeds, sync);
  korvel::Message mixer;
  (void)MixerParameterSubcueData().SaveToArchive(mixer);
  AddSeed(seeds, mixer);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  QMimeData mime;
  mime.setData(VT4_DRAG_DROP_MIME_TYPE,
               QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
  bool canDragged = false;
  const bool acceptable = CanParseAsDroppedSubcueData(mime, canDragged);

  QString batch("unchanged");
  korvel::String suffix, name;
  korvel::MessageRef payload;
  bool deck = true, dragged = false;
  const status_t status =
      ParseDroppedSubcueData(mime, batch, suffix, name, payload, 0, deck, dragged);
  if (status != korvel::B_NO_ERROR) {
    FUZZ_CHECK(batch == QString("unchanged"));
    return 0;
  }
  FUZZ_CHECK(acceptable);
  FUZZ_CHECK(!deck);
  FUZZ_CHECK(payload.IsValid() && payload->what <= kSubcueTypeSyncMap);
  const korvel::MessageRef plain = korvel::InflateMessage(payload);
  FUZZ_CHECK(plain.IsValid() && plain->what == payload->what);

  vexo::testing::FakeProjectGateway gateway;
  (void)UploadNewCueWithSubcue(&gateway, batch, suffix, name, payload, 1, 0, deck);
  FUZZ_CHECK(gateway.Only("begin").size() == 2 && gateway.Only("end").size() == 2);
  FUZZ_CHECK(gateway.batchNames.size() == 1);
  return 0;
}
