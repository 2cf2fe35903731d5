/*
 * Keeps secrets in a map behind one mutex and answers each request through its callback before the
 * call returns. An error set by fail_with takes precedence over the map, so reads fail even for
 * stored entries and writes and removals change nothing.
 */
#include "app/secret_store.h"

namespace corvane::app {

void MemorySecretStore::read(SecretEntry entry, std::function<void(SecretResult<std::string>)> done) {
  SecretResult<std::string> result;
  {
    std::lock_guard lock(mutex_);
    if (failure_) {
      result = std::unexpected(*failure_);
    } else if (auto it = secrets_.find(entry); it == secrets_.end()) {
      result = std::unexpected(SecretError{SecretError::Kind::NoEntry, "No matching entry found in secure storage"});
    } else {
      result = it->second;
    }
  }
  // Runs after the lock's scope ends, so the callback may call this store again without
  // deadlocking on the mutex.
  done(std::move(result));
}

void MemorySecretStore::write(SecretEntry entry, std::string secret, std::function<void(SecretResult<void>)> done) {
  SecretResult<void> result;
  {
    std::lock_guard lock(mutex_);
    if (failure_) {
      result = std::unexpected(*failure_);
    } else {
      secrets_[std::move(entry)] = std::move(secret);
    }
  }
  done(std::move(result));
}

void MemorySecretStore::remove(SecretEntry entry, std::function<void(SecretResult<void>)> done) {
  // A default-constructed result means success, so only the failing branches assign it.
  SecretResult<void> result;
  {
    std::lock_guard lock(mutex_);
    if (failure_) {
      result = std::unexpected(*failure_);
    } else if (secrets_.erase(entry) == 0) {
      result = std::unexpected(SecretError{SecretError::Kind::NoEntry, "No matching entry found in secure storage"});
    }
  }
  done(std::move(result));
}

void MemorySecretStore::fail_with(std::optional<SecretError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

// Ignores a set failure, so a check can still see what the map holds after a refused write.
std::optional<std::string> MemorySecretStore::peek(const SecretEntry& entry) const {
  std::lock_guard lock(mutex_);
  auto it = secrets_.find(entry);
  if (it == secrets_.end()) {
    return std::nullopt;
  }
  return it->second;
}

}  // namespace corvane::app
