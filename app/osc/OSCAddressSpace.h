// OSCAddressSpace.h: the OSC address space: containers that hold named methods, the lists of
// callbacks that one message invokes, and the dispatch of a message address to them.
//
// The address space is flat: every method lives in the top-level container under its whole name
// without the leading "/", and an address minus its first "/" is matched against each name as
// one string, so a "*" matches across "/".
//
// Everything here runs on the server thread that owns the container; the callback-node pool
// locks itself (unless the process runs single-threaded).
#ifndef VEXO_OSC_OSCADDRESSSPACE_H
#define VEXO_OSC_OSCADDRESSSPACE_H

#include "app/osc/OSCTimeTag.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::status_t;

// OSCMethodCallback: what a method does with one message: its context, the byte count and start
// of the arguments (the type-tag string and the data after it, all inside the packet), the time
// tag at which it ran and the peer's ip and port (port 0 for OSC over TCP, whose ip is then the
// session's numeric ID). The arguments stay valid only during the call.
using OSCMethodCallback = void (*)(void* context, int argumentLength, const char* arguments,
                                   OSCTimeTag timeTag, uint32 ip, uint16 port);

// OSCMethod: one named method. The name has no leading "/"; the context is opaque and chosen by
// the method's creator, who keeps it alive while the method can be invoked.
class OSCMethod : public korvel::RefCountable {
 public:
  OSCMethod(const char* name, OSCMethodCallback callback, void* context, const char* description)
      : _callback(callback), _context(context), _name(name), _description(description) {}

  OSCMethodCallback GetCallback() const { return _callback; }
  void* GetContext() const { return _context; }
  void SetContext(void* context) { _context = context; }
  const korvel::String& GetName() const { return _name; }
  const korvel::String& GetDescription() const { return _description; }
  int GetUsageCount() const { return _usageCount; }
  void SetUsageCount(int count) { _usageCount = count; }

 private:
  OSCMethodCallback _callback;
  void* _context;
  korvel::String _name;
  korvel::String _description;
  int _usageCount = 0;
};
using OSCMethodRef = korvel::Ref<OSCMethod>;

// OSCCallbackList: one node of the list of callbacks that one message invokes. Nodes come from a
// process-wide pool that keeps at most 100 idle ones; a node going back drops its successor.
class OSCCallbackList : public korvel::RefCountable {
 public:
  OSCMethodCallback callback = nullptr;
  void* context = nullptr;
  korvel::Ref<OSCCallbackList> next;
};
using OSCCallbackListRef = korvel::Ref<OSCCallbackList>;

// OSCCallbackListEnds: a list under construction: head is the node added last, tail the node
// added first.
struct OSCCallbackListEnds {
  OSCCallbackListRef head;
  OSCCallbackListRef tail;
};

// AllocCallbackListNode: a pooled node holding the three fields, or a null reference after the
// out-of-memory line.
OSCCallbackListRef AllocCallbackListNode(OSCMethodCallback callback, void* context,
                                         const OSCCallbackListRef& next);

class OSCContainer : public korvel::RefCountable {
 public:
  using ChildTable = korvel::Hashtable<const char*, korvel::Ref<OSCContainer>>;
  // Keyed by each method's own name text, so a key lives exactly as long as its method here.
  using MethodTable = korvel::Hashtable<const char*, OSCMethodRef>;

  // The top level: no parent, empty name and description.
  OSCContainer() = default;
  // A child container; parent (not owned) outlives it.
  OSCContainer(OSCContainer* parent, const char* name, const char* description)
      : _parent(parent), _name(name), _description(description) {}
  OSCContainer(const OSCContainer&) = delete;
  OSCContainer& operator=(const OSCContainer&) = delete;

  // PutMethod: puts the method under its name; a method already there is replaced in its place in
  // the table. 0, or -1 when the table cannot grow (nothing changes).
  status_t PutMethod(const OSCMethodRef& method);
  // RemoveMethod: takes the named method out; -1 when there is none.
  status_t RemoveMethod(const char* name);
  // GetMethod: the named method, or a null reference.
  OSCMethodRef GetMethod(const char* name) const;
  const MethodTable& GetMethods() const { return _methods; }

  // PutChild: adds child under its name (replacing one of that name); 0 or -1.
  status_t PutChild(const korvel::Ref<OSCContainer>& child);
  const ChildTable& GetChildren() const { return _children; }

  const korvel::String& GetName() const { return _name; }
  const korvel::String& GetDescription() const { return _description; }
  OSCContainer* GetParent() const { return _parent; }

  // DispatchMessage: the head of the callback list for a whole address, or a null reference when
  // nothing matched. An address without a leading "/" is logged at level 2 and matches nothing.
  // A wildcard pattern tries every method in creation order; a plain name is one lookup. The list
  // runs in the reverse of the order in which methods matched (the one created last first).
  OSCCallbackListRef DispatchMessage(const char* address) const;

  // DispatchSubMessage: the list of this container's methods matching name (without its "/").
  OSCCallbackListEnds DispatchSubMessage(const char* name) const;

  // Matched: dispatches name here and puts the new nodes in front of ends: the oldest new node is
  // linked to the old head and the newest becomes the head.
  void Matched(const char* name, OSCCallbackListEnds& ends) const;

  // MethodMatched: puts one node for method in front of ends. When no node can be had the method
  // is skipped after a level-1 line.
  static void MethodMatched(const OSCMethod& method, OSCCallbackListEnds& ends);

  // GetAddressString: writes "/" for the top level, otherwise the parent's address, the name and
  // "/", NUL-terminated. false when size is 1 or less (silently) or the address does not fit
  // (logged at level 2, buffer left empty).
  bool GetAddressString(char* buffer, int size) const;

  // RecursiveChangeMethodContexts: every method here and in every child whose context is
  // oldContext gets newContext.
  void RecursiveChangeMethodContexts(void* oldContext, void* newContext);

 private:
  int AddressLength() const;
  char* WriteAddress(char* out) const;

  OSCContainer* _parent = nullptr;
  korvel::String _name;
  korvel::String _description;
  ChildTable _children;
  MethodTable _methods;
};
using OSCContainerRef = korvel::Ref<OSCContainer>;

}  // namespace vexo

#endif
