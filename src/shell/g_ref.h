// Owning handles for references of GLib, GObject and WebKit: each gives its one reference
// back when it goes, so no early return can leak one. Borrowed pointers stay raw.
#pragma once

#include <memory>

#include "shell/gtk_compat.h"

namespace shell {

// Releases a pointer with the C function `Release`.
template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* pointer) const {
    Release(pointer);
  }
};

template <class T>
using GObjectRef = std::unique_ptr<T, Releaser<g_object_unref>>;
using GBytesRef = std::unique_ptr<GBytes, Releaser<g_bytes_unref>>;
using GErrorRef = std::unique_ptr<GError, Releaser<g_error_free>>;
using GCharRef = std::unique_ptr<char, Releaser<g_free>>;
using UserScriptRef = std::unique_ptr<WebKitUserScript, Releaser<webkit_user_script_unref>>;

}  // namespace shell
