/*
 * Links a view's paging to a page group on the mixer through cached positions and sizes. Values
 * come in through ControlPointValueUpdated, which stores them, and the end of a batch turns
 * position times size into a signal that pages the view. In the other direction the view's first
 * index is divided by the size and sent as a new position if it differs from the cached one. The
 * mode box decides which directions run. The address of the first position field is the record of
 * the subscribed group, so PageGroupIndexChangedAux must run before values or paging are handled.
 */
#include "app/windows/PageGroupView.h"

#include <QBoxLayout>
#include <QLabel>
#include <algorithm>
#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/widgets/VexoTextWidget.h"
#include "app/windows/VexoPageView.h"

namespace vexo {

// The position fields move one step per 15000 pixels of drag, so a drag cannot race through
// the pages.
static constexpr float kPositionDragRange = 15000.0f;
static constexpr int kPositionFieldMinimumWidth = 35;

// The group here counts from 0, one less than the number in the spin box. ControlPointValueUpdated
// takes the address apart in the same order: kind at 1, group at 2, axis at 3.
static ControlPointAddress GroupAddress(int16 kind, int16 group, int16 axis) {
  return ControlPointAddress(kz::PageGroup, kind, group, axis);
}

PageGroupView::PageGroupView(IControlPointValueUpdateGateway* gateway, VexoPageView* view,
                             bool swapAxes, QWidget* parent)
    : QWidget(parent), _gateway(gateway) {
  if (_gateway != nullptr) _gateway->RegisterSubscriber(this, true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  QBoxLayout* layout = NewHBoxLayout(this, 2, 5);
  layout->addStretch();
  _modeBox = new VexoComboBox(this);
  _modeBox->addItem(tr("Disabled"));
  _modeBox->addItem(tr("Mirror"));
  _modeBox->addItem(tr("Master"));
  _modeBox->addItem(tr("Slave"));
  EnsureNaturalBackgroundColor(_modeBox);
  // QComboBox emits activated for the user's choice but not for setCurrentIndex. SetMode and
  // SetFromArchive therefore announce no settings change and call UpdateStatus themselves.
  connect(_modeBox, qOverload<int>(&QComboBox::activated), this,
          &PageGroupView::PageGroupSettingsChanged);
  connect(_modeBox, qOverload<int>(&QComboBox::activated), this, &PageGroupView::UpdateStatus);
  layout->addWidget(_modeBox);
  layout->addSpacing(10);
  layout->addWidget(new QLabel(tr("Page Group"), this));
  _groupBox = new QSpinBox(this);
  _groupBox->setRange(1, kGroupCount);
  _groupBox->setSingleStep(1);
  // Connected after setRange, which moves the box from its default 0 to 1 and emits valueChanged.
  // An earlier connection would run the slot while the position fields are still null.
  connect(_groupBox, qOverload<int>(&QSpinBox::valueChanged), this,
          &PageGroupView::PageGroupIndexChangedByUser);
  layout->addWidget(_groupBox);
  layout->addWidget(new QLabel(tr("has offsets"), this));
  for (auto*& field : _fields) {
    field = new VexoTextWidget(gateway, nullptr, this);
    field->SetNormalizer(GetPageGroupOffsetNormalizer());
    field->SetDragRange(kPositionDragRange);
    field->setMinimumWidth(kPositionFieldMinimumWidth);
    layout->addWidget(field);
  }
  layout->addStretch();

  if (view != nullptr) {
    if (!swapAxes) {
      connect(this, &PageGroupView::PageGroupPrimaryValueChanged, view,
              &VexoPageView::SetPrimaryFirstVisibleIndex);
      connect(this, &PageGroupView::PageGroupSecondaryValueChanged, view,
              &VexoPageView::SetSecondaryFirstVisibleIndex);
      connect(view, &VexoPageView::UserChangedFirstPrimaryVisibleIndex, this,
              &PageGroupView::UserChangedFirstPrimaryVisibleIndex);
      connect(view, &VexoPageView::UserChangedFirstSecondaryVisibleIndex, this,
              &PageGroupView::UserChangedFirstSecondaryVisibleIndex);
    } else {
      // Swapped axes cross both directions alike. A position of 2 with size 4 on group axis 0 puts
      // the view's secondary pager at 8, and paging that pager writes to group axis 0.
      connect(this, &PageGroupView::PageGroupPrimaryValueChanged, view,
              &VexoPageView::SetSecondaryFirstVisibleIndex);
      connect(this, &PageGroupView::PageGroupSecondaryValueChanged, view,
              &VexoPageView::SetPrimaryFirstVisibleIndex);
      connect(view, &VexoPageView::UserChangedFirstSecondaryVisibleIndex, this,
              &PageGroupView::UserChangedFirstPrimaryVisibleIndex);
      connect(view, &VexoPageView::UserChangedFirstPrimaryVisibleIndex, this,
              &PageGroupView::UserChangedFirstSecondaryVisibleIndex);
    }
  }
  // Needs the fields built above, as it sets their addresses. With false, construction is not
  // announced as a settings change.
  PageGroupIndexChangedAux(false);
  UpdateStatus();
}

PageGroupView::~PageGroupView() {
  // The fields go first: they are subscribers of the same gateway.
  for (auto*& field : _fields) {
    // Deleting a child also takes it off the parent's list, so QWidget's destructor does not
    // delete it again.
    delete field;
    field = nullptr;
  }
  if (_gateway != nullptr) _gateway->UnregisterSubscriber(this);
}

// Callers use the result without a null check, also when the view was built without a gateway.
IControlPointValueUpdateGateway* PageGroupView::Gateway() const {
  return (_gateway != nullptr) ? _gateway : GetMixerGateway();
}

int PageGroupView::GetMode() const { return _modeBox->currentIndex(); }

void PageGroupView::SetMode(int mode) {
  _modeBox->setCurrentIndex(std::clamp(mode, 0, static_cast<int>(kSlave)));
  UpdateStatus();
}

int PageGroupView::GetGroup() const { return _groupBox->value(); }

// Taken from the field's address and not from the spin box, so that it names the group the points
// were last subscribed for.
int16 PageGroupView::SubscribedGroup() const { return _fields[0]->GetBaseAddress()[2]; }

status_t PageGroupView::SaveToArchive(korvel::Message& archive) const {
  if (archive.AddInt32("pgv_pgi", GetGroup()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if (archive.AddInt32("pgv_mod", GetMode()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return korvel::B_NO_ERROR;
}

status_t PageGroupView::SaveToArchiveField(korvel::Message& archive, const char* field) const {
  // The nested message is filled completely before it is added, so a failed save leaves no
  // half-written field in the archive.
  korvel::MessageRef row(new (std::nothrow) korvel::Message());
  if (!row() || (SaveToArchive(*row()) != korvel::B_NO_ERROR) ||
      (archive.AddMessage(field, row) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  return korvel::B_NO_ERROR;
}

void PageGroupView::SetFromArchiveField(const korvel::Message& archive, const char* field) {
  korvel::MessageRef row;
  if ((archive.FindMessage(field, row) == korvel::B_NO_ERROR) && row()) {
    (void)SetFromArchive(*row());
  } else {
    (void)SetFromArchive(korvel::Message());
  }
}

status_t PageGroupView::SetFromArchive(const korvel::Message& archive) {
  // Stays at -1 when the archive has no group, and the clamp below turns that into 1.
  int32 group = -1;
  int32 mode = kDisabled;
  (void)archive.FindInt32("pgv_pgi", group);
  (void)archive.FindInt32("pgv_mod", mode);
  {
    // The group is subscribed once below, not once per signal.
    const QSignalBlocker blocker(_groupBox);
    _groupBox->setValue(std::clamp(group, 1, static_cast<int32>(kGroupCount)));
  }
  _modeBox->setCurrentIndex(std::clamp(mode, 0, static_cast<int32>(kSlave)));
  // Runs even if the group is the same as before. False keeps a restore from being reported as the
  // user's change.
  PageGroupIndexChangedAux(false);
  UpdateStatus();
  return korvel::B_NO_ERROR;
}

void PageGroupView::UpdateStatus() {
  const bool enabled = (GetMode() != kDisabled);
  _groupBox->setEnabled(enabled);
  // Read-only greys a field and keeps it showing the group.
  for (auto* field : _fields) field->SetReadOnly(!enabled);
}

// Also runs when code calls setValue on the group box with a new value, unless its signals are
// blocked.
void PageGroupView::PageGroupIndexChangedByUser() { PageGroupIndexChangedAux(true); }

// Moves the fields and this view's own subscription to the chosen group in one gateway batch. The
// fields come first, so SubscribedGroup already names the new group when its values arrive.
void PageGroupView::PageGroupIndexChangedAux(bool emitSettingsChanged) {
  IControlPointValueUpdateGateway* gateway = Gateway();
  gateway->BeginGatewayOperationBatch(korvel::String());
  const int16 g = static_cast<int16>(GetGroup() - 1);
  for (int16 axis = 0; axis < 2; axis++) {
    _fields[axis]->SetBaseAddress(GroupAddress(kz::Position, g, axis));
  }
  (void)gateway->RemoveAllMixerSubscriptions(this);
  ListAddressSet points;
  for (int16 axis = 0; axis < 2; axis++) {
    (void)points.AddAddress(GroupAddress(kz::Position, g, axis));
    (void)points.AddAddress(GroupAddress(kz::Size, g, axis));
  }
  (void)gateway->AddMixerSubscription(points, this);
  (void)gateway->EndGatewayOperationBatch();
  if (emitSettingsChanged) emit PageGroupSettingsChanged();
}

// Only caches the value. Paging waits for the end of the batch, so that a position and a size sent
// together are also multiplied together.
void PageGroupView::ControlPointValueUpdated(const ControlPointAddress& address,
                                             const ControlPointValue& value) {
  if ((address[0] != kz::PageGroup) || (address[2] != SubscribedGroup())) return;
  if (((address[3] != 0) && (address[3] != 1)) || (value.GetType() != CPV_TYPE_INT32)) return;
  // Clamped before narrowing to int16, so 40000 is kept as 32767 and does not wrap to a negative
  // number.
  const int32 v = std::clamp<int32>(value.GetInt32(), INT16_MIN, INT16_MAX);
  if (address[1] == kz::Size) {
    _sizes[address[3]] = static_cast<int16>(v);
  } else if (address[1] == kz::Position) {
    _positions[address[3]] = static_cast<int16>(v);
  }
}

void PageGroupView::ControlPointValueUpdateBatchCompleted() {
  const int mode = GetMode();
  if ((mode != kMirror) && (mode != kSlave)) return;
  // Two int16 factors give at most 2^30, which fits an int32. The signal goes out on every batch
  // in these modes, even if nothing changed.
  if (_sizes[0] != 0) emit PageGroupPrimaryValueChanged(int32(_positions[0]) * _sizes[0]);
  if (_sizes[1] != 0) emit PageGroupSecondaryValueChanged(int32(_positions[1]) * _sizes[1]);
}

void PageGroupView::UserChangedFirstPrimaryVisibleIndex(int32 first) {
  UserChangedFirstVisibleIndexAux(first, 0);
}

void PageGroupView::UserChangedFirstSecondaryVisibleIndex(int32 first) {
  UserChangedFirstVisibleIndexAux(first, 1);
}

void PageGroupView::UserChangedFirstVisibleIndexAux(int32 first, int axis) {
  const int mode = GetMode();
  if (((mode != kMirror) && (mode != kMaster)) || (axis < 0) || (axis > 1)) return;
  if (_sizes[axis] == 0) return;
  // Division drops the remainder: with size 8, first indexes 16 to 23 all give position 2, and
  // nothing is sent while the view moves among them.
  const int32 p = std::clamp<int32>(first / _sizes[axis], INT16_MIN, INT16_MAX);
  if (p == _positions[axis]) return;
  // Cached at once, so the next paging step is compared with this position without waiting for the
  // mixer.
  _positions[axis] = static_cast<int16>(p);
  ControlPointValue v;
  v.SetInt32(p);
  SingleAddressSet address(GroupAddress(kz::Position, SubscribedGroup(), static_cast<int16>(axis)));
  SingleValueSet values(v);
  (void)Gateway()->SetControlPointValues(address, values, this, 0);
}

}  // namespace vexo
