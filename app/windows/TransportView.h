// TransportView.h: the page view of the transport window: one TransportRow per cue list player
// index of the mixer configuration, paged vertically (1 row by default, 16 at most, F5 / F6).
// It owns the display bits that every row shows by, a mirror of every cue of the project
// ("default/cues/*") for the rows' cue displays and their tables' colours, the table layouts of
// the rows in its archive ("tw_row", one per row), and picks the row that takes keyboard commands.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_TRANSPORTVIEW_H
#define VEXO_WINDOWS_TRANSPORTVIEW_H

#include <QList>

#include "app/db/VexoCue.h"
#include "app/gateways/AutomationUpdateGateway.h"
#include "app/windows/TransportRow.h"
#include "app/windows/VexoPageView.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

class VexoStandardWindow;

// The field of the view archive that holds one table layout per row.
extern const char* const kTransportRowLayoutsField;  // "tw_row"

class TransportView : public VexoPageView, public IAutomationSubscriber {
  Q_OBJECT

 public:
  // window may be null (the rows' layout changes then reach no window). Null gateways are
  // replaced by the dummy ones.
  TransportView(VexoStandardWindow* window, IControlPointValueUpdateGateway* hostGateway,
                IControlPointValueUpdateGateway* mixerGateway,
                IAutomationUpdateGateway* hostProjectGateway,
                IAutomationUpdateGateway* projectGateway, QWidget* parent);
  ~TransportView() override;

  // The page view's fields and one "tw_row" item per row.
  status_t SaveToArchive(korvel::Message& archive) const override;
  // The page view's fields (-1 on failure), then keeps the whole archive for rows made later and
  // applies "tw_row" item i to row i.
  status_t SetFromArchive(const korvel::Message& archive) override;

  // Stores bits and hands them to every row; nothing when they are the stored ones.
  void SetVisibleBits(uint32 bits);
  uint32 GetVisibleBits() const { return _bits; }
  // The row that takes keyboard commands: the only row, else the last row holding the view's
  // focus widget; null when none qualifies.
  TransportRow* GetFocusRow();
  const TransportRow* GetFocusRow() const;

  // The mirrored cue of that id, or null.
  const VexoCue* GetMirroredCue(int32 cueID) const;
  uint32 GetMirroredCueCount() const { return _cues.GetNumItems(); }
  // Deletes every mirrored cue.
  void ClearCuesTable();

  QList<TransportRow*> GetRows() const;
  VexoStandardWindow* GetWindow() const { return _window; }
  const korvel::Message& GetStoredArchive() const { return _stored; }

  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& data) override;
  void AutomationGatewayConnectionStateChanged() override;

 protected:
  // 0: (Automation), one strip per cue list player; any other: none.
  ControlPointAddress GetIndexKey(unsigned long which, long& category) const override;
  // A row with the display bits and the stored layout of its position or the nearest earlier.
  VexoPageStrip* CreateStrip(QWidget* parent) override;
  QLayout* CreateStripsLayout(QWidget* parent, bool vertical) override;

 private:
  TransportRow* FocusRow() const;

  VexoStandardWindow* _window;
  IControlPointValueUpdateGateway* _hostGateway;
  IControlPointValueUpdateGateway* _mixerGateway;
  IAutomationUpdateGateway* _hostProjectGateway;
  IAutomationUpdateGateway* _projectGateway;
  uint32 _bits = kTransportDefaultDisplayBits;
  korvel::Message _stored;
  korvel::Hashtable<int32, VexoCue*> _cues;
};

}  // namespace vexo

#endif
