// What the console window does with the window-level requests that the project server pushes on
// the project link: selections, view indices, window actions by type or by title, a layout to
// open, report text, refused deletes and merges, the track-from-top counter, messages to titled
// windows and messages for the host daemon. Everything else goes on to the project gateway.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ControlPointAddressList.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/util/TemplatesFolderVersion.h"
#include "app/windows/ProgressBarDialog.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/regex/StringMatcher.h"

namespace vexo {

namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

// Each of these must equal the code the project server sends; a code that matches no case of the
// switch is left to the project gateway. The last byte of the four numeric ones is no printable
// ASCII character, so no four-letter form spells them. kChannelSelectCommand is not a case: it is
// compared with the messages carried inside kHostMessages.
constexpr uint32 kSaveAnswer = korvel::FourCC("Creq");
constexpr uint32 kDeletesRefused = korvel::FourCC("Cres");
constexpr uint32 kWindowTypeAction = korvel::FourCC("Cret");
constexpr uint32 kTitledWindowAction = korvel::FourCC("Creu");
constexpr uint32 kChannelSelection = korvel::FourCC("Crev");
constexpr uint32 kViewIndices = korvel::FourCC("Crew");
constexpr uint32 kReport = korvel::FourCC("Cre}");
constexpr uint32 kHostMessages = korvel::FourCC("Cre~");
constexpr uint32 kOpenLayout = 0x4372657f;
constexpr uint32 kMergeRefused = 0x43726580;
constexpr uint32 kTrackFromTopCounter = 0x43726581;
constexpr uint32 kTitledWindowMessage = 0x43726582;
constexpr uint32 kChannelSelectCommand = korvel::FourCC("vxtE");

// How many refused items the box names; the rest show as one "[...]" line.
constexpr uint32 kMaxListedRefusals = 10;
// The highest index a selection clears.
constexpr int16 kSelectionClearLast = 512;

// The same values as QMessageBox::Yes and QMessageBox::Cancel, so box->button(QMessageBox::Yes)
// finds the button requested with kButtonYes.
constexpr int kButtonYes = 0x4000;
constexpr int kButtonCancel = 0x400000;

QString Tr(const char* text) { return QCoreApplication::translate("VexoStandardWindow", text); }

// StripUploadProject: removes "uploadproject" from msg and every message below it; a window
// archive pushed by a server must not make this console read a local file and send it.
void StripUploadProject(Message& msg, int depth) {
  (void)msg.RemoveName("uploadproject");
  // Bounds the recursion by the library's nesting limit, so a deeply nested archive cannot exhaust
  // the stack. This level's own field is already gone by now.
  if (depth >= static_cast<int>(korvel::KORVEL_MAX_MESSAGE_NESTING_DEPTH)) return;
  korvel::MessageFieldNameIterator it = msg.GetFieldNameIterator(korvel::TYPE_CODE_MESSAGE);
  for (const String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
    MessageRef sub;
    for (uint32 i = 0; msg.FindMessage(*name, i, sub) == korvel::B_NO_ERROR; i++) {
      if (sub.IsValid()) StripUploadProject(*sub(), depth + 1);
    }
  }
}

// ForEachTitledWindow: f(session) for every window of the table whose state's "title" matches.
template <typename F>
void ForEachTitledWindow(const korvel::Hashtable<String, MessageRef>& windows,
                         korvel::StringMatcher& matcher, F f) {
  auto it = windows.GetIterator();
  for (const String* path; (path = it.GetNextKey()) != nullptr;) {
    const MessageRef* state = windows.GetValue(*path);
    String title;
    // Windows without a state, or whose state has no title, are passed over, so even the pattern
    // "*" does not reach them.
    if (state != nullptr && state->IsValid() &&
        (*state)()->FindString("title", title) == korvel::B_NO_ERROR &&
        matcher.Match(title.Cstr())) {
      f(VexoStandardWindow::SessionOfWindowPath(*path));
    }
  }
}

}  // namespace

// Returns true for the window's own requests, even when a needed field is absent and nothing was
// done, so an incomplete request does not fall through to the gateway. Only default returns false.
// msg must be valid, because it is dereferenced before the switch.
bool VexoStandardWindow::HandleProjectServerReply(const MessageRef& msg) {
  Message& m = *msg();
  switch (m.what) {
    case kSaveAnswer:
      HandleProjectSaveAnswer(msg);
      return true;
    case kReport:
      HandleProjectReport(m);
      return true;
    case kDeletesRefused:
      ShowDeletesRefused(msg);
      return true;
    case kWindowTypeAction: {
      int32 type = 0;
      int8 action = 0;
      if (m.FindInt32("wintype", type) == korvel::B_NO_ERROR &&
          m.FindInt8("winaction", action) == korvel::B_NO_ERROR) {
        MessageRef winMsg;
        if (m.FindMessage("winmsg", winMsg) != korvel::B_NO_ERROR) winMsg.Reset();
        ShowHideWindowType(static_cast<korvel::uint8>(action), type, winMsg, false, true);
      }
      return true;
    }
    case kTitledWindowAction:
      HandleTitledWindowAction(m);
      return true;
    case kTitledWindowMessage:
      HandleTitledWindowMessage(msg);
      return true;
    case kChannelSelection:
      HandleChannelSelection(m);
      return true;
    // Each index is optional: a message with just rowidx 3 leaves the column, flip row and edit
    // mode alone. The order of the setters is fixed here and does not follow the order of the
    // fields.
    case kViewIndices: {
      int32 v = 0;
      if (m.FindInt32("colidx", v) == korvel::B_NO_ERROR) SetViewColumn(static_cast<uint32>(v));
      if (m.FindInt32("rowidx", v) == korvel::B_NO_ERROR) SetViewRow(static_cast<uint32>(v));
      if (m.FindInt32("flipidx", v) == korvel::B_NO_ERROR) SetFlipRow(v);
      if (m.FindInt32("emodeidx", v) == korvel::B_NO_ERROR) SetEditMode(v);
      return true;
    }
    case kHostMessages: {
      const QAction* follow = GetMenuAction("Follow Channel Selects");
      const bool followSelects = (follow != nullptr) && follow->isChecked();
      MessageRef each;
      for (uint32 i = 0; m.FindMessage("msgs", i, each) == korvel::B_NO_ERROR; i++) {
        // The validity test must come first, as each() is dereferenced right after it. A skipped
        // entry does not end the loop, so the rest reach the host in their original order.
        if (!each.IsValid() || (each()->what == kChannelSelectCommand && !followSelects)) continue;
        (void)_hostCPGateway()->SendMessageToGateway(each, nullptr);
      }
      return true;
    }
    case kOpenLayout: {
      MessageRef data;
      if (m.FindMessage("filedata", data) != korvel::B_NO_ERROR || !data.IsValid()) return true;
      // Inflated here under the message size cap, so that no window archive in it keeps
      // "uploadproject".
      const MessageRef layout = DecodeLayoutData(*data());
      if (!layout.IsValid()) return true;
      StripUploadProject(*layout(), 0);
      bool more = false, loadPorts = false;
      // A missing flag counts as false. OpenLayoutAux gets the inverse of morelayout, so a push
      // without it replaces the console's windows: their quit goes out before the load request.
      if (m.FindBool("morelayout", more) != korvel::B_NO_ERROR) more = false;
      if (m.FindBool("loadports", loadPorts) != korvel::B_NO_ERROR) loadPorts = false;
      OpenLayoutAux(QStringList(), !more, loadPorts, layout);
      return true;
    }
    case kMergeRefused:
      (void)VexoMessageBox::ShowMessage(
          Tr("Merge Project Failed"),
          Tr("The Merge Project operation could not be completed\nbecause the selected Project "
             "was created with an older\nversion of Vantrel.\n\nPlease update the project file's "
             "format to the current version\nby opening the project file and then saving it.  "
             "After you have\ndone that, you will be able to merge the project file in."),
          QMessageBox::Critical, this);
      return true;
    case kTrackFromTopCounter: {
      int32 counter = 0;
      if (m.FindInt32("tftc", counter) == korvel::B_NO_ERROR) SetExpectedTrackFromTopCounter(counter);
      return true;
    }
    case kPageMessage:
      HandlePageMessage(m);
      return true;
    default:
      return false;
  }
}

// Builds the box from the string fields of msg: the field name is the path of a refused item, the
// value is the path of what refers to it and may be empty. The box does not block; the user's
// choice arrives later through OptionChosen in DeletesFailedResponse.
void VexoStandardWindow::ShowDeletesRefused(const MessageRef& msg) {
  const Message& m = *msg();
  QString text = Tr("Some items were not deleted because they are referenced:\n\n");
  uint32 refused = 0;
  korvel::MessageFieldNameIterator it = m.GetFieldNameIterator(korvel::TYPE_CODE_STRING);
  // refused counts the unlisted fields too, because the closing sentence needs the full number.
  // With twelve refusals, 0 to 9 get a line each, 10 gives the "[...]" line and 11 adds nothing.
  for (const String* name; (name = it.GetNextFieldNameString()) != nullptr; refused++) {
    if (refused < kMaxListedRefusals) {
      String by;
      (void)m.FindString(*name, by);
      // The two-string form of arg() fills both markers in one pass, so a node name that itself
      // contains "%2" is left as it is.
      text += by.HasChars() ? Tr("%1 is referenced by %2\n")
                                  .arg(GetHumanReadableNodeName(*name), GetHumanReadableNodeName(by))
                            : Tr("%1 is referenced\n").arg(GetHumanReadableNodeName(*name));
    } else if (refused == kMaxListedRefusals) {
      text += QStringLiteral("[") + GetSpecialChar(11, fontMetrics()) + QStringLiteral("]");
    }
  }
  int32 asked = 0;
  if (m.FindInt32("odcnt", asked) != korvel::B_NO_ERROR) asked = 0;
  // A server that reports more refusals than deletes asked for does not make the count negative.
  const long long deleted = static_cast<long long>(asked) - refused;
  // Twelve refused out of 20 gives 8; three refused out of 1 gives -2, shown as 0. Without the
  // widening above, int32 minus uint32 would be unsigned and wrap instead of going negative.
  const long long shown = (deleted < 0) ? 0 : deleted;
  text += QStringLiteral("\n\n");
  text += (shown == 1) ? Tr("1 out of %1 selected items was deleted.").arg(asked)
                       : Tr("%1 out of %2 selected items were deleted.").arg(shown).arg(asked);
  // Cancel is both the default and the escape button, so forcing the delete takes a deliberate
  // choice of the other one.
  VexoMessageBox* box = new VexoMessageBox(
      true, nullptr, nullptr, Tr("Couldn't delete items"), text, QMessageBox::Warning, kButtonYes,
      kButtonCancel | kMessageBoxDefaultFlag | kMessageBoxEscapeFlag, 0, this);
  // Connected by type: the box's signal and the slot spell the message type differently.
  connect(box, &VexoMessageBox::OptionChosen, this,
          [this](int button, const MessageRef& m, int, int) { DeletesFailedResponse(button, m); });
  if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
    yes->setText(Tr("Force Delete (Caution)"));
  }
  box->Go(0, 0, msg);
}

// Matches pattern (simple wildcards) against title.
static bool TitleMatches(korvel::StringMatcher& matcher, const QString& title) {
  return matcher.Match(title.toUtf8().constData());
}

// Applies action 0 (show), 1 (minimise) or 4 (quit) to the windows whose title matches the
// wildcard pattern. "wintype" is a string here, but a number in kWindowTypeAction. Other windows
// are sent commands; this one is changed directly, after them.
void VexoStandardWindow::HandleTitledWindowAction(const Message& m) {
  String pattern;
  int8 action = 0;
  if (m.FindString("wintype", pattern) != korvel::B_NO_ERROR ||
      m.FindInt8("winaction", action) != korvel::B_NO_ERROR) {
    return;
  }
  MessageRef winMsg;
  if (m.FindMessage("winmsg", winMsg) != korvel::B_NO_ERROR) winMsg.Reset();
  korvel::StringMatcher matcher(pattern, true);
  uint32 command = 0;
  if (action == 0) command = kWindowCommandShow;
  if (action == 1) command = kWindowCommandMinimize;
  if (action == 4) command = kWindowCommandQuit;
  if (command != 0) {
    ForEachTitledWindow(_otherWindows, matcher, [&](long session) {
      (void)SendMessageToWindow(session, korvel::GetMessageFromPool(command));
      // The show command goes first, so the window is asked to appear before it gets the message.
      // Each window receives its own copy, so a change to one copy on its way out does not show up
      // in the next.
      if (action == 0 && winMsg.IsValid()) {
        (void)SendMessageToWindow(session, korvel::GetMessageFromPool(*winMsg()));
      }
    });
  }
  if (!TitleMatches(matcher, VexoWindow::GetWindowTitleToDisplay())) return;
  if (action == 0) {
    SetWindowMode(GetWindowMode() & ~(kWindowModeHidden | kWindowModeMinimized));
    if (winMsg.IsValid()) MessageReceivedFromHost(winMsg);
  } else if (action == 1) {
    SetWindowMode(GetWindowMode() | kWindowModeMinimized);
  } else if (action == 4) {
    RequestQuitAsync();
  }
}

void VexoStandardWindow::HandleTitledWindowMessage(const MessageRef& msg) {
  String pattern;
  if (msg()->FindString("wintype", pattern) != korvel::B_NO_ERROR) return;
  korvel::StringMatcher matcher(pattern, true);
  ForEachTitledWindow(_otherWindows, matcher, [&](long session) {
    (void)SendMessageToWindow(session, korvel::GetMessageFromPool(*msg()));
  });
  // This window takes msg itself, and only after the copies for the others were made, so nothing
  // its handler does to msg can reach them.
  if (TitleMatches(matcher, VexoWindow::GetWindowTitleToDisplay())) MessageReceivedFromHost(msg);
}

// Uses only the first address of the message. Action 0 replaces the selection, 2 deselects the
// listed indices, and other values add them.
void VexoStandardWindow::HandleChannelSelection(const Message& m) {
  String indices;
  int8 action = 0;
  korvel::Queue<ControlPointAddress> addresses;
  if (m.FindString("selindices", indices) != korvel::B_NO_ERROR ||
      m.FindInt8("selaction", action) != korvel::B_NO_ERROR ||
      GetControlPointAddressesFromMessage(addresses, m) != korvel::B_NO_ERROR ||
      addresses.IsEmpty()) {
    return;
  }
  const ControlPointAddress& a = addresses.Head();
  // The index slot is the first that holds 0; an address with none has nowhere to select.
  uint32 k = 0;
  while (k < kControlPointAddressSlots && a.GetSlot(k) != 0) k++;
  // For the address (-114, -80) slots 0 and 1 are taken, so k is 2. With every slot in use k ends
  // at kControlPointAddressSlots, which is no valid slot for SetSlot below.
  if (k == kControlPointAddressSlots) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "Ignored a channel selection for an address without an index slot\n");
    return;
  }
  IControlPointValueUpdateGateway* gw = _hostCPGateway();
  // The clearing and the new selection belong to one batch. From here on a failure skips its write
  // instead of returning, so that the matching EndGatewayOperationBatch is reached.
  gw->BeginGatewayOperationBatch(String());
  if (action == 0) {
    ControlPointAddress last = a;
    // Slot k spans the whole clearing range: for (-114, -80) the block runs from (-114, -80, 0) to
    // (-114, -80, 512) and is set to false in a single call.
    last.SetSlot(k, kSelectionClearLast);
    ControlPointAddress first = a;
    first.SetSlot(k, 0);
    ControlPointValue off;
    off.SetBool(false);
    SingleValueSet offs(off);
    (void)gw->SetControlPointValues(BlockAddressSet(first, last), offs, nullptr, 0);
  }
  IndexRangeSet ranges;
  // An empty or "none" list sets nothing, but the clearing above has already been issued, so
  // "none" with action 0 leaves nothing selected.
  if (ranges.FromString(indices, true) == korvel::B_NO_ERROR && !ranges.IsEmpty() &&
      !ranges.IsNoneSet()) {
    IndexedBlockAddressSet selected(a);
    if (selected.GetSlots().AddTail(ranges) == korvel::B_NO_ERROR) {
      ControlPointValue v;
      v.SetBool(action != 2);
      SingleValueSet values(v);
      (void)gw->SetControlPointValues(selected, values, nullptr, 0);
    }
  }
  (void)gw->EndGatewayOperationBatch();
}

// The template scripts' version is checked once per process.
static bool gTemplatesCheckPending = true;

// The flag is shared by all windows of the process and is cleared before the check runs, so a call
// made during the check, or from another window later, returns at once.
void VexoStandardWindow::HandleFirstParametersReply() {
  if (!gTemplatesCheckPending) return;
  gTemplatesCheckPending = false;
  (void)CheckTemplatesFolderVersion(true);
}

void VexoStandardWindow::SetTemplatesFolderCheckPending(bool pending) {
  gTemplatesCheckPending = pending;
}

}  // namespace vexo
