/*
 * Packs a korvel Message with a type key, source id, what code and modifiers into one byte block
 * inside QMimeData, and unpacks it again for drops and pastes. Writing goes through CreateMimeData
 * and then StartDrag or CopyMimeDataToClipboard, which take the object over. Reading goes through
 * DragOpData, which parses just the header; FindValueDropTarget then picks a holder by the key,
 * and the Message is unflattened only when a drop or paste restores a value. The modifiers
 * function is the one piece of shared state.
 */
#include "app/qtsupport/DragDropData.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QWidget>
#include <cstring>

#include "korvel/system/Log.h"

namespace vexo {

const char* const VT4_DRAG_DROP_MIME_TYPE = "data/x-vnd.okv-vt4-data";

namespace {

DragModifiersFunction gModifiersFunction = nullptr;

int32 CurrentModifiers() {
  if (gModifiersFunction != nullptr) return gModifiersFunction();
  return static_cast<int32>(QGuiApplication::keyboardModifiers());
}

QString MimeType() { return QString::fromLatin1(VT4_DRAG_DROP_MIME_TYPE); }

// Host order, copied as the memory holds it.
template <typename T>
void Put(uint8* at, T v) {
  // memcpy instead of a pointer cast, because fields need not be aligned: the 8-byte source id
  // sits at offset 12.
  std::memcpy(at, &v, sizeof(v));
}
template <typename T>
T Get(const uint8* at) {
  T v;
  std::memcpy(&v, at, sizeof(v));
  return v;
}

}  // namespace

void SetDragModifiersFunction(DragModifiersFunction f) { gModifiersFunction = f; }

uint32 VT4DragDropHeader::FlattenedSize() const {
  // The 1 is the key's NUL. Key "s7" gives 2 + 20 + 1 = 23, which is also the offset of the
  // Message.
  return _typeKey.Length() + kDragHeaderFixedSize + 1;
}

// Writes exactly FlattenedSize() bytes without any check, so the buffer must have that much room.
void VT4DragDropHeader::Flatten(uint8* buffer) const {
  Put<uint32>(buffer, VT4_DRAG_DROP_HEADER_TYPE_CODE);
  Put<uint32>(buffer + 4, _whatCode);
  Put<int32>(buffer + 8, _modifiers);
  Put<uint64>(buffer + 12, _sourceId);
  std::memcpy(buffer + kDragHeaderFixedSize, _typeKey.Cstr(), _typeKey.Length() + 1);
}

// Each size check comes before the read it covers. Bytes after the key's NUL are ignored, so the
// caller can pass the whole payload.
status_t VT4DragDropHeader::Unflatten(const uint8* buffer, uint32 numBytes) {
  if (numBytes < 4 || Get<uint32>(buffer) != VT4_DRAG_DROP_HEADER_TYPE_CODE) return korvel::B_ERROR;
  if (numBytes < 8) return korvel::B_ERROR;
  _whatCode = Get<uint32>(buffer + 4);
  if (numBytes < 12) return korvel::B_ERROR;
  _modifiers = Get<int32>(buffer + 8);
  if (numBytes < kDragHeaderFixedSize) return korvel::B_ERROR;
  _sourceId = Get<uint64>(buffer + 12);
  const uint8* key = buffer + kDragHeaderFixedSize;
  // The key's end is marked by its NUL alone, so the search is limited to the bytes received. With
  // exactly 20 bytes the count is 0 and the parse fails.
  const void* nul = std::memchr(key, 0, numBytes - kDragHeaderFixedSize);
  if (nul == nullptr) return korvel::B_ERROR;
  const uint32 keyLength = static_cast<uint32>(static_cast<const uint8*>(nul) - key);
  return _typeKey.SetCstr(reinterpret_cast<const char*>(key), keyLength);
}

QMimeData* CreateMimeData(uint64 sourceId, const korvel::String& typeKey,
                          const korvel::Message& msg, const QString& text) {
  // The what code is copied into the header so that a reader gets it without unflattening the
  // Message. The modifiers are those held now, not at the later drop.
  const VT4DragDropHeader header(sourceId, msg.what, CurrentModifiers(), typeKey);
  const uint64 headerSize = header.FlattenedSize();
  const uint64 msgSize = msg.FlattenedSize();
  // Added in 64 bits so that the sum cannot wrap before it is compared with the cap; the casts to
  // int below rely on that check.
  const uint64 total = headerSize + msgSize + kDragTrailerSize;
  if (total > korvel::KORVEL_DEFAULT_MAX_UNFLATTEN_SIZE) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "CreateMimeData:  %llu bytes of drag data exceed the size limit\n",
                    static_cast<unsigned long long>(total));
    return nullptr;
  }
  // The zero fill supplies the trailer: nothing below writes the last ten bytes.
  QByteArray bytes(static_cast<int>(total), '\0');
  if (bytes.size() != static_cast<int>(total)) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return nullptr;
  }
  uint8* out = reinterpret_cast<uint8*>(bytes.data());
  header.Flatten(out);
  msg.Flatten(out + headerSize);
  auto* mime = new QMimeData;
  mime->setData(MimeType(), bytes);
  mime->setText(text);
  return mime;
}

QByteArray ParseDragHeaderFromMIME(const QMimeData& mime, uint32& whatCode, uint64& sourceId,
                                   int32& modifiers, korvel::String& typeKey, uint32& bodyLength) {
  const QString type = MimeType();
  if (!mime.hasFormat(type)) return QByteArray();
  QByteArray bytes = mime.data(type);
  if (bytes.isNull()) return QByteArray();
  const uint64 size = static_cast<uint64>(bytes.size());
  // Checked on reading too, since the bytes may come from another process.
  if (size > korvel::KORVEL_DEFAULT_MAX_UNFLATTEN_SIZE) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "ParseDragHeaderFromMIME:  %llu bytes of drag data exceed the size limit\n",
                    static_cast<unsigned long long>(size));
    return QByteArray();
  }
  // Parsed into a local header because Unflatten can fail after filling some fields; the
  // out-parameters must stay untouched then.
  VT4DragDropHeader header;
  if (header.Unflatten(reinterpret_cast<const uint8*>(bytes.constData()),
                       static_cast<uint32>(size)) != korvel::B_NO_ERROR) {
    return QByteArray();
  }
  whatCode = header.GetWhatCode();
  sourceId = header.GetSourceID();
  modifiers = header.GetModifiers();
  typeKey = header.GetTypeKey();
  // Cannot wrap, as the NUL was found inside size. The trailer is counted in: 133 bytes with a
  // 23-byte header give 110, that is 100 of Message and 10 zeros.
  bodyLength = static_cast<uint32>(size) - header.FlattenedSize();
  return bytes;
}

DragOpData::DragOpData(int32 op, const QMimeData& mime, uint32* whatCodeOut)
    : operation(op), modifiers(0), bodyLength(0) {
  if (whatCodeOut != nullptr) *whatCodeOut = 0;
  uint32 what = 0;
  uint64 sourceId = 0;
  data = ParseDragHeaderFromMIME(mime, what, sourceId, modifiers, typeKey, bodyLength);
  if (!data.isNull() && whatCodeOut != nullptr) *whatCodeOut = what;
}

status_t GetDroppedDataMessage(const DragOpData& op, korvel::MessageRef& msgOut,
                               int32& modifiersOut) {
  const uint32 size = static_cast<uint32>(op.data.size());
  // bodyLength is a public field; this bound keeps size - bodyLength below from wrapping.
  if (op.data.isNull() || op.bodyLength > size) return korvel::B_ERROR;
  korvel::MessageRef msg = korvel::GetMessageFromPool();
  if (!msg()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  const uint8* body = reinterpret_cast<const uint8*>(op.data.constData()) + (size - op.bodyLength);
  if (msg()->Unflatten(body, op.bodyLength) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Assigned only after a successful read, so a caller's msgOut survives a failure.
  msgOut = msg;
  modifiersOut = op.modifiers;
  return korvel::B_NO_ERROR;
}

IArchivableControlPointValueHolder* FindValueDropTarget(IArchivableControlPointValueHolder& holder,
                                                        const DragOpData& op) {
  if (op.data.isEmpty()) return nullptr;
  IArchivableControlPointValueHolder* h = &holder;
  while (h != nullptr) {
    if (h->CanAcceptValueDrop(op.typeKey)) return h;
    // The holder interface is cross-cast to reach the widget tree. A holder that is no widget
    // leaves h null, which ends the search; otherwise the inner loop climbs past plain widgets to
    // the next enclosing holder.
    const QWidget* w = dynamic_cast<const QWidget*>(h);
    h = nullptr;
    for (QWidget* p = (w != nullptr) ? w->parentWidget() : nullptr; p != nullptr && h == nullptr;
         p = p->parentWidget()) {
      h = dynamic_cast<IArchivableControlPointValueHolder*>(p);
    }
  }
  return nullptr;
}

bool DoMixerWidgetDragOperation(int32 operation, IArchivableControlPointValueHolder& holder,
                                const QMimeData* mime, bool isDrop) {
  if (operation == kDragOpEnter) {
    if (mime == nullptr) return false;
    const DragOpData op(kDragOpEnter, *mime);
    IArchivableControlPointValueHolder* taker = FindValueDropTarget(holder, op);
    // Set even when taker is null, so an enter that finds nobody also removes an earlier proxy.
    holder.SetHolderProxy(taker);
    return taker != nullptr;
  }
  // Cleared before anything below can fail, so a refused drop leaves no proxy behind.
  holder.SetHolderProxy(nullptr);
  if (operation != kDragOpDrop || mime == nullptr) return false;
  const DragOpData op(kDragOpDrop, *mime);
  // Searched afresh because a paste arrives without a drag enter.
  IArchivableControlPointValueHolder* taker = FindValueDropTarget(holder, op);
  if (taker == nullptr) return false;
  korvel::MessageRef msg;
  int32 modifiers = 0;
  if (GetDroppedDataMessage(op, msg, modifiers) != korvel::B_NO_ERROR) return false;
  return taker->SetValueFromArchive(*msg(), isDrop ? kDropArchiveFlags : kPasteArchiveFlags) ==
         korvel::B_NO_ERROR;
}

bool CanMixerWidgetAcceptPasteData(const IArchivableControlPointValueHolder& holder,
                                   const QMimeData* mime) {
  if (mime == nullptr) return false;
  // Only the header is parsed here; the Message itself is first read by the paste.
  const DragOpData op(kDragOpEnter, *mime);
  // The search only reads the holders.
  return FindValueDropTarget(const_cast<IArchivableControlPointValueHolder&>(holder), op) !=
         nullptr;
}

status_t StartDrag(QWidget* source, QMimeData* mime) {
  if (mime == nullptr) return korvel::B_ERROR;
  // Made on the heap because Qt disposes of the drag, and of mime with it, once it has ended.
  auto* drag = new QDrag(source);
  drag->setMimeData(mime);
  (void)drag->exec(Qt::CopyAction);
  return korvel::B_NO_ERROR;
}

status_t CopyMimeDataToClipboard(QMimeData* mime) {
  if (mime == nullptr) return korvel::B_ERROR;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    // The caller has already given mime up, so this failure path must free it.
    delete mime;
    return korvel::B_ERROR;
  }
  clipboard->setMimeData(mime, QClipboard::Clipboard);
  return korvel::B_NO_ERROR;
}

QStringList GetURLStringsFromMimeData(const QMimeData& mime, QUrl::FormattingOptions options) {
  QStringList out;
  for (const QUrl& url : mime.urls()) {
    // Trimming follows the conversion, since decoding can turn "%20" into a real space at the end.
    // Form C joins an "e" and a combining accent into one character, so equal names compare equal.
    const QString s = url.toString(options).trimmed().normalized(QString::NormalizationForm_C);
    if (!s.isEmpty()) out.append(s);
  }
  return out;
}

}  // namespace vexo
