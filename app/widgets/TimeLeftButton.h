// TimeLeftButton.h: the GO button of a cue list player's transport strip. It shows its text
// while the player has no time left to run; while a count runs it shows the remaining time of
// (Automation, Active, Duration, p) and splits its face: green on the left grows as the time
// runs out, white on the right is the share still to go of the largest time seen since the count
// began. Paged by its page controller (the player index lands in slot 3); subscribed only while
// shown. GUI thread only.
#ifndef VEXO_WIDGETS_TIMELEFTBUTTON_H
#define VEXO_WIDGETS_TIMELEFTBUTTON_H

#include <QPalette>
#include <QToolButton>

#include "app/gateways/SingleAddressSubscriber.h"

namespace vexo {

class TimeLeftButton : public QToolButton, public SingleAddressSubscriber {
  Q_OBJECT

 public:
  // gateway null: the dummy mixer gateway. pageController may be null.
  TimeLeftButton(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                 const QString& text, QWidget* parent);
  ~TimeLeftButton() override;

  // The toolkit's enable, then the faces again.
  virtual void setEnabled(bool enabled);
  // A positive int32 remaining time starts or continues a count and is shown; anything else
  // ends the count and shows the button text.
  void UpdateUserInterface() override;

  // The largest remaining time of the running count; 0 while none runs.
  int32 GetLargestTime() const { return _largestTime; }
  // Where the green part ends and the white part begins, for the current value and width.
  int GetGreenWidth() const;
  // The palette of the white part of a split face (the button's own palette is the green one).
  const QPalette& GetWhitePalette() const { return _whitePalette; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  // Makes the white palette and gives the button the green one, then repaints. A split face is
  // drawn by the style in both palettes, each clipped to its part, so a change of the remaining
  // time costs one paint and no image of the button.
  void UpdateFaces();
  int32 CurrentRemaining() const;

  QString _buttonText;
  int32 _largestTime = 0;
  QPalette _whitePalette;
};

}  // namespace vexo

#endif
