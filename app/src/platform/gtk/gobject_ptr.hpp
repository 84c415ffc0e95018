/*
 * RAII holders for GLib resources. GObjectPtr keeps one GObject reference, either taken over with
 * adopt or added with ref, and drops it when destroyed. The unique_ptr aliases free a GError, a
 * g_malloc'd string and a NULL-terminated string vector with the matching GLib call.
 */
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace oxmira::gtk {

// Owns one reference to a GObject.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of our own.
  static GObjectPtr ref(T* object) {
    if (object) g_object_ref(object);
    return GObjectPtr(object);
  }
  // A copy takes its own reference, so each holder unrefs exactly once.
  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  // The source is left null, so its destructor unrefs nothing.
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // Copy-and-swap: the old object moves into `other`, whose destructor unrefs it.
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  // Kept private so a raw pointer gets in only through adopt or ref, which state whether a
  // reference is added.
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// g_strfreev frees each string and then the array itself.
struct GStrvDeleter {
  void operator()(char** strings) const { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<char*, GStrvDeleter>;

}  // namespace oxmira::gtk
