/*
 * Turns a message address into a linked list of the callbacks it should invoke, and keeps the
 * tables of methods and child containers behind it. DispatchMessage checks and strips the leading
 * "/", DispatchSubMessage finds the matching methods, and MethodMatched puts one pooled node per
 * match at the front of the list. Nothing is invoked here; the caller walks the list it gets. Both
 * tables use key text owned by their values, so additions go through PutOwnKey.
 */
#include "app/osc/OSCAddressSpace.h"

#include <cstring>

#include "app/osc/OSCPatternMatch.h"
#include "korvel/system/Log.h"
#include "korvel/util/ObjectPool.h"

namespace vexo {

namespace {

constexpr uint32 kMaxIdleCallbackNodes = 100;

// Clears a node for reuse. Resetting next gives up this node's hold on the rest of its list, so an
// idle node keeps no other node alive.
void ResetNode(OSCCallbackList* node, void* /*userData*/) {
  node->next.Reset();
  node->callback = nullptr;
  node->context = nullptr;
}

korvel::ObjectPool<OSCCallbackList>& GetCallbackNodePool() {
  // A function-local static is built on first use, so the pool exists whenever the first node is
  // asked for, whatever the order of static initialisation.
  static korvel::ObjectPool<OSCCallbackList> pool(kMaxIdleCallbackNodes, ResetNode);
  return pool;
}

// Puts value under the key text that the value itself owns. The tables keep the first key of an
// entry, so a replaced entry is taken out first (its key text dies with the old value) and the
// new one moved back into the old place.
template <typename V>
status_t PutOwnKey(korvel::Hashtable<const char*, V>& table, const char* key, const V& value) {
  const int32 index = table.IndexOfKey(key);
  if (index < 0) return table.Put(key, value);
  // Position is remembered by the neighbour's key. Replacing b in a, b, c: the anchor is c,
  // removal leaves a, c, the put gives a, c, b, and the move restores a, b, c.
  const char* const* following = table.GetKeyAt(static_cast<uint32>(index) + 1);
  const char* anchor = (following != nullptr) ? *following : nullptr;
  // Receives the removed value and holds it until return, so the old key text is still there while
  // the table takes the entry out.
  V old;
  if (table.Remove(key, old) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Removing freed an entry, so this put cannot need to grow.
  if (table.Put(key, value) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Without an anchor the old entry was the last one, and the end is where the put has left the
  // new one.
  if (anchor != nullptr) (void)table.MoveToBefore(key, anchor);
  return korvel::B_NO_ERROR;
}

}  // namespace

OSCCallbackListRef AllocCallbackListNode(OSCMethodCallback callback, void* context,
                                         const OSCCallbackListRef& next) {
  OSCCallbackListRef node = GetCallbackNodePool().ObtainObjectRef();
  if (!node.IsValid()) return node;  // the pool logged the out-of-memory line
  node->callback = callback;
  node->context = context;
  // The node shares ownership of its successor, so holding the head keeps the whole list alive.
  node->next = next;
  return node;
}

status_t OSCContainer::PutMethod(const OSCMethodRef& method) {
  // Has to come first: the key is read through the reference.
  if (!method.IsValid()) return korvel::B_ERROR;
  return PutOwnKey(_methods, method->GetName().Cstr(), method);
}

status_t OSCContainer::RemoveMethod(const char* name) { return _methods.Remove(name); }

OSCMethodRef OSCContainer::GetMethod(const char* name) const {
  const OSCMethodRef* m = _methods.GetValue(name);
  return (m != nullptr) ? *m : OSCMethodRef();
}

status_t OSCContainer::PutChild(const korvel::Ref<OSCContainer>& child) {
  if (!child.IsValid()) return korvel::B_ERROR;
  return PutOwnKey(_children, child->GetName().Cstr(), child);
}

OSCCallbackListRef OSCContainer::DispatchMessage(const char* address) const {
  // An empty address also ends here, since its first character is NUL. The address must not be
  // null.
  if (address[0] != '/') {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Invalid address: \"%s\" does not begin with /\n",
                    address);
    return OSCCallbackListRef();
  }
  return DispatchSubMessage(address + 1).head;
}

OSCCallbackListEnds OSCContainer::DispatchSubMessage(const char* name) const {
  OSCCallbackListEnds ends;
  // Decides between a scan of the whole table and one lookup. A backslash alone does not count as
  // a wildcard, so such a name is looked up literally.
  if (DoesPatternContainWildCardCharacters(name)) {
    OSCPatternMatcher matcher(name);
    // The loop body builds nodes and leaves _methods unchanged, so the iterator needs no
    // registration with the table.
    MethodTable::Iterator it(_methods, MethodTable::Iterator::HTIT_FLAG_NOREGISTER);
    const char* key;
    const OSCMethodRef* method;
    while (it.GetNextKeyAndValue(key, method) == korvel::B_NO_ERROR) {
      if (matcher.Matches(key)) MethodMatched(**method, ends);
    }
  } else {
    const OSCMethodRef* method = _methods.GetValue(name);
    if (method != nullptr) MethodMatched(**method, ends);
  }
  return ends;
}

void OSCContainer::Matched(const char* name, OSCCallbackListEnds& ends) const {
  OSCCallbackListEnds added = DispatchSubMessage(name);
  // With no match the tail is null and must not be dereferenced below; ends stays as it was.
  if (!added.head.IsValid()) return;
  added.tail->next = ends.head;
  // An existing tail stays the tail because the new nodes go in front; an empty list takes over
  // the added one.
  if (!ends.tail.IsValid()) ends.tail = added.tail;
  ends.head = added.head;
}

void OSCContainer::MethodMatched(const OSCMethod& method, OSCCallbackListEnds& ends) {
  OSCCallbackListRef node =
      AllocCallbackListNode(method.GetCallback(), method.GetContext(), ends.head);
  // ends has not been touched yet, so methods matched earlier are still invoked.
  if (!node.IsValid()) {
    korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "No memory for callback node; not invoking %s\n",
                    method.GetName().Cstr());
    return;
  }
  if (!ends.tail.IsValid()) ends.tail = node;
  ends.head = node;
}

// Length without the closing NUL. The top level counts 1, "mixer" below it 1 + 5 + 1 = 7, and
// "strip" below that 7 + 5 + 1 = 13.
int OSCContainer::AddressLength() const {
  if (_parent == nullptr) return 1;
  return _parent->AddressLength() + static_cast<int>(_name.Length()) + 1;
}

// Writes the ancestors first and returns the position after the last "/". It checks no bounds and
// adds no NUL; GetAddressString does both.
char* OSCContainer::WriteAddress(char* out) const {
  if (_parent == nullptr) {
    *out = '/';
    return out + 1;
  }
  out = _parent->WriteAddress(out);
  std::memcpy(out, _name.Cstr(), _name.Length());
  out += _name.Length();
  *out = '/';
  return out + 1;
}

bool OSCContainer::GetAddressString(char* buffer, int size) const {
  if (size <= 1) return false;
  const int needed = AddressLength();
  // The extra 1 is for the NUL: an address of 13 characters needs a size of 14.
  if (needed + 1 > size) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Address string too long (room for %d chars; need %d)\n", size, needed + 1);
    buffer[0] = '\0';
    return false;
  }
  *WriteAddress(buffer) = '\0';
  return true;
}

// Contexts are compared as pointers. Callback nodes hold their own copy of the context, so a list
// built before this call still carries the old one.
void OSCContainer::RecursiveChangeMethodContexts(void* oldContext, void* newContext) {
  for (MethodTable::Iterator it(_methods); it.HasData();) {
    OSCMethodRef* method = it.GetNextValue();
    (void)it.GetNextKey();
    if ((*method)->GetContext() == oldContext) (*method)->SetContext(newContext);
  }
  for (ChildTable::Iterator it(_children); it.HasData();) {
    korvel::Ref<OSCContainer>* child = it.GetNextValue();
    (void)it.GetNextKey();
    (*child)->RecursiveChangeMethodContexts(oldContext, newContext);
  }
}

}  // namespace vexo
