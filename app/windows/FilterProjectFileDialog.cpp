/*
 * Runs the file dialogs that can cut a project down to chosen items. The texts and check boxes of
 * the filter area become a ProjectKeepTable, one bit set of IDs for each filtered folder;
 * FilterProjectMessage then grows the table by everything the kept items refer to and removes the
 * rest from the project message. kFilterRows ties it together: a row's position is its index in
 * the table, its place in the filter area, its Shift-click partner and its turn in keyboard
 * navigation. OpenProjectFileDialog adds the boxes for what to load and send.
 */
#include "app/windows/FilterProjectFileDialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/db/SysexSubcueData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/util/SettingsFolder.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Log.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

// The settings entry, and the field in it, that the constructor reads the verify box's first state
// from.
const char* const kVerifyTapeloomSubcuesKey = "verify_tapeloom_subcues";
const char* const kVerifyTapeloomSubcuesField = "vts";

namespace {

// The field an older console stored the verify box's state under.
const char* const kOlderVerifyField = "vws";
// UpdateFilterStatus writes these two texts into the ID fields, and the fields are parsed again
// later, so they and their translations must parse to no ID.
const char* const kAllText = QT_TRANSLATE_NOOP("vexo::FilterProjectFileDialog", "(all)");
const char* const kNoneText = QT_TRANSLATE_NOOP("vexo::FilterProjectFileDialog", "(None)");
// The payload kind of an Externals subcue, as its payload message's what code.
constexpr uint32 kExternalsPayloadType = 1;
const char* const kPayloadChild = "scd";
// A referenced item held as a sub-message: the marker field and the ID field.
const char* const kReferenceMarkerField = "sss_iuh";
const char* const kReferenceIDField = "sss_id";
// One bit for each of the 65536 values of an int16, so 1024 words or 8 KiB for a filtered folder.
constexpr uint32 kIDWords = 65536 / 64;
// Field iteration that does not register with the message: for walks that change nothing.
constexpr uint32 kNoRegister = 2;

// Kids: the "kids" message of msg, or null.
const korvel::Message* Kids(const korvel::Message& msg) {
  // The returned pointer is not owned: it stays good because msg holds the kids message, not
  // through this local reference, which ends here.
  korvel::MessageRef kids;
  if (msg.FindMessage(korvel::PR_NAME_NODECHILDREN, kids) != korvel::B_NO_ERROR) return nullptr;
  return kids();
}

// FolderItems: the items of folder in project ("kids" of the folder's message), or null.
const korvel::Message* FolderItems(const korvel::Message& project, const char* folder) {
  // Goes down two levels: the project's kids hold the folders by name, and a folder's kids hold
  // its items by ID.
  const korvel::Message* folders = Kids(project);
  if (folders == nullptr) return nullptr;
  korvel::MessageRef f;
  if (folders->FindMessage(folder, f) != korvel::B_NO_ERROR || f() == nullptr) return nullptr;
  return Kids(*f());
}

// Items are named by their decimal ID: "17" gives 17. A name without a leading number gives 0 and
// so shares the fate of item 0.
int16 ItemID(const korvel::String& name) {
  return static_cast<int16>(strtol(name.Cstr(), nullptr, 10));
}

// Makes an ID usable as a bit number without a sign: 5 stays 5, and -1 becomes 65535, the last
// bit.
uint16 Bit(int16 id) { return static_cast<uint16>(id); }

// ForEachKeptItem: fn(item message) for every item of folder that keep keeps (every one when the
// folder is not filtered).
template <typename Fn>
void ForEachKeptItem(const korvel::Message& project, const ProjectKeepTable& keep,
                     const char* folder, Fn fn) {
  // Only messages are visited, by an iterator that is not registered, so fn must not add or remove
  // items. It may change keep, since the walk runs over the project; an item added to keep behind
  // the walk is then missed until the next call.
  const korvel::Message* items = FolderItems(project, folder);
  if (items == nullptr) return;
  const bool filtered = keep.IsFiltered(folder);
  korvel::MessageFieldNameIterator it(*items, korvel::TYPE_CODE_MESSAGE,
                                      kNoRegister);
  for (const korvel::String* name = it.GetNextFieldNameString(); name != nullptr;
       name = it.GetNextFieldNameString()) {
    // The test for filtered must come first, because Contains is false for every ID of an
    // unfiltered folder.
    if (filtered && !keep.Contains(folder, ItemID(*name))) continue;
    korvel::MessageRef item;
    if (items->FindMessage(*name, item) == korvel::B_NO_ERROR && item() != nullptr) fn(*item());
  }
}

}  // namespace

// ---- ProjectKeepTable ----

ProjectKeepTable::ProjectKeepTable() = default;

// The table owns the bit arrays. A folder never filtered has a null one, which delete[] accepts.
ProjectKeepTable::~ProjectKeepTable() {
  for (Folder& f : _folders) delete[] f.bits;
}

// Dropping const is allowed here because this overload is called on a table that is not const.
ProjectKeepTable::Folder* ProjectKeepTable::Find(const char* folder) {
  return const_cast<Folder*>(static_cast<const ProjectKeepTable*>(this)->Find(folder));
}

// The index in kFilterRows is also the index in _folders, so both must keep the same order and
// length. A null or unknown folder name gives null, which the other methods take as "not
// filtered".
const ProjectKeepTable::Folder* ProjectKeepTable::Find(const char* folder) const {
  if (folder == nullptr) return nullptr;
  for (uint32 i = 0; i < kNumProjectFilterRows; i++) {
    if (strcmp(folder, FilterProjectFileDialog::kFilterRows[i].folder) == 0) return &_folders[i];
  }
  return nullptr;
}

// Allocating the bits is what makes a folder filtered, so an empty set of ranges means "keep
// nothing", not "keep everything". A second call replaces the earlier IDs. An unknown folder or a
// failed allocation gives B_ERROR.
status_t ProjectKeepTable::SetFolder(const char* folder, const IndexRangeSet& ranges) {
  Folder* f = Find(folder);
  if (f == nullptr) return korvel::B_ERROR;
  if (f->bits == nullptr) {
    f->bits = new (std::nothrow) korvel::uint64[kIDWords];
    if (f->bits == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
  }
  memset(f->bits, 0, kIDWords * sizeof(korvel::uint64));
  f->count = 0;
  for (uint32 i = 0; i < ranges.GetNumRanges(); i++) {
    const IndexRange& r = ranges.GetRangeAt(i);
    // The counter is wider than an ID: with a last of 32767 an int16 could never pass the end.
    // Overlapping ranges do no harm to count, as Add counts an ID once.
    for (int32 id = r.first; id <= r.last; id++) (void)Add(folder, static_cast<int16>(id));
  }
  return korvel::B_NO_ERROR;
}

bool ProjectKeepTable::IsFiltered(const char* folder) const {
  const Folder* f = Find(folder);
  return f != nullptr && f->bits != nullptr;
}

// False for an unfiltered folder, which keeps all its items.
bool ProjectKeepTable::HoldsNothing(const char* folder) const {
  const Folder* f = Find(folder);
  return f != nullptr && f->bits != nullptr && f->count == 0;
}

// Also false for an unfiltered folder, so callers ask IsFiltered first. ID 70 is looked up in word
// 1 (70 >> 6), bit 6 (70 & 63).
bool ProjectKeepTable::Contains(const char* folder, int16 id) const {
  const Folder* f = Find(folder);
  if (f == nullptr || f->bits == nullptr) return false;
  const uint16 b = Bit(id);
  return (f->bits[b >> 6] & (korvel::uint64(1) << (b & 63))) != 0;
}

// True only when the ID is new to a filtered folder. The reference passes count these results, and
// FilterProjectMessage stops when there are none, so a repeated ID must give false.
bool ProjectKeepTable::Add(const char* folder, int16 id) {
  Folder* f = Find(folder);
  if (f == nullptr || f->bits == nullptr) return false;
  const uint16 b = Bit(id);
  korvel::uint64& word = f->bits[b >> 6];
  const korvel::uint64 mask = korvel::uint64(1) << (b & 63);
  if ((word & mask) != 0) return false;
  word |= mask;
  f->count++;
  return true;
}

// Turns the bits back into ranges, in rising order from the negative IDs up: 3, 4, 5 and 9 give 3
// to 5 and 9 to 9. The result is empty both for an unfiltered folder and for one that keeps
// nothing; IsFiltered tells them apart. When memory runs out, the ranges found so far are
// returned.
IndexRangeSet ProjectKeepTable::GetKeptIDs(const char* folder) const {
  IndexRangeSet set;
  if (!IsFiltered(folder)) return set;
  // A value outside the int16 range, as any int16 can start a run.
  constexpr int32 kNoRun = INT32_MIN;
  int32 start = kNoRun;
  // Runs one step past the largest ID, where kept is false, so that a run ending at 32767 is
  // closed too.
  for (int32 v = INT16_MIN; v <= INT16_MAX + 1; v++) {
    const bool kept = (v <= INT16_MAX) && Contains(folder, static_cast<int16>(v));
    if (kept && start == kNoRun) start = v;
    if (!kept && start != kNoRun) {
      if (set.AddRange(IndexRange(static_cast<int16>(start), static_cast<int16>(v - 1))) !=
          korvel::B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        break;
      }
      start = kNoRun;
    }
  }
  return set;
}

// Reads a field's text as IDs from 0 to kMaxProjectItemID. Any failure gives the empty set, which
// FilterProject takes as "all" for a checked row.
IndexRangeSet ParseProjectIDText(const QString& text) {
  QString commas = text;
  for (QChar& c : commas) {
    // White space separates like a comma, so "1 2" reads the same as "1,2".
    if (c.isSpace()) c = QLatin1Char(',');
  }
  IndexRangeSet read;
  IndexRangeSet cut;
  if (read.FromString(korvel::String(commas.toUtf8().constData()), false) != korvel::B_NO_ERROR) {
    return cut;
  }
  for (uint32 i = 0; i < read.GetNumRanges(); i++) {
    const IndexRange& r = read.GetRangeAt(i);
    if (r.IsNoneRange()) continue;
    // Clips the range to the valid IDs: -5 to 3 becomes 0 to 3. A range wholly outside, such as -5
    // to -2, becomes 0 to -2 and is dropped by the first <= last test.
    const int16 first = (r.first < 0) ? 0 : r.first;
    const int16 last = (r.last > kMaxProjectItemID) ? kMaxProjectItemID : r.last;
    if (first <= last && cut.AddRange(IndexRange(first, last)) != korvel::B_NO_ERROR) {
      return IndexRangeSet();
    }
  }
  if (cut.MergeRedundantRanges() != korvel::B_NO_ERROR) return IndexRangeSet();
  return cut;
}

// ---- FilterProjectFileDialog ----

const FilterProjectFileDialog::FilterRow
    FilterProjectFileDialog::kFilterRows[kNumProjectFilterRows] = {
        {"subcues", QT_TR_NOOP("Subcues")},
        {"cues", QT_TR_NOOP("Cues")},
        {"cuelists", QT_TR_NOOP("Cue Lists")},
        {"kmaps", QT_TR_NOOP("Key Mappings")},
        {"sfiles", QT_TR_NOOP("Support Files")},
        {"policies", QT_TR_NOOP("Access Policies")},
        {"stypes", QT_TR_NOOP("Subcue Types")},
        {"psets", QT_TR_NOOP("Control Point Sets")},
        {"csets", QT_TR_NOOP("Index Sets")},
        {"maps", QT_TR_NOOP("Sono Plots")},
        {"traj", QT_TR_NOOP("Trajectories")},
};

// The filter area is not built here but at the first tick of the filter box, so until then the
// maps of boxes and fields are empty.
FilterProjectFileDialog::FilterProjectFileDialog(const QString& verb, bool withVerifyBox,
                                                 const korvel::String& id, const QString& filter,
                                                 QFileDialog::FileMode mode, QWidget* parent)
    : VexoFileDialog(id, filter, mode, parent),
      _bottomArea(new QWidget(this, Qt::WindowFlags())),
      _grid(NewGridLayout(_bottomArea, 0, 5)),
      _verifyBox(nullptr),
      _filterBox(new QCheckBox(tr("Apply Custom Project Filter"), _bottomArea)),
      _filterArea(nullptr),
      _verb(verb) {
  // Column 2 leaves columns 0 and 1 of the grid to a derived dialog, which OpenProjectFileDialog
  // fills with its own boxes.
  _grid->addWidget(_filterBox, 0, 2);
  connect(_filterBox, SIGNAL(toggled(bool)), this, SLOT(FilterAreaEnableToggled()));
  if (withVerifyBox) {
    _verifyBox = new QCheckBox(tr("Verify Tape Loom Subcues"), _bottomArea);
    _grid->addWidget(_verifyBox, 1, 2);
    korvel::Message saved;
    bool verify = true;
    // The chain stops at the first step that settles the state: a failed load keeps the default
    // true, a current field wins, then the older field. Only when the entry exists with neither
    // field is the default set again.
    if (LoadMessageFromRegistry(kVerifyTapeloomSubcuesKey, saved) == korvel::B_NO_ERROR &&
        saved.FindBool(kVerifyTapeloomSubcuesField, verify) != korvel::B_NO_ERROR &&
        saved.FindBool(kOlderVerifyField, verify) != korvel::B_NO_ERROR) {
      verify = true;
    }
    _verifyBox->setChecked(verify);
  }
  _bottomArea->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  AddBottomWidget(_bottomArea, Qt::AlignCenter);
}

FilterProjectFileDialog::~FilterProjectFileDialog() = default;

// Null for an unknown folder, and for every folder before the filter area is built.
// GetCategoryLineEdit behaves alike, so callers check both.
QCheckBox* FilterProjectFileDialog::GetCategoryCheckBox(const char* folder) const {
  QCheckBox* const* box = _checkBoxes.GetValue(korvel::String(folder));
  return (box != nullptr) ? *box : nullptr;
}

VexoLineEdit* FilterProjectFileDialog::GetCategoryLineEdit(const char* folder) const {
  VexoLineEdit* const* edit = _lineEdits.GetValue(korvel::String(folder));
  return (edit != nullptr) ? *edit : nullptr;
}

// Hiding the area keeps its widgets, so the rows come back as they were left when the box is
// ticked again.
void FilterProjectFileDialog::FilterAreaEnableToggled() {
  const bool on = _filterBox->isChecked();
  if (on && _filterArea == nullptr) BuildFilterArea();
  if (_filterArea != nullptr) _filterArea->setVisible(on);
  UpdateFilterStatus();
  // Left to the event loop, so that the layouts have taken in the shown or hidden area before the
  // size hint is read.
  QTimer::singleShot(0, this, SLOT(UpdateMinimumSize()));
}

// Called once, while _filterArea is null; setting that member at the end is what prevents a second
// build.
void FilterProjectFileDialog::BuildFilterArea() {
  QWidget* area = new QWidget(this);
  QBoxLayout* outer = NewVBoxLayout(area, 0, 0);
  QFrame* frame = NewFrame(area);
  QBoxLayout* inFrame = NewVBoxLayout(frame, 5, 5);
  QLabel* explanation = new QLabel(
      tr("Check the project items to %1.  Use (all) to include everything, or list ID numbers to "
         "select specific items.\n\nAdditional items will be automatically included if needed.  "
         "(e.g. if a Cue is specified, the subcues referenced by that Cue will be automatically "
         "included as well.)")
          .arg(_verb),
      frame);
  explanation->setWordWrap(true);
  explanation->setAlignment(Qt::AlignCenter);
  inFrame->addWidget(explanation);
  QWidget* rows = new QWidget(frame);
  QGridLayout* grid = NewGridLayout(rows, 3, 3);
  int row = 0;
  for (const FilterRow& r : kFilterRows) {
    AddFilterWidget(row, rows, grid, tr(r.label), korvel::String(r.folder));
  }
  inFrame->addWidget(rows);
  // Widens the rows by the width of the "(all)" text, beyond what their layout asks for at least.
  rows->setMinimumWidth(rows->minimumSizeHint().width() + GetStringWidth(font(), tr(kAllText)));
  // The explanation wraps at the width of the rows instead of stretching the area to the length of
  // its lines.
  explanation->setMaximumWidth(rows->sizeHint().width());
  outer->addWidget(frame);
  outer->addStretch(50);
  _filterArea = area;
  AddRightWidget(area, Qt::Alignment());
}

void FilterProjectFileDialog::AddFilterWidget(int& row, QWidget* parent, QGridLayout* grid,
                                              const QString& label, const korvel::String& folder) {
  QCheckBox* box = new QCheckBox(label, parent);
  box->setChecked(true);
  // Qt emits clicked for the user's clicks but not for setChecked, so UserClickedCheckbox can set
  // other boxes without being called again for each.
  connect(box, SIGNAL(clicked()), this, SLOT(UserClickedCheckbox()));
  grid->addWidget(box, row, 0);
  VexoLineEdit* field = new VexoLineEdit(parent);
  // Sends the field's key presses through eventFilter, which moves between the rows.
  field->installEventFilter(this);
  connect(field, SIGNAL(TextUpdated(const QString&)), this, SLOT(UpdateFilterStatus()));
  grid->addWidget(field, row, 1);
  // A row that did not get into both maps is skipped by FilterProject, so its folder stays
  // unfiltered.
  if (_checkBoxes.Put(folder, box) != korvel::B_NO_ERROR ||
      _lineEdits.Put(folder, field) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  row++;
}

// Brings each field in line with its box and rewrites its text from the parsed IDs, so the user
// sees what will be used. IDs in an unchecked row stay in the disabled field and count again once
// the box is checked; a field without IDs shows "(all)" or "(None)" by its box.
void FilterProjectFileDialog::UpdateFilterStatus() {
  for (auto it = _lineEdits.GetIterator(); it.HasData();) {
    const korvel::String* folder = it.GetNextKey();
    VexoLineEdit* field = *it.GetNextValue();
    QCheckBox* box = GetCategoryCheckBox(folder->Cstr());
    const bool checked = (box != nullptr) && box->isChecked();
    field->setEnabled(checked);
    const IndexRangeSet ids = ParseProjectIDText(field->text());
    QString text = QString::fromUtf8(ids.ToString(false, false).Cstr());
    if (text.isEmpty()) text = checked ? tr(kAllText) : tr(kNoneText);
    // Unchanged text is left alone, because setText moves the cursor and drops the selection.
    if (field->text() != text) field->setText(text);
  }
}

// With Ctrl held, the clicked box's new state goes to every row; with Shift, to the row's partner;
// with both, Ctrl wins. The fields are brought up to date in each case.
void FilterProjectFileDialog::UserClickedCheckbox() {
  QCheckBox* clicked = qobject_cast<QCheckBox*>(sender());
  const VexoApplication* app = VexoApplication::GetInstance();
  const Qt::KeyboardModifiers held =
      (app != nullptr) ? app->GetLastKeyboardModifiers() : QApplication::keyboardModifiers();
  if (clicked != nullptr) {
    const bool state = clicked->isChecked();
    if (held & Qt::ControlModifier) {
      for (auto it = _checkBoxes.GetIterator(); it.HasData(); it.GetNextKey()) {
        (*it.GetNextValue())->setChecked(state);
      }
    } else if (held & Qt::ShiftModifier) {
      int index = -1;
      for (int i = 0; i < static_cast<int>(kNumProjectFilterRows); i++) {
        if (GetCategoryCheckBox(kFilterRows[i].folder) == clicked) index = i;
      }
      // Rows pair up as 0 and 1, 2 and 3, and so on: a click on row 3 also sets row 2. The last of
      // the eleven rows, index 10, would have partner 11, which the range check below rejects.
      const int partner = (index < 0) ? -1 : ((index % 2) == 0) ? index + 1 : index - 1;
      if (partner >= 0 && partner < static_cast<int>(kNumProjectFilterRows)) {
        QCheckBox* other = GetCategoryCheckBox(kFilterRows[partner].folder);
        if (other != nullptr) other->setChecked(state);
      }
    }
  }
  UpdateFilterStatus();
}

void FilterProjectFileDialog::UpdateMinimumSize() {
  // Only ever enlarges: at 800 by 400 with a hint of 700 by 500 the dialog becomes 800 by 500.
  const QSize hint = minimumSizeHint();
  const QSize now = size();
  if (now.width() < hint.width() || now.height() < hint.height()) resize(now.expandedTo(hint));
}

// Return, Enter and Tab move from an ID field to the next enabled one in kFilterRows order,
// Backtab to the previous; disabled fields are passed over and there is no wrap at the ends.
bool FilterProjectFileDialog::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress && isActiveWindow()) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    const bool forward = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab;
    const bool backward = key == Qt::Key_Backtab;
    int index = -1;
    for (int i = 0; i < static_cast<int>(kNumProjectFilterRows); i++) {
      if (GetCategoryLineEdit(kFilterRows[i].folder) == watched) index = i;
    }
    if (index >= 0 && (forward || backward)) {
      const int step = forward ? 1 : -1;
      for (int i = index + step; i >= 0 && i < static_cast<int>(kNumProjectFilterRows);
           i += step) {
        VexoLineEdit* next = GetCategoryLineEdit(kFilterRows[i].folder);
        if (next != nullptr && next->isEnabled()) {
          next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
          break;
        }
      }
      // The key is swallowed even when there is no further field. Passed on, Return could press
      // the dialog's default button and accept the file while the user is still filling in IDs.
      return true;
    }
  }
  return VexoFileDialog::eventFilter(watched, e);
}

// Each showing starts with the filter off, so an earlier choice is not applied unnoticed. The rows
// keep their boxes and texts.
void FilterProjectFileDialog::showEvent(QShowEvent* e) {
  VexoFileDialog::showEvent(e);
  _filterBox->setChecked(false);
  if (_filterArea != nullptr) _filterArea->hide();
}

// Builds the keep table from the rows and applies it to project in place. With the filter box off,
// project is left as it is. A failure returns before project is touched, as the table is complete
// before the filtering starts.
status_t FilterProjectFileDialog::FilterProject(korvel::Message& project) const {
  if (!_filterBox->isChecked()) return korvel::B_NO_ERROR;
  ProjectKeepTable keep;
  for (const FilterRow& r : kFilterRows) {
    const QCheckBox* box = GetCategoryCheckBox(r.folder);
    const VexoLineEdit* field = GetCategoryLineEdit(r.folder);
    if (box == nullptr || field == nullptr) continue;
    status_t ret = korvel::B_NO_ERROR;
    // Three cases: an unchecked row keeps nothing of its own, though references can still bring
    // items back; a checked row with IDs keeps those; a checked row without IDs gets no entry and
    // keeps its whole folder.
    if (!box->isChecked()) {
      ret = keep.SetFolder(r.folder, IndexRangeSet());
    } else {
      const IndexRangeSet ids = ParseProjectIDText(field->text());
      if (!ids.IsEmpty()) ret = keep.SetFolder(r.folder, ids);
    }
    if (ret != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  FilterProjectMessage(project, keep);
  return korvel::B_NO_ERROR;
}

uint32 FilterProjectFileDialog::AddFilterReferences(const korvel::Message& project,
                                                    ProjectKeepTable& keep,
                                                    const char* fromFolder, const char* field,
                                                    const char* toFolder) const {
  return AddProjectFilterReferences(project, keep, fromFolder, field, toFolder);
}

uint32 FilterProjectFileDialog::AddExternalReferences(const korvel::Message& project,
                                                      ProjectKeepTable& keep) const {
  return AddProjectExternalReferences(project, keep);
}

// First completes keep, then deletes. With cue list 1 kept, and cue 5 in it using subcue 9, both 5
// and 9 are in the table before anything is removed. On return keep holds the final selection.
void FilterProjectMessage(korvel::Message& project, ProjectKeepTable& keep) {
  // Each pass follows one more step of every chain of references.
  uint32 added;
  do {
    // The operands of + may be evaluated in any order, which changes the number of passes but not
    // the result. The loop ends because IDs are only ever added, and a folder has a limited number
    // of them.
    added = AddProjectFilterReferences(project, keep, "cuelists", "ce_cueid", "cues") +
            AddProjectFilterReferences(project, keep, "cues", "se_scid", "subcues") +
            AddProjectFilterReferences(project, keep, "stypes", "cps_ps", "psets") +
            AddProjectFilterReferences(project, keep, "stypes", "cps_cs", "csets") +
            AddProjectExternalReferences(project, keep);
  } while (added > 0);
  for (const FilterProjectFileDialog::FilterRow& r : FilterProjectFileDialog::kFilterRows) {
    // An unfiltered folder has no bits, so without this check all its items would be removed.
    if (!keep.IsFiltered(r.folder)) continue;
    // FolderItems takes a const project, but project can be changed here, and the removal has to
    // happen in the message it holds.
    korvel::Message* items = const_cast<korvel::Message*>(FolderItems(project, r.folder));
    if (items == nullptr) continue;
    korvel::MessageFieldNameIterator it(*items, korvel::TYPE_CODE_MESSAGE);
    for (const korvel::String* name = it.GetNextFieldNameString(); name != nullptr;
         name = it.GetNextFieldNameString()) {
      if (keep.Contains(r.folder, ItemID(*name))) continue;
      // The iterator is registered, so the field it just returned may go.
      const korvel::String gone(*name);
      (void)items->RemoveName(gone);
    }
  }
}

// Looks in every child node of each kept item of fromFolder for the given data field and adds the
// IDs found to toFolder. The result counts new IDs only: a kept cue whose child names subcue 9
// gives 1 at first and 0 on the next call.
uint32 AddProjectFilterReferences(const korvel::Message& project, ProjectKeepTable& keep,
                                  const char* fromFolder, const char* field,
                                  const char* toFolder) {
  // Nothing can be added when all of toFolder is kept anyway, or when no item of fromFolder is
  // left to refer to anything.
  if (!keep.IsFiltered(toFolder) || keep.HoldsNothing(fromFolder)) return 0;
  uint32 added = 0;
  const korvel::String fieldName(field);
  ForEachKeptItem(project, keep, fromFolder, [&](const korvel::Message& item) {
    const korvel::Message* children = Kids(item);
    if (children == nullptr) return;
    korvel::MessageFieldNameIterator it(*children, korvel::TYPE_CODE_MESSAGE,
                                        kNoRegister);
    for (const korvel::String* name = it.GetNextFieldNameString(); name != nullptr;
         name = it.GetNextFieldNameString()) {
      korvel::MessageRef child, data;
      if (children->FindMessage(*name, child) != korvel::B_NO_ERROR || child() == nullptr ||
          child()->FindMessage(korvel::PR_NAME_NODEDATA, data) != korvel::B_NO_ERROR ||
          data() == nullptr) {
        continue;
      }
      korvel::MessageRef held;
      // The field comes in two forms: a message with one sub-message for each reference, or plain
      // int32 values.
      if (data()->FindMessage(fieldName, held) == korvel::B_NO_ERROR && held() != nullptr) {
        // References held as sub-messages count only with their marker.
        korvel::MessageFieldNameIterator refs(
            *held(), korvel::TYPE_CODE_MESSAGE,
            kNoRegister);
        for (const korvel::String* r = refs.GetNextFieldNameString(); r != nullptr;
             r = refs.GetNextFieldNameString()) {
          korvel::MessageRef ref;
          bool marker = false;
          int32 id = 0;
          // The marker only has to be present; its value is not looked at. Add stands last so that
          // an ID is recorded only after all the other tests have passed.
          if (held()->FindMessage(*r, ref) == korvel::B_NO_ERROR && ref() != nullptr &&
              ref()->FindBool(kReferenceMarkerField, marker) == korvel::B_NO_ERROR &&
              ref()->FindInt32(kReferenceIDField, id) == korvel::B_NO_ERROR &&
              keep.Add(toFolder, static_cast<int16>(id))) {
            added++;
          }
        }
      } else {
        int32 id = 0;
        // The field may hold several values, so the index runs on until a lookup fails.
        for (uint32 i = 0; data()->FindInt32(fieldName, i, id) == korvel::B_NO_ERROR; i++) {
          if (keep.Add(toFolder, static_cast<int16>(id))) added++;
        }
      }
    }
  });
  return added;
}

// Here the payload itself names the target folders, subcues among them, so one call can add to
// several folders. A subcue added after the walk has gone past it is read in
// FilterProjectMessage's next pass.
uint32 AddProjectExternalReferences(const korvel::Message& project, ProjectKeepTable& keep) {
  if (keep.HoldsNothing("subcues")) return 0;
  uint32 added = 0;
  ForEachKeptItem(project, keep, "subcues", [&](const korvel::Message& item) {
    const korvel::Message* children = Kids(item);
    korvel::MessageRef payloadNode, payload;
    // Each test relies on the one before it. Subcues with another kind of payload, or without one,
    // are left out here.
    if (children == nullptr ||
        children->FindMessage(kPayloadChild, payloadNode) != korvel::B_NO_ERROR ||
        payloadNode() == nullptr ||
        payloadNode()->FindMessage(korvel::PR_NAME_NODEDATA, payload) != korvel::B_NO_ERROR ||
        payload() == nullptr || payload()->what != kExternalsPayloadType) {
      return;
    }
    // A payload stored compressed is inflated within the peer bound; one that does not inflate
    // names nothing.
    const korvel::MessageRef plain = korvel::InflateMessage(payload);
    if (!plain.IsValid()) return;
    SysexSubcueData externals;
    if (externals.SetFromArchive(*plain()) != korvel::B_NO_ERROR) return;
    const korvel::Queue<SysexEntryRef>& entries = externals.GetEntries();
    for (uint32 e = entries.GetNumItems(); e-- > 0;) {
      if (!entries[e].IsValid()) continue;
      for (auto it = entries[e]()->references.GetIterator(); it.HasData();) {
        const char* folder = InternalizeSysexReferenceName(*it.GetNextKey());
        const korvel::Queue<int32>& ids = *it.GetNextValue();
        // Covers a name that matches no row as well as an unfiltered folder: IsFiltered is false
        // for both.
        if (!keep.IsFiltered(folder)) continue;
        for (uint32 i = ids.GetNumItems(); i-- > 0;) {
          if (keep.Add(folder, static_cast<int16>(ids[i]))) added++;
        }
      }
    }
  });
  return added;
}

// ---- OpenProjectFileDialog ----

OpenProjectFileDialog::OpenProjectFileDialog(const QString& verb, const QString& filter,
                                             QWidget* parent)
    : FilterProjectFileDialog(verb, true, korvel::String("projects"), filter,
                              QFileDialog::ExistingFile, parent),
      _loadProject(new QCheckBox(tr("Load Project"), GetBottomArea())),
      _sendConfiguration(new QCheckBox(tr("Send Configuration"), GetBottomArea())),
      _loadPortSettings(nullptr),
      _loadLayout(new QCheckBox(tr("Load Layout"), GetBottomArea())) {
  _loadPortSettings = new QCheckBox(tr("Load Port Settings"), GetBottomArea());
  _loadProject->setChecked(true);
  _sendConfiguration->setChecked(true);
  GetBottomGrid()->addWidget(_loadProject, 0, 0);
  GetBottomGrid()->addWidget(_sendConfiguration, 0, 1);
  GetBottomGrid()->addWidget(_loadLayout, 1, 0);
  GetBottomGrid()->addWidget(_loadPortSettings, 1, 1);
  connect(_loadLayout, SIGNAL(toggled(bool)), this, SLOT(UpdateLoadPortsCheckbox()));
  // toggled is emitted only on a change, so the starting state has to be set by hand.
  _loadPortSettings->setEnabled(_loadLayout->isChecked());
}

// Covers the four boxes of this class; the filter and verify boxes of the base class are not
// affected.
void OpenProjectFileDialog::SetOpenProjectCheckboxesVisible(bool visible) {
  for (QCheckBox* box : {_loadProject, _sendConfiguration, _loadPortSettings, _loadLayout}) {
    box->setVisible(visible);
  }
}

// Port settings can be chosen only together with a layout. Disabling the box does not clear its
// check mark, so the mark alone does not show that the option is available.
void OpenProjectFileDialog::UpdateLoadPortsCheckbox() {
  _loadPortSettings->setEnabled(_loadLayout->isChecked());
}

}  // namespace vexo
