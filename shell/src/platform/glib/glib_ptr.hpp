#pragma once

// Owning handles for GLib resources that are not GObjects (those are
// GObjectPtr, gobject_ptr.hpp): each frees with the library's own function.

#include <glib.h>

#include <memory>
#include <string>

namespace shell::glib {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};

// Owns a T that `Free` releases; null is allowed and frees nothing.
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

template <class T = char>
using GFreePtr = Owned<T, g_free>;
using StrvPtr = Owned<gchar*, g_strfreev>;
using BytesPtr = Owned<GBytes, g_bytes_unref>;
using VariantPtr = Owned<GVariant, g_variant_unref>;
using UriPtr = Owned<GUri, g_uri_unref>;
using SourcePtr = Owned<GSource, g_source_unref>;
using ErrorPtr = Owned<GError, g_error_free>;

// A g_free string copied out and freed; empty when null.
inline std::string take_string(char* owned) {
  const GFreePtr<> hold(owned);
  return owned ? std::string(owned) : std::string();
}

// The GError** a GLib call fills; the error lands in `target` when the
// statement ends:  ErrorPtr error; f(..., error_out(error));
class ErrorOut {
 public:
  explicit ErrorOut(ErrorPtr& target) : target_(target) {}
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  ~ErrorOut() {
    if (raw_) target_.reset(raw_);
  }
  operator GError**() { return &raw_; }

 private:
  ErrorPtr& target_;
  GError* raw_ = nullptr;
};

inline ErrorOut error_out(ErrorPtr& target) { return ErrorOut(target); }

// The message of `error`, or `fallback` without one.
inline std::string message_of(const ErrorPtr& error, const char* fallback = "unknown error") {
  return error && error->message ? std::string(error->message) : std::string(fallback);
}

}  // namespace shell::glib
