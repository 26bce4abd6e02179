/*
 * Finds where an object is referenced and offers the referencing containers as menu items, in two
 * round trips to the gateway. The constructor asks for the entries whose id field equals
 * _objectID; EntriesReturned reduces the reply to one pair per container in _found and asks for
 * the containers; ContainersReturned sorts their names and refills the menu. Tags tell the two
 * replies apart. Once the menu has closed, late replies are dropped, and closing without a choice
 * cancels both requests.
 */
#include "app/widgets/ReferencesMenu.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "app/db/VexoCueEntry.h"
#include "app/db/VexoDBObject.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/qtsupport/GUIFunctions.h"
#include "korvel/regex/NumericQueryFilter.h"

namespace vexo {

namespace references_menu {

namespace {

// Reads decimal digits at p into value (bounded to int32); false when none.
bool ReadDecimal(const char*& p, int32& value) {
  if ((*p < '0') || (*p > '9')) return false;
  int64 v = 0;
  for (; (*p >= '0') && (*p <= '9'); p++) {
    v = v * 10 + (*p - '0');
    // Stops before the value can outgrow int64 or be cut by the cast; value is then left as it
    // was.
    if (v > 0x7FFFFFFF) return false;
  }
  value = static_cast<int32>(v);
  return true;
}

}  // namespace

// With the prefix "default/cuelists/", the path "default/cuelists/12/I3" gives container 12 and
// entry 3, and "default/cuelists/12" gives entry -1. containerID is written only on success.
bool ParseReferencePath(const char* path, const char* prefix, int32& containerID, int32& entry) {
  const size_t n = strlen(prefix);
  if (strncmp(path, prefix, n) != 0) return false;
  const char* p = path + n;
  if (!ReadDecimal(p, containerID)) return false;
  entry = -1;
  if (*p == '/') {
    p++;
    if (*p == 'I') p++;  // ordered child nodes are named "I" and their number
    if (!ReadDecimal(p, entry)) entry = -1;
  }
  return true;
}

// Labels look like "#12: Name", so comparing from the colon on sorts by name and not by number.
// Unless both have a colon, the whole texts are compared. The order is by bytes, so upper case
// comes before lower case.
bool LabelLess(const QByteArray& a, const QByteArray& b) {
  const int ca = a.indexOf(':');
  const int cb = b.indexOf(':');
  if ((ca >= 0) && (cb >= 0)) return strcmp(a.constData() + ca, b.constData() + cb) < 0;
  return strcmp(a.constData(), b.constData()) < 0;
}

}  // namespace references_menu

namespace {

const char* const kEntriesTag = "rm_ent";
const char* const kContainersTag = "rm_val";

}  // namespace

ReferencesMenu::ReferencesMenu(IAutomationUpdateGateway* gateway, bool isCue, long objectID,
                               bool deleteWhenDone, QObject* target, const char* slot,
                               QWidget* parent)
    : VexoPopupMenu(deleteWhenDone, target, slot, parent),
      IAutomationSubscriber(gateway),
      _objectID(static_cast<int32>(objectID)),
      _isCue(isCue),
      _deleteWhenDone(deleteWhenDone) {
  // Records that an item was chosen; the delayed check in hideEvent reads this.
  connect(this, &VexoPopupMenu::PopupMenuResult, this, [this] { _chosen = true; });
  (void)InsertItem(tr("Gathering data, please wait") + GetSpecialChar(11, QFontMetrics(font())),
                   -1, false);
  // References to a cue are looked for under the cue lists, those to any other object under the
  // cues. RequestEntries builds its path from _prefix, so this must come first.
  _prefix = korvel::String("default/") + (isCue ? "cuelists" : "cues") + "/";
  RequestEntries();
}

ReferencesMenu::~ReferencesMenu() = default;  // the subscriber base unregisters

void ReferencesMenu::RequestEntries() {
  korvel::Queue<korvel::String> paths;
  korvel::Queue<korvel::QueryFilterRef> filters;
  const char* field = _isCue ? VEXO_CUE_ENTRY_FIELD_CUE_ID : VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID;
  korvel::QueryFilterRef filter(
      new korvel::Int32QueryFilter(field, korvel::NQF_OP_EQUAL_TO, _objectID));
  if ((paths.AddTail(_prefix + "*/*") != korvel::B_NO_ERROR) ||
      (filters.AddTail(filter) != korvel::B_NO_ERROR)) {
    printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
    return;
  }
  (void)GetAutomationGateway()->RequestAutomationNodeSubtrees(paths, filters, kEntriesTag, 0, this);
}

void ReferencesMenu::AutomationNodesRequestReturned(const korvel::String& tag,
                                                    const korvel::MessageRef& results) {
  if (_closed) return;  // the operator is done with this menu
  if (tag == kEntriesTag) {
    // An empty reply is passed on too, since it means that nothing was found; without results the
    // container reply is ignored.
    EntriesReturned(results);
  } else if ((tag == kContainersTag) && results()) {
    ContainersReturned(*results());
  }
}

void ReferencesMenu::EntriesReturned(const korvel::MessageRef& results) {
  _found.clear();
  if (results()) {
    korvel::MessageFieldNameIterator it = results()->GetFieldNameIterator();
    for (const korvel::String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
      int32 id = -1;
      int32 entry = -1;
      if (!references_menu::ParseReferencePath(name->Cstr(), _prefix.Cstr(), id, entry)) continue;
      // Keeps the first entry of each container in the order of the reply: "12/I3" and then
      // "12/I5" leave only (12, 3), which GetFirstEntryFor later returns.
      const bool known = std::any_of(_found.begin(), _found.end(),
                                     [id](const std::pair<int32, int32>& f) { return f.first == id; });
      if (!known) _found.emplace_back(id, entry);
    }
  }
  if (_found.empty()) {
    ShowOnly(tr("No referencing cues found"));
    return;
  }
  korvel::Queue<korvel::String> paths;
  for (const auto& f : _found) {
    char id[16];
    // An id has at most ten digits here, so 16 bytes hold it with its terminator.
    snprintf(id, sizeof(id), "%ld", static_cast<long>(f.first));
    if (paths.AddTail(_prefix + id) != korvel::B_NO_ERROR) {
      printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
      return;
    }
  }
  (void)GetAutomationGateway()->RequestAutomationNodeSubtrees(
      paths, korvel::Queue<korvel::QueryFilterRef>(), kContainersTag, 0, this);
}

void ReferencesMenu::ContainersReturned(const korvel::Message& results) {
  std::vector<std::pair<QByteArray, int32>> labels;
  korvel::MessageFieldNameIterator it = results.GetFieldNameIterator();
  for (const korvel::String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
    int32 id = -1;
    int32 entry = -1;
    if (!references_menu::ParseReferencePath(name->Cstr(), _prefix.Cstr(), id, entry)) continue;
    korvel::MessageRef node;
    korvel::MessageRef data;
    // A container whose node or "data" message is absent gets no item.
    if ((results.FindMessage(*name, node) != korvel::B_NO_ERROR) || !node() ||
        (node()->FindMessage("data", data) != korvel::B_NO_ERROR) || !data()) {
      continue;
    }
    const char* objectName = nullptr;
    // A container without a name is still listed, as "#12: ".
    if (data()->FindString(VEXO_DB_FIELD_NAME, objectName) != korvel::B_NO_ERROR) objectName = "";
    labels.emplace_back(QByteArray("#") + QByteArray::number(id) + ": " + objectName, id);
  }
  // A stable sort keeps containers of equal name in the order of the reply.
  std::stable_sort(labels.begin(), labels.end(),
                   [](const std::pair<QByteArray, int32>& a, const std::pair<QByteArray, int32>& b) {
                     return references_menu::LabelLess(a.first, b.first);
                   });
  // Visibility and position are read before hide(), so the menu can reappear where it was, and
  // stays hidden if it was not on show.
  const bool wasVisible = isVisible();
  const QPoint at = pos();
  // Tells hideEvent that this hide() is no closing by the operator; otherwise it would set _closed
  // and the refilled menu could delete itself.
  _refilling = true;
  hide();
  Clear();
  for (const auto& l : labels) (void)InsertItem(QString::fromUtf8(l.first), l.second);
  if (wasVisible) popup(at);  // takes the new size; resizeEvent keeps it on the screen
  _refilling = false;
}

// Gives -1 for a container that is not in _found, and also for one whose path carried no entry
// number.
int32 ReferencesMenu::GetFirstEntryFor(int32 id) const {
  for (const auto& f : _found) {
    if (f.first == id) return f.second;
  }
  return -1;
}

void ReferencesMenu::ShowOnly(const QString& text) {
  Clear();
  (void)InsertItem(text, -1, false);
}

void ReferencesMenu::resizeEvent(QResizeEvent* e) {
  VexoPopupMenu::resizeEvent(e);
  QWidget* on = (parentWidget() != nullptr) ? parentWidget() : this;
  QScreen* screen = on->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect r = geometry();
  // A menu wholly outside this screen's area is left where it is.
  if (!r.intersects(area)) return;
  // Only the right and bottom edges are pulled in: a right edge at 1950 on an area ending at 1919
  // moves the menu 31 pixels left.
  const int right = std::max(0, r.right() - area.right());
  const int down = std::max(0, r.bottom() - area.bottom());
  if ((right > 0) || (down > 0)) move(r.x() - right, r.y() - down);
}

void ReferencesMenu::hideEvent(QHideEvent* e) {
  VexoPopupMenu::hideEvent(e);
  if (_refilling || _closed) return;
  // Set before the timer starts, so replies are dropped from now on and a second hide does not
  // schedule the check again.
  _closed = true;
  // The menu hides before a chosen item fires: decide once the event loop has run on.
  QTimer::singleShot(0, this, [this] {
    if (!_chosen) ClosedWithoutChoice();
  });
}

// Either request may still be open, so both are cancelled. Deletion waits for the event loop, and
// a menu with a chosen item never gets here.
void ReferencesMenu::ClosedWithoutChoice() {
  (void)GetAutomationGateway()->CancelAutomationNodeSubtreesRequest(kEntriesTag, this);
  (void)GetAutomationGateway()->CancelAutomationNodeSubtreesRequest(kContainersTag, this);
  if (_deleteWhenDone) deleteLater();
}

}  // namespace vexo
