// MastersWindow.h: the console windows of fader columns. A masters window holds one masters
// view (MastersView.h), an optional page group row below it and a "&Display" menu of the view's
// rows. The five window types fix the category and the rows:
//
//   'vxw2' Input Masters, 'vxw3' Output Masters, 'vxw4' Aux Masters (its own view, column and
//   header: an "Aux Mute" master), 'vxwB' Bus Masters, 'vxwF' Virtual Groups (its own view and
//   header: a listen "HOLD" toggle under "CLEAR").
//
// GUI thread only.
#ifndef VEXO_WINDOWS_MASTERSWINDOW_H
#define VEXO_WINDOWS_MASTERSWINDOW_H

#include "app/controlpoints/KZTokens.h"
#include "app/windows/MastersView.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowTypes.h"

namespace vexo {

class PageGroupView;

// Region options of the window types.
constexpr uint32 kInputMastersOptions = 0xffc9ffff;
constexpr uint32 kOutputMastersOptions = 0xffcbffff;
constexpr uint32 kAuxMastersOptions = 0xffcbffff;
constexpr uint32 kBusMastersOptions = 0x0048677b;
constexpr uint32 kVGroupMastersOptions = 0x0008717b;

constexpr uint32 kOutputMastersWindowType = WindowTypeCode('3');
constexpr uint32 kAuxMastersWindowType = WindowTypeCode('4');
constexpr uint32 kBusMastersWindowType = WindowTypeCode('B');
constexpr uint32 kVGroupsWindowType = WindowTypeCode('F');

// What code and field of the message that opens a channel's processing window.
constexpr uint32 kEQWindowMessageCode = korvel::FourCC("EqW0");
extern const char* const kEQWindowIndexField;  // "eqIdx"
// The processing window type of a category: Input 'vxw5', Output 'vxw6', Aux 'vxw7'; 0 for any
// other.
uint32 GetEQWindowTypeFor(short category);

class MastersWindow : public VexoStandardWindow {
  Q_OBJECT

 public:
  MastersWindow(uint32 typeCode, short category, const korvel::Queue<korvel::String>& arguments,
                uint32 availableTypesMask, uint32 regionOptions, QWidget* parent,
                Qt::WindowFlags flags);
  // The view and the row go first: their widgets unregister from the window's gateways, which
  // the standard window destroys before its children.
  ~MastersWindow() override;

  void ReadyToRun() override;
  status_t SaveToArchive(korvel::Message& archive) const override;
  status_t SetFromArchive(const korvel::Message& archive, uint32& windowMode) override;
  bool eventFilterFromApp(QObject* object, QEvent* event) override;
  void WindowLayoutChanged() override;
  void SetViewColumn(uint32 column) override;
  void SetFlipRow(int32 row) override;
  status_t Quit() override;

  MastersView* GetView() const { return _view; }
  PageGroupView* GetPageGroupView() const { return _pageGroups; }
  short GetCategory() const { return _category; }
  uint32 GetRegionOptions() const { return _options; }
  // The window's maximum size from its view: 0 when bounded, -1 when left unbounded.
  int RecalculateMaximumWindowSize();
  // The run-time clock of the initial-resize second (microseconds); null restores the real one.
  void SetClock(std::function<uint64()> clock);

 public slots:
  void DoInitialResize() override;
  void LaunchEQWindow(int16 index);
  void UpdatePageGroupsVisible();

 protected:
  virtual MastersView* CreateMastersView(QWidget* parent);
  virtual MastersView* SetupMastersView(QWidget* parent);
  virtual MastersView* SetupMastersViews(QWidget* parent, QBoxLayout* layout);
  virtual QSize GetMastersMaximumSize() const;

 private:
  uint64 Now() const;

  short _category;
  uint32 _options;
  MastersView* _view = nullptr;
  PageGroupView* _pageGroups = nullptr;
  bool _sizing = false;
  int64 _initialResizeTime = -1;
  std::function<uint64()> _clock;
};

// ---- The window types

// A window type: its code, category, rows and view class.
template <uint32 kType, short kCategory, uint32 kOptions, typename View = MastersView>
class MastersWindowOf : public MastersWindow {
 public:
  MastersWindowOf(const korvel::Queue<korvel::String>& arguments, uint32 availableTypesMask,
                  QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags())
      : MastersWindow(kType, kCategory, arguments, availableTypesMask, kOptions, parent, flags) {}

 protected:
  MastersView* CreateMastersView(QWidget* parent) override {
    return new View(ControlPointAddress(kCategory), GetHostControlPointGateway(),
                    GetMixerGatewayOrDummy(), kOptions, kMastersDefaultVisibleRegions, parent);
  }
};

class AuxMastersView;
class VGroupsMastersView;

// The aux masters: columns keyed by a category address of their own ({Aux}), a default display
// set with bit 31 (no row uses it), and an "Aux Mute" master in the header.
class AuxMastersView : public MastersView {
  Q_OBJECT

 public:
  AuxMastersView(const ControlPointAddress& category, IControlPointValueUpdateGateway* stripGateway,
                 IControlPointValueUpdateGateway* ownGateway, uint32 regionOptions,
                 uint32 visibleRegions, QWidget* parent);

  uint32 GetDefaultVisibleRegions() const override { return 0x8000037f; }
  // A changed category rebuilds the channel list from the held configuration.
  void SetCategory(const ControlPointAddress& category);
  const ControlPointAddress& GetCategoryAddress() const { return _categoryAddress; }

 protected:
  ControlPointAddress GetIndexKey(unsigned long which, long& category) const override;
  void UpdateVisibleRegions() override;
  MastersColumn* CreateMastersColumn(QWidget* parent) override;
  MastersHeaderStrip* CreateMastersHeaderStrip(QWidget* parent) override;

 private:
  ControlPointAddress _categoryAddress;
};

class AuxMastersColumn : public MastersColumn {
  Q_OBJECT

 public:
  using MastersColumn::MastersColumn;
};

class AuxMastersHeaderStrip : public MastersHeaderStrip {
  Q_OBJECT

 public:
  using MastersHeaderStrip::MastersHeaderStrip;
  QWidget* CreateLabelWidget(const QString& text, const char* name, QWidget* parent) override;

 protected slots:
  void DoLabelUpdates() override;
};

class VGroupsMastersView : public MastersView {
  Q_OBJECT

 public:
  using MastersView::MastersView;

 protected:
  MastersHeaderStrip* CreateMastersHeaderStrip(QWidget* parent) override;
};

class VGroupHeaderStrip : public MastersHeaderStrip {
  Q_OBJECT

 public:
  using MastersHeaderStrip::MastersHeaderStrip;
  QWidget* CreateLabelWidget(const QString& text, const char* name, QWidget* parent) override;

 protected slots:
  void DoLabelUpdates() override;
};

using InputMastersWindow =
    MastersWindowOf<kInputMastersWindowType, kz::Input, kInputMastersOptions>;
using OutputMastersWindow =
    MastersWindowOf<kOutputMastersWindowType, kz::Output, kOutputMastersOptions>;
using AuxMastersWindow =
    MastersWindowOf<kAuxMastersWindowType, kz::Aux, kAuxMastersOptions, AuxMastersView>;
using BusMastersWindow = MastersWindowOf<kBusMastersWindowType, kz::Bus, kBusMastersOptions>;
using VGroupsWindow =
    MastersWindowOf<kVGroupsWindowType, kz::VGroup, kVGroupMastersOptions, VGroupsMastersView>;

// A category toggle of a header: no page controller, bound to address, on colour on (darkened
// in the dark set) and the select-button background when off.
VexoToggleButtonWidget* NewHeaderToggle(const QString& text, MastersHeaderStrip* header,
                                        const ControlPointAddress& address, const QColor& on,
                                        QWidget* parent);

// Installs the five window types' classes in the window factory.
void InstallMastersWindowCreators();

}  // namespace vexo

#endif
