/*
 * Exercises the payload from its raw bytes up to the values restored on controls, including
 * damaged input, the clipboard and a second process. The fixture installs a fixed modifiers
 * function, which makes the header's content predictable. ExpectSample is the common reader check
 * for data made here, by the child process and through the clipboard. Two tests form a pair: one
 * forks and runs this executable again, filtered to the other, and passes the output path in an
 * environment variable.
 */
#include "app/qtsupport/DragDropData.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <string>

#include "app/qtsupport/BoundControlTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/util/SettingsTestSupport.h"
#include "korvel/system/SetupSystem.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::BoundControl;
using testing::RecordingMixerGateway;

// Serves two purposes: its value is the file the child writes, and its presence marks the process
// as the child.
constexpr const char* kChildOutput = "VEXO_DRAG_DATA_CHILD_OUTPUT";
// Qt's Shift and Control modifier bits, together 0x06000000.
constexpr int32 kShiftControl = 0x02000000 | 0x04000000;

int32 HeldShiftControl() { return kShiftControl; }

// The sample payload: a 'vt4v' archive with two fields.
Message SampleMessage() {
  Message m(korvel::FourCC("vt4v"));
  m.AddInt32("level", -12);
  m.AddString("name", "Vocal 1");
  return m;
}

QByteArray Payload(const QMimeData& mime) { return mime.data(VT4_DRAG_DROP_MIME_TYPE); }

// Goes around CreateMimeData so that a test can offer bytes that function would not produce.
std::unique_ptr<QMimeData> WithPayload(const QByteArray& bytes) {
  auto mime = std::make_unique<QMimeData>();
  mime->setData(VT4_DRAG_DROP_MIME_TYPE, bytes);
  return mime;
}

// Parses mime the ways a reader can and checks that it holds SampleMessage under key.
void ExpectSample(const QMimeData& mime, const char* key, uint64 sourceId, int32 modifiers) {
  uint32 what = 0;
  uint64 source = 0;
  int32 mods = 0;
  korvel::String typeKey;
  uint32 body = 0;
  const QByteArray bytes = ParseDragHeaderFromMIME(mime, what, source, mods, typeKey, body);
  // A failed ASSERT leaves only this helper; the calling test carries on after it.
  ASSERT_FALSE(bytes.isNull());
  EXPECT_EQ(korvel::FourCC("vt4v"), what);
  EXPECT_EQ(sourceId, source);
  EXPECT_EQ(modifiers, mods);
  EXPECT_STREQ(key, typeKey.Cstr());
  // 21 is the fixed 20 bytes plus the key's NUL. The body therefore still includes the ten zero
  // bytes after the Message.
  EXPECT_EQ(static_cast<uint32>(bytes.size()) - (std::strlen(key) + 21), body);

  // Starts at a value the payload does not hold, so a match shows that the constructor wrote it.
  uint32 opWhat = 7;
  const DragOpData op(kDragOpDrop, mime, &opWhat);
  EXPECT_EQ(korvel::FourCC("vt4v"), opWhat);
  EXPECT_EQ(kDragOpDrop, op.operation);
  EXPECT_EQ(body, op.bodyLength);
  EXPECT_EQ(modifiers, op.modifiers);
  MessageRef msg;
  int32 dropMods = 0;
  ASSERT_EQ(0, GetDroppedDataMessage(op, msg, dropMods));
  EXPECT_EQ(modifiers, dropMods);
  EXPECT_EQ(SampleMessage(), *msg());
}

class DragData : public ::testing::Test {
 protected:
  void SetUp() override { SetDragModifiersFunction(&HeldShiftControl); }
  // The function pointer is global to the process; without this reset, later tests would also see
  // Shift and Control held.
  void TearDown() override { SetDragModifiersFunction(nullptr); }
  korvel::CompleteSetupSystem setup;
  // A reference, so the fixture neither owns nor destroys the application.
  QApplication& app = testing::TestApplication();
};

// Reads each field at its literal offset instead of through the header class, so a matching
// mistake in Flatten and Unflatten would still show.
TEST_F(DragData, TheBytesFollowTheLayoutAndEveryReaderParsesThemBack) {
  const Message msg = SampleMessage();
  // The eight bytes of the source id all differ, so a cut or shifted copy cannot compare equal.
  std::unique_ptr<QMimeData> mime(
      CreateMimeData(0x1122334455667788ull, "s7", msg, QStringLiteral("Input 1 Level: -12")));
  ASSERT_NE(nullptr, mime);
  EXPECT_EQ(QStringLiteral("Input 1 Level: -12"), mime->text());
  const QByteArray bytes = Payload(*mime);
  ASSERT_EQ(static_cast<int>(2 + 21 + msg.FlattenedSize() + 10), bytes.size());
  const auto* b = reinterpret_cast<const uint8*>(bytes.constData());
  const uint8 typeCode[] = {0x64, 0x64, 0x34, 0x76};  // 'v4dd' on a little-endian host
  EXPECT_EQ(0, std::memcmp(typeCode, b, 4));
  uint32 what;
  int32 mods;
  uint64 source;
  std::memcpy(&what, b + 4, 4);
  std::memcpy(&mods, b + 8, 4);
  std::memcpy(&source, b + 12, 8);
  EXPECT_EQ(msg.what, what);
  EXPECT_EQ(kShiftControl, mods);
  EXPECT_EQ(0x1122334455667788ull, source);
  EXPECT_EQ(0, std::memcmp("s7", b + 20, 3)) << "the key and its NUL";
  Message back;
  // The Message starts at 20 + 3 = 23. It is given its exact size here, whereas
  // GetDroppedDataMessage also passes the trailing zeros.
  ASSERT_EQ(0, back.Unflatten(b + 23, msg.FlattenedSize()));
  EXPECT_EQ(msg, back);
  EXPECT_EQ(QByteArray(10, '\0'), bytes.right(10));
  ExpectSample(*mime, "s7", 0x1122334455667788ull, kShiftControl);

  // An empty key: a 21-byte header whose byte 20 is the NUL.
  std::unique_ptr<QMimeData> bare(CreateMimeData(0, "", msg, QString()));
  const QByteArray bareBytes = Payload(*bare);
  EXPECT_EQ('\0', bareBytes[20]);
  // The same Message lies two bytes earlier, at 21 instead of 23, because the two-character key is
  // gone.
  EXPECT_EQ(0, std::memcmp(bytes.constData() + 23, bareBytes.constData() + 21, msg.FlattenedSize()));
  ExpectSample(*bare, "", 0, kShiftControl);

  // A default header has an empty key: 0 + 20 + 1 = 21.
  VT4DragDropHeader header;
  EXPECT_EQ(21u, header.FlattenedSize());
  EXPECT_EQ(korvel::FourCC("v4dd"), header.TypeCode());
  EXPECT_FALSE(header.IsFixedSize());
}

// Runs only as the child of the next test: writes the payload the child process makes.
TEST_F(DragData, ChildWritesItsPayload) {
  // In an ordinary run the variable is not set and the test skips itself.
  const char* out = getenv(kChildOutput);
  if (out == nullptr) GTEST_SKIP() << "runs as a child process of DataFromAnotherProcess";
  std::unique_ptr<QMimeData> mime(CreateMimeData(42, "s7", SampleMessage(), QString()));
  ASSERT_NE(nullptr, mime);
  QFile f(QString::fromLocal8Bit(out));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const QByteArray bytes = Payload(*mime);
  ASSERT_EQ(bytes.size(), f.write(bytes));
}

TEST_F(DragData, DataFromAnotherProcessParsesLikeLocalData) {
  // A process with the variable set is itself a child and must not fork again.
  if (getenv(kChildOutput) != nullptr) GTEST_SKIP();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("payload").toStdString();
  // The child calls exec at once, so the payload is built by a fresh process and not by a copy of
  // this one's Qt state. setenv runs after the fork and leaves the parent's environment alone.
  const pid_t child = fork();
  if (child == 0) {
    setenv(kChildOutput, path.c_str(), 1);
    execl("/proc/self/exe", "vexo_qtsupport_test", "--gtest_filter=DragData.ChildWritesItsPayload",
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers copied from the parent, and the
    // nonzero status fails the check on the child below.
    _exit(127);
  }
  ASSERT_EQ(0, testing::WaitChild(child, 60));
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray remote = f.readAll();
  ExpectSample(*WithPayload(remote), "s7", 42, kShiftControl);
  // Equal inputs must give equal bytes, so nothing particular to a process, such as an address,
  // may enter the payload.
  std::unique_ptr<QMimeData> local(CreateMimeData(42, "s7", SampleMessage(), QString()));
  EXPECT_EQ(Payload(*local), remote) << "the same bytes in both processes";
}

TEST_F(DragData, TheClipboardCarriesTheSameFormat) {
  ASSERT_EQ(0, CopyMimeDataToClipboard(CreateMimeData(5, "s9", SampleMessage(), "text")));
  // Still owned by the clipboard, hence the plain pointer that is never deleted here.
  const QMimeData* pasted = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  ASSERT_NE(nullptr, pasted);
  ExpectSample(*pasted, "s9", 5, kShiftControl);
  EXPECT_EQ(-1, CopyMimeDataToClipboard(nullptr));
  // Null is refused before a QDrag is made; a real drag would block in exec.
  EXPECT_EQ(-1, StartDrag(nullptr, nullptr));
}

TEST_F(DragData, BadPayloadsAreRefusedAndChangeNothing) {
  const Message msg = SampleMessage();
  std::unique_ptr<QMimeData> good(CreateMimeData(0, "s7", msg, QString()));
  const QByteArray bytes = Payload(*good);
  // 20 fixed bytes, the two of "s7" and the NUL.
  const int headerSize = 23;
  QByteArray wrongType = bytes;
  wrongType[0] = 'x';
  // 22 bytes pass the check for 20, but the two that remain hold no NUL, so only the bounded
  // search can refuse them.
  QByteArray noNul = bytes.left(22);  // "s7" without its NUL
  // Cut right after the Message, which leaves no trailing zeros that could be read as some of the
  // extra fields.
  QByteArray lying = bytes.left(headerSize + static_cast<int>(msg.FlattenedSize()));
  lying[headerSize + 8] = 9;  // states nine fields
  // headerValid separates the two stages of failure: false stops in the header parse, true gets
  // through it and must fail on the Message.
  const struct {
    const char* name;
    QByteArray payload;
    bool headerValid;
  } cases[] = {
      {"shorter than the header", bytes.left(19), false},
      {"empty", QByteArray(""), false},
      {"wrong type code", wrongType, false},
      {"key without its NUL", noNul, false},
      {"header alone", bytes.left(headerSize), true},
      {"header and the trailing zeros", bytes.left(headerSize) + QByteArray(10, '\0'), true},
      {"message truncated", bytes.left(headerSize + 20), true},
      {"message stating more fields than arrived", lying, true},
  };
  RecordingMixerGateway gateway;
  BoundControl target(nullptr, &gateway, 7);
  target.SetBaseAddress(testing::InputPan(3));
  // Gives the target a known value, so the check after the loop would notice a change made by any
  // of the cases.
  target.Deliver(testing::FloatValue(0.5f));
  gateway.calls.clear();
  for (const auto& c : cases) {
    auto mime = WithPayload(c.payload);
    // 99 is neither 0 nor the sample's code, so the 0 expected below must have been written by the
    // failed parse.
    uint32 what = 99;
    const DragOpData op(kDragOpDrop, *mime, &what);
    EXPECT_EQ(c.headerValid, !op.data.isNull()) << c.name;
    if (!c.headerValid) {
      EXPECT_EQ(0u, what) << c.name;
    }
    MessageRef m;
    int32 mods = 0;
    EXPECT_EQ(-1, GetDroppedDataMessage(op, m, mods)) << c.name;
    EXPECT_FALSE(m()) << c.name;
    // Drag enter looks at the header alone, so a broken Message is still taken here and refused
    // only by the drop that follows.
    EXPECT_EQ(c.headerValid, DoMixerWidgetDragOperation(kDragOpEnter, target, mime.get(), true))
        << c.name << ": a valid header with the right key is taken at drag enter";
    EXPECT_FALSE(DoMixerWidgetDragOperation(kDragOpDrop, target, mime.get(), true)) << c.name;
    EXPECT_FALSE(DoMixerWidgetDragOperation(kDragOpDrop, target, mime.get(), false)) << c.name;
    // For the cases with a valid header, the enter above did set a proxy; the failed drops must
    // have cleared it.
    EXPECT_EQ(nullptr, target.GetHolderProxy()) << c.name;
  }
  // No flags recorded means SetValueFromArchive was not reached for any case.
  EXPECT_TRUE(target.restoreFlags.empty());
  EXPECT_TRUE(gateway.CallsNamed("set").empty());
  EXPECT_EQ(testing::FloatValue(0.5f), target.GetRawValue());

  // Another format only.
  QMimeData text;
  text.setText("Input 1 Level");
  EXPECT_TRUE(DragOpData(kDragOpEnter, text).data.isNull());
  EXPECT_FALSE(DoMixerWidgetDragOperation(kDragOpEnter, target, &text, true));
  EXPECT_FALSE(CanMixerWidgetAcceptPasteData(target, &text));
}

TEST_F(DragData, AValueDraggedOrPastedOntoAHolderOfTheSameKeyIsSetAndSent) {
  RecordingMixerGateway gateway;
  QWidget window;
  BoundControl source(&window, &gateway, 7);
  BoundControl target(&window, &gateway, 7);
  // Differs from the other two only in its 8 against their 7. The window around it is a plain
  // QWidget and no holder, so the climb from here finds no taker.
  BoundControl other(&window, &gateway, 8);
  source.SetBaseAddress(testing::InputPan(1));
  target.SetBaseAddress(testing::InputPan(2));
  other.SetBaseAddress(testing::InputPan(3));
  source.Deliver(testing::FloatValue(0.25f));
  // The test owns this object and uses it for several enters and drops, none of which may consume
  // it.
  std::unique_ptr<QMimeData> mime(source.MakeDragData());
  ASSERT_NE(nullptr, mime);

  gateway.calls.clear();
  EXPECT_TRUE(testing::SendDragEnter(&target, mime.get()));
  EXPECT_EQ(&target, target.GetHolderProxy());
  EXPECT_TRUE(testing::SendDrop(&target, mime.get()));
  EXPECT_EQ(nullptr, target.GetHolderProxy()) << "the drop clears the proxy first";
  ASSERT_EQ(std::vector<uint32>{0}, target.restoreFlags);
  std::vector<testing::GatewayCall> sets = gateway.CallsNamed("set");
  ASSERT_EQ(1u, sets.size());
  // The set goes to the target's own address, not the source's: the archive brings the value and
  // not the place.
  EXPECT_EQ(std::vector<ControlPointAddress>{testing::InputPan(2)}, sets[0].addresses);
  EXPECT_EQ(std::vector<ControlPointValue>{testing::FloatValue(0.25f)}, sets[0].values);

  // A paste restores with flags 2.
  source.Deliver(testing::FloatValue(0.75f));
  ASSERT_EQ(0, source.CopyRequested());
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  EXPECT_TRUE(CanMixerWidgetAcceptPasteData(target, clip));
  EXPECT_EQ(0, target.PasteRequested());
  // The list grows with each restore: 0 from the drop, then 2 from the paste.
  EXPECT_EQ((std::vector<uint32>{0, 2}), target.restoreFlags);
  EXPECT_EQ(testing::FloatValue(0.75f), target.GetRawValue());

  // A key nobody takes: refused at drag enter, no proxy, nothing sent on a drop.
  gateway.calls.clear();
  EXPECT_FALSE(testing::SendDragEnter(&other, mime.get()));
  EXPECT_EQ(nullptr, other.GetHolderProxy());
  EXPECT_FALSE(CanMixerWidgetAcceptPasteData(other, clip));
  // Sent although the enter was refused, to show that the drop does its own search for a taker.
  EXPECT_FALSE(testing::SendDrop(&other, mime.get()));
  EXPECT_EQ(-1, other.PasteRequested());
  EXPECT_TRUE(other.restoreFlags.empty());
  EXPECT_TRUE(gateway.CallsNamed("set").empty());
}

TEST_F(DragData, ADropReportsWhatTheRestoreReturned) {
  RecordingMixerGateway gateway;
  BoundControl source(nullptr, &gateway, 7);
  BoundControl target(nullptr, &gateway, 7);
  source.SetBaseAddress(testing::InputPan(1));
  target.SetBaseAddress(testing::InputPan(2));
  source.Deliver(testing::FloatValue(0.25f));
  std::unique_ptr<QMimeData> mime(source.MakeDragData());
  target.SetReadOnly(true);  // the restore refuses
  // Called without a drag enter, which a drop does not need. The key matches, so the false answer
  // comes from the restore itself.
  EXPECT_FALSE(DoMixerWidgetDragOperation(kDragOpDrop, target, mime.get(), true));
  EXPECT_EQ(std::vector<uint32>{0}, target.restoreFlags) << "the taker was asked";
  EXPECT_TRUE(gateway.CallsNamed("set").empty());
}

TEST_F(DragData, DroppedURLsComeBackTrimmedInFormCEmptyOnesLeftOut) {
  QMimeData mime;
  // One URL for each step: an encoded trailing space to trim, an empty URL to leave out, and an
  // "e" followed by a combining accent (bytes cc 81) to compose.
  mime.setUrls({QUrl(QStringLiteral("file:///show/a%20")), QUrl(),
                QUrl(QString::fromUtf8("file:///show/cafe\xcc\x81.okvProject"))});
  // PrettyDecoded turns "%20" into a space, which trimming can then remove.
  const QStringList urls = GetURLStringsFromMimeData(mime, QUrl::PrettyDecoded);
  ASSERT_EQ(2, urls.size());
  EXPECT_EQ(QStringLiteral("file:///show/a"), urls[0]);
  // c3 a9 is the single composed character in UTF-8.
  EXPECT_EQ(QString::fromUtf8("file:///show/caf\xc3\xa9.okvProject"), urls[1]);
  EXPECT_TRUE(GetURLStringsFromMimeData(QMimeData(), QUrl::None).isEmpty());
}

}  // namespace
}  // namespace vexo
