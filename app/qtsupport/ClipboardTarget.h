// ClipboardTarget.h: how a window's Edit menu reaches the widget that has the focus. The window
// asks the focused target which actions it offers and how many items are selected, names the
// items with the target's type name and forwards each chosen action. The simple target copies and
// pastes the value of one value holder; the proxy target forwards everything to another target.
//
// Requests return 0 for done and -1 for refused, unsupported or failed. GUI thread only.
#ifndef VEXO_QTSUPPORT_CLIPBOARDTARGET_H
#define VEXO_QTSUPPORT_CLIPBOARDTARGET_H

#include <QString>

#include "app/gateways/ArchivableControlPointValueHolder.h"
#include "korvel/util/KorvelSupport.h"

class QWidget;

namespace vexo {

using korvel::status_t;
using korvel::uint32;

class SingleAddressSubscriber;

// Action bits of GetAvailableClipboardActions.
constexpr uint32 kClipboardActionNew = 0x1;
constexpr uint32 kClipboardActionDuplicate = 0x2;
constexpr uint32 kClipboardActionDelete = 0x4;
constexpr uint32 kClipboardActionCut = 0x8;
constexpr uint32 kClipboardActionCopy = 0x10;
constexpr uint32 kClipboardActionPaste = 0x20;
constexpr uint32 kClipboardActionSelectAll = 0x40;
constexpr uint32 kClipboardActionSelect = 0x80;
constexpr uint32 kClipboardActionLock = 0x100;
constexpr uint32 kClipboardActionUnlock = 0x200;
constexpr uint32 kClipboardActionEnable = 0x400;
constexpr uint32 kClipboardActionDisable = 0x800;
constexpr uint32 kClipboardActionUniquify = 0x1000;
constexpr uint32 kClipboardActionShareify = 0x2000;
constexpr uint32 kClipboardActionFilter = 0x4000;

class IClipboardTarget {
 public:
  IClipboardTarget() = default;
  virtual ~IClipboardTarget() = default;
  IClipboardTarget(const IClipboardTarget&) = delete;
  IClipboardTarget& operator=(const IClipboardTarget&) = delete;

  // The available actions; adds the number of selected and of marked items to the counters,
  // which the caller zeroes first.
  virtual uint32 GetAvailableClipboardActions(uint32& selectedCount, uint32& markedCount) const = 0;
  virtual status_t NewRequested() = 0;
  virtual status_t DuplicateRequested() = 0;
  // isByDeleteKey: the Delete key asked rather than the menu.
  virtual status_t DeleteRequested(bool isByDeleteKey) = 0;
  // CopyRequested(), then, when that succeeded, DeleteRequested(false).
  virtual status_t CutRequested();
  virtual status_t CopyRequested() = 0;
  virtual status_t PasteRequested() = 0;
  virtual status_t SelectAllRequested() = 0;
  virtual status_t SelectRequested() = 0;
  // The item operations: -1 here.
  virtual status_t LockItemsRequested();
  virtual status_t UnlockItemsRequested();
  virtual status_t EnableItemsRequested();
  virtual status_t DisableItemsRequested();
  virtual status_t UniquifyItemsRequested();
  virtual status_t ShareifyItemsRequested();
  virtual status_t FilterCPsItemsRequested();
  // The name of the items for menu texts.
  virtual QString GetClipboardItemTypeName(bool plural) const = 0;

  // UpdateEditMenu: asks the window that holds this target's widget to refresh its Edit menu for
  // this target; targets call it when they gain the focus. It goes through the hook the window
  // layer installs, and does nothing while none is installed.
  void UpdateEditMenu();
  using EditMenuUpdateHook = void (*)(IClipboardTarget& target);
  static void SetEditMenuUpdateHook(EditMenuUpdateHook hook);
};

// Copy and paste of the value of one holder. The owner fills the fields when it is built; none is
// owned. subscriber is null for holders that are no single control (widget groups).
class SimpleClipboardTarget : public IClipboardTarget {
 public:
  SimpleClipboardTarget(QWidget* owner = nullptr, IArchivableControlPointValueHolder* holder = nullptr,
                        const SingleAddressSubscriber* subscriber = nullptr)
      : _owner(owner), _holder(holder), _subscriber(subscriber) {}

  void SetClipboardOwner(QWidget* owner) { _owner = owner; }
  void SetClipboardHolder(IArchivableControlPointValueHolder* holder) { _holder = holder; }
  void SetClipboardSubscriber(const SingleAddressSubscriber* subscriber) {
    _subscriber = subscriber;
  }
  QWidget* GetClipboardOwner() const { return _owner; }
  IArchivableControlPointValueHolder* GetClipboardHolder() const { return _holder; }

  // Both counters become 0; 0 without a holder. Copy when there is no subscriber or it is bound
  // (its address has a non-zero first slot); Paste when the clipboard holds data the holder or an
  // enclosing holder takes and there is no subscriber or it accepts user input.
  uint32 GetAvailableClipboardActions(uint32& selectedCount, uint32& markedCount) const override;
  status_t NewRequested() override { return korvel::B_ERROR; }
  status_t DuplicateRequested() override { return korvel::B_ERROR; }
  status_t DeleteRequested(bool) override { return korvel::B_ERROR; }
  // The holder's value archive (flags 0) with its key and description on the clipboard; -1
  // without a holder, when saving fails or the archive has no field.
  status_t CopyRequested() override;
  // The clipboard's data restored as a paste (archive flags 2) on the holder or the enclosing
  // holder that takes it; -1 without a holder, without clipboard data or when nobody takes it.
  status_t PasteRequested() override;
  status_t SelectAllRequested() override { return korvel::B_ERROR; }
  status_t SelectRequested() override { return korvel::B_ERROR; }
  // "Control Point Value", singular and plural alike.
  QString GetClipboardItemTypeName(bool plural) const override;

 private:
  QWidget* _owner;
  IArchivableControlPointValueHolder* _holder;
  const SingleAddressSubscriber* _subscriber;
};

// Forwards every request unchanged to its target (not owned, may be null). Without a target it
// offers nothing and leaves the counters alone, names its items "???" and refuses every request.
class ProxyClipboardTarget : public IClipboardTarget {
 public:
  explicit ProxyClipboardTarget(IClipboardTarget* target = nullptr) : _target(target) {}

  void SetClipboardTarget(IClipboardTarget* target) { _target = target; }
  IClipboardTarget* GetClipboardTarget() const { return _target; }

  uint32 GetAvailableClipboardActions(uint32& selectedCount, uint32& markedCount) const override;
  status_t NewRequested() override;
  status_t DuplicateRequested() override;
  status_t DeleteRequested(bool isByDeleteKey) override;
  status_t CutRequested() override;
  status_t CopyRequested() override;
  status_t PasteRequested() override;
  status_t SelectAllRequested() override;
  status_t SelectRequested() override;
  status_t LockItemsRequested() override;
  status_t UnlockItemsRequested() override;
  status_t EnableItemsRequested() override;
  status_t DisableItemsRequested() override;
  status_t UniquifyItemsRequested() override;
  status_t ShareifyItemsRequested() override;
  status_t FilterCPsItemsRequested() override;
  QString GetClipboardItemTypeName(bool plural) const override;

 private:
  IClipboardTarget* _target;
};

}  // namespace vexo

#endif
