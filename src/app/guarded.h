// A mutex together with the value it guards, poisoned when a holder fails.
//
// A holder "fails" when an exception unwinds through its lock guard. Later
// holders may still take the lock (lock()) and carry on with the value as it
// is, or ask for a checked lock (lock_checked()) that refuses a poisoned mutex
// with the text "poisoned lock: another task failed inside".
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <utility>

namespace corvane::app {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          guard_(std::move(other.guard_)),
          exceptions_(other.exceptions_) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) {
        owner_->poisoned_.store(true);
      }
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner)
        : owner_(owner), guard_(owner->mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> guard_;
    int exceptions_;
  };

  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Blocks until the mutex is free; a poisoned mutex is taken as if sound.
  Lock lock() { return Lock(this); }

  // Like lock(), but a poisoned mutex is released at once and refused.
  std::expected<Lock, std::string> lock_checked() {
    Lock held(this);
    if (poisoned_.load()) {
      return std::unexpected(std::string(kPoisonedLockText));
    }
    return held;
  }

  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace corvane::app
