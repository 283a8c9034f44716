#pragma once

#include <glib-object.h>

#include <utility>

namespace shell::glib {

// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" result).
  static GObjectPtr adopt(T* object) {
    GObjectPtr p;
    p.ptr_ = object;
    return p;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  GObjectPtr(GObjectPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (ptr_) g_object_unref(std::exchange(ptr_, nullptr));
  }
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>::adopt(object);
}

}  // namespace shell::glib

// The GTK backend names them unqualified.
namespace shell::gtk {
using glib::adopt;
using glib::GObjectPtr;
}  // namespace shell::gtk
