// The application's managed state: at most one value per type, kept for the life of the
// application. It hands out pointers; it does not guard the values themselves.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace shell {

class StateStore {
 public:
  // Keeps value as the one value of type T; false (value dropped) when T already has one.
  template <class T>
  bool manage(T value) {
    auto slot = std::make_unique<Slot<T>>(std::move(value));
    std::lock_guard lock(mutex_);
    return slots_.try_emplace(std::type_index(typeid(T)), std::move(slot)).second;
  }

  // The value of type T, or nullptr when none is managed. The pointer stays valid for the
  // store's life; the lock is held only for the lookup.
  template <class T>
  [[nodiscard]] T* try_get() {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(std::type_index(typeid(T)));
    if (it == slots_.end()) return nullptr;
    return &static_cast<Slot<T>&>(*it->second).value;
  }

 private:
  struct SlotBase {
    virtual ~SlotBase() = default;
  };
  template <class T>
  struct Slot final : SlotBase {
    explicit Slot(T v) : value(std::move(v)) {}
    T value;
  };

  std::mutex mutex_;
  std::unordered_map<std::type_index, std::unique_ptr<SlotBase>> slots_;
};

}  // namespace shell
