// NetworkActivityIndicatorLabel.h: the send and receive indicators of a console window's status
// area. A plain label; the window enables and colours the two from its links' activity bits and
// keeps here the state it last drew, so that it redraws only on change.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_NETWORKACTIVITYINDICATORLABEL_H
#define VEXO_WINDOWS_NETWORKACTIVITYINDICATORLABEL_H

#include <QLabel>

namespace vexo {

class NetworkActivityIndicatorLabel : public QLabel {
 public:
  enum Kind { kUpload = 1, kDownload = 2 };

  NetworkActivityIndicatorLabel(Kind kind, QWidget* parent) : QLabel(parent), _kind(kind) {}

  Kind GetKind() const { return _kind; }
  // The state last shown; -1 until the window first draws the indicator.
  int GetShownState() const { return _shownState; }
  void SetShownState(int state) { _shownState = state; }

 private:
  const Kind _kind;
  int _shownState = -1;
};

}  // namespace vexo

#endif
