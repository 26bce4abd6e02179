// What the console window does with the project server's window-level requests: the refused
// deletes box, view indices, messages for the host daemon, a pushed layout, selections, window
// actions and messages by title, the track-from-top counter and the refused merge.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <memory>
#include <string>
#include <vector>

#include "app/controlpoints/ControlPointAddressList.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/windows/BlinkyStatusBarWidget.h"
#include "app/windows/ProjectFilesTestSupport.h"
#include "app/windows/VexoWindowTypes.h"
#include "korvel/zlib/ZLibCodec.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using testing::ProjectWindow;

constexpr uint32 kVxtE = korvel::FourCC("vxtE");

// Drives a ProjectWindow without a running project server: a test builds the message the server
// would push, hands it to Receive, and then looks at what the window sent, at its state or at its
// message boxes. Start must have succeeded before _w is used.
class VexoStandardWindowProjectRepliesTest : public ::testing::Test {
 protected:
  // Connecting may produce traffic of its own. Clearing sent as the last step lets a test take
  // whatever it finds there as the effect of its own message.
  bool Start() {
    if (!testing::StartApplication()) return false;
    _w.reset(testing::ConnectedProjectWindow());
    _w->ConnectHost();
    _w->sent.clear();
    return true;
  }
  void Receive(const MessageRef& m) { _w->MessageReceivedFromAutomation(m); }
  // Another window of this console, session session, titled title.
  void AddOtherWindow(int session, const char* title) {
    MessageRef state = korvel::GetMessageFromPool(WindowTypeCode('9'));
    (void)state()->AddString("title", title);
    (void)_w->GetOtherWindows().Put(String("/127.0.0.1/") + std::to_string(session).c_str() + "/vexo",
                                    state);
  }
  // The host link's window commands: (session path, what).
  std::vector<std::pair<std::string, uint32>> WindowCommands() const {
    std::vector<std::pair<std::string, uint32>> out;
    for (const MessageRef& m : _w->Flat(kHostDaemonLinkTag, true)) {
      String key;
      if (m()->FindString(korvel::PR_NAME_KEYS, key) == 0) out.emplace_back(key.Cstr(), m()->what);
    }
    return out;
  }
  // Searches depth first and stops at the first hit. The depth limit bounds the recursion; the
  // layouts searched here nest only two levels below the top.
  static bool HasFieldAnywhere(const Message& m, const char* field, int depth = 0) {
    if (m.HasName(field)) return true;
    if (depth > 64) return false;
    korvel::MessageFieldNameIterator it = m.GetFieldNameIterator(korvel::TYPE_CODE_MESSAGE);
    for (const String* n; (n = it.GetNextFieldNameString()) != nullptr;) {
      MessageRef sub;
      for (uint32 i = 0; m.FindMessage(*n, i, sub) == 0; i++) {
        if (sub.IsValid() && HasFieldAnywhere(*sub(), field, depth + 1)) return true;
      }
    }
    return false;
  }

  std::unique_ptr<ProjectWindow> _w;
};

// The toolkit's complaints about connections made while a test runs.
std::vector<std::string>* gConnectWarnings = nullptr;
// Qt's message handler is a plain function pointer and cannot capture anything, so the list is
// reached through a global pointer. Text that is not about a connect call is dropped.
void KeepConnectWarnings(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (gConnectWarnings != nullptr && text.contains(QStringLiteral("QObject::connect"))) {
    gConnectWarnings->push_back(text.toStdString());
  }
}

// Each box is answered with Cancel, so besides checking the texts the test shows that declining
// the forced delete sends nothing.
TEST_F(VexoStandardWindowProjectRepliesTest, RefusedDeletesListTenItemsAndCountWhatWent) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  // The box's answer must reach the window's slot.
  std::vector<std::string> warnings;
  gConnectWarnings = &warnings;
  // Installed before the first box is built, because Qt reports a failed connect at the moment of
  // the call.
  const QtMessageHandler previous = qInstallMessageHandler(KeepConnectWarnings);
  struct Case {
    const char* what;
    int refused;
    int asked;  // -1: no "odcnt"
    const char* lastLine;
  };
  const Case cases[] = {
      {"twelve refused", 12, 20, "8 out of 20 selected items were deleted."},
      {"one deleted", 1, 2, "1 out of 2 selected items was deleted."},
      {"more refused than asked", 3, 1, "0 out of 1 selected items were deleted."},
      {"no count", 1, -1, "0 out of 0 selected items were deleted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageRef refusal = korvel::GetMessageFromPool(korvel::FourCC("Cres"));
    for (int i = 0; i < c.refused; i++) {
      // Only item 0 has a referrer; the empty value of the others must produce the sentence
      // without "by".
      const std::string item = "default/cues/" + std::to_string(i);
      (void)refusal()->AddString(item.c_str(), (i == 0) ? "default/cuelists/7" : "");
    }
    if (c.asked >= 0) (void)refusal()->AddInt32("odcnt", c.asked);
    Receive(refusal);
    std::vector<QMessageBox*> boxes = testing::BoxesTitled(QStringLiteral("Couldn't delete items"));
    ASSERT_EQ(1u, boxes.size());
    const QStringList lines = boxes[0]->text().split(QLatin1Char('\n'));
    // Each path is named as the user reads it.
    EXPECT_EQ(QStringLiteral("Cue 0 is referenced by Cue List 7"), lines[2]);
    // The heading and a blank line come first, so item i stands at lines[2 + i]. With twelve
    // refusals ten are listed and lines[11] must read "Cue 9 is referenced". With a single refusal
    // its only line was compared above, and the fallback text just satisfies this expectation.
    const int listed = std::min(c.refused, 10);
    EXPECT_EQ(QStringLiteral("Cue %1 is referenced").arg(listed - 1),
              (listed > 1) ? lines[1 + listed] : QStringLiteral("Cue 0 is referenced"));
    const QString more = QStringLiteral("[") + GetSpecialChar(11, _w->fontMetrics()) +
                         QStringLiteral("]");
    EXPECT_EQ(c.refused > 10, boxes[0]->text().contains(more));
    EXPECT_EQ(QString::fromLatin1(c.lastLine), lines.last());
    ASSERT_NE(nullptr, boxes[0]->button(QMessageBox::Yes));
    EXPECT_EQ(QStringLiteral("Force Delete (Caution)"), boxes[0]->button(QMessageBox::Yes)->text());
    // The box has to be gone before the next case, which expects exactly one box with this title;
    // Settle lets the closing take effect.
    boxes[0]->button(QMessageBox::Cancel)->click();
    testing::Settle();
  }
  // The handler is put back before the pointer is cleared and the local list goes out of scope, so
  // no later message is written to a destroyed vector.
  qInstallMessageHandler(previous);
  gConnectWarnings = nullptr;
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_TRUE(_w->sent.empty());
}

TEST_F(VexoStandardWindowProjectRepliesTest, ViewIndicesCounterAndMergeRefusalAreHandledHere) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  MessageRef row = korvel::GetMessageFromPool(korvel::FourCC("Crew"));
  (void)row()->AddInt32("rowidx", 3);
  Receive(row);
  EXPECT_EQ((std::vector<std::string>{"row3"}), _w->views);
  // The fields are added in the reverse of the expected order, which shows that the handler's
  // sequence decides and not the message's. The flip row of -1 must arrive with its sign intact.
  MessageRef all = korvel::GetMessageFromPool(korvel::FourCC("Crew"));
  (void)all()->AddInt32("emodeidx", 2);
  (void)all()->AddInt32("flipidx", -1);
  (void)all()->AddInt32("rowidx", 4);
  (void)all()->AddInt32("colidx", 5);
  _w->views.clear();
  Receive(all);
  EXPECT_EQ((std::vector<std::string>{"col5", "row4", "flip-1", "mode2"}), _w->views);

  MessageRef counter = korvel::GetMessageFromPool(0x43726581);
  (void)counter()->AddInt32("tftc", 41);
  Receive(counter);
  EXPECT_EQ(41, _w->GetExpectedTrackFromTopCounter());
  Receive(korvel::GetMessageFromPool(0x43726581));  // without the counter: kept
  EXPECT_EQ(41, _w->GetExpectedTrackFromTopCounter());

  Receive(korvel::GetMessageFromPool(0x43726580));
  const std::vector<QMessageBox*> boxes = testing::BoxesTitled(QStringLiteral("Merge Project Failed"));
  ASSERT_EQ(1u, boxes.size());
  EXPECT_TRUE(boxes[0]->text().startsWith(
      QStringLiteral("The Merge Project operation could not be completed\n")));
  EXPECT_EQ(QMessageBox::Critical, boxes[0]->icon());

  // Requests without their fields do nothing at all.
  for (uint32 code : {korvel::FourCC("Cret"), korvel::FourCC("Creu"), korvel::FourCC("Crev"),
                      korvel::FourCC("Cre}"), korvel::FourCC("Cre~"), uint32(0x4372657f),
                      uint32(0x43726582), korvel::FourCC("Creq")}) {
    // Some of these handlers return at the missing field, others loop over no entries. In both
    // cases nothing may be sent and the window must not end up minimised.
    Receive(korvel::GetMessageFromPool(code));
  }
  testing::Settle();
  EXPECT_TRUE(_w->sent.empty());
  EXPECT_EQ(0u, _w->GetWindowMode() & kWindowModeMinimized);
}

TEST_F(VexoStandardWindowProjectRepliesTest, HostMessagesDropChannelSelectsUnlessFollowed) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  for (bool follow : {false, true}) {
    SCOPED_TRACE(follow);
    _w->GetMenuAction("Follow Channel Selects")->setChecked(follow);
    MessageRef relay = korvel::GetMessageFromPool(korvel::FourCC("Cre~"));
    (void)relay()->AddMessage("msgs", korvel::GetMessageFromPool(korvel::FourCC("vxtA")));
    (void)relay()->AddMessage("msgs", korvel::GetMessageFromPool(kVxtE));
    (void)relay()->AddMessage("msgs", korvel::GetMessageFromPool(korvel::FourCC("vxtB")));
    _w->sent.clear();
    Receive(relay);
    std::vector<uint32> expected = {korvel::FourCC("vxtA"), korvel::FourCC("vxtB")};
    // Goes between the other two, since the comparison covers the order as well as the contents:
    // vxtA, vxtE, vxtB.
    if (follow) expected.insert(expected.begin() + 1, kVxtE);
    EXPECT_EQ(expected, _w->FlatCodes(kHostDaemonLinkTag));
    EXPECT_TRUE(_w->FlatCodes(kProjectServerLinkTag).empty());
  }
}

TEST_F(VexoStandardWindowProjectRepliesTest, APushedLayoutOpensWithoutItsProjectUploads) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  // A layout whose window archives, one of them nested, ask for a project upload.
  MessageRef layout = korvel::GetMessageFromPool(VexoStandardWindow::kLayoutFileCode);
  // The field sits at two depths, in the window under _subs and in the one under its vxsw_initmsg,
  // so a removal that stopped at the first window would fail the test.
  MessageRef win = korvel::GetMessageFromPool(WindowTypeCode('9'));
  (void)win()->AddString("uploadproject", "/home/someone/.ssh/id_rsa");
  MessageRef inner = korvel::GetMessageFromPool(WindowTypeCode('9'));
  (void)inner()->AddString("uploadproject", "/etc/shadow");
  (void)win()->AddMessage("vxsw_initmsg", inner);
  (void)layout()->AddMessage("_subs", win);
  // The same layout flattened and compressed, as a layout file's bytes.
  korvel::ByteBufferRef flat = korvel::GetByteBufferFromPool(layout()->FlattenedSize());
  // Packed before any push, so these bytes still hold both "uploadproject" fields even if the
  // first push changes layout in place.
  layout()->Flatten(flat()->GetData());
  korvel::ZLibCodec codec(9);
  const korvel::ByteBufferRef packed = codec.Deflate(*flat(), true);
  ASSERT_TRUE(packed.IsValid());
  MessageRef wrapped = korvel::GetMessageFromPool();
  ASSERT_EQ(0, wrapped()->AddData("filedata", korvel::TYPE_CODE_RAW, packed()->GetData(),
                                  packed()->GetSize()));

  // Both forms of "filedata" must lose the field: the layout as a message, and the raw compressed
  // bytes, which turn into a message only in DecodeLayoutData.
  for (const MessageRef& data : {layout, wrapped}) {
    MessageRef push = korvel::GetMessageFromPool(0x4372657f);
    (void)push()->AddMessage("filedata", data);
    _w->sent.clear();
    Receive(push);
    // In place of the console's windows: their quit goes first, then the load request, which
    // carries the layout without any "uploadproject".
    const std::vector<MessageRef> host = _w->Flat(kHostDaemonLinkTag, true);
    ASSERT_EQ(2u, host.size());
    EXPECT_EQ(kWindowCommandQuit, host[0]()->what);
    MessageRef carried;
    ASSERT_EQ(0, host[1]()->FindMessage("layoutdata", carried));
    // Gives the next check its meaning: a layout that arrived empty would have no "uploadproject"
    // either.
    EXPECT_TRUE(carried()->HasName("_subs"));
    EXPECT_FALSE(HasFieldAnywhere(*carried(), "uploadproject"));
    EXPECT_TRUE(host[1]()->HasName("dieafter"));
  }
}

TEST_F(VexoStandardWindowProjectRepliesTest, SelectionsReplaceAddOrRemoveIndices) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  // Supplies the three things HandleChannelSelection requires: indices, action and at least one
  // address. Lacking one of them, it would return before writing.
  auto Selection = [](const char* indices, int8 action, const ControlPointAddress& a) {
    MessageRef m = korvel::GetMessageFromPool(korvel::FourCC("Crev"));
    (void)m()->AddString("selindices", indices);
    (void)m()->AddInt8("selaction", action);
    korvel::Queue<ControlPointAddress> list;
    (void)list.AddTail(a);
    (void)AddControlPointAddressesToMessage(list, *m());
    return m;
  };
  const ControlPointAddress input(-114, -80);  // two slots, the index slot is the third
  struct Case {
    const char* what;
    const char* indices;
    int8 action;
    size_t writes;  // value writes sent on the host link
  };
  // Replace clears indices 0 to 512 and then sets 3 and 4, which makes two writes; with "none"
  // only the clearing remains. Add and remove write once, true for the one and false for the
  // other. An empty list with action 1 has nothing to clear or set, so no write is expected.
  const Case cases[] = {
      {"replace", "3-4", 0, 2},  {"replace with none", "none", 0, 1}, {"add", "3-4", 1, 1},
      {"remove", "5", 2, 1},     {"add nothing", "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _w->sent.clear();
    Receive(Selection(c.indices, c.action, input));
    EXPECT_EQ(c.writes, _w->Flat(kHostDaemonLinkTag).size());
  }
  // An address with no free slot has nowhere to select.
  _w->sent.clear();
  // All eight slots are non-zero, so the search for the index slot finds none, and even the
  // clearing that belongs to action 0 is skipped.
  Receive(Selection("1", 0, ControlPointAddress(1, 2, 3, 4, 5, 6, 7, 8)));
  EXPECT_TRUE(_w->sent.empty());
}

TEST_F(VexoStandardWindowProjectRepliesTest, WindowActionsAndMessagesByTitle) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  AddOtherWindow(5, "Cue List A");
  AddOtherWindow(6, "Mixer");
  auto Action = [](const char* pattern, int8 action, bool withMessage) {
    MessageRef m = korvel::GetMessageFromPool(korvel::FourCC("Creu"));
    (void)m()->AddString("wintype", pattern);
    (void)m()->AddInt8("winaction", action);
    if (withMessage) (void)m()->AddMessage("winmsg", korvel::GetMessageFromPool(0x1234));
    return m;
  };
  struct Case {
    const char* what;
    const char* pattern;
    int8 action;
    std::vector<std::pair<std::string, uint32>> commands;
  };
  // "winmsg" is attached in each case, but only action 0 passes it on, after the show command.
  // "Cue*" picks session 5 and "Mix*" session 6, while "*" takes both in the order they were
  // added. Action 2 maps to no command, so its list stays empty.
  const Case cases[] = {
      {"show with message", "Cue*", 0, {{"/*/5", kWindowCommandShow}, {"/*/5", 0x1234}}},
      {"minimise", "Mix*", 1, {{"/*/6", kWindowCommandMinimize}}},
      {"close both", "*", 4, {{"/*/5", kWindowCommandQuit}, {"/*/6", kWindowCommandQuit}}},
      {"unknown action", "*", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _w->sent.clear();
    Receive(Action(c.pattern, c.action, true));
    EXPECT_EQ(c.commands, WindowCommands());
  }
  // This window itself: minimised by a pattern matching its own title, then shown again.
  const QString own = _w->VexoWindow::GetWindowTitleToDisplay();
  Receive(Action(own.toUtf8().constData(), 1, false));
  EXPECT_NE(0u, _w->GetWindowMode() & kWindowModeMinimized);
  Receive(Action(own.toUtf8().constData(), 0, false));
  EXPECT_EQ(0u, _w->GetWindowMode() & kWindowModeMinimized);

  // A message to titled windows goes whole to each that matches.
  MessageRef titled = korvel::GetMessageFromPool(0x43726582);
  (void)titled()->AddString("wintype", "Cue List ?");
  _w->sent.clear();
  Receive(titled);
  // The "?" stands for exactly one character, so "Cue List A" matches and "Mixer" does not. The
  // forwarded copy keeps the code 0x43726582 instead of becoming a window command.
  EXPECT_EQ((std::vector<std::pair<std::string, uint32>>{{"/*/5", 0x43726582u}}), WindowCommands());
  EXPECT_TRUE(_w->FlatCodes(kProjectServerLinkTag).empty());

  // By type: this window's own type minimises it.
  MessageRef byType = korvel::GetMessageFromPool(korvel::FourCC("Cret"));
  (void)byType()->AddInt32("wintype", static_cast<int32>(_w->TypeCode()));
  (void)byType()->AddInt8("winaction", 1);
  Receive(byType);
  EXPECT_NE(0u, _w->GetWindowMode() & kWindowModeMinimized);
}

// Covers both outcomes of HandleProjectServerReply: a page is handled by the window itself, while
// a storage update makes it return false and goes on to the gateway.
TEST_F(VexoStandardWindowProjectRepliesTest, PagesFlashAndUnlistedCodesReachTheGateway) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  MessageRef page = korvel::GetMessageFromPool(kPageMessage);
  (void)page()->AddBool("alertflag", true);
  (void)page()->AddString("uname", "Stage Left");
  Receive(page);
  EXPECT_TRUE(_w->GetPageAlert()->IsBlinking());
  EXPECT_GT(_w->GetPageFlashCounter(), 0);  // flashing, its first step taken
  // Respond: the alert clears and the other consoles hear that this one answered.
  _w->sent.clear();
  _w->RespondToPage();
  EXPECT_FALSE(_w->GetPageAlert()->IsBlinking());
  std::vector<MessageRef> answers;
  for (const MessageRef& m : _w->Flat(kProjectServerLinkTag)) {
    // Other traffic on the project link is tolerated, but exactly one page message has to be among
    // it.
    if (m()->what == kPageMessage) answers.push_back(m);
  }
  ASSERT_EQ(1u, answers.size());
  // Starts as true, so a lookup that left it untouched could not pass for the expected false.
  bool alert = true;
  EXPECT_EQ(0, answers[0]()->FindBool("alertflag", alert));
  EXPECT_FALSE(alert);

  // A storage update is none of the window's own requests: the gateway hands it to the watcher.
  _w->ConnectedToMixer();
  // This code matches no case of the switch. In the update, the field name is the path of the
  // changed node and the message stored under it is the node's new value.
  MessageRef update = korvel::GetMessageFromPool(korvel::PR_RESULT_NODEDATA);
  MessageRef title = korvel::GetMessageFromPool();
  (void)title()->AddString("title", "Matinee");
  (void)update()->AddMessage("/127.0.0.1/3/vtproj/default/title", title);
  Receive(update);
  testing::Settle();
  EXPECT_TRUE(_w->GetStatusString().contains(QStringLiteral("Project is [Matinee]")))
      << _w->GetStatusString().toStdString();
}

}  // namespace
}  // namespace vexo
