#pragma once
// Owning pointers for GLib, GObject and WebKit references, so every reference the back end takes is
// released on every path.

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace nesk::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller owns; a floating reference is sunk first.
template <class T>
GObjectPtr<T> adopt(T* object) {
  if (object != nullptr && g_object_is_floating(object)) g_object_ref_sink(object);
  return GObjectPtr<T>(object);
}

// Adds a reference of our own to an object someone else owns.
template <class T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

}  // namespace nesk::platform::gtk
