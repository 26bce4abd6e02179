// WidgetTestSupport.h: fixtures shared by the tests of the control-point widgets.
//
// - WidgetTestGateway: a recording control-point gateway (batches, subscriptions, sends with their
//   flags and originator, local values) that also keeps the live subscriptions, an access table
//   by right and address, answers value requests with injected replies, and delivers updates and
//   the echoes of local sends as a console's gateway does (IsUpdateFromLocal while echoing).
// - DragRecorder / CursorWarpRecorder: stand-ins for the blocking drag and for the cursor warp,
//   which does nothing on offscreen displays.
// - TestClock: an injectable clock for widgets that time things.
// - ConfigBuilder: mixer configurations built entry by entry, for widgets that read them.
// - A float range normalizer and the mouse and key helpers the widget tests use.
#ifndef VEXO_WIDGETS_WIDGETTESTSUPPORT_H
#define VEXO_WIDGETS_WIDGETTESTSUPPORT_H

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/controlpoints/Config.h"
#include "app/gateways/IndexedPageController.h"
#include "app/gateways/SingleAddressTestSupport.h"
#include "app/kz700/LegacySysex.h"
#include "app/widgets/VexoSimpleWidget.h"
#include "app/widgets/VexoTextWidget.h"

namespace vexo {
namespace testing {

class WidgetTestGateway : public RecordingMixerGateway {
 public:
  status_t AddMixerSubscription(const IControlPointAddressSet& addresses,
                                IControlPointValueSubscriber* subscriber) override {
    const status_t r = RecordingMixerGateway::AddMixerSubscription(addresses, subscriber);
    if (r == korvel::B_NO_ERROR) {
      for (const auto& a : AddressesOf(addresses)) live.insert({subscriber, Key(a)});
    }
    return r;
  }
  status_t RemoveMixerSubscription(const IControlPointAddressSet& addresses,
                                   IControlPointValueSubscriber* subscriber) override {
    for (const auto& a : AddressesOf(addresses)) live.erase({subscriber, Key(a)});
    return RecordingMixerGateway::RemoveMixerSubscription(addresses, subscriber);
  }
  status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber* subscriber) override {
    DropSubscriptionsOf(subscriber);
    return korvel::B_NO_ERROR;
  }
  void RegisterSubscriber(IControlPointValueSubscriber* subscriber, bool) override {
    registered.insert(subscriber);
  }
  void UnregisterSubscriber(IControlPointValueSubscriber* subscriber) override {
    registered.erase(subscriber);
    DropSubscriptionsOf(subscriber);
  }
  status_t SetControlPointValues(const IControlPointAddressSet& addresses,
                                 IControlPointValueSet& values,
                                 IControlPointValueSubscriber* originator, uint32 flags) override {
    const status_t r =
        RecordingMixerGateway::SetControlPointValues(addresses, values, originator, flags);
    if (echoSends) {
      const GatewayCall call = calls.back();
      for (size_t i = 0; i < call.addresses.size() && i < call.values.size(); i++) {
        Deliver(call.addresses[i], call.values[i], originator != nullptr, originator);
      }
    }
    return r;
  }
  bool IsAccessAllowed(int32 right, const ControlPointAddress* address) const override {
    if (!RecordingMixerGateway::IsAccessAllowed(right, address)) return false;
    for (const auto& d : deniedRights) {
      if ((d.first == right) && ((address == nullptr) || (d.second == Key(*address)))) return false;
    }
    return true;
  }
  bool IsUpdateFromLocal() const override { return _fromLocal; }
  status_t RequestControlPointValues(const korvel::String& tag,
                                     const ControlPointAddressSetRef& addresses, uint32,
                                     IControlPointValueSubscriber* subscriber) override {
    GatewayCall call;
    call.what = "request";
    if (addresses()) call.addresses = AddressesOf(*addresses);
    calls.push_back(call);
    if (!replies) return korvel::B_ERROR;
    subscriber->ControlPointValuesRequestResultsReturned(tag, replies.addresses, replies.values);
    return korvel::B_NO_ERROR;
  }

  // The value reaches every subscriber of the address but except; fromLocal marks it as the echo
  // of a change made in this console.
  void Deliver(const ControlPointAddress& address, const ControlPointValue& value,
               bool fromLocal = false, IControlPointValueSubscriber* except = nullptr) {
    std::vector<IControlPointValueSubscriber*> to;
    for (const auto& s : live) {
      if ((s.second == Key(address)) && (s.first != except)) to.push_back(s.first);
    }
    const bool old = _fromLocal;
    _fromLocal = fromLocal;
    for (auto* s : to) s->ControlPointValueUpdated(address, value);
    _fromLocal = old;
  }
  // Denies or allows a right on an address, then tells every registered subscriber.
  void SetRight(int32 right, const ControlPointAddress& address, bool allowed) {
    if (allowed) {
      deniedRights.erase({right, Key(address)});
    } else {
      deniedRights.insert({right, Key(address)});
    }
    const std::set<IControlPointValueSubscriber*> now = registered;
    for (auto* s : now) s->AccessPoliciesChanged();
  }
  size_t LiveCount(const IControlPointValueSubscriber* s) const {
    size_t n = 0;
    for (const auto& l : live) n += (l.first == s) ? 1 : 0;
    return n;
  }
  std::vector<GatewayCall> Sends() const { return CallsNamed("set"); }
  // Commands sent as whole messages (the cue list players' go, stop and move) are kept.
  status_t SendMessageToGateway(const korvel::MessageRef& msg, IUpdateGatewaySubscriber*) override {
    messages.push_back(msg);
    return korvel::B_NO_ERROR;
  }
  std::vector<korvel::MessageRef> messages;

  struct Reply {
    const IControlPointAddressSet* addresses = nullptr;
    const IControlPointValueSet* values = nullptr;
    bool enabled = false;
    explicit operator bool() const { return enabled; }
  } replies;
  std::set<std::pair<IControlPointValueSubscriber*, std::string>> live;
  std::set<IControlPointValueSubscriber*> registered;
  std::set<std::pair<int32, std::string>> deniedRights;
  bool echoSends = false;

 private:
  // Addresses are kept by their text form.
  static std::string Key(const ControlPointAddress& a) { return a.ToString().Cstr(); }
  void DropSubscriptionsOf(IControlPointValueSubscriber* subscriber) {
    for (auto it = live.begin(); it != live.end();) {
      it = ((subscriber == nullptr) || (it->first == subscriber)) ? live.erase(it) : ++it;
    }
  }
  bool _fromLocal = false;
};

// Keeps the data of every value drag instead of running it.
class DragRecorder {
 public:
  DragRecorder() {
    Current() = this;
    VexoSimpleWidget::SetDragRunner(&Run);
  }
  ~DragRecorder() {
    VexoSimpleWidget::SetDragRunner(nullptr);
    Current() = nullptr;
  }
  std::vector<std::unique_ptr<QMimeData>> drags;
  std::vector<QWidget*> sources;

 private:
  static DragRecorder*& Current() {
    static DragRecorder* current = nullptr;
    return current;
  }
  static status_t Run(QWidget* source, QMimeData* mime) {
    if (mime == nullptr) return korvel::B_ERROR;
    Current()->drags.emplace_back(mime);
    Current()->sources.push_back(source);
    return korvel::B_NO_ERROR;
  }
};

// Records where the widgets put the pointer.
class CursorWarpRecorder {
 public:
  CursorWarpRecorder() {
    Current() = this;
    VexoTextWidget::SetCursorWarpFunction(&Warp);
  }
  ~CursorWarpRecorder() {
    VexoTextWidget::SetCursorWarpFunction(nullptr);
    Current() = nullptr;
  }
  std::vector<QPoint> warps;

 private:
  static CursorWarpRecorder*& Current() {
    static CursorWarpRecorder* current = nullptr;
    return current;
  }
  static void Warp(const QPoint& p) { Current()->warps.push_back(p); }
};

// A clock a test moves by hand, in microseconds.
class TestClock {
 public:
  uint64 Now() const { return now; }
  void Advance(uint64 micros) { now += micros; }
  uint64 now = 0;
};

// ChecksumOf: a checksum as an unsigned 32-bit number, whichever integer type carries it (-1 for
// none).
inline korvel::int64 ChecksumOf(const ControlPointValue& v) {
  if (v.GetType() == CPV_TYPE_INT64) return v.GetInt64();
  if (v.GetType() == CPV_TYPE_INT32) {
    return static_cast<korvel::int64>(static_cast<korvel::uint32>(v.GetInt32()));
  }
  return -1;
}

// ProjectChecksumFields: two fields on a console's mixer gateway, the project checksum the
// project server publishes and the one the simulated frame holds. The frame holds what the server
// holds once both are the same; until then a late load on the frame may still report its values.
class ProjectChecksumFields {
 public:
  ProjectChecksumFields(IControlPointValueUpdateGateway* gateway, QWidget* parent)
      : _published(new VexoTextWidget(gateway, nullptr, parent)),
        _held(new VexoTextWidget(gateway, nullptr, parent)) {
    _published->SetBaseAddress(ControlPointAddress(kz::Server, kz::Checksum, 0));
    _held->SetBaseAddress(ControlPointAddress(kz::DSP, kz::Checksum, SYSEX_TARGET_PRAXEMU));
    // Shown, as a field subscribes only while it shows.
    _published->setGeometry(0, 0, 60, 20);
    _held->setGeometry(0, 20, 60, 20);
    _published->show();
    _held->show();
  }
  ProjectChecksumFields(const ProjectChecksumFields&) = delete;
  ProjectChecksumFields& operator=(const ProjectChecksumFields&) = delete;
  ~ProjectChecksumFields() {
    delete _published;
    delete _held;
  }
  bool Same() const {
    const korvel::int64 p = ChecksumOf(_published->GetRawValue());
    return (p > 0) && (p == ChecksumOf(_held->GetRawValue()));
  }

 private:
  VexoTextWidget* _published;
  VexoTextWidget* _held;
};

// A linear float normalizer over [lo, hi] with an optional step.
inline ControlPointValueNormalizerRef FloatRange(float lo, float hi, float step = 0.0f) {
  auto* n = new LinearFloatControlPointValueNormalizer(FloatValue(lo), FloatValue(hi), 0.0f, 1.0f);
  if (step != 0.0f) {
    n->SetStepValue(FloatValue(step));
  }
  return ControlPointValueNormalizerRef(n);
}
inline ControlPointValueNormalizerRef TypedRange(const ControlPointValue& lo,
                                                 const ControlPointValue& hi) {
  return ControlPointValueNormalizerRef(new LinearFloatControlPointValueNormalizer(lo, hi, 0, 1));
}
// Float and integer values: FloatValue and Int32Value of the gateway fixtures.
inline ControlPointValue Bool(bool b) {
  ControlPointValue v;
  v.SetBool(b);
  return v;
}

// Sends a key with its text (empty text: none).
inline void SendKey(QWidget* w, int key, const QString& text = QString(),
                    Qt::KeyboardModifiers m = Qt::NoModifier) {
  QKeyEvent e(QEvent::KeyPress, key, m, text);
  QApplication::sendEvent(w, &e);
}
// Types each character of text as its key.
inline void Type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
    SendKey(w, key, QString(c));
  }
}
inline void SendMouse(QWidget* w, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
                      Qt::KeyboardModifiers m = Qt::NoModifier) {
  const Qt::MouseButtons held = (type == QEvent::MouseButtonRelease) ? Qt::NoButton : button;
  QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)),
                type == QEvent::MouseMove ? Qt::NoButton : button, held, m);
  QApplication::sendEvent(w, &e);
}

// The folder for a test's pictures: <build>/widget-screenshots (made when missing).
inline QString ScreenshotPath(const QString& name) {
  QDir().mkpath(QStringLiteral("widget-screenshots"));
  return QStringLiteral("widget-screenshots/") + name;
}

// The first value of every send, as floats.
inline std::vector<float> SentFloats(const WidgetTestGateway& gateway) {
  std::vector<float> out;
  for (const auto& c : gateway.Sends()) out.push_back(c.values.at(0).GetFloat());
  return out;
}

// The first value of every send, as int32s.
inline std::vector<int32> SentInt32s(const WidgetTestGateway& gateway) {
  std::vector<int32> out;
  for (const auto& c : gateway.Sends()) out.push_back(c.values.at(0).GetInt32());
  return out;
}

// A parent that counts the presses its children pass on.
class PressCountingParent : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { presses++; }
};

// ConfigBuilder: a mixer configuration put together entry by entry, ranges given as text
// ("0-15,20", the form users type with indices from 0). Each Build makes a new configuration from
// the entries so far, so one builder serves for several equal configurations and a configuration
// already handed out never changes.
class ConfigBuilder {
 public:
  // The indices that exist for a key address ({Input}, {Aux, Type}, ...).
  ConfigBuilder& Single(const ControlPointAddress& key, const char* ranges) {
    const IndexRangeSet set = Ranges(ranges);
    _steps.push_back([key, set](Config& c) { (void)c.GetSingleMappings().Put(key, set); });
    return *this;
  }
  // Which indices of one family go with which of another, for a category ({Input, EQ}, ...):
  // each entry a source and its destination ranges.
  ConfigBuilder& Double(const ControlPointAddress& category,
                        const std::vector<std::pair<const char*, const char*>>& entries) {
    DoubleMappingRef m(new DoubleMapping);
    for (const auto& e : entries) (void)m()->Put(Ranges(e.first), Ranges(e.second));
    _steps.push_back([category, m](Config& c) { (void)c.GetDoubleMappings().Put(category, m); });
    return *this;
  }
  // A per-range value for a category: the indices of ranges described by a message of code what
  // (the kinds of the auxes under {Aux, Type}, for example). Entries of one category keep their
  // order.
  ConfigBuilder& RangeValue(const ControlPointAddress& category, const char* ranges, uint32 what) {
    return RangeSettings(category, ranges, korvel::MessageRef(new korvel::Message(what)));
  }
  // The same with a settings message of the test's own ({Input, Delay} ranges and their
  // "delay" maximum, for example).
  ConfigBuilder& RangeSettings(const ControlPointAddress& category, const char* ranges,
                               const korvel::MessageRef& settings) {
    const IndexRangeSet set = Ranges(ranges);
    _steps.push_back([category, set, settings](Config& c) {
      DoubleValueRangeMappingRef* m = c.GetDoubleValueRangeMappings().GetValue(category);
      if (m == nullptr) {
        m = c.GetDoubleValueRangeMappings().PutAndGet(
            category, DoubleValueRangeMappingRef(new DoubleValueRangeMapping));
      }
      if ((m != nullptr) && ((*m)() != nullptr)) {
        (void)(*m)()->Put(set, settings);
      }
    });
    return *this;
  }
  // A single per-address value message.
  ConfigBuilder& SingleValue(const ControlPointAddress& key, const korvel::MessageRef& value) {
    _steps.push_back(
        [key, value](Config& c) { (void)c.GetSingleValueRangeMappings().Put(key, value); });
    return *this;
  }

  ConfigRef Build() const {
    ConfigRef c(new Config);
    for (const auto& step : _steps) step(*c());
    return c;
  }
  // The configuration as the value of {System, Config}.
  ControlPointValue BuildValue() const {
    ControlPointValue v;
    v.SetConfig(Build());
    return v;
  }
  static ControlPointAddress Address() { return ControlPointAddress(kz::System, kz::Config); }

 private:
  static IndexRangeSet Ranges(const char* text) {
    IndexRangeSet set;
    (void)set.FromString(korvel::String(text), false);
    return set;
  }
  std::vector<std::function<void(Config&)>> _steps;
};


// A widget that keeps the region of every paint it gets.
template <class Widget>
class RecordingPaints : public Widget {
 public:
  using Widget::Widget;
  std::vector<QRegion> regions;

 protected:
  void paintEvent(QPaintEvent* e) override {
    regions.push_back(e->region());
    Widget::paintEvent(e);
  }
};

}  // namespace testing
}  // namespace vexo

#include "app/qtsupport/ColorSets.h"
#include "app/util/SettingsFolder.h"
#include "app/util/SettingsTestSupport.h"

namespace vexo {
namespace testing {

// ScopedColorSet: the console's colour set chosen through its preference (in a home folder of
// the scope's own) for the scope; the normal set again afterwards.
class ScopedColorSet {
 public:
  explicit ScopedColorSet(bool dark) { Apply(dark); }
  ~ScopedColorSet() { Apply(false); }
  ScopedColorSet(const ScopedColorSet&) = delete;
  ScopedColorSet& operator=(const ScopedColorSet&) = delete;

 private:
  static void Apply(bool dark) {
    korvel::Message prefs(korvel::FourCC("pref"));
    (void)prefs.AddBool("dark_enabled", dark);
    (void)SaveMessageToRegistry("prefs", prefs);
    UpdateApplicationPaletteToCurrentColorSet();
  }
  ScopedHome _home;
};

// A page controller whose index is all, or selection when it is asked for the selected channels:
// the stand-in for a page view under the drags that fan out with Shift and Ctrl.
class SelectionIndexController : public IndexedPageController {
 public:
  const StripIndexList* GetControllerIndex(bool selected) const override {
    return selected ? &selection : &all;
  }
  StripIndexList all;
  StripIndexList selection;
};

// Slot 3 (the channel) of every sent address whose slot 2 is parameter, in send order.
inline std::vector<int16> SentChannels(const WidgetTestGateway& gateway, int16 parameter) {
  std::vector<int16> channels;
  for (const auto& call : gateway.Sends()) {
    for (const auto& a : call.addresses) {
      if (a[2] == parameter) channels.push_back(a[3]);
    }
  }
  return channels;
}

}  // namespace testing
}  // namespace vexo

#endif
