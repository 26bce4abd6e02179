/*
 * Supplies the transport rows of a paged view and what they share: display bits, gateways, stored
 * table layouts and a mirror of the project's cues. Cue updates enter through
 * AutomationEntryUpdated, which changes the mirror first and then tells the rows, so they can look
 * the cue up with GetMirroredCue. A loaded archive is applied to the rows that exist and kept in
 * _stored, from which CreateStrip lays out rows made later.
 */
#include "app/windows/TransportView.h"

#include <QApplication>
#include <QBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/windows/VexoStandardWindow.h"

namespace vexo {

const char* const kTransportRowLayoutsField = "tw_row";

namespace {

constexpr long kDefaultVisibleRows = 1;
constexpr unsigned long kMaxVisibleRows = 16;

// Replacing null here means the gateway members can be used without a check. The page view base
// gets the constructor's pointers as they were passed.
IControlPointValueUpdateGateway* OrDummy(IControlPointValueUpdateGateway* g) {
  return (g != nullptr) ? g : GetDummyMixerGateway();
}

IAutomationUpdateGateway* OrDummy(IAutomationUpdateGateway* g) {
  return (g != nullptr) ? g : GetDummyAutomationGateway();
}

}  // namespace

TransportView::TransportView(VexoStandardWindow* window, IControlPointValueUpdateGateway* hostGateway,
                             IControlPointValueUpdateGateway* mixerGateway,
                             IAutomationUpdateGateway* hostProjectGateway,
                             IAutomationUpdateGateway* projectGateway, QWidget* parent)
    : VexoPageView(hostGateway, mixerGateway, false, false, 0, 0, true, kDefaultVisibleRows,
                   kMaxVisibleRows, parent),
      IAutomationSubscriber(OrDummy(projectGateway)),
      _window(window),
      _hostGateway(OrDummy(hostGateway)),
      _mixerGateway(OrDummy(mixerGateway)),
      _hostProjectGateway(OrDummy(hostProjectGateway)),
      _projectGateway(OrDummy(projectGateway)) {
  SetPagingKeys(Qt::Key_F5, Qt::Key_F6, 0, 0);
  (void)_projectGateway->AddAutomationSubscription(korvel::String("default/cues/*"),
                                                   korvel::QueryFilterRef(), this, false);
}

TransportView::~TransportView() {
  // The table holds bare pointers, so its own destructor would not free the cues.
  ClearCuesTable();
  SetAutomationGateway(nullptr);
}

QList<TransportRow*> TransportView::GetRows() const {
  QList<TransportRow*> rows;
  for (VexoPageStrip* s : GetStrips()) {
    // The cast gives null for a strip of another type, which is then left out.
    if (auto* row = qobject_cast<TransportRow*>(s)) rows.append(row);
  }
  return rows;
}

ControlPointAddress TransportView::GetIndexKey(unsigned long which, long&) const {
  return (which == 0) ? ControlPointAddress(kz::Automation) : ControlPointAddress();
}

VexoPageStrip* TransportView::CreateStrip(QWidget* parent) {
  auto* row = new TransportRow(this, _hostGateway, _mixerGateway, _hostProjectGateway,
                               _projectGateway, this, parent);
  // A row made by later paging must start with the current bits, as SetVisibleBits reaches
  // existing rows alone.
  row->SetVisibleBits(_bits);
  // The stored layout of the new row's position, else of the nearest earlier position.
  const uint32 position = static_cast<uint32>(GetStrips().size());
  // The counter stays one above the index because an unsigned value cannot go below zero. With
  // layouts stored for positions 0 and 1, a new row at position 2 tries 2, then takes 1. A layout
  // the row rejects also leads on to the earlier one. This relies on the new row not yet being
  // among the strips.
  for (uint32 i = position + 1; i > 0; i--) {
    korvel::Message layout;
    if ((_stored.FindMessage(kTransportRowLayoutsField, i - 1, layout) == korvel::B_NO_ERROR) &&
        (row->SetFromArchive(layout) == korvel::B_NO_ERROR)) {
      break;
    }
  }
  return row;
}

QLayout* TransportView::CreateStripsLayout(QWidget* parent, bool vertical) {
  QBoxLayout* layout = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(parent))
                                : static_cast<QBoxLayout*>(new QHBoxLayout(parent));
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  return layout;
}

void TransportView::SetVisibleBits(uint32 bits) {
  // Equal bits would make the rows redo their display for nothing.
  if (bits == _bits) return;
  _bits = bits;
  for (TransportRow* row : GetRows()) row->SetVisibleBits(bits);
}

TransportRow* TransportView::FocusRow() const {
  const QList<TransportRow*> rows = GetRows();
  // A single row takes the commands even when no widget has the focus.
  if (rows.size() == 1) return rows.first();
  const QWidget* focus = focusWidget();
  if (focus == nullptr) return nullptr;
  // Searching from the end makes the last matching row win.
  for (int i = rows.size() - 1; i >= 0; i--) {
    if ((focus == rows[i]) || rows[i]->isAncestorOf(focus)) return rows[i];
  }
  return nullptr;
}

TransportRow* TransportView::GetFocusRow() { return FocusRow(); }
const TransportRow* TransportView::GetFocusRow() const { return FocusRow(); }

// ---- Archive

status_t TransportView::SaveToArchive(korvel::Message& archive) const {
  if (VexoPageView::SaveToArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Items are matched to rows by index alone, so one failed row fails the whole save; skipping it
  // would give later rows the wrong layout.
  for (TransportRow* row : GetRows()) {
    korvel::MessageRef layout(new (std::nothrow) korvel::Message);
    if (!layout.IsValid() || (row->SaveToArchive(*layout()) != korvel::B_NO_ERROR) ||
        (archive.AddMessage(kTransportRowLayoutsField, layout) != korvel::B_NO_ERROR)) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

status_t TransportView::SetFromArchive(const korvel::Message& archive) {
  if (VexoPageView::SetFromArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Kept before the rows are handled, and in full, because paging can create rows long after
  // loading.
  _stored = archive;
  const QList<TransportRow*> rows = GetRows();
  for (int i = 0; i < rows.size(); i++) {
    korvel::Message layout;
    // A row without an item of its own keeps its present layout.
    if (archive.FindMessage(kTransportRowLayoutsField, static_cast<uint32>(i), layout) ==
        korvel::B_NO_ERROR) {
      (void)rows[i]->SetFromArchive(layout);
    }
  }
  return korvel::B_NO_ERROR;
}

// ---- Cue mirror

const VexoCue* TransportView::GetMirroredCue(int32 cueID) const {
  VexoCue* const* cue = _cues.GetValue(cueID);
  return (cue != nullptr) ? *cue : nullptr;
}

void TransportView::ClearCuesTable() {
  // The cues are freed before Clear drops the pointers to them. Pointers obtained from
  // GetMirroredCue are invalid afterwards.
  for (uint32 i = 0; i < _cues.GetNumItems(); i++) delete *_cues.GetValue(*_cues.GetKeyAt(i));
  _cues.Clear();
}

void TransportView::AutomationEntryUpdated(const korvel::String& path,
                                           const korvel::MessageRef& data) {
  const int slash = path.LastIndexOf('/');
  // The id is the last path part: "default/cues/12" gives 12. atol yields 0 if that part does not
  // begin with a number.
  const int32 cueID = static_cast<int32>(atol(path.Cstr() + slash + 1));
  if (data.IsValid()) {
    // A known cue is refilled in place, so pointers to it stay valid across an update; a removal
    // ends them.
    VexoCue* const* existing = _cues.GetValue(cueID);
    VexoCue* cue = (existing != nullptr) ? *existing : nullptr;
    if (cue == nullptr) {
      cue = new (std::nothrow) VexoCue;
      if (cue == nullptr) {
        printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
        return;
      }
      // The table takes over the cue only if Put succeeds; until then it must be freed here.
      if (_cues.Put(cueID, cue) != korvel::B_NO_ERROR) {
        delete cue;
        return;
      }
    }
    (void)cue->SetFromArchive(*data());
  } else {
    // An update without data means the cue is gone. Remove hands back the pointer so that it can
    // be deleted.
    VexoCue* gone = nullptr;
    if (_cues.Remove(cueID, gone) == korvel::B_NO_ERROR) delete gone;
  }
  // Rows are told last, after removals too, so a lookup from CueUpdated already sees the new state
  // or null.
  for (TransportRow* row : GetRows()) row->CueUpdated(cueID);
}

void TransportView::AutomationGatewayConnectionStateChanged() {
  // Changes made while disconnected do not arrive, so the old cues are dropped instead of being
  // shown as current.
  if (!GetAutomationGateway()->IsConnected()) ClearCuesTable();
}

}  // namespace vexo
