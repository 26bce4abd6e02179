// TagHandleRegistry.h: the handles that stand for subscribers in the request and ping tags of the
// gateway chains. A gateway that passes tags on gives every subscriber it registers a 32-bit
// handle (never 0, never reused while the gateway lives, so a late answer for a subscriber that
// has gone cannot reach one that came after it) and sends a tag as "<handle>:<tag>", the handle
// written as eight letters 'A' to 'P' (the text form of PointerToASCII). On the way back the
// gateway reads its own handle off the front and finds the subscriber by it: nothing taken from
// the wire is ever used as a pointer.
//
// Owned by one gateway and used on that gateway's thread only; no lock.
#ifndef VEXO_GATEWAYS_TAGHANDLEREGISTRY_H
#define VEXO_GATEWAYS_TAGHANDLEREGISTRY_H

#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace vexo {

// The number of letters of a handle in a tag.
constexpr korvel::uint32 kTagHandleLetters = 8;

// HandleToText: the eight letters of handle.
korvel::String HandleToText(korvel::uint32 handle);

// TextToHandle: reads the eight letters at the start of text into handle; -1 (handle unchanged)
// when text is shorter or one of them lies outside 'A' to 'P'.
korvel::status_t TextToHandle(const char* text, korvel::uint32& handle);

// TagHandleRegistry: handles for subscribers of type Subscriber (held by plain pointer, not
// owned: a subscriber is removed before it dies).
template <class Subscriber>
class TagHandleRegistry {
 public:
  TagHandleRegistry() : _nextHandle(1) {}

  // Add: gives subscriber a handle unless it has one; -1 when memory runs out.
  korvel::status_t Add(Subscriber* subscriber) {
    if (_handles.ContainsKey(subscriber)) return korvel::B_NO_ERROR;
    korvel::uint32 handle;
    do {
      handle = _nextHandle++;
    } while (handle == 0 || _subscribers.ContainsKey(handle));
    if (_subscribers.Put(handle, subscriber) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    if (_handles.Put(subscriber, handle) != korvel::B_NO_ERROR) {
      (void)_subscribers.Remove(handle);
      return korvel::B_ERROR;
    }
    return korvel::B_NO_ERROR;
  }

  // Remove: forgets subscriber's handle; nothing when it has none.
  void Remove(Subscriber* subscriber) {
    korvel::uint32 handle;
    if (_handles.Remove(subscriber, handle) == korvel::B_NO_ERROR) {
      (void)_subscribers.Remove(handle);
    }
  }

  void Clear() {
    _handles.Clear();
    _subscribers.Clear();
  }

  // GetHandle: subscriber's handle, or 0 when it has none.
  korvel::uint32 GetHandle(Subscriber* subscriber) const {
    const korvel::uint32* handle = _handles.GetValue(subscriber);
    return (handle != nullptr) ? *handle : 0;
  }

  // Decorate: "<letters of subscriber's handle>:" followed by tag; an empty text when subscriber
  // has no handle (or memory ran out).
  korvel::String Decorate(Subscriber* subscriber, const korvel::String& tag) const {
    const korvel::uint32 handle = GetHandle(subscriber);
    if (handle == 0) return korvel::String();
    korvel::String decorated = HandleToText(handle);
    decorated += ':';
    decorated += tag;
    return decorated;
  }

  // Resolve: for a tag made by Decorate, the subscriber it names (null when the handle names no
  // current subscriber or the text is not of that form) and, in tag, the text after the ":".
  Subscriber* Resolve(const korvel::String& decorated, korvel::String& tag) const {
    if (decorated.IndexOf(':') != static_cast<korvel::int32>(kTagHandleLetters)) return nullptr;
    korvel::uint32 handle = 0;
    if (TextToHandle(decorated.Cstr(), handle) != korvel::B_NO_ERROR) return nullptr;
    Subscriber* const* found = _subscribers.GetValue(handle);
    if (found == nullptr) return nullptr;
    if (tag.SetFromString(decorated, kTagHandleLetters + 1) != korvel::B_NO_ERROR) return nullptr;
    return *found;
  }

 private:
  korvel::Hashtable<Subscriber*, korvel::uint32> _handles;
  korvel::Hashtable<korvel::uint32, Subscriber*> _subscribers;
  korvel::uint32 _nextHandle;
};

}  // namespace vexo

#endif
