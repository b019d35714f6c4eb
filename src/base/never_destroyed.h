#pragma once

#include <new>
#include <utility>

namespace quern {

// An object made once and never destroyed, so that exit handlers and the last static
// destructors still find it, kept in the program's static memory beside the rest of its
// state rather than on a heap page of its own: after a quiet time every page that a pass
// touches costs a miss of the TLB.
template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace quern
