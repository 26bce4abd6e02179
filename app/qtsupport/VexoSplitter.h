// VexoSplitter.h: the console's splitter. It saves its pane sizes and two layout options (the
// other orientation, the panes in reverse order) under a caller's key, gives a pane that is hidden
// at save time its former size back, and offers both options on a right click on a handle.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOSPLITTER_H
#define VEXO_QTSUPPORT_VEXOSPLITTER_H

#include <QList>
#include <QSplitter>

#include "korvel/message/Message.h"
#include "korvel/util/String.h"

namespace vexo {

class VexoSplitter : public QSplitter {
  Q_OBJECT

 public:
  VexoSplitter(Qt::Orientation o, QWidget* parent = nullptr);

  // SaveToArchive: key = the sizes, key + "_uae" / key + "_uao" = true when an option is on.
  korvel::status_t SaveToArchive(const korvel::String& key, korvel::Message& archive) const;
  // SetFromArchive: the options first, then the sizes (when there are any). Returns 0.
  korvel::status_t SetFromArchive(const korvel::String& key, const korvel::Message& archive,
                                  bool keepFirstPaneOpen);

  void SetUseAlternativeOrientation(bool b);
  void SetUseAlternativeOrdering(bool b);
  bool GetUseAlternativeOrientation() const { return _altOrientation; }
  bool GetUseAlternativeOrdering() const { return _altOrdering; }
  const QList<int>& GetRestoredSizes() const { return _restoredSizes; }

 public slots:
  void ResetToDefaults();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  QSplitterHandle* createHandle() override;

 private slots:
  void ContextMenuItemChosen(int a, int b, int id);

 private:
  bool _altOrientation = false;
  bool _altOrdering = false;
  QList<int> _restoredSizes;
};

}  // namespace vexo

#endif
