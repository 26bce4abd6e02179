// Fuzz target: the reader of dropped and pasted console data ("data/x-vnd.okv-vt4-data"), fed the
// bytes as the payload of MIME data. A header that reads must account for every byte; a message
// that reads must flatten and read back the same; a drop on a holder restores it only from a
// message that read.
#include <QMimeData>

#include "app/qtsupport/DragDropData.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;

namespace {

// Takes the key "s7" and counts its restores.
class CountingHolder : public IArchivableControlPointValueHolder {
 public:
  status_t SaveValueToArchive(korvel::Message&, uint32) const override { return korvel::B_ERROR; }
  status_t SetValueFromArchive(const korvel::Message&, uint32) override {
    restores++;
    return korvel::B_NO_ERROR;
  }
  korvel::String GetDataTypeKeyString() const override { return "s7"; }
  korvel::String GetTextDescription() const override { return ""; }
  int restores = 0;
};

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  korvel::Message value(korvel::FourCC("vt4v"));
  (void)value.AddInt32("level", -12);
  (void)value.AddString("name", "Vocal 1");
  for (const char* key : {"s7", "", "iwg(s7,s8)"}) {
    QMimeData* mime = CreateMimeData(42, key, value, QString());
    if (mime == nullptr) continue;
    const QByteArray bytes = mime->data(VT4_DRAG_DROP_MIME_TYPE);
    seeds.Add(bytes.constData(), static_cast<size_t>(bytes.size()));
    delete mime;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  QMimeData mime;
  mime.setData(VT4_DRAG_DROP_MIME_TYPE,
               QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
  uint32 what = 0;
  uint64 source = 0;
  int32 modifiers = 0;
  korvel::String key;
  uint32 body = 0;
  const QByteArray bytes = ParseDragHeaderFromMIME(mime, what, source, modifiers, key, body);
  if (!bytes.isNull()) {
    FUZZ_CHECK(static_cast<uint64>(body) + key.Length() + 21 == size);
  }
  uint32 opWhat = 1;
  const DragOpData op(kDragOpDrop, mime, &opWhat);
  FUZZ_CHECK(op.data.isNull() == bytes.isNull());
  FUZZ_CHECK(op.data.isNull() ? opWhat == 0 : opWhat == what);
  korvel::MessageRef msg;
  int32 dropModifiers = 0;
  const bool read = (GetDroppedDataMessage(op, msg, dropModifiers) == korvel::B_NO_ERROR);
  FUZZ_CHECK(read == (msg() != nullptr));
  if (read) vantrel_fuzz::CheckMessageRoundTrip(*msg());

  CountingHolder holder;
  const bool entered = DoMixerWidgetDragOperation(kDragOpEnter, holder, &mime, true);
  FUZZ_CHECK(entered == (holder.GetHolderProxy() != nullptr));
  const bool dropped = DoMixerWidgetDragOperation(kDragOpDrop, holder, &mime, true);
  FUZZ_CHECK(holder.GetHolderProxy() == nullptr);
  FUZZ_CHECK(dropped == (holder.restores == 1));
  FUZZ_CHECK(!dropped || (read && entered));
  return 0;
}
