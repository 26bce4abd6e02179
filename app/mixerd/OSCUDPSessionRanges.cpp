// OSCUDPSessionRanges.cpp: the range controls of the UDP session: mapping a control name onto
// control points through a law on each side, the time averagers that smooth either direction,
// and the point glue that joins the X and Y controls of one bus position.
#include <cstdlib>
#include <new>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/FloatControlPointValueNormalizer.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/MultiStageControlPointValueNormalizer.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/mixerd/OSCUserControls.h"
#include "app/util/MapNormalizers.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/util/StringNormalizers.h"
#include "app/util/ValueParseNormalizer.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"

namespace vexo {

using korvel::String;

namespace {

// The most records an averager keeps; older pairs merge beyond.
constexpr uint32 kMaxAverageRecords = 256;
// The value category of an X or Y coordinate of a bus position, and the one it is parsed as.
constexpr int32 kBusPositionCategory = 13;
constexpr int32 kDistanceCategory = 14;

// The averaging callers pass -1.0 as the fallback, a number outside the normalized range of 0 to
// 1.
float FloatOr(const ControlPointValue& value, float otherwise) {
  return (value.GetType() == CPV_TYPE_FLOAT) ? value.GetFloat() : otherwise;
}

ControlPointValue FloatValue(float f) {
  ControlPointValue v;
  v.SetFloat(f);
  return v;
}

// A linear law from low to high onto 0 to 1; null (logged) without memory.
ControlPointValueNormalizerRef LinearLaw(const ControlPointValue& low,
                                         const ControlPointValue& high) {
  ControlPointValueNormalizerRef law(new (std::nothrow)
                                         LinearFloatControlPointValueNormalizer(low, high, 0.0f, 1.0f));
  if (!law()) KORVEL_WARN_OUT_OF_MEMORY;
  return law;
}

// The shared bool law: true is 1.0, false 0.0, and a normalized value above 0.5 is true.
const ControlPointValueNormalizerRef& BoolThresholdLaw() {
  // Built on the first call and then shared by every on/off mapping. WrapNormalizerForSubrange()
  // puts a chain around a law instead of changing it, so a subrange on one control leaves the
  // others alone.
  static const ControlPointValueNormalizerRef law(new InverseControlPointValueNormalizer(
      ControlPointValueNormalizerRef(new ComparisonControlPointValueNormalizer(
          FloatValue(0.5f), FloatValue(1.0f), FloatValue(0.0f), CPV_COMPARE_GREATER))));
  return law;
}

// Splits a range text "low:high" at its first ":"; false for an empty text or one without ":".
bool SplitRange(const String& text, String& low, String& high) {
  // "-10: 5" gives "-10" and "5"; "a:b:c" gives "a" and "b:c". When false is returned, low and
  // high keep what they held, so callers must test the result before using them.
  const int32 colon = text.IndexOf(':');
  if (text.IsEmpty() || colon < 0) return false;
  low = String(text.Cstr(), static_cast<uint32>(colon)).Trim();
  high = String(text.Cstr() + colon + 1).Trim();
  return true;
}

bool IsSet(const ControlPointValue& v) { return v.GetType() != CPV_TYPE_UNSET; }

}  // namespace

// ---- TimeAverager

OSCUDPSession::RangeOSCUserCommand::TimeAverager::TimeAverager(uint32 milliseconds, uint8 rate)
    : _window(static_cast<uint64>(milliseconds) * 1000) {
  // The interval is the time between two recomputations in microseconds. A rate of 30 per second
  // gives 33333. With rate 0 it is a 500th of the window, held between 100 ms and 1 s: a window of
  // 100000 ms gives 200 ms, one of 1000 ms gives 100 ms.
  if (rate != 0) {
    _interval = 1000000 / rate;
  } else {
    uint64 ms = milliseconds / 500;
    if (ms < 100) ms = 100;
    if (ms > 1000) ms = 1000;
    _interval = ms * 1000;
  }
}

uint64 OSCUDPSession::RangeOSCUserCommand::TimeAverager::Clock() { return korvel::GetRunTime64(); }

// Starts the history as if x had been held for a long time. The record's time of 0 is pulled up to
// the start of the window by the next computation, so the following input glides away from x over
// a full window.
void OSCUDPSession::RangeOSCUserCommand::TimeAverager::Reset(float x) {
  _records.Clear();
  (void)_records.AddTail(Record{0, x});
  _area = 0.0;
  _lastInput = -1.0f;
  _changing = false;
}

// Unlike Reset(), this leaves no starting value, so the next sample has nothing to glide from and
// comes back unchanged.
void OSCUDPSession::RangeOSCUserCommand::TimeAverager::Clear() {
  _records.Clear();
  _area = 0.0;
  _lastInput = -1.0f;
  _changing = false;
}

// Gives the time-weighted mean over the window. A record's value holds until the next record's
// time, and _area is the sum of value times duration from head to tail. With a 1 s window,
// Reset(0) and an input of 1 at 5.0 s, the result is 0 at first. At 5.1 s the window holds 0.9 s
// of 0 and 0.1 s of 1, giving 0.1; at 6.0 s the 0 has left it and the result is 1.
float OSCUDPSession::RangeOSCUserCommand::TimeAverager::ComputeCurrentAverageValue(float x,
                                                                                   uint64 now) {
  // The times are unsigned, so early in the run, when now is less than the window, the subtraction
  // would wrap to a huge cutoff.
  const uint64 cutoff = (now > _window) ? now - _window : 0;
  if (_records.HasItems() && _records.Tail().time >= now) {
    // The tail's value has covered no time yet and is not part of _area, so a second sample at the
    // same time can replace it without correcting the sum.
    _records.Tail().value = x;
  } else {
    // Trimming: the window starts at the cutoff.
    while (_records.GetNumItems() >= 2 && _records.Head().time < cutoff) {
      Record& first = _records.Head();
      const Record& second = _records[1];
      // The cutoff falls inside the first record's stretch, so that record is shortened to start
      // there. Otherwise its whole stretch is too old and the record goes, along with its share of
      // _area.
      if (cutoff < second.time) {
        _area -= static_cast<double>(cutoff - first.time) * first.value;
        first.time = cutoff;
        break;
      }
      _area -= static_cast<double>(second.time - first.time) * first.value;
      (void)_records.RemoveHead();
    }
    if (_records.GetNumItems() < 2) {
      // A single record covers no time, so the sum is exactly 0; setting it also drops rounding
      // errors gathered by the additions and subtractions.
      _area = 0.0;
      if (_records.HasItems() && _records.Head().time < cutoff) _records.Head().time = cutoff;
    }
    // Appending.
    if (_records.IsEmpty()) {
      if (_records.AddTail(Record{now, x}) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
      _area = 0.0;
    } else {
      const Record last = _records.Tail();
      // The previous tail now gets its duration, from its own time until now, and joins the sum
      // before the new sample becomes the tail.
      _area += static_cast<double>(now - last.time) * last.value;
      const uint32 n = _records.GetNumItems();
      // In a run of equal values the last record just moves forward, so a steady input polled many
      // times takes two records instead of one per poll.
      if (n >= 2 && last.value == x && _records[n - 2].value == x) {
        _records.Tail().time = now;
      } else if (_records.AddTail(Record{now, x}) != korvel::B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
      }
    }
    // Past the limit the oldest two records merge into one time-weighted record.
    while (_records.GetNumItems() > kMaxAverageRecords) {
      // The loop runs with at least 257 records, so three exist. Values of 0 for 1 s and 1 for 3 s
      // merge into 0.75 for 4 s: the area stays the same apart from rounding, and only the detail
      // at the old end is lost.
      const Record r1 = _records[0], r2 = _records[1], r3 = _records[2];
      const double d0 = static_cast<double>(r2.time - r1.time);
      const double d1 = static_cast<double>(r3.time - r2.time);
      const double weighted = d0 * r1.value + d1 * r2.value;
      _area -= weighted;
      const double merged = (d0 + d1 > 0.0) ? weighted / (d0 + d1) : r2.value;
      _records[1] = Record{r1.time, merged};
      _area += (d0 + d1) * merged;
      (void)_records.RemoveHead();
    }
  }
  const uint32 n = _records.GetNumItems();
  // Two equal records mean a flat window whose average has arrived. Anything more, or two
  // different values, means the average can still move without new input, and callers then ask for
  // another callback.
  _changing = (n >= 3) || (n == 2 && _records[0].value != _records[1].value);
  _lastInput = x;
  // No record could be stored, so the sample is passed through unsmoothed.
  if (n == 0) return x;
  const uint64 span = _records.Tail().time - _records.Head().time;
  if (span == 0) return static_cast<float>(_records.Tail().value);
  return static_cast<float>(_area / static_cast<double>(span));
}

// ---- RangeOSCUserCommand

OSCUDPSession::RangeOSCUserCommand::RangeOSCUserCommand(
    long pageGroup, IControlPointValueUpdateGateway* gateway, const ControlPointAddress& target,
    const ControlPointValueNormalizerRef& deviceNormalizer, uint32 outputTime, uint8 outputRate,
    const ControlPointValueNormalizerRef& pointNormalizer, uint32 inputTime, uint8 inputRate)
    : OSCPagingSingleAddressSubscriber(pageGroup, target, gateway),
      _deviceNormalizer(deviceNormalizer) {
  // The point law turns the normalized value into the control point's own units, while
  // _deviceNormalizer does the same for the device's side. The normalized 0 to 1 in between is
  // what the averagers work on.
  SetNormalizer(pointNormalizer);
  // A time of 0 leaves the averager null and that direction unsmoothed. Failing to allocate one
  // has the same effect: the command still works, without smoothing.
  if (outputTime != 0) {
    _outputAverager.SetRef(new (std::nothrow) TimeAverager(outputTime, outputRate));
    if (!_outputAverager()) KORVEL_WARN_OUT_OF_MEMORY;
  }
  if (inputTime != 0) {
    _inputAverager.SetRef(new (std::nothrow) TimeAverager(inputTime, inputRate));
    if (!_inputAverager()) KORVEL_WARN_OUT_OF_MEMORY;
  }
}

OSCUDPSession::RangeOSCUserCommand::~RangeOSCUserCommand() = default;

// Just stores the value; Pulse() does the work. Several inputs before the next pulse collapse into
// the last one, so a fast fader does not cost one mixer update per message.
void OSCUDPSession::RangeOSCUserCommand::Invoke(const ControlPointValue& value) {
  _pendingInput = value;
  _pendingBits |= 2;
  InvalidatePulseTime();
}

const ControlPointValue& OSCUDPSession::RangeOSCUserCommand::GetState() const {
  ControlPointValue value = GetDisplayValue();
  // Before the point's first value there is nothing to send, averaged or not.
  if (_outputAverager() && IsSet(value)) {
    value = FloatValue(_outputAverager->ComputeCurrentAverageValue(FloatOr(value, -1.0f)));
    if (_outputAverager->IsChanging()) ScheduleTimeAverageCallback(*_outputAverager());
  }
  // The result is returned by reference, so it is kept in _state, where the next call overwrites
  // it.
  _state = _deviceNormalizer() ? _deviceNormalizer->DenormalizeValue(value) : value;
  return _state;
}

status_t OSCUDPSession::RangeOSCUserCommand::DoSubscribe() {
  if (OSCPagingSingleAddressSubscriber::DoSubscribe() != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  ClearDisableBit(0);
  return korvel::B_NO_ERROR;
}

void OSCUDPSession::RangeOSCUserCommand::ControlPointValueUpdated(
    const ControlPointAddress& address, const ControlPointValue& value) {
  // An update for the subscribed address waits for the pulse, and a newer one replaces it. Updates
  // for other addresses go to the base class at once.
  if (IsSubscribed() && address == GetSubscribedAddress()) {
    _pendingPointValue = value;
    _pendingBits |= 1;
    InvalidatePulseTime();
    return;
  }
  OSCPagingSingleAddressSubscriber::ControlPointValueUpdated(address, value);
}

void OSCUDPSession::RangeOSCUserCommand::ChangeSubscribedAddressTo(
    const ControlPointAddress& address) {
  // The order matters: a pending input or update belongs to the old address, so it is handled
  // before the address changes. Then the value is unset locally and both histories are emptied, or
  // the new page would glide away from the old page's level.
  FlushPendingBits();
  SetValueRaw(ControlPointValue(), kSetValueFlagLocalOnly);
  if (_inputAverager()) _inputAverager->Clear();
  if (_outputAverager()) _outputAverager->Clear();
  OSCPagingSingleAddressSubscriber::ChangeSubscribedAddressTo(address);
}

void OSCUDPSession::RangeOSCUserCommand::UpdateUserInterface() {
  // The next input from the device is smoothed from the value now shown, not from where the
  // device's last movement left the averager.
  if (_inputAverager()) _inputAverager->Reset(FloatOr(GetDisplayValue(), -1.0f));
  MarkMethodDirty();
}

uint64 OSCUDPSession::RangeOSCUserCommand::GetPulseTime(uint64 now, uint64) {
  // Pending bits ask for a pulse right away. Otherwise the earlier of the two averager callbacks
  // counts, and with neither set the command sleeps.
  if (_pendingBits != 0) return now;
  uint64 when = korvel::KORVEL_TIME_NEVER;
  if (_inputAverager() && _inputAverager->GetNextCallback() < when) {
    when = _inputAverager->GetNextCallback();
  }
  if (_outputAverager() && _outputAverager->GetNextCallback() < when) {
    when = _outputAverager->GetNextCallback();
  }
  return when;
}

void OSCUDPSession::RangeOSCUserCommand::Pulse(uint64 now, uint64) {
  FlushPendingBits();
  if (_inputAverager() && now >= _inputAverager->GetNextCallback()) {
    // The callback is cleared before the work because InvokeAux() may schedule the next one;
    // clearing afterwards would erase it and stop the glide halfway.
    _inputAverager->SetNextCallback(korvel::KORVEL_TIME_NEVER);
    // The last input is fed in again, so the average keeps approaching it although the device
    // sends nothing more.
    if (_inputAverager->IsChanging()) InvokeAux(FloatValue(_inputAverager->GetLastInput()));
  }
  if (_outputAverager() && now >= _outputAverager->GetNextCallback()) {
    _outputAverager->SetNextCallback(korvel::KORVEL_TIME_NEVER);
    if (_outputAverager->IsChanging()) MarkMethodDirty();
  }
  InvalidatePulseTime();
}

void OSCUDPSession::RangeOSCUserCommand::FlushPendingBits() {
  const uint32 bits = _pendingBits;
  // The bits are taken and cleared before the handlers run, so a bit that one of them sets stays
  // for the next pulse.
  _pendingBits = 0;
  // The point's update goes first and the device's input second, so when both wait, the input is
  // applied on top of the update.
  if ((bits & 1) != 0) {
    OSCPagingSingleAddressSubscriber::ControlPointValueUpdated(GetSubscribedAddress(),
                                                               _pendingPointValue);
  }
  if ((bits & 2) != 0) InvokeAsync(_pendingInput);
}

// Device units become normalized ones here. With a device range of 0 to 127, an input of 127 goes
// on as 1.0. Without a device law the value is passed on as it came.
void OSCUDPSession::RangeOSCUserCommand::InvokeAsync(const ControlPointValue& value) {
  const ControlPointValue normalized =
      _deviceNormalizer() ? _deviceNormalizer->NormalizeValue(value) : value;
  // What is echoed to the device starts from the new input.
  if (_outputAverager()) _outputAverager->Reset(FloatOr(normalized, -1.0f));
  InvokeAux(normalized);
}

void OSCUDPSession::RangeOSCUserCommand::InvokeAux(const ControlPointValue& normalized) {
  ControlPointValue value = normalized;
  if (_inputAverager()) {
    value = FloatValue(_inputAverager->ComputeCurrentAverageValue(FloatOr(normalized, -1.0f)));
    if (_inputAverager->IsChanging()) ScheduleTimeAverageCallback(*_inputAverager());
  }
  // A command on a glue holds just one coordinate of a point, so it keeps its value local and the
  // glue sends the joined point. The glue gets the raw value, in the point's own units, because
  // that is what it compares and stores.
  SetValue(value, (_glue != nullptr) ? kSetValueFlagLocalOnly : 0);
  if (_glue != nullptr) _glue->CommandInvoked(this, GetRawValue());
}

void OSCUDPSession::RangeOSCUserCommand::ScheduleTimeAverageCallback(
    TimeAverager& averager) const {
  averager.SetNextCallback(TimeAverager::Clock() + averager.GetInterval());
  // GetState() is const and gets here, yet a new callback time must make the pulse time be asked
  // for again, hence the cast.
  const_cast<RangeOSCUserCommand*>(this)->InvalidatePulseTime();
}

void OSCUDPSession::RangeOSCUserCommand::MarkMethodDirty() const {
  // The command has no method until it is mapped, and updates may arrive before that.
  if (OSCPerClientUserMethod* method = GetMethod()) method->MarkDirty();
}

// ---- OSCPointGlue

OSCUDPSession::OSCPointGlue::OSCPointGlue(OSCUDPSession& session, long pageGroup,
                                          IControlPointValueUpdateGateway* gateway,
                                          const ControlPointAddress& address)
    : OSCPagingSingleAddressSubscriber(pageGroup, address, gateway), _session(session) {}

OSCUDPSession::OSCPointGlue::~OSCPointGlue() {
  // The commands point back to the glue with a plain pointer and may outlive it through other
  // references, so their pointers are cleared before the glue goes.
  ClearCommands(_x);
  ClearCommands(_y);
}

status_t OSCUDPSession::OSCPointGlue::DoSubscribe() {
  if (OSCPagingSingleAddressSubscriber::DoSubscribe() != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  ClearDisableBit(0);
  return korvel::B_NO_ERROR;
}

void OSCUDPSession::OSCPointGlue::ChangeSubscribedAddressTo(const ControlPointAddress& address) {
  // The flag is set before the base class acts, so UpdateUserInterface() calls made during the
  // change do not push a half-changed point to the commands. The scheduled flush clears the flag
  // and updates them once.
  _addressChanging = true;
  _session.ScheduleGlueFlush();
  OSCPagingSingleAddressSubscriber::ChangeSubscribedAddressTo(address);
}

void OSCUDPSession::OSCPointGlue::UpdateUserInterface() {
  if (!_addressChanging) UpdateBothCommands();
}

korvel::Point OSCUDPSession::OSCPointGlue::GetPoint() const {
  // Until a point value has arrived, both coordinates count as 0.
  return (GetRawValue().GetType() == CPV_TYPE_POINT) ? GetRawValue().GetPoint()
                                                     : korvel::Point(0.0f, 0.0f);
}

float OSCUDPSession::OSCPointGlue::GetCoordinate(bool y) const {
  const korvel::Point p = GetPoint();
  return y ? p.y() : p.x();
}

status_t OSCUDPSession::OSCPointGlue::PutCommand(CommandSet& set, RangeOSCUserCommand* command,
                                                 float start) {
  if (set.Put(command, RangeOSCUserCommandRef(command)) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // The glue pointer is set after the set has taken the command, so a failed Put leaves the
  // command without a glue. The start coordinate is then stored locally and shown to the device.
  command->SetGlue(this);
  UpdateCommand(command, FloatValue(start));
  return korvel::B_NO_ERROR;
}

status_t OSCUDPSession::OSCPointGlue::RemoveCommand(CommandSet& set,
                                                    RangeOSCUserCommand* command) {
  // This reference keeps the command alive until its glue pointer is cleared; the set may have
  // held the last one.
  RangeOSCUserCommandRef gone;
  if (set.Remove(command, gone) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // The marks are plain pointers too and must not outlive the command in its set.
  if (_lastX == command) _lastX = nullptr;
  if (_lastY == command) _lastY = nullptr;
  command->SetGlue(nullptr);
  return korvel::B_NO_ERROR;
}

void OSCUDPSession::OSCPointGlue::ClearCommands(CommandSet& set) {
  for (auto it = set.GetIterator(); it.HasData();) (*it.GetNextKey())->SetGlue(nullptr);
  set.Clear();
  // Both marks are dropped even though one set is emptied, which leaves no pointer to a removed
  // command.
  _lastX = _lastY = nullptr;
}

void OSCUDPSession::OSCPointGlue::UpdateCommand(RangeOSCUserCommand* command,
                                                const ControlPointValue& value) {
  // Skipping an equal value saves the device a message that would tell it nothing new. The
  // coordinate is stored with the local-only flag, since the mixer deals in whole points.
  if (command->GetRawValue() == value) return;
  command->SetValueRaw(value, kSetValueFlagLocalOnly);
  command->UpdateUserInterface();
}

void OSCUDPSession::OSCPointGlue::UpdateCommands(CommandSet& set, const ControlPointValue& value,
                                                 const RangeOSCUserCommand* except) {
  for (auto it = set.GetIterator(); it.HasData();) {
    RangeOSCUserCommand* command = *it.GetNextKey();
    if (command != except) UpdateCommand(command, value);
  }
}

void OSCUDPSession::OSCPointGlue::UpdateBothCommands() {
  // The point's current value now rules for all commands of both axes, so a device move still
  // marked for sending is forgotten.
  _lastX = _lastY = nullptr;
  const korvel::Point p = GetPoint();
  UpdateCommands(_x, FloatValue(p.x()), nullptr);
  UpdateCommands(_y, FloatValue(p.y()), nullptr);
}

// Puts one coordinate into the point while keeping the other. With the point at (0, 0), an X of
// 500 and then a Y of -200 before the flush leave (500, -200), which goes out as a single point.
// An unchanged coordinate does nothing, so a repeated input causes no traffic.
void OSCUDPSession::OSCPointGlue::CommandInvoked(RangeOSCUserCommand* command,
                                                 const ControlPointValue& value) {
  korvel::Point p = GetPoint();
  const float coordinate = FloatOr(value, -1.0f);
  bool changed = false;
  if (p.x() != coordinate && _x.ContainsKey(command)) {
    p.Set(coordinate, p.y());
    // Remembering the command that moved the axis does two things: it tells the flush that there
    // is something to send, and it spares that command from being updated with its own input.
    _lastX = command;
    changed = true;
  }
  if (p.y() != coordinate && _y.ContainsKey(command)) {
    p.Set(p.x(), coordinate);
    _lastY = command;
    changed = true;
  }
  if (!changed) return;
  ControlPointValue point;
  point.SetPoint(p);
  SetValueRaw(point, kSetValueFlagLocalOnly);
  _session.ScheduleGlueFlush();
}

void OSCUDPSession::OSCPointGlue::FlushDirtySetValue() {
  // After an address change the commands are brought in line with the new point and nothing is
  // sent to the mixer.
  if (_addressChanging) {
    _addressChanging = false;
    UpdateBothCommands();
    return;
  }
  if (_lastX == nullptr && _lastY == nullptr) return;
  if (IsSubscribed()) {
    SingleAddressSet address(GetSubscribedAddress());
    ListValueSet values(GetRawValue());
    (void)GetMixerGateway()->SetControlPointValues(address, values, this, 0);
  }
  const korvel::Point p = GetPoint();
  // Other commands on the moved axis, such as the same coordinate mapped for a second device,
  // follow the move. The one that caused it is left out, as it holds the value already.
  if (_lastX != nullptr) UpdateCommands(_x, FloatValue(p.x()), _lastX);
  if (_lastY != nullptr) UpdateCommands(_y, FloatValue(p.y()), _lastY);
  _lastX = _lastY = nullptr;
}

void OSCUDPSession::ScheduleGlueFlush() {
  // A time of 0 is already due, so the flush comes with the next pulse. Further calls before it
  // find the time set and do nothing, which is how several coordinate changes share one flush.
  if (_nextGlueFlush == korvel::KORVEL_TIME_NEVER) {
    _nextGlueFlush = 0;
    InvalidatePulseTime();
  }
}

// ---- Laws

ControlPointValue OSCUDPSession::ParseRangeValue(const String& text, int32 kind,
                                                 const ControlPointAddress* address) {
  // The address's own category gets the first try, so a range can be written in the units of that
  // control. If there is no address, no category or no parser, or the parser yields nothing, the
  // text is read as a plain value of the given kind.
  if (address != nullptr) {
    int32 category = -1;
    if (GetAddressInfo(*address, &category) >= 0 && category >= 0) {
      if (category == kBusPositionCategory) category = kDistanceCategory;
      const ControlPointValueNormalizerRef parse = GetValueParseNormalizer(category, 0, false);
      if (parse()) {
        const ControlPointValue value = parse->DenormalizeValue(ControlPointValue(text.Cstr()));
        if (IsSet(value)) return value;
      }
    }
  }
  ControlPointValue value;
  value.SetValueFromString(text, kind);
  return value;
}

ControlPointValueNormalizerRef OSCUDPSession::GetAppropriateNormalizerForRangeControlAddress(
    const ControlPointAddress& address, int32* type) {
  // The type is set before the lookup, so a caller gets a usable one even when no law is returned.
  // No law can mean an address without a category, or a plain integer control, where the type
  // tells the two apart.
  if (type != nullptr) *type = CPV_TYPE_FLOAT;
  int32 category = -1;
  if (GetAddressInfo(address, &category) < 0 || category < 0) return ControlPointValueNormalizerRef();
  switch (category) {
    case 3:   // on/off
    case 31:  // isolate
      if (type != nullptr) *type = CPV_TYPE_BOOL;
      return BoolThresholdLaw();
    case 1:
      if (type != nullptr) *type = CPV_TYPE_INT32;
      return ControlPointValueNormalizerRef();
    case 15: {
      bool percent = false;
      for (uint32 i = 0; i < kControlPointAddressSlots; i++) {
        percent = percent || address.GetSlot(i) == kz::PositionPercent;
      }
      return GetNormFloatNormalizer(!percent);
    }
    default:
      return GetNormalizerForValueCategory(category);
  }
}

// Narrows a law so that low to high fills 0 to 1. If the law maps 0 to 100 onto 0 to 1 and the
// range is 25 to 75, the second stage maps 0.25 to 0.75 onto 0 to 1, and 50 becomes 0.5 in both
// stages.
void OSCUDPSession::WrapNormalizerForSubrange(ControlPointValueNormalizerRef& normalizer,
                                              const ControlPointValue& low,
                                              const ControlPointValue& high) {
  if (!normalizer()) return;
  const ControlPointValueNormalizerRef stage = LinearLaw(normalizer->NormalizeValue(low),
                                                         normalizer->NormalizeValue(high));
  korvel::Ref<MultiStageControlPointValueNormalizer> chain(
      new (std::nothrow) MultiStageControlPointValueNormalizer);
  if (!stage() || !chain() || chain->AddStage(normalizer) != korvel::B_NO_ERROR ||
      chain->AddStage(stage) != korvel::B_NO_ERROR) {
    // The law is replaced only after both stages are in the chain, so on failure the caller keeps
    // the full-range law.
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  normalizer = ControlPointValueNormalizerRef(chain());
}

// ---- Mapping

status_t OSCUDPSession::MapRangeControl(uint32 ip, uint16 port, const String& name,
                                        const String& addressText, const String& deviceRange,
                                        uint32 outputTime, uint8 outputRate,
                                        const String& targetRange, uint32 inputTime,
                                        uint8 inputRate, int32 kind) {
  OSCMappingInfo targets;
  if (ParseOSCMappingInfo(addressText, targets) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  OSCMappingInfo bridges;
  const uint32 bits = GetBridgeBitsFromString(name, bridges);
  // Without a bridge prefix the name is an OSC method, and the targets take consecutive arguments:
  // "pos:2" with two addresses maps arguments 2 and 3. The first failure ends the loop, and
  // arguments mapped before it stay mapped.
  if (bits == 0) {
    uint32 argumentIndex = 0;
    const String method = SplitControlName(name, argumentIndex);
    ControlPointAddressSetIterator it;
    if (targets.GetIterator(it) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr; argumentIndex++) {
      const ControlPointAddress target = *a;
      if (MapRangeControlAux(ip, port, method.Cstr(), 0, nullptr, argumentIndex, target,
                             deviceRange, outputTime, outputRate, targetRange, inputTime,
                             inputRate, kind, nullptr, &targets) != korvel::B_NO_ERROR) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                        "MapRangeControl:  Error, aux function failed to map OSC %s to %s\n",
                        method.Cstr(), target.ToString().Cstr());
        return korvel::B_ERROR;
      }
    }
    return korvel::B_NO_ERROR;
  }
  const uint32 numTargets = targets.GetSize(), numBridges = bridges.GetSize();
  // The longer set decides the number of mappings. With four targets and two bridge addresses the
  // pairs are 1-1, 2-2, 3-1 and 4-2.
  const uint32 count = (numTargets > numBridges) ? numTargets : numBridges;
  ControlPointAddressSetIterator targetIt, bridgeIt;
  const ControlPointAddress* target = nullptr;
  const ControlPointAddress* bridge = nullptr;
  if (numTargets > 0 && targets.GetIterator(targetIt) == korvel::B_NO_ERROR) {
    target = targetIt.GetNextAddress();
  }
  if (numBridges > 0 && bridges.GetIterator(bridgeIt) == korvel::B_NO_ERROR) {
    bridge = bridgeIt.GetNextAddress();
  }
  // An empty set on either side leaves nothing to pair, and the loop below relies on both pointers
  // being valid.
  if (target == nullptr || bridge == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "MapRangeControl:  Error, no address for mapping cpa_ibas=[%s] okv_ibas=[%s] "
                    "aa=[%s] bb=[%s]\n",
                    targets.ToString(true, true).Cstr(), bridges.ToString(true, true).Cstr(),
                    (target != nullptr) ? target->ToString().Cstr() : "",
                    (bridge != nullptr) ? bridge->ToString().Cstr() : "");
    return korvel::B_ERROR;
  }
  for (uint32 i = 0; i < count; i++) {
    // Each set starts over when it runs out, so one address serves every one of the other set.
    const ControlPointAddress targetAddress = *target;
    const ControlPointAddress bridgeAddress = *bridge;
    // A direction that the prefix did not ask for gets a time of 0, so no averager is made for it:
    // "okvin" drops the output time and "okvout" the input time.
    if (MapRangeControlAux(ip, port, nullptr, bits, &bridgeAddress, 0, targetAddress, deviceRange,
                           ((bits & 2) != 0) ? outputTime : 0, outputRate, targetRange,
                           ((bits & 1) != 0) ? inputTime : 0, inputRate, kind, &bridges,
                           &targets) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "MapRangeControl:  Error, aux function failed to map CPA %s to %s\n",
                      targetAddress.ToString().Cstr(), bridgeAddress.ToString().Cstr());
      return korvel::B_ERROR;
    }
    if ((target = targetIt.GetNextAddress()) == nullptr &&
        targets.GetIterator(targetIt) == korvel::B_NO_ERROR) {
      target = targetIt.GetNextAddress();
    }
    if ((bridge = bridgeIt.GetNextAddress()) == nullptr &&
        bridges.GetIterator(bridgeIt) == korvel::B_NO_ERROR) {
      bridge = bridgeIt.GetNextAddress();
    }
    if (target == nullptr || bridge == nullptr) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t OSCUDPSession::MapRangeControlAux(uint32 ip, uint16 port, const char* name,
                                           uint32 bridgeBits,
                                           const ControlPointAddress* bridgeAddress,
                                           uint32 argumentIndex, const ControlPointAddress& target,
                                           const String& deviceRange, uint32 outputTime,
                                           uint8 outputRate, const String& targetRange,
                                           uint32 inputTime, uint8 inputRate, int32 kind,
                                           const OSCMappingInfo* bridgeInfo,
                                           const OSCMappingInfo* glueInfo) {
  // Builds the two laws, makes the command and hands it to the session. Kinds outside the numeric
  // ones below keep both laws null, so their values pass through unconverted.
  ControlPointValueNormalizerRef deviceLaw, pointLaw;
  ControlPointAddress glueAddress;
  bool hasGlue = false, axisY = false;
  const bool numeric = kind == CPV_TYPE_BOOL || kind == CPV_TYPE_FLOAT ||
                       kind == CPV_TYPE_INT32 || kind == CPV_TYPE_POINT ||
                       kind == CPV_TYPE_INT64;
  if (numeric) {
    // The device side maps the device's range onto 0 to 1.
    String lowText, highText;
    ControlPointValue low, high;
    if (SplitRange(deviceRange, lowText, highText)) {
      low = ParseRangeValue(lowText, kind, bridgeAddress);
      high = ParseRangeValue(highText, kind, bridgeAddress);
    }
    if (bridgeAddress != nullptr) {
      // A bridge address brings its own law, and a device range then narrows it. Without a range
      // the whole span of that law is used.
      deviceLaw = GetAppropriateNormalizerForRangeControlAddress(*bridgeAddress, nullptr);
      if (deviceLaw() && IsSet(low) && IsSet(high)) WrapNormalizerForSubrange(deviceLaw, low, high);
    }
    if (!deviceLaw()) {
      // Half a range is no range: if either end is missing, both are replaced and the device is
      // taken to send 0 to 1.
      if (!IsSet(low) || !IsSet(high)) {
        low = FloatValue(0.0f);
        high = FloatValue(1.0f);
      }
      // A float device that already uses 0 to 1 needs no conversion, so the law stays null and
      // both directions skip the step.
      const bool identity = kind == CPV_TYPE_FLOAT && low.GetType() == CPV_TYPE_FLOAT &&
                            high.GetType() == CPV_TYPE_FLOAT && low.GetFloat() == 0.0f &&
                            high.GetFloat() == 1.0f;
      if (!identity && !(deviceLaw = LinearLaw(low, high))()) return korvel::B_ERROR;
    }

    // The control-point side.
    int32 category = -1;
    int32 type = CPV_TYPE_FLOAT;
    (void)GetAddressInfo(target, &category);
    // X or Y is told by a slot of the address. The law for a coordinate is left open here, because
    // a given target range may supply it before the default is chosen.
    if (category == kBusPositionCategory) {
      for (uint32 i = 0; i < kControlPointAddressSlots; i++) {
        axisY = axisY || target.GetSlot(i) == kz::Y;
      }
    } else {
      pointLaw = GetAppropriateNormalizerForRangeControlAddress(target, &type);
    }
    if (SplitRange(targetRange, lowText, highText)) {
      const ControlPointValue tlow = ParseRangeValue(lowText, kind, &target);
      const ControlPointValue thigh = ParseRangeValue(highText, kind, &target);
      // A float range of 0 to 1 is taken as the whole span of an existing law, so that law is used
      // as it is instead of being narrowed.
      const bool unitFloat = type == CPV_TYPE_FLOAT && tlow.GetType() == CPV_TYPE_FLOAT &&
                             thigh.GetType() == CPV_TYPE_FLOAT && tlow.GetFloat() == 0.0f &&
                             thigh.GetFloat() == 1.0f;
      if (pointLaw() && !unitFloat) {
        // Without a law of its own, a target gets a straight line over the given range. A bus
        // coordinate goes that way: "-500:500" limits it to those values, on Y as well as X, with
        // no flip unless the range is written the other way round.
        WrapNormalizerForSubrange(pointLaw, tlow, thigh);
      } else if (!pointLaw() && !(pointLaw = LinearLaw(tlow, thigh))()) {
        return korvel::B_ERROR;
      }
    }
    if (category == kBusPositionCategory) {
      if (!pointLaw()) {
        // The default Y law runs downwards while X runs upwards: a normalized 0.25 is -500 on X
        // but 500 on Y.
        pointLaw = axisY ? LinearLaw(FloatValue(1000.0f), FloatValue(-1000.0f))
                         : LinearLaw(FloatValue(-1000.0f), FloatValue(1000.0f));
        if (!pointLaw()) return korvel::B_ERROR;
      }
      // The point of the bus: the coordinate's address without its axis slot.
      glueAddress = ControlPointAddress(target.GetSlot(0), target.GetSlot(1), target.GetSlot(3));
      glueAddress.SetFlag(target.GetFlag());
      hasGlue = true;
    }
  }

  // A group of -1 means the mapping does not page.
  const long group = (glueInfo != nullptr) ? glueInfo->pageGroup : -1;
  RangeOSCUserCommandRef command(new (std::nothrow) RangeOSCUserCommand(
      group, GetMixerGateway(), target, deviceLaw, outputTime, outputRate, pointLaw, inputTime,
      inputRate));
  if (!command()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  command->SetupOSCPaging(glueInfo);
  // A command that cannot subscribe is dropped with its reference, and leaves no pulse child.
  if (command->DoSubscribe() != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // The command must be a pulse child to do anything: inputs and updates just set pending bits,
  // and Pulse() acts on them and runs the averagers.
  if (PutPulseChild(command()) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  return SetOSCUserCommand(ip, port, name, bridgeBits, bridgeAddress, argumentIndex,
                           OSCUserCommandRef(command()), hasGlue ? &glueAddress : nullptr, axisY,
                           bridgeInfo, glueInfo);
}

}  // namespace vexo
