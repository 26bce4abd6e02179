// DragDropData.h: the one MIME format in which control values and project objects travel between
// widgets, windows and console processes on one display, "data/x-vnd.okv-vt4-data": a header
// (VT4DragDropHeader) followed by a flattened korvel::Message and ten zero bytes.
//
//   offset  size  content
//   0       4     type code 'v4dd'
//   4       4     the Message's what code
//   8       4     keyboard-modifier flags held when the data was made (Qt's bit values)
//   12      8     source id, the producer's own (0 from controls and widget groups)
//   20      n+1   the type key and one NUL byte
//   n+21    m     the Message, flattened
//   n+m+21  10    zero bytes
//
// The header's integers are in the host's byte order (consoles on one display share it); the
// Message follows its own format. Readers parse the header and the Message strictly inside the
// bytes received, and refuse a payload larger than KORVEL_DEFAULT_MAX_UNFLATTEN_SIZE.
//
// The drag operations of control widgets: DoMixerWidgetDragOperation finds the nearest holder
// (the given one, or a holder widget that encloses it, such as a widget group) that accepts the
// data's type key, shows it as the holder's proxy while a drag hovers, and restores its value on
// a drop or a paste.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_DRAGDROPDATA_H
#define VEXO_QTSUPPORT_DRAGDROPDATA_H

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include "app/gateways/ArchivableControlPointValueHolder.h"
#include "korvel/message/Message.h"
#include "korvel/util/Flattenable.h"
#include "korvel/util/String.h"

class QMimeData;
class QWidget;

namespace vexo {

using korvel::int32;
using korvel::status_t;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

// The MIME type of the format.
extern const char* const VT4_DRAG_DROP_MIME_TYPE;  // "data/x-vnd.okv-vt4-data"

constexpr uint32 VT4_DRAG_DROP_HEADER_TYPE_CODE = korvel::FourCC("v4dd");
// Bytes of the header before the type key, and the zero bytes written after the Message.
constexpr uint32 kDragHeaderFixedSize = 20;
constexpr uint32 kDragTrailerSize = 10;

// Drag operations of DoMixerWidgetDragOperation.
constexpr int32 kDragOpEnter = 0;
constexpr int32 kDragOpDrop = 1;
constexpr int32 kDragOpLeave = 2;

// SetValueFromArchive flags of a drop and of a paste.
constexpr uint32 kDropArchiveFlags = 0;
constexpr uint32 kPasteArchiveFlags = 2;

class VT4DragDropHeader : public korvel::Flattenable {
 public:
  VT4DragDropHeader() = default;
  VT4DragDropHeader(uint64 sourceId, uint32 whatCode, int32 modifiers, const korvel::String& key)
      : _sourceId(sourceId), _whatCode(whatCode), _modifiers(modifiers), _typeKey(key) {}

  bool IsFixedSize() const override { return false; }
  uint32 TypeCode() const override { return VT4_DRAG_DROP_HEADER_TYPE_CODE; }
  // The type key's length + 21.
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  // -1 for fewer than 20 bytes, another type code or a type key without its NUL inside the
  // bytes; the fields may then hold some of the values read.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

  uint64 GetSourceID() const { return _sourceId; }
  uint32 GetWhatCode() const { return _whatCode; }
  int32 GetModifiers() const { return _modifiers; }
  const korvel::String& GetTypeKey() const { return _typeKey; }

 private:
  uint64 _sourceId = 0;
  uint32 _whatCode = 0;
  int32 _modifiers = 0;
  korvel::String _typeKey;
};

// The parsed form of a drag that drop targets work with. data is null when the MIME data does not
// carry the format or its header is invalid; the source id is read but not kept.
struct DragOpData {
  // Parses mime with ParseDragHeaderFromMIME; whatCodeOut (when given) is 0 after a failed parse.
  DragOpData(int32 operation, const QMimeData& mime, uint32* whatCodeOut = nullptr);

  int32 operation;     // 0 while a drag is examined, 1 for a drop or a paste; not interpreted
  QByteArray data;     // the whole payload
  int32 modifiers;     // from the header
  korvel::String typeKey;
  uint32 bodyLength;   // the payload bytes after the header
};

// The keyboard modifiers that CreateMimeData records. The application object installs its own
// (the modifiers of the most recent input event); until then, and after null is installed, Qt's
// modifiers of the last input event are taken.
using DragModifiersFunction = int32 (*)();
void SetDragModifiersFunction(DragModifiersFunction f);

// CreateMimeData: new MIME data (the caller owns it until it hands it to StartDrag or
// CopyMimeDataToClipboard) with the payload under the format and text as its plain text; null
// when the payload would exceed the size cap or its bytes cannot be had.
QMimeData* CreateMimeData(uint64 sourceId, const korvel::String& typeKey,
                          const korvel::Message& msg, const QString& text);

// ParseDragHeaderFromMIME: the payload when mime carries the format with a valid header, else a
// null array; the out-parameters are written only on success.
QByteArray ParseDragHeaderFromMIME(const QMimeData& mime, uint32& whatCode, uint64& sourceId,
                                   int32& modifiers, korvel::String& typeKey, uint32& bodyLength);

// GetDroppedDataMessage: 0 with the Message read from the bytes after op's header and op's
// modifiers; -1 (msgOut untouched) when they hold no valid Message.
status_t GetDroppedDataMessage(const DragOpData& op, korvel::MessageRef& msgOut,
                               int32& modifiersOut);

// FindValueDropTarget: the nearest holder, among holder and the holder widgets that enclose its
// widget, whose CanAcceptValueDrop takes op's type key; null when op holds no data or none does.
IArchivableControlPointValueHolder* FindValueDropTarget(IArchivableControlPointValueHolder& holder,
                                                        const DragOpData& op);

// DoMixerWidgetDragOperation: operation 0 (drag enter) makes the taker holder's proxy and answers
// whether there is one. Any other operation first clears the proxy; 1 (drop with isDrop true,
// paste with isDrop false) restores the taker from the Message with flags 0 or 2 and answers
// whether that restore succeeded (false without a taker or a readable Message); others (drag
// leave) answer false. mime may be null only for a drag leave.
bool DoMixerWidgetDragOperation(int32 operation, IArchivableControlPointValueHolder& holder,
                                const QMimeData* mime, bool isDrop);

// CanMixerWidgetAcceptPasteData: whether a paste of mime on holder would find a taker.
bool CanMixerWidgetAcceptPasteData(const IArchivableControlPointValueHolder& holder,
                                   const QMimeData* mime);

// StartDrag: a copy-only drag of mime from source (the drag owns mime); returns when it ends.
// -1 when mime is null.
status_t StartDrag(QWidget* source, QMimeData* mime);

// CopyMimeDataToClipboard: mime to the application clipboard (not the selection), which owns it
// from then on; -1 when mime is null or there is no clipboard.
status_t CopyMimeDataToClipboard(QMimeData* mime);

// GetURLStringsFromMimeData: mime's URLs in order as text with options, trimmed, in Unicode form C;
// empty ones left out.
QStringList GetURLStringsFromMimeData(const QMimeData& mime, QUrl::FormattingOptions options);

}  // namespace vexo

#endif
