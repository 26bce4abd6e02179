// OSCUserControls.h: the kinds of user-mapped OSC control of the UDP session and what they stand
// on. The paging subscriber follows a page group's position and size, so that a mapped address
// moves with the pages. A range command ties one argument (or a local point, for a bridge) to one
// control point through a law on each side, with optional time averaging of either direction; a
// point glue joins the X and Y commands of one bus position into its one point. A button command
// turns an argument that goes on and off into a recall or an update of a cue or subcue. A local
// bridge lets a command take its input from, or write its output to, a local control point.
//
// Ownership: a method owns its commands by reference, a command its bridge; the session owns the
// glues; a glue holds its commands by reference and each command refers back by plain pointer.
// Range commands are pulse children of the session while they live.
//
// One thread, mixerd's server loop; nothing is locked.
#ifndef VEXO_MIXERD_OSCUSERCONTROLS_H
#define VEXO_MIXERD_OSCUSERCONTROLS_H

#include "app/gateways/SingleAddressSubscriber.h"
#include "app/mixerd/OSCUDPSession.h"
#include "korvel/util/PulseNode.h"
#include "korvel/util/Queue.h"

namespace vexo {

// A subscriber whose base address moves with one page group: by size times position of each of
// the group's two axes, times the page delta of that axis. It starts with disable bit 0 set, so
// that it takes no part until a subclass clears the bit after DoSubscribe.
class OSCUDPSession::OSCPagingSingleAddressSubscriber : public SingleAddressSubscriber {
 public:
  // pageGroup 0-based, negative for none; a null gateway is the dummy gateway.
  OSCPagingSingleAddressSubscriber(long pageGroup, const ControlPointAddress& address,
                                   IControlPointValueUpdateGateway* gateway);

  // The info's page deltas A and B become page deltas 0 and 1 when it has a page group.
  void SetupOSCPaging(const OSCMappingInfo* info);
  // Subscribes the position and size points of both axes of the page group; 0 without one.
  virtual status_t DoSubscribe();
  // A new size or position of the page group moves the pages; every update then goes on to the
  // base.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

  long GetPageGroup() const { return _pageGroup; }

  // The page group's position and size points of an axis.
  static ControlPointAddress PagePositionAddress(long group, uint32 axis);
  static ControlPointAddress PageSizeAddress(long group, uint32 axis);

 private:
  long _pageGroup;
  int16 _sizes[3] = {0, 0, 0};
  int16 _positions[3] = {0, 0, 0};
};

// The local control point of a bridged command. Input (bit 1): changes of the point after its
// first value feed the command. Output (bit 2): the command's state is written to the point.
class OSCUDPSession::OSCLocalAddressBridge : public korvel::RefCountable,
                                             public OSCPagingSingleAddressSubscriber {
 public:
  OSCLocalAddressBridge(long pageGroup, uint32 bits, OSCUserCommand* command,
                        const ControlPointAddress& address, IControlPointValueUpdateGateway* gateway);

  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void UpdateUserInterface() override;
  status_t DoSubscribe() override;

  // Writes value to the local point when the bridge has output.
  void SendToLocalBridge(const ControlPointValue& value);
  // True when bits equal the bridge's and set holds its base address.
  bool MatchesBridgeKeys(uint32 bits, const IndexedBlockAddressSet& set) const;

  uint32 GetBridgeBits() const { return _bits; }
  void ForgetCommand() { _command = nullptr; }

 private:
  uint32 _bits;
  OSCUserCommand* _command;
  int _suppress = 0;
};

class OSCUDPSession::RangeOSCUserCommand : public OSCUserCommand,
                                           public OSCPagingSingleAddressSubscriber,
                                           public korvel::PulseNode {
 public:
  // Time-weighted average of the values given over a window that ends at the latest one.
  class TimeAverager : public korvel::RefCountable {
   public:
    // milliseconds of window; rate: callbacks per second (0: from the window).
    TimeAverager(uint32 milliseconds, uint8 rate);

    // The average after x arrives at now (microseconds).
    float ComputeCurrentAverageValue(float x, uint64 now);
    float ComputeCurrentAverageValue(float x) { return ComputeCurrentAverageValue(x, Clock()); }
    // One record (0, x): the next average is x, and later ones move from it.
    void Reset(float x);
    // No records at all.
    void Clear();

    bool IsChanging() const { return _changing; }
    float GetLastInput() const { return _lastInput; }
    uint64 GetInterval() const { return _interval; }
    uint64 GetNextCallback() const { return _nextCallback; }
    void SetNextCallback(uint64 when) { _nextCallback = when; }
    uint32 GetNumRecords() const { return _records.GetNumItems(); }

    static uint64 Clock();

   private:
    struct Record {
      uint64 time;
      double value;
    };
    uint64 _window;
    float _lastInput = -1.0f;
    double _area = 0.0;
    korvel::Queue<Record> _records;
    bool _changing = false;
    uint64 _interval;
    uint64 _nextCallback = korvel::KORVEL_TIME_NEVER;
  };
  using TimeAveragerRef = korvel::Ref<TimeAverager>;

  RangeOSCUserCommand(long pageGroup, IControlPointValueUpdateGateway* gateway,
                      const ControlPointAddress& target,
                      const ControlPointValueNormalizerRef& deviceNormalizer, uint32 outputTime,
                      uint8 outputRate, const ControlPointValueNormalizerRef& pointNormalizer,
                      uint32 inputTime, uint8 inputRate);
  ~RangeOSCUserCommand() override;

  // ---- OSCUserCommand: a value from the device waits for the next pulse.
  void Invoke(const ControlPointValue& value) override;
  const ControlPointValue& GetState() const override;

  // ---- Subscriber
  status_t DoSubscribe() override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;
  void UpdateUserInterface() override;

  // ---- Pulse: pending values, then the averagers' callbacks.
  uint64 GetPulseTime(uint64 now, uint64 prevResult) override;
  void Pulse(uint64 now, uint64 scheduledTime) override;

  void InvokeAsync(const ControlPointValue& value);
  void InvokeAux(const ControlPointValue& normalized);
  void FlushPendingBits();

  OSCPointGlue* GetGlue() const { return _glue; }
  void SetGlue(OSCPointGlue* glue) { _glue = glue; }
  TimeAverager* GetInputAverager() const { return _inputAverager(); }
  TimeAverager* GetOutputAverager() const { return _outputAverager(); }
  const ControlPointValueNormalizerRef& GetDeviceNormalizer() const { return _deviceNormalizer; }

 private:
  void ScheduleTimeAverageCallback(TimeAverager& averager) const;
  void MarkMethodDirty() const;

  ControlPointValue _pendingPointValue;
  ControlPointValue _pendingInput;
  uint32 _pendingBits = 0;
  ControlPointValueNormalizerRef _deviceNormalizer;
  mutable ControlPointValue _state;
  OSCPointGlue* _glue = nullptr;
  TimeAveragerRef _outputAverager;
  TimeAveragerRef _inputAverager;
};

// The point of one bus position, shared by its X and Y commands.
class OSCUDPSession::OSCPointGlue : public korvel::RefCountable,
                                    public OSCPagingSingleAddressSubscriber {
 public:
  using CommandSet = korvel::Hashtable<RangeOSCUserCommand*, RangeOSCUserCommandRef>;

  OSCPointGlue(OSCUDPSession& session, long pageGroup, IControlPointValueUpdateGateway* gateway,
               const ControlPointAddress& address);
  ~OSCPointGlue() override;

  status_t DoSubscribe() override;
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;
  void UpdateUserInterface() override;

  // Puts command into set, joins it to this glue and gives it start (a float). 0 or -1.
  status_t PutCommand(CommandSet& set, RangeOSCUserCommand* command, float start);
  // -1 when command is not in set.
  status_t RemoveCommand(CommandSet& set, RangeOSCUserCommand* command);
  void ClearCommands(CommandSet& set);

  void UpdateCommand(RangeOSCUserCommand* command, const ControlPointValue& value);
  void UpdateCommands(CommandSet& set, const ControlPointValue& value,
                      const RangeOSCUserCommand* except);
  void UpdateBothCommands();
  // A command set a new raw coordinate.
  void CommandInvoked(RangeOSCUserCommand* command, const ControlPointValue& value);
  // From the session's pulse: the combined point to the mixer, or a refresh after paging.
  void FlushDirtySetValue();

  CommandSet& GetXCommands() { return _x; }
  CommandSet& GetYCommands() { return _y; }
  bool IsEmpty() const { return _x.IsEmpty() && _y.IsEmpty(); }
  // The point's coordinate of an axis (0 X, 1 Y); 0 without a point.
  float GetCoordinate(bool y) const;

 private:
  korvel::Point GetPoint() const;

  OSCUDPSession& _session;
  RangeOSCUserCommand* _lastX = nullptr;
  RangeOSCUserCommand* _lastY = nullptr;
  CommandSet _x;
  CommandSet _y;
  bool _addressChanging = false;
};

// One button: an action on the press edge, another on the release edge.
class OSCUDPSession::MapButtonOSCUserCommand : public OSCUserCommand,
                                               public IControlPointValueSubscriber {
 public:
  struct Action {
    uint32 kind;
    uint32 target;
    uint32 number;
  };
  MapButtonOSCUserCommand(IControlPointValueUpdateGateway* gateway, const Action& press,
                          const Action& release, int16 player);

  void Invoke(const ControlPointValue& value) override;
  // Always unset: a button writes nothing to its device.
  const ControlPointValue& GetState() const override;
  // Kind 1 sets the player's active cue (target 0) or subcue ID; kind 2 asks the project server
  // to update cue (target 0) or subcue (target 1) number.
  void DoRecall(uint32 kind, uint32 target, uint32 number);

  bool IsPressed() const { return _pressed; }

 private:
  bool _pressed = false;
  Action _press;
  Action _release;
  int16 _player;
};

}  // namespace vexo

#endif
