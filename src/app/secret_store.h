// The store of secrets (API keys): the service the shell registers as a
// managed state (the desktop's Secret Service), and an in-memory double for
// tests. There is never a plaintext fallback: when the store cannot be
// reached, the call fails.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace corvane::app {

// One entry: a secret per service and account.
struct SecretEntry {
  std::string service;
  std::string account;

  auto operator<=>(const SecretEntry&) const = default;
};

struct SecretError {
  enum class Kind {
    NoEntry,      // nothing is stored for the entry
    Unavailable,  // the store cannot be reached or opened
    Failed,       // the store refused or failed the call
  };
  Kind kind = Kind::Failed;
  std::string message;  // the store's own text
};

template <class T>
using SecretResult = std::expected<T, SecretError>;

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Each call returns at once; `done` runs exactly once, on any thread,
  // possibly before the call returns. Calls on one entry are ordered by the
  // store.
  virtual void read(SecretEntry entry, std::function<void(SecretResult<std::string>)> done) = 0;
  // Stores `secret`, replacing an earlier one.
  virtual void write(SecretEntry entry, std::string secret, std::function<void(SecretResult<void>)> done) = 0;
  // Removes the entry's secret; NoEntry when there was none.
  virtual void remove(SecretEntry entry, std::function<void(SecretResult<void>)> done) = 0;
};

// Secrets in a map, answered on the calling thread. `fail_with` makes every
// later call fail with that error until it is cleared.
class MemorySecretStore : public SecretStore {
 public:
  void read(SecretEntry entry, std::function<void(SecretResult<std::string>)> done) override;
  void write(SecretEntry entry, std::string secret, std::function<void(SecretResult<void>)> done) override;
  void remove(SecretEntry entry, std::function<void(SecretResult<void>)> done) override;

  void fail_with(std::optional<SecretError> error);
  // The stored secret, for checks.
  std::optional<std::string> peek(const SecretEntry& entry) const;

 private:
  mutable std::mutex mutex_;
  std::map<SecretEntry, std::string> secrets_;
  std::optional<SecretError> failure_;
};

}  // namespace corvane::app
