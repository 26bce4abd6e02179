// HostMixerSession.h: the mixer session of the host daemon: a control-point source with no frame
// behind it, which keeps every value that the console windows of this computer set in an
// in-memory store and hands them to every window that subscribes (window, selection and view
// state shared between windows). It also serves the auto-select recall 'vxtE'.
//
// The store is written only through PutVirtualControlPoint, which keeps the master entries of
// selection-type points in step. Every operation collects what it changed in a change table and
// reports that table once through the mixer session's update path. Values a client writes
// reach the other clients through the client gateway itself, so writes and adds report only the
// changes derived from them.
//
// One thread, the server loop's; nothing is locked.
#ifndef VEXO_MIXERD_HOSTMIXERSESSION_H
#define VEXO_MIXERD_HOSTMIXERSESSION_H

#include "app/controlpoints/IndexRange.h"
#include "app/controlpoints/VirtualControlPoint.h"
#include "app/mixerd/MixerSession.h"

namespace vexo {

class HostMixerSession : public MixerSession {
 public:
  // options: the mixer session's option word (the host daemon passes HOST_MIXER_SESSION_OPTIONS).
  explicit HostMixerSession(uint32 options);
  ~HostMixerSession() override;

  const char* GetTypeName() const override { return "HostMixerSession"; }

  // 'vxtE' is applied to the store; anything else goes to the mixer session's handling.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;
  // True while a write with flags other than 0 is under way.
  bool IsUpdateFromLocal() const override { return _localSetDepth > 0; }

  // Reports each address with its stored value, or a bool false where none is stored (the store
  // is not changed). 0.
  status_t AddMixerSubscription(const IControlPointAddressSet& addresses,
                                IControlPointValueSubscriber* subscriber) override;
  // Nothing: values stay whoever subscribes. 0.
  status_t RemoveMixerSubscription(const IControlPointAddressSet& addresses,
                                   IControlPointValueSubscriber* subscriber) override;
  status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber* subscriber) override;
  // Puts each pair (walked in step until either set ends); reports the derived changes. 0.
  status_t SetControlPointValues(const IControlPointAddressSet& addresses,
                                 IControlPointValueSet& values,
                                 IControlPointValueSubscriber* originator, uint32 flags) override;
  // Stored value plus delta (with the delta's time stamp), kept between the bounds of its
  // position (a bound set that ends keeps its last value); an address without a value takes the
  // delta unbounded. Reports the derived changes. 0.
  status_t AddControlPointValues(const IControlPointAddressSet& addresses,
                                 IControlPointValueSet& deltas,
                                 const IControlPointValueSet* minimums,
                                 const IControlPointValueSet* maximums,
                                 IControlPointValueSubscriber* originator) override;
  // Answers at once with the requested addresses that hold a value (none for a missing set);
  // -1, unanswered, when the set cannot be walked or the answer cannot be built.
  status_t RequestControlPointValues(const korvel::String& tag,
                                     const ControlPointAddressSetRef& addresses, uint32 flags,
                                     IControlPointValueSubscriber* subscriber) override;
  // No request is ever pending: -1.
  status_t CancelControlPointValuesRequest(const korvel::String& tag,
                                           IControlPointValueSubscriber* subscriber) override;
  // Copies the i-th destination from the source at i modulo the source's size (an address
  // without a value copies as unset, which removes the destination's value); reports every
  // change. Nothing without both sets or with an empty source. 0, or -1 when a set cannot be
  // walked.
  status_t CopyControlPointValues(const ControlPointAddressSetRef& source,
                                  const ControlPointAddressSetRef& destination) override;
  // Nothing is sent anywhere: 0.
  status_t SendMessageToGateway(const korvel::MessageRef& msg,
                                IUpdateGatewaySubscriber* subscriber) override;

  // ControlPointsChangedLocally: one received batch in which the mixer session reports the pairs.
  void ControlPointsChangedLocally(const IControlPointAddressSet& addresses,
                                   const IControlPointValueSet& values);

  // SetAutoSelects: makes exactly the given indices (0-based) of category selected: stored
  // Select points of the category get the wanted bool where it differs, and missing indices get
  // a new true point (only when the category has at most 6 leading tokens). Reports the changes.
  // -1 when the ranges cannot be expanded (nothing changes).
  status_t SetAutoSelects(const ControlPointAddress& category, const IndexRangeSet& ranges);

  // HandleRecallAutoSelects: applies a 'vxtE' message (possibly deflated): for each address of
  // its "a_n" list with an i-th "v" string, that string read as 1-based ranges. -1 when the
  // message or its address list cannot be read.
  status_t HandleRecallAutoSelects(const korvel::MessageRef& msg);

  const ControlPointValueTable& GetStore() const { return _store; }

 private:
  // Reports changes (when not empty) and empties it.
  void ReportChanges(ControlPointValueTable& changes);

  ControlPointValueTable _store;
  int32 _localSetDepth;
};

}  // namespace vexo

#endif
