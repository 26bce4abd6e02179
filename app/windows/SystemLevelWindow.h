// SystemLevelWindow.h: the "System Level" window ('vxwC'), the mixer's system-wide masters. One
// column per configured System index, each with the fader area and a mute and an isolate button
// that act on the one {System, Mute} and {System, Isolate}. The header adds the aux mute, the
// solo-in-place button (which channel categories have a master solo on; a click switches all of
// them off) and MASTER STOP; a footer on the right carries the system trim. No Display menu, no
// pagers, no page group row.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_SYSTEMLEVELWINDOW_H
#define VEXO_WINDOWS_SYSTEMLEVELWINDOW_H

#include <QHash>

#include "app/widgets/VexoSetMultiValuesButtonWidget.h"
#include "app/windows/MastersWindow.h"

class QToolButton;

namespace vexo {

constexpr uint32 kSystemLevelWindowType = WindowTypeCode('C');
// The fader area, the mute and the isolate button.
constexpr uint32 kSystemLevelOptions = 0x10a;

// The solo-in-place button: enabled while a master solo is on, it names the categories with a
// solo on and writes false to all five master solos.
class MasterSoloButton : public VexoSetMultiValuesButtonWidget {
  Q_OBJECT

 public:
  MasterSoloButton(IControlPointValueUpdateGateway* gateway, QWidget* parent);

  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void UpdateUserInterface() override;

  // The names line for the names given, cut to the shortest name and then shortened per round
  // until it is narrower than width - 5 in font.
  static QString FitNames(const QStringList& names, const QFont& font, int width);

 private:
  QHash<QString, ControlPointValue> _kept;
};

class SystemMastersView : public MastersView {
  Q_OBJECT

 public:
  SystemMastersView(IControlPointValueUpdateGateway* stripGateway,
                    IControlPointValueUpdateGateway* ownGateway, QWidget* parent);

  bool AreSideBarsFullySetUp() const override;
  QMenu* CreateRegionDisplayMenu() override { return nullptr; }
  QWidget* CreateButtonGrid(QWidget* parent, MatrixStrip* strip, unsigned long options,
                            VexoToggleButtonWidget** flipButtonOut, short category,
                            bool isHeader) override;
  MastersHeaderStrip* GetFooter() const { return _footer; }

 protected:
  MastersColumn* CreateMastersColumn(QWidget* parent) override;
  MastersHeaderStrip* CreateMastersHeaderStrip(QWidget* parent) override;
  VexoPageStrip* CreateFooterStrip(QWidget* parent) override;

 protected slots:
  void NumStripsChangedAux() override;

 private:
  MastersHeaderStrip* _footer = nullptr;
};

class SystemLevelHeaderStrip : public MastersHeaderStrip {
  Q_OBJECT

 public:
  using MastersHeaderStrip::MastersHeaderStrip;

  QWidget* CreateLabelWidget(const QString& text, const char* name, QWidget* parent) override;
  void MixerGatewayConnectionStateChanged() override { UpdateMasterStopEnabled(); }
  void AccessPoliciesChanged() override { UpdateMasterStopEnabled(); }
  void UpdateMasterStopEnabled();

  QToolButton* GetMasterStopButton() const { return _stop; }
  MasterSoloButton* GetSoloInPlaceButton() const { return _solo; }

 protected slots:
  void DoLabelUpdates() override;

 private:
  QToolButton* _stop = nullptr;
  MasterSoloButton* _solo = nullptr;
};

class SystemLevelFooterStrip : public MastersHeaderStrip {
  Q_OBJECT

 public:
  using MastersHeaderStrip::MastersHeaderStrip;

  QWidget* CreateLabelWidget(const QString& text, const char* name, QWidget* parent) override;

 protected slots:
  void DoLabelUpdates() override;
};

class SystemLevelWindow : public MastersWindow {
  Q_OBJECT

 public:
  SystemLevelWindow(const korvel::Queue<korvel::String>& arguments, uint32 availableTypesMask,
                    QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

 protected:
  MastersView* CreateMastersView(QWidget* parent) override;
};

// Installs the System Level window's class in the window factory.
void InstallSystemLevelWindowCreator();

}  // namespace vexo

#endif
