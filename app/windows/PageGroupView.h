// PageGroupView.h: the row that links a page view's paging to a page group kept by the mixer,
// so that views in one console or in several page together. A group g (1 .. 128) holds, per
// paging axis a (0 primary, 1 secondary), a position {PageGroup, Position, g - 1, a} and a size
// {PageGroup, Size, g - 1, a}; a view publishes position = first visible index / size and
// follows the group by showing first visible index = position * size.
//
// Modes: Disabled (neither way; the group fields are greyed), Mirror (both ways), Master (the
// view's paging is written to the group), Slave (the group's changes page the view, on the
// gateway's next update batch). With swapped axes group axis 0 goes with the view's secondary
// pager and axis 1 with its primary one. An axis whose size is 0 is neither published nor
// followed. GUI thread only.
#ifndef VEXO_WINDOWS_PAGEGROUPVIEW_H
#define VEXO_WINDOWS_PAGEGROUPVIEW_H

#include <QSpinBox>
#include <QWidget>

#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "korvel/message/Message.h"

namespace vexo {

class VexoComboBox;
class VexoPageView;
class VexoTextWidget;

class PageGroupView : public QWidget, public IControlPointValueSubscriber {
  Q_OBJECT

 public:
  enum Mode { kDisabled = 0, kMirror = 1, kMaster = 2, kSlave = 3 };
  static constexpr int kGroupCount = 128;

  // gateway: the mixer's (null: the dummy gateway); view may be null (no signals wired).
  PageGroupView(IControlPointValueUpdateGateway* gateway, VexoPageView* view, bool swapAxes,
                QWidget* parent);
  ~PageGroupView() override;

  // "pgv_pgi" (the group 1 .. 128) and "pgv_mod" (the mode 0 .. 3); -1 when an add fails.
  status_t SaveToArchive(korvel::Message& archive) const;
  // A missing or out-of-range group is clamped into 1 .. 128, a missing mode is Disabled; then
  // the group's points are subscribed again. Always 0.
  status_t SetFromArchive(const korvel::Message& archive);
  // The settings as the message field of a window archive; a missing field restores from an
  // empty message.
  status_t SaveToArchiveField(korvel::Message& archive, const char* field) const;
  void SetFromArchiveField(const korvel::Message& archive, const char* field);

  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void ControlPointValueUpdateBatchCompleted() override;

  int GetMode() const;
  void SetMode(int mode);
  // 1 .. 128.
  int GetGroup() const;
  QSpinBox* GetGroupBox() const { return _groupBox; }
  VexoComboBox* GetModeBox() const { return _modeBox; }
  // axis 0 or 1.
  VexoTextWidget* GetPositionField(int axis) const { return _fields[axis & 1]; }
  int16 GetCachedPosition(int axis) const { return _positions[axis & 1]; }
  int16 GetCachedSize(int axis) const { return _sizes[axis & 1]; }

 public slots:
  void UserChangedFirstPrimaryVisibleIndex(int32 first);
  void UserChangedFirstSecondaryVisibleIndex(int32 first);

 signals:
  void PageGroupSettingsChanged();
  void PageGroupPrimaryValueChanged(int32 first);
  void PageGroupSecondaryValueChanged(int32 first);

 private slots:
  void PageGroupIndexChangedByUser();
  void UpdateStatus();

 private:
  IControlPointValueUpdateGateway* Gateway() const;
  void PageGroupIndexChangedAux(bool emitSettingsChanged);
  void UserChangedFirstVisibleIndexAux(int32 first, int axis);
  // The group's index (0 .. 127) whose points are subscribed now.
  int16 SubscribedGroup() const;

  IControlPointValueUpdateGateway* _gateway;
  VexoComboBox* _modeBox = nullptr;
  QSpinBox* _groupBox = nullptr;
  VexoTextWidget* _fields[2] = {nullptr, nullptr};
  int16 _positions[2] = {0, 0};
  int16 _sizes[2] = {0, 0};
};

}  // namespace vexo

#endif
