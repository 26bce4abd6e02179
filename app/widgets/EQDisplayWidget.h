// EQDisplayWidget.h: one channel's parametric EQ drawn as its combined magnitude curve (and,
// when asked, its phase) over a gain and frequency grid, with a handle per enabled band that the
// operator drags (frequency and gain; Q with the right button; Shift and Ctrl fan the change out
// to other channels of the page controller's index), and user traces read from text files laid
// over the grid. Scales go to axis widgets through ILabelInfoProvider: axis 0 frequency, 1 gain,
// 2 phase.
//
// The widget subscribes to the channel's EQ enable, every band's enable, type, gain, frequency
// and Q, and to the mixer configuration (which gives the channel's bands), and keeps their last
// values in a table from which each repaint computes the curve. A band is addressed by its
// position in the band list for handles, labels, hit tests and drags. GUI thread only.
#ifndef VEXO_WIDGETS_EQDISPLAYWIDGET_H
#define VEXO_WIDGETS_EQDISPLAYWIDGET_H

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <vector>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/gateways/IndexedPageController.h"
#include "app/widgets/PixmapGenerator.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

class QPainter;

namespace vexo {

// The limits of the trace reader: bytes read from one file and points kept from it.
constexpr qint64 kEQTraceMaxBytes = 4 * 1024 * 1024;
constexpr size_t kEQTraceMaxPoints = 100000;

// Reads trace text: each line (taken in pieces of at most 255 characters) is cut at its first
// "#", split at runs of space, comma and semicolon, and its first two tokens, when there are two,
// read as decimal frequency and gain. Points past maxPoints are dropped.
void ParseEQTraceText(const char* data, size_t size, std::vector<QPointF>& points,
                      size_t maxPoints = kEQTraceMaxPoints);
// 0 with the points of a regular file at path (its first kEQTraceMaxBytes); -1 when it is not a
// regular file or cannot be opened.
status_t ReadEQTraceFile(const QString& path, std::vector<QPointF>& points);

class EQDisplayWidget : public QWidget,
                        public IControlPointValueSubscriber,
                        public ILabelInfoProvider {
 public:
  struct UserDisplayData {
    QColor color;
    std::vector<QPointF> points;  // x frequency in Hz, y gain in dB, in file order
    QPointF offset;               // added to every point when drawn
  };

  EQDisplayWidget(IControlPointValueUpdateGateway* gateway, IndexedPageController* pageController,
                  const QColor& phaseColor, QWidget* parent);
  ~EQDisplayWidget() override;

  // Shows channel of the category indexType (-1: nothing), resubscribing in one batch.
  void SetDisplayedChannel(int16 indexType, int16 channel);
  int16 GetIndexType() const { return _indexType; }
  int16 GetChannel() const { return _channel; }
  void SetShowPhase(bool show);
  bool IsShowPhase() const { return _showPhase; }
  // Keeps the trace description ("equt_sub" entries) and reloads the traces.
  void SetUserTraceState(const korvel::MessageRef& state);
  void RecalculateUserTraceState();
  bool showUserTraces = true;

  status_t GetNthLabelInfoAux(unsigned long axis, unsigned long n, int length, QString& label,
                              int& position) const override;
  void AccessPoliciesChanged() override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

  const korvel::Queue<int16>& GetBandList() const { return _bands; }
  const std::vector<UserDisplayData>& GetUserTraces() const { return _traces; }
  bool TraceUsesChannel() const { return _traceUsesChannel; }
  int GetGrabbedBand() const { return _grabbed; }
  const ListAddressSet& GetSubscribedSet() const { return _subscribed; }
  const ControlPointValue* GetEQParameter(int16 parameter, int16 band) const;
  bool IsEQParameterAccessAllowed(int16 parameter, int16 band) const;
  QColor GetHandleColor(int position) const;
  int FindClosestBandAt(int x, int y) const;
  QString GetToolTipText(const QPoint& pos) const;

  // The curve of the current values at width w and height h: false when no band is drawn (the
  // flat line); otherwise n points of gain y and phase y (n = w/2 within 20..600).
  bool ComputeCurve(int w, int h, std::vector<float>& gainY, std::vector<float>& phaseY) const;
  static int GetNumCurvePoints(int w);

  static int GetXForFrequency(float f, int w);
  static float GetFrequencyForX(int x, int w);
  static int GetYForGain(float g, int h);
  static float GetGainForY(int y, int h);
  static int GetYForPhase(float p, int h);
  static float GetPhaseForY(int y, int h);

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  ControlPointAddress Address(int16 parameter, int16 channel, int16 band) const;
  bool IsEQOn() const;
  bool IsBandShown(int16 band) const;
  // Gain and frequency of band when both are present (the floats, -1 for other types).
  bool GetHandleValues(int16 band, float& gain, float& frequency) const;
  status_t AddListItem(korvel::Queue<ControlPointAddress>& queue, bool requireSubscribed,
                       const ControlPointAddress& address) const;
  // Sends value to every address of list (the own address when the list is empty), storing it
  // locally first when the own address may be set.
  void SendToList(korvel::Queue<ControlPointAddress>& list, const ControlPointAddress& own,
                  float value);
  static void SetThickPen(QPainter& p, const QColor& c);

  bool _showPhase = false;
  int _grabbed = -1;
  int _lastX = 0;
  int _lastY = 0;
  bool _rightButton = false;
  int _dragX = 0;
  int _dragY = 0;
  int16 _indexType = 0;
  int16 _channel = 0;
  korvel::Queue<int16> _bands;
  korvel::Hashtable<ControlPointAddress, ControlPointValue> _values;
  IndexedPageController* _pageController;
  ListAddressSet _subscribed;
  ConfigRef _config;
  QColor _phaseColor;
  korvel::MessageRef _traceState;
  std::vector<UserDisplayData> _traces;
  bool _traceUsesChannel = false;
};

}  // namespace vexo

#endif
