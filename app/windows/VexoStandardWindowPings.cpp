// The console window's keep-alive pings on its two server links, and the pong queue through which
// layout loads requested on the host link are carried out in the order the host daemon returns
// them.
#include <QFile>
#include <QTimer>

#include "app/qtsupport/VexoApplication.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/zlib/ZLibCodec.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

namespace {

constexpr korvel::uint64 kPingIntervalMicros = 2000000;
// Layout data is compressed at most this many times over.
constexpr int kMaxLayoutInflations = 2;

}  // namespace

void VexoStandardWindow::PingServers() {
  const korvel::uint64 now = Now();
  if (now - _lastPingTime < kPingIntervalMicros) return;
  _lastPingTime = now;
  // Straight to the links' handlers, not through the gateways; the answers take the links'
  // normal receive paths.
  for (VexoMessageTransceiverHandler* link : {&_mixerLink, &_projectLink}) {
    const MessageRef ping = korvel::GetMessageFromPool(korvel::PR_COMMAND_PING);
    if (ping.IsValid()) (void)link->SendMessageToSession(ping);
  }
}

void VexoStandardWindow::QueueHostPong(MessageRef msg) {
  if (_pongQueue.AddTail(msg) != korvel::B_NO_ERROR) return;
  QTimer::singleShot(0, this, &VexoStandardWindow::DrainPongQueue);
}

MessageRef VexoStandardWindow::DecodeLayoutData(const Message& data) {
  if (data.HasName("_subs")) return korvel::GetMessageFromPool(data);
  const void* bytes = nullptr;
  korvel::uint32 numBytes = 0;
  if (data.FindData("filedata", korvel::TYPE_CODE_RAW, &bytes, &numBytes) != korvel::B_NO_ERROR) {
    return MessageRef();
  }
  korvel::ByteBufferRef buffer =
      korvel::GetByteBufferFromPool(numBytes, static_cast<const korvel::uint8*>(bytes));
  if (!buffer.IsValid()) return MessageRef();
  korvel::ZLibCodec codec(9);
  for (int i = 0; i < kMaxLayoutInflations; i++) {
    // A block that states more than a message may hold is not inflated at all.
    const korvel::int32 stated = codec.GetInflatedSize(*buffer(), nullptr);
    if (stated < 0 ||
        static_cast<korvel::uint32>(stated) > korvel::KORVEL_DEFAULT_MAX_INCOMING_MESSAGE_SIZE) {
      break;
    }
    korvel::ByteBufferRef inflated = codec.Inflate(*buffer());
    if (!inflated.IsValid()) break;
    buffer = inflated;
  }
  MessageRef layout = korvel::GetMessageFromPool();
  if (!layout.IsValid() ||
      layout()->Unflatten(buffer()->GetData(), buffer()->GetSize()) != korvel::B_NO_ERROR) {
    return MessageRef();
  }
  return layout;
}

void VexoStandardWindow::DrainPongQueue() {
  MessageRef pong;
  while (_pongQueue.RemoveHead(pong) == korvel::B_NO_ERROR) {
    if (!pong.IsValid()) continue;
    const Message& m = *pong();
    bool loaded = false;
    bool loadPorts = false;
    (void)m.FindBool("loadports", loadPorts);
    MessageRef data;
    if (m.FindMessage("layoutdata", data) == korvel::B_NO_ERROR && data.IsValid()) {
      const MessageRef layout = DecodeLayoutData(*data());
      loaded = layout.IsValid() && DoActualLayoutLoading(*layout(), loadPorts) == korvel::B_NO_ERROR;
      if (!loaded) korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error loading .okvLayout data from server!\n");
    }
    String file;
    for (korvel::uint32 i = 0; m.FindString("files", i, file) == korvel::B_NO_ERROR; i++) {
      Message contents;
      if (ReadSettingsFile(file.Cstr(), contents) != korvel::B_NO_ERROR) {
        (void)ShowAndLogErrorBox(this, tr("Layout Settings Load Error"),
                                 tr("Error loading Layout settings file: %1")
                                     .arg(QFile::decodeName(file.Cstr())),
                                 korvel::LOG_LEVEL_ERROR);
        continue;
      }
      if (contents.what == kLayoutFileCode) {
        loaded = DoActualLayoutLoading(contents, loadPorts) == korvel::B_NO_ERROR;
      } else if (contents.what == kProjectFileCode) {
        Message layout;
        if (contents.FindMessage("layout", layout) == korvel::B_NO_ERROR) {
          loaded = DoActualLayoutLoading(layout, loadPorts) == korvel::B_NO_ERROR;
        }
      }
    }
    bool dieAfter = false;
    if (!loaded || m.FindBool("dieafter", dieAfter) != korvel::B_NO_ERROR || !dieAfter) continue;
    VexoApplication* app = qobject_cast<VexoApplication*>(QCoreApplication::instance());
    if (IsLaunchingWindowsInSeparateProcesses() && app != nullptr) {
      // The window quits once the application's other tasks (the child processes starting) are
      // done, and its own end no longer counts as one of them.
      disconnect(this, &QObject::destroyed, app, &VexoApplication::TaskCompleted);
      disconnect(app, SIGNAL(AllDone()), app, SLOT(quit()));
      disconnect(app, &VexoApplication::AllDone, this, &VexoStandardWindow::RequestQuitAsync);
      connect(app, &VexoApplication::AllDone, this, &VexoStandardWindow::RequestQuitAsync);
      app->TaskCompleted();
    } else {
      RequestQuitAsync();
    }
  }
}

}  // namespace vexo
